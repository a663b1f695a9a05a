// Cursor motion commands: by character, word, sentence, paragraph, window,
// page and document, and the mouse clicks and scroll-bar events of a
// document window. Moves that cannot go further leave the cursor where it is
// and answer 0. Outside the editing loop (wpInEditLoop 0) each move brings the
// window to the cursor and updates the status position itself; inside it the
// loop does that once per key.
#pragma once

// One character left or right; at a line start or end onto the previous or
// next line (table columns followed). repaint: repaint the window when it
// scrolled sideways. 1 when the cursor moved.
int wpCharLeft(int repaint);
int wpCharRight(int repaint);
int wpCharLeftShow();
int wpCharRightShow();

int wpLineUpDownKey(int down);
int wpPageDown(int repaint);
int wpPageUp(int repaint);
int wpWindowEdge(int top);
int wpWordLeft();
int wpWordRight();
int wpSentenceLeft();
int wpSentenceRight();
int wpParaStart();
int wpParaEnd();
int wpDocStartKey(int repaint);
int wpCursorDocEnd(int repaint);
// Mouse click (0xF200) and scroll-bar events (0xF220..0xF22F); 1 when handled.
int wpMouseKey(int key);
// Moves the cursor to a screen row and column of the current window.
void wpCursorToCell(int row, int col);
