// Character cell windows: the 32-bit cells of the current window and the
// operations that write, clear, scroll, copy, invalidate and repaint them,
// the paint answer from the off-screen copy, and the caret at the cursor cell.
// Rows and columns count from 0 here; rectangle ends are exclusive.
#pragma once
#include <cstdint>

#include "host/host.h"

// A cell: character bits 0-7, background 8-11, foreground 16-19, style byte
// 24-31 (slot in 24-27, 0x20 bold, 0x40 underline); bit 31 is the stale mark.
// Bits 12-15 and 20 hold the frame lines through the cell (the host's
// HOST_CELL_LINE_*): a box of the modern look puts them into the cells of its
// ring, any write of text into a cell takes them away again.
typedef uint32_t GioCell;
enum : uint32_t {
  GIO_CELL_STALE = 0x80000000u,
  GIO_CELL_LINE_UP = HOST_CELL_LINE_UP,
  GIO_CELL_LINE_RIGHT = HOST_CELL_LINE_RIGHT,
  GIO_CELL_LINE_DOWN = HOST_CELL_LINE_DOWN,
  GIO_CELL_LINE_LEFT = HOST_CELL_LINE_LEFT,
  GIO_CELL_LINES = HOST_CELL_LINES,
  GIO_CELL_LINE_DOUBLE = HOST_CELL_LINE_DOUBLE,
};

// First column, first row, end column, end row (ends exclusive).
struct GioCellRect {
  int32_t left, top, right, bottom;
};

void gioCellsWrite(int col, int row, const char* text, int n, uint32_t attr);
int gioCellsRead(int col, int row, char* buffer, int count);
void gioCellsClear(const GioCellRect* r, uint32_t attr);
void gioCellsBlank(const GioCellRect* r, uint32_t attr);
void gioCellsScroll(int dx, int dy, const GioCellRect* r, uint32_t attr);
void gioInvalidateCells(int x0, int y0, int x1, int y1);
void gioCellsRepaint(const GioCellRect* r);
void gioCellRectClip(GioCellRect* r);
int gioCellRectSize(const GioCellRect* r);
void gioCellsCopyOut(GioCell* buffer, const GioCellRect* r);
void gioCellsCopyIn(const GioCell* buffer, const GioCellRect* r);
void gioTextRun(const char* text, int n, int x, int y, int fg, int bg);
void gioPaint(HostWnd hwnd, int fromMessage);
void gioCursorMove(int col, int row);
void gioCursorSetShape(int shape);
void gioCaretHide();
void gioCaretShow();
void gioCaretRedraw();

int gioColumns();
int gioRows();
int gioGridWidth();
int gioGridHeight();
int gioAreaWidth();
int gioAreaHeight();
int gioCellWidth();
int gioCellHeight();
int gioGridX();
int gioGridY();
int gioFontAscent();
int gioFontDescent();

// Modern look, word processor: whether a run on this 0-based row lies in the
// document area (the module draws its text in the fixed font there).
// Installed by the word processor; fallback: never.
typedef int (*GioDocAreaFn)(int row);
extern GioDocAreaFn gioDocAreaHook;

// The currency symbol of the system preferences (fallback: none); in the
// word processor's document area it is drawn apart from the text around it.
extern const char* (*gioCurrencyTextHook)();

// Counts the text runs painted since the last reset (benchmarks, tests).
extern long gioRunsPainted;
