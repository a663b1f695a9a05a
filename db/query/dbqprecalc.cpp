// Precalculation of query criteria: one walk over a criterion's compiled code
// that folds every part not depending on the record into a literal, turns
// comparisons of a key field or record number with a constant into key ranges,
// builds the tables of the n largest or smallest values that the count
// keywords test against, and checks what a criterion may not hold. The new
// code is written into a room of DBQ_CODE_ROOM bytes and never past it. A form
// the walk does not know keeps the criterion's own code, without ranges: the
// scan then reads more.
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbcheck.h"
#include "db/views/dbfield.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbqplan.h"
#include "db/query/dbqrun.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbview.h"
#include "db/views/vwvalue.h"
#include "lang/values/number.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/values/lchars.h"
#include "lang/values/nametab.h"
#include "lang/values/vars.h"
#include "supervisor/keys/msgshow.h"

namespace {

struct Operand {
  int start;   // offset in the output
  int len;
  int cnst;    // does not depend on the record
  DbRangeGroup* groups;
};

enum { STACK_MAX = 2048 };  // 16-byte entries in 32 KiB

struct Walk {
  uint8_t out[DBQ_CODE_ROOM];
  int pos;
  Operand* stack;  // stack[0] is the empty base entry
  int top;
  int ranges;      // the caller wants ranges
  int tableColumn;
  int item;
  DbView* view;
  int failed;      // a failure has been reported
  int opaque;      // a form the walk does not know
  int tables;      // a top or bottom table was built: its code must be the new one
};

// The run's view, else the current one.
DbView* walkView() { return dbqRunState.qr_view ? dbqRunState.qr_view : dbCurView; }

bool roomFor(Walk* w, int n) {
  if (w->pos + n + 1 > DBQ_CODE_ROOM) {
    if (!w->failed) msgError(DBQ_STACK_FULL);
    w->failed = 1;
    return false;
  }
  return true;
}

bool emit(Walk* w, const uint8_t* bytes, int n) {
  if (!roomFor(w, n)) return false;
  std::memcpy(w->out + w->pos, bytes, static_cast<size_t>(n));
  w->pos += n;
  w->out[w->pos] = 0;
  return true;
}
bool emitByte(Walk* w, uint8_t b) { return emit(w, &b, 1); }

Operand* push(Walk* w, int cnst) {
  if (w->top + 1 >= STACK_MAX) {
    if (!w->failed) msgError(DBQ_STACK_FULL);
    w->failed = 1;
    return nullptr;
  }
  Operand* o = &w->stack[++w->top];
  o->start = w->pos;
  o->len = 0;
  o->cnst = cnst;
  o->groups = nullptr;
  return o;
}

// Replaces the top operand's code by a literal of its value; refused (the
// code stays, not constant) for a value that has no literal.
void fold(Walk* w) {
  Operand* o = &w->stack[w->top];
  w->out[o->start + o->len] = 0;
  CalcValue* v = dbExprEvalItem(w->out + o->start, static_cast<size_t>(o->len) + 1, w->view, w->item);
  uint8_t lit[DBQ_CODE_ROOM];
  int n = 0;
  bool ok = true;
  switch (v->type) {
    case CV_NUMBER:
      lit[n++] = OP_NUM;
      memPutDouble(lit + n, v->v.num);
      n += 8;
      break;
    case CV_STRING:
    case CV_SHORTSTR: {
      const char* t = v->v.str.ptr ? v->v.str.ptr : "";
      const size_t tl = std::strlen(t);
      if (tl + 2 > sizeof lit) {
        ok = false;
        break;
      }
      lit[n++] = OP_STR;
      std::memcpy(lit + n, t, tl + 1);
      n += static_cast<int>(tl) + 1;
      break;
    }
    case CV_NA: lit[n++] = 160; break;
    case CV_VOID: lit[n++] = 141; break;
    case CV_BLANK:
      lit[n++] = OP_EXT;
      lit[n++] = 0;
      break;
    default: ok = false; break;
  }
  calcPop();
  calcLastError = 0;
  if (!ok || o->start + n + 1 > DBQ_CODE_ROOM) {
    o->cnst = 0;
    return;
  }
  std::memcpy(w->out + o->start, lit, static_cast<size_t>(n));
  o->len = n;
  o->cnst = 1;
  w->pos = o->start + n;
  w->out[w->pos] = 0;
}

// Folds an operand that must fold (variables, constants): a refusal shows
// the evaluator's error and fails the walk.
bool foldNow(Walk* w) {
  Operand* o = &w->stack[w->top];
  w->out[o->start + o->len] = 0;
  CalcValue* v = dbExprEvalItem(w->out + o->start, static_cast<size_t>(o->len) + 1, w->view, w->item);
  const bool bad = v->type == CV_ERROR;
  const int16_t err = bad ? v->v.err : 0;
  calcPop();
  if (bad) {
    calcLastError = err;
    msgEvalError();
    calcLastError = 0;
    w->failed = 1;
    return false;
  }
  fold(w);
  return true;
}

// n operands on top become one, followed by the operator's bytes. force: -1
// the operands decide whether the result is constant, 0 never, 1 always.
bool combine(Walk* w, int n, const uint8_t* op, int opLen, int cnst, int force = -1) {
  if (w->top < n) {
    if (!w->failed) msgError(DBQ_BAD_CRITERION);
    w->failed = 1;
    return false;
  }
  if (!emit(w, op, opLen)) return false;
  if (n == 0) {
    Operand* o = push(w, cnst);
    if (!o) return false;
    o->start = w->pos - opLen;
    o->len = opLen;
  } else {
    Operand* first = &w->stack[w->top - n + 1];
    int all = 1;
    for (int i = w->top - n + 1; i <= w->top; ++i) {
      all &= w->stack[i].cnst;
      dbqGroupsFree(&w->stack[i].groups);
    }
    first->len = w->pos - first->start;
    first->cnst = all;
    w->top -= n - 1;
  }
  if (force >= 0) w->stack[w->top].cnst = force;
  if (w->stack[w->top].cnst) fold(w);
  return true;
}

bool isConstTrue(const Walk* w, const Operand* o) { return o->len == 1 && w->out[o->start] == OP_ONE; }

// The bound operator of a comparison code: field written first, constant first.
int boundOp(int code, bool constantFirst) {
  switch (code) {
    case OP_EQ: return 2;
    case OP_GT: return constantFirst ? 1 : 4;
    case OP_GE: return constantFirst ? 3 : 6;
    case OP_LT: return constantFirst ? 4 : 1;
    case OP_LE: return constantFirst ? 6 : 3;
    case OP_NE: return 1;
    default: return 0;
  }
}

// The value of a literal's code into a bound: 1, or 0 for no literal.
int literalBound(const uint8_t* c, int len, DbRangeBound* b) {
  std::memset(b, 0, sizeof *b);
  if (len == 1 && c[0] == 160) {
    b->rb_type = 2;
    return 1;
  }
  if (len == 2 && c[0] == OP_EXT && c[1] == 0) {
    b->rb_type = 9;
    return 1;
  }
  if (len == 9 && c[0] == OP_NUM) {
    b->rb_type = 0;
    b->rb_num = memGetDouble(c + 1);
    return 1;
  }
  if ((c[0] == OP_STR || c[0] == OP_STR249) && len >= 2 && c[len - 1] == 0) {
    const int tl = len - 2;
    if (tl > 0xFFFF) return 0;
    auto* t = static_cast<char*>(memAlloc(static_cast<size_t>(tl) + 1));
    if (!t) return 0;
    std::memcpy(t, c + 1, static_cast<size_t>(tl) + 1);
    b->rb_type = 1;
    b->rb_text = t;
    b->rb_len = static_cast<uint16_t>(tl);
    return 1;
  }
  return 0;
}

// A function of the library: its modifier, marker and count bytes as the
// evaluator reads them, combined over its argument count. Whatever the walk
// cannot step over (a routine that reads code of its own, a stack effect of
// its own) keeps the criterion's own code.
void generic(Walk* w, const uint8_t** pp, const uint8_t* end, uint8_t op) {
  const uint8_t* p = *pp;
  int code = op;
  if (op == OP_EXT) {
    if (p >= end) {
      w->opaque = 1;
      return;
    }
    code = 256 + *p++;
  }
  const FnEntry* row = fnLookup(code);
  if (!row || fnReadsOwnCode(row) || code == 256 + 73 || code == 256 + 222 || code == 256 + 136) {
    w->opaque = 1;
    return;
  }
  int marked = 0, count = row->args;
  if (row->form & FN_AT) {
    if (p >= end) {
      w->opaque = 1;
      return;
    }
    ++p;
  }
  if ((row->form & FN_MARK) && p < end && *p == 255) {
    marked = 1;
    ++p;
  }
  if (row->form & FN_COUNT) {
    if (p >= end) {
      w->opaque = 1;
      return;
    }
    count = *p++;
  } else if (row->args >= FN_ARGS_SELF) {
    // The name's entry says how many were written: with one form per count
    // the marker stands for the most.
    FuncDesc d{};
    if (!calcFuncDesc(static_cast<unsigned>(code), &d)) {
      w->opaque = 1;
      return;
    }
    if (calcFuncFormsByCount(d.flags, d.minArgs, d.maxArgs))
      count = marked ? d.maxArgs : d.minArgs;
    else if (d.minArgs == d.maxArgs)
      count = d.minArgs;
    else {
      w->opaque = 1;
      return;
    }
  }
  // Random numbers are drawn for each record; the statistics over the whole
  // file (extended 15 to 23) are worked out once.
  int force = -1;
  if (code == 91 || code == 99 || code == 109 || code == 181 || code == OP_EVAL) force = 0;
  if (code >= 256 + 15 && code <= 256 + 23) force = 1;
  const uint8_t* start = *pp - 1;
  *pp = p;
  combine(w, count, start, static_cast<int>(p - start), 1, force);
}

// A name of the project language that a variable code may carry: a global
// variable or array, or a procedure.
bool globalOrProc(const char* name) {
  const VarRef kept = calcRefSlot;
  std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
  for (int i = 0; i < VAR_NAME_MAX && name[i]; ++i)
    calcRefSlot.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(name[i])));
  const bool found = varClassifyName(1) || varFindProcModule(nullptr);
  calcRefSlot = kept;
  return found;
}

}  // namespace

DbRangeGroup* dbqRangeFromCompare(const uint8_t* left, int leftLen, int leftConst, const uint8_t* right,
                                  int rightLen, int rightConst, int comparison) {
  if (comparison == OP_LE242) comparison = OP_LE;
  if (comparison == OP_GE243) comparison = OP_GE;
  const uint8_t* field;
  int fieldLen;
  const uint8_t* value;
  int valueLen;
  bool constantFirst;
  if (leftConst) {
    constantFirst = true, value = left, valueLen = leftLen, field = right, fieldLen = rightLen;
  } else if (rightConst) {
    constantFirst = false, value = right, valueLen = rightLen, field = left, fieldLen = leftLen;
  } else {
    return nullptr;
  }
  if (fieldLen < 1) return nullptr;
  int kind = 0, fieldNo = -1, item = -1, inverted = 0;
  int formLen = 0, type = DB_T_NUMBER;
  DbView* v = walkView();
  switch (field[0]) {
    case 174: kind = RG_ORDPOS, formLen = 1; break;
    case 176: kind = RG_RECPOS, formLen = 1; break;
    case OP_ITEM251:
    case OP_ITEM252: item = dbCurItem, formLen = 1; break;
    case OP_FIELD:
    case OP_DBVALUE:
      if (fieldLen >= 4 && field[1] == 0) {
        const int count = memGetUShort(field + 2);
        if (count == 0 && field[0] == OP_DBVALUE) {
          item = dbCurItem, formLen = 4;
        } else if (fieldLen >= 8) {
          int live = 0;
          const DbFieldRef* list = dbRefTableGet(memGetULong(field + 4), &live);
          if (list && live >= 1 && list[0].view == v) item = list[0].item;
          formLen = 8;
        }
      }
      break;
    default: return nullptr;
  }
  if (!formLen) return nullptr;
  if (!kind) {
    DbHandle* h = nullptr;
    if (!v || item < 0 || !dbItemFileField(v, item, &h, &fieldNo) || !v->vw_files || h != v->vw_files[0])
      return nullptr;
    const DbFieldDef& fd = h->fields[fieldNo];
    type = fd.type;
    kind = (fd.flags & DB_FIELD_KEYED) ? RG_KEY : RG_NOKEY;
    if (fieldLen == formLen + 1 && field[formLen] == 182) {
      if (fd.type != DB_T_NAME) return nullptr;
      inverted = 1;
    } else if (fieldLen != formLen) {
      return nullptr;
    } else if (fd.type == DB_T_NAME) {
      kind = RG_NOKEY;
    }
  } else if (fieldLen != formLen) {
    return nullptr;
  }
  const int op = boundOp(comparison, constantFirst);
  if (!op) return nullptr;
  DbRangeGroup* g = dbqGroupNew(kind, fieldNo, item);
  DbKeyRange* r = g ? dbqRangeNew() : nullptr;
  if (!r) {
    memFree(&g);
    return nullptr;
  }
  g->rg_inverted = static_cast<int16_t>(inverted);
  g->rg_ranges = r;
  DbRangeBound b;
  if (!literalBound(value, valueLen, &b)) {
    dbqGroupsFree(&g);
    return nullptr;
  }
  b.rb_ops = static_cast<uint16_t>(op);
  if (comparison == OP_NE) {
    DbKeyRange* above = dbqRangeNew();
    if (!above || !dbqBoundCopy(&b, &above->kr_low)) {
      dbqRangeFree(&above);
      if (b.rb_type == 1) memFree(&b.rb_text);
      dbqGroupsFree(&g);
      return nullptr;
    }
    above->kr_low.rb_ops = OP_GTVAL;
    r->kr_high = b;
    r->kr_high.rb_ops = OP_LTVAL;
    r->kr_next = above;
  } else if (op & 1) {
    r->kr_high = b;
    // Empty values come first in key order but are below no value: the range
    // starts after them on a number, date or time.
    if (fieldNo >= 0 && !dbTypeIsText(type)) {
      r->kr_low.rb_type = DB_V_EMPTY;
      r->kr_low.rb_ops = OP_GTVAL;
    }
  } else {
    r->kr_low = b;
    if (comparison == OP_EQ && !dbqBoundCopy(&r->kr_low, &r->kr_high)) {
      dbqGroupsFree(&g);
      return nullptr;
    }
  }
  return g;
}

int dbqPrecalc(const uint8_t* code, size_t len, uint8_t** result, uint32_t* resultLen, DbRangeGroup** ranges) {
  auto* w = static_cast<Walk*>(memAllocZero(sizeof(Walk)));
  // Entries are set as they are pushed: only the empty base and the result's
  // place (read even when nothing was pushed) start cleared.
  Operand* stack = w ? static_cast<Operand*>(memAlloc(sizeof(Operand) * STACK_MAX)) : nullptr;
  if (!stack) {
    memFree(&w);
    return 0;
  }
  stack[0] = stack[1] = Operand{};
  w->stack = stack;
  w->ranges = ranges != nullptr;
  w->view = walkView();
  w->item = dbCurItem;
  const DbViewTable* table = w->view && dbCurItem >= 0 ? dbItemTable(w->view, dbCurItem) : nullptr;
  w->tableColumn = table && table->vt_fileslot != 0;  // table mode shows the primary file
  const uint8_t* p = code;
  const uint8_t* end = code + len;
  bool done = false;
  while (!done && !w->failed && !w->opaque) {
    if (p >= end) {
      w->opaque = 1;
      break;
    }
    const uint8_t op = *p++;
    switch (op) {
      case OP_END: {
        // end: exactly one operand
        if (w->top != 1) {
          msgError(DBQ_BAD_CRITERION);
          w->failed = 1;
        }
        done = true;
        break;
      }
      case OP_AND:
      case OP_OR: {
        // and, or: ranges combine; a constant true beside an AND is dropped
        if (w->top < 2) {
          w->opaque = 1;
          break;
        }
        Operand* r = &w->stack[w->top];
        Operand* l = &w->stack[w->top - 1];
        if (op == OP_AND && isConstTrue(w, r)) {
          dbqGroupsFree(&r->groups);
          w->pos = r->start;
          --w->top;
          break;
        }
        if (op == OP_AND && isConstTrue(w, l)) {
          dbqGroupsFree(&l->groups);
          std::memmove(w->out + l->start, w->out + r->start, static_cast<size_t>(r->len));
          l->len = r->len;
          l->cnst = r->cnst;
          l->groups = r->groups;
          w->pos = l->start + l->len;
          --w->top;
          break;
        }
        DbRangeGroup* rg = r->groups;
        r->groups = nullptr;
        if (!l->groups && op == OP_AND) {
          l->groups = rg;
        } else if (op == OP_AND || l->groups) {
          dbqRangeMerge(&l->groups, rg, op);
        } else {
          dbqGroupsFree(&rg);  // OR with an operand that has no constraint
        }
        if (!emitByte(w, op)) break;
        l->len = w->pos - l->start;
        l->cnst &= r->cnst;
        --w->top;
        if (l->cnst) fold(w);
        break;
      }
      case OP_EQ: case OP_GT: case OP_GE: case OP_LT: case OP_LE: case OP_NE: case OP_LE242: case OP_GE243: {
        // comparison: the ranges of "field op constant"
        if (w->top < 2) {
          w->opaque = 1;
          break;
        }
        Operand* r = &w->stack[w->top];
        Operand* l = &w->stack[w->top - 1];
        DbRangeGroup* g = dbqRangeFromCompare(w->out + l->start, l->len, l->cnst, w->out + r->start, r->len,
                                              r->cnst, op);
        dbqGroupsFree(&l->groups);
        dbqGroupsFree(&r->groups);
        l->groups = w->ranges ? g : nullptr;
        if (!w->ranges) dbqGroupsFree(&g);
        const uint8_t c = op == OP_LE242 ? static_cast<uint8_t>(OP_LE) : op == OP_GE243 ? static_cast<uint8_t>(OP_GE) : op;
        // Read from records, an empty number is no value: it passes "<>" and
        // nothing else, as the ranges have it.
        const uint8_t pair[2] = {static_cast<uint8_t>(DBC_WILD), static_cast<uint8_t>(DBC_VALUE + c)};
        if (l->cnst && r->cnst ? !emitByte(w, c) : !emit(w, pair, 2)) break;
        l->len = w->pos - l->start;
        l->cnst &= r->cnst;
        --w->top;
        if (l->cnst) {
          dbqGroupsFree(&l->groups);
          fold(w);
        }
        break;
      }
      case 4: case 5: case 6: case 12: case 13: case 14: case 15: case 16: case 17: case 19: case OP_POW2:
        // operators of two operands
        combine(w, 2, &op, 1, 1);
        break;
      case OP_NEG:
        combine(w, 1, &op, 1, 1);
        break;
      case OP_STR:
      case OP_STR249: {
        // text literal: the code, the text, its 0
        const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!z) {
          w->opaque = 1;
          break;
        }
        const int n = static_cast<int>(z - p) + 2;
        Operand* o = push(w, 1);
        if (!o || !emit(w, p - 1, n)) break;
        o->len = n;
        p = z + 1;
        break;
      }
      case OP_NUM: {
        if (end - p < 8) {
          w->opaque = 1;
          break;
        }
        Operand* o = push(w, 1);
        if (!o || !emit(w, p - 1, 9)) break;
        o->len = 9;
        p += 8;
        break;
      }
      case OP_GLOBAL: {
        // a variable: its value now
        const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!z) {
          w->opaque = 1;
          break;
        }
        const int n = static_cast<int>(z - p) + 2;
        Operand* o = push(w, 1);
        if (!o || !emit(w, p - 1, n)) break;
        o->len = n;
        p = z + 1;
        foldNow(w);
        break;
      }
      case OP_UPLUS:
        break;
      case OP_CONSTMARK:
        if (p >= end) w->opaque = 1;
        else ++p;
        break;
      case OP_C0: case OP_C1: case OP_C2: case OP_C5: case OP_C10: case OP_C12: case OP_C100: case OP_C1000:
      case OP_EMPTY: case OP_ZERO: case OP_ONE: case 78: case OP_C001: case OP_C01: case OP_C05: case OP_C101: {
        // small constants
        Operand* o = push(w, 1);
        if (!o || !emitByte(w, op)) break;
        o->len = 1;
        if (op != OP_ONE) foldNow(w);  // code 56 alone stays: "always true"
        break;
      }
      case OP_ASSIGN:
        msgError(DBQ_NO_ASSIGN);
        w->failed = 1;
        break;
      case OP_SHORT: {
        if (end - p < 2) {
          w->opaque = 1;
          break;
        }
        Operand* o = push(w, 1);
        if (!o || !emit(w, p - 1, 3)) break;
        o->len = 3;
        p += 2;
        foldNow(w);
        break;
      }
      case 174: case 176: case 178: {
        // record number, record position, deletion mark
        Operand* o = push(w, 0);
        if (!o || !emitByte(w, op)) break;
        o->len = 1;
        break;
      }
      case OP_ITEM251:
      case OP_ITEM252: {
        // the current field's value
        if (w->ranges) dbqMarkItem(w->item, QN_TEST);
        Operand* o = push(w, 0);
        if (!o || !emitByte(w, op)) break;
        o->len = 1;
        break;
      }
      case OP_FIELD:
      case OP_DBVALUE: {
        // field reference: the current field, a compiled list or a name
        if (p < end && *p == 0) {
          if (end - p < 3) {
            w->opaque = 1;
            break;
          }
          const int count = memGetUShort(p + 1);
          const bool handle = op == OP_FIELD || count != 0;
          const int n = handle ? 8 : 4;
          if (end - p < n - 1) {
            w->opaque = 1;
            break;
          }
          int cnst = 0;
          if (handle) {
            int live = 0;
            const DbFieldRef* list = dbRefTableGet(memGetULong(p + 3), &live);
            cnst = list != nullptr;
            for (int i = 0; list && i < live && i < count; ++i)
              if (list[i].view == w->view) {
                cnst = 0;
                if (w->ranges) dbqMarkItem(list[i].item, QN_TEST);
              }
          } else if (w->ranges) {
            dbqMarkItem(w->item, QN_TEST);
          }
          Operand* o = push(w, cnst);
          if (!o || !emit(w, p - 1, n)) break;
          o->len = n;
          p += n - 1;
          if (cnst) fold(w);
          break;
        }
        const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!z) {
          w->opaque = 1;
          break;
        }
        const char* name = reinterpret_cast<const char*>(p);
        DbFieldRef* list = nullptr;
        const int n = dbParseFieldRefs(name, &list, 0);
        if (n <= 0) {
          memFree(&list);
          msgError(name[0] == '[' ? DBQ_NO_FIELD_BR : DBQ_NO_NAME_PLAIN);
          w->failed = 1;
          break;
        }
        int cnst = 1;
        for (int i = 0; i < n; ++i)
          if (list[i].view == w->view) {
            cnst = 0;
            if (w->ranges) dbqMarkItem(list[i].item, QN_TEST);
          }
        const uint32_t handle = dbRefTableAdd(list, n);
        memFree(&list);
        if (!handle) {
          w->opaque = 1;
          break;
        }
        dbqKeepRefHandle(handle);
        uint8_t form[8] = {op, 0};
        memPutShort(form + 2, n);
        memPutLong(form + 4, static_cast<int32_t>(handle));
        Operand* o = push(w, cnst);
        if (!o || !emit(w, form, 8)) break;
        o->len = 8;
        p = z + 1;
        if (cnst) fold(w);
        break;
      }
      case OP_EXT: {
        // extended code: refused in a column's criterion when it is a table
        // statistic; field functions by name combine as they are
        if (p >= end) {
          w->opaque = 1;
          break;
        }
        const int sub = *p;
        if (w->tableColumn && (sub == 13 || (sub >= 24 && sub <= 32))) {
          msgError(DBQ_TABLE_FUNC);
          w->failed = 1;
          break;
        }
        if (sub == 47 || sub == 48 || sub == 67) {
          if (sub == 67) dbqKeepOrder = 1;  // the planner leaves the view's order alone
          const uint8_t pair[2] = {op, static_cast<uint8_t>(sub)};
          ++p;
          // A field named by a text is read (48) or set (47) in each record:
          // worked out once it would take the value of whichever record was
          // current, or set it once only.
          combine(w, sub == 47 ? 2 : 1, pair, 2, 1, sub == 67 ? -1 : 0);
          break;
        }
        generic(w, &p, end, op);
        break;
      }
      case OP_JUMPF: {
        // a conditional's two branches, copied after the condition: the
        // distance to the else branch m, the jump over it k at m - 2
        if (w->top < 1 || end - p < 2) {
          w->opaque = 1;
          break;
        }
        const int m = memGetShort(p);
        if (m < 2 || end - p < m) {
          w->opaque = 1;
          break;
        }
        const int k = memGetShort(p + m - 2);
        const long total = 1L + (m - 2) + k;
        if (k < 2 || total > end - (p - 1)) {
          w->opaque = 1;
          break;
        }
        Operand* o = &w->stack[w->top];
        if (!emit(w, p - 1, static_cast<int>(total))) break;
        o->len = w->pos - o->start;
        o->cnst = 0;
        dbqGroupsFree(&o->groups);
        p += total - 1;
        break;
      }
      case OP_JUMP: {
        // a case list: a jump of 5 over a second jump whose distance n ends
        // the list; the whole list is copied. With a selector (its pairs
        // start by doubling it) the list joins the selector's operand.
        if (end - p < 6 || p[2] != OP_JUMP) {
          w->opaque = 1;
          break;
        }
        const int n = memGetShort(p + 3);
        if (n < 2 || n > end - (p + 3)) {
          w->opaque = 1;
          break;
        }
        const int total = n + 4;
        const bool selector = p[5] == OP_DUP && w->top >= 1;
        Operand* o = selector ? &w->stack[w->top] : push(w, 0);
        if (!o || !emit(w, p - 1, total)) break;
        o->len = w->pos - o->start;
        o->cnst = 0;
        dbqGroupsFree(&o->groups);
        p += total - 1;
        break;
      }
      case OP_EMBED: {
        // a deferred argument: its block, never constant
        if (end - p < 2) {
          w->opaque = 1;
          break;
        }
        const int m = memGetShort(p);
        if (m < 2 || m > end - p) {
          w->opaque = 1;
          break;
        }
        Operand* o = push(w, 0);
        if (!o || !emit(w, p - 1, m + 1)) break;
        o->len = m + 1;
        p += m;
        break;
      }
      case OP_LONG:
      case OP_LONG238: {
        if (end - p < 4) {
          w->opaque = 1;
          break;
        }
        Operand* o = push(w, 1);
        if (!o || !emit(w, p - 1, 5)) break;
        o->len = 5;
        p += 4;
        foldNow(w);
        break;
      }
      case OP_PROC:
      case OP_VAR:
      case OP_VARREF: {
        // a procedure called as a function, a variable: the count byte, then
        // an index byte (bit 7) or the name
        if (p >= end) {
          w->opaque = 1;
          break;
        }
        const int flag = *p;
        const int count = op == OP_PROC ? flag & 0x7F : ((flag >> 4) & 3) + ((flag & 0x40) ? 1 : 0);
        const uint8_t* after;
        if (flag & 0x80) {
          if (end - p < 2) {
            w->opaque = 1;
            break;
          }
          after = p + 2;
        } else {
          const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p + 1, 0, static_cast<size_t>(end - p - 1)));
          if (!z) {
            w->opaque = 1;
            break;
          }
          after = z + 1;
          if (op != OP_PROC && !globalOrProc(reinterpret_cast<const char*>(p + 1))) {
            char format[256];
            msgGetText(DBQ_NO_NAME_PLAIN, format, sizeof format);
            msgErrorf("%s (%s)", format, reinterpret_cast<const char*>(p + 1));
            w->failed = 1;
            break;
          }
        }
        const int n = static_cast<int>(after - (p - 1));
        p = after;
        combine(w, count, p - n, n, 1, op == OP_PROC ? 0 : -1);
        break;
      }
      case OP_MOD244:
      case OP_MOD245: {
        // the n largest or smallest values: a table built now, its number in the code
        if (end - p < 4) {
          w->opaque = 1;
          break;
        }
        dbqMarkItem(w->item, QN_TEST);
        int number = 0;
        if (!dbqTopTable(op == OP_MOD244, memGetUShort(p), &number)) {
          w->failed = 1;
          break;
        }
        w->tables = 1;
        uint8_t form[3] = {op, 0, 0};
        memPutShort(form + 1, number);
        Operand* o = push(w, 0);
        if (!o || !emit(w, form, 3)) break;
        o->len = 3;
        p += 4;
        break;
      }
      case OP_MODFN: {
        // range test: field, low, field, high; constant ends give >= low AND <= high
        if (w->top < 4) {
          w->opaque = 1;
          break;
        }
        Operand* f = &w->stack[w->top - 3];
        Operand* lo = &w->stack[w->top - 2];
        Operand* hi = &w->stack[w->top];
        DbRangeGroup* g = nullptr;
        if (w->ranges && lo->cnst && hi->cnst) {
          g = dbqRangeFromCompare(w->out + f->start, f->len, f->cnst, w->out + lo->start, lo->len, 1, OP_GE);
          DbRangeGroup* g2 =
              dbqRangeFromCompare(w->out + f->start, f->len, f->cnst, w->out + hi->start, hi->len, 1, OP_LE);
          if (g && g2) {
            dbqRangeMerge(&g, g2, 1);
          } else {
            dbqGroupsFree(&g);
            dbqGroupsFree(&g2);
          }
        }
        for (int i = w->top - 3; i <= w->top; ++i) dbqGroupsFree(&w->stack[i].groups);
        if (!emitByte(w, op)) {
          dbqGroupsFree(&g);
          break;
        }
        f->len = w->pos - f->start;
        f->cnst = 0;
        f->groups = g;
        w->top -= 3;
        break;
      }
      case OP_DB246: case 247: case OP_DB248: {
        // prefix of a pattern operator: no ranges
        if (p >= end) {
          w->opaque = 1;
          break;
        }
        const uint8_t pair[2] = {op, *p};
        const int n = *p == OP_MODFN ? 4 : op == DBC_WILD && (*p == DBC_EMPTY || *p == DBC_NOT_EMPTY) ? 1 : 2;
        ++p;
        combine(w, n, pair, 2, 1);
        break;
      }
      case 182: {
        // the name turned around (its operand stays a field form for ranges)
        if (w->top < 1) {
          w->opaque = 1;
          break;
        }
        Operand* o = &w->stack[w->top];
        if (!emitByte(w, op)) break;
        o->len += 1;
        if (o->cnst) fold(w);
        break;
      }
      default:
        generic(w, &p, end, op);
        break;
    }
  }
  // The code of a top or bottom test is the table's number only in the new code.
  if (w->opaque && w->tables && !w->failed) {
    msgError(DBQ_BAD_CRITERION);
    w->failed = 1;
  }
  int ok = !w->failed;
  if (ok) {
    const uint8_t* src = w->opaque ? code : w->out + w->stack[1].start;
    const size_t n = w->opaque ? len : static_cast<size_t>(w->stack[1].len) + 1;
    auto* copy = static_cast<uint8_t*>(memAlloc(n ? n : 1));
    if (!copy) {
      ok = 0;
    } else {
      std::memcpy(copy, src, n);
      if (!w->opaque) copy[n - 1] = 0;
      *result = copy;
      *resultLen = static_cast<uint32_t>(n);
      if (ranges && !w->opaque) {
        *ranges = w->stack[1].groups;
        w->stack[1].groups = nullptr;
      } else if (ranges) {
        *ranges = nullptr;
      }
    }
  }
  for (int i = 0; i <= w->top && i < STACK_MAX; ++i) dbqGroupsFree(&w->stack[i].groups);
  memFree(&stack);
  memFree(&w);
  return ok;
}

namespace {

// The table being filled by dbqTopTable.
struct TopFill {
  DbqTopTable* t;
  int n, largest, name;
  bool failed;
};

// Takes the current value of item into the table: kept when it belongs among
// the n largest (smallest) and is not held yet.
void topTake(TopFill* f, DbView* v, int item) {
  dbViewOps.getItemValue(v, item, 1);
  if (vwFetchKind != DB_V_NUMBER && vwFetchKind != DB_V_TEXT) return;
  if (!calcPush()) {
    f->failed = true;
    return;
  }
  calcCellZero();
  dbViewOps.pushItemValue();
  DbqTopTable* t = f->t;
  const int count = t->tt_count;
  if (t->tt_text) {
    if (!calcIsText(calcTop)) {
      calcPop();
      return;
    }
    const char* shown = calcTop->v.str.ptr ? calcTop->v.str.ptr : "";
    char* copy = static_cast<char*>(memAlloc(std::strlen(shown) + 1));
    if (!copy) {
      calcPop();
      f->failed = true;
      return;
    }
    // A name is ranked in its turned form.
    if (f->name) dbInvertName(shown, copy, 1);
    else std::strcpy(copy, shown);
    calcPop();
    auto** values = static_cast<char**>(t->tt_values);
    int at = 0, c = 1;
    for (; at < count; ++at) {
      c = strCollate(copy, values[at]);
      if (f->largest ? c >= 0 : c <= 0) break;
    }
    if (at >= f->n || (at < count && c == 0)) {
      memFree(&copy);
      return;
    }
    if (count == f->n) memFree(&values[count - 1]);
    const int last = count == f->n ? count - 1 : count;
    std::memmove(values + at + 1, values + at, sizeof(char*) * static_cast<size_t>(last - at));
    values[at] = copy;
    if (count < f->n) ++t->tt_count;
    return;
  }
  if (calcTop->type != CV_NUMBER) {
    calcPop();
    return;
  }
  const double x = calcTop->v.num;
  calcPop();
  auto* values = static_cast<double*>(t->tt_values);
  int at = 0, c = 1;
  for (; at < count; ++at) {
    c = mathCompareNum(x, values[at]);
    if (f->largest ? c >= 0 : c <= 0) break;
  }
  if (at >= f->n || (at < count && c == 0)) return;
  const int last = count == f->n ? count - 1 : count;
  std::memmove(values + at + 1, values + at, sizeof(double) * static_cast<size_t>(last - at));
  values[at] = x;
  if (count < f->n) ++t->tt_count;
}

}  // namespace

int dbqTopTable(int largest, int n, int* number) {
  if (n <= 0) n = 1;
  DbqRun& qr = dbqRunState;
  DbView* v = walkView();
  const int item = dbCurItem;
  DbHandle* h = v && v->vw_nfiles && v->vw_files ? v->vw_files[0] : nullptr;
  if (!h || item < 0 || item >= v->vw_nitems) {
    msgError(DBQ_BAD_CRITERION);
    return 0;
  }
  auto* grown = static_cast<DbqTopTable*>(memAllocZero(sizeof(DbqTopTable) * static_cast<size_t>(qr.qr_ntopn + 1)));
  if (!grown) return 0;
  if (qr.qr_topn) std::memcpy(grown, qr.qr_topn, sizeof(DbqTopTable) * static_cast<size_t>(qr.qr_ntopn));
  memFree(&qr.qr_topn);
  qr.qr_topn = grown;
  *number = qr.qr_ntopn++;
  DbqTopTable* t = &grown[*number];
  const int type = dbViewOps.itemType(v, item);
  TopFill f{t, n, largest, type == DB_T_NAME, false};
  // Room for n + 1 values: the one moved past n goes before it is dropped.
  t->tt_text = static_cast<int16_t>(vwTypeIsText(type) ? 1 : 0);
  t->tt_values = memAllocZero((t->tt_text ? sizeof(char*) : sizeof(double)) * static_cast<size_t>(n + 1));
  if (!t->tt_values) return 0;
  DbViewTable* table = dbItemTable(v, item);
  if (table && table->vt_fileslot == 0) table = nullptr;  // table mode shows the primary file
  if (!dbRecRefresh(v, 0)) return 0;
  for (bool more = !h->noRecord; more && !f.failed;) {
    dbProgressCount(v->vw_order.ordinal);
    // The values of the records the run takes, by the rule the scan follows.
    const bool taken = h->curBuf && dbRecQueryTakes(h->curBuf->live, qr.qr_undelete);
    if (taken && !table) {
      topTake(&f, v, item);
    } else if (taken && dbRelKeySelect(v, table)) {
      uint8_t key[CT_KEY_BUF];
      const int32_t p = dbTableFindMatch(v, table, 1, key);
      if (p > 0 && dbTableRecFetchRetry(v, table, p, 0)) {
        do topTake(&f, v, item);
        while (!f.failed && dbTableStepSync(v, table, 1, 0));
      }
    }
    more = dbRecSkip(v, 1, 0, 0) != 0;
  }
  if (f.failed) {
    memFail();
    return 0;
  }
  // Complete only when the walk reached the end of the file.
  if (!h->noRecord) return 0;
  if (f.name) {
    auto** values = static_cast<char**>(t->tt_values);
    for (int i = 0; i < t->tt_count; ++i) {
      char shown[CT_KEY_BUF];
      if (std::strlen(values[i]) >= sizeof shown) continue;
      // The turned form puts the last word first: the first word goes back.
      dbInvertName(values[i], shown, 0);
      std::strcpy(values[i], shown);
    }
  }
  return 1;
}
