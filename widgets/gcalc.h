// The pop-up calculator every module can open over its screen: a formula mode
// (an expression typed in a three-line box, F5 works it out) and a key mode
// (a desk calculator with a pending operator, percent keys, a memory and four
// number bases). The last result is left as the macro of key code 769.
#pragma once

struct EdWork;

// Runs the calculator until F10 or Escape; inside itself it returns arg at once.
int gcalcRun(int arg);

// Services of the language layer; each slot has a plain fallback.
struct GcalcUpcalls {
  // Compiles and works out a formula. Returns 0 with the value (kind 0 a
  // number in *num, 1 a text in text, cap bytes); 1 a syntax error (*error
  // its code, *errAt its offset); 2 an evaluation error (its message shown).
  // *warning is set when the compiler warned. Fallback: 1 with error 1.
  int (*formula)(const char* src, int* kind, double* num, char* text, int cap, int* error, int* errAt, int* warning);
  // Reads a decimal number with the configured separator (fallback strtod).
  double (*parseNumber)(char* text);
  char (*decimalChar)();  // the configured decimal separator (fallback '.')
};
extern GcalcUpcalls gcalcUp;
void gcalcUpcallsReset();

// The module's key hook of the formula box (the database installs its own);
// a result other than 3 answers for the key.
extern int (*gcalcModuleKeyHook)(EdWork* ed);

// The state the tests look at.
struct GcalcState {
  int open, mode, shownMode, quit;
  double value, acc, memory;
  int memorySet, pending, op, entering;
  char display[40];
  int decimals, base;
  char expLetter;
};
extern GcalcState gcalc;
