// The variable store: resolving references to cells, reading cells onto the
// value stack, storing the top value into cells, global entries with use counts
// and attribute bits, array element trees created on the first store.
// A cell that holds a string or object owns it: release through varCellRelease.
#include "lang/values/vars.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/value.h"

// Maps a reference to a variable cell and moves values between that cell and the top of the value
// stack. varResolve does the lookup and leaves its findings in globals, which varPush, varAssign,
// varRelease and varArrayRedim read straight after; the next varResolve resets them. varFetch
// copies a cell out and varStore copies the top in, so a text or counted object is held separately
// on both sides. Global variables and global arrays sit in two tables of 256 chains, and removing
// an entry frees its value with it.
VarGlobalEntry* varGlobals[256];
VarArrayEntry* varGlobalArrays[256];
int varAttrLock = 1;
VarRef calcRefSlot;
const char* varModRefText;

// Set by varResolve: 1 for a bad dimension count or subscript, 2 for a valid array element never
// stored, 0 for success or a variable not found. varPush and varAssign choose their error from it.
int varFailReason;
int varStrState;
const char* varTextPtr;
int varTextLen;
VarArrayDesc* varFoundArray;
VarArrayEntry* varFoundArrayEntry;
VarGlobalEntry* varFoundGlobalEntry;
uint32_t varGeneration = 1;

enum : uint8_t { VA_CREATED = 0x02, VA_NOREDIM = 0x04 };

// The hash tables live only in memory, so any fixed permutation serves:
// 167 is odd, so i * 167 + 13 runs through every byte value once.
static uint8_t varHashPerm(unsigned i) { return static_cast<uint8_t>(i * 167u + 13u); }

// The result is one byte, so it always fits the 256 chains. A first byte of 97 gives 97 * 167 + 13
// = 16212, whose low eight bits are 84; an empty name gives 0.
int varHash(const char* name) {
  unsigned h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = varHashPerm(h ^ langLower(*p));
  return static_cast<int>(h);
}

static bool varSameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (langLower(static_cast<unsigned char>(*a)) != langLower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

static void varCopyName(char* dst, const char* src) {
  size_t i = 0;
  for (; src[i] && i < VAR_NAME_MAX; ++i) dst[i] = static_cast<char>(langLower(static_cast<unsigned char>(src[i])));
  dst[i] = 0;
}

VarGlobalEntry* varFindGlobalTab(const char* name) {
  for (VarGlobalEntry* e = varGlobals[varHash(name)]; e; e = e->next)
    if (varSameName(e->name, name)) return e;
  return nullptr;
}

VarArrayEntry* varFindGlobalArray(const char* name) {
  for (VarArrayEntry* e = varGlobalArrays[varHash(name)]; e; e = e->next)
    if (varSameName(e->name, name)) return e;
  return nullptr;
}

// Does not look for an entry of the same name, so callers search first. The zeroed cell reads as
// the number 0.0. The chain is picked from the stored name, because varRemoveGlobal hashes that
// one to find the entry again.
VarGlobalEntry* varNewGlobal(const char* name) {
  VarGlobalEntry* e = static_cast<VarGlobalEntry*>(std::calloc(1, sizeof(VarGlobalEntry)));
  if (!e) return nullptr;
  varCopyName(e->name, name);
  varChanged();
  int h = varHash(e->name);
  e->next = varGlobals[h];
  varGlobals[h] = e;
  return e;
}

VarArrayEntry* varNewGlobalArray(const char* name) {
  VarArrayEntry* e = static_cast<VarArrayEntry*>(std::calloc(1, sizeof(VarArrayEntry)));
  if (!e) return nullptr;
  varCopyName(e->name, name);
  varChanged();
  int h = varHash(e->name);
  e->next = varGlobalArrays[h];
  varGlobalArrays[h] = e;
  return e;
}

// The text of a string cell and its length without the terminator.
static char* varCellText(VarCell* cell, int* len) {
  // A heap text counts its terminator in len, while a short text keeps no length and is measured
  // up to its first zero.
  if (cell->tag == VT_HEAPSTR) {
    *len = cell->len ? cell->len - 1 : 0;
    return cell->u.heap;
  }
  *len = static_cast<int>(strnlen(cell->u.text, 6));
  return cell->u.text;
}

// For an array, mode 0 walks to the element, mode 1 just reports the array in varFoundArray and
// mode 2 returns its descriptor; other variables give their cell in any mode. A null result needs
// varFailReason to explain it. A character position beyond the text still returns the cell, with
// varStrState 2.
void* varResolve(VarRef* ref, int mode) {
  varStrState = 0;
  varFailReason = 0;
  varFoundArray = nullptr;
  varFoundArrayEntry = nullptr;
  varFoundGlobalEntry = nullptr;
  VarCell* cell = nullptr;
  VarArrayDesc* desc = nullptr;
  switch (ref->kind) {
    case VK_LOCAL:
    case VK_MODULE: cell = langUp.localCell(ref); break;
    case VK_LOCALARRAY:
    case VK_MODULEARRAY: desc = langUp.localArray(ref); break;
    case VK_GLOBALDECL:
    case VK_EXTERN:
      varFoundGlobalEntry = static_cast<VarGlobalEntry*>(langUp.moduleEntry(ref));
      if (varFoundGlobalEntry) cell = &varFoundGlobalEntry->cell;
      break;
    case VK_GLOBALARRAYDECL:
    case VK_EXTERNARRAY:
      varFoundArrayEntry = static_cast<VarArrayEntry*>(langUp.moduleEntry(ref));
      if (varFoundArrayEntry) desc = &varFoundArrayEntry->desc;
      break;
    case VK_GLOBAL:
      varFoundGlobalEntry = varFindGlobalTab(ref->name);
      if (varFoundGlobalEntry) cell = &varFoundGlobalEntry->cell;
      break;
    case VK_GLOBALARRAY:
      varFoundArrayEntry = varFindGlobalArray(ref->name);
      if (varFoundArrayEntry) desc = &varFoundArrayEntry->desc;
      break;
    default: break;
  }
  if (desc) {
    varFoundArray = desc;
    if (mode == 1) return nullptr;
    if (mode == 2) return desc;
    const uint16_t subs[3] = {ref->sub1, ref->sub2, ref->sub3};
    if (desc->dims < 1 || desc->dims > 3) {
      varFailReason = 1;
      return nullptr;
    }
    for (int d = 0; d < desc->dims; ++d)
      if (subs[d] == 0 || subs[d] > desc->size[d]) {
        varFailReason = 1;
        return nullptr;
      }
    // Each level but the last holds pointers to further tables, the last one pointers to cells.
    // Element (3, 2) is root[2], then entry 1 of that table; a null on the way means it was never
    // stored.
    void** table = desc->root;
    for (int d = 0; d < desc->dims; ++d) {
      if (!table) {
        varFailReason = 2;
        return nullptr;
      }
      void* p = table[subs[d] - 1];
      if (d == desc->dims - 1)
        cell = static_cast<VarCell*>(p);
      else
        table = static_cast<void**>(p);
    }
    if (!cell) {
      varFailReason = 2;
      return nullptr;
    }
  }
  if (!cell) return nullptr;
  if (cell->tag == VT_HEAPSTR || cell->tag == VT_SHORTSTR) {
    int len;
    char* text = varCellText(cell, &len);
    varStrState = 1;
    varTextPtr = text;
    varTextLen = len;
    if (ref->charPos) {
      if (ref->charPos > len) {
        varStrState = 2;
      } else {
        // For "hello" and position 2 the text starts at "e" and has length 4.
        varTextPtr = text + ref->charPos - 1;
        varTextLen = len - (ref->charPos - 1);
      }
    }
  }
  return cell;
}

// Overwrites the top cell, releasing what it held, and does not push. With charPos the result is
// the character's code: position 2 of "AB" gives 66. Position 0 asks for the whole value.
int varFetch(const VarCell* cellIn, int charPos) {
  VarCell* cell = const_cast<VarCell*>(cellIn);
  calcCellRelease();
  CalcValue* t = calcTop;
  switch (cell->tag) {
    case VT_HEAPSTR:
    case VT_SHORTSTR: {
      int len;
      char* text = varCellText(cell, &len);
      if (!charPos) {
        if (cell->tag == VT_SHORTSTR) {
          // calcSetString copies the terminator along with the text, so the short form gets one
          // here, whatever its six bytes hold.
          char tmp[8];
          std::memcpy(tmp, text, len);
          tmp[len] = 0;
          calcStrLen = static_cast<uint16_t>(len + 1);
          return calcSetString(tmp);
        }
        calcStrLen = static_cast<uint16_t>(len + 1);
        return calcSetString(text);
      }
      if (charPos > len) {
        calcSetError(37);
        return 0;
      }
      calcSetNumber(static_cast<unsigned char>(text[charPos - 1]));
      return 1;
    }
    case VT_NA: t->type = CV_NA; return 1;
    case VT_BLANK: t->type = CV_BLANK; return 1;
    case VT_ERROR: t->type = CV_ERROR; t->v.err = static_cast<int16_t>(cell->len); return 1;
    case VT_OBJECT:
      t->type = CV_OBJECT;
      t->v.obj = cell->u.obj;
      if (t->v.obj) langUp.objAddRef(t->v.obj);
      return 1;
    case VT_HANDLE11: t->type = CV_HANDLE11; t->v.obj = cell->u.obj; return 1;
    case VT_HANDLE12: t->type = CV_HANDLE12; t->v.obj = cell->u.obj; return 1;
    default:
      if (charPos) {
        calcSetError(37);
        return 0;
      }
      calcSetNumber(cell->u.num);
      return 1;
  }
}

// Fills the present top cell, so the caller has to push one first. An array element never stored
// reads as 0.0 and counts as success; a bad subscript gives error 38, an unknown variable 34.
int varPush(VarRef* ref) {
  VarCell* cell = static_cast<VarCell*>(varResolve(ref, 0));
  if (cell) {
    int ok = varFetch(cell, ref->charPos);
    calcTop->aux = ref->charPos ? nullptr : cell;  // one character is not the variable
    return ok;
  }
  calcCellZero();
  if (varFailReason == 2) return 1;
  calcSetError(varFailReason == 1 ? 38 : 34);
  return 0;
}

void varCellRelease(VarCell* cell) {
  if (cell->tag == VT_HEAPSTR)
    std::free(cell->u.heap);
  else if (cell->tag == VT_OBJECT && cell->u.obj)
    langUp.objRelease(cell->u.obj);
  std::memset(cell, 0, sizeof *cell);
}

int varSetGlobalText(const char* name, const char* text) {
  VarGlobalEntry* e = varFindGlobalTab(name);
  if (!e && !(e = varNewGlobal(name))) return 0;
  size_t n = std::strlen(text) + 1;
  if (n > 0xFFFF) return 0;
  char* copy = static_cast<char*>(std::malloc(n));
  if (!copy) return 0;
  std::memcpy(copy, text, n);
  // The old value goes after the copy is made, so text may point into it, and a failed allocation
  // leaves it in place.
  varCellRelease(&e->cell);
  e->cell.tag = VT_HEAPSTR;
  e->cell.len = static_cast<uint16_t>(n);
  e->cell.u.heap = copy;
  e->attr |= VA_CREATED;  // kept when no procedure uses it
  return 1;
}

// The top cell keeps its value, as the variable gets its own copy or reference. CV_VOID leaves the
// variable alone. In the other cases the old value is released first, so after a failure the
// variable reads 0.0 and the top holds the error.
int varStore(VarCell* cell) {
  CalcValue* t = calcTop;
  if (t->type == CV_VOID) return 1;
  varCellRelease(cell);
  switch (t->type) {
    case CV_NUMBER: cell->u.num = t->v.num; return 1;
    case CV_STRING: {
      uint16_t len = t->v.str.len ? t->v.str.len : 1;
      // Up to five characters and the terminator fit in the cell: "hello" stays inline, "hello!"
      // goes to the heap. A text with a zero inside also needs the heap form, since the inline one
      // has no length.
      if (len <= 6 && !std::memchr(t->v.str.ptr, 0, len - 1)) {
        std::memcpy(cell->u.text, t->v.str.ptr, len - 1);
        cell->u.text[len - 1] = 0;
        cell->tag = VT_SHORTSTR;
        return 1;
      }
      char* copy = static_cast<char*>(std::malloc(len));
      if (!copy) {
        calcSetError(58);
        return 0;
      }
      std::memcpy(copy, t->v.str.ptr, len);
      copy[len - 1] = 0;
      cell->u.heap = copy;
      cell->len = len;
      cell->tag = VT_HEAPSTR;
      return 1;
    }
    case CV_NA: cell->tag = VT_NA; return 1;
    case CV_BLANK: cell->tag = VT_BLANK; return 1;
    case CV_ERROR: cell->tag = VT_ERROR; cell->len = static_cast<uint16_t>(t->v.err); return 1;
    case CV_OBJECT:
      cell->tag = VT_OBJECT;
      cell->u.obj = t->v.obj;
      if (t->v.obj) langUp.objAddRef(t->v.obj);
      return 1;
    case CV_HANDLE11: cell->tag = VT_HANDLE11; cell->u.obj = t->v.obj; return 1;
    case CV_HANDLE12: cell->tag = VT_HANDLE12; cell->u.obj = t->v.obj; return 1;
    default:
      calcSetError(36);
      return 0;
  }
}

// Creates the tables and the cell on the path of an element never stored.
static VarCell* varCreateElement(VarArrayDesc* desc, const VarRef* ref) {
  const uint16_t subs[3] = {ref->sub1, ref->sub2, ref->sub3};
  // Counts on varResolve having checked the dimensions and subscripts. slot points at the link to
  // fill, first root, then an entry of the table above, so one loop serves every level. In a 4 by
  // 3 array the first store to (3, 2) makes a table of 4, a table of 3 and one cell.
  void*** slot = &desc->root;
  for (int d = 0; d < desc->dims; ++d) {
    if (!*slot) {
      *slot = static_cast<void**>(std::calloc(desc->size[d] ? desc->size[d] : 1, sizeof(void*)));
      if (!*slot) return nullptr;
    }
    void** entry = &(*slot)[subs[d] - 1];
    if (d == desc->dims - 1) {
      if (!*entry) *entry = std::calloc(1, sizeof(VarCell));
      return static_cast<VarCell*>(*entry);
    }
    slot = reinterpret_cast<void***>(entry);
  }
  return nullptr;
}

// Creates what is missing in two cases: an array element never stored, and an unknown VK_GLOBAL
// name that is not already a global array. Everything else unresolved is an error.
int varAssign(VarRef* ref) {
  if (ref->kind == VK_MODREF) {
    if (langUp.storeRef(ref->name, ref->kind, ref)) return 1;
    calcSetError(4);
    return 0;
  }
  VarCell* cell = static_cast<VarCell*>(varResolve(ref, 0));
  if (!cell) {
    if (varFailReason == 2 && varFoundArray) {
      cell = varCreateElement(varFoundArray, ref);
      if (!cell) {
        calcSetError(58);
        return 0;
      }
      varStrState = 0;
    } else if (ref->kind == VK_GLOBAL && varFailReason == 0) {
      if (varFindGlobalArray(ref->name)) {
        calcSetError(54);
        return 0;
      }
      VarGlobalEntry* e = varNewGlobal(ref->name);
      if (!e) {
        calcSetError(58);
        return 0;
      }
      e->attr |= VA_CREATED;
      cell = &e->cell;
      varStrState = 0;
    } else {
      calcSetError(varFailReason == 1 ? 38 : 34);
      return 0;
    }
  }
  if (!ref->charPos) return varStore(cell);
  // Storing a character replaces one inside an existing text and cannot lengthen it; a new cell
  // holds a number, so it fails here too.
  if (varStrState != 1) {
    calcSetError(37);
    return 0;
  }
  int len;
  char* text = varCellText(cell, &len);
  double x = calcTop->type == CV_NUMBER ? calcTop->v.num : 0.0;
  // The low eight bits are stored, so 321 writes 65; a top cell that is no number writes 0.
  text[ref->charPos - 1] = static_cast<char>(calcTruncToInt(x) & 0xFF);
  return 1;
}

// Walks by sizes, which must still be those the tables were made with. The caller has to clear its
// root afterwards if the descriptor lives on.
void varFreeArrayTree(void** table, int depth, int dims, const uint16_t* sizes) {
  if (!table) return;
  for (int i = 0; i < sizes[depth]; ++i) {
    if (!table[i]) continue;
    if (depth == dims - 1) {
      varCellRelease(static_cast<VarCell*>(table[i]));
      std::free(table[i]);
    } else {
      varFreeArrayTree(static_cast<void**>(table[i]), depth + 1, dims, sizes);
    }
  }
  std::free(table);
}

static void varRemoveGlobal(VarGlobalEntry* e) {
  // p points at the link that leads to the entry, so the head and a later entry are unlinked the
  // same way.
  for (VarGlobalEntry** p = &varGlobals[varHash(e->name)]; *p; p = &(*p)->next)
    if (*p == e) {
      *p = e->next;
      varChanged();
      varCellRelease(&e->cell);
      std::free(e);
      return;
    }
}

static void varRemoveArray(VarArrayEntry* e) {
  for (VarArrayEntry** p = &varGlobalArrays[varHash(e->name)]; *p; p = &(*p)->next)
    if (*p == e) {
      *p = e->next;
      varChanged();
      varFreeArrayTree(e->desc.root, 0, e->desc.dims, e->desc.size);
      std::free(e);
      return;
    }
}

void varRelease(VarRef* ref, int op) {
  // op packs the action in its low three bits and the attribute bits in the next three: 17 is
  // action 1 with bits 2, which sets VA_CREATED. Action 0 drops a use, 1 sets bits, 2 clears them,
  // 3 clears the value.
  int action = op & 7;
  uint8_t bits = static_cast<uint8_t>((op >> 3) & 7);
  void* found = varResolve(ref, 2);
  VarGlobalEntry* g = varFoundGlobalEntry;
  VarArrayEntry* a = varFoundArrayEntry;
  if (!found && !g && !a && !varFoundArray) return;
  // A range test, so the kinds from VK_GLOBALDECL to VK_GLOBALARRAY must stay together in their
  // enum.
  bool counted = ref->kind >= VK_GLOBALDECL && ref->kind <= VK_GLOBALARRAY;
  uint8_t* use = g ? &g->use : a ? &a->use : nullptr;
  uint8_t* attr = g ? &g->attr : a ? &a->attr : nullptr;
  if (!counted || !use) {
    if (action != 3) return;
    if (varFoundArray) {
      varFreeArrayTree(varFoundArray->root, 0, varFoundArray->dims, varFoundArray->size);
      varFoundArray->root = nullptr;
    } else if (found) {
      varCellRelease(static_cast<VarCell*>(found));
    }
    return;
  }
  switch (action) {
    case 0:
      if (*use) --*use;
      // An entry goes when neither a use nor an attribute holds it; a global made by assignment
      // carries VA_CREATED and stays at zero uses.
      if (*use == 0 && *attr == 0) {
        if (g) varRemoveGlobal(g); else varRemoveArray(a);
      }
      return;
    case 1:
      if (g && !varAttrLock && g->cell.tag >= VT_OBJECT && g->cell.tag <= VT_HANDLE12) {
        langUp.message(34977);
        return;
      }
      if (a && (bits & VA_NOREDIM)) {
        langUp.message(34977);
        return;
      }
      *attr |= bits;
      return;
    case 2: *attr &= static_cast<uint8_t>(~bits); return;
    case 3:
      if (g) {
        varCellRelease(&g->cell);
      } else {
        varFreeArrayTree(a->desc.root, 0, a->desc.dims, a->desc.size);
        // varRemoveArray below frees the tree as well, so a root left set would be freed twice.
        a->desc.root = nullptr;
      }
      if (*use == 0 && *attr == 0) {
        if (g) varRemoveGlobal(g); else varRemoveArray(a);
      }
      return;
    default: return;
  }
}

int varArrayRedim(VarRef* ref) {
  VarArrayDesc* desc = static_cast<VarArrayDesc*>(varResolve(ref, 2));
  if (!varFoundArray || !desc) {
    langUp.message(35010);
    return 0;
  }
  const uint16_t subs[3] = {ref->sub1, ref->sub2, ref->sub3};
  int dims = desc->dims < 1 ? 1 : (desc->dims > 3 ? 3 : desc->dims);
  // Checked before anything is freed, so a refused size leaves the array as it was.
  for (int d = 0; d < dims; ++d)
    if (subs[d] == 0 || subs[d] == 0xFFFF) {  // 65535 elements cannot be indexed from 1
      langUp.message(35006);
      return 0;
    }
  varChanged();
  // The old tree is freed while dims and size still describe it. New elements appear on their
  // first store.
  varFreeArrayTree(desc->root, 0, desc->dims, desc->size);
  desc->root = nullptr;
  desc->dims = static_cast<uint16_t>(dims);
  for (int d = 0; d < 3; ++d) desc->size[d] = d < dims ? subs[d] : 0;
  return 1;
}

// Case 1 looks in the global tables, variables before arrays, and for an array puts its sizes into
// the subscripts. If neither has the name, calcRefSlot is unchanged.
int varClassifyName(int which) {
  if (which != 1) return langUp.classifyName(which, &calcRefSlot);
  if (varFindGlobalTab(calcRefSlot.name)) {
    calcRefSlot.kind = VK_GLOBAL;
    return 1;
  }
  VarArrayEntry* a = varFindGlobalArray(calcRefSlot.name);
  if (!a) return 0;
  calcRefSlot.kind = VK_GLOBALARRAY;
  calcRefSlot.sub1 = a->desc.dims > 0 ? a->desc.size[0] : 0;
  calcRefSlot.sub2 = a->desc.dims > 1 ? a->desc.size[1] : 0;
  calcRefSlot.sub3 = a->desc.dims > 2 ? a->desc.size[2] : 0;
  return 1;
}

// While compiling, the answer comes from the compiler and moduleOut is not written. Otherwise
// calcRefSlot becomes the procedure, with its number in index and its parameter count in both sub1
// and sub2.
int varFindProcModule(void** moduleOut) {
  if (langUp.compiling()) return langUp.compilerProc(calcRefSlot.name, 0xFFFF);
  void* module = nullptr;
  int number = 0, params = 0;
  if (!langUp.findProc(calcRefSlot.name, &module, &number, &params)) return 0;
  calcRefSlot.kind = VK_PROC;
  calcRefSlot.index = static_cast<uint16_t>(number);
  calcRefSlot.sub1 = calcRefSlot.sub2 = static_cast<uint16_t>(params);
  if (moduleOut) *moduleOut = module;
  return 1;
}

void varFreeAll() {
  // head is a reference to the chain's start, which varRemoveGlobal moves on, so the loop ends
  // when the chain is empty.
  for (auto& head : varGlobals)
    while (head) varRemoveGlobal(head);
  for (auto& head : varGlobalArrays)
    while (head) varRemoveArray(head);
}
