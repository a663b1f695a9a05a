// Window synchronisation: after the cursor moved, the current window is
// brought to it. Vertically the cursor row is clamped into the text area and
// the area scrolled by as many rows as the cursor went outside; a scroll of
// fewer rows than the window has moves the screen cells and repaints only the
// rows it uncovered. Horizontally the window shifts by a quarter of its width.
#include "wp/model/winsync.h"

#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"

int wpWinHScroll() {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  const int origin = wpCtx.cx_rulerInText ? -3 : 0;
  int shifted = 0;
  int a = w.wr_left + cu.cu_col - cu.cu_leftCol;
  // Each round brings the column inside; the bound only guards a window
  // whose edges cross.
  for (int round = 0; round < 8; ++round) {
    a = w.wr_left + cu.cu_col - cu.cu_leftCol;
    if (a >= w.wr_left && a <= w.wr_right) break;
    int step = (w.wr_right - w.wr_left) / 4;
    if (a > w.wr_right) {
      cu.cu_leftCol = static_cast<int16_t>(cu.cu_leftCol + (a - w.wr_right) + step);
    } else {
      int back = step + w.wr_left - a;
      if (back >= cu.cu_leftCol || w.wr_right >= a + cu.cu_leftCol) cu.cu_leftCol = static_cast<int16_t>(origin);
      else cu.cu_leftCol = static_cast<int16_t>(cu.cu_leftCol - back);
    }
    shifted = 1;
  }
  a = w.wr_left + cu.cu_col - cu.cu_leftCol;
  cu.cu_screenCol = static_cast<int16_t>(a);
  return shifted;
}

int wpTblColAtCursor() {
  const WpCursor& cu = cur();
  int x = wpUnitsToTwips(cu.cu_screenCol + cu.cu_leftCol - win().wr_left, cu.cu_fmtPitch);
  WpLineNode* p = cu.cu_line;
  int c = wpTblColNum(p);
  if (!c || p->ln_right >= x) return c;
  for (WpLineNode* q = p; wpTblNextCol(&q) && x >= q->ln_left;) c = wpTblColNum(q);
  return c;
}

int wpTblColChanged() {
  WpCursor& cu = cur();
  int c = wpTblColAtCursor();
  const WpLineNode* l = cu.cu_line;
  if (cu.cu_shownTable) {
    if (wpTblNumber(l) == cu.cu_shownTable && (wpTblRow(l) == cu.cu_shownRow || wpTblKeepCol) && c != cu.cu_tblCol) {
      if (c == cu.cu_shownXCol && wpTblRow(l) == cu.cu_shownRow) return 0;
      cu.cu_shownXCol = static_cast<int16_t>(c);
      cu.cu_shownRow = static_cast<int16_t>(wpTblRow(l));
      return 1;
    }
    cu.cu_shownCol = cu.cu_shownTable = cu.cu_shownRow = cu.cu_shownXCol = 0;
    return 1;
  }
  if (c == cu.cu_tblCol) return 0;
  cu.cu_shownCol = cu.cu_tblCol;
  cu.cu_shownTable = static_cast<int16_t>(wpTblNumber(l));
  cu.cu_shownRow = static_cast<int16_t>(wpTblRow(l));
  cu.cu_shownXCol = static_cast<int16_t>(c);
  return 1;
}

void wpRulerRedraw() {
  wpCoreUp.drawRuler(0);
  WpCursor& cu = cur();
  if (wpCtx.cx_rulerInText && (cu.cu_line->ln_kind & LK_TABLE)) {
    // A trial move up to the table's first row: the ruler stands above it.
    const WpCursor saved = cu;
    const int16_t scrollReq = wpCtx.cx_scrollReq;
    const int16_t passedFwd = wpMarkPassedFwd, passedBack = wpMarkPassedBack;
    while (!(wpTblRow(cu.cu_line) == 1 && wpTblRowEdge(cu.cu_line, 0x11)) && cu.cu_row > win().wr_top) {
      const WpLineNode* line = cu.cu_line;
      wpCursorUp();
      if (cu.cu_line == line) break;
    }
    int row = cu.cu_row - 1;
    cu = saved;
    wpCtx.cx_scrollReq = scrollReq;
    wpMarkPassedFwd = passedFwd;
    wpMarkPassedBack = passedBack;
    if (row >= win().wr_top && row <= win().wr_bottom) wpCoreUp.drawRuler(row);
  }
  wpRulerStale = 0;
}

int wpWinSyncCore(int repaint) {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  int up = 0, down = 0;  // rows the text moves up (cursor below) or down
  if (wpCtx.cx_scrollReq) {
    down = wpCtx.cx_scrollReq;
    cu.cu_row = static_cast<int16_t>(cu.cu_row + down);
    wpCtx.cx_scrollReq = 0;
  } else if (cu.cu_row < w.wr_top) {
    down = w.wr_top - cu.cu_row;
    cu.cu_row = w.wr_top;
  } else if (cu.cu_row > w.wr_bottom) {
    up = cu.cu_row - w.wr_bottom;
    cu.cu_row = w.wr_bottom;
  }
  int shifted = 0;
  if (!wpCtx.cx_skipHCheck) shifted = wpWinHScroll();
  wpCtx.cx_skipHCheck = 0;
  if (((cu.cu_line->ln_kind & LK_TABLE) || cu.cu_shownTable) && wpTblColChanged()) shifted = 1;
  if (repaint) {
    int rows = w.wr_bottom - w.wr_top + 1;
    int n = up + down;
    CellRect area{w.wr_top, w.wr_left, w.wr_bottom, w.wr_right};
    if (shifted) {
      wpCoreUp.redisplay(0, 0);
    } else if (n >= rows) {
      wpCoreUp.redisplay(1, 0);
    } else if (up) {
      scrScrollUp(up, &area, w.wr_attrText);
      wpCoreUp.redisplayArea(w.wr_bottom - up + 1, w.wr_bottom, w.wr_left, w.wr_right, 0);
    } else if (down) {
      scrScrollDown(down, &area, w.wr_attrText);
      wpCoreUp.redisplayArea(w.wr_top, w.wr_top + down - 1, w.wr_left, w.wr_right, 0);
    }
  }
  if (wpRulerStale) wpRulerRedraw();
  scrCursorSet(cu.cu_row, cu.cu_screenCol);
  if (w.wr_frame && !keyEventsPending()) {
    if (shifted) wpCoreUp.hScrollSync();
    if (up || down) wpCoreUp.vScrollSync();
  }
  return shifted || up || down;
}

int wpWinSyncShow() { return wpWinSyncCore(1); }
int wpWinSync() { return wpWinSyncCore(0); }

void wpWinSyncRepaint() {
  wpWinSync();
  wpCoreUp.redisplay(1, 0);
}

void wpWinSyncRedraw() {
  wpWinSync();
  wpCoreUp.redisplay(0, 0);
}
