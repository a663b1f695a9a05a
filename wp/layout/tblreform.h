// Re-flowing text inside tables. A cell's paragraph runs down its column,
// one line per band; its lines are re-broken like any paragraph, but the
// next line of the paragraph is the next text line of the same cell, a line
// emptied by pulling its text up stays in place as a free spacing line, and
// text pushed down takes a free spacing line of the cell (or a new band at
// the row's end). The header chunk of a table line is never touched.
#pragma once
#include "wp/model/model.h"

// ---- For the paragraph reformatter -----------------------------------------------------
// Where the text of a line begins in its chunk chain: after the header chunk
// of a table line (split off into a chunk of its own when it shares one),
// else the chain's start. Null when the header could not be split (memory).
WpTextChunk** wpTblTextSlot(WpLineNode* line);
// The next text line of line's cell, passing the cell's spacing lines; null
// at the cell's end.
WpLineNode* wpTblCellNextText(WpLineNode* line);
// Before a table line is re-flowed: the spacing lines that follow it in its
// cell and were made for its line spacing become free (band kind 2).
void wpTblReformatBegin(WpLineNode* line);
// Takes the text of a cell line that is pulled up: the line keeps its header
// and a line end and becomes a free spacing line of its cell. The taken
// chunks, or null when there is no text or memory ran out.
WpTextChunk* wpTblLineTakeText(WpLineNode* line);
// The cell line that takes the text pushed down from line: a free spacing
// line of its cell made a text line, or a new band at the row's end; null
// when memory ran out.
WpLineNode* wpTblSplitTarget(WpLineNode* line);
// A split into the cell line next could not be completed (memory): next
// becomes a free spacing line again, its line end written into chunk (which
// it takes) behind filler.
void wpTblSplitUndo(WpLineNode* next, WpTextChunk* chunk);
// A re-flowed table line is finished: without a split it gets back the
// spacing lines of its line spacing; then the free spacing lines of its cell
// move to the cell's end and bands left with fillers only go (the tidy hook).
void wpTblLineDone(WpLineNode* line, int split);

// ---- For the driver ------------------------------------------------------------------
// 1 when a text line of the cursor's band in another column than the
// cursor's is flagged for reformatting.
int wpTblRowFlagged();
// Re-flows, column after column, the lines of the cursor's table from the
// cursor's row on (only the flagged ones when flagged is set, else all),
// then moves the cursor down to the table's last line. The rows it moved.
int wpTblRowReformat(int flagged);
// The table case of the driver's loop, with the cursor on a table line in
// column: when another cell of its band is flagged (or every line is to be
// re-flowed) the whole table from the row on; otherwise the flagged lines
// of the cursor's column from the cursor down, ending on the last one. The
// rows the cursor moved.
int wpTblReformat(int column);
