// Block marking: the marking run in which the user stretches the one block
// (wpSel) from an anchor with the cursor keys, the unit keys and the mouse,
// and the flags (LK_BLOCK) that put the block's lines before the painter.
// What a reader must not get wrong: a confirmed or cancelled run puts the
// cursor back where it started (only a unit leaves it at the unit's end, its
// lines flagged); every way out gives back cx_state, the table-column word,
// the screen cursor, the button bar and the voice state.
#pragma once
#include <cstdint>

struct WpLineNode;

// One marking run on the current document: 1 when a block or the buffer
// source was chosen, 0 when cancelled or aborted (the argument prompter's
// cancel word is then set). sl_start is null when no block was made.
int wpMarkByKeys();
// An empty block at the cursor; with flag (and sl_noFlag clear) the cursor
// line gets LK_BLOCK.
void wpMarkAnchor(int flag);
// LK_BLOCK on the ordinary text lines from sl_start to sl_end (table-aware
// steps when the start is a table line), and always on the end line.
void wpMarkFlagRange();
// LK_BLOCK off every node from first to last.
void wpMarkUnflagRange(WpLineNode* first, WpLineNode* last);
// The marking run's button bar for the kind, the fixed word and the buffer
// source; a combination without a bar shows none.
void wpMarkButtonBar();
// Once per line of a long walk: message 176 after two seconds.
void wpMarkProgress();
// Exchanges the block's two ends and toggles wpSelAtEnd.
void wpMarkSwapEnds();

// The key that ended the last run was the clipboard letter.
extern int16_t wpMarkClip;
// The button bar in force (255 none).
extern int16_t wpMarkBarIndex;
// The table number and column where the last run began (0 outside tables).
extern int16_t wpMarkStartTable, wpMarkStartCol;

// The codes a trimmed unit passes without counting them as text: 249, 250,
// 252, 241 of types 247 and 248, 243 of sub-types 247 and 254.
int wpAtHiddenCode();
// Helpers of the units (marking and range keywords): over blank-like codes
// up to the cursor line's end; over hidden codes; back over the codes before
// the cursor that pred accepts (with sameLine never onto the line before);
// back until the cursor line lies in table `table`, column `col` (0 0:
// outside tables).
void wpPassBlanksInLine();
void wpPassHiddenCodes();
void wpBackOver(int (*pred)(), int sameLine);
void wpBackIntoCell(int table, int col);

enum {
  WP_MSG_MARK_BUSY = 176,
  WP_MSG_MARK_LETTERS = 120,  // the rest-of-text letter, then the page letter
  WP_MSG_BUFFER_LETTER = 132,
  WP_MSG_CLIP_LETTER = 210,
  WP_MSG_COLUMN_TABLES = 2161,
  WP_KEY_REST = 114, WP_KEY_PAGE = 112,
};
