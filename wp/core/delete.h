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
// Unlinks a named-mark record from the current document's list and frees it.
void wpMarkRecDrop(WpMarkRec* mark);
