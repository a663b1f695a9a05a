// Zoom, split and close of the database windows, and the key help pages.
// f is a view's frame bit: a framed view's frame lies one cell outside its
// area, so sizes and neighbours are worked out on the outer rectangles.
// While a window is zoomed, split and close are refused.
#include "db/views/dbwindow.h"

#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/services/dbpaint.h"
#include "db/services/dbstate.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/help.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Changes the rectangles of windows and has the views fitted to them before painting. dbZoomSave
// is the shared zoom state: non-null means a window is zoomed, and it holds that window's earlier
// record. dbSplit cuts one rectangle in two and has vwDuplicate make the second view; dbWinClose
// does the reverse, handing the area to neighbours in one or more steps. dbWinCount must stay in
// step with the windows, since zoom and close refuse to work on the last one.
int frameOf(const DbView* v) { return (v->vw_flags & DB_VIEW_FRAMED) ? 1 : 0; }

// Both pointers are cleared as well, so a record copied after this carries no bars that a second
// window would free again.
void barsFree(DbViewWindow* w) {
  sbFree(w->ww_vscroll);
  sbFree(w->ww_hscroll);
  w->ww_vscroll = w->ww_hscroll = nullptr;
}

// The lowest window number that no window of the view list uses; 0 when all
// 99 are taken.
int freeNumber() {
  for (int n = 1; n <= 99; ++n) {
    bool used = false;
    for (const DbView* v = dbViewList; v && !used; v = v->vw_next) used = v->vw_window && v->vw_window->ww_frame == n;
    if (!used) return n;
  }
  return 0;
}

}  // namespace

// ---- Zoom -------------------------------------------------------------------------

int dbZoom(int repaint) {
  DbView* v = dbCurView;
  if (dbWinCount <= 1) {
    msgError(DBM_ZOOM_ONE);
    return 0;
  }
  if (!v || !v->vw_window) return 0;
  DbViewWindow* w = v->vw_window;
  if (!dbZoomSave) {
    dbZoomSave = static_cast<DbViewWindow*>(memAllocZero(sizeof(DbViewWindow)));
    if (!dbZoomSave) {
      msgError(DBM_NO_MEMORY);
      return 0;
    }
    *dbZoomSave = *w;
    // The bars are freed below, so the copy must not keep their addresses, or the way back would
    // restore freed pointers.
    dbZoomSave->ww_hscroll = dbZoomSave->ww_vscroll = nullptr;
    const int f = frameOf(v);
    // With a work area of columns 0 to 79 a framed view gets 1 to 78, its frame taking the outer
    // cells.
    w->ww_left = static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + f);
    w->ww_top = static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + f);
    w->ww_bottom = static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - f);
    w->ww_right = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - f);
    barsFree(w);
    vwFitWindow(v);
    dbRepaintWindows(v, 1, repaint);
  } else {
    // Bars made while zoomed go first, since the saved record overwrites their pointers with null.
    // Afterwards the whole list is repainted, because the other windows come back into sight.
    barsFree(w);
    *w = *dbZoomSave;
    vwFitWindow(v);
    memFree(&dbZoomSave);
    dbRepaintWindows(dbViewList, dbWinCount, repaint);
  }
  return 1;
}

// ---- Split -------------------------------------------------------------------------

int dbSplit() {
  if (dbZoomSave) {
    msgError(DBM_ZOOMED);
    return 0;
  }
  DbView* cur = dbCurView;
  if (!cur || !cur->vw_window) return 0;
  const int16_t count = dbWinCount;
  const int byColumns = cmdCursor && *cmdCursor++ != 0;
  const int p = static_cast<int16_t>(prmInt());
  DbViewWindow* w = cur->vw_window;
  const DbViewWindow undo = *w;
  barsFree(w);
  const int f = frameOf(cur);
  // p is measured against the outer edges. With columns 0 to 79 it may run from 13 to 67, framed
  // or not; by rows, each part keeps at least two rows inside its frame.
  const bool small = byColumns ? (p + f - w->ww_left < 13 || w->ww_right + f - p < 12)
                               : (p - f - w->ww_top < 2 || w->ww_bottom - f - p <= 0);
  const int number = freeNumber();
  if (small || !number) {
    msgError(DBM_SPLIT_SMALL);
    return 0;
  }
  DbViewWindow* nw = static_cast<DbViewWindow*>(memAllocZero(sizeof(DbViewWindow)));
  DbView* copy = nullptr;
  if (nw) {
    *nw = *w;
    nw->ww_frame = static_cast<int16_t>(number);
    nw->ww_statusMark = 0;
    ++dbWinCount;
    if (byColumns) {
      // Column p becomes the left window's last outer column, but row p the lower window's first.
      // A framed area of columns 1 to 78 split at 40 gives 1 to 39 and 42 to 78, with the two
      // frames at 40 and 41.
      w->ww_right = static_cast<int16_t>(p - f);
      nw->ww_left = static_cast<int16_t>(p + f + 1);
    } else {
      w->ww_bottom = static_cast<int16_t>(p - f - 1);
      nw->ww_top = static_cast<int16_t>(p + f);
    }
    copy = vwDuplicate(cur, nw);  // at the head of the view list
  }
  if (!copy) {
    msgError(DBM_NO_MEMORY);
    dbWinCount = count;
    *w = undo;
    // undo was taken before the bars were freed, so its bar pointers are stale and are cleared. A
    // failed vwDuplicate leaves nw without an owner, so it is freed here.
    w->ww_hscroll = w->ww_vscroll = nullptr;
    memFree(&nw);
    vwFitWindow(cur);
    return 0;
  }
  vwFitWindow(cur);
  if (copy->vw_nfiles && copy->vw_files[0] && copy->vw_files[0]->noRecord) dbRecSkipSync(copy, 0, 0, 0);
  dbRepaintWindows(cur, 1, 1);
  dbRepaintWindows(copy, 1, 1);
  return 1;
}

// ---- Close ---------------------------------------------------------------------------

namespace {

struct Rect {
  int top, bottom, left, right;
};

// The outer rectangle of a view's window: its area grown by its frame.
Rect outer(const DbView* v) {
  const DbViewWindow* w = v->vw_window;
  const int b = frameOf(v);
  return {w->ww_top - b, w->ww_bottom + b, w->ww_left - b, w->ww_right + b};
}

bool above(const Rect& n, const Rect& c) { return n.bottom + 1 == c.top; }
bool below(const Rect& n, const Rect& c) { return n.top - 1 == c.bottom; }
bool leftOf(const Rect& n, const Rect& c) { return n.right + 1 == c.left; }
bool rightOf(const Rect& n, const Rect& c) { return n.left - 1 == c.right; }

// Gives the closed window's area to a neighbour that shares a whole side with
// it; the neighbour's view, or null.
DbView* wholeSide(DbView* cur) {
  const Rect c = outer(cur);
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    if (v == cur || !v->vw_window || v->vw_window == cur->vw_window) continue;
    const Rect n = outer(v);
    const int b = frameOf(v);
    DbViewWindow* w = v->vw_window;
    const bool sameCols = n.left == c.left && n.right == c.right;
    const bool sameRows = n.top == c.top && n.bottom == c.bottom;
    // The new edge is the closed window's outer edge less the neighbour's own frame, so framed and
    // plain windows mix: closing rows 12 to 23 gives a framed neighbour above the bottom row 22.
    if (sameCols && above(n, c)) w->ww_bottom = static_cast<int16_t>(c.bottom - b);
    else if (sameCols && below(n, c)) w->ww_top = static_cast<int16_t>(c.top + b);
    else if (sameRows && leftOf(n, c)) w->ww_right = static_cast<int16_t>(c.right - b);
    else if (sameRows && rightOf(n, c)) w->ww_left = static_cast<int16_t>(c.left + b);
    else continue;
    return v;
  }
  return nullptr;
}

// Lets a neighbour that shares part of a side take its share of the closed
// window's area; 1 when one did.
int partSide(DbView* cur) {
  DbViewWindow* cw = cur->vw_window;
  const int cf = frameOf(cur);
  const Rect c = outer(cur);
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    if (v == cur || !v->vw_window || v->vw_window == cw) continue;
    const Rect n = outer(v);
    const int b = frameOf(v);
    DbViewWindow* w = v->vw_window;
    const bool vert = above(n, c) || below(n, c);
    const bool horz = leftOf(n, c) || rightOf(n, c);
    auto growRows = [&]() {
      if (above(n, c)) w->ww_bottom = static_cast<int16_t>(c.bottom - b);
      else w->ww_top = static_cast<int16_t>(c.top + b);
    };
    auto growCols = [&]() {
      if (leftOf(n, c)) w->ww_right = static_cast<int16_t>(c.right - b);
      else w->ww_left = static_cast<int16_t>(c.left + b);
    };
    // The strip left over must stay usable: more than 11 outer columns, or in the row cases at
    // least two rows of area. If the closed window spans 0 to 79 and one above it 0 to 39, that
    // one takes the left half and the outer left edge moves to 40.
    if (n.left == c.left && n.right + 11 < c.right && vert) {
      growRows();
      cw->ww_left = static_cast<int16_t>(n.right + cf + 1);
    } else if (n.right == c.right && c.left < n.left - 11 && vert) {
      growRows();
      cw->ww_right = static_cast<int16_t>(n.left - cf - 1);
    } else if (n.top == c.top && n.bottom + cf + 1 < cw->ww_bottom && horz) {
      growCols();
      cw->ww_top = static_cast<int16_t>(n.bottom + cf + 1);
    } else if (n.bottom == c.bottom && cw->ww_top < n.top - cf - 1 && horz) {
      growCols();
      cw->ww_bottom = static_cast<int16_t>(n.top - cf - 1);
    } else {
      continue;
    }
    vwFitWindow(v);
    return 1;
  }
  return 0;
}

}  // namespace

int dbWinClose() {
  if (dbWinCount <= 1) {
    msgError(DBM_CLOSE_ONE);
    return 0;
  }
  if (dbZoomSave) {
    msgError(DBM_ZOOMED);
    return 0;
  }
  DbView* cur = dbCurView;
  if (!cur || !cur->vw_window) return 0;
  DbView* taker = nullptr;
  for (;;) {
    // Each successful partSide call shrinks the closing window, after which a neighbour may match
    // a whole side. With two half-width windows above it, one takes its half first and the other
    // takes the rest in the next round.
    taker = wholeSide(cur);
    if (taker || !partSide(cur)) break;
  }
  if (!taker) {
    msgError(DBM_CLOSE_NO_NEIGHBOUR);
  } else {
    DbViewWindow* w = cur->vw_window;
    barsFree(w);
    // The window is taken from the view first. vwShowInWindow then finds the current view without
    // one, makes the taker current and may free cur, so cur must not be used after it.
    vwSetWindow(cur, nullptr);
    memFree(&w);
    if (--dbWinCount == 1) taker->vw_window->ww_frame = 1;
    vwShowInWindow(taker);
  }
  dbRepaintWindows(dbViewList, dbWinCount, 1);
  superRefreshHook();
  return taker ? 1 : 0;
}

// ---- Key help --------------------------------------------------------------------------

void dbKeyHelp() {
  const bool speech = helpUp.speechOn();
  const int title = speech ? DBM_KEYS_SPEECH_TITLE : DBM_KEYS_TITLE;
  const int first = speech ? DBM_KEYS_SPEECH_FIRST : DBM_KEYS_FIRST;
  const int pages = speech ? 7 : 6;
  scrPutStringEol(msgGetText(title, nullptr), scrColorRoles[ROLE_BACKGROUND], ScreenLayout[LAY_MENU_ROW], 1);
  const int editing = scrColorRoles[ROLE_EDITING];
  // A page is a pair of messages: without speech, page 5 shows 1091 and 1092, and F2 then goes
  // back to page 0. Other keys end the help.
  for (int page = 0;; page = (page + 1) % pages) {
    scrPutStringEol(msgGetText(first + 2 * page, nullptr), editing, ScreenLayout[LAY_MSG_ROW], 1);
    scrPutStringEol(msgGetText(first + 2 * page + 1, nullptr), editing, ScreenLayout[LAY_PROMPT_ROW], 1);
    if (keyGet() != DB_KEY_F2) break;
  }
  scrClearRows(ScreenLayout[LAY_MSG_ROW], ScreenLayout[LAY_MSG_ROW]);
  scrClearRows(ScreenLayout[LAY_PROMPT_ROW], ScreenLayout[LAY_PROMPT_ROW]);
  superRefreshHook();
}

// Both views need a window and a zoom must be in force. Just the four edges go back to from; its
// number and bars stay. Painting is left to the caller.
void dbZoomHandOver(DbView* from, DbView* to) {
  DbViewWindow* fw = from->vw_window;
  DbViewWindow* tw = to->vw_window;
  const DbViewWindow saved = *dbZoomSave;
  fw->ww_top = saved.ww_top;
  fw->ww_bottom = saved.ww_bottom;
  fw->ww_left = saved.ww_left;
  fw->ww_right = saved.ww_right;
  *dbZoomSave = *tw;
  dbZoomSave->ww_hscroll = dbZoomSave->ww_vscroll = nullptr;  // the bars stay the window's own
  const int f = (to->vw_flags & DB_VIEW_FRAMED) ? 1 : 0;
  tw->ww_left = static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + f);
  tw->ww_top = static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + f);
  tw->ww_bottom = static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - f);
  tw->ww_right = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - f);
  vwFitWindow(to);
  vwFitWindow(from);
}
