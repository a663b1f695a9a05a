// Font change and character output of the byte printers. prFontChange makes
// a slot's font current: the old font's attribute texts and off text go out,
// the new font's on text and attribute texts follow, and the character
// routine that suits the font's translation kind becomes prPutChar. The
// character routines take codes of the printer side's code page; prSendText
// converts the program's Windows-1252 text to it first (prCodeFromAnsi).
#pragma once
#include <cstdint>

#include "print/printer.h"

enum : int {
  PR_MSG_CHANGE_FONT = 33814,  // change the font by hand: its name
  PR_PAGELEN_FAILED = -103,
};

// Set while the daisy-wheel head moves switch fonts themselves: no hand
// change is asked then.
extern int16_t prHeadMoving;
// The alternate character range (both 0: none).
extern uint16_t prAltCharLow, prAltCharHigh;

void prFontChange(int slot);
void prSelectCharOut();
// The character routines (prPutChar): each prints one code and moves
// prHeadCol on by prCharWidth.
void prCharOutTable(int code);
void prCharOutPrintable(int code);
void prCharOutSevenBit(int code);
void prCharOutStrings(int code);
void prCharOutRaw(int code);
// The translation table of kind 2 to 6 (128 entries for the codes 128 to
// 255: 0 unchanged, 1 blank, else the code to send); null for other kinds.
const uint8_t* prXlatKind(int kind);
// A Windows-1252 byte as a code of the printer side's page: below 128 as it
// is, above it by the inverse of kind 5; a character the page lacks is a blank.
uint8_t prCodeFromAnsi(uint8_t byte);
// The form-length command for the job's paper: 0 (also without a command),
// or -103 when it does not fit 50 bytes (nothing sent).
int prSendPageLength();
// Forgets the character routine state (tests and the job's start).
void prFontChangeReset();
