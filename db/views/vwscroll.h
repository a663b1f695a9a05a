// Scrolling a view in its window with the movement keys, and the item under a
// screen cell.
#pragma once
#include "db/storage/dbview.h"

// 1 when the key moved the view (or was taken), 0 when not handled.
int vwScrollKey(DbView* view, int key);
// The view to the last record of its order (the last key entry when it
// follows a key); skipFlag is passed to the record sync.
void vwOrderToLast(DbView* v, int skipFlag);
int vwScrollKeyCurrent(int key);
void vwScrollRows(DbView* view, int key, int designing);
void vwScrollCols(DbView* view, int key, int designing);
// Moves the window contents by n (+1 or -1) rows, or any n columns, and draws
// what was uncovered.
void vwScrollRowBy(DbView* view, int n);
void vwScrollColBy(DbView* view, int n);
// A click on the window's record navigator: 1 moved by one record, 2 to the
// first or last record, 0 not on a mark.
int vwNavigatorClick(DbView* view, int key);
// The designer's cursor position: the screen cursor on its cell, its row and
// column on the menu row.
void vwCursorStatus(DbView* view);
// The item under a screen cell, or -1.
int vwItemAt(DbView* view, int row, int col, int entryOnly, int firstRowOnly);
// The column item of the table under a screen cell: -1 on no column, -2
// outside the table's data area.
int vwTableItemAt(DbView* view, DbViewTable* table, int row, int col, int entryOnly);
