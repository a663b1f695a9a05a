// Drawing the repeating tables of a view: the table's box, name and marks,
// and its rows filled from a table cursor forward and backward from the
// current row, with the record position of each row remembered so that later
// redraws need not search again. A row position of 0 is an empty row.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/storage/dbnav.h"

enum : uint16_t { DB_TABLE_COLUMN_LINES = 0x0004 };

// What the drawing needs of the views' item drawing. Each slot starts at a
// fallback that draws nothing.
struct DbTableDrawCalls {
  // Draws the columns of row (0: the heading row) of the table.
  void (*drawRow)(DbView* view, DbViewTable* table, int row);
  // The table's box on the screen, clipped to the window; 0 when none shows.
  int (*screenBox)(DbView* view, DbViewTable* table, int* top, int* left, int* bottom, int* right);
  // Shows an empty row's text (n characters, no hook active) at screen row
  // and col; 0 when the caller is to write it itself.
  int (*blankRun)(const char* text, int n, int colour, int row, int col);
};
extern DbTableDrawCalls dbTableDraw;
void dbTableDrawCallsReset();

void dbDrawTable(DbView* view, DbViewTable* table);
void dbDrawTableEx(DbView* view, DbViewTable* table, int save, int draw, int options);
void dbTableRowsRedraw(DbTableCursor* c, int save, int draw);
int dbTableRowsFill(DbTableCursor* c, int forward, int save, int draw);
int dbTableRowsScan(DbTableCursor* c, const DbScanDir* s, int endRow, int save, int draw);
void dbTableRowsBlank(DbTableCursor* c, int save);
// The text of an empty row into buf (at least 256 bytes); its length.
int dbTableBlankRow(DbView* view, DbViewTable* table, char* buf, int size);
void dbTableRowsScroll(DbTableCursor* c, int first, int last, int d, int draw);

// The step over the batched records of a kit database on a server whose
// file state holds the table display's cache: the next (forward) or previous
// record number, reading the next batch when the linked records run out; 0
// at either end or when a batch cannot be read (a damaged batch: 2020).
int32_t dbTableBatchStep(DbTableCursor* c, int forward);
// Makes a cursor of a view shown as one table over a server kit database in
// natural order step through the batched records (the cache begun when it
// is not there yet); nothing for other cursors.
void dbTableBatchUse(DbTableCursor* c);
