// Precalculation of query criteria: one walk over a criterion's compiled code
// that folds every part not depending on the record into a literal, turns
// comparisons of a key field or record number with a constant into key ranges,
// and checks what a criterion may not hold. The new code is written into a
// room of DBQ_CODE_ROOM bytes and never past it. A form the walk does not know
// keeps the criterion's own code, without ranges: the scan then reads more.
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbfield.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbqplan.h"
#include "db/query/dbqrun.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "lang/eval.h"
#include "supervisor/msgshow.h"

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

// n operands on top become one, followed by the operator's bytes.
bool combine(Walk* w, int n, const uint8_t* op, int opLen, int cnst) {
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
  int formLen = 0;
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
  Operand* stack = w ? static_cast<Operand*>(memAllocZero(sizeof(Operand) * STACK_MAX)) : nullptr;
  if (!stack) {
    memFree(&w);
    return 0;
  }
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
        if (!emitByte(w, c)) break;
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
      case OP_ZERO: case OP_ONE: case 78: case OP_C001: case OP_C01: case OP_C05: case OP_C101: {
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
        if (sub == 67) dbqKeepOrder = 1;  // the planner leaves the view's order alone
        w->opaque = 1;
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
        const int n = *p == OP_MODFN ? 4 : 2;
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
        w->opaque = 1;
        break;
    }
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
