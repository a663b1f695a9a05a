// Bringing the current window to the cursor after a move: the cursor row is
// kept inside the window by scrolling the text area (only the uncovered rows
// are painted when fewer rows than the window's scroll), the window shifts
// sideways by a quarter of its width when the cursor column leaves it, the
// ruler is drawn again when the format changed, the table column shown is
// tracked, the screen cursor is placed and the scroll bars follow. The
// painting goes through the display upcalls (wpCoreUp).
#pragma once
#include <cstdint>

int wpWinSyncCore(int repaint);  // 1 when the window scrolled or shifted
int wpWinSyncShow();            // wpWinSyncCore(1)
int wpWinSync();                // wpWinSyncCore(0): no repaint
void wpWinSyncRepaint();        // wpWinSync, then a full repaint after clearing
void wpWinSyncRedraw();         // wpWinSync, then a repaint in place
int wpWinHScroll();             // 1 when cu_leftCol changed; sets cu_screenCol always
void wpRulerRedraw();
int wpTblColChanged();          // 1 when the table column shown must change
int wpTblColAtCursor();         // the table column under the cursor's screen column
