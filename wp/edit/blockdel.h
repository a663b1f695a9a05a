// Deleting blocks: the delete-block command (code 52), the range deletion
// that the move command shares, and the two deletions of a hidden span that
// the hidden-text commands call.
#pragma once
#include <cstdint>

struct WpLineNode;

// The block starts on a table line (set by each block deletion).
extern int16_t wpBlkInTable;

void wpCmdDeleteBlock();
// Deletes the current block (wpSel, wpSelKind) keeping the cursor through a
// marker: the marker's restore result, 0 when no marker slot was free.
int wpBlockDelete();
// The deletion rule for one code: protected codes stay; a named mark, a
// footnote reference or collapsed hidden text takes its record with it.
void wpBlockDeleteCode(uint8_t* code);
// Deletes the codes first..last of the cursor line (inclusive) and the pairs
// the span held.
void wpLineDeleteSpan(uint8_t* first, uint8_t* last);
// After sections were deleted: the index and contents bits of the page marks
// above the cursor, up to the previous section break.
void wpSectBitsClear();
// A hidden span from the 249 on first to the 250 on last: cut (the lines
// between go, the two ends join) or blanked (lines stay, for graph lines).
void wpHiddenSpanCut(WpLineNode* first, WpLineNode* last);
void wpHiddenSpanBlank(WpLineNode* first, WpLineNode* last);
// Whether a code inside a hidden span stays in the line when the span is cut
// or blanked (fonts, markers, anchors, position and graph marks, the
// document's end).
int wpHiddenSpanKeeps(const uint8_t* code);
// The block cleared and the kind back to 1; 1 when the block is an empty
// character block.
void wpBlockClear();
int wpBlockIsEmpty();

enum { WP_MSG_COPYING = 177, WP_MSG_MOVING = 178, WP_MSG_DELETING = 179, WP_MSG_INSERTING = 180 };
