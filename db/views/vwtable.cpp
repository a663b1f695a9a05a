// Repeating-table column fitting: the fixed columns first, then as many
// scrolling columns from vt_scrfirst as the width holds, and the canvas column
// where each shown column starts. Widths come from the column items; a width
// a file made negative counts as 0, and a column index outside the items
// counts as empty, so no stored table makes this read or write outside its
// arrays.
#include "db/views/vwtable.h"

#include <algorithm>

namespace {

// The cells a column takes: its width, and one more with separator columns.
int vwColCells(const DbView* view, const DbViewTable* t, int col) {
  int w = 0;
  if (view->vw_items && col >= 0 && col < view->vw_nitems) w = std::max<int>(view->vw_items[col].vi_width, 0);
  return w + ((t->vt_flags & VW_TABLE_SEPARATORS) ? 1 : 0);
}

int vwColWidth(const DbView* view, int col) {
  if (!view->vw_items || col < 0 || col >= view->vw_nitems) return 0;
  return std::max<int>(view->vw_items[col].vi_width, 0);
}

const DbViewPos* vwTableBox(const DbView* view, const DbViewTable* t) {
  return view->vw_pos && t->vt_pos >= 0 && t->vt_pos < view->vw_npos ? &view->vw_pos[t->vt_pos] : nullptr;
}

int16_t vwCanvasCol(int x) { return static_cast<int16_t>(std::clamp(x, -32768, 32767)); }

}  // namespace

int vwTableColCap(const DbViewTable* table) {
  const int n = table->vt_lastcol - table->vt_firstcol;
  return n > 212 ? 216 : std::max(n + 3, 1);
}

int vwTableRows(DbView* view, DbViewTable* table) {
  int rows;
  const DbViewPos* box = vwTableBox(view, table);
  if ((view->vw_flags & DB_VIEW_TABLE_INSET) && box)
    rows = box->vp_bottom - box->vp_top - 1;
  else if (view->vw_window)
    rows = view->vw_window->ww_bottom - view->vw_window->ww_top + 1;
  else
    rows = 2;
  return std::max(rows, 1);
}

int vwTableWidth(DbView* view, DbViewTable* table) {
  const DbViewPos* box = vwTableBox(view, table);
  if ((view->vw_flags & DB_VIEW_TABLE_INSET) && box) return box->vp_right - box->vp_left - 1;
  return view->vw_rightcol - view->vw_leftcol + 1;
}

void vwTableColOffsets(DbView* view, DbViewTable* t) {
  int16_t* colx = t->vt_colx;
  if (!colx) return;
  const int cap = vwTableColCap(t);
  // Entry k is where the k-th shown column starts; a column is shown only
  // while its start has an entry, and the entry after it takes its end when
  // there is room for it.
  int k = 0, x = colx[0];
  auto place = [&](int col) {
    x += vwColCells(view, t, col);
    if (++k < cap) colx[k] = vwCanvasCol(x);
  };
  for (int j = t->vt_fixfirst, n = 0; n < t->vt_nfixed; ++j, ++n) {
    if (k >= cap) {
      t->vt_lastvis = static_cast<int16_t>(j - 1);
      return;
    }
    place(j);
  }
  for (int i = t->vt_scrfirst; i <= t->vt_lastvis; ++i) {
    if (k >= cap) {
      t->vt_lastvis = static_cast<int16_t>(i - 1);
      return;
    }
    place(i);
  }
}

void vwTableFitCols(DbView* view, DbViewTable* t) {
  int room = vwTableWidth(view, t);
  t->vt_lastvis = 0;
  for (int j = t->vt_fixfirst, n = 0; n < t->vt_nfixed; ++j, ++n) {
    room -= vwColCells(view, t, j);
    if (room < 1) {
      // The fixed columns fill the width: no scrolling column is shown.
      t->vt_lastvis = static_cast<int16_t>(j == 0 ? 0 : j - 1);
      room = 0;
      break;
    }
  }
  if (room > 0) {
    int last = t->vt_lastcol;
    for (int i = t->vt_scrfirst; i <= t->vt_lastcol; ++i) {
      if (room - vwColCells(view, t, i) < 1) {
        // A column that fits without its separator is still shown; the first
        // scrolling column is shown even when it does not fit at all.
        last = vwColWidth(view, i) > room ? i - 1 : i;
        last = std::max(last, static_cast<int>(t->vt_scrfirst));
        break;
      }
      room -= vwColCells(view, t, i);
    }
    t->vt_lastvis = static_cast<int16_t>(last);
  }
  vwTableColOffsets(view, t);
  // The current column stays a shown column of the table.
  if (t->vt_lastvis < t->vt_curcol) t->vt_curcol = std::max(t->vt_lastvis, t->vt_firstcol);
}
