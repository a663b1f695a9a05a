// Argument access for the functions served outside the evaluator (data
// exchange, processes, file search, images, callbacks): open the current
// call's arguments, ask each one's class, read it, then release them all so
// the first cell is left for the result. Every reader checks its index and the
// cell's class: a read outside the call, or of the wrong class, gives 0 or the
// empty text, never a pointer into whatever the stack holds there.
#pragma once
#include <cstdint>

struct CalcValue;

// Classes argType reports.
enum : int {
  ARG_OTHER = -1,  // any other cell type, or an index outside the call
  ARG_NUMBER = 0,
  ARG_TEXT = 1,    // string and short string
  ARG_OBJECT = 10,
};

// The number of arguments of the open call (0 when none is open).
extern int argCount;

// Opens the call's n arguments (the last one on top): the top moves down to
// the first argument and the cells above it stay in place until argEnd. The
// new top, or null when n is 0 or less (then nothing moves).
CalcValue* argBegin(int n);
int argType(int i);
int32_t argInt(int i);      // toward zero; out of range wraps, never faults
uint32_t argUInt(int i);
double argNumber(int i);
const char* argString(int i);  // zero-ended; "" for no text
void* argObject(int i);        // the object or handle, null for none
// Releases argument i: i > 0 becomes not-available, the first becomes 0.
void argRelease(int i);
// Releases every argument, the last first (strings are given back in order),
// and closes the call: the first argument's cell is the top, holding 0 (with
// no arguments nothing changes). Returns x.
int argEnd(int x);
