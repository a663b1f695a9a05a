// The evaluator of compiled expression code and the hook tables through which
// modules (cells, ranges, fields, their own functions) and higher layers join it.
// Every run is bounded by the code's length: damaged code gives error 44 and an
// unbalanced stack error 43, never a read outside the code or the stack.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lang/values/value.h"

// Opcodes the evaluator and the compiler know by name.
enum : uint8_t {
  OP_END = 0, OP_AND = 1, OP_OR = 2, OP_EQ = 3, OP_EQNOCASE = 4, OP_CONTAINS = 5, OP_NOTCONTAINS = 6,
  OP_GT = 7, OP_GE = 8, OP_LT = 9, OP_LE = 10, OP_NE = 11, OP_JOIN = 12, OP_JOINBLANK = 13,
  OP_ADD = 14, OP_SUB = 15, OP_MUL = 16, OP_DIV = 17, OP_NOP18 = 18, OP_POW = 19,
  OP_STR = 20, OP_NUM = 21, OP_GLOBAL = 22, OP_UPLUS = 23, OP_FIELD = 24,
  OP_CELL = 25, OP_CELL_LAST = 28, OP_RANGE = 29, OP_SHEET = 30, OP_JUMPF = 31,
  OP_CASE = 32, OP_COND = 33, OP_RANGENAME = 34, OP_RANGETEXT = 35, OP_LONG = 36, OP_CONSTMARK = 37,
  OP_DBVALUE = 38, OP_MISC = 39, OP_NEG = 40, OP_JUMP = 41, OP_DUP = 42, OP_DROP = 43,
  OP_NOCASE = 44, OP_NOCOND = 45, OP_C0 = 46, OP_C1 = 47, OP_C2 = 48, OP_C5 = 49, OP_C10 = 50,
  OP_C12 = 51, OP_C100 = 52, OP_C1000 = 53, OP_EMPTY = 54, OP_ZERO = 55, OP_ONE = 56,
  OP_ASSIGN = 57, OP_POW2 = 58, OP_SHORT = 77, OP_PROC = 112, OP_BAD166 = 166, OP_ELSE = 167,
  OP_EMBEDEND = 180, OP_EVAL = 185, OP_BLANKS = 187, OP_BREAKS = 188, OP_BLANK1 = 189, OP_BREAK1 = 190,
  OP_PAREN = 191, OP_PARENOPEN = 192, OP_PARENCLOSE = 193, OP_CALLOPEN = 194, OP_CALLCLOSE = 195,
  OP_IFKW = 196, OP_IFFN = 197, OP_COMMA = 198, OP_EQ199 = 199, OP_C001 = 202, OP_C01 = 203,
  OP_C05 = 204, OP_C101 = 205, OP_EMBEDARG = 209, OP_VAR = 212, OP_VARREF = 213, OP_BAD214 = 214,
  OP_LONG238 = 238, OP_MEMBER = 239, OP_BAD240 = 240, OP_MODFN = 241, OP_LE242 = 242, OP_GE243 = 243,
  OP_MOD244 = 244, OP_MOD245 = 245, OP_DB246 = 246, OP_DB248 = 248, OP_STR249 = 249,
  OP_NOP250 = 250, OP_ITEM251 = 251, OP_ITEM252 = 252, OP_EMBED = 253, OP_EXT = 254, OP_BAD255 = 255,
};

// Code still to be read by a routine that takes its own operands.
struct CalcCursor {
  const uint8_t* cur;
  const uint8_t* end;
};

// Module hooks of the evaluator. Each slot starts at a fallback that makes the
// top cell (pushed if the slot is called to produce a value) error 4.
struct CalcHooks {
  int (*modOperands)(CalcCursor* code);                     // 0: opcodes 244, 245
  int (*modNoOperands)(CalcCursor* code, const uint8_t* op); // 1: opcode 241
  int (*cellFetch)(void* sheet, int row, int col);           // 2: writes the cell's value into the top cell
  long (*libValue)(const uint8_t* code);                    // 3
  int (*ext4)(int code, CalcCursor* c);                     // 4
  int (*fn5)(int code, CalcCursor* c);                      // 5
  int (*fn6)(int code, CalcCursor* c);                      // 6
  int (*criteria)(void* owner, int row);                    // 7: database forms of the statistics
  int (*fn8)(int code, CalcCursor* c);                      // 8
  int (*fn9)(int code, CalcCursor* c);                      // 9
  int (*ext10)(int code, CalcCursor* c);                    // 10
  int (*ext11)(int code, CalcCursor* c);                    // 11 (word processor)
  int (*rangeOperand)(int opcode, CalcCursor* code);        // 12: opcodes 29, 30, 34, 35
  // The database module's routines (opcodes 24, 38, 246-248, 251-252).
  int (*dbField)(CalcCursor* code);
  int (*dbValue)(CalcCursor* code);
  int (*dbOperands)(int opcode, CalcCursor* code);
  int (*dbItem)(int opcode);
};
extern CalcHooks calcHooks;
// The slots' fallbacks: a slot still holding its fallback has no module routine.
extern const CalcHooks calcHooksDefaults;
// The spreadsheet's current worksheet, handed to cellFetch for opcodes 25-28.
extern void* calcSheet;
void calcHooksReset();
// What a module switch does: slot 2 back to its fallback.
void calcHooksModuleSwitch();

// ---- Globals of the evaluator ---------------------------------------------
// The restricted mode of evaluations that run while a file opens: procedure
// calls, process starts, key runs, menus, drawing files, data exchange and
// connections end the evaluation with error 4. Set around such a run only.
extern int calcRestricted;
// 1 for an opcode (256 + n for extended code n) the restricted mode refuses.
int calcRestrictedRefuses(int code);
extern int16_t calcLastError;
extern int calcNoFpeOnDiv0;     // -1 until the first run
extern int calcDivZeroError;    // division preference: x/0 is error 11
extern int calcKeepFirst;       // the next comparison keeps its first operand
extern char calcTextBuf[1024];  // shared text buffer of joining and the functions
extern const uint8_t* calcEmbedStart;  // start of the current embedded expression
extern const uint8_t* calcEmbedAfter;  // position after its end (opcode 180)
// Where the code goes on after the last deferred argument (opcode 253): a
// call right there takes that argument as code, not as a cell.
extern const uint8_t* calcDeferredEnd;

// Runs len bytes of code (the end byte 0 within them). Leaves exactly one cell
// more on the stack than it found and returns it; calcLastError is 0 or the
// result's error code.
CalcValue* calcEvalCompiled(const uint8_t* code, size_t len);
// The check of stored code when a file that carries it is loaded (view
// files, definitions): 1 when the len bytes end with the end byte 0 and every
// opcode the check reaches is one the evaluator or the function map knows,
// with its operands, inline texts and jump targets inside the code; 0 for
// anything else (opcode 255 and the other invalid ones included). Field
// references (opcodes 24 and 38) are walked in their text and compiled forms;
// other operands that only a module reads (ranges, patterns, owner routines)
// end the check there: the evaluator bounds those at run time.
int calcCodeCheck(const uint8_t* code, size_t len);
// calcEvalCompiled, then frees the block (the run-time evaluation of a text).
CalcValue* calcEvalFree(uint8_t* code, size_t len);
double calcPower(double x, double y);
// Compares the two top cells (first the deeper one): -1, 0 or 1.
int calcCompareTop2();
// Objective routine of goal seeking: target - value of the embedded expression at x.
extern double calcGoalTrial;   // the value the trial-value opcode pushes
extern double calcGoalTarget;
extern const uint8_t* calcGoalEnd;  // end of the code holding the embedded expression
double calcEvalEmbedded(double x);

// Every error code the evaluator, the compiler and the function library
// raise; the text that explains code n is shared message 34768 + n. The
// message check of the tests reads this table: a new code goes in here and
// its text into the resources.
extern const int16_t calcErrorCodes[];
extern const int calcErrorCodeCount;
enum : int { CALC_MSG_ERROR_BASE = 34768 };

// Evaluation error codes (shared with the compiler).
enum : int16_t {
  CE_NOFUNC = 4, CE_DIV0 = 11, CE_NOCASE = 14, CE_NOCOND = 15, CE_DOMAIN = 18, CE_MEMORY = 28,
  CE_NOVAR = 34, CE_NOSTORE = 36, CE_CHARPOS = 37, CE_SUBSCRIPT = 38, CE_NOTREF = 39,
  CE_STACK = 43, CE_BADCODE = 44, CE_NOPROC = 52, CE_PROCNAME = 54, CE_VARMEM = 58,
};
