// Deleting the code under the cursor: a deleted code is overwritten with the
// filler 245 and squeezed out by the next reformat. A line end joins two
// lines or deletes an empty line, a code of a pair takes its partner with it,
// and named-mark references behind a character go with it.
#pragma once
#include <cstdint>

struct WpLineNode;
struct WpMarkRec;

// Deletes the code under the cursor. repaint: redisplay the cursor line;
// partnerRepaint: redraw the line of a deleted partner code when shown.
void wpDeleteChar(int repaint, int partnerRepaint);
// Turns every 244 between the cursor and the next character position back
// into 233; 1 when one was turned. stay 0: the cursor then moves on to that
// next position.
int wpSoftHyphenRestore(int stay);
// 1 when a line of the line's paragraph holds a paragraph-number code.
int wpParaHasNumber(WpLineNode* line);

// The repaint flags of the deletion running (set by every wpDeleteChar).
extern int16_t wpDelRepaint, wpDelPairRepaint;

// A code is named by a kind (0 a one-byte code, 241 or 243) and a value (the
// byte, the 241 type or the 243 sub-type).
int wpCodeIs(int kind, int value);
// Blanks the code under the cursor (a footnote reference's record goes
// first) and lets the cursor pass it.
void wpBlankAndStep();
// Drops the named-mark references right behind the code under the cursor
// with their records; the cursor stays.
void wpDropTrailingMarkRecs();
// Deletes the line end under the cursor by joining the next line.
void wpJoinNext();
// Deletes the cursor line, which holds nothing but its end.
void wpDeleteEmptyLine();
// 1 (after the message) when deleting the lines first..last would leave a
// line next to what must not stand first or between two section breaks.
int wpLineDeleteCheck(WpLineNode* first, WpLineNode* last);
// The type of the line's first 241 code (a code line's keep-together code), 0 when none.
int wpLineCodeType(WpLineNode* line);
// The line-end deletion of table and graph lines, which keep their nodes.
void wpJoinCellLine();
// 1 when the next visible line lies in the cursor line's table cell; else
// message 2173 and 0.
int wpNextSameCell();
// Deletes the code under the cursor and its partner: opening code (a, b),
// closing code (c, d). Nothing without a free marker slot.
void wpDeletePair(int a, int b, int c, int d);
// Deletes the empty keep-together areas right above the cursor line; the
// number of lines deleted.
int wpDropEmptyKeepAreas();
// Merges the page breaks that meet right above the cursor line, the weaker
// giving way; the number of nodes deleted.
int wpMergePageBreaks();
// 1 when the cursor line holds, before its end, a code other than filler
// and table or graph header marks.
int wpLineHasText();

enum {
  WP_MSG_JOIN_CELLS = 2173,      // lines of two table cells cannot be joined
  WP_MSG_GRAPH_FIRST = 2960,     // a graph cannot stand first in the document
  WP_MSG_SECTION_EMPTY = 2198,   // a section needs a line between its breaks
  WP_MSG_TABLE_FIRST = 2224,     // a table cannot stand first in the document
};
