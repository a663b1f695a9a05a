// Drawing a view into its window: boxes, free texts, labelled items and the
// cells of repeating tables, clipped to the visible canvas range. Canvas rows
// and columns count from 1; a cell (r, c) shows at screen row ww_top + r -
// vw_toprow and column ww_left + c - vw_leftcol.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

int vwScreenRow(const DbView* view, int row);
int vwScreenCol(const DbView* view, int col);
// Draws len characters (-1: the whole string) at a canvas cell, clipped to the
// visible range; the canvas column after the text.
int vwPutText(DbView* view, const char* text, int len, int row, int col, int colour, int style);
// The position's box on the screen, clipped at the screen's top and left:
// row, column, width and height, where a width or height of one cell is 0.
void vwItemScreenBox(const DbView* view, const DbViewPos* pos, uint8_t out[4]);
void vwNormRect(int* row1, int* col1, int* row2, int* col2);
// 1 when a cell of the rectangle's outline lies on the box's outline.
int vwBoxBorderHit(const DbViewPos* pos, int row1, int col1, int row2, int col2);
// 1 when the position meets the rectangle; a single cell meets a box only on
// its outline.
int vwPosHits(const DbView* view, int pos, int row1, int col1, int row2, int col2);
// Line n (from 1) of a '~'-separated text, padded with blanks to the width (at
// most 255) and, with a format word, justified; the line buffer, or null when
// it could not be made.
char* vwTextLine(const char* text, int n, int width, unsigned word);
void vwDrawText(DbView* view, int pos);
void vwDrawItem(DbView* view, int pos);
// Item n at its place; a table column draws its table's current cell.
void vwDrawItemN(DbView* view, int n);
void vwDrawTableCols(DbView* view, DbViewTable* table, int row);
void vwDrawTableCell(DbView* view, DbViewTable* table, int row, int item);
// Sums of the column widths from vt_firstcol: before the current column and
// before the last column.
void vwTableColOffset(const DbView* view, const DbViewTable* table, int* beforeCur, int* beforeLast);
// Draws every position that meets the canvas rectangle (corners in any order);
// with itemsOnly, free texts and boxes keep what the screen shows.
void vwDrawRange(DbView* view, int row1, int col1, int row2, int col2, int itemsOnly);
// The table's box on the screen clipped to the window; 0 when none shows.
int vwTableScreenBox(DbView* view, DbViewTable* table, int* top, int* left, int* bottom, int* right);
// Puts the drawing into the table painter's slots.
void vwDrawInstall();

// The designer's marked column range of the current table: its first column
// item (-1: none marked) and the number of columns. Drawing shows those cells
// in the error colour.
extern int vwMarkFirst, vwMarkCount;

// Test seam: the box list of the last drawing pass reaches this when set.
extern void (*vwBoxListHook)(const struct DbBoxRec* boxes);
