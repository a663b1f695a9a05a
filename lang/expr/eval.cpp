// The evaluator: runs compiled code over the value stack and leaves exactly one
// result cell. Every operand read and every jump is checked against the code's
// end (damaged code: error 44), and every opcode checks that the cells it takes
// belong to this run (too few: error 43), so stored code can never make it read
// outside the code or below its own part of the stack.
#include "lang/expr/eval.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/vars.h"

int16_t calcLastError;
int calcNoFpeOnDiv0 = -1;
int calcDivZeroError;
int calcKeepFirst;
char calcTextBuf[1024];
const uint8_t* calcDeferredEnd;
const uint8_t* calcEmbedStart;
const uint8_t* calcEmbedAfter;
double calcGoalTrial;
double calcGoalTarget;
const uint8_t* calcGoalEnd;
void* calcSheet;

namespace {

CalcValue* calcEvalBase;  // the result position of the running evaluation
int calcEvalDepth;
enum { CALC_EVAL_NEST_MAX = 64 };

// Fallbacks of the module hooks: the value the module would give is error 4.
// Hooks that read their own operands cannot be stepped over without the module,
// so their fallbacks answer 0 and the evaluation ends with error 4.
int hookNoOperands(CalcCursor*) { return 0; }
int hookNoOperands1(CalcCursor*, const uint8_t*) { return 0; }
int hookCellFetch(void*, int, int) {
  calcErrNoFunction();
  return 0;
}
long hookLibValue(const uint8_t*) { return 0; }
int hookCodeFn(int, CalcCursor*) { return 0; }
int hookCriteria(void*, int) { return 0; }
int hookDbOperands(int, CalcCursor*) { return 0; }
int hookDbItem(int) { return 0; }

}  // namespace

const CalcHooks calcHooksDefaults = {
  hookNoOperands, hookNoOperands1, hookCellFetch, hookLibValue, hookCodeFn, hookCodeFn,
  hookCodeFn, hookCriteria, hookCodeFn, hookCodeFn, hookCodeFn, hookCodeFn, hookCodeFn,
  hookNoOperands, hookNoOperands, hookDbOperands, hookDbItem,
};

CalcHooks calcHooks = calcHooksDefaults;

int calcRestricted;

int calcRestrictedRefuses(int code) {
  if (code < 256) return code == OP_PROC;
  const int ext = code - 256;
  return ext == 114 || ext == 123 || ext == 124 || ext == 132 || (ext >= 160 && ext <= 169) || ext == 171 ||
         ext == 173 || (ext >= 174 && ext <= 204) || (ext >= 212 && ext <= 215) || ext == 219 || ext == 222;
}

void calcHooksReset() { calcHooks = calcHooksDefaults; }

// The compiler's codes (1-6, 16, 17, 25, 37, 39, 40, 42, 48-51, 53), the
// evaluator's and the variable store's (4, 11, 14, 15, 18, 28, 34, 36-39, 43,
// 44, 52, 54, 58) and the function library's (3, 10, 18, 21-23, 26, 29, 30).
const int16_t calcErrorCodes[] = {1,  2,  3,  4,  5,  6,  10, 11, 14, 15, 16, 17, 18, 21, 22, 23, 25, 26, 28,
                                  29, 30, 34, 36, 37, 38, 39, 40, 42, 43, 44, 48, 49, 50, 51, 52, 53, 54, 58};
const int calcErrorCodeCount = static_cast<int>(sizeof calcErrorCodes / sizeof calcErrorCodes[0]);
void calcHooksModuleSwitch() {
  calcHooks.cellFetch = calcHooksDefaults.cellFetch;
  varChanged();  // the module's variables are no longer the ones in view
}

int calcDepth() { return static_cast<int>(calcTop - calcEvalBase) + 1; }

double calcPower(double x, double y) {
  if (y == 0.0) return 1.0;
  return std::pow(x, y);
}

// ---- Comparison ---------------------------------------------------------------

static int calcTextCompare(const CalcValue* a, const CalcValue* b) {
  size_t la = a->v.str.len ? a->v.str.len - 1u : 0u;
  size_t lb = b->v.str.len ? b->v.str.len - 1u : 0u;
  int r = std::memcmp(a->v.str.ptr, b->v.str.ptr, la < lb ? la : lb);
  if (r == 0) r = la < lb ? -1 : (la > lb ? 1 : 0);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int calcCompareTop2() {
  CalcValue* first = calcTop - 1;
  CalcValue* second = calcTop;
  int r;
  if (first->type == CV_NUMBER && second->type == CV_NUMBER) {
    --calcTop;
    r = mathCompare(first);
  } else if (calcIsText(first) && calcIsText(second)) {
    r = calcTextCompare(first, second);
    calcPop();
    if (!calcKeepFirst) calcCellZero();
  } else {
    long d = static_cast<long>(second->type) - static_cast<long>(first->type);
    r = d < 0 ? -1 : (d > 0 ? 1 : 0);
    if (calcKeepFirst)
      calcPop();
    else
      calcArgsNum(2);
  }
  calcKeepFirst = 0;
  return r;
}

// Equal ignoring case, through the upper-case map.
static bool calcTextEqualNoCase(const char* a, int la, const char* b, int lb) {
  if (la != lb) return false;
  for (int i = 0; i < la; ++i)
    if (langUpper(static_cast<unsigned char>(a[i])) != langUpper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

static bool calcTextContains(const char* hay, int lh, const char* needle, int ln) {
  if (ln <= 0 || ln > lh) return false;
  for (int i = 0; i + ln <= lh; ++i)
    if (std::memcmp(hay + i, needle, ln) == 0) return true;
  return false;
}

// ---- The frame ------------------------------------------------------------

// Folds every cell above R into R, keeping the deepest error, and ends with the
// error code E in R when nothing deeper had one. Below R it pushes errors up to
// R, and stops where the guard cells end: R past them (an evaluation begun on
// a full stack) cannot be reached, and waiting for it would never end.
static void calcUnwind(CalcValue* R, int code) {
  if (calcTop < R) {
    while (calcTop < R) {
      CalcValue* before = calcTop;
      calcPushError(code);
      if (calcTop == before) break;
    }
    calcStackOverflow = 0;
    return;
  }
  calcCellZero();
  calcSetError(code);
  while (calcTop > R) calcArgsNum(2);
  calcStackOverflow = 0;
}

// Reads a zero-terminated inline text; null when the code ends first.
static const char* calcInlineText(const uint8_t** pc, const uint8_t* end) {
  const uint8_t* p = *pc;
  const void* z = std::memchr(p, 0, static_cast<size_t>(end - p));
  if (!z) return nullptr;
  *pc = static_cast<const uint8_t*>(z) + 1;
  return reinterpret_cast<const char*>(p);
}

static int calcNumberOf(int op) {
  switch (op) {
    case OP_C0: case OP_ZERO: return 0;
    case OP_C1: case OP_ONE: return 1;
    case OP_C2: return 2;
    case OP_C5: return 5;
    case OP_C10: return 10;
    case OP_C12: return 12;
    case OP_C100: return 100;
    default: return 1000;
  }
}

static double calcSmallConst(int op) {
  switch (op) {
    case OP_C001: return 0.01;
    case OP_C01: return 0.1;
    case OP_C05: return 0.5;
    default: return 1.01;
  }
}

// The 185 shortcut: in the spreadsheet a text of one or two letters and digits
// names a cell directly. Row 1-999, column 1-9999 (two letters: first * 26 + second).
static int calcEvalCellName(const char* t, int* row, int* col) {
  int n = 0, c = 0;
  while (n < 2 && langIsLetter(static_cast<unsigned char>(t[n]))) {
    c = c * 26 + (langUpper(static_cast<unsigned char>(t[n])) - 'A' + 1);
    ++n;
  }
  if (n == 0 || !langIsDigit(static_cast<unsigned char>(t[n]))) return 0;
  int r = 0, digits = 0;
  while (langIsDigit(static_cast<unsigned char>(t[n]))) {
    r = r * 10 + (t[n] - '0');
    if (++digits > 3) return 0;
    ++n;
  }
  if (t[n] || r < 1 || r > 999 || c < 1 || c > 9999) return 0;
  *row = r;
  *col = c;
  return 1;
}

static void calcEvalText() {
  if (!calcArgStr()) return;
  if (!calcIsText(calcTop)) {  // a number: the empty text does not compile
    calcSetError(CE_DOMAIN);
    return;
  }
  int row, col;
  if (langUp.activeModule() == 1 && calcEvalCellName(calcText1, &row, &col)) {
    calcCellRelease();
    calcHooks.cellFetch(calcSheet, row, col);
    return;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(CALC_CODE_BUF));
  if (!block) return;  // the text stays as the result
  // Compiled into its own block: the shared code buffer may hold the code running now.
  int16_t savedError = calcLastError;
  int ok = parseExprTo(calcText1, block, CALC_CODE_BUF, 0);
  size_t len = parseCodeLen;
  calcLastError = savedError;
  if (ok != 1 || len <= 1) {
    std::free(block);
    calcSetError(CE_DOMAIN);
    return;
  }
  calcPop();
  calcEvalFree(block, len);
}

// Functions that do not leave exactly one cell in place of their arguments:
// extended 73 takes and leaves nothing, 222 takes its two arguments and leaves
// the cell beneath them, 136 leaves an empty text above its argument. The
// stack check expects exactly that much more (or less).
static int fnStackEffect(int fcode) {
  switch (fcode) {
    case 256 + 73: case 256 + 222: return -1;
    case 256 + 136: return 1;
    default: return 0;
  }
}

// One evaluation's bounds: the code, the result position, the jumps taken. Set
// once when the evaluation starts; a step writes back only where reading goes on
// (pc) and the jump count, each on its own, so the loop's next reads of them
// are plain loads of what was just stored.
struct CalcRun {
  const uint8_t* code;
  const uint8_t* end;
  CalcValue* base;     // R: where the result must end
  size_t len;
  const uint8_t* pc;   // after a step: the position past the opcode's operands
  size_t backJumps;    // backward jumps taken so far
};

// The general form of every opcode, for whatever the loop's number paths leave:
// other types, too few cells, a full stack, operands read by modules. Runs one
// opcode on calcTop; opAt is the opcode byte, and run->pc comes back past its
// operands. 0, or the error code that ends the evaluation.
[[gnu::noinline]] static int calcEvalStep(int op, const uint8_t* opAt, CalcRun* run) {
  const uint8_t* pc = opAt + 1;
  const uint8_t* const end = run->end;
  const uint8_t* const code = run->code;
  CalcValue* const R = run->base;
  const size_t len = run->len;
  size_t& backJumps = run->backJumps;
  int err = 0;

#define NEED(n)                         \
  if (calcTop + 1 - R < (n)) {          \
    err = CE_STACK;                     \
    break;                              \
  }
#define OPERAND(n)                      \
  if (end - pc < (n)) {                 \
    err = CE_BADCODE;                   \
    break;                              \
  }

  switch (op) {
    // and, or
    case OP_AND:
    case OP_OR:
      NEED(2);
      if (calcArgsNum(2)) {
        bool a = calcArgs[1] != 0.0, b = calcArgs[2] != 0.0;
        calcTruth = op == OP_AND ? (a && b) : (a || b);
      }
      calcTruthTail();
      break;
    // equal ignoring case when both are texts
    case OP_EQNOCASE:
      NEED(2);
      if (calcIsText(calcTop) && calcIsText(calcTop - 1)) {
        calcArgStr2();
        calcTruth = calcTextEqualNoCase(calcText1, calcTextLen1 - 1, calcText2, calcTextLen2 - 1);
        calcPop();
        calcTruthTail();
        break;
      }
      [[fallthrough]];
    // comparisons: first (deeper) against second (top)
    case OP_EQ: case OP_EQ199: case 233: case OP_GT: case OP_GE: case OP_GE243:
    case OP_LT: case OP_LE: case OP_LE242: case OP_NE: {
      NEED(2);
      int c = calcCompareTop2();
      switch (op) {
        case OP_GT: calcTruth = c == 1; break;
        case OP_GE: case OP_GE243: calcTruth = c != -1; break;
        case OP_LT: calcTruth = c == -1; break;
        case OP_LE: case OP_LE242: calcTruth = c != 1; break;
        case OP_NE: calcTruth = c != 0; break;
        default: calcTruth = c == 0; break;
      }
      calcTruthTail();
      break;
    }
    // first text contains / does not contain the second
    case OP_CONTAINS:
    case OP_NOTCONTAINS: {
      NEED(2);
      if (!calcArgStr2()) break;
      bool in = calcTextContains(calcText1, calcTextLen1 - 1, calcText2, calcTextLen2 - 1);
      calcTruth = op == OP_CONTAINS ? in : !in;
      calcPop();
      calcTruthTail();
      break;
    }
    // join two texts, 13 with a blank between; at most 1000 characters
    case OP_JOIN:
    case OP_JOINBLANK: {
      NEED(2);
      if (!calcArgStr2()) break;
      int n1 = calcTextLen1 - 1, n2 = calcTextLen2 - 1;
      if (n1 > 999) n1 = 999;
      std::memcpy(calcTextBuf, calcText1, n1);
      int n = n1;
      if (op == OP_JOINBLANK) calcTextBuf[n++] = ' ';
      if (n2 > 1000 - n) n2 = 1000 - n;
      std::memcpy(calcTextBuf + n, calcText2, n2);
      n += n2;
      calcTextBuf[n] = 0;
      calcArgsNum(2);
      calcStrLen = static_cast<uint16_t>(n + 1);
      calcSetString(calcTextBuf);
      break;
    }
    case OP_ADD:
    case OP_SUB:
    case OP_MUL: {
      NEED(2);
      CalcValue* a = calcTop - 1;
      if (a->type == CV_NUMBER && calcTop->type == CV_NUMBER) {
        double y = calcTop->v.num;
        --calcTop;
        a->v.num = op == OP_ADD ? a->v.num + y : op == OP_SUB ? a->v.num - y : a->v.num * y;
      } else if (calcArgsNum(2)) {
        calcSetNumber(op == OP_ADD ? calcArgs[1] + calcArgs[2] : op == OP_SUB ? calcArgs[1] - calcArgs[2] : 0.0);
      }
      break;
    }
    case OP_DIV: {
      NEED(2);
      CalcValue* a = calcTop - 1;
      bool divisorNumber = calcTop->type == CV_NUMBER;
      if (divisorNumber && calcTop->v.num != 0.0 && a->type == CV_NUMBER) {
        double y = calcTop->v.num;
        --calcTop;
        a->v.num /= y;
        break;
      }
      if ((!divisorNumber || calcTop->v.num == 0.0) && calcDivZeroError) calcSetError(CE_DIV0);
      if (calcArgsNum(2)) calcSetNumber(0.0);
      break;
    }
    case OP_POW:
    case OP_POW2:
      NEED(2);
      if (calcArgsNum(2)) calcSetNumber(calcPower(calcArgs[1], calcArgs[2]));
      break;
    // push an inline text
    case OP_STR:
    case OP_STR249: {
      const char* t = calcInlineText(&pc, end);
      if (!t) {
        err = CE_BADCODE;
        break;
      }
      calcPushString(t);
      break;
    }
    case OP_NUM:
      OPERAND(8);
      calcPushNumberFast(memGetDouble(pc));
      pc += 8;
      break;
    case OP_LONG:
    case OP_LONG238:
      OPERAND(4);
      calcPushInt(memGetULong(pc));
      pc += 4;
      break;
    case OP_SHORT:
      OPERAND(2);
      calcPushNumberFast(memGetUShort(pc));
      pc += 2;
      break;
    case OP_C0: case OP_C1: case OP_C2: case OP_C5: case OP_C10: case OP_C12:
    case OP_C100: case OP_C1000: case OP_ZERO: case OP_ONE:
      calcPushNumberFast(calcNumberOf(op));
      break;
    case OP_C001: case OP_C01: case OP_C05: case OP_C101:
      calcPushNumberFast(calcSmallConst(op));
      break;
    case OP_EMPTY:
      calcPushString("");
      break;
    // value of the global variable so named
    case OP_GLOBAL: {
      const char* name = calcInlineText(&pc, end);
      if (!name) {
        err = CE_BADCODE;
        break;
      }
      calcPush();
      std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
      for (int i = 0; i < VAR_NAME_MAX && name[i]; ++i)
        calcRefSlot.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(name[i])));
      calcRefSlot.kind = VK_GLOBAL;
      varPush(&calcRefSlot);
      break;
    }
    // database field and database value (the module reads the operand)
    case OP_FIELD:
    case OP_DBVALUE: {
      CalcCursor cur{pc, end};
      int ok = op == OP_FIELD ? calcHooks.dbField(&cur) : calcHooks.dbValue(&cur);
      if (!ok || cur.cur < pc || cur.cur > end) {
        err = ok ? CE_BADCODE : CE_NOFUNC;
        break;
      }
      pc = cur.cur;
      break;
    }
    // a platform routine's text: nothing on this platform, not available
    case OP_MISC: {
      if (!calcInlineText(&pc, end)) {
        err = CE_BADCODE;
        break;
      }
      calcPushType(CV_NA);
      break;
    }
    // worksheet cell: row word (top 2 bits: column bits 8, 9), column byte
    case OP_CELL: case 26: case 27: case OP_CELL_LAST: {
      OPERAND(3);
      unsigned w = memGetUShort(pc);
      int row = static_cast<int>(w & 0x3FFF);
      int col = pc[2] | static_cast<int>((w >> 14) << 8);
      pc += 3;
      calcPush();
      calcHooks.cellFetch(calcSheet, row, col);
      break;
    }
    // range operands, handed to the module
    case OP_RANGE: case OP_SHEET: case OP_RANGENAME: case OP_RANGETEXT: {
      CalcCursor cur{pc, end};
      int ok = calcHooks.rangeOperand(op, &cur);
      if (!ok || cur.cur < pc || cur.cur > end) {
        err = ok ? CE_BADCODE : CE_NOFUNC;
        break;
      }
      pc = cur.cur;
      break;
    }
    // jump when the top is false; the condition is popped
    case OP_JUMPF:
    case OP_JUMP:
    case OP_EMBED: {
      OPERAND(2);
      const uint8_t* target = pc + memGetShort(pc);
      if (target < code || target > end || (target < pc && ++backJumps > len)) {
        err = CE_BADCODE;
        break;
      }
      if (op == OP_JUMPF) {
        NEED(1);
        int s = calcTopSign();
        calcPop();
        pc = s ? pc + 2 : target;
      } else {
        if (op == OP_EMBED) {
          calcEmbedStart = pc + 2;
          calcDeferredEnd = target;
        }
        pc = target;
      }
      break;
    }
    case OP_NEG:
      NEED(1);
      if (calcTop->type == CV_NUMBER) calcTop->v.num = -calcTop->v.num;
      break;
    case OP_DUP:
      NEED(1);
      calcDupTop();
      break;
    case OP_DROP:
      NEED(1);
      calcPop();
      break;
    case OP_NOCASE:
      calcPushError(CE_NOCASE);
      break;
    case OP_NOCOND:
      calcPushError(CE_NOCOND);
      break;
    // assignment: a variable reference on top, the value below
    case OP_ASSIGN:
      NEED(2);
      if (calcTop->type == CV_VARREF) {
        calcTop->type = CV_NA;
        --calcTop;
        varAssign(&calcRefSlot);
      } else {
        calcArgsNum(2);
        calcSetError(CE_NOTREF);
      }
      break;
    // procedure called as a function
    case OP_PROC: {
      if (calcRestricted) {
        err = CE_NOFUNC;
        break;
      }
      OPERAND(1);
      int countByte = *pc++;
      int argc = countByte & 0x7F;
      void* module = nullptr;
      int number = 0, found = 0;
      if (countByte & 0x80) {
        OPERAND(1);
        number = *pc++;
        found = 1;
      } else {
        const char* name = calcInlineText(&pc, end);
        if (!name) {
          err = CE_BADCODE;
          break;
        }
        std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
        for (int i = 0; i < VAR_NAME_MAX && name[i]; ++i)
          calcRefSlot.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(name[i])));
        int params = 0;
        found = langUp.findProc(calcRefSlot.name, &module, &number, &params);
      }
      NEED(argc);
      if (!found || !langUp.runProc(module, number, argc, (countByte & 0x80) != 0)) {
        for (int i = 0; i < argc; ++i) calcPop();
        calcPushError(CE_NOPROC);
      }
      break;
    }
    case OP_EVAL:
      NEED(1);
      calcEvalText();
      break;
    // variables: flag byte, index or name; subscripts and position on the stack
    case OP_VAR:
    case OP_VARREF: {
      OPERAND(1);
      int flag = *pc++;
      std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
      calcRefSlot.kind = static_cast<uint16_t>(flag & 0x0F);
      if (flag & 0x80) {
        OPERAND(1);
        calcRefSlot.index = *pc++;
      } else {
        const char* name = calcInlineText(&pc, end);
        if (!name) {
          err = CE_BADCODE;
          break;
        }
        for (int i = 0; i < VAR_NAME_MAX && name[i]; ++i)
          calcRefSlot.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(name[i])));
        if (calcRefSlot.kind == VK_MODREF) varModRefText = name;
      }
      int subs = (flag >> 4) & 3;
      int n = subs + ((flag & 0x40) ? 1 : 0);
      if (n) {
        NEED(n);
        if (!calcArgsInt(n)) break;
        uint16_t* s[3] = {&calcRefSlot.sub1, &calcRefSlot.sub2, &calcRefSlot.sub3};
        for (int i = 0; i < subs; ++i) *s[i] = static_cast<uint16_t>(calcArgInts[i + 1]);
        if (flag & 0x40) calcRefSlot.charPos = static_cast<uint16_t>(calcArgInts[n]);
      } else {
        calcPushNumber(0.0);
      }
      if (op == OP_VAR) {
        VarRef ref = calcRefSlot;
        varPush(&ref);
      } else {
        calcCellRelease();
        calcTop->type = CV_VARREF;
      }
      break;
    }
    // automation members: not available on this platform
    case OP_MEMBER:
      err = CE_STACK;
      break;
    case OP_MODFN: {
      CalcCursor cur{pc, end};
      if (!calcHooks.modNoOperands(&cur, opAt) || cur.cur < pc || cur.cur > end) {
        err = CE_NOFUNC;
        break;
      }
      pc = cur.cur;
      break;
    }
    case OP_MOD244:
    case OP_MOD245: {
      CalcCursor cur{pc, end};
      if (!calcHooks.modOperands(&cur) || cur.cur < pc || cur.cur > end) {
        err = CE_NOFUNC;
        break;
      }
      pc = cur.cur;
      break;
    }
    case OP_DB246: case 247: case OP_DB248: {
      CalcCursor cur{pc, end};
      if (!calcHooks.dbOperands(op, &cur) || cur.cur < pc || cur.cur > end) {
        err = CE_NOFUNC;
        break;
      }
      pc = cur.cur;
      break;
    }
    case OP_ITEM251:
    case OP_ITEM252:
      if (!calcHooks.dbItem(op)) err = CE_NOFUNC;
      break;
    // layout and source-form marks
    case OP_NOP18: case OP_UPLUS: case OP_ELSE: case 179: case OP_BLANK1: case OP_BREAK1:
    case OP_PAREN: case OP_PARENOPEN: case OP_PARENCLOSE: case OP_CALLOPEN: case OP_CALLCLOSE:
    case OP_IFKW: case OP_IFFN: case OP_COMMA: case OP_NOP250:
      break;
    case OP_CASE: case OP_COND: case OP_CONSTMARK: case OP_BLANKS: case OP_BREAKS:
      OPERAND(1);
      ++pc;
      break;
    case OP_BAD166: case OP_BAD214: case OP_BAD240: case OP_BAD255:
      err = CE_BADCODE;
      break;
    default: {
      // function opcodes, and 254 with its extended code
      int fcode = op;
      if (op == OP_EXT) {
        OPERAND(1);
        int ext = *pc++;
        if (ext > 226) {
          err = CE_BADCODE;
          break;
        }
        fcode = 256 + ext;
      }
      const FnEntry* e = fnLookup(fcode);
      if (!e) {
        err = CE_BADCODE;
        break;
      }
      FnCall call{fcode, 0, 0, e->args, pc, end, 0};
      if (e->form & FN_AT) calcCodeByte(call, &call.at);
      if ((e->form & FN_MARK) && call.cur < end && *call.cur == 255) {
        call.marked = 1;
        ++call.cur;
      }
      if ((e->form & FN_COUNT) && calcCodeByte(call, &call.count) && !fnCountFits(fcode, call.count))
        call.bad = 1;
      if (call.bad) {
        err = CE_BADCODE;
        break;
      }
      if (calcRestricted && calcRestrictedRefuses(fcode)) {
        err = CE_NOFUNC;
        break;
      }
      CalcValue* expect = nullptr;
      if (e->args != FN_ARGS_SELF) {
        NEED(call.count);
        expect = calcTop - call.count + 1 + fnStackEffect(fcode);
      }
      e->fn(call);
      if (call.bad || call.cur < pc || call.cur > end) {
        err = CE_BADCODE;
        break;
      }
      if (expect && calcTop != expect && !calcStackOverflow) {
        err = CE_STACK;  // the handler broke the stack discipline
        break;
      }
      pc = call.cur;
      break;
    }
  }
#undef NEED
#undef OPERAND
  run->pc = pc;
  if (__builtin_expect(calcStackOverflow, 0) && !err) err = CE_STACK;
  return err;
}

CalcValue* calcEvalFree(uint8_t* code, size_t len) {
  CalcValue* r = calcEvalCompiled(code, len);
  std::free(code);
  return r;
}

// First run: the opcode map and the trait setting.
[[gnu::noinline]] static void calcEvalFirst() {
  if (!fnMapReady) fnMapInit();
  if (calcNoFpeOnDiv0 == -1) calcNoFpeOnDiv0 = 0;  // the trait list is empty
}

// A plain variable for the loop's own paths: flag byte 0x80 plus kind 0, 2, 4
// or 6 (by index, no subscripts, no character position) and a non-zero index.
// Fills the reference slot as the general form does; 0 for anything else.
static inline int calcPlainRef(uint8_t flag, uint8_t index) {
  if ((flag & 0xF9) != 0x80 || index == 0) return 0;
  std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
  calcRefSlot.kind = static_cast<uint16_t>(flag & 0x0F);
  calcRefSlot.index = index;
  return 1;
}

// Opcodes from 59 up that the general form handles by name rather than as
// functions of the library.
static constexpr bool calcStepOwnOpcode(unsigned op) {
  switch (op) {
    case OP_SHORT: case OP_PROC: case OP_BAD166: case OP_ELSE: case 179: case OP_EMBEDEND:
    case OP_EVAL: case OP_C001: case OP_C01: case OP_C05: case OP_C101: case OP_VAR: case OP_VARREF:
    case OP_BAD214: case 233:
      return true;
    default:
      return (op >= OP_BLANKS && op <= OP_EQ199) || op >= OP_LONG238;
  }
}

// Global scalars and arrays named in the code, remembered per code site: the
// entry the name found, the reference slot the general form would fill, and the
// name as written, so a block of code reused for another formula at the same
// address is told apart. An entry holds while varGeneration is unchanged.
// The table is indexed by the site's low address bits, so the sites of one
// formula shorter than the table never push each other out.
namespace {

enum { CALC_VAR_SITES = 256 };

struct CalcVarSite {
  const uint8_t* site;  // the flag byte
  uint64_t head;        // the site's first 8 bytes as they were, under mask
  uint64_t mask;        // flag, name and terminator when they fit in 8 bytes; else 0
  uint32_t gen;
  uint8_t flag;
  uint8_t nameLen;
  void* entry;  // VarGlobalEntry (kind 8) or VarArrayEntry (kind 9)
  VarRef ref;
  char name[VAR_NAME_MAX + 1];
};

CalcVarSite calcVarSites[CALC_VAR_SITES];

inline CalcVarSite& calcVarSiteOf(const uint8_t* site) {
  return calcVarSites[reinterpret_cast<uintptr_t>(site) % CALC_VAR_SITES];
}

// The site's entry when it still stands for the variable named at site (the
// flag byte); null otherwise. *after is the position behind the name.
inline const CalcVarSite* calcVarSiteHit(const uint8_t* site, const uint8_t* end, const uint8_t** after) {
  const CalcVarSite& s = calcVarSiteOf(site);
  if (s.site != site || s.gen != varGeneration) return nullptr;
  size_t n = s.nameLen;
  size_t left = static_cast<size_t>(end - site);
  if (left < n + 2) return nullptr;
  if (s.mask && left >= 8) {  // a short name: one comparison of flag, name and terminator
    uint64_t w;
    std::memcpy(&w, site, 8);
    if ((w & s.mask) != s.head) return nullptr;
  } else {
    if (site[0] != s.flag) return nullptr;
    for (size_t i = 0; i <= n; ++i)  // names are short: no library call
      if (site[1 + i] != static_cast<uint8_t>(s.name[i])) return nullptr;
  }
  *after = site + n + 2;
  return &s;
}

// Finds the variable named at site the way the general form would and keeps
// it: a global scalar (kind 8, no subscripts, no character position) or a
// global array (kind 9 with one to three subscripts). Null for anything else
// and for a name not found: the general form then gives its answer.
[[gnu::noinline]] const CalcVarSite* calcVarSiteFill(const uint8_t* site, const uint8_t* end, const uint8_t** after) {
  uint8_t flag = site[0];
  int kind = flag & 0x0F, subs = (flag >> 4) & 3;
  bool scalar = kind == VK_GLOBAL && (flag & 0xF0) == 0;
  bool array = kind == VK_GLOBALARRAY && (flag & 0xC0) == 0 && subs > 0;
  if (!scalar && !array) return nullptr;
  const uint8_t* name = site + 1;
  const void* z = std::memchr(name, 0, static_cast<size_t>(end - name));
  if (!z) return nullptr;
  size_t n = static_cast<size_t>(static_cast<const uint8_t*>(z) - name);
  if (n > VAR_NAME_MAX) return nullptr;
  CalcVarSite& s = calcVarSiteOf(site);
  std::memset(&s.ref, 0, sizeof s.ref);
  s.ref.kind = static_cast<uint16_t>(kind);
  for (size_t i = 0; i < n; ++i) s.ref.name[i] = static_cast<char>(langLower(name[i]));
  void* entry = scalar ? static_cast<void*>(varFindGlobalTab(s.ref.name))
                       : static_cast<void*>(varFindGlobalArray(s.ref.name));
  if (!entry) {
    s.site = nullptr;
    return nullptr;
  }
  s.site = site;
  s.gen = varGeneration;
  s.flag = flag;
  s.nameLen = static_cast<uint8_t>(n);
  s.entry = entry;
  std::memcpy(s.name, name, n + 1);
  s.mask = 0;
  s.head = 0;
  if (n + 2 <= 8) {
    uint8_t m[8] = {};
    std::memset(m, 0xFF, n + 2);
    std::memcpy(&s.mask, m, 8);
    uint8_t h[8] = {};
    std::memcpy(h, site, n + 2);
    std::memcpy(&s.head, h, 8);
  }
  *after = name + n + 1;
  return &s;
}

// The element cell of a global array at the subscripts in the top n number
// cells (the deepest is the first subscript), with the checks of varResolve;
// null when the general form must answer (not whole numbers, out of bounds,
// never stored). The subscripts go into the reference slot.
inline VarCell* calcVarSiteElement(const CalcVarSite* s, const CalcValue* top, int n) {
  const VarArrayDesc* d = &static_cast<const VarArrayEntry*>(s->entry)->desc;
  if (d->dims != n) return nullptr;
  if (n == 1) {  // the common case, without the loop
    if (top->type != CV_NUMBER) return nullptr;
    double x = top->v.num;
    if (!(x >= 1.0 && x <= d->size[0])) return nullptr;
    uint16_t k = static_cast<uint16_t>(x);
    if (k != x || !d->root) return nullptr;
    calcRefSlot.sub1 = k;
    return static_cast<VarCell*>(d->root[k - 1]);
  }
  uint16_t* subsOut[3] = {&calcRefSlot.sub1, &calcRefSlot.sub2, &calcRefSlot.sub3};
  void* p = d->root;
  for (int i = 0; i < n; ++i) {
    const CalcValue* c = top - (n - 1) + i;
    if (c->type != CV_NUMBER) return nullptr;
    double x = c->v.num;
    if (!(x >= 1.0 && x <= d->size[i])) return nullptr;
    uint16_t k = static_cast<uint16_t>(x);
    if (k != x || !p) return nullptr;
    *subsOut[i] = k;
    p = static_cast<void**>(p)[k - 1];
  }
  return static_cast<VarCell*>(p);
}

// The numbers of the constant opcodes, for the loop's folding of a constant
// into the number before it: the operand bytes of each (0: not a constant; 1:
// the opcode alone, its value in `value`; 3: a 16-bit whole number; 9: a double).
struct CalcConstOps {
  uint8_t len[256];
  double value[256];
};
constexpr CalcConstOps calcConstOpsMake() {
  CalcConstOps t{};
  const struct { uint8_t op; double x; } ks[] = {
    {OP_C0, 0.0},     {OP_ZERO, 0.0},  {OP_C1, 1.0},   {OP_ONE, 1.0},  {OP_C2, 2.0},
    {OP_C5, 5.0},     {OP_C10, 10.0},  {OP_C12, 12.0}, {OP_C100, 100.0}, {OP_C1000, 1000.0},
    {OP_C001, 0.01},  {OP_C01, 0.1},   {OP_C05, 0.5},  {OP_C101, 1.01},
  };
  for (const auto& k : ks) {
    t.len[k.op] = 1;
    t.value[k.op] = k.x;
  }
  t.len[OP_SHORT] = 3;
  t.len[OP_NUM] = 9;
  return t;
}
constexpr CalcConstOps calcConstOps = calcConstOpsMake();

}  // namespace

// The opcode of sum, which the loop adds itself for plain numbers.
enum : uint8_t { CALC_OP_SUM = 79 };

// Numbers pushed and combined in the loop itself. Each path checks what the
// general form would (room on the stack, operand bytes, cells of this run,
// number types) and hands the opcode to calcEvalStep when a check fails, so
// the results are the same either way. The top cell pointer lives in a
// register and is written back to calcTop before anything else can look at it.
// Dispatch goes through a table of 256 entries, one per opcode byte, and each
// path ends with its own bounded fetch of the next opcode.
CalcValue* calcEvalCompiled(const uint8_t* code, size_t len) {
  static const void* dispatch[256];
  if (__builtin_expect(!dispatch[0], 0)) {
    for (const void*& d : dispatch) d = &&general;
    struct { uint8_t op; const void* at; } const paths[] = {
      {OP_END, &&opEnd},      {OP_EMBEDEND, &&opEmbedEnd},
      {OP_C0, &&opK0},        {OP_ZERO, &&opK0},       {OP_C1, &&opK1},     {OP_ONE, &&opK1},
      {OP_C2, &&opK2},        {OP_C5, &&opK5},         {OP_C10, &&opK10},   {OP_C12, &&opK12},
      {OP_C100, &&opK100},    {OP_C1000, &&opK1000},   {OP_C001, &&opK001}, {OP_C01, &&opK01},
      {OP_C05, &&opK05},      {OP_C101, &&opK101},     {OP_SHORT, &&opShort}, {OP_NUM, &&opNum},
      {OP_ADD, &&opAdd},      {OP_SUB, &&opSub},       {OP_MUL, &&opMul},   {OP_DIV, &&opDiv},
      {OP_NEG, &&opNeg},      {OP_AND, &&opAnd},       {OP_OR, &&opOr},
      {OP_STR, &&opStr},      {OP_STR249, &&opStr},
      {OP_VAR, &&opVar},      {OP_VARREF, &&opVarRef}, {OP_ASSIGN, &&opAssign},
      {OP_EQ, &&opEq},        {OP_EQ199, &&opEq},      {233, &&opEq},       {OP_NE, &&opNe},
      {OP_GT, &&opGt},        {OP_GE, &&opGe},         {OP_GE243, &&opGe},  {OP_LT, &&opLt},
      {OP_LE, &&opLe},        {OP_LE242, &&opLe},
      // layout and source-form marks without operands
      {OP_NOP18, &&next},     {OP_UPLUS, &&next},      {OP_ELSE, &&next},   {179, &&next},
      {OP_BLANK1, &&next},    {OP_BREAK1, &&next},     {OP_PAREN, &&next},  {OP_PARENOPEN, &&next},
      {OP_PARENCLOSE, &&next}, {OP_CALLOPEN, &&next},  {OP_CALLCLOSE, &&next}, {OP_IFKW, &&next},
      {OP_IFFN, &&next},      {OP_COMMA, &&next},      {OP_NOP250, &&next},
      {OP_JOIN, &&opJoin},     {CALC_OP_SUM, &&opSum},
    };
    // Function opcodes: every code from 59 up that the general form does not
    // handle by name (opcode 254 and its extended codes stay there).
    for (unsigned op = 59; op < OP_EXT; ++op)
      if (!calcStepOwnOpcode(op)) dispatch[op] = &&opFn;
    for (const auto& p : paths) dispatch[p.op] = p.at;
  }
  if (__builtin_expect(!fnMapReady || calcNoFpeOnDiv0 == -1, 0)) calcEvalFirst();
  CalcValue* savedBase = calcEvalBase;
  const CalcStrMark strMark = calcStrMark();
  CalcValue* top = calcTop;
  CalcValue* const R = top + 1;
  calcEvalBase = R;
  const uint8_t* pc = code;
  const uint8_t* const end = code + len;
  CalcValue* stackEnd = calcStackEnd;
  size_t backJumps = 0;  // the general form's count, kept across its steps
  int err = 0;
  double acc;            // a constant on its way to the top cell (pushAcc)
  if (__builtin_expect(++calcEvalDepth > CALC_EVAL_NEST_MAX, 0)) {
    err = CE_STACK;
    goto done;
  }
  // No room for the result: the stack error, before any operand is pushed.
  if (__builtin_expect(top >= stackEnd, 0)) {
    err = CE_STACK;
    goto done;
  }

// Fetch and dispatch the next opcode; reading past the code is damaged code.
#define NEXT                            \
  do {                                  \
    if (__builtin_expect(pc >= end, 0)) \
      goto pastEnd;                     \
    goto* dispatch[*pc++];              \
  } while (0)
// Push the number x when there is room (through pushAcc); else the general form.
#define PUSHNUM(x)      \
  if (top < stackEnd) { \
    acc = (x);          \
    goto pushAcc;       \
  }                     \
  goto general
// Two number cells of this run on top.
#define TWONUMS (top > R && (top->type | top[-1].type) == CV_NUMBER)
// The two top numbers x (deeper) and y become x OP y.
#define ARITH(OP)                       \
  if (TWONUMS) {                        \
    top[-1].v.num OP## = top->v.num;    \
    --top;                              \
    top->aux = nullptr;                 \
    NEXT;                               \
  }                                     \
  goto general
// Comparison of two numbers; t is the truth as a function of c (-1, 0, 1).
#define CMPNUM(t)                                          \
  if (TWONUMS) {                                           \
    int c = mathCompareNum(top[-1].v.num, top->v.num);     \
    bool truth = (t);                                      \
    --top;                                                 \
    top->v.num = truth ? 1.0 : 0.0;                        \
    top->aux = nullptr;                                    \
    calcTruth = truth;                                     \
    calcKeepFirst = 0;                                     \
    NEXT;                                                  \
  }                                                        \
  goto general

next:
  NEXT;
// A constant, its value in acc and pc behind it, room for it on the stack.
// When the next opcode is + - * or / and the top is a number of this run, the
// two are combined at once, as pushing acc and running the opcode would leave
// them (a division by 0 goes the long way); else acc is pushed. Further pairs
// of a constant and one of those operators are then folded in the same way, so
// a run of them goes through a register and not through the stack's memory,
// which is what a short formula mostly waits for. None needs more room than
// the first push.
pushAcc:
  if (pc < end && top >= R && top->type == CV_NUMBER) {
    const unsigned o = *pc;
    const double t = top->v.num;
    if (o == OP_ADD) acc = t + acc;
    else if (o == OP_MUL) acc = t * acc;
    else if (o == OP_SUB) acc = t - acc;
    else if (o == OP_DIV && acc != 0.0) acc = t / acc;
    else goto pushNew;
    ++pc;
    goto foldMore;
  }
pushNew:
  ++top;
  top->type = CV_NUMBER;
foldMore:
  for (;;) {
    if (pc >= end) break;
    const unsigned n = calcConstOps.len[*pc];
    if (n == 0 || static_cast<size_t>(end - pc) <= n) break;  // the operator is inside the code too
    const double k = n == 1 ? calcConstOps.value[*pc] : n == 3 ? memGetUShort(pc + 1) : memGetDouble(pc + 1);
    const unsigned o = pc[n];
    if (o == OP_ADD) acc += k;
    else if (o == OP_MUL) acc *= k;
    else if (o == OP_SUB) acc -= k;
    else if (o == OP_DIV && k != 0.0) acc /= k;
    else break;
    pc += n + 1;
  }
  top->v.num = acc;
  top->aux = nullptr;
  NEXT;
opK0: PUSHNUM(0.0);
opK1: PUSHNUM(1.0);
opK2: PUSHNUM(2.0);
opK5: PUSHNUM(5.0);
opK10: PUSHNUM(10.0);
opK12: PUSHNUM(12.0);
opK100: PUSHNUM(100.0);
opK1000: PUSHNUM(1000.0);
opK001: PUSHNUM(0.01);
opK01: PUSHNUM(0.1);
opK05: PUSHNUM(0.5);
opK101: PUSHNUM(1.01);
opShort:
  if (end - pc >= 2 && top < stackEnd) {
    acc = memGetUShort(pc);
    pc += 2;
    goto pushAcc;
  }
  goto general;
opNum:
  if (end - pc >= 8 && top < stackEnd) {
    acc = memGetDouble(pc);
    pc += 8;
    goto pushAcc;
  }
  goto general;
opAdd: ARITH(+);
opSub: ARITH(-);
opMul: ARITH(*);
opDiv:  // x/0 and its preference: the general form
  if (TWONUMS && top->v.num != 0.0) {
    top[-1].v.num /= top->v.num;
    --top;
    top->aux = nullptr;
    NEXT;
  }
  goto general;
opNeg:
  if (top >= R && top->type == CV_NUMBER) {
    top->v.num = -top->v.num;
    top->aux = nullptr;
    NEXT;
  }
  goto general;
opEq: CMPNUM(c == 0);
opNe: CMPNUM(c != 0);
opGt: CMPNUM(c == 1);
opGe: CMPNUM(c != -1);
opLt: CMPNUM(c == -1);
opLe: CMPNUM(c != 1);
opAnd:
  if (TWONUMS) {
    bool t = top[-1].v.num != 0.0 && top->v.num != 0.0;
    --top;
    top->v.num = t ? 1.0 : 0.0;
    top->aux = nullptr;
    calcTruth = t;
    NEXT;
  }
  goto general;
opOr:
  if (TWONUMS) {
    bool t = top[-1].v.num != 0.0 || top->v.num != 0.0;
    --top;
    top->v.num = t ? 1.0 : 0.0;
    top->aux = nullptr;
    calcTruth = t;
    NEXT;
  }
  goto general;
// Plain variables of procedures and modules (kinds 0, 2, 4, 6 by index, no
// subscripts) holding numbers: read, referenced and assigned here, with the
// same reference slot and cells the general form leaves.
opVar:
  if (end - pc >= 2 && !(pc[0] & 0x80)) {
    // A named global: the site's kept entry, found again only when stale.
    const uint8_t* after;
    const CalcVarSite* s = calcVarSiteHit(pc, end, &after);
    if (!s) s = calcVarSiteFill(pc, end, &after);
    if (!s) goto general;
    // The slot is filled first: when the general form takes over it fills the
    // slot again from the start.
    calcRefSlot = s->ref;
    VarCell* cell;
    int n = (s->flag >> 4) & 3;
    if (n == 0) {
      if (top >= stackEnd) goto general;
      cell = &static_cast<VarGlobalEntry*>(s->entry)->cell;
      ++top;
      top->type = CV_NUMBER;
      top->v.num = 0.0;
    } else {
      if (top - R < n - 1 || !(cell = calcVarSiteElement(s, top, n))) goto general;
      top -= n - 1;
    }
    pc = after;
    if (cell->tag == 0) {
      top->v.num = cell->u.num;
    } else {
      calcTop = top;
      varFetch(cell, 0);
      top = calcTop;
      stackEnd = calcStackEnd;
      if (__builtin_expect(calcStackOverflow, 0)) {
        err = CE_STACK;
        goto done;
      }
    }
    top->aux = cell;
    NEXT;
  }
  if (end - pc >= 2 && top < stackEnd && calcPlainRef(pc[0], pc[1])) {
    VarCell* cell = static_cast<VarCell*>(varResolve(&calcRefSlot, 0));
    if (cell && cell->tag == 0) {
      pc += 2;
      ++top;
      top->type = CV_NUMBER;
      top->v.num = cell->u.num;
      top->aux = cell;
      NEXT;
    }
  }
  goto general;
opVarRef:
  if (end - pc >= 2 && top < stackEnd && calcPlainRef(pc[0], pc[1])) {
    pc += 2;
    ++top;
    top->type = CV_VARREF;
    top->v.num = 0.0;
    top->aux = nullptr;
    NEXT;
  }
  goto general;
opAssign:
  if (top > R && top->type == CV_VARREF && top[-1].type == CV_NUMBER && (calcRefSlot.kind & 0xFFF9) == 0 &&
      !(calcRefSlot.sub1 | calcRefSlot.sub2 | calcRefSlot.sub3 | calcRefSlot.charPos)) {
    VarCell* cell = static_cast<VarCell*>(varResolve(&calcRefSlot, 0));
    if (cell && cell->tag == 0) {
      top->type = CV_NA;
      --top;
      cell->u.num = top->v.num;
      top->aux = nullptr;
      NEXT;
    }
  }
  goto general;
// Two texts at the top of the string stack, the first just below the second:
// joined where they lie, the second moved down over the first's terminator.
// Longer joins, and texts anywhere else, take the general form.
opJoin:
  if (top > R && top->type == CV_STRING && top[-1].type == CV_STRING && calcStrOnStack) {
    CalcValue* a = top - 1;
    size_t la = a->v.str.len, lb = top->v.str.len;
    if (la >= 1 && lb >= 1 && la + lb - 2 <= 1000 - 1 && a->v.str.ptr + la == top->v.str.ptr &&
        top->v.str.ptr + lb == calcStrStack + strstkused) {
      char* at = const_cast<char*>(a->v.str.ptr) + la - 1;
      std::memmove(at, at + 1, lb);
      a->v.str.len = static_cast<uint16_t>(la + lb - 1);
      strstkused -= 1;
      calcStrFree = static_cast<uint16_t>(calcStrFree + 1);
      top->type = CV_NA;
      --top;
      top->aux = nullptr;
      NEXT;
    }
  }
  goto general;
// A sum of plain numbers, the commonest list a formula sums: added here, the
// last argument first as the library's sum adds them, without the saved and
// restored accumulator of its general handler. Ranges, lists, texts, errors,
// not-available values, the database form and a map whose row 79 is not the
// library's sum take the general form.
opSum:
  if (pc < end && !calcRestricted) {
    const unsigned n = pc[0];
    const FnEntry* e = fnLookup(CALC_OP_SUM);
    if (n >= 1 && n != 255 && top + 1 - R >= static_cast<std::ptrdiff_t>(n) && e && e->fn == calcStatAggregate &&
        e->form == FN_COUNT && e->args == FN_ARGS_SELF) {
      CalcValue* const first = top - (n - 1);
      double s = 0.0;
      const CalcValue* c = top;
      while (c >= first && c->type == CV_NUMBER) s += (c--)->v.num;
      if (c < first) {
        calcArgs[1] = first->v.num;  // as the last number the handler took
        top = first;
        top->v.num = s;
        top->aux = nullptr;
        ++pc;
        NEXT;
      }
    }
  }
  goto general;
// A function of a fixed number of arguments and no bytes of its own: called
// here with the checks of the general form.
opFn: {
  // The opcode is the byte before pc, on every path into a label.
  const int op = pc[-1];
  const FnEntry* e = fnLookup(op);
  if (!e || (e->form & (FN_AT | FN_MARK | FN_COUNT)) || e->args >= FN_ARGS_SELF || top + 1 - R < e->args)
    goto general;
  calcTop = top;
  FnCall call{op, 0, 0, e->args, pc, end, 0};
  CalcValue* expect = top - e->args + 1;
  e->fn(call);
  top = calcTop;
  if (top >= R) top->aux = nullptr;
  stackEnd = calcStackEnd;
  if (call.bad || call.cur < pc || call.cur > end) {
    err = CE_BADCODE;
    goto done;
  }
  if (__builtin_expect(calcStackOverflow, 0)) {
    err = CE_STACK;
    goto done;
  }
  if (top != expect) {
    err = CE_STACK;  // the handler broke the stack discipline
    goto done;
  }
  pc = call.cur;
  NEXT;
}
opStr: {
  // An inline text: pushed here, as the general form would, without its call.
  const char* t = calcInlineText(&pc, end);
  if (!t) {
    err = CE_BADCODE;
    goto done;
  }
  calcTop = top;
  calcPushString(t);
  top = calcTop;
  if (__builtin_expect(calcStackOverflow, 0)) {
    err = CE_STACK;
    goto done;
  }
  NEXT;
}
general: {
  // The general form; a number path that failed has not moved pc, so the
  // opcode is the byte before it.
  const int op = pc[-1];
  calcTop = top;
  CalcRun run{code, end, R, len, nullptr, backJumps};
  err = calcEvalStep(op, pc - 1, &run);
  pc = run.pc;
  backJumps = run.backJumps;
  top = calcTop;
  // Only a variable just read carries its cell (a by-reference argument); a
  // value any other opcode made or changed does not.
  if (op != OP_VAR && top >= R) top->aux = nullptr;
  stackEnd = calcStackEnd;
  if (err) goto done;
  NEXT;
}
pastEnd:
  err = CE_BADCODE;
  goto done;
opEmbedEnd:
  calcEmbedAfter = pc;
opEnd:
#undef NEXT
#undef PUSHNUM
#undef TWONUMS
#undef ARITH
#undef CMPNUM

done:
  calcTop = top;
  if (__builtin_expect(err != 0 || top != R, 0)) {
    if (err) calcUnwind(R, err);
    if (calcTop != R) calcUnwind(R, CE_STACK);
    top = calcTop;
  }
  // Only the result's text, if any, stays taken from the string stores.
  if (strstkused != strMark.used || calcStrHeap != strMark.heap) calcStrSettle(strMark, top);
  if (__builtin_expect(calcNoFpeOnDiv0 == 1, 0) && top->type == CV_NUMBER && mathIsInf(top->v.num))
    calcSetError(CE_DOMAIN);
  calcLastError = top->type == CV_ERROR ? top->v.err : 0;
  --calcEvalDepth;
  calcEvalBase = savedBase;
  return top;
}

double calcEvalEmbedded(double x) {
  double savedTrial = calcGoalTrial, savedTarget = calcGoalTarget;
  const uint8_t* savedStart = calcEmbedStart;
  const uint8_t* savedAfter = calcEmbedAfter;
  const uint8_t* savedEnd = calcGoalEnd;
  calcGoalTrial = x;
  double r = 0.0;
  if (calcEmbedStart && calcGoalEnd && calcGoalEnd > calcEmbedStart) {
    CalcValue* v = calcEvalCompiled(calcEmbedStart, static_cast<size_t>(calcGoalEnd - calcEmbedStart));
    if (v->type == CV_NUMBER) r = savedTarget - v->v.num;
    calcPop();
  }
  calcGoalTrial = savedTrial;
  calcGoalTarget = savedTarget;
  calcEmbedStart = savedStart;
  calcEmbedAfter = savedAfter;
  calcGoalEnd = savedEnd;
  return r;
}
