// The opcode map of the function library: one handler row per function opcode
// (0-255) and per extended code (256 + byte after 254). The evaluator reads the
// bytes that follow a function opcode (modifier byte, 255 marker, count byte) as
// the row's form says, checks that the stack holds the arguments, then calls the
// handler. A row's form must match the function's name-table entry (flags 0x02,
// 0x04, 0x08 and min != max), or compiled code and the evaluator disagree.
//
// How a group of functions joins the map (for the files lang/functions/fn_*.cpp and lang/system/fn_*.cpp):
//   1. Write the handlers: `static void fnSum(FnCall& c) { ... }`. A handler finds
//      its arguments on the value stack (the last argument on top), leaves exactly
//      one result cell in the place of its first argument and reports failures in
//      that cell (calcSetError), never by a message.
//   2. Describe them in a table of rows:
//        static const FnEntry rows[] = {
//          {79, FN_COUNT, FN_ARGS_COUNT, fnSum},      // sum of a list
//          {92, 0,        2,             fnFixed},    // number to text, n decimals
//        };
//   3. Define the group's registration function declared below, which calls
//      fnRegister(rows, std::size(rows)). Its empty stand-in lives in
//      lang/functions/fn_stubs.cpp: delete the stand-in in the same commit that adds yours.
// fnMapInit() (called by the evaluator before its first run) calls every group's
// registration function once. A function opcode without a handler is invalid code
// (error 44), so a missing group never crashes, it only fails its opcodes.
#pragma once
#include <cstddef>
#include <cstdint>

// Form bits of a row: which bytes follow the opcode in compiled code, in this order.
enum : uint8_t {
  FN_AT = 0x02,     // a modifier byte: 1 when written with a leading at sign, else 0
  FN_MARK = 0x04,   // an optional 255 marker byte (present when written with an at sign)
  FN_COUNT = 0x08,  // a count byte: the number of arguments written
};

// Argument count of a row: a fixed count 0..254, or one of these.
enum : uint8_t {
  FN_ARGS_COUNT = 255,  // as many as the count byte says
  FN_ARGS_SELF = 254,   // the handler checks the stack itself (calcDepth)
};

// What a handler receives. cur/end bound the code still to be read: a handler
// that reads further operands (an embedded expression, say) advances cur and
// never reads at or past end; calcCodeByte and friends do the bounds checks.
struct FnCall {
  int code;          // opcode, or 256 + extended code
  int at;            // the modifier byte, 0 when absent
  int marked;        // 1 when the 255 marker was present
  int count;         // the count byte, else the row's fixed count
  const uint8_t* cur;
  const uint8_t* end;
  int bad;           // set by a handler when the code is damaged: error 44 follows
};

typedef void (*FnHandler)(FnCall& call);

struct FnEntry {
  uint16_t code;  // 0-255 opcode, 256 + extended code
  uint8_t form;   // FN_AT | FN_MARK | FN_COUNT
  uint8_t args;   // fixed count, FN_ARGS_COUNT or FN_ARGS_SELF
  FnHandler fn;
};

enum { FN_MAP_SIZE = 512 };

// Enters the rows into the map (a later row for the same code replaces an earlier one).
void fnRegister(const FnEntry* rows, size_t count);
// Handlers that hand the code after their row's fixed bytes to a module or an
// owner, which reads operands of its own there: a group registers each such
// handler beside its rows. The check of stored code cannot step over what
// only the owner knows, so it stops at such a row.
void fnRegisterOwnCode(FnHandler fn);
int fnReadsOwnCode(const FnEntry* row);
// The row of a code, or null.
const FnEntry* fnLookup(int code);
// 1 when count arguments lie within what the function's name-table entry
// allows. A count byte outside it is damaged code: the handler, which trusts
// its row's form, would take cells that are not its arguments.
int fnCountFits(int code, int count);
// Registers every group once; fnMapReset empties the map (tests).
void fnMapInit();
void fnMapReset();
extern int fnMapReady;  // 1 once fnMapInit has run

// Bounded readers of the code after a function opcode: each returns 0 (and sets
// call.bad) when the operand would lie past the code's end.
int calcCodeByte(FnCall& call, int* out);
int calcCodeShort(FnCall& call, int* out);
// Cells of the value stack that belong to the running evaluation (above its base).
int calcDepth();
// Replaces the call's own argument cells (count of them on top; with none, one
// is pushed) with one cell holding error code.
void fnCallError(int count, int code);
// The arguments (text, n) with n on top: 1 with n in *n and its cell popped,
// the text in calcText1 (a number reads as the empty text); 0 when either
// could not be used (their merged not-available or error cell stays).
int fnArgsTextInt(int* n);

// ---- Registration functions of the groups --------------------------------
void fnRegisterMath();      // lang/functions/mathfn.cpp: arithmetic, trigonometry, random, choice, type tests, bits, range sizes
void fnRegisterStats();     // statistics over lists and ranges
void fnRegisterFinance();   // finance and goal seeking
void fnRegisterText();      // text functions
void fnRegisterDates();     // dates and times
void fnRegisterPhonetic();  // phonetic key
void fnRegisterSystem();    // system, input and module functions
void fnRegisterExtended();  // extended codes the evaluator computes itself, arrays, system variables
void fnRegisterExternal();  // extended codes handed to modules and services, connectivity, callbacks
void fnRegisterMenu();      // lang/menu/menulang.cpp: menu objects (extended codes 160-169)
// The statistics group's handler of opcodes 79 to 88. While it is the map's
// row of opcode 79 the evaluator adds a sum of plain numbers itself, in the
// order this one does.
void calcStatAggregate(FnCall& call);

// ---- Helpers of the library (lang/functions/mathfn.cpp) -------------------------------
extern int32_t calcRandomSeed;  // 367293 until start-up mixes in the clock
double calcRandom();            // next number in [0, 1)
// Mixes the time of day (hundredths since midnight) and the process id into
// the generator's state, once at start, so that copies of the program
// started at the same moment draw different numbers. The state stays
// positive and odd (from 0 the generator would give 0 for ever).
void calcRandomStart(int32_t hundredths, uint32_t processId);
double calcFactorial(double x);
double mathAtan2(double x, double y);
// calcArgNum / calcArgsNum(2), then the result cell becomes routine(arguments).
void calcMath1(double (*routine)(double));
void calcMath2(double (*routine)(double, double));
