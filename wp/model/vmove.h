// Vertical movement of the cursor in display order, keeping what depends on
// the line: the screen row, the document line number, the page data (section,
// page, line within the page) and the table column kept inside tables. Each
// move returns the screen rows it covered, which the window synchronisation
// uses to scroll. Hidden lines (the visibility masks) are passed, never
// rested on. Trial moves (wpCursorSetRow) put the cursor block, the masks and
// the words they touch back on every path out.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// Page-break lines take a screen row (start value 1; the view command switches it).
extern int16_t wpShowPageBreaks;
// A table column is kept across table rows (start value 1).
extern int16_t wpTblKeepCol;

// A word of the page-break data a page-break line (or the head) starts with
// (PB_* offsets); 0 when the line carries none.
int wpPageWord(const WpLineNode* node, int off);
// The 40 data bytes of the whole page mark a page-break line or the head
// starts with (243, 40 or more, 241 ...); null when it carries none.
uint8_t* wpPageData(WpLineNode* node);

void wpCursorDocStart();        // first line, page data from the head, row at the window top
int wpCursorDown();             // to the next shown line; the rows moved
int wpCursorUp();               // to the previous shown line; the rows moved
int wpCursorDownReformat(int repaint);  // a flagged cursor line reformatted first
int wpCursorUpReformat(int repaint);
// The row at which the cursor line is to appear: kept in the window and to
// the rows the lines above can fill; the cursor otherwise unchanged.
void wpCursorSetRow(int row);
// The line's number within its page, counted back to the page break before
// it once pagination owed up to the line is done; with reload that break's
// page data goes into the cursor.
int wpPageLineCount(WpLineNode* node, int reload);
// From a keep-together code line, looks back for a text line: with none,
// node moves to the first line reached and the answer is the count of code
// lines passed plus one; else 0.
int wpHiddenRunAbove(WpLineNode** node);
