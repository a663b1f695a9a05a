// Table lines: the header mark every table line starts with, the readers of
// table, row and column, and the column moves that the table-aware line steps
// use. A row is stored band by band (one line per column, columns in order);
// a cell's text goes on in the same column of the following bands.
// Moves take the address of a line pointer, move it only on success, and fail
// outside tables, at band ends and when the abort word is set.
#pragma once
#include <cstdint>

#include "wp/core/model.h"

// The 8-byte payload of the table header mark (243, 8, 252, payload, 8, 243),
// always the first 13 bytes of a table line's first chunk.
struct WpTblHeader {
  uint16_t th_table;  // table number in the document
  uint16_t th_row;    // row within the table, from 1
  uint16_t th_col;    // column within the row, from 1
  uint8_t th_kind;    // 0 rows of cells, 1 parallel text columns
  uint8_t th_band;    // on spacing lines: 0 filler, 1 line spacing, 2 freed by the hooks
};
enum { WP_TBL_MARK_SIZE = 13, WP_TBL_PAYLOAD = 8 };
// Field offsets in the payload (little-endian words at any alignment).
enum { TH_TABLE = 0, TH_ROW = 2, TH_COL = 4, TH_KIND = 6, TH_BAND = 7 };

// The header of a table line; 0 (and a zeroed header) for a line that is not one.
int wpTblHeaderGet(const WpLineNode* line, WpTblHeader* out);
void wpTblHeaderPut(uint8_t* payload, const WpTblHeader* h);

int wpTblNumber(const WpLineNode* line);   // 0 outside tables
int wpTblRow(const WpLineNode* line);
int wpTblColNum(const WpLineNode* line);
int wpTblSameCell(const WpLineNode* a, const WpLineNode* b);  // two non-table lines count as one cell

int wpTblNextCol(WpLineNode** line);  // the next node, when its column number is larger
int wpTblPrevCol(WpLineNode** line);  // the previous node, from column 2 or more
int wpTblFirstCol(WpLineNode** line);
int wpTblLastCol(WpLineNode** line);
int wpTblGotoCol(WpLineNode** line, int column);
// One column step (back when back is set) that continues past lines the masks hide.
int wpTblStepCol(WpLineNode** line, int back);
