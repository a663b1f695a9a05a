// Extended functions (opcode 254 and a code byte) that the evaluator computes
// itself, and the run-time state they read that other parts of the language
// fill: the callback register blocks and the system commands' results.
#pragma once
#include <cstdint>

// The callback register blocks: the eleven words the running callback
// received from its caller, and the eleven that go back (codes 56 and 55).
enum : int { CALC_CB_WORDS = 11 };
extern uint32_t calcCbReceived[CALC_CB_WORDS];
extern uint32_t calcCbResult[CALC_CB_WORDS];

// What the system commands leave for the functions (0 and no text until they
// run): the end-of-file flags of procedure file slots 1-20, the last read
// count, the last command result code and error text (owned, null for none),
// and the error number of the last failed automation member call.
enum : int { PF_FILE_SLOTS = 20 };
extern uint16_t pfSlotEof[PF_FILE_SLOTS + 1];
extern uint16_t pfReadCount;
extern uint16_t pfResultCode;
extern char* pfErrorText;
extern int16_t calcObjError;

// Message numbers of the call by name.
enum : int {
  CALC_MSG_NO_PROC = 35012,     // no procedure of that name
  CALC_MSG_PROC_ARGS = 35195,   // wrong argument count: the name and the declared count
};

// The array functions (lang/system/fn_arrays.cpp), registered with the extended group.
void fnRegisterArrays();

// The element of an array at 0-based indexes (checked by the caller): null
// when it was never stored, unless create is set (then the missing tables and
// a zero element are made; null only when memory ran out).
struct VarArrayDesc;
struct VarCell;
VarCell* arrElementAt(VarArrayDesc* d, const int* idx, bool create);
