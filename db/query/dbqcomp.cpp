// The compiled criteria. The code of each test is read once, opcode by
// opcode, into steps of a small stack program; every opcode it takes is run
// here as the evaluator and the database module run it on the values a stored
// field gives (a number, a text or the empty value), and any other opcode
// leaves the whole query to the evaluator. Values the program meets that it
// does not run (an error, not available) make the record undecided.
#include "db/query/dbqcomp.h"

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbqrun.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

enum Kind : uint8_t { K_NUM = CV_NUMBER, K_TEXT = CV_STRING, K_BLANK = CV_BLANK };

struct Val {
  uint8_t kind;
  double num;
  const char* text;  // with its end byte
  size_t len;
};

enum Step : uint8_t {
  S_FIELD,     // push a field's value (slot: the field's place in the read list)
  S_NUM,       // push a number
  S_TEXT,      // push a text
  S_VALUE,     // compare two values, the empty one no number (arg: comparison)
  S_EMPTY,     // the value is (arg 1: is not) empty
  S_PATTERN,   // a pattern comparison (kind, arg: operator)
  S_PATRANGE,  // a range of two patterns (kind)
  S_RANGE,     // value within low..high
  S_COMPARE,   // the evaluator's comparison (arg: operator)
  S_AND,
  S_OR,
  S_ADD,
  S_SUB,
  S_MUL,
  S_DIV,
  // A field's value against a constant in one step: S_FIELD, then S_TEXT or
  // S_NUM and S_VALUE (kind: the constant's kind, arg: the comparison);
  // S_FIELD, S_TEXT and S_PATTERN (kind, arg: as the pattern's); S_FIELD and
  // S_EMPTY (arg: as the empty test's).
  S_FIELDVALUE,
  S_FIELDPATTERN,
  S_FIELDEMPTY,
  // A step of two values whose second is a constant, on the value below it
  // in place: S_TEXT or S_NUM, then S_VALUE or S_COMPARE (slot: the
  // comparison), or S_NUM then S_ADD, S_SUB, S_MUL or S_DIV. arg: that step,
  // kind: the constant's kind.
  S_CONSTOP,
};

struct Ins {
  uint8_t step;
  uint8_t arg;
  uint8_t kind;
  int16_t slot;
  double num;
  const char* text;
  size_t len;
};

constexpr int kStackMax = 32;
constexpr int kFieldsMax = 32;

int sign(int d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

// The evaluator's order of two values: numbers as numbers, texts byte by
// byte, anything else by the rank of its type.
int compareValues(const Val& a, const Val& b) {
  if (a.kind == K_NUM && b.kind == K_NUM) return mathCompareNum(a.num, b.num);
  if (a.kind == K_TEXT && b.kind == K_TEXT) {
    const int r = std::memcmp(a.text, b.text, a.len < b.len ? a.len : b.len);
    if (r) return r < 0 ? -1 : 1;
    return a.len < b.len ? -1 : a.len > b.len ? 1 : 0;
  }
  return sign(static_cast<int>(b.kind) - static_cast<int>(a.kind));
}

int truthOf(int op, int c) {
  switch (op) {
    case OP_GT: return c == 1;
    case OP_GE: case OP_GE243: return c != -1;
    case OP_LT: return c == -1;
    case OP_LE: case OP_LE242: return c != 1;
    case OP_NE: return c != 0;
    default: return c == 0;
  }
}

// The range routine's order of value (below) and bound (above): the rank
// table first, the comparison where it leaves them equal.
int rankCompare(const Val& lower, const Val& upper) {
  const int r = dbRangeRankTable[upper.kind * 10 + lower.kind];
  return r ? r : compareValues(lower, upper);
}

CalcValue cellOf(const Val& v) {
  CalcValue c{};
  c.type = v.kind;
  if (v.kind == K_NUM) {
    c.v.num = v.num;
  } else if (v.kind == K_TEXT) {
    c.v.str.ptr = const_cast<char*>(v.text);
    c.v.str.len = static_cast<uint16_t>(v.len + 1);
  }
  return c;
}

double numberOf(const Val& v) { return v.kind == K_NUM ? v.num : 0.0; }

}  // namespace

struct DbqCompiled {
  DbView* view;
  DbHandle* handle;
  std::vector<Ins> code;
  // Where each test's program ends in code: the tests are run in order and
  // the first that fails decides, as the evaluator's do.
  std::vector<size_t> ends;
  std::vector<int16_t> fields;  // the fields read, by slot
  int last;                      // the highest field read
  bool textOnly;
};

namespace {

struct Compiler {
  DbqCompiled* c;
  int depth;
  int fieldItem;  // the criterion's own item (-1: a condition)

  int slotOf(int field) {
    for (size_t i = 0; i < c->fields.size(); ++i)
      if (c->fields[i] == field) return static_cast<int>(i);
    if (c->fields.size() >= kFieldsMax) return -1;
    c->fields.push_back(static_cast<int16_t>(field));
    if (field > c->last) c->last = field;
    return static_cast<int>(c->fields.size()) - 1;
  }

  // An item of the view shown as a stored number or text field of the primary file.
  bool pushItem(int item) {
    DbView* v = c->view;
    if (item < 0 || item >= v->vw_nitems || !v->vw_items) return false;
    const DbViewItem& it = v->vw_items[item];
    if (!(it.vi_flags & DB_ITEM_FIELD) || it.vi_fileslot != 0) return false;
    DbHandle* h = c->handle;
    if (it.vi_fieldno < 0 || it.vi_fieldno >= h->fileState->fieldCount) return false;
    const int type = h->fields[it.vi_fieldno].type;
    if (type < DB_T_NAME || type > DB_T_TIME) return false;
    const int slot = slotOf(it.vi_fieldno);
    if (slot < 0) return false;
    return emit({S_FIELD, 0, 0, static_cast<int16_t>(slot), 0, nullptr, 0}, 0, 1);
  }

  bool emit(const Ins& i, int pops, int pushes) {
    if (depth < pops) return false;
    depth += pushes - pops;
    if (depth > kStackMax) return false;
    c->code.push_back(i);
    return true;
  }

  bool run(const uint8_t* code, uint32_t len) {
    depth = 0;
    const uint8_t* pc = code;
    const uint8_t* end = code + len;
    while (pc < end) {
      const int op = *pc++;
      switch (op) {
        case OP_END:
          return depth == 1;
        case OP_ITEM251:
        case OP_ITEM252:
          if (fieldItem < 0 || !pushItem(fieldItem)) return false;
          break;
        case OP_FIELD: {
          // A compiled reference to one item of this view.
          if (end - pc < 7 || pc[0] != 0) return false;
          const int count = memGetUShort(pc + 1);
          int live = 0;
          const DbFieldRef* list = dbRefTableGet(memGetULong(pc + 3), &live);
          if (!list || (live < count ? live : count) != 1 || list[0].view != c->view) return false;
          if (calcHooks.dbField != dbFieldOpcode || !pushItem(list[0].item)) return false;
          pc += 7;
          break;
        }
        case OP_NUM:
          if (end - pc < 8) return false;
          if (!emit({S_NUM, 0, 0, 0, memGetDouble(pc), nullptr, 0}, 0, 1)) return false;
          pc += 8;
          break;
        case OP_C0: case OP_ZERO: case OP_C1: case OP_ONE: case OP_C2: case OP_C5: case OP_C10:
        case OP_C12: case OP_C100: case OP_C1000: {
          const double n = op == OP_C0 || op == OP_ZERO ? 0 : op == OP_C1 || op == OP_ONE ? 1 : op == OP_C2 ? 2
                           : op == OP_C5 ? 5 : op == OP_C10 ? 10 : op == OP_C12 ? 12 : op == OP_C100 ? 100 : 1000;
          if (!emit({S_NUM, 0, 0, 0, n, nullptr, 0}, 0, 1)) return false;
          break;
        }
        case OP_STR:
        case OP_STR249:
        case OP_EMPTY: {
          const char* t = "";
          if (op != OP_EMPTY) {
            const void* z = std::memchr(pc, 0, static_cast<size_t>(end - pc));
            if (!z) return false;
            t = reinterpret_cast<const char*>(pc);
            pc = static_cast<const uint8_t*>(z) + 1;
          }
          const size_t n = std::strlen(t);
          if (n >= 0xFFFF) return false;
          if (!emit({S_TEXT, 0, 0, 0, 0, t, n}, 0, 1)) return false;
          break;
        }
        case OP_DB246: case 247: case OP_DB248: {
          if (pc >= end || calcHooks.dbOperands != dbPatternOpcode) return false;
          const int sub = *pc++;
          const int cmp = sub - DBC_VALUE;
          if (op == OP_DB248 && (sub == DBC_EMPTY || sub == DBC_NOT_EMPTY)) {
            if (!emit({S_EMPTY, static_cast<uint8_t>(sub == DBC_NOT_EMPTY), 0, 0, 0, nullptr, 0}, 1, 1)) return false;
          } else if (op == OP_DB248 && (cmp == OP_EQ || (cmp >= OP_GT && cmp <= OP_NE))) {
            if (!emit({S_VALUE, static_cast<uint8_t>(cmp), 0, 0, 0, nullptr, 0}, 2, 1)) return false;
          } else if (sub == DBC_RANGE) {
            if (!emit({S_PATRANGE, 0, static_cast<uint8_t>(op), 0, 0, nullptr, 0}, 4, 1)) return false;
          } else {
            CalcValue none{};
            none.type = CV_BLANK;
            if (dbPatternTruth(op, sub, &none, &none) < 0) return false;
            if (!emit({S_PATTERN, static_cast<uint8_t>(sub), static_cast<uint8_t>(op), 0, 0, nullptr, 0}, 2, 1))
              return false;
          }
          break;
        }
        case OP_MODFN:
          if (calcHooks.modNoOperands != dbRangeOpcode) return false;
          if (!emit({S_RANGE, 0, 0, 0, 0, nullptr, 0}, 4, 1)) return false;
          break;
        case OP_EQ: case OP_EQ199: case 233: case OP_GT: case OP_GE: case OP_GE243:
        case OP_LT: case OP_LE: case OP_LE242: case OP_NE:
          if (!emit({S_COMPARE, static_cast<uint8_t>(op), 0, 0, 0, nullptr, 0}, 2, 1)) return false;
          break;
        case OP_AND:
        case OP_OR:
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV: {
          const uint8_t s = op == OP_AND ? S_AND : op == OP_OR ? S_OR : op == OP_ADD ? S_ADD
                            : op == OP_SUB ? S_SUB : op == OP_MUL ? S_MUL : S_DIV;
          if (!emit({s, 0, 0, 0, 0, nullptr, 0}, 2, 1)) return false;
          break;
        }
        // Layout and source-form marks.
        case OP_NOP18: case OP_UPLUS: case OP_ELSE: case 179: case OP_BLANK1: case OP_BREAK1:
        case OP_PAREN: case OP_PARENOPEN: case OP_PARENCLOSE: case OP_CALLOPEN: case OP_CALLCLOSE:
        case OP_IFKW: case OP_IFFN: case OP_COMMA: case OP_NOP250:
          break;
        case OP_BLANKS: case OP_BREAKS:
          if (pc >= end) return false;
          ++pc;
          break;
        default:
          return false;
      }
    }
    return false;  // code without its end is damaged: the evaluator says so
  }
};

// A comparison's truth for two values, as S_VALUE gives it: the empty value
// and a number are unequal whatever the comparison.
inline bool valueTruth(int op, const Val& a, const Val& b) {
  if ((a.kind == K_BLANK) != (b.kind == K_BLANK) && (a.kind == K_BLANK ? b : a).kind == K_NUM) return op == OP_NE;
  if ((op == OP_EQ || op == OP_NE) && a.kind == K_TEXT && b.kind == K_TEXT)
    return (a.len == b.len && std::memcmp(a.text, b.text, a.len) == 0) == (op == OP_EQ);
  return truthOf(op, compareValues(a, b));
}

// The programs' answer on the fields read: 1, 0 or -1 (undecided).
int runProgram(const DbqCompiled* c, const Val* fields) {
  Val s[kStackMax + 2];
  int n = 0;
  const Ins* code = c->code.data();
  size_t at = 0;
  for (const size_t end : c->ends) {
    n = 0;
    for (; at < end; ++at) {
      const Ins& i = code[at];
      switch (i.step) {
        case S_FIELD: s[n++] = fields[i.slot]; break;
        case S_NUM: s[n++] = {K_NUM, i.num, nullptr, 0}; break;
        case S_TEXT: s[n++] = {K_TEXT, 0, i.text, i.len}; break;
        case S_VALUE: {
          const bool t = valueTruth(i.arg, s[n - 2], s[n - 1]);
          s[n - 2] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          --n;
          break;
        }
        case S_FIELDVALUE: {
          const bool t = valueTruth(i.arg, fields[i.slot], Val{i.kind, i.num, i.text, i.len});
          s[n++] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_CONSTOP: {
          Val& a = s[n - 1];
          const Val b{i.kind, i.num, i.text, i.len};
          double r;
          switch (i.arg) {
            case S_VALUE: r = valueTruth(i.slot, a, b) ? 1.0 : 0.0; break;
            case S_COMPARE: r = truthOf(i.slot, compareValues(a, b)) ? 1.0 : 0.0; break;
            case S_ADD: r = numberOf(a) + i.num; break;
            case S_SUB: r = numberOf(a) - i.num; break;
            case S_MUL: r = a.kind == K_NUM ? a.num * i.num : 0.0; break;
            default:
              // A division by zero or by no number is the evaluator's to decide.
              if (a.kind != K_NUM || i.num == 0.0) return -1;
              r = a.num / i.num;
              break;
          }
          a = {K_NUM, r, nullptr, 0};
          break;
        }
        case S_FIELDEMPTY: {
          const Val& a = fields[i.slot];
          const bool empty = a.kind == K_BLANK || (a.kind == K_TEXT && a.len == 0);
          s[n++] = {K_NUM, empty != (i.arg != 0) ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_FIELDPATTERN: {
          const CalcValue value = cellOf(fields[i.slot]), pattern = cellOf(Val{K_TEXT, 0, i.text, i.len});
          const int t = dbPatternTruth(i.kind, i.arg, &value, &pattern);
          if (t < 0) return -1;
          s[n++] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_EMPTY: {
          const Val& a = s[n - 1];
          const bool empty = a.kind == K_BLANK || (a.kind == K_TEXT && a.len == 0);
          s[n - 1] = {K_NUM, empty != (i.arg != 0) ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_PATTERN: {
          const CalcValue value = cellOf(s[n - 2]), pattern = cellOf(s[n - 1]);
          const int t = dbPatternTruth(i.kind, i.arg, &value, &pattern);
          if (t < 0) return -1;
          s[n - 2] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          --n;
          break;
        }
        case S_PATRANGE: {
          const CalcValue value = cellOf(s[n - 4]), low = cellOf(s[n - 3]), value2 = cellOf(s[n - 2]),
                          high = cellOf(s[n - 1]);
          const int t = dbPatternRangeTruth(i.kind, &value, &low, &value2, &high);
          n -= 3;
          s[n - 1] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_RANGE: {
          // value, low, value, high
          const bool t = rankCompare(s[n - 2], s[n - 1]) <= 0 && rankCompare(s[n - 4], s[n - 3]) >= 0;
          n -= 3;
          s[n - 1] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_COMPARE: {
          const int t = truthOf(i.arg, compareValues(s[n - 2], s[n - 1]));
          --n;
          s[n - 1] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_AND:
        case S_OR: {
          const bool a = numberOf(s[n - 2]) != 0.0, b = numberOf(s[n - 1]) != 0.0;
          const bool t = i.step == S_AND ? a && b : a || b;
          --n;
          s[n - 1] = {K_NUM, t ? 1.0 : 0.0, nullptr, 0};
          break;
        }
        case S_ADD:
        case S_SUB: {
          const double a = numberOf(s[n - 2]), b = numberOf(s[n - 1]);
          --n;
          s[n - 1] = {K_NUM, i.step == S_ADD ? a + b : a - b, nullptr, 0};
          break;
        }
        case S_MUL: {
          const Val& a = s[n - 2];
          const Val& b = s[n - 1];
          const double r = a.kind == K_NUM && b.kind == K_NUM ? a.num * b.num : 0.0;
          --n;
          s[n - 1] = {K_NUM, r, nullptr, 0};
          break;
        }
        case S_DIV: {
          const Val& a = s[n - 2];
          const Val& b = s[n - 1];
          // A division by zero or by no number is the evaluator's to decide.
          if (a.kind != K_NUM || b.kind != K_NUM || b.num == 0.0) return -1;
          --n;
          s[n - 1] = {K_NUM, a.num / b.num, nullptr, 0};
          break;
        }
        default: return -1;
      }
    }
    if (n != 1 || s[0].kind != K_NUM || s[0].num == 0.0) return 0;
  }
  return 1;
}

// A program's field-against-constant steps from `from` on joined into one.
void fuse(std::vector<Ins>& code, size_t from) {
  std::vector<Ins> out(code.begin(), code.begin() + static_cast<long>(from));
  for (size_t i = from; i < code.size(); ++i) {
    const Ins& f = code[i];
    if (f.step == S_FIELD && i + 1 < code.size() && code[i + 1].step == S_EMPTY) {
      out.push_back({S_FIELDEMPTY, code[i + 1].arg, 0, f.slot, 0, nullptr, 0});
      ++i;
      continue;
    }
    const Ins* k = i + 2 < code.size() ? &code[i + 1] : nullptr;
    if (f.step == S_FIELD && k && (k->step == S_TEXT || k->step == S_NUM) && k[1].step == S_VALUE) {
      out.push_back({S_FIELDVALUE, k[1].arg, k->step == S_TEXT ? K_TEXT : K_NUM, f.slot, k->num, k->text, k->len});
      i += 2;
      continue;
    }
    if (f.step == S_FIELD && k && k->step == S_TEXT && k[1].step == S_PATTERN) {
      out.push_back({S_FIELDPATTERN, k[1].arg, k[1].kind, f.slot, 0, k->text, k->len});
      i += 2;
      continue;
    }
    if ((f.step == S_NUM || f.step == S_TEXT) && i + 1 < code.size() && !out.empty()) {
      const uint8_t next = code[i + 1].step;
      const bool compare = next == S_VALUE || next == S_COMPARE;
      if (compare || (f.step == S_NUM && (next == S_ADD || next == S_SUB || next == S_MUL || next == S_DIV))) {
        const uint8_t kind = f.step == S_TEXT ? K_TEXT : K_NUM;
        const int16_t op = compare ? code[i + 1].arg : 0;
        out.push_back({S_CONSTOP, next, kind, op, f.num, f.text, f.len});
        ++i;
        continue;
      }
    }
    out.push_back(f);
  }
  code.swap(out);
}

constexpr size_t kLengthUnknown = static_cast<size_t>(-1);

// A field's value from its state and bytes (a text's length when known), as
// the view pushes it; false for a value the program does not run.
bool valueOf(const DbHandle* h, int field, uint8_t state, const uint8_t* at, Val* out,
             size_t length = kLengthUnknown) {
  if (state == DB_V_EMPTY) {
    *out = {K_BLANK, 0, nullptr, 0};
    return true;
  }
  const int type = h->fields[field].type;
  const bool text = type == DB_T_NAME || type == DB_T_TEXT;
  if (!at) return false;
  if (state == DB_V_NUMBER && !text) {
    double x;
    std::memcpy(&x, at, 8);
    *out = {K_NUM, x, nullptr, 0};
    return true;
  }
  if (state == DB_V_TEXT && text) {
    const char* t = reinterpret_cast<const char*>(at);
    *out = {K_TEXT, 0, t, length == kLengthUnknown ? std::strlen(t) : length};
    return true;
  }
  return false;
}

}  // namespace

DbqCompiled* dbqCompile(DbView* v, const DbqTestNode* tests, const uint8_t* cond, uint32_t condLen,
                        const uint8_t* cond2, uint32_t cond2Len) {
  if (!v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0] || !v->vw_files[0]->fileState) return nullptr;
  if (!tests && !cond && !cond2) return nullptr;
  // The values are what the evaluator fetches through the view's usual item
  // hooks in the database module, where fields can be read.
  if (calcHooks.dbItem != dbFieldItemOpcode || dbViewOps.getItemValue != vwGetItemValue ||
      dbViewOps.pushItemValue != vwPushItemValue || superModule != 3 || (v->vw_flags & DB_VIEW_DEFCOPY))
    return nullptr;
  auto* c = new DbqCompiled{v, v->vw_files[0], {}, {}, {}, -1, false};
  Compiler k{c, 0, -1};
  bool ok = true;
  // Each test's program ends with its one value, the next starting afresh.
  auto ended = [&](size_t from) {
    fuse(c->code, from);
    c->ends.push_back(c->code.size());
  };
  for (const DbqTestNode* n = tests; ok && n; n = n->tn_next) {
    k.fieldItem = n->tn_item;
    const size_t from = c->code.size();
    ok = n->tn_code && k.run(n->tn_code, n->tn_len);
    if (ok) ended(from);
  }
  k.fieldItem = -1;
  const uint8_t* conds[2] = {cond, cond2};
  const uint32_t lens[2] = {condLen, cond2Len};
  for (int i = 0; ok && i < 2; ++i) {
    if (!conds[i]) continue;
    Compiler more{c, 0, -1};
    const size_t from = c->code.size();
    ok = more.run(conds[i], lens[i]);
    if (ok) ended(from);
  }
  if (!ok || c->code.empty()) {
    delete c;
    return nullptr;
  }
  // One field's text against a text, alone.
  const std::vector<Ins>& p = c->code;
  c->textOnly = p.size() == 1 && p[0].step == S_FIELDVALUE && p[0].kind == K_TEXT &&
                dbTypeIsText(c->handle->fields[c->fields[0]].type) && tests && !tests->tn_next && !cond && !cond2;
  return c;
}

void dbqCompiledFree(DbqCompiled** c) {
  delete *c;
  *c = nullptr;
}

DbHandle* dbqCompiledHandle(const DbqCompiled* c) { return c->handle; }

bool dbqCompiledTextOnly(const DbqCompiled* c) { return c->textOnly; }

int dbqCompiledTextField(const DbqCompiled* c) { return c->fields.empty() ? -1 : c->fields[0]; }

int dbqCompiledTest(const DbqCompiled* c) {
  const DbHandle* h = c->handle;
  const DbRecBuf* b = h->curBuf;
  if (!b || !b->data || !b->states) return -1;
  Val values[kFieldsMax];
  for (size_t i = 0; i < c->fields.size(); ++i) {
    const int f = c->fields[i];
    if (!valueOf(h, f, b->states[f], b->data + h->fields[f].offset, &values[i])) return -1;
  }
  return runProgram(c, values);
}

int dbqCompiledTestImage(const DbqCompiled* c, const DbRecImage* image) {
  const DbHandle* h = c->handle;
  const uint8_t* at[kFieldsMax * 8];
  uint8_t states[kFieldsMax * 8];
  uint16_t lengths[kFieldsMax * 8];
  if (c->last >= static_cast<int>(sizeof states) || !dbRecImageFields(h, image, c->last, at, states, lengths))
    return -1;
  Val values[kFieldsMax];
  for (size_t i = 0; i < c->fields.size(); ++i) {
    const int f = c->fields[i];
    if (!valueOf(h, f, states[f], at[f], &values[i], lengths[f])) return -1;
  }
  return runProgram(c, values);
}
