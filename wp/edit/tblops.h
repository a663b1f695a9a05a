// Changing the shape of a table: adding, deleting and moving columns, moving
// and deleting rows, shifting a column's edges. Every operation works band by
// band over the whole table (spacing lines included), keeps the column and
// row numbers of the header marks gapless, keeps a column's edges equal in
// its format records and its nodes, and repairs fonts where lines get new
// neighbours. Ranges n..m are inclusive with n <= m (the table command checks).
#pragma once
#include <cstdint>
#include <vector>

#include "wp/model/model.h"

// ---- Table walking ------------------------------------------------------------------------
// The first line of line's table (row 1, column 1); null outside tables.
WpLineNode* wpTblFirstLine(WpLineNode* line);
// Every line of the table that starts at first, in list order (page-break
// nodes between them left out), grouped in bands of one line per column.
std::vector<std::vector<WpLineNode*>> wpTblBands(WpLineNode* first);
int wpTblLastRow(WpLineNode* line);      // the table's row count
int wpTblColCount(WpLineNode* line);     // the columns of line's band
void wpTblSetCol(WpLineNode* line, int col);
void wpTblSetRow(WpLineNode* line, int row);

// ---- Columns ----------------------------------------------------------------------------------
// An empty column with edges start..end (twips) as column n (after the last
// column when there is none n): its format is the cursor's with indent 0,
// single spacing and those edges. Non-zero on success; on failure the table
// is as it was.
int wpTblColAdd(WpLineNode* line, int n, int start, int end);
// Deletes columns a..b of the cursor's table; the columns right of them move
// left by the width taken out. The cursor leaves the range first (to the
// column after it, else the one before it, else the line after the table).
// 0 when a shifted format could not be made (nothing changed).
int wpTblColDelete(int a, int b);
// Moves columns n..m so that column n becomes column p; the moved block and
// the one it passes keep their widths and inner gaps. 0 when a format could
// not be made (nothing changed).
int wpTblColMove(int n, int m, int p, WpLineNode* first);
// Shifts every line of line's column, from line to the table's end, by d
// twips. Every shifted format is made first: 0 with nothing changed when one
// cannot be.
int wpTblColShift(WpLineNode* line, int d);

// ---- Rows --------------------------------------------------------------------------------------
// *line to the first line of row r of its table; 0 (unchanged) when there is none.
int wpTblRowFind(WpLineNode** line, int r);
// Widens the run first..last by the keep-together code lines right around it.
void wpTblRunWiden(WpLineNode** first, WpLineNode** last);
// 1 when rows r1..r2 of line's table hold a code pair they do not close.
int wpTblRowsUnbalanced(WpLineNode* line, int r1, int r2);
// Moves rows n..m so that row n becomes row p (message 2167 and 0 when either
// block holds an unbalanced pair).
int wpTblRowMove(int n, int m, int p, WpLineNode* first);
// Deletes rows n..m of the cursor's table (message 2168 and 0 when they hold
// an unbalanced pair); the cursor comes back to its marker.
int wpTblRowDelete(int n, int m);

enum { WP_MSG_ROWS_MOVE_PAIRS = 2167, WP_MSG_ROWS_DELETE_PAIRS = 2168 };
