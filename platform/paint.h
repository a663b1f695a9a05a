// The text painter and drawing primitives of the current window: style font
// slots, text runs in plain and modern look, graphics-font text, rectangle
// fills, the clip switch and the pixel scroll. Every primitive draws twice:
// into the window at +(areax, areay) and into its off-screen copy.
#pragma once
#include <cstdint>

#include "host/host.h"

struct GioWindow;

// Alignment of the next modern-look run; reset to left after every run.
enum : int { GIO_ALIGN_LEFT = 0x4000, GIO_ALIGN_RIGHT = 0x8000, GIO_ALIGN_CENTRE = 0xC000 };

extern int gioTextAlign;
extern int gioSelStart, gioSelEnd;   // highlighted characters of the next run; none when equal
extern int gioKeywordColour;         // colour program text by its words
extern int gioStyleCurrent;          // the style last selected (full value)
extern int gioSlotCurrent;           // its slot number

// Draws one line of program text with its words coloured; installed by the
// language layer (fallback: none, the text is drawn plainly).
typedef void (*GioKeywordPainter)(HostDc* dc, int x, int y, const char* text, int n, uint32_t colour);
extern GioKeywordPainter gioKeywordPainter;

void gioStyleSelect(int style);
void gioTextDraw(const char* text, int n, int x, int y, uint32_t bg, uint32_t fg);
void gioTextCells(HostDc* dc, int x, int y, const char* text, int n);
void gioKeywordText(HostDc* dc, int x, int y, const char* text, int n, uint32_t colour);
void gioGfxText(const char* text, int n, int x, int y, uint32_t colour);
void gioFillRect(int x1, int y1, int x2, int y2, uint32_t colour);
void gioFillRectCells(int x1, int y1, int x2, int y2, uint32_t colour);
void gioClipOff();
void gioClipOn();
void gioScrollPixels(int x, int y, int width, int height, int dx, int dy, uint32_t fill);

// Fixed font at the current cell size in which the line-graphics codes
// (0x01..0x1F, 0x7F) show as box lines; every look draws those codes with it.
HostFont* gioGraphicFont();
// Fixed text font at the current cell size (Windows-1252): the modern look's
// cell font where a module keeps text in cells.
HostFont* gioFixedTextFont();
// True for the codes drawn from the graphic font.
inline bool gioIsGraphicCode(uint8_t c) { return c < 0x20 || c == 0x7F; }
// Draws n characters cell by cell from (x, y) with the selected font, the
// line-graphics codes with the graphic font; clipped to the cells; an opaque
// background fills every cell.
void gioCellText(HostDc* dc, int x, int y, const char* text, int n, int cellw, int cellh);

// Hides the caret before drawing and shows it again after (only while a
// cursor shape is remembered).
void gioPaintCaretOff();
void gioPaintCaretOn();
// Moves the pixels of an area rectangle of the current window (drawing-area
// coordinates) by (dx, dy) in both contexts; the uncovered strip takes fill.
void gioAreaScroll(int x, int y, int width, int height, int dx, int dy, uint32_t fill);
// Frees the painter's fonts and scratch context (display reset, tests).
void gioPaintReset();
