// The document export (ssDocWrite, ss/files/exchange/foreign.h): helpers shared with
// its tests.
#pragma once

struct SheetRec;

// A column's width in twips: points x 20 for worksheets whose widths are in
// points, characters x 144 otherwise.
int ssDocColTwips(const SheetRec* sheet, int col);
