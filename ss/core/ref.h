// Cell references and ranges: the reference text forms (R5C3, R[2]C1:4,
// budget.R1C1, range names), their parser into the reference registers, the
// current range that commands walk, worksheet and name lookup, and the hook
// through which the expression compiler reads references inside formulas.
// A reference number carries the absolute mark in bit 15; the cell number is
// in the low 14 bits. Compare numbers without their marks.
#pragma once
#include <cstddef>
#include <cstdint>

struct SheetRec;

enum : int16_t { SS_REF_ABS = int16_t(0x8000), SS_REF_NUM = 0x3FFF };

// The reference registers: the result of the parser, the name resolver and the
// reference walker. After a parse row 1 <= row 2 and column 1 <= column 2.
extern int16_t ssRefRow1, ssRefRow2, ssRefCol1, ssRefCol2;
extern SheetRec* ssRefSheet;
// The current range: the dispatcher resets it to the whole current worksheet
// before every command; commands narrow it and walk it.
extern int16_t ssRangeRow1, ssRangeRow2, ssRangeCol1, ssRangeCol2;
extern SheetRec* ssRangeSheet;
// Where the user started pointing out a range.
extern int16_t ssAnchorRow, ssAnchorCol;
// 1 while a formula is stored into a cell or a name is defined: the parser keeps
// the absolute marks in its results; 0 drops them.
extern int16_t ssKeepMarks;
// Index of the range name the last successful ssNameFind matched; 0 otherwise.
extern int16_t ssNameMatch;
// Set while a name is being defined: the token hook takes an unknown word as a
// new name (token type 0).
extern int16_t ssNameDefining;

// The row and column letters (message 32815) and the cell position formats made
// from them ("R%dC%d", "R[%d]C[%d]").
extern char ssRowLetter, ssColLetter;
extern char ssCellFormat[16];
extern char ssCellFormatAbs[24];
// Reads the letters from message 32815 (R and C when it has no two characters).
void ssRefLettersLoad();

// Sets the current range to the whole of a worksheet.
void ssRangeAll(SheetRec* sheet);

// 1 when the text is a cell or range reference or a range name (the registers
// then hold the range, ssRefSheet its worksheet), else 0.
int ssRangeParse(const char* text);
// ssRangeParse, then copies the registers into the current range whatever the
// result (callers stop on 0).
int ssRangeParseCurrent(const char* text);
// The whole text as an R/C reference on the current worksheet (no prefix, no names).
int ssRefParseRC(const char* text);
// Reads one range parameter of the compiled command: kind 0 a reference text,
// 1 a column count from the current column, 2 a row count from the current row;
// narrows the current range. 0 after an error message.
int ssParamRange(int kind);
// 1 and the worksheet when an open worksheet has that name (case ignored).
int ssSheetFind(const char* name, SheetRec** out);
// Index of the highest entry of the worksheet's name table with that name (case
// ignored), when it resolves; the registers then hold its range. 0 otherwise.
int ssNameFind(const char* name, SheetRec* sheet);
// 1 when name entry index of the worksheet resolves to a cell or range.
int ssNameResolve(SheetRec* sheet, int index);
// The rectangle of the anchor cell and the current cell, ordered, into the registers.
void ssPointedRange();
// Highest row with a row record holding cells; 1 when there is none.
int ssLastUsedRow(const SheetRec* sheet);
// Writes text padded with blanks to width at a column of the status row, in
// the colour attribute given (-1: the colour role ColorBackground).
void ssStatusField(const char* text, int column, int width, int attr = -1);

// The expression tokenizer's hook (installed with mode 3 by the module start):
// reads a reference, range name or other-sheet reference at the token start.
int ssTokenHook();
// Installs ssTokenHook in the tokenizer (hook mode 3).
void ssTokenHookInstall();
// True for the characters a reference or range name is read from (letters,
// digits and the reference punctuation of the character table).
bool ssIsRefChar(unsigned char c);
// The length of the word the tokenizer hook reads as a reference or range
// name at p: reference characters, and a sign right after an opening bracket.
size_t ssRefWordLength(const char* p);
