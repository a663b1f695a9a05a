// What a cell looks like: its display form (a number to format, a text, or
// empty), the repeat rule of labels that begin with a backslash, and numbers
// formatted by the cell's kind and attribute words.
#pragma once
#include <cstdint>

struct SheetRec;

enum : int { SS_DISP_NUMBER = 0, SS_DISP_TEXT = 1, SS_DISP_EMPTY = 2 };
enum : int { SS_MSG_NOT_AVAILABLE = 2, SS_MSG_ERROR = 3 };

extern int16_t ssDispForm;
extern double ssDispValue;
extern char ssDispText[241];
extern uint16_t ssDispKind;
extern uint16_t ssDispAttr;
extern int16_t ssDispLocked;
extern int16_t ssDispDone;
// 1 while the window being painted shows formulas instead of values.
extern int16_t ssShowFormulas;

// Fetches the cell and sets the display globals; always 1.
int ssCellDisplay(SheetRec* sheet, int row, int col);
// ssCellDisplay, then the repeat rule of labels beginning with a backslash.
int ssCellText(SheetRec* sheet, int row, int col);
// Formats ssDispValue into ssDispText for a field of width characters (0: the
// formatter's natural width) by ssDispAttr and ssDispKind.
void ssValueText(int width);
// How a character of a cell's text shows on the screen, on paper and in the
// shown-text and document exports: a line break or a tab is a blank, so a
// row stays one line and no control byte reaches a display, which would
// draw a frame piece for it. The data exports keep them in quotes.
inline char ssShownChar(char c) { return c == '\n' || c == '\r' || c == '\t' ? ' ' : c; }
// ssValueText for paper: the natural text where the column holds it in
// characters, else the text the window shows in that column without its
// padding, but with the blank a right-aligned number keeps after it. The
// printer then measures it in its font; it must not format at the natural
// width and star a number the window shows whole.
void ssValueTextForColumn(const SheetRec* sheet, int col);
