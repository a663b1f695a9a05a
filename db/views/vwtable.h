// Repeating-table columns: how many of a table's columns its width shows and
// where each shown column starts. The column starts (vt_colx) never take more
// entries than the table's allocation holds: whatever the widths say, the
// last shown column is at most the one that fills the last entry.
#pragma once
#include "db/storage/dbview.h"

// vt_flags bit 2: one separator column after each column.
enum : uint16_t { VW_TABLE_SEPARATORS = 0x0004 };

// Entries of vt_colx for the table's columns: their count + 2, at most 216.
int vwTableColCap(const DbViewTable* table);
// Table rows the table's box or window has room for (at least 1).
int vwTableRows(DbView* view, DbViewTable* table);
// Canvas columns available to the table: inside its box with the inner frame,
// else the visible canvas width.
int vwTableWidth(DbView* view, DbViewTable* table);
// Sets vt_lastvis from the width, rebuilds the column starts and keeps the
// current column within the shown ones.
void vwTableFitCols(DbView* view, DbViewTable* table);
// Rebuilds vt_colx from its first entry over the fixed columns, then
// vt_scrfirst to vt_lastvis.
void vwTableColOffsets(DbView* view, DbViewTable* table);
