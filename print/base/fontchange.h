// Font change and character output of the byte printers. prFontChange makes
// a slot's font current: the old font's attribute texts and off text go out,
// the new font's on text and attribute texts follow, and the character
// routine that suits the font's translation kind becomes prPutChar. The
// character routines take codes of the printer side's code page; prSendText
// converts the program's Windows-1252 text to it first (prCodeFromAnsi).
#pragma once
#include <cstdint>

#include "print/base/printer.h"

enum : int {
  PR_MSG_CHANGE_FONT = 33814,  // change the font by hand: its name
  PR_PAGELEN_FAILED = -103,
};

// Translation kinds (item 212 of a font) past the printer side's code page:
// the character set the printer was put into by the description's start
// string, into which the program's Windows-1252 text goes directly.
enum : int {
  PR_XLATE_SEVENBIT = 7,  // seven bits: other letters as their unaccented forms
  PR_XLATE_ANSI = 10,     // Windows-1252, byte for byte
  PR_XLATE_LATIN1 = 11,   // ISO 8859-1: the signs at 0x80-0x9F spelled out
  PR_XLATE_UTF8 = 12,     // UTF-8, the encoding of a Linux text printer or file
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
// Prints one character of the program's Windows-1252 text through the
// current font's character set: a character the set cannot show goes out as
// its plain-letter stand-in (prFallbackText), never as a blank. The head
// moves on by prCharWidth for each character printed.
void prPutText(uint8_t byte);
// In a fixed font, a stand-in longer than one letter ("EUR" for the euro
// sign) takes the place of as many of the blanks that follow it in its run
// (prStandInOwed counts them; a run starts it at 0), so the text after a
// stretch of blanks keeps its column; the last blank of a stretch is always
// printed. 1 when text[i] is such a blank, to be left out.
extern int prStandInOwed;
int prStandInTakes(const uint8_t* text, int i, int count);
// The ASCII stand-in of a Windows-1252 character from 128 up: a letter's
// unaccented form ("e" for e acute, "ss" for sharp s), a sign's usual
// letters ("EUR", "GBP", "(c)"), "?" where there is none.
const char* prFallbackText(uint8_t byte);
// The form-length command for the job's paper: 0 (also without a command),
// or -103 when it does not fit 50 bytes (nothing sent).
int prSendPageLength();
// Forgets the character routine state (tests and the job's start).
void prFontChangeReset();
