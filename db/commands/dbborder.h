// The frame and colour commands of the current database window (44 and 48):
// the frame on, off or toggled, and the colours of the view's four colour
// words and of the focused repeating table.
#pragma once
#include "db/storage/dbview.h"

enum : int {
  DBM_WINDOW_LOW = 2011,  // the window is too low for a frame
  DBM_NOT_COLOUR = 2031,  // a colour outside 0..15
};

// Command 44: one byte, 0 toggles, 1 frame on, 2 frame off.
int dbBorderCmd(int command);
// Command 48: a sub-operation byte and one or two colour expressions.
int dbColorCmd(int command);
// Moves the edges of the current view's window, and of the zoomed window's
// saved rectangle, by delta (+1 shrinks, -1 grows).
void dbBorderAdjust(int delta);
// top and left += delta, bottom and right -= delta.
void dbRectInset(DbViewWindow* r, int delta);
