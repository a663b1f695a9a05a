// The input focus of a view's repeating tables: the focus table is drawn in
// the focus line style by the table drawing; this file adds its scroll bar and
// record marks, and frees the bar whenever the focus moves or goes.
#include "db/views/vwfocus.h"

#include "db/services/dbpaint.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/dbnav.h"
#include "db/views/vwdraw.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"

static int focusTableMode(const DbView* v) { return v && (v->vw_flags & DB_VIEW_TABLE_MODE) ? 1 : 0; }

// The focus table's horizontal scroll bar on its box's bottom edge between the
// corners, and the four marks ending one column before the top right corner
// (not in the designer, nor on a box of seven columns or less). The box itself
// is drawn in the focus line style by the table drawing.
static void focusBars(DbView* view, DbViewTable* table) {
  if (table->vt_scroll || !(table->vt_flags & DB_TABLE_FRAMED) || !(view->vw_flags & DB_VIEW_TABLE_INSET) ||
      !view->vw_window)
    return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!dbTableDraw.screenBox(view, table, &top, &left, &bottom, &right)) return;
  const int colour = table->vt_colrows ? table->vt_colrows : view->vw_colback;
  if (right - left > 1) {
    int before = 0, last = 0;
    vwTableColOffset(view, table, &before, &last);
    const int lastCol = table->vt_lastcol;
    const int total = last + (lastCol >= 0 && lastCol < view->vw_nitems ? view->vw_items[lastCol].vi_width : 0);
    ScrollBarPlace place{};
    place.horizontal = 1;
    place.row = bottom;
    place.col = left + 1;
    place.length = right - left - 1;
    place.id = -1;
    place.maximum = total;
    place.position = before;
    place.colour = colour;
    table->vt_scroll = sbInit(&place);
  }
  table->vt_run[0] = 0;
  if (right - left + 1 > 7 && !(view->vw_flags & DB_VIEW_DEFCOPY)) {
    table->vt_run[0] = 1;
    table->vt_run[1] = top;
    table->vt_run[2] = right - 6;
    char marks[8];
    scrPutString(dbMarksText(marks), colour, top, right - 6);
  }
}

void dbTableFocusSet(DbView* view, DbViewTable* table) {
  if (!view || !table) return;
  dbCurTable = table;
  if (table->vt_curcol < table->vt_firstcol) table->vt_curcol = table->vt_firstcol;
  if (!view->vw_window) return;
  dbDrawTable(view, table);
  focusBars(view, table);
}

void dbTableFocusClear() {
  DbViewTable* t = dbCurTable;
  if (!t) return;
  sbFree(t->vt_scroll);
  t->vt_scroll = nullptr;
  t->vt_run[0] = 0;
  dbCurTable = nullptr;
  DbView* v = dbCurView;
  if (v && v->vw_window && t >= v->vw_tables && t < v->vw_tables + v->vw_ntables) dbDrawTable(v, t);
}

void dbTableFocusRedraw() {
  DbViewTable* t = dbCurTable;
  if (!t) return;
  sbFree(t->vt_scroll);
  t->vt_scroll = nullptr;
  dbTableFocusSet(dbCurView, t);
}

void dbTableFocusDrop() {
  if (dbCurTable) {
    sbFree(dbCurTable->vt_scroll);
    dbCurTable->vt_scroll = nullptr;
  }
  dbCurTable = nullptr;
}

void dbViewTableFocus(DbView* view) {
  if (focusTableMode(view) && view->vw_ntables) dbTableFocusSet(view, &view->vw_tables[0]);
}
