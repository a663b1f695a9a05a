// The daisy-wheel printer family: character printers that strike one
// character at a time and print no graphics. The page's text runs, justified
// runs and rules are queued in the page text list and printed top-down by
// dwFlush at the page's end; pictures and boxes are dropped. Rules are runs of
// underscores (or underlined blanks), head moves use the description's
// commands or a carriage return and fillers, and in pitch mode the character
// pitch command follows every change of the advance.
#pragma once
#include <cstdint>

#include "print/drivers/family.h"
#include "print/base/textlist.h"

// Pitch mode: while set, dwSetPitch sends the pitch command on every change
// of the advance, and characters of a font with a width table are centred
// in their width. The flush sets it when the description has a pitch command.
extern int16_t dwPitchMode;
// Set while a justified run of an underlined font is printed on a printer
// without underline strings: the filler of a move across is "_".
extern int16_t dwUnderlineFill;

// Prints and frees the page's items in order: 0; -1 stopped, -2 cancelled
// (what is left stays queued for the page reset).
int dwFlush();
// Prints one item once for each colour plane of its font's pen, then frees it.
void dwPrintText(PrTextItem* item);
void dwPutText(const PrTextItem* item);
void dwPutJustified(const PrTextItem* item);
// The current font's bold, underline, double underline and strike-through
// strings (the last two not around a justified run, kind 8): on, or off.
void dwAttrOn(int kind);
void dwAttrOff(int kind);
// Makes w the character advance: 0 when it already was (nothing sent); w
// outside pitch mode; in pitch mode what the pitch command could not carry
// (0 when it carried all), or -1 when it does not fit 80 bytes (nothing sent,
// the advance changed all the same).
int dwSetPitch(int w);
// The family's head moves to an absolute column or row in dots: 1 moved (or
// no move needed), 0 not moved (left of the margin, upward, a command that
// does not fit, no font or a filler of no width for a filler move).
int dwMoveAcross(int column);
int dwMoveDown(int row);

extern const PrFamilyOps prDaisyOps;
