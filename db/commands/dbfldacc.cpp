// Field access in expressions: the token and argument hooks of the compiler,
// the field opcodes of the evaluator, the store and fetch by name and the
// assignment to a named field. Every run-time routine first checks that the
// database module is the active one; elsewhere the same code gives error 4.
#include "db/commands/dbfldacc.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_external.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/state.h"

int dbFieldTokenMode;

namespace {

constexpr int DBF_MODULE = 3;
constexpr int DBF_KEEP_VALUE = 0x8000;
int (*dbfOtherStore)(intptr_t) = nullptr;  // slot 7 as the module found it

bool dbfHere() { return superModule == DBF_MODULE; }

// ---- The table of compiled reference lists ---------------------------------
// A handle is the slot number (low 16 bits, from 1) and the slot's
// generation (high 16 bits): a dropped slot's old handles stay dead.
struct RefSlot {
  DbFieldRef* list = nullptr;
  int count = 0;
  uint16_t gen = 0;
};
std::vector<RefSlot> refSlots;

}  // namespace

uint32_t dbRefTableAdd(const DbFieldRef* list, int count) {
  if (!list || count <= 0) return 0;
  size_t i = 0;
  while (i < refSlots.size() && refSlots[i].list) ++i;
  if (i >= 0xFFFF) return 0;
  if (i == refSlots.size()) refSlots.emplace_back();
  auto* copy = static_cast<DbFieldRef*>(std::malloc(sizeof(DbFieldRef) * static_cast<size_t>(count)));
  if (!copy) return 0;
  std::memcpy(copy, list, sizeof(DbFieldRef) * static_cast<size_t>(count));
  RefSlot& s = refSlots[i];
  s.list = copy;
  s.count = count;
  s.gen = static_cast<uint16_t>(s.gen + 1);
  if (!s.gen) s.gen = 1;
  return static_cast<uint32_t>(s.gen) << 16 | static_cast<uint32_t>(i + 1);
}

static RefSlot* dbRefSlot(uint32_t handle) {
  const uint32_t i = handle & 0xFFFF;
  if (!i || i > refSlots.size()) return nullptr;
  RefSlot& s = refSlots[i - 1];
  return s.list && s.gen == (handle >> 16) ? &s : nullptr;
}

void dbRefTableDrop(uint32_t handle) {
  if (RefSlot* s = dbRefSlot(handle)) {
    std::free(s->list);
    s->list = nullptr;
    s->count = 0;
  }
}

const DbFieldRef* dbRefTableGet(uint32_t handle, int* count) {
  RefSlot* s = dbRefSlot(handle);
  if (count) *count = s ? s->count : 0;
  return s ? s->list : nullptr;
}

void dbRefTableClear() {
  for (RefSlot& s : refSlots) std::free(s.list);
  refSlots.clear();
  refSlots.shrink_to_fit();
}

int dbRefTableLive() {
  int n = 0;
  for (const RefSlot& s : refSlots) n += s.list != nullptr;
  return n;
}

// ---- Compile-time hooks ---------------------------------------------------------

namespace {

// The name in tokText, folded and cut as the variables keep names, into the
// reference slot; 1 when it is a global variable or a procedure.
bool dbfIsVariable(const char* name) {
  std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
  for (int i = 0; i < VAR_NAME_MAX && name[i]; ++i)
    calcRefSlot.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(name[i])));
  if (varClassifyName(1)) return true;
  const VarRef kept = calcRefSlot;
  const bool proc = !langUp.compiling() && varFindProcModule(nullptr);
  calcRefSlot = kept;
  return proc;
}

bool dbfResolvesAnywhere() { return dbParseFieldList(nullptr, nullptr, -1, 0, 0, 0) > 0; }

}  // namespace

int dbFieldTokenHook() {
  const char* after = dbScanFieldName(tokAt);
  if (!after) return 0;
  const bool bracketed = tokText[0] == '[';
  int mode = dbFieldTokenMode;
  if (mode == 3) mode = std::strchr(tokText, '.') ? 0 : 1;
  bool field;
  if (mode == 0) {
    field = bracketed;
    if (!field) {
      const char* next = after;
      while (*next == ' ' || *next == '\t') ++next;
      field = *next != '[';
      if (field) {
        char name[TOK_TEXT_MAX];
        std::memcpy(name, tokText, std::strlen(tokText) + 1);
        field = !dbfIsVariable(name);
        std::memcpy(tokText, name, std::strlen(name) + 1);
      }
    }
  } else {
    char name[TOK_TEXT_MAX];
    std::memcpy(name, tokText, std::strlen(tokText) + 1);
    field = dbfResolvesAnywhere();
    std::memcpy(tokText, name, std::strlen(name) + 1);
  }
  if (!field) {
    tokText[0] = 0;
    return 0;
  }
  tokType = DB_TOKEN_FIELD;
  tokPos = after;
  tokTarget = 1;
  tokIsFunc = 0;
  return 1;
}

int dbFieldArgHook(int position, int opcode, int ext) {
  // Only the database's own functions take a field or a deferred condition;
  // the other names with special parsing (the compiler's balanced calls such
  // as the shortcut) compile their arguments as usual.
  const bool own = opcode == OP_EXT && ((ext >= 13 && ext <= 32) || ext == 66 || ext == 67 || ext == 69);
  if (!own) return 0;
  if (position == 1 || (position == 2 && opcode == OP_EXT && ext == 14)) {
    if (!tokNext() || (tokType != DB_TOKEN_FIELD && tokType != OP_ITEM252)) {
      calcLastError = DBE_NOT_FIELD;
      parseErrorPos = tokAt;
      return -1;
    }
    // The spacing before the name goes before its code, as for any operand.
    parseEmitSpacing();
    if (tokType == DB_TOKEN_FIELD) {
      parseEmitString(tokText, OP_DBVALUE);
    } else {
      parseEmitByte(OP_DBVALUE);
      parseEmitByte(0);
      parseEmitShort(0);
    }
    return 1;
  }
  if (position != 2) return 0;
  // A deferred argument: 253, the length of the block up to its end byte,
  // the code, the end byte.
  uint8_t* start = parseOutPos();
  parseEmitByte(OP_EMBED);
  parseEmitShort(0);
  if (!parseArgExpression()) return -1;
  uint8_t* zero = parseOutPos();
  parseEmitByte(0);
  if (parseOutPos() == zero) return -1;  // the buffer is full: the compiler reports it
  memPutShort(start + 1, static_cast<int>(zero - start));
  return 1;
}

// ---- Run time ------------------------------------------------------------------

namespace {

// The operand of opcodes 24 and 38: a name in text form, or the compiled form
// (byte 0, 16-bit count, and unless the count is 0 the 32-bit handle).
struct FieldOperand {
  const char* name = nullptr;
  int compiled = 0;
  int count = 0;
  uint32_t handle = 0;
};

bool dbfReadOperand(CalcCursor* c, FieldOperand* o, bool countZeroShort) {
  if (c->cur >= c->end) return false;
  if (*c->cur == 0) {
    if (c->end - c->cur < 3) return false;
    o->compiled = 1;
    o->count = memGetUShort(c->cur + 1);
    c->cur += 3;
    if (o->count == 0 && countZeroShort) return true;
    if (c->end - c->cur < 4) return false;
    o->handle = memGetULong(c->cur);
    c->cur += 4;
    return true;
  }
  const void* z = std::memchr(c->cur, 0, static_cast<size_t>(c->end - c->cur));
  if (!z) return false;
  o->name = reinterpret_cast<const char*>(c->cur);
  c->cur = static_cast<const uint8_t*>(z) + 1;
  return true;
}

// The value of one reference into the top cell.
void dbfFetch(const DbFieldRef& r) {
  dbViewOps.getItemValue(r.view, r.item, 1);
  dbViewOps.pushItemValue();
}

bool dbfDefining(const DbFieldRef* list, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (list[i].view && (list[i].view->vw_flags & DB_VIEW_DEFCOPY)) return true;
  return false;
}

// The top cell becomes a reference list holding a copy of the references.
void dbfSetList(const DbFieldRef* list, int n) {
  const size_t bytes = sizeof(DbFieldRef) * static_cast<size_t>(n);
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (!copy || bytes > 0xFFFF) {
    std::free(copy);
    calcSetError(CE_MEMORY);
    return;
  }
  std::memcpy(copy, list, bytes);
  calcCellRelease();
  calcTop->type = CV_BUFFER;
  calcTop->v.buf.ptr = copy;
  calcTop->v.buf.len = static_cast<uint16_t>(bytes);
}

// Opcodes 24 (asList false) and 38 (true).
int dbfFieldValue(CalcCursor* code, bool asList) {
  FieldOperand o;
  if (!dbfReadOperand(code, &o, asList)) return 0;
  if (!calcPush()) return 1;
  calcCellZero();
  if (!dbfHere()) {
    calcErrNoFunction();
    return 1;
  }
  DbFieldRef* owned = nullptr;
  const DbFieldRef* list = nullptr;
  DbFieldRef current{};
  int n = 0;
  if (o.name) {
    if (!asList && o.name[0] != '[' && dbfIsVariable(o.name)) {
      VarRef ref = calcRefSlot;
      varPush(&ref);
      return 1;
    }
    n = dbParseFieldRefs(o.name, &owned, 0);
    list = owned;
    if (n <= 0) {
      memFree(&owned);
      calcSetError(asList || o.name[0] == '[' ? DBE_NOT_FIELD : DBE_NO_NAME);
      return 1;
    }
  } else if (o.count == 0 && asList) {
    current.view = dbEvalView ? dbEvalView : dbCurView;
    current.item = dbCurItem;
    if (!current.view || dbCurItem < 0) {
      calcSetError(DBE_NOT_FIELD);
      return 1;
    }
    list = &current;
    n = 1;
  } else {
    int live = 0;
    list = dbRefTableGet(o.handle, &live);
    n = live < o.count ? live : o.count;
    if (!list || n <= 0) {
      calcSetError(DBE_NOT_FIELD);
      return 1;
    }
  }
  if (dbfDefining(list, n))
    calcSetError(DBE_DEFINING);
  else if (n == 1 && !asList)
    dbfFetch(list[0]);
  else
    dbfSetList(list, n);
  memFree(&owned);
  return 1;
}

// The text of a string cell, copied (the cell is popped before it is used).
bool dbfCellText(const CalcValue* c, char* out, size_t size) {
  if (!calcIsText(c)) return false;
  const char* t = c->v.str.ptr;
  if (!t) return false;
  size_t n = std::strlen(t);
  if (n >= size) return false;
  std::memcpy(out, t, n + 1);
  return true;
}

// After a value went into a field: the view's calculated fields again, and a
// twin's modified mark on the view.
void dbfAfterStore(DbView* view, DbView* shown) {
  dbCalcFieldsUpdate(view, 0);
  if (shown && shown != view && (view->vw_flags & DB_VIEW_MODIFIED)) shown->vw_flags |= DB_VIEW_MODIFIED;
}

void dbfRefusedMessage(DbView* view, int item) {
  const char* name = view && item >= 0 && item < view->vw_nitems ? vwItemText(&view->vw_items[item], 0) : "";
  dbUp.message(DBM_STORE_REFUSED, DB_MSG_ERROR, name);
}

}  // namespace

int dbFieldOpcode(CalcCursor* code) { return dbfFieldValue(code, false); }
int dbFieldRefOpcode(CalcCursor* code) { return dbfFieldValue(code, true); }

int dbFieldItemOpcode(int) {
  if (!calcPush()) return 1;
  calcCellZero();
  if (!dbfHere()) {
    calcErrNoFunction();
    return 1;
  }
  DbView* v = dbEvalView ? dbEvalView : dbCurView;
  // The item whose calculation or conditions (checks, colours, jumps) run.
  const int item = dbCurItem;
  if (!v || item < 0 || item >= v->vw_nitems) {
    calcSetError(DBE_NOT_FIELD);
    return 1;
  }
  dbfFetch({v, static_cast<int16_t>(item)});
  return 1;
}

void dbFieldFunc(int code) {
  char name[TOK_TEXT_MAX];
  if (code == 48) {
    const bool text = dbfCellText(calcTop, name, sizeof name);
    calcPop();
    calcPush();
    calcCellZero();
    DbFieldRef ref{};
    DbFieldRef* one = &ref;
    if (!text || dbParseFieldRefs(name, &one, 1) != 1) {
      calcSetError(DBE_NOT_FIELD);
      return;
    }
    if (dbfDefining(&ref, 1))
      calcSetError(DBE_DEFINING);
    else
      dbfFetch(ref);
    return;
  }
  // 47: (name, value) with the value on top.
  const bool text = dbfCellText(calcTop - 1, name, sizeof name);
  DbFieldRef ref{};
  DbFieldRef* one = &ref;
  if (!text || dbParseFieldRefs(name, &one, 1) != 1) {
    calcPop();
    calcPop();
    calcPush();
    calcSetError(DBE_NOT_FIELD);
    return;
  }
  const int stored = dbViewOps.putItemValue(ref.view, ref.item | DBF_KEEP_VALUE, 0);
  if (!stored) dbfRefusedMessage(ref.view, ref.item);
  calcPop();
  calcPop();
  calcPushNumber(stored ? 1.0 : 0.0);
  if (stored) dbfAfterStore(ref.view, ref.view);
}

int dbFieldStore(intptr_t reference) {
  auto* ref = reinterpret_cast<VarRef*>(reference);
  if (!ref) return 0;
  // The whole name as written when the code carries it (references keep 31
  // characters only).
  const char* name = varModRefText && strncmp(ref->name, varModRefText, VAR_NAME_MAX) == 0 ? varModRefText
                                                                                        : ref->name;
  if (!dbfHere()) {
    calcSetError(CE_NOFUNC);
    return 0;
  }
  char copy[TOK_TEXT_MAX];
  const size_t len = std::strlen(name);
  if (len >= sizeof copy) {
    calcSetError(DBE_NOT_STORED);
    return 0;
  }
  std::memcpy(copy, name, len + 1);
  const bool bracketed = copy[0] == '[';
  if (!bracketed && dbfIsVariable(copy)) {
    VarRef var = calcRefSlot;
    return varAssign(&var);
  }
  DbFieldRef r{};
  DbFieldRef* one = &r;
  if (dbParseFieldRefs(copy, &one, 1) != 1) {
    if (bracketed) {
      calcSetError(DBE_NOT_STORED);
      return 0;
    }
    VarRef var{};
    var.kind = VK_GLOBAL;
    for (int i = 0; i < VAR_NAME_MAX && copy[i]; ++i)
      var.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(copy[i])));
    return varAssign(&var);
  }
  DbView* target = r.view;
  int item = r.item;
  if (DbView* twin = r.view->vw_twin) {
    const int k = item >= 0 && item < r.view->vw_nitems ? vwFindItem(twin, vwItemText(&r.view->vw_items[item], 0)) : -1;
    if (k >= 0) {
      target = twin;
      item = k;
    }
  }
  if (!dbViewOps.putItemValue(target, item | DBF_KEEP_VALUE, 0)) {
    dbfRefusedMessage(target, item);
    calcSetError(DBE_NOT_STORED);
    return 0;
  }
  dbfAfterStore(target, r.view);
  return 1;
}

int dbRefListCount(const CalcValue* list) {
  return list && list->type == CV_BUFFER ? static_cast<int>(list->v.buf.len / sizeof(DbFieldRef)) : 0;
}

int dbRefListValue(const CalcValue* list, int i) {
  if (!dbfHere()) {
    calcErrNoFunction();
    return 0;
  }
  if (i < 0 || i >= dbRefListCount(list)) {
    calcSetError(DBE_NOT_FIELD);
    return 0;
  }
  DbFieldRef r;
  std::memcpy(&r, list->v.buf.ptr + sizeof(DbFieldRef) * static_cast<size_t>(i), sizeof r);
  dbfFetch(r);
  return 1;
}

void dbFieldHooksInstall() {
  tokHook = dbFieldTokenHook;
  tokHookMode = 3;
  dbFieldTokenMode = 0;
  parseArgHook = dbFieldArgHook;
  calcHooks.dbField = dbFieldOpcode;
  calcHooks.dbValue = dbFieldRefOpcode;
  calcHooks.dbItem = dbFieldItemOpcode;
  if (moduleHooks.store != dbFieldStore) dbfOtherStore = moduleHooks.store;
  moduleHooks.store = dbFieldStore;
}

void dbFieldHooksRemove() {
  if (tokHook == dbFieldTokenHook) tokHookReset();
  if (parseArgHook == dbFieldArgHook) parseArgHook = nullptr;
  calcHooks.dbField = calcHooksDefaults.dbField;
  calcHooks.dbValue = calcHooksDefaults.dbValue;
  calcHooks.dbItem = calcHooksDefaults.dbItem;
  if (moduleHooks.store == dbFieldStore && dbfOtherStore) moduleHooks.store = dbfOtherStore;
}
