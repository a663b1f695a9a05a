// The band and the box outline. The band is the caller's placement record:
// while it runs, the cursor keys move its far corner (or the whole band) and
// the screen shows its outline in single lines; whatever it passed over is
// drawn again when it moves on. The outline draws only the sides that fall in
// the clip, so a frame partly scrolled out of its window keeps the right
// corners.
#include "db/design/vwdband.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwscroll.h"
#include "platform/decor.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"

namespace {

// Picks from scrGraphChars, where the double set lies GCH_DOUBLE entries after the single one.
// Without that table both styles fall back to '|', '-' and '+'.
int lineChar(int single, int which) {
  const int at = (single ? 0 : GCH_DOUBLE) + which;
  return scrGraphChars ? scrGraphChars[at] : (which == GCH_VERT ? '|' : which == GCH_HORZ ? '-' : '+');
}

// The range is half open, so with count 0 nothing is inside and an empty clip shows no side.
bool inside(int v, int first, int count) { return v >= first && v < first + count; }

// The band's corners in order.
void ordered(const DbViewPos& b, int* r1, int* c1, int* r2, int* c2) {
  *r1 = b.vp_top;
  *c1 = b.vp_left;
  *r2 = b.vp_bottom;
  *c2 = b.vp_right;
  // While the band runs, its far corner may lie above or left of the first one. Callers work on
  // these sorted copies and b keeps its own order.
  vwNormRect(r1, c1, r2, c2);
}

// Passing vwDrawRange with noRedraw 0 lets the placed items be drawn over the sides, while the
// corners go on last and stay visible.
void drawBand(DbView* view, const DbViewPos& b, int attr) {
  int r1, c1, r2, c2;
  ordered(b, &r1, &c1, &r2, &c2);
  const VwFrameClip clip = vwFrameClipOf(view);
  vwDrawFrame(view, &clip, vwDrawRange, r1, c1, r2, c2, attr, 1, 0);
}

// Clears the band's visible cells and draws again what is placed there.
void eraseBand(DbView* view, const DbViewPos& b) {
  int r1, c1, r2, c2;
  ordered(b, &r1, &c1, &r2, &c2);
  const int top = std::max(r1, static_cast<int>(view->vw_toprow));
  const int bottom = std::min(r2, static_cast<int>(view->vw_botrow));
  const int left = std::max(c1, static_cast<int>(view->vw_leftcol));
  const int right = std::min(c2, static_cast<int>(view->vw_rightcol));
  // The band can be scrolled wholly out of the window; then there are no cells to clear.
  if (top > bottom || left > right) return;
  const CellRect cells{static_cast<int16_t>(vwScreenRow(view, top)), static_cast<int16_t>(vwScreenCol(view, left)),
                       static_cast<int16_t>(vwScreenRow(view, bottom)), static_cast<int16_t>(vwScreenCol(view, right))};
  scrScrollUp(0, &cells, view->vw_colback);
  vwDrawRange(view, r1, c1, r2, c2, 0);
}

// Shifts the visible canvas range by the least amount that shows the cursor;
// 1 when anything moved.
int showCursor(DbView* view) {
  int moved = 0;
  const int row = view->vw_currow, col = view->vw_curcol;
  // The shift is signed and applied to both ends, so the visible height stays the same. With rows
  // 10 to 20 shown and the cursor on row 23 it is 3, giving rows 13 to 23.
  int shift = row < view->vw_toprow ? row - view->vw_toprow : row > view->vw_botrow ? row - view->vw_botrow : 0;
  if (shift) {
    view->vw_toprow = static_cast<int16_t>(view->vw_toprow + shift);
    view->vw_botrow = static_cast<int16_t>(view->vw_botrow + shift);
    moved = 1;
  }
  shift = col < view->vw_leftcol ? col - view->vw_leftcol : col > view->vw_rightcol ? col - view->vw_rightcol : 0;
  if (shift) {
    view->vw_leftcol = static_cast<int16_t>(view->vw_leftcol + shift);
    view->vw_rightcol = static_cast<int16_t>(view->vw_rightcol + shift);
    moved = 1;
  }
  return moved;
}

// Sets the canvas position alone; a caller that may leave the visible range has to follow with
// showCursor.
void cursorTo(DbView* view, int row, int col) {
  view->vw_currow = static_cast<int16_t>(row);
  view->vw_curcol = static_cast<int16_t>(col);
}

void showSize(const DbViewPos& b, const DbView* view, int sizeCount) {
  char format[256], line[300];
  std::snprintf(format, sizeof format, "%s", msgGetText(VW_BAND_MSG_SIZE, nullptr));
  // The size is measured from the first corner to the cursor. From row 3 to row 7 it shows 4 rows
  // with sizeCount 0, and 5 with sizeCount 1, which counts both ends.
  std::snprintf(line, sizeof line, format, view->vw_currow - b.vp_top + sizeCount,
                view->vw_curcol - b.vp_left + sizeCount);
  scrPutStringEol(line, uiColour(ROLE_STANDARD), uiMessageRow(), 1);
}

}  // namespace

VwFrameClip vwFrameClipOf(const DbView* view) {
  VwFrameClip c{};
  c.row = view->vw_toprow;
  c.col = view->vw_leftcol;
  c.scrRow = static_cast<int16_t>(vwScreenRow(view, view->vw_toprow));
  c.scrCol = static_cast<int16_t>(vwScreenCol(view, view->vw_leftcol));
  // A range whose bottom lies above its top gives 0 rows, not a negative count; the columns are
  // treated likewise.
  c.rows = static_cast<int16_t>(std::max(view->vw_botrow - view->vw_toprow + 1, 0));
  c.cols = static_cast<int16_t>(std::max(view->vw_rightcol - view->vw_leftcol + 1, 0));
  return c;
}

void vwDrawFrame(DbView* view, const VwFrameClip* clip, VwRangeRedraw redraw, int top, int left, int bottom,
                 int right, int attr, int single, int noRedraw) {
  vwNormRect(&top, &left, &bottom, &right);
  const int firstRow = clip->row, lastRow = clip->row + clip->rows - 1;
  const int firstCol = clip->col, lastCol = clip->col + clip->cols - 1;
  if (bottom < firstRow || top > lastRow || right < firstCol || left > lastCol) return;
  const bool topVis = inside(top, firstRow, clip->rows), bottomVis = inside(bottom, firstRow, clip->rows);
  const bool leftVis = inside(left, firstCol, clip->cols), rightVis = inside(right, firstCol, clip->cols);
  // A frame that surrounds the whole clip has no side to show, so it leaves here and redraw does
  // not run either.
  if (!topVis && !bottomVis && !leftVis && !rightVis) return;
  // Canvas to screen: with clip row 10 shown on screen row 3, canvas row 12 lands on screen row 5.
  auto scrRow = [&](int r) { return clip->scrRow + r - clip->row; };
  auto scrCol = [&](int c) { return clip->scrCol + c - clip->col; };
  // The horizontal sides between the corners (or the clip's edges).
  const int from = std::max(left + 1, firstCol), to = std::min(right - 1, lastCol);
  // The corner columns are left out here, so a frame at most two columns wide has no horizontal
  // run and skips the loop.
  if (to >= from) {
    const int horz = lineChar(single, GCH_HORZ);
    for (int c = from; c <= to; ++c) {
      if (topVis) scrPutChar(horz, attr, scrRow(top), scrCol(c));
      if (bottomVis && bottom != top) scrPutChar(horz, attr, scrRow(bottom), scrCol(c));
    }
  }
  const int vert = lineChar(single, GCH_VERT);
  for (int r = std::max(top + 1, firstRow); r <= std::min(bottom - 1, lastRow); ++r) {
    if (leftVis) scrPutChar(vert, attr, scrRow(r), scrCol(left));
    if (rightVis && right != left) scrPutChar(vert, attr, scrRow(r), scrCol(right));
  }
  // The items go over the finished sides and under the corners, so this call has to stay between
  // the two. The rectangle is passed ordered but not clipped.
  if (!noRedraw && redraw) redraw(view, top, left, bottom, right, 0);
  if (bottom > top && right > left) {
    if (topVis && leftVis) scrPutChar(lineChar(single, GCH_TOP_LEFT), attr, scrRow(top), scrCol(left));
    if (topVis && rightVis) scrPutChar(lineChar(single, GCH_TOP_RIGHT), attr, scrRow(top), scrCol(right));
    if (bottomVis && leftVis) scrPutChar(lineChar(single, GCH_BOTTOM_LEFT), attr, scrRow(bottom), scrCol(left));
    if (bottomVis && rightVis) scrPutChar(lineChar(single, GCH_BOTTOM_RIGHT), attr, scrRow(bottom), scrCol(right));
    return;
  }
  // With noRedraw set, a one-row or one-column frame keeps its side cells and its ends stay
  // undrawn.
  if (noRedraw) return;
  // One row or one column: a decoration in the modern look, else the line on
  // the end cells.
  if (gioModernLook) {
    // gioDrawDecor takes screen cells, so the frame is first cut to the clip; otherwise the
    // decoration could run outside the window.
    const int r1 = std::max(top, firstRow), r2 = std::min(bottom, lastRow);
    const int c1 = std::max(left, firstCol), c2 = std::min(right, lastCol);
    gioDrawDecor(scrRow(r1), scrCol(c1), scrRow(r2), scrCol(c2), 'k', 0x800004, 0, 0);
    return;
  }
  const int ch = lineChar(single, top == bottom ? GCH_HORZ : GCH_VERT);
  if (topVis && leftVis) scrPutChar(ch, attr, scrRow(top), scrCol(left));
  // The last test keeps a one-cell frame from drawing the same cell twice.
  if (bottomVis && rightVis && (bottom != top || right != left)) scrPutChar(ch, attr, scrRow(bottom), scrCol(right));
}

int vwBand(DbView* view, DbViewPos* band, int attr, int sizeCount) {
  // All work is done on this copy; the caller's record is written once, after the loop.
  DbViewPos b = *band;
  // The starting mode is kept apart because F3 overwrites b.vp_index, while the key tests and the
  // final clearing still depend on how the band began.
  const int mode = b.vp_index;
  // Brought to 0 or 1 because showSize adds it to the row and column counts.
  sizeCount = sizeCount ? 1 : 0;
  bool moving = mode == VW_BAND_MOVE || mode == VW_BAND_MOVESIZE;
  if (mode == VW_BAND_MOVESIZE) showBelow(VW_BAND_MSG_MOVING);
  if (mode == VW_BAND_SIZE)
    cursorTo(view, b.vp_bottom, b.vp_right);
  else
    cursorTo(view, b.vp_top, b.vp_left);
  // The window must be scrolled and redrawn before the first outline, or the redraw would wipe it.
  if (showCursor(view)) vwRedraw(view, 1);
  if (b.vp_top != b.vp_bottom || b.vp_left != b.vp_right) drawBand(view, b, attr);
  scrCursorPush(2);
  vwCursorStatus();
  int result = -1;
  while (result < 0) {
    if (!moving) showSize(b, view, sizeCount);
    const int key = keyGet();
    // Worked out anew for each key, since F3 changes moving: in VW_BAND_MOVESIZE F2 counts only
    // while sizing.
    const bool f2 = mode == VW_BAND_MARK || (mode == VW_BAND_MOVESIZE && !moving);
    if (key == VK_ESC) {
      eraseBand(view, b);
      b = DbViewPos{};
      result = 0;
    } else if (key == VK_ENTER || key == VK_F10) {
      // Sizing may have left the corners reversed; the caller gets top-left and bottom-right. The
      // outline is left on the screen, unlike after Escape.
      int r1, c1, r2, c2;
      ordered(b, &r1, &c1, &r2, &c2);
      b.vp_top = static_cast<int16_t>(r1);
      b.vp_left = static_cast<int16_t>(c1);
      b.vp_bottom = static_cast<int16_t>(r2);
      b.vp_right = static_cast<int16_t>(c2);
      result = 1;
    } else if (key == VK_F3 && mode == VW_BAND_MOVESIZE) {
      moving = !moving;
      if (moving) {
        // The cursor jumps to the corner it now drives: the first one for moving, the far one for
        // sizing. Otherwise the next cursor key would make the band leap.
        cursorTo(view, b.vp_top, b.vp_left);
        scrFillRow(uiMessageRow(), uiColour(ROLE_STANDARD));
        showBelow(VW_BAND_MSG_MOVING);
      } else {
        cursorTo(view, b.vp_bottom, b.vp_right);
        showBelow(VW_BAND_MSG_SIZING);
      }
      b.vp_index = static_cast<int16_t>(moving ? VW_BAND_MOVE : VW_BAND_SIZE);
      vwCursorStatus();
    } else if (key == VK_F2 && f2) {
      // The old outline is erased while b still holds its corners; then both corners collapse onto
      // the cursor and the next move draws a new outline.
      eraseBand(view, b);
      b.vp_top = b.vp_bottom = view->vw_currow;
      b.vp_left = b.vp_right = view->vw_curcol;
    } else if (vwScrollKey(view, key)) {
      // vwScrollKey has already moved the cursor, so a refused step must put it back on the far
      // corner and restore the outline.
      if (sizeCount && !moving && (view->vw_currow < b.vp_top || view->vw_curcol < b.vp_left)) {
        dbUp.message(VW_BAND_MSG_ABOVE, DB_MSG_ERROR, nullptr);
        eraseBand(view, b);
        drawBand(view, b, attr);
        cursorTo(view, b.vp_bottom, b.vp_right);
        vwCursorStatus();
        continue;
      }
      // This must come before the corners change, since eraseBand finds the old outline through b.
      eraseBand(view, b);
      if (moving) {
        // Both corners shift by the same distance, which keeps the size. A band from row 5 to row
        // 8 whose cursor goes to row 6 gets dr 1 and covers rows 6 to 9.
        const int dr = view->vw_currow - b.vp_top, dc = view->vw_curcol - b.vp_left;
        b.vp_top = static_cast<int16_t>(b.vp_top + dr);
        b.vp_bottom = static_cast<int16_t>(b.vp_bottom + dr);
        b.vp_left = static_cast<int16_t>(b.vp_left + dc);
        b.vp_right = static_cast<int16_t>(b.vp_right + dc);
      } else {
        b.vp_bottom = view->vw_currow;
        b.vp_right = view->vw_curcol;
      }
      drawBand(view, b, attr);
    }
  }
  if (mode == VW_BAND_MOVESIZE) scrFillRow(uiMessageRow() + 1, uiColour(ROLE_STANDARD));
  *band = b;
  // Pairs with scrCursorPush above; each way out of the loop passes here.
  scrCursorPop();
  return result;
}
