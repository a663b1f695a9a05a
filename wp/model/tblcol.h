// Table lines: the header mark every table line starts with, the readers of
// table, row and column, and the column moves that the table-aware line steps
// use. A row is stored band by band (one line per column, columns in order);
// a cell's text goes on in the same column of the following bands.
// Moves take the address of a line pointer, move it only on success, and fail
// outside tables, at band ends and when the abort word is set.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// The 8-byte payload of the table header mark (243, 8, 252, payload, 8, 243),
// always the first 13 bytes of a table line's first chunk.
struct WpTblHeader {
  uint16_t th_table;  // table number in the document
  uint16_t th_row;    // row within the table, from 1
  uint16_t th_col;    // column within the row, from 1
  uint8_t th_kind;    // 0 rows of cells, 1 parallel text columns
  uint8_t th_band;    // on spacing lines: 0 filler, 1 line spacing, 2 freed by the hooks
};

// 1 on a table's line-spacing line.
inline int wpIsSpacing(const WpLineNode* l) { return (l->ln_kind & LK_SPACING) != 0; }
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

// ---- Rows, bands and the table's edges -------------------------------------------
// 1 when the neighbour of line (the previous one with flag 0x1, else the next;
// stepped to with spacing lines counted) is missing or in another table, and
// with flag 0x10 also when it is in another row.
int wpTblRowEdge(const WpLineNode* line, int flags);
int wpTblAtEnd(const WpLineNode* line);    // the next shown line is missing or in another table
// A band of spacing lines of kind 1 with only such bands and hidden lines
// between it and a page break above: it takes no screen row.
int wpTblSpacingTop(const WpLineNode* line);
int wpTblBandIsSpacing(const WpLineNode* line, int kind);
int wpBufRefusedInTable(const WpDocRec* doc);

// Moves (the pointer changes only on success; 1 on success).
int wpTblStart(WpLineNode** line);         // first line of the table's first column
int wpTblRowFirst(WpLineNode** line);
int wpTblRowLast(WpLineNode** line);
int wpTblRowStep(WpLineNode** line, int back);
int wpTblGotoRow(WpLineNode** line, int row);
// Along the band to the last column whose left edge, in screen columns at its
// format's pitch, is at or left of page column x (the first column when none).
int wpTblColAtX(WpLineNode** line, int x);
// The cursor's vertical steps through a table, column by column: down
// through column 1 of every row, then on into column 2 from the top ...
int wpLineDown(WpLineNode** line);
int wpLineUp(WpLineNode** line);
// Layout order (renumbering, pagination): cell by cell across a row, page
// breaks visited.
int wpLayoutNext(WpLineNode** line);
int wpLayoutPrev(WpLineNode** line);

// ---- The cursor in tables ----------------------------------------------------------
int wpCursorTblCol(int back);    // to the previous (1) or next (0) column, wrapping in the band
void wpCursorTblBottom();        // down to the table's last line the cursor reaches

// ---- Spacing lines --------------------------------------------------------------------
// The table line the spacing routines work on: the reformatter's current line.
extern WpLineNode* wpTblCurLine;
// The reformatter's two table hooks (filled by wpTblHooksInstall).
extern void (*wpTblTidyHook)(WpLineNode* line);
extern void (*wpTblFreeHook)(WpLineNode* line);
void wpTblHooksInstall();
// Gives wpTblCurLine the spacing lines its format needs; without flag also a
// new text line of the same cell, which is returned (null with flag, on
// failure or when aborted). Lines added change cx_spacingDelta.
WpLineNode* wpTblSpacingLines(int flag);
void wpTblSpacingTidy(WpLineNode* line);
void wpTblSpacingFree(WpLineNode* line);
// Copies line's band column by column after target (kind: the copy flag of
// wpTblBandLineCopy); 1, or 0 with the copies freed.
int wpTblBandDup(WpLineNode* line, WpLineNode* target, int kind);
void wpTblBandRemove(WpLineNode* line);
void wpNodeSwap(WpLineNode* a, WpLineNode* b);
// The lines from the first line of row a to the last of row b of line's
// table, widened by the keep-together code lines right around them: 1 with
// first and last set, 0 outside tables.
int wpTblKeepRange(WpLineNode* line, int rowA, int rowB, WpLineNode** first, WpLineNode** last);

// ---- Building table lines -------------------------------------------------------------
// A new node after `after` copied from a table line: its header mark, then a
// new cell's text (flag 1: a spacing line exactly when the source is one,
// keeping its band kind) or always a spacing line of band kind 0 (flag 0).
// 1, or 0 when memory ran out (nothing made).
int wpTblBandLineCopy(WpLineNode* source, WpLineNode* after, int flag);
// The text chunk of a new cell line of source's format and edges: its line
// end, behind an advance that takes no column for right and centred
// alignment (spacing lines: the line end alone); null when memory ran out.
WpTextChunk* wpTblCellText(const WpLineNode* source, int spacing);
// A spacing node from the template's fields and the neighbour's header
// (band 0), linked before (1) or after (0) the neighbour; null on failure.
WpLineNode* wpTblCellNew(WpLineNode* tmpl, WpLineNode* neighbour, int before);
// An empty copy of the row that starts at first (row number + 1) with the
// spacing bands of its largest line spacing, as an open chain (first node's
// ln_prev and last node's ln_next null); null when aborted.
WpLineNode* wpTblRowCopy(WpLineNode* first);
void wpTblLineShift(WpLineNode* line, int d);
// Font repair: the line starts in font 0 with a font pair at its first shown
// code, and the line above it in its column ends back in font 0. 1, or 0 when
// an insertion failed or there is no line above.
int wpTblLineFontFix(WpLineNode* line);
// Two font changes (a, then b) at the walker's place in line; 1 or 0.
int wpFontPairInsert(int a, int b, WpLineNode* line);
