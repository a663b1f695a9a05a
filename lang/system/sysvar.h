// The numbered system variables 0-120: a fixed table that maps each number to
// the global holding it, its kind and whether procedures may write it. Formulas
// reach them through extended code 132, the system commands through
// sysVarCommand. Every refused access shows message 35048 and answers 0.
#pragma once
#include <array>
#include <cstdint>

enum : int {
  SYSVAR_COUNT = 121,
  SYSVAR_MSG_REFUSED = 35048,
  SYSVAR_LINE_BUF = 132,  // the line buffer held while variable 0 is set
};

// Variables whose owners keep them as plain words of their own meaning (the
// executor, the interpreter, printing ...): numbers here, by variable number,
// until an owner points the table at a global of its own. sysVarReset puts the
// start values back.
extern std::array<int32_t, SYSVAR_COUNT> sysVarWords;
// Plain texts of the same kind (78-80, 88, 99, 100, 111).
enum : int { SYSVAR_TEXT_MAX = 32 };
extern char sysVarTexts[SYSVAR_COUNT][SYSVAR_TEXT_MAX];
// The line buffer of variable 0 (null while variable 0 is 0).
extern char* sysMenuLineBuf;

// Reads variable n and, when write is set, writes it afterwards with newText
// (a text value) or newNumber (when newText is null). 1: *outNumber holds the
// value from before the write; 2: *outText does (a copy kept until the next
// text answer); 0: refused, message 35048 shown.
int sysVarAccess(int n, int write, const char* newText, double newNumber, const char** outText,
                 double* outNumber);
// The system commands' form: with push set, pushes variable n onto the value
// stack; otherwise writes it, a text variable from newText and any other from
// newNumber (the interpreter's answer text and number). 1, or 0 when refused.
int sysVarCommand(int push, int n, double newNumber, const char* newText);
// The value of a numeric variable as it reads (0 for a text or no variable),
// without a message (the functions that show the same values).
double sysVarNumber(int n);
// Start values of the plain words and texts; frees the line buffer.
void sysVarReset();
