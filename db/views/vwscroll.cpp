// Movement keys on a view: outside the designer the vertical keys scroll the
// window and the horizontal keys only scroll; in the designer (a working
// copy) the cursor is a free cell the keys move, scrolling when it leaves
// the window. Single steps scroll the screen contents and draw the uncovered
// row or columns; page moves redraw the whole window.
#include "db/views/vwscroll.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/msg.h"
#include "db/services/dbpaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"

namespace {

// Turns movement keys, scroll bar events and clicks into changes of a view's visible range, cursor
// or record. vwScrollKey is the entry: it gives the key to a current repeating table or sends it
// through scrollKeyOn to the row, column, record or click handlers. The range vw_toprow to
// vw_botrow and vw_leftcol to vw_rightcol is inclusive and 1-based, and its two ends move together
// so the window keeps its size. A second group finds the item under a screen cell, asking the
// current table before single items.
enum : int {
  K_LEFT = 331, K_RIGHT = 333, K_CTRL_LEFT = 371, K_CTRL_RIGHT = 372, K_SHIFT_TAB = 271, K_TAB = 745,
  K_UP = 328, K_DOWN = 336, K_PGUP = 329, K_PGDN = 337, K_HOME = 327, K_END = 335, K_CTRL_HOME = 375,
  K_CTRL_END = 373, K_CLICK = 0xF200, K_CLICK2 = 0xF210,
};
constexpr int VW_MSG_ROW = 67, VW_MSG_COLUMN = 78;

// The window's cell rectangle over the visible range.
CellRect visibleRect(const DbView* v) {
  // Both corners belong to the rectangle, because vw_botrow and vw_rightcol are themselves
  // visible.
  return CellRect{static_cast<int16_t>(vwScreenRow(v, v->vw_toprow)), static_cast<int16_t>(vwScreenCol(v, v->vw_leftcol)),
                  static_cast<int16_t>(vwScreenRow(v, v->vw_botrow)), static_cast<int16_t>(vwScreenCol(v, v->vw_rightcol))};
}

// Records the new row range as the previous one before the full redraw, so the two agree after a
// page move.
void pageDone(DbView* v) {
  v->vw_prevtop = v->vw_toprow;
  v->vw_prevbot = v->vw_botrow;
  vwRedraw(v, 1);
}

// Ctrl+Home and Ctrl+End outside the designer: the first or last record.
void firstRecord(DbView* v) {
  // A view without files has no record to go to; the key then does nothing.
  if (!v->vw_nfiles) return;
  dbRecRefresh(v, 1);
  dbPaintContent(v);
  dbUp.statusLine(0, 0);
}

void lastRecord(DbView* v) {
  // The position is saved before vwOrderToLast overwrites the ordinal and the record number.
  if (!v->vw_nfiles) return;
  dbRecPosSave(v);
  vwOrderToLast(v, 1);
}

// A click on the window's rectangle puts the designer's cursor there.
int designerClick(DbView* v) {
  const DbViewWindow* w = v->vw_window;
  if (!w) return 0;
  const int row = keyEvent.row, col = keyEvent.col;
  if (row < w->ww_top || row > w->ww_bottom || col < w->ww_left || col > w->ww_right) return 0;
  // The offset inside the window is added to the first visible row: with vw_toprow 11 and ww_top
  // 3, a click on screen row 5 puts the cursor on row 13.
  v->vw_currow = static_cast<int16_t>(v->vw_toprow + row - w->ww_top);
  v->vw_curcol = static_cast<int16_t>(v->vw_leftcol + col - w->ww_left);
  return 1;
}

bool entryColumn(const DbViewItem& it) {
  const int type = (it.vi_flags & DB_ITEM_TYPE) >> 10;
  // A calculated item is barred from entry only when bit 0x0002 is clear in its expression's first
  // word; with the bit set it still accepts entry.
  const bool calcOnly = (it.vi_flags & DB_ITEM_CALC) && it.vi_calc && it.vi_calc->ic_expr &&
                        !(it.vi_calc->ic_expr->ie_words[0] & 0x0002);
  return type != 4 && !(it.vi_flags & 0x0008) && !calcOnly;
}

}  // namespace

// n must be 1 or -1: the screen is scrolled by one row and one row is drawn, whatever n is. There
// is no limit test, so callers first check that a row exists beyond the edge. The cursor row moves
// along and keeps its place on the screen.
void vwScrollRowBy(DbView* v, int n) {
  CellRect r = visibleRect(v);
  scrScroll(n > 0 ? 2 : 3, 1, &r, v->vw_colback);
  v->vw_currow = static_cast<int16_t>(v->vw_currow + n);
  v->vw_toprow = static_cast<int16_t>(v->vw_toprow + n);
  v->vw_botrow = static_cast<int16_t>(v->vw_botrow + n);
  const int row = n > 0 ? v->vw_botrow : v->vw_toprow;
  vwDrawRange(v, row, v->vw_leftcol, row, v->vw_rightcol, 0);
}

// Unlike the row version this leaves the cursor column alone, since callers have already moved it.
// It takes steps of any size, but the callers must keep the range within the view.
void vwScrollColBy(DbView* v, int n) {
  if (n == 0) return;
  v->vw_leftcol = static_cast<int16_t>(v->vw_leftcol + n);
  v->vw_rightcol = static_cast<int16_t>(v->vw_rightcol + n);
  CellRect r = visibleRect(v);
  scrScroll(n > 0 ? 0 : 1, std::abs(n), &r, v->vw_colback);
  int c1, c2;
  if (n == 1) {
    c1 = c2 = v->vw_rightcol;
  } else if (n == -1) {
    c1 = c2 = v->vw_leftcol;
  } else if (n > 0) {
    // Larger steps redraw one column more than was uncovered: after n = 5 with the right edge now
    // at 85, columns 80 to 85 are drawn.
    c1 = v->vw_rightcol - n;
    c2 = v->vw_rightcol;
  } else {
    c1 = v->vw_leftcol;
    c2 = v->vw_leftcol - n;
  }
  vwDrawRange(v, v->vw_toprow, c1, v->vw_botrow, c2, 0);
}

void vwScrollRows(DbView* v, int key, int designing) {
  const int d = v->vw_botrow - v->vw_toprow + 1;
  int moved = 0;
  switch (key) {
    case K_UP:
      // Outside the designer the cursor is put on the edge first, so the key scrolls at once
      // instead of walking through the window.
      if (!designing) v->vw_currow = v->vw_toprow;
      // Scrolls only from the top visible row and only if rows remain above; lower down just the
      // cursor moves. On row 1 neither branch applies.
      if (v->vw_currow == v->vw_toprow && v->vw_toprow > 1)
        vwScrollRowBy(v, -1);
      else if (v->vw_currow > v->vw_toprow)
        --v->vw_currow;
      return;
    case K_DOWN:
      if (!designing) v->vw_currow = v->vw_botrow;
      if (v->vw_currow == v->vw_botrow && v->vw_botrow < v->vw_rows)
        vwScrollRowBy(v, 1);
      else if (v->vw_currow < v->vw_rows)
        ++v->vw_currow;
      return;
    case K_PGUP: {
      if (v->vw_toprow == 1) {
        v->vw_currow = 1;
        return;
      }
      const int old = v->vw_toprow;
      // The last page is cut short at row 1. From top 15 with 20 rows, -5 becomes 1, the bottom
      // becomes 20 and moved is -14, so the cursor follows the distance really travelled.
      int top = v->vw_toprow - d;
      if (top < 1) top = 1;
      v->vw_toprow = static_cast<int16_t>(top);
      v->vw_botrow = static_cast<int16_t>(top + d - 1);
      moved = top - old;
      break;
    }
    case K_CTRL_HOME:
      if (v->vw_toprow == 1) {
        v->vw_currow = 1;
        return;
      }
      v->vw_toprow = 1;
      v->vw_botrow = static_cast<int16_t>(d);
      v->vw_currow = 1;
      pageDone(v);
      return;
    case K_CTRL_END:
    case K_PGDN: {
      if (v->vw_botrow >= v->vw_rows) {
        v->vw_currow = v->vw_rows;
        return;
      }
      const int old = v->vw_toprow;
      // Ctrl+End shows the last window height of rows at once.
      int bot = key == K_CTRL_END ? v->vw_rows : v->vw_botrow + d;
      // The bottom stops at the last row and the top is derived from it. With 50 rows and 21 to 40
      // visible, the window goes to 31 to 50 and moved is 10, not 20.
      if (bot > v->vw_rows) bot = v->vw_rows;
      v->vw_botrow = static_cast<int16_t>(bot);
      v->vw_toprow = static_cast<int16_t>(std::max(bot - d + 1, 1));
      moved = v->vw_toprow - old;
      // The cursor goes to the last row itself, so the relative move after the switch is skipped.
      if (key == K_CTRL_END) {
        v->vw_currow = v->vw_rows;
        pageDone(v);
        return;
      }
      break;
    }
    default:
      return;
  }
  v->vw_currow = static_cast<int16_t>(std::clamp(v->vw_currow + moved, 1, static_cast<int>(v->vw_rows)));
  pageDone(v);
}

void vwScrollCols(DbView* v, int key, int designing) {
  // One less than the number of visible columns, which is why a full width is written w + 1 below.
  const int w = v->vw_rightcol - v->vw_leftcol;
  // Outside the designer vw_curcol serves as a scratch value starting from the window's edge, and
  // is put back at the end.
  const int16_t kept = v->vw_curcol;
  switch (key) {
    case K_LEFT:
      if (!designing) v->vw_curcol = v->vw_leftcol;
      if (v->vw_curcol >= 2) {
        --v->vw_curcol;
        if (v->vw_curcol < v->vw_leftcol) vwScrollColBy(v, -1);
      }
      break;
    case K_RIGHT:
      if (!designing) v->vw_curcol = v->vw_rightcol;
      if (v->vw_curcol < v->vw_cols) {
        ++v->vw_curcol;
        if (v->vw_curcol > v->vw_rightcol) vwScrollColBy(v, 1);
      }
      break;
    case K_SHIFT_TAB:
      if (!designing) v->vw_curcol = v->vw_leftcol;
      v->vw_curcol = static_cast<int16_t>(std::max(v->vw_curcol - 8, 1));
      // The cursor jumps first and the window follows just far enough. From column 12 to 4 with
      // the left edge at 10, the scroll is -6 and column 4 becomes the left edge.
      if (v->vw_curcol < v->vw_leftcol) vwScrollColBy(v, v->vw_curcol - v->vw_leftcol);
      break;
    case K_TAB:
      if (!designing) v->vw_curcol = v->vw_rightcol;
      // Limited to the last column: outside the designer, with the right edge at 80 and 84
      // columns, the scroll is 4 and not 8.
      v->vw_curcol = static_cast<int16_t>(std::min<int>(v->vw_curcol + 8, v->vw_cols));
      if (v->vw_curcol > v->vw_rightcol) vwScrollColBy(v, v->vw_curcol - v->vw_rightcol);
      break;
    case K_CTRL_LEFT:
      if (!designing) v->vw_curcol = v->vw_leftcol;
      if (v->vw_curcol >= 2) {
        // The cursor moves a full width but the window one column less, so an edge column stays in
        // view. A window of 80 to 159 becomes 1 to 80, and a cursor on 100 goes to 20.
        v->vw_curcol = static_cast<int16_t>(v->vw_curcol - (w + 1));
        v->vw_leftcol = static_cast<int16_t>(std::max(v->vw_leftcol - w, 1));
        v->vw_rightcol = static_cast<int16_t>(v->vw_leftcol + w);
        if (v->vw_curcol < 1) v->vw_curcol = 1;
        vwRedraw(v, 1);
      }
      break;
    case K_CTRL_RIGHT:
      if (!designing) v->vw_curcol = v->vw_rightcol;
      if (v->vw_cols > w + 1) {
        v->vw_curcol = static_cast<int16_t>(v->vw_curcol + w + 1);
        // The right edge is limited first and the left derived from it, so the width is kept at
        // the end of the view.
        v->vw_rightcol = static_cast<int16_t>(std::min(v->vw_rightcol + w, static_cast<int>(v->vw_cols)));
        v->vw_leftcol = static_cast<int16_t>(v->vw_rightcol - w);
        if (v->vw_curcol > v->vw_cols) v->vw_curcol = v->vw_cols;
        vwRedraw(v, 1);
      }
      break;
    default:
      break;
  }
  if (!designing) v->vw_curcol = kept;
}

namespace {

// The window's scroll bars: the arrows and pages as their keys, a thumb moved
// as that many single steps.
int scrollBarEvent(DbView* v, int key) {
  const DbViewWindow* w = v->vw_window;
  // Events without a window are refused first, so a missing scroll bar cannot match a missing
  // event window.
  if (!w || !keyEvent.window) return 0;
  if (keyEvent.window != w->ww_hscroll && keyEvent.window != w->ww_vscroll) return 0;
  static const int asKey[8] = {K_LEFT, K_RIGHT, K_UP, K_DOWN, K_SHIFT_TAB, K_TAB, K_PGUP, K_PGDN};
  // The caller passes only keys from 0xF220 up, so the index is 0 to 7; 0xF226 gives index 6,
  // K_PGUP.
  if (key <= 0xF227) return vwScrollKey(v, asKey[key - 0xF220]);
  if (key <= 0xF229) {
    // The distance is worked out once, before the steps change the left edge. A thumb at 25 with
    // left edge 10 sends 15 right steps.
    const int d = sbGetTrackPos(w->ww_hscroll) - v->vw_leftcol;
    for (int i = 0; i < (d < 0 ? -d : d); ++i) vwScrollKey(v, d < 0 ? K_LEFT : K_RIGHT);
    return 1;
  }
  if (key <= 0xF22B) {
    const int d = sbGetTrackPos(w->ww_vscroll) - v->vw_toprow;
    for (int i = 0; i < (d < 0 ? -d : d); ++i) vwScrollKey(v, d < 0 ? K_UP : K_DOWN);
    return 1;
  }
  return 0;
}

}  // namespace

int vwNavigatorClick(DbView* v, int key) {
  if (key != K_CLICK && key != K_CLICK2) return 0;
  const DbViewWindow* w = v ? v->vw_window : nullptr;
  // Without a status mark, or on another row, the click is not for the navigator and gives 0.
  if (!w || !v->vw_nfiles || !w->ww_statusMark || keyEvent.row != w->ww_statusRow) return 0;
  switch (keyEvent.col - w->ww_statusCol) {
    case 0:
      firstRecord(v);
      return 2;
    case 5:
      lastRecord(v);
      return 2;
    case 2:
      // The single steps act on the current view when there is one, while first and last act on v.
      dbRecSkipSync(dbCurView ? dbCurView : v, -1, 1, 0);
      return 1;
    case 3:
      dbRecSkipSync(dbCurView ? dbCurView : v, 1, 1, 0);
      return 1;
    default:
      return 0;
  }
}

void vwCursorStatus(DbView* v) {
  // With a repeating table current the free cell cursor is not shown.
  if (!v || dbCurTable) return;
  scrCursorSet(vwScreenRow(v, v->vw_currow), vwScreenCol(v, v->vw_curcol));
  const int row = ScreenLayout[LAY_MENU_ROW];
  char text[80];
  int col = 40;
  // Each call continues where the last one ended, because col takes the column scrPutString
  // returns.
  const auto put = [&](const char* s, int role) { col = scrPutString(s, scrColorRoles[role], row, col); };
  put(msgGetText(VW_MSG_ROW, text, sizeof text), ROLE_BACKGROUND);
  // The trailing blanks wipe digits left from a longer number, as when 100 is followed by 9.
  std::snprintf(text, sizeof text, "%d   ", v->vw_currow);
  put(text, ROLE_EDITING);
  put(msgGetText(VW_MSG_COLUMN, text, sizeof text), ROLE_BACKGROUND);
  std::snprintf(text, sizeof text, "%d    ", v->vw_curcol);
  put(text, ROLE_EDITING);
}

namespace {

int scrollKeyOn(DbView* v, int key, int designing) {
  switch (key) {
    case K_LEFT:
    case K_RIGHT:
    case K_CTRL_LEFT:
    case K_CTRL_RIGHT:
    case K_SHIFT_TAB:
    case K_TAB:
      vwScrollCols(v, key, designing);
      return 1;
    case K_UP:
    case K_DOWN:
    case K_PGUP:
    case K_PGDN:
      vwScrollRows(v, key, designing);
      return 1;
    case K_HOME:
      // Outside the designer Home and End change nothing but still count as handled.
      if (designing) v->vw_currow = v->vw_toprow;
      return 1;
    case K_END:
      if (designing) v->vw_currow = v->vw_botrow;
      return 1;
    case K_CTRL_HOME:
      if (designing)
        vwScrollRows(v, key, designing);
      else
        firstRecord(v);
      return 1;
    case K_CTRL_END:
      if (designing)
        vwScrollRows(v, key, designing);
      else
        lastRecord(v);
      return 1;
    case K_CLICK:
    case K_CLICK2:
      if (designing) return designerClick(v);
      // A click the navigator took becomes negative, while a miss stays 0 and is reported as
      // unused.
      return -vwNavigatorClick(v, key);
    default:
      if (key >= 0xF220 && key <= 0xF22F) return scrollBarEvent(v, key);
      return 0;
  }
}

}  // namespace

int vwScrollKey(DbView* v, int key) {
  if (!v) return 0;
  // A visible range of a single cell leaves nothing to move in, so the key is left to the caller.
  if (v->vw_toprow == v->vw_botrow && v->vw_leftcol == v->vw_rightcol) return 0;
  // A current repeating table moves by its own keys.
  if (dbCurTable && v == dbCurView) return vwTableKey(v, key);
  const int designing = v->vw_flags & DB_VIEW_DEFCOPY;
  const int r = scrollKeyOn(v, key, designing);
  // The designer shows where its cursor went after every key, unless the
  // record navigator took a click (answered negative above).
  if (designing && r >= 0) vwCursorStatus(v);
  // Negative answers count as handled too.
  return r != 0;
}

int vwScrollKeyCurrent(int key) { return vwScrollKey(dbCurView, key); }

int vwTableItemAt(DbView* v, DbViewTable* t, int row, int col, int entryOnly) {
  // Results: -2 for a cell outside the table's usable area, -1 for one inside it but on no
  // acceptable column, otherwise the item index.
  if (t->vt_pos < 0 || t->vt_pos >= v->vw_npos) return -2;
  const DbViewPos& p = v->vw_pos[t->vt_pos];
  int top = vwScreenRow(v, p.vp_top), bottom = vwScreenRow(v, p.vp_bottom);
  int left = vwScreenCol(v, p.vp_left), right = vwScreenCol(v, p.vp_right);
  // Flag 0x0001 takes a row at the top and 0x0010 a cell on each side. Rows 5 to 15 with both set
  // leave 7 to 14 for the columns.
  if (t->vt_flags & 0x0001) ++top;
  if (t->vt_flags & 0x0010) {
    ++top;
    --bottom;
    ++left;
    --right;
  }
  if (row < top || row > bottom || col < left || col > right) return -2;
  int x = left;
  for (int i = t->vt_scrfirst; i <= t->vt_lastvis && i < v->vw_nitems; ++i) {
    const DbViewItem& it = v->vw_items[i];
    // Columns are laid out from the first scrolled one, with one more cell each under flag 0x0004.
    // Widths 10 and 8 then start at left and left + 11. A column refused by entryOnly still takes
    // up its cells.
    const int cells = std::max<int>(it.vi_width, 0) + ((t->vt_flags & 0x0004) ? 1 : 0);
    if (col >= x && col < x + cells && (!entryOnly || entryColumn(it))) return i;
    x += cells;
  }
  return -1;
}

int vwItemAt(DbView* v, int row, int col, int entryOnly, int firstRowOnly) {
  if (!v) return -1;
  if (dbCurTable && v == dbCurView) {
    const int r = vwTableItemAt(v, dbCurTable, row, col, entryOnly);
    // Only a cell outside the current table falls through to the single items; -1 is a final
    // answer.
    if (r != -2) return r;
  }
  for (int i = 0; i < v->vw_nitems; ++i) {
    const DbViewItem& it = v->vw_items[i];
    // Column items are found through their table, not by a position of their own.
    if (it.vi_flags & DB_ITEM_COLUMN) continue;
    if (entryOnly && !entryColumn(it)) continue;
    // Such calculated items are skipped here even when entryOnly is 0.
    if ((it.vi_flags & DB_ITEM_CALC) && it.vi_calc && it.vi_calc->ic_expr &&
        !(it.vi_calc->ic_expr->ie_words[0] & 0x0002))
      continue;
    if (it.vi_pos < 0 || it.vi_pos >= v->vw_npos) continue;
    const DbViewPos& p = v->vw_pos[it.vi_pos];
    int top = vwScreenRow(v, p.vp_top), left = vwScreenCol(v, p.vp_left);
    const int right = vwScreenCol(v, p.vp_right);
    int bottom = vwScreenRow(v, p.vp_bottom);
    if (it.vi_flags & 0x0020) ++top;
    // The item's text and one blank stand before its value and do not count as a hit: a
    // 4-character text moves the left edge from 10 to 15.
    if (it.vi_flags & 0x0040) left += static_cast<int>(std::strlen(vwItemText(&it, 0))) + 1;
    // Taken after the top was adjusted, so it means the first row of the value area.
    if (firstRowOnly) bottom = top;
    if (row >= top && row <= bottom && col >= left && col <= right) return i;
  }
  // The current table was already asked at the top, so the tables are not searched again.
  if (dbCurTable && v == dbCurView) return -1;
  for (int i = 0; i < v->vw_ntables; ++i) {
    DbViewTable* t = &v->vw_tables[i];
    if (t->vt_pos < 0 || t->vt_pos >= v->vw_npos) continue;
    const DbViewPos& p = v->vw_pos[t->vt_pos];
    if (row >= vwScreenRow(v, p.vp_top) && row <= vwScreenRow(v, p.vp_bottom) && col >= vwScreenCol(v, p.vp_left) &&
        col <= vwScreenCol(v, p.vp_right))
      return vwTableItemAt(v, t, row, col, entryOnly);
  }
  return -1;
}

void vwOrderToLast(DbView* v, int skipFlag) {
  DbViewOrder& o = v->vw_order;
  DbHandle* h = dbViewHandle(v, 0);
  int32_t last = 0;
  if (o.kind == DB_ORDER_KEY && h && h->curBuf) {
    // The record of the last entry of the key the order follows.
    DbKeyDef* k = dbKeySelect(h, o.keyField);
    if (k && ctGlobalContext) {
      uint8_t key[CT_KEY_BUF];
      // Turned off so that the search does not run with a partial-key setting left by an earlier
      // one.
      ctGlobalContext->partial = 0;
      last = ctSearchLast(ctGlobalContext, k->keyNumber, key);
    }
    if (last > 0) h->curBuf->recNumber = last;
  }
  // In key order the ordinal is the last entry's record number. In another order, or when no entry
  // was found, it is the count: 120 records give ordinal 120.
  o.ordinal = last > 0 ? last : o.count;
  // A step of 0 moves nowhere; it brings the view to the ordinal just set.
  dbRecSkipSync(v, 0, skipFlag, 0);
}
