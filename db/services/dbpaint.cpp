// Database windows on the screen. A framed view draws its frame one cell
// outside its area; the current window's frame is double and every other
// one single. Scroll bars are made lazily here and freed by the window
// commands and the module's end; with no pointing device there are none.
#include "db/services/dbpaint.h"

#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "db/services/dbstate.h"
#include "db/storage/dbhelp.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/box.h"

char* dbMarksText(char* out) {
  std::snprintf(out, 7, "%c %c%c %c", scrGraphChars[DB_MARK_FIRST], scrGraphChars[DB_MARK_PREV],
                scrGraphChars[DB_MARK_NEXT], scrGraphChars[DB_MARK_LAST]);
  return out;
}

static GioScrollBar* dbBarMake(int horizontal, int length, int row, int col, int pos, int max, int colour) {
  ScrollBarPlace s{};
  s.horizontal = horizontal;
  s.length = length;
  s.row = row;
  s.col = col;
  s.id = -1;
  s.position = pos;
  s.maximum = max;
  s.colour = colour;
  return sbInit(&s);
}

// The offset of the table's current column and the scroll range: the widths
// of the scrolling columns before it, and of all scrolling columns but the last.
static void dbTableColRange(const DbView* v, const DbViewTable* t, int* offset, int* range) {
  *offset = *range = 0;
  const int ncols = t->vt_lastcol - t->vt_firstcol + 1;
  for (int c = t->vt_nfixed; c < ncols - 1; ++c) {
    const int item = t->vt_firstcol + c;
    if (item < 0 || item >= v->vw_nitems || !v->vw_items) break;
    const int w = v->vw_items[item].vi_width;
    *range += w;
    if (c < t->vt_curcol) *offset += w;
  }
}

// A table's marks: vt_run holds whether they are shown, their row and column.
int dbPaintFrame(DbView* view, int keepInside, int makeBars) {
  DbViewWindow* w = view ? view->vw_window : nullptr;
  if (!w) return 0;
  if (scrOutputOff && w->ww_frame != 0) return 0;
  const int f = (view->vw_flags & DB_VIEW_FRAMED) ? 1 : 0;
  const int colour = view->vw_colback;
  int flags = keepInside ? BOX_KEEP_INSIDE : 0;
  if (!f) flags |= BOX_NO_FRAME;
  const int single = view == dbCurView ? 0 : 1;
  int cleared = boxDraw(w->ww_top - f, w->ww_left - f, w->ww_bottom + f, w->ww_right + f, colour, flags,
                        single) && !keepInside && !scrOutputOff;
  if (!f || w->ww_frame == 0) return cleared;
  char marks[8];
  if (view == dbCurView && scrMouse.present) {
    w->ww_statusMark = 0;
    if (dbCurTable) dbCurTable->vt_run[0] = 1;
    dbMarksText(marks);
    DbViewTable* t = dbCurTable;
    if (!t) {
      if (makeBars) {
        // A bar made (or the form's bars freed, below) may draw after the
        // clearing: the caller clears again, as before.
        if (!w->ww_vscroll) {
          w->ww_vscroll = dbBarMake(0, w->ww_bottom - w->ww_top + 1, w->ww_top, w->ww_right + 1, view->vw_toprow,
                                    view->vw_rows, colour);
          cleared = 0;
        }
        if (!w->ww_hscroll) {
          w->ww_hscroll = dbBarMake(1, w->ww_right - w->ww_left + 1, w->ww_bottom + 1, w->ww_left, view->vw_leftcol,
                                    view->vw_cols, colour);
          cleared = 0;
        }
      }
      if (w->ww_right - w->ww_left >= 8 && !(view->vw_flags & DB_VIEW_DEFCOPY) && makeBars) {
        w->ww_statusRow = w->ww_top - 1;
        w->ww_statusCol = w->ww_right - 5;
        w->ww_statusMark = 1;
        scrPutString(marks, colour, w->ww_statusRow, w->ww_statusCol);
      }
    } else if (view->vw_flags & (DB_VIEW_TABLE_MODE | DB_VIEW_TABLE_INSET)) {
      int offset = 0, range = 0;
      dbTableColRange(view, t, &offset, &range);
      if ((view->vw_flags & DB_VIEW_TABLE_MODE) && (w->ww_vscroll || w->ww_hscroll)) {
        // The form's bars go; the frame is drawn again where they were.
        sbFree(w->ww_vscroll);
        sbFree(w->ww_hscroll);
        w->ww_vscroll = w->ww_hscroll = nullptr;
        boxDraw(w->ww_top - f, w->ww_left - f, w->ww_bottom + f, w->ww_right + f, colour, flags, single);
        cleared = 0;
      }
      if (!t->vt_scroll && makeBars) {
        const int tc = t->vt_colrows ? t->vt_colrows : colour;
        t->vt_scroll = dbBarMake(1, w->ww_right - w->ww_left + 1, w->ww_bottom + 1, w->ww_left, offset, range, tc);
        cleared = 0;
        t->vt_run[0] = 1;
        t->vt_run[1] = w->ww_top - 1;
        t->vt_run[2] = w->ww_right - 5;
        scrPutString(marks, tc, t->vt_run[1], t->vt_run[2]);
      }
    }
  }
  // The title on the frame's top row.
  int title = DBM_TITLE;
  if (view->vw_flags & DB_VIEW_QUERY) title = DBM_TITLE_QUERY;
  else if (view->vw_flags & DB_VIEW_DEFCOPY) title = DBM_TITLE_DESIGN;
  char text[600];
  std::snprintf(text, sizeof text, msgGetText(title, nullptr), w->ww_frame);
  if ((view->vw_flags & DB_VIEW_DEFCOPY) && dbCurView) {
    char name[FILE_PATH_MAX];
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "(%s) ", dbNameWithExt(name, dbCurView->vw_name));
  }
  scrPutString(text, colour, w->ww_top - 1, w->ww_left);
  return cleared;
}

void dbPaintContent(DbView* view) {
  if (scrOutputOff || !view) return;
  // The view's item drawing (all items, or the current table row) belongs to
  // the views; their redraw draws the visible canvas range.
  dbViewOps.redraw(view, 0);
}

void dbRepaintWindows(DbView* first, int n, int writeBack) {
  for (DbView* v = first; v && n > 0; v = v->vw_next) {
    if (!v->vw_window) continue;
    --n;
    if (dbZoomSave && v != dbCurView) continue;
    if (writeBack && (v->vw_flags & (DB_VIEW_MODIFIED | DB_VIEW_TABLE_MODE)) && !(v->vw_flags & DB_VIEW_ENTRY))
      dbViewOps.writeRecord(v);
    // The frame's drawing clears the window's cells: the contents are
    // drawn on them without clearing them a second time.
    const int cleared = dbPaintFrame(v, 0, 1);
    dbViewOps.redraw(v, cleared ? 0 : 1);
  }
}

void dbDrawBoxList(const DbBoxRec* boxes, int clearInside, const DbClipRect* clip) {
  // The shared walker takes records of {flags, top, left, width, height, attr}.
  enum { REC = 6 };
  size_t n = 0;
  while (boxes[n].flags) ++n;
  uint8_t small[REC * 16 + 1];
  uint8_t* recs = n < 16 ? small : static_cast<uint8_t*>(::operator new(REC * n + 1));
  for (size_t i = 0; i < n; ++i) {
    uint8_t* r = recs + REC * i;
    r[0] = boxes[i].flags;
    r[1] = boxes[i].row;
    r[2] = boxes[i].column;
    r[3] = boxes[i].width;
    r[4] = boxes[i].height;
    r[5] = boxes[i].attribute;
  }
  recs[REC * n] = 0;
  BoxClip c{clip->top, clip->left, clip->bottom, clip->right};
  boxWalkJoined(recs, REC, -1, clearInside, &c);
  if (recs != small) ::operator delete(recs);
}
