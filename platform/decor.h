// Window drawing primitives (frames, lines, pixels, polygons, patterned
// fills, the clip rectangle, the coordinate mode) and the modern-look
// decorations of cells: framed fields, buttons, check boxes, etched box lines
// and rules, icons, and the proportional caret and hit test.
#pragma once
#include <cstdint>

struct GioFill {
  int32_t pattern;      // 0 none, -10..6 the patterns, others solid
  int32_t colour;
  int32_t background;
  int32_t hasBackground;
};

struct GioPoint16 {
  int16_t x, y;
};

void gioFrameRect(int x0, int y0, int x1, int y1, int32_t colour);
void gioLine(int x0, int y0, int x1, int y1, int32_t colour);
void gioSetPixel(int x, int y, int32_t colour);
uint32_t gioGetPixel(int x, int y);
void gioPolygon(int count, const GioPoint16* points, int32_t colour);
void gioPatternRect(int x0, int y0, int x1, int y1, const GioFill* fill);
void gioPatternPolygon(int count, const GioPoint16* points, const GioFill* fill);
// Corners x0, y0, x1, y1 in any order; none removes the clip.
void gioSetClip(const int* rect);
void gioCoordAbsolute();
void gioCoordRelative();
int gioDpiX();
int gioDpiY();

void gioDrawDecor(int row1, int col1, int row2, int col2, int kind, int flag, int flag2, int widthCode);
// Box lines: columns and rows count from 0. The box's ring of cells inside
// the clip cells becomes blanks of the attribute carrying the box's lines in
// the cell words, so every display shows them; the window draws them as
// etched lines.
void gioDrawBoxLine(int col1, int row1, int col2, int row2, int attr, int dbl, int ccol1, int crow1, int ccol2,
                    int crow2);
void gioBoxClearBorder(int col1, int row1, int col2, int row2, int attr);
// Between these two, the lines of box after box join where they meet (tees
// and crosses); outside, a box's lines replace what its ring held. Pairs nest.
void gioBoxJoinBegin();
void gioBoxJoinEnd();
// Draws the frame lines of a cell word (0-based cell of the current window)
// in its foreground: single lines through the cell's middle, double ones at
// a third and two thirds of it, each with a white line one pixel right and
// down. Nothing for a word without lines.
void gioCellLines(int col, int row, uint32_t cell);
// The same for n cells that hold the same word, from (col, row) to the
// right, or down a column.
void gioCellLinesRun(int col, int row, int n, bool down, uint32_t cell);
void gioDrawRule(int col1, int col2, int row, int attr, int dbl);
void gioDrawArrowIcon(int col, int row);
void gioDrawScrollIcons(int row, int col, int attr);
void gioCaretAtChar(const char* text, int col, int count, int row);
int gioCharAtPixel(const char* text, int col, int x);
const char* gioFindTranslated(const char* text, const char* pattern);

// The field-drawing hook of the active module: non-zero means it drew the
// decoration itself (fallback: none).
extern int (*gioFieldDrawHook)(int row1, int col1, int row2, int col2, int kind);
// Row and column mapping routines of check boxes (set while views draw).
extern int (*gioColHook)(int col);
extern int (*gioRowHook)(int row);
// Tab width of the text editor, used when measuring proportional text.
extern int gioTabWidth;
