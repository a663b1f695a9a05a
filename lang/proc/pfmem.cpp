// Memory blocks and record layouts of procedures: a layout text of type
// letters moves values between command parameters or variables and the bytes
// of a memory block, of a variable's text, or of an address inside one of
// these. Addresses are numbers that procedures hand in, so none is trusted: an
// address is accepted only inside a block of the run or a variable's data, and
// every field stays inside that area. A layout runs on a copy of the area and
// the copy goes back only if the area is still there afterwards, since the
// values it takes are expressions that may run procedures which free it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pflocal.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

enum {
  MSG_NO_VALUE = 34852,     // a value the layout needs is missing
  MSG_LAYOUT = 34853,       // a layout text that cannot be read
  MSG_SIZE = 34906,         // a size of 0 or above 0xFFF0
  MSG_PAST_END = 34947,     // a field passes the end of its area
  MSG_TAGGED = 34954,       // a double whose bits are a tagged value
  MSG_NO_BLOCK = 35050,     // no block or variable there
  MSG_LETTERS = 32856,      // the thirteen type letters
  PF_LAYOUT_TEXT = 80,      // longest layout text
  PF_AREA_MAX = 0xFFFF,     // longest run over an address
  PF_ALLOC_MAX = 0xFFF0,    // largest buffer or block
  PF_SHOWN = 0xFFFF,        // an error that was shown already
  PF_GROUP_DEPTH = 32,      // groups nest at most this deep
};

// Field types by the position of their letter in message 32856.
enum {
  LT_U8, LT_S8, LT_U16, LT_S16, LT_U32, LT_S32, LT_DOUBLE, LT_FIXED, LT_ZTEXT, LT_GROUP, LT_SKIP, LT_ZERO,
  LT_LITERAL, LT_COUNT,
};
// Bytes of the numeric types; 0 for the others.
constexpr uint8_t kWidth[LT_COUNT] = {1, 1, 2, 2, 4, 4, 8, 0, 0, 0, 1, 1, 1};

// ---- Memory blocks --------------------------------------------------------------

// One block of the run: the links, the total size (data + 12, as a block
// counts itself), then the data, one spare byte and the marker 0xAC.
struct PfBlock {
  PfBlock* next;
  PfBlock* prev;
  uint16_t total;
};
enum : uint8_t { PF_BLOCK_MARK = 0xAC };
PfBlock* pfBlocks;  // newest first

uint8_t* pfBlockData(PfBlock* b) { return reinterpret_cast<uint8_t*>(b + 1); }
uint32_t pfBlockSize(const PfBlock* b) { return b->total - 12u; }

// The block whose data starts at the address, or null.
PfBlock* pfBlockAt(double address) {
  for (PfBlock* b = pfBlocks; b; b = b->next)
    if (static_cast<double>(reinterpret_cast<uintptr_t>(pfBlockData(b))) == address) return b;
  return nullptr;
}

void pfBlockFree(PfBlock* b) {
  if (b->prev) b->prev->next = b->next;
  else pfBlocks = b->next;
  if (b->next) b->next->prev = b->prev;
  memFree(&b);
}

// ---- Areas: where a layout may run -----------------------------------------------

struct PfArea {
  uint8_t* data;
  uint32_t size;
};

// The bytes of a variable's value that a layout may use: a text's characters
// (never its end zero) or a number's eight bytes.
int pfCellArea(VarCell* c, PfArea* out) {
  if (!c) return 0;
  if (c->tag == VT_HEAPSTR && c->u.heap && c->len > 1) {
    *out = {reinterpret_cast<uint8_t*>(c->u.heap), c->len - 1u};
    return 1;
  }
  if (c->tag == VT_SHORTSTR) {
    *out = {reinterpret_cast<uint8_t*>(c->u.text),
            static_cast<uint32_t>(strnlen(c->u.text, sizeof c->u.text - 1))};
    return out->size != 0;
  }
  if (c->tag == 0) {
    *out = {reinterpret_cast<uint8_t*>(&c->u.num), sizeof c->u.num};
    return 1;
  }
  return 0;
}

// Looks for the area holding addr among the variables the run can reach: the
// globals, the loaded modules' variables, the running procedure's locals and
// the variables its parameters stand for. Callers' locals that were not passed
// are out of reach and are refused.
struct PfFind {
  uintptr_t addr;
  PfArea found;
  int hit;
};

void pfFindInCell(PfFind* f, VarCell* c) {
  PfArea a;
  if (f->hit || !pfCellArea(c, &a)) return;
  uintptr_t lo = reinterpret_cast<uintptr_t>(a.data);
  if (f->addr >= lo && f->addr < lo + a.size) {
    f->found = {a.data + (f->addr - lo), static_cast<uint32_t>(lo + a.size - f->addr)};
    f->hit = 1;
  }
}

void pfFindInTree(PfFind* f, void** table, int depth, const VarArrayDesc* d) {
  if (!table || depth >= d->dims || depth >= 3) return;
  for (int i = 0; i < d->size[depth] && !f->hit; ++i) {
    if (!table[i]) continue;
    if (depth == d->dims - 1) pfFindInCell(f, static_cast<VarCell*>(table[i]));
    else pfFindInTree(f, static_cast<void**>(table[i]), depth + 1, d);
  }
}

void pfFindInArrays(PfFind* f, VarArrayDesc* arrays, int n) {
  for (int i = 0; arrays && i < n && !f->hit; ++i) pfFindInTree(f, arrays[i].root, 0, &arrays[i]);
}

// The area from addr to the end of the block or variable data holding it.
int pfAreaAt(double address, PfArea* out) {
  if (!(address > 0) || address > 18446744073709549568.0) return 0;
  uintptr_t addr = static_cast<uintptr_t>(address);
  if (static_cast<double>(addr) != address) return 0;
  for (PfBlock* b = pfBlocks; b; b = b->next) {
    uintptr_t lo = reinterpret_cast<uintptr_t>(pfBlockData(b));
    if (addr >= lo && addr < lo + pfBlockSize(b)) {
      *out = {pfBlockData(b) + (addr - lo), static_cast<uint32_t>(lo + pfBlockSize(b) - addr)};
      return 1;
    }
  }
  PfFind f{addr, {}, 0};
  for (VarGlobalEntry* head : varGlobals)
    for (VarGlobalEntry* e = head; e && !f.hit; e = e->next) pfFindInCell(&f, &e->cell);
  for (VarArrayEntry* head : varGlobalArrays)
    for (VarArrayEntry* e = head; e && !f.hit; e = e->next) pfFindInArrays(&f, &e->desc, 1);
  for (ProcModule* m = pfModules; m && !f.hit; m = m->next) {
    for (int i = 0; m->modScalars && i < m->counts[PFC_MOD_SCALARS] && !f.hit; ++i) pfFindInCell(&f, &m->modScalars[i]);
    pfFindInArrays(&f, m->modArrays, m->counts[PFC_MOD_ARRAYS]);
  }
  if (ProcEntry* e = pfRun.proc) {
    for (int i = 0; pfRun.locals && i < e->scalars && !f.hit; ++i) pfFindInCell(&f, &pfRun.locals[i]);
    pfFindInArrays(&f, pfRun.arrays, e->arrays);
  }
  for (int i = 1; i <= PF_BYREF_MAX && !f.hit; ++i) pfFindInCell(&f, pfByRef[i]);
  if (!f.hit) return 0;
  *out = f.found;
  return 1;
}

// ---- Layouts ------------------------------------------------------------------------

struct PfLayout {
  int write;          // values go into memory
  int sizing;         // only sizes: no values, no memory
  uint8_t* base;      // the working copy of the area
  uint32_t limit;
  int err;            // the first error's message, PF_SHOWN once shown
  uint32_t high;      // highest end offset reached
  const char* p;      // the layout text
  char letters[LT_COUNT];
};

int pfmemFail(PfLayout* L, int msg) {
  if (!L->err) L->err = msg;
  return 0;
}

int pfLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int pfLetterType(const PfLayout* L, char c) {
  for (int i = 0; i < LT_COUNT; ++i)
    if (L->letters[i] && pfLower(static_cast<unsigned char>(L->letters[i])) == pfLower(static_cast<unsigned char>(c)))
      return i;
  return -1;
}

// A number cut to a field of n bytes; values beyond 64 bits (and NaN) are 0.
uint64_t pfIntBits(double x) {
  if (!(x > -9.2e18 && x < 9.2e18)) return 0;
  return static_cast<uint64_t>(static_cast<int64_t>(x));
}

void pfPutBytes(uint8_t* at, uint64_t v, int n, int bigEndian) {
  for (int i = 0; i < n; ++i) at[bigEndian ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t pfGetBytes(const uint8_t* at, int n, int bigEndian) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(at[bigEndian ? n - 1 - i : i]) << (8 * i);
  return v;
}

// The number a numeric field holds.
double pfFieldNumber(int type, const uint8_t* at, int bigEndian, int* tagged) {
  uint64_t v = pfGetBytes(at, kWidth[type], bigEndian);
  switch (type) {
    case LT_U8: case LT_U16: case LT_U32: return static_cast<double>(v);
    case LT_S8: return static_cast<int8_t>(v);
    case LT_S16: return static_cast<int16_t>(v);
    case LT_S32: return static_cast<int32_t>(v);
    default: {
      double d;
      std::memcpy(&d, &v, sizeof d);
      *tagged = (v >> 48) >= 0x7FF0 && (v >> 48) <= 0x7FFF;
      return d;
    }
  }
}

// One value of a field: assigns it (reading) or takes and stores it (writing).
// size is in/out for texts without a count.
int pfTransfer(PfLayout* L, int type, uint32_t off, uint32_t* size, int counted, int bigEndian) {
  if (!*cmdCursor++) return pfmemFail(L, MSG_NO_VALUE);
  if (L->write) {
    int text = type == LT_FIXED || type == LT_ZTEXT;
    const char* t = nullptr;
    double x = 0;
    uint32_t len = 0;
    if (text) {
      t = prmText();
      len = prmTextLen;
      if (!counted) *size = len + (type == LT_ZTEXT ? 1 : 0);
    } else {
      x = prmNumber();
    }
    if (off + *size > L->limit) return pfmemFail(L, MSG_PAST_END);
    uint8_t* at = L->base + off;
    if (text) {
      uint32_t n = type == LT_ZTEXT ? len + 1 : len;
      std::memcpy(at, t, n < *size ? n : *size);
    } else if (type == LT_DOUBLE) {
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      pfPutBytes(at, bits, 8, bigEndian);
    } else {
      pfPutBytes(at, pfIntBits(x), kWidth[type], bigEndian);
    }
    return 1;
  }
  VarRef ref;
  if (!prmVarRef(&ref)) return pfmemFail(L, PF_SHOWN);
  calcPushNumber(0);
  if (!pfAssignTop(&ref)) return pfmemFail(L, PF_SHOWN);
  const uint8_t* at = L->base + off;
  if (type == LT_FIXED || type == LT_ZTEXT) {
    uint32_t n = *size;
    if (type == LT_ZTEXT) {
      const void* z = std::memchr(at, 0, n);
      if (z) n = static_cast<uint32_t>(static_cast<const uint8_t*>(z) - at);
    }
    std::vector<char> t(at, at + n);
    t.push_back(0);
    calcPushStringLen(t.data(), static_cast<int>(n));
  } else {
    int tagged = 0;
    double x = pfFieldNumber(type, at, bigEndian, &tagged);
    if (tagged) {
      calcPushType(CV_NA);
      pfAssignTop(&ref);
      return pfmemFail(L, MSG_TAGGED);
    }
    calcPushNumber(x);
  }
  return pfAssignTop(&ref) ? 1 : pfmemFail(L, PF_SHOWN);
}

// The size of a text field written without a count, where it is not taken from
// a value: the rest of the area, or a zero-ended text's length found in it.
int pfTextSize(PfLayout* L, int type, uint32_t off, uint32_t* size) {
  if (L->sizing) {
    *size = type == LT_ZTEXT ? 1 : 0;
    return 1;
  }
  if (off > L->limit) return pfmemFail(L, MSG_PAST_END);
  if (type == LT_FIXED) {
    *size = L->limit - off;
    return 1;
  }
  // A zero-ended text ends inside its area, or not at all.
  const void* z = std::memchr(L->base + off, 0, L->limit - off);
  if (!z) return pfmemFail(L, MSG_PAST_END);
  *size = static_cast<uint32_t>(static_cast<const uint8_t*>(z) - (L->base + off)) + 1;
  return 1;
}

// Runs items from *off until the text ends (or, inside a group, until ")"),
// with the order and gap marks the enclosing group passes in.
int pfItems(PfLayout* L, uint32_t* off, int depth, int bigIn, int lowIn, int gapIn) {
  for (;;) {
    long count = -1;
    int overlay = 0, gap = gapIn, big = bigIn, low = lowIn, prefix = 0;
    for (;; ++L->p) {
      char c = *L->p;
      if (c == ',' || c == ' ') continue;
      if (c >= '0' && c <= '9') {
        count = (count < 0 ? 0 : count) * 10 + (c - '0');
        if (count > PF_AREA_MAX) count = PF_AREA_MAX + 1;
      } else if (c == ':') {
        overlay = 1;
      } else if (c == '>') {
        gap = 1;
      } else if (c == '!') {
        big = 1;
      } else if (c == '%') {
        low = 1;
      } else {
        break;
      }
      prefix = 1;
    }
    char c = *L->p;
    if (!c || c == ')') {
      if (prefix) return pfmemFail(L, MSG_LAYOUT);
      if (c == ')' && !depth) return pfmemFail(L, MSG_LAYOUT);
      return 1;
    }
    int type = pfLetterType(L, c);
    ++L->p;
    if (type < 0 || count == 0) return pfmemFail(L, MSG_LAYOUT);
    int bigEndian = big && !low;
    uint32_t start = *off;
    if (type == LT_GROUP) {
      if (depth >= PF_GROUP_DEPTH) return pfmemFail(L, MSG_LAYOUT);
      const char* body = L->p;
      for (long r = 0; r < (count < 0 ? 1 : count); ++r) {
        L->p = body;
        if (!pfItems(L, off, depth + 1, big, low, gap)) return 0;
        if (*L->p != ')') return pfmemFail(L, MSG_LAYOUT);
      }
      ++L->p;
    } else if (type == LT_FIXED || type == LT_ZTEXT) {
      // A text's count is its length; without one a written text gives it,
      // else the area does.
      int counted = count >= 0;
      int transfer = !gap && !L->sizing;
      uint32_t size = counted ? static_cast<uint32_t>(count) : 0;
      if (!counted && !(transfer && L->write) && !pfTextSize(L, type, *off, &size)) return 0;
      if ((counted || !L->write || !transfer) && *off + size > L->limit) return pfmemFail(L, MSG_PAST_END);
      if (transfer && !pfTransfer(L, type, *off, &size, counted, bigEndian)) return 0;
      *off += size;
      if (*off > L->high) L->high = *off;
    } else {
      uint8_t literal = 0;
      if (type == LT_LITERAL) {
        if (!*L->p) return pfmemFail(L, MSG_LAYOUT);
        literal = static_cast<uint8_t>(*L->p++);
      }
      uint32_t width = kWidth[type];
      for (long r = 0; r < (count < 0 ? 1 : count); ++r) {
        if (*off + width > L->limit) return pfmemFail(L, MSG_PAST_END);
        if (type >= LT_SKIP) {
          if (L->write && !L->sizing && !gap && type != LT_SKIP) L->base[*off] = type == LT_ZERO ? 0 : literal;
        } else if (!gap && !L->sizing) {
          uint32_t size = width;
          if (!pfTransfer(L, type, *off, &size, 1, bigEndian)) return 0;
        }
        *off += width;
        if (*off > L->high) L->high = *off;
      }
    }
    if (overlay) *off = start;
  }
}

// Loads the letters and runs a whole layout text; 1, or 0 after showing its
// error (once).
int pfLayoutText(PfLayout* L, const char* text) {
  const char* letters = msgGetText(MSG_LETTERS, nullptr);
  for (int i = 0; i < LT_COUNT; ++i) L->letters[i] = letters && i < static_cast<int>(std::strlen(letters)) ? letters[i] : 0;
  L->p = text;
  uint32_t off = 0;
  if (std::strlen(text) > PF_LAYOUT_TEXT) pfmemFail(L, MSG_LAYOUT);
  else pfItems(L, &off, 0, 0, 0, 0);
  if (L->err && L->err != PF_SHOWN) pfUp.message(L->err, nullptr);
  return L->err == 0;
}

// Runs the layout parameter over a copy of the area; the copy goes back into the
// area that recheck finds afterwards, when it is still of that size.
template <class Recheck>
int pfLayoutRun(int write, PfArea area, Recheck recheck) {
  char text[PF_LAYOUT_TEXT + 2];
  const char* t = prmString();
  std::memcpy(text, t, prmTextLen > PF_LAYOUT_TEXT ? PF_LAYOUT_TEXT + 1 : prmTextLen);
  text[prmTextLen > PF_LAYOUT_TEXT ? PF_LAYOUT_TEXT + 1 : prmTextLen] = 0;
  uint32_t limit = area.size > PF_AREA_MAX ? uint32_t{PF_AREA_MAX} : area.size;
  std::vector<uint8_t> copy(area.data, area.data + limit);
  PfLayout L{};
  L.write = write;
  L.base = copy.data();
  L.limit = limit;
  int ok = pfLayoutText(&L, text);
  if (write && L.high) {
    PfArea now;
    if (recheck(&now) && now.size >= L.high) std::memcpy(now.data, copy.data(), L.high);
  }
  return ok;
}

// ---- The commands ------------------------------------------------------------------

// 35, 36: a layout at an address inside a block or a variable's data.
void pfAtAddress(int write) {
  prmInt();
  double address = prmNumber();
  PfArea area;
  if (!pfAreaAt(address, &area)) {
    pfUp.message(MSG_NO_BLOCK, nullptr);
    return;
  }
  pfLayoutRun(write, area, [&](PfArea* now) { return pfAreaAt(address, now); });
}

// 39, 40: a layout in a variable's text.
void pfInVariable(int write) {
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  VarCell* cell = pfVarCell(&ref, 0);
  if (!cell) return;
  PfArea area;
  if (cell->tag != VT_HEAPSTR && cell->tag != VT_SHORTSTR) {
    pfUp.message(MSG_NOT_TEXT, nullptr);
    return;
  }
  if (!pfCellArea(cell, &area)) area = {reinterpret_cast<uint8_t*>(cell->u.text), 0};
  uint8_t* data = area.data;
  pfLayoutRun(write, area, [&](PfArea* now) {
    VarCell* c = static_cast<VarCell*>(varResolve(&ref, 0));
    return pfCellArea(c, now) && now->data == data;
  });
}

// 53, 54: a layout in a memory block.
void pfInBlock(int write) {
  double address = prmNumber();
  PfBlock* b = pfBlockAt(address);
  if (!b) {
    pfUp.message(MSG_NO_BLOCK, nullptr);
    return;
  }
  pfLayoutRun(write, PfArea{pfBlockData(b), pfBlockSize(b)}, [&](PfArea* now) {
    PfBlock* again = pfBlockAt(address);
    if (again) *now = {pfBlockData(again), pfBlockSize(again)};
    return again != nullptr;
  });
}

// The size of a buffer or block: a layout's size (b = 1) or a number; 0 when
// refused (shown, or quietly after a layout error that was shown).
uint32_t pfAllocSize() {
  unsigned size;
  if (*cmdCursor++ == 1) size = pfLayoutSize(prmString());
  else size = prmInt();
  if (size == PF_SHOWN) return 0;
  if (size == 0 || size > PF_ALLOC_MAX) {
    pfUp.message(MSG_SIZE, nullptr);
    return 0;
  }
  return size;
}

// 41: a new buffer for a variable.
void pfNewBuffer() {
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  uint32_t size = pfAllocSize();
  if (!size) return;
  if (VarCell* cell = pfVarCell(&ref, 1)) pfCellBuffer(cell, size);
}

// 55: a new memory block; the variable receives its number.
void pfNewBlock() {
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  uint32_t size = pfAllocSize();
  if (!size) return;
  PfBlock* b = static_cast<PfBlock*>(memAllocZero(sizeof(PfBlock) + size + 2));
  if (!b) return;  // the allocator reported it
  b->total = static_cast<uint16_t>(size + 12);
  pfBlockData(b)[size + 1] = PF_BLOCK_MARK;
  b->next = pfBlocks;
  if (pfBlocks) pfBlocks->prev = b;
  pfBlocks = b;
  calcPushNumber(static_cast<double>(reinterpret_cast<uintptr_t>(pfBlockData(b))));
  pfAssignTop(&ref);
}

// 56: frees every block (b = 0) or the one named.
void pfFreeCommand() {
  if (!*cmdCursor++) {
    pfFreeBlocks();
    return;
  }
  PfBlock* b = pfBlockAt(prmNumber());
  if (!b) pfUp.message(MSG_NO_BLOCK, nullptr);
  else pfBlockFree(b);
}

// 81: libraries are not loaded here: every form is refused; a variable that
// would receive a handle receives 0.
void pfLibraries() {
  int b = *cmdCursor++;
  if (b == 1) {
    prmString();
    VarRef ref;
    if (!prmVarRef(&ref)) return;
    calcPushNumber(0);
    pfAssignTop(&ref);
  } else if (b == 2) {
    prmNumber();
  } else if (b == 3) {
    prmNumber();
    if (*cmdCursor++ == 1) prmString();
    else prmNumber();
  }
  pfUp.message(MSG_UNAVAILABLE, nullptr);
}

}  // namespace

unsigned pfLayoutSize(const char* text) {
  PfLayout L{};
  L.sizing = 1;
  L.limit = PF_AREA_MAX;
  char copy[PF_LAYOUT_TEXT + 2];
  std::snprintf(copy, sizeof copy, "%s", text ? text : "");
  if (!pfLayoutText(&L, copy)) return PF_SHOWN;
  return L.high;
}

void pfFreeBlocks() {
  while (pfBlocks) pfBlockFree(pfBlocks);
}

void pfMemCommand(int opcode) {
  switch (opcode) {
    case 35: pfAtAddress(0); break;                     // read fields at an address
    case 36: pfAtAddress(1); break;                     // write fields at an address
    case 64: pfAtAddress(*cmdCursor++ != 0); break;     // either, by the byte
    case 39: pfInVariable(0); break;                    // read fields from a variable's text
    case 40: pfInVariable(1); break;                    // write fields into it
    case 53: pfInBlock(0); break;                       // read fields from a block
    case 54: pfInBlock(1); break;                       // write fields into it
    case 41: pfNewBuffer(); break;                      // a new buffer for a variable
    case 55: pfNewBlock(); break;                       // a new block
    case 63:                                            // either, by the byte
      if (*cmdCursor++) pfNewBlock();
      else pfNewBuffer();
      break;
    case 56: pfFreeCommand(); break;                    // free blocks
    case 81: pfLibraries(); break;                      // libraries: not offered
    default: break;
  }
}
