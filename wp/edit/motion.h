// Cursor motion commands: by character, word, sentence, paragraph, window,
// page and document, and the mouse clicks and scroll-bar events of a
// document window. Moves that cannot go further leave the cursor where it is
// and answer 0. The window follows the cursor afterwards: inside the editing
// loop the loop brings it there once per key, outside it (wpInEditLoop 0) the
// cursor-key router does, and the mouse moves do it themselves.
#pragma once

// One character left or right; at a line start or end onto the previous or
// next line (table columns followed). repaint: repaint the window when it
// scrolled sideways. 1 when the cursor moved.
int wpCharLeft(int repaint);
int wpCharRight(int repaint);
int wpCharLeftShow();
int wpCharRightShow();

// One displayed line up or down, the screen column kept.
int wpLineUpDownKey(int down);
// A window's height down or up, the cursor's row and screen column kept.
int wpPageDown(int repaint);
int wpPageUp(int repaint);
// To the window's top (bottom) row at its left column.
int wpWindowEdge(int top);
// To the start of the previous (next) word.
int wpWordLeft();
int wpWordRight();
// To the start of this or the previous sentence; of the next one.
int wpSentenceLeft();
int wpSentenceRight();
// To the paragraph's start; past its end.
int wpParaStart();
int wpParaEnd();
// To the document's start; to its last line's end on the window's bottom row.
int wpDocStartKey(int repaint);
int wpCursorDocEnd(int repaint);
// Mouse click (0xF200) and scroll-bar events (0xF220..0xF22F); 1 when handled.
int wpMouseKey(int key);
// Line by line down (or up) while the line reached stays in table `table`:
// the cursor ends on the last (first) such line, in its column.
void wpCursorTableEdge(int down, int table);
// Moves the cursor to a screen row and column of the current window.
void wpCursorToCell(int row, int col);

// The code under the cursor: blank-like (blanks, tabs, an aligned-tab mark,
// the line ends), a word break, without width for the word moves.
int wpAtBlank();
int wpAtWordBreak();
int wpIsInvisibleCode();
// On a line end of a paragraph's last line.
int wpAtParaEnd();
// Over blank-like codes (back: leftwards) up to a paragraph end position or
// the first code that is not blank-like.
void wpSkipBlanks(int back);
// Over codes without width; the number of moves.
int wpSkipInvisible(int back);
// On a paragraph end, or on '.', '?' or '!' that a blank-like code follows
// (past codes without width, a closing '"' and a soft line end after 247).
// The cursor stays where it is.
int wpAtSentenceEnd();
// On the line end of a line that a 247 broke inside a paragraph: one
// character right; 1 when moved.
int wpAtSoftEndJoin();
// Puts the motion commands in the cursor-key router's movement slots.
void wpMoveInstall();
