// The word processor's functions of the expression language: procedures and
// formulas read the cursor position, the document's names and the text at
// the cursor, insert text at the cursor and run cursor keys. Text crosses
// in a plain form where an escape character (message 10) stands for what is
// not a plain character; the style letters (message 1151) are the same both
// ways, so text read out with its fonts and written back gives the same codes.
#pragma once
#include <string>

struct CalcCursor;

enum {
  WP_MSG_CALC_ESCAPES = 10,   // escape, 244, tab, indent tab, paragraph end, font open, font close, end
  WP_MSG_CALC_FONT = 28,      // a font change: number, style letters
  WP_MSG_CALC_STYLES = 1151,  // set 0x20, set 0x40, clear 0x20, clear 0x40
  WP_CALC_READ_MAX = 240,
};

// The evaluator's slot 11 (extended codes 49, 50, 51, 98, 114).
int wpCalcCallback(int code, CalcCursor* c);
// Set while text of the document itself is evaluated (the compute command):
// the functions that change the document or move the cursor give error 4.
extern int wpCalcReadOnly;

// Information n (1 to 10) into *num or *text: 1 for a number, 2 for a text,
// 0 for a number outside the table.
int wpCalcInfo(int n, double* num, std::string* text);
// The text read at the cursor: count characters (-1: the rest of the
// paragraph), with the fonts when fonts is set; with move the cursor ends
// after what was read, else it stays.
std::string wpCalcGetText(int count, int fonts, int move);
// Inserts text at the cursor; 1 when done, 0 when stopped (memory, abort),
// -1 when a font change names a letter that is no style letter (nothing is
// inserted then).
int wpCalcPutText(const char* text);
// 1 when key is a cursor key of the word processor and was carried out.
int wpCalcKey(int key);
