// Value cells of the expression evaluator, the value stack, the string stack
// and the argument fetchers every built-in function uses. Strings on the string
// stack (and in its heap overflow chain) are released strictly last-in-first-out:
// pop cells only through calcPop/calcCellRelease, never by moving calcTop alone.
#pragma once
#include <cstddef>
#include <cstdint>

// Type codes of a cell.
enum : uint32_t {
  CV_NUMBER = 0,
  CV_STRING = 1,    // str.ptr, str.len counts the terminating zero
  CV_NA = 2,        // not available; also every released cell
  CV_ERROR = 3,     // err
  CV_VOID = 4,      // no value
  CV_BUFFER = 5,    // buf.ptr (owned), buf.len
  CV_RANGE = 6,     // range; made only by module hooks
  CV_SHORTSTR = 7,  // counts as a string where met
  CV_VARREF = 8,    // the reference is calcRefSlot
  CV_BLANK = 9,
  CV_OBJECT = 10,   // obj, reference-counted through langUp.objAddRef/objRelease
  CV_HANDLE11 = 11,
  CV_HANDLE12 = 12,
};

// The range cell: a rectangular block of the active module's cells. The owner
// is handed back to the cell-fetch hook (CalcHooks::cellFetch).
struct CalcRange {
  void* owner;
  int16_t row1, row2, col1, col2;
};

struct CalcValue {
  union {
    double num;
    struct { char* ptr; uint16_t len; } str;
    int16_t err;
    struct { uint8_t* ptr; uint16_t len; } buf;
    CalcRange range;
    void* obj;  // types 10, 11, 12
  } v;
  uint32_t type;
  void* aux;  // opcode 212: the VarCell the value came from (by-reference parameters)
};

// ---- The value stack ----------------------------------------------------
// calcTop at rest points at cell 1 (cell 0 below it is a sentinel), so the top
// cell and the one below it can always be read. Every push is checked: a push
// with no room left sets calcStackOverflow and lands in a guard cell instead of
// writing past the array; the evaluator then ends with error 43.
extern CalcValue* calcStack;
extern int calcStackCells;   // usable cells (default 100, at least 50)
extern CalcValue* calcTop;
extern int calcStackOverflow;
extern CalcValue* calcStackEnd;  // the last usable cell

// The evaluator's fast push of a number; calcPushNumber when the stack is full.
void calcPushNumber(double x);
inline void calcPushNumberFast(double x) {
  if (calcTop < calcStackEnd) {
    ++calcTop;
    calcTop->type = CV_NUMBER;
    calcTop->v.num = x;
    calcTop->aux = nullptr;
  } else {
    calcPushNumber(x);
  }
}

// ---- The string stack -----------------------------------------------------
extern char* calcStrStack;
extern int calcStrStackSize;  // default 1024, at least 256
extern int strstkused;
extern uint16_t calcStrFree;
extern int calcStrOnStack;    // 1 new strings go on the string stack, 0 to the heap chain
extern void* calcStrHeap;     // head of the heap chain: {link, text}
extern uint16_t calcStrLen;   // preset length for the next calcSetString (0: strlen + 1)

// Where the string stores stood before a run of code, so that the run's end
// can give back the bytes no cell holds any more (a function that breaks the
// stack discipline may drop a text without releasing it).
struct CalcStrMark {
  int used;
  uint16_t free;
  int onStack;
  void* heap;
};
inline CalcStrMark calcStrMark() { return {strstkused, calcStrFree, calcStrOnStack, calcStrHeap}; }
// After a run that leaves only `result` above the cells there were at the
// mark: when result holds no text, the string bytes taken since the mark are
// given back. A text result, or stores that were released past the mark, are
// left as they are.
void calcStrSettle(const CalcStrMark& mark, CalcValue* result);

// ---- Argument globals (1-based; argument 1 is the first written) ----------
enum { CALC_MAX_ARGS = 256 };
extern double calcArgs[CALC_MAX_ARGS + 1];
extern int32_t calcArgInts[CALC_MAX_ARGS + 1];  // toward zero, held at the 32-bit limits
extern const char* calcText1;
extern uint16_t calcTextLen1;
extern const char* calcText2;
extern uint16_t calcTextLen2;
extern const char calcEmptyText[1];

// Allocates both stacks (cells, string bytes; raised to the minimums) and puts
// the top at rest. 1, or 0 when out of memory. calcStacksFree releases them.
int calcStacksInit(int cells, int strBytes);
void calcStacksFree();
// Puts the top back at rest and empties the string stores (tests, start-up).
void calcStacksReset();

// ---- Cell operations (on calcTop unless a cell is named) -----------------
void calcCellRelease();
void calcCellZero();
int calcSetString(const char* text);
int calcPushString(const char* text);
int calcPushStringLen(const char* text, int len);  // presets calcStrLen = len + 1
// Pops the top cell: what it owns is released, the cell is left as 0.0. Cells
// that own nothing (everything but texts, buffers and objects) are popped inline.
void calcPopOwning();
inline void calcPop() {
  CalcValue* c = calcTop;
  if (c->type < 32 && ((1u << c->type) & ((1u << CV_STRING) | (1u << CV_BUFFER) | (1u << CV_OBJECT))) == 0) {
    c->type = CV_NUMBER;
    c->v.num = 0.0;
    calcTop = c - 1;
  } else {
    calcPopOwning();
  }
}
void calcSetNumber(double x);
void calcPushNumber(double x);
void calcPushInt(uint32_t n);
// Pushes one cell (type CV_NA). Returns 0 on overflow (the guard cell is top).
int calcPush();
void calcPushType(uint32_t type);
void calcPushError(int code);

int calcArgsNum(int n);
int calcArgsInt(int n);
int calcArgNum();
int calcArgInt();
int calcArgStr();
int calcArgStr2();
void calcSetError(int code);
void calcErrNoFunction();
int calcNumSign(const CalcValue* cell);
int calcTopSign();

double calcIntToDouble(uint32_t n);
uint32_t calcTruncToInt(double x);
int32_t calcHighHalf(int32_t n);
int32_t calcIdentity(int32_t n);

// Moves the top cell's value down into dest (a cell of the stack below it),
// releasing dest and every cell between: what a function does when it leaves
// one result in place of its arguments. A text is carved again, so both string
// stores stay last-in-first-out; without memory for it dest holds error 28.
void calcMoveTopTo(CalcValue* dest);

// Copies the top cell into a new top cell: a string gets its own copy of the
// text, a buffer its own block, an object one more reference. 1, or 0 (the new
// cell holds error 28) when memory ran out.
int calcDupTop();

// True when the cell is a text (types 1 and 7).
inline bool calcIsText(const CalcValue* c) { return c->type == CV_STRING || c->type == CV_SHORTSTR; }

// ---- Truth tail ------------------------------------------------------------
// Predicates set calcTruth and end through calcTruthTail: not-available and
// errors stay; anything else becomes 1.0 when calcTruth is non-zero, else 0.0.
extern int calcTruth;
void calcTruthTail();

// ---- Print-job unit scaling (beside the cells, for the printer drivers) ----
// The print job record's two divisors and two multipliers (unsigned 16 bits).
struct PrUnits { uint16_t div1, div2, mul1, mul2; };
extern PrUnits* prUnitsJob;
long prUnitsScale(long a, int which);
