// The value stack, the string stack with its heap overflow chain, the cell
// helpers and the argument fetchers. The string stores are strictly LIFO and a
// string cell does not know where its text lives: calcStrOnStack decides, so
// every string must be released in the reverse order of its creation.
#include "lang/values/value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "lang/values/langup.h"

// Keeps the evaluator's operands in an array of typed cells and their texts in two stores beside
// it. calcPush opens a cell, the setters fill it, the argument fetchers turn the topmost cells
// into plain globals, and calcPop gives back what a cell owns. calcStacksInit must have succeeded
// before the cells are used. calcSetNumber and calcSetString overwrite the top cell without
// releasing it, so by then it must own nothing.
CalcValue* calcStack;
int calcStackCells;
CalcValue* calcTop;
int calcStackOverflow;
CalcValue* calcStackEnd;          // last usable cell
static CalcValue* calcGuardLast;  // last guard cell beyond it
enum { CALC_GUARD_CELLS = 4 };

char* calcStrStack;
int calcStrStackSize;
int strstkused;
uint16_t calcStrFree;
int calcStrOnStack = 1;
void* calcStrHeap;
uint16_t calcStrLen;

double calcArgs[CALC_MAX_ARGS + 1];
int32_t calcArgInts[CALC_MAX_ARGS + 1];
const char* calcText1;
uint16_t calcTextLen1;
const char* calcText2;
uint16_t calcTextLen2;
const char calcEmptyText[1] = {0};
int calcTruth;
PrUnits* prUnitsJob;

int calcStacksInit(int cells, int strBytes) {
  calcStacksFree();
  if (cells < 50) cells = 50;
  if (strBytes < 256) strBytes = 256;
  if (strBytes > 65535) strBytes = 65535;  // calcStrFree is 16 bits
  // With 50 cells the array has 56: index 0 is the sentinel, 1 the resting top, 51 the last usable
  // cell and 52 to 55 the guards. So 50 pushes from rest succeed.
  calcStack = static_cast<CalcValue*>(memAllocZero(sizeof(CalcValue) * (cells + 2 + CALC_GUARD_CELLS)));
  calcStrStack = static_cast<char*>(memAlloc(strBytes));
  if (!calcStack || !calcStrStack) {
    calcStacksFree();
    return 0;
  }
  calcStackCells = cells;
  calcStrStackSize = strBytes;
  calcStackEnd = calcStack + cells + 1;
  calcGuardLast = calcStackEnd + CALC_GUARD_CELLS;
  calcStacksReset();
  return 1;
}

void calcStacksFree() {
  if (calcStack) {
    while (calcTop > calcStack + 1) calcPop();
  }
  memFree(&calcStack);
  memFree(&calcStrStack);
  calcTop = nullptr;
  calcStackCells = 0;
  calcStrStackSize = 0;
}

void calcStacksReset() {
  if (calcStack && calcTop) {
    while (calcTop > calcStack + 1) calcPop();
  }
  // Blocks that no popped cell gave back are still chained here. A block starts with its link,
  // which has to be read before the block is freed.
  while (calcStrHeap) {
    void* next;
    std::memcpy(&next, calcStrHeap, sizeof next);
    std::free(calcStrHeap);
    calcStrHeap = next;
  }
  if (calcStack) {
    calcTop = calcStack + 1;
    calcStack[0].type = CV_NA;
    calcStack[1].type = CV_NA;
  }
  strstkused = 0;
  calcStrFree = static_cast<uint16_t>(calcStrStackSize);
  calcStrOnStack = 1;
  calcStrLen = 0;
  calcStackOverflow = 0;
}

// ---- Cells -------------------------------------------------------------------

static void calcStrRelease(uint16_t len) {
  // The flag tells where the newest text lies. With 1000 of 1024 bytes used, a 30-byte text opens
  // the heap chain, and a 5-byte text after it goes there too although 24 bytes are free;
  // otherwise a release could not tell which store to take from.
  if (calcStrOnStack) {
    if (len < 1 || len > strstkused) {
      langUp.assertFail("l > 0 && l <= strstkused", "calcfunc", 135);
      return;
    }
    calcStrFree = static_cast<uint16_t>(calcStrFree + len);
    strstkused -= len;
    return;
  }
  void* head = calcStrHeap;
  if (!head) {  // a release with nothing on the heap chain: the stores disagree
    langUp.assertFail("calcStrHeap", "calcfunc", 140);
    return;
  }
  void* next;
  std::memcpy(&next, head, sizeof next);
  std::free(head);
  calcStrHeap = next;
  if (!next) calcStrOnStack = 1;
}

// Both checks come before anything is freed. If fewer bytes are in use than at the mark, or its
// heap head has left the chain, the old counters would claim texts already released, so nothing is
// changed.
void calcStrSettle(const CalcStrMark& mark, CalcValue* result) {
  // A text result's bytes are the newest; nothing is known of what lies beneath.
  if (calcIsText(result) || strstkused < mark.used) return;
  // The heap chain must still hold the mark's head beneath what came since.
  for (void* b = calcStrHeap; b != mark.heap; std::memcpy(&b, b, sizeof b))
    if (!b) return;
  while (calcStrHeap != mark.heap) {
    void* next;
    std::memcpy(&next, calcStrHeap, sizeof next);
    std::free(calcStrHeap);
    calcStrHeap = next;
  }
  strstkused = mark.used;
  calcStrFree = mark.free;
  calcStrOnStack = mark.onStack;
}

void calcCellRelease() {
  CalcValue* c = calcTop;
  switch (c->type) {
    case CV_STRING: calcStrRelease(c->v.str.len); break;
    case CV_BUFFER: std::free(c->v.buf.ptr); break;
    case CV_OBJECT: if (c->v.obj) langUp.objRelease(c->v.obj); break;
    default: break;
  }
  c->type = CV_NA;
}

void calcCellZero() {
  calcCellRelease();
  calcTop->type = CV_NUMBER;
  calcTop->v.num = 0.0;
}

// Copies text into the current store and makes it the top cell. A preset calcStrLen is used up
// even when the call fails, so it cannot reach the next string. With a preset, zeros inside the
// text are kept and the last byte copied must be the terminator, as none is added. Error 28 means
// over 65535 bytes or no memory.
int calcSetString(const char* text) {
  size_t want = calcStrLen ? calcStrLen : std::strlen(text) + 1;
  calcStrLen = 0;
  if (want > 65535) {
    calcTop->type = CV_ERROR;
    calcTop->v.err = 28;
    return 0;
  }
  uint16_t len = static_cast<uint16_t>(want);
  char* dst;
  if (calcStrOnStack && len <= calcStrFree) {
    dst = calcStrStack + strstkused;
    calcStrFree = static_cast<uint16_t>(calcStrFree - len);
    strstkused += len;
  } else {
    char* block = static_cast<char*>(std::malloc(len + sizeof(void*)));
    if (!block) {
      calcTop->type = CV_ERROR;
      calcTop->v.err = 28;
      return 0;
    }
    // Cleared after the allocation succeeded: with the flag at 0 and an empty chain, the next
    // release would find no head.
    calcStrOnStack = 0;
    std::memcpy(block, &calcStrHeap, sizeof(void*));
    calcStrHeap = block;
    dst = block + sizeof(void*);
  }
  std::memmove(dst, text, len);
  calcTop->type = CV_STRING;
  calcTop->v.str.ptr = dst;
  calcTop->v.str.len = len;
  return 1;
}

// On overflow the top still moves on into the guard cells, so a caller that ignores the result
// writes inside the array. At the last guard it stays, and that cell is released before reuse.
int calcPush() {
  if (calcTop >= calcStackEnd) {
    calcStackOverflow = 1;
    if (calcTop < calcGuardLast)
      ++calcTop;
    else
      calcCellRelease();
    calcTop->type = CV_NA;
    calcTop->aux = nullptr;
    return 0;
  }
  ++calcTop;
  calcTop->type = CV_NA;
  calcTop->aux = nullptr;
  return 1;
}

int calcPushString(const char* text) {
  calcPush();
  return calcSetString(text);
}

int calcPushStringLen(const char* text, int len) {
  calcPush();
  calcStrLen = static_cast<uint16_t>(len + 1);
  return calcSetString(text);
}

void calcPopOwning() {
  calcCellZero();
  --calcTop;
}

void calcSetNumber(double x) {
  calcTop->type = CV_NUMBER;
  calcTop->v.num = x;
}

void calcPushNumber(double x) {
  calcPush();
  calcSetNumber(x);
}

void calcPushInt(uint32_t n) { calcPushNumber(static_cast<double>(n)); }

void calcPushType(uint32_t type) {
  calcPush();
  calcTop->type = type;
}

void calcPushError(int code) {
  calcPush();
  calcTop->type = CV_ERROR;
  calcTop->v.err = static_cast<int16_t>(code);
}

// Converts a double to a whole number toward zero, held at the 32-bit limits
// (not a number gives 0): the one conversion every integer argument goes
// through, so no conversion is undefined and no count or start ever wraps to
// a small one. A caller whose own limit is smaller clamps again.
static int32_t calcToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Takes n arguments into calcArgs, the last one first, and leaves the top on argument 1's cell,
// ready for the result. Texts and other cells without a number count as 0.0 and do not fail. For
// not-available, error 7, error 9 the loop meets 9, then 7, and the cell ends as error 7: the
// first written error wins, also over not-available.
int calcArgsNum(int n) {
  if (n < 1) return 1;
  if (n > CALC_MAX_ARGS) n = CALC_MAX_ARGS;
  int failed = 0;
  int16_t code = 0;
  for (int k = n; k >= 1; --k) {
    CalcValue* c = calcTop;
    switch (c->type) {
      case CV_NUMBER: break;
      case CV_NA: calcCellZero(); failed = 1; break;
      case CV_ERROR: code = c->v.err; calcCellZero(); failed = 1; break;
      default: calcCellZero(); break;
    }
    calcArgs[k] = calcTop->v.num;
    --calcTop;
  }
  ++calcTop;
  if (!failed) return 1;
  calcTop->type = code ? CV_ERROR : CV_NA;
  calcTop->v.err = code;
  return 0;
}

int calcArgsInt(int n) {
  int ok = calcArgsNum(n);
  if (n > CALC_MAX_ARGS) n = CALC_MAX_ARGS;
  for (int k = 1; k <= n; ++k)
    calcArgInts[k] = calcToInt32(calcArgs[k]);
  return ok;
}

int calcArgNum() { return calcArgsNum(1); }
int calcArgInt() { return calcArgsInt(1); }

// calcText1 points at the cell's own text, so it holds until that cell is released. Any other cell
// gives the empty text, length 1 for its terminator, and fails for not-available or an error.
int calcArgStr() {
  if (calcIsText(calcTop)) {
    calcText1 = calcTop->v.str.ptr;
    calcTextLen1 = calcTop->v.str.len;
    return 1;
  }
  calcText1 = calcEmptyText;
  calcTextLen1 = 1;
  return calcArgNum();
}

// On success both argument cells stay on the stack, as the texts may point into them. On failure
// calcArgsNum folds the two into one cell holding the error or not-available.
int calcArgStr2() {
  if (calcArgStr()) {
    calcText2 = calcText1;
    calcTextLen2 = calcTextLen1;
    calcText1 = calcEmptyText;
    calcTextLen1 = 1;
    CalcValue* below = calcTop - 1;
    if (below->type != CV_NA && below->type != CV_ERROR) {
      if (calcIsText(below)) {
        calcText1 = below->v.str.ptr;
        calcTextLen1 = below->v.str.len;
      }
      return 1;
    }
  }
  calcArgsNum(2);
  return 0;
}

void calcSetError(int code) {
  if (calcTop->type == CV_ERROR) return;
  calcCellZero();
  calcTop->type = CV_ERROR;
  calcTop->v.err = static_cast<int16_t>(code);
}

void calcErrNoFunction() { calcSetError(4); }

int calcNumSign(const CalcValue* cell) {
  double x = cell->v.num;
  return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

int calcTopSign() {
  if (calcTop->type == CV_NUMBER) return calcNumSign(calcTop);
  calcArgNum();
  return 0;
}

double calcIntToDouble(uint32_t n) { return static_cast<double>(n); }
// Whole number toward zero, wrapping modulo 2^32 (not a number and values
// beyond 2^63 give 0), for the words that are bit patterns, not counts.
uint32_t calcTruncToInt(double x) {
  // 9.2e18 lies just under 2^63, which keeps the 64-bit cast defined. -1.0 gives 4294967295, and
  // 4294967297.0 gives 1.
  if (!(x > -9.2e18 && x < 9.2e18)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(x));
}
int32_t calcHighHalf(int32_t n) { return n >> 16; }
int32_t calcIdentity(int32_t n) { return n; }

void calcMoveTopTo(CalcValue* dest) {
  if (dest >= calcTop) return;
  CalcValue v = *calcTop;
  char* text = nullptr;
  if (v.type == CV_STRING) {
    // Copied aside because the top text is the newest: its bytes must be released before the cells
    // below can be, and are then free for reuse.
    text = static_cast<char*>(std::malloc(v.v.str.len ? v.v.str.len : 1));
    if (text) std::memcpy(text, v.v.str.ptr, v.v.str.len ? v.v.str.len : 1);
    calcPop();
  } else {
    calcTop->type = CV_NA;  // what it owns moves with the value
    --calcTop;
  }
  while (calcTop > dest) calcPop();
  calcCellRelease();
  if (v.type != CV_STRING) {
    *calcTop = v;
    calcTop->aux = nullptr;
    return;
  }
  if (!text) {
    calcSetError(28);
    return;
  }
  calcStrLen = v.v.str.len ? v.v.str.len : 1;
  calcSetString(text);
  std::free(text);
}

int calcDupTop() {
  CalcValue* src = calcTop;
  if (!calcPush()) return 0;
  CalcValue copy = *src;
  switch (copy.type) {
    case CV_STRING:
      calcStrLen = copy.v.str.len;
      return calcSetString(copy.v.str.ptr);
    case CV_BUFFER: {
      uint8_t* block = static_cast<uint8_t*>(std::malloc(copy.v.buf.len ? copy.v.buf.len : 1));
      if (!block) {
        calcTop->type = CV_ERROR;
        calcTop->v.err = 28;
        return 0;
      }
      if (copy.v.buf.len) std::memcpy(block, copy.v.buf.ptr, copy.v.buf.len);
      copy.v.buf.ptr = block;
      break;
    }
    case CV_OBJECT:
      if (copy.v.obj) langUp.objAddRef(copy.v.obj);
      break;
    default: break;
  }
  *calcTop = copy;
  return 1;
}

void calcTruthTail() {
  if (calcTop->type == CV_NA || calcTop->type == CV_ERROR) return;
  // Released before the number is written, or a text's bytes would stay taken.
  calcCellRelease();
  calcSetNumber(calcTruth ? 1.0 : 0.0);
}

long prUnitsScale(long a, int which) {
  if (a == 0) return 0;
  if (!prUnitsJob) return a;
  long den = which ? prUnitsJob->div1 : prUnitsJob->div2;
  long num = which ? prUnitsJob->mul1 : prUnitsJob->mul2;
  if (den == 0) return a;  // a job record without divisors scales nothing
  // One extra decimal digit is carried for rounding: a = 3, num = 1, den = 2 gives 15, then 20 /
  // 10 = 2.
  return (a * num * 10 / den + 5) / 10;
}
