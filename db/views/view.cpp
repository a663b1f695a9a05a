// View objects: creation, freeing, the current view and its window, showing a
// view in the current window and the duplicate a second window shows. A view
// that still owns a window is never unlinked from the view list: freeing it
// leaves an empty unnamed view that keeps the window until it is closed.
#include "db/views/view.h"

#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/db.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/state.h"

// ---- The view list ---------------------------------------------------------

void vwListAdd(DbView* view) {
  view->vw_next = dbViewList;
  dbViewList = view;
}

void vwListRemove(DbView* view) {
  for (DbView** p = &dbViewList; *p; p = &(*p)->vw_next) {
    if (*p == view) {
      *p = view->vw_next;
      view->vw_next = nullptr;
      return;
    }
  }
}

// ---- Creating ----------------------------------------------------------------

DbView* vwAlloc(DbView* from) {
  DbView* v = static_cast<DbView*>(memAllocZero(sizeof(DbView)));
  if (!v) return nullptr;
  if (from && from->vw_window) {
    v->vw_window = from->vw_window;
    from->vw_window = nullptr;
  } else {
    DbViewWindow* w = static_cast<DbViewWindow*>(memAllocZero(sizeof(DbViewWindow)));
    if (!w) {
      memFree(&v);
      return nullptr;
    }
    // The work area inside a one-cell frame; a new window is window 1.
    w->ww_top = static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1);
    w->ww_bottom = static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1);
    w->ww_left = static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1);
    w->ww_right = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1);
    w->ww_frame = 1;
    v->vw_window = w;
  }
  v->vw_flags = from ? static_cast<uint16_t>(from->vw_flags & DB_VIEW_FRAMED) : uint16_t{DB_VIEW_FRAMED};
  v->vw_colitem = scrColorRoles[ROLE_EDITING];
  v->vw_colcur = scrColorRoles[ROLE_INV_STANDARD];
  v->vw_coltext = v->vw_colback = scrColorRoles[ROLE_STANDARD];
  v->vw_calcfirst = -1;
  v->vw_hasentry = 1;
  v->vw_currow = v->vw_curcol = 1;
  v->vw_toprow = v->vw_leftcol = 1;
  vwListAdd(v);
  vwFitWindow(v);
  return v;
}

// ---- Freeing -----------------------------------------------------------------

static void vwItemFree(DbView* view, DbViewItem* it) {
  const bool shared = view->vw_flags & DB_VIEW_SHARED;
  if (!shared) memFree(&it->vi_text);
  if (DbItemCalc* c = it->vi_calc) {
    if (c->ic_value) {
      const int type = (it->vi_flags & DB_ITEM_TYPE) >> 10;
      if (type == 1 || type == 2) memFree(&c->ic_value->iv.text);
      memFree(&c->ic_value);
    }
    if (!shared) {
      if (DbItemExpr* e = c->ic_expr) {
        memFree(&e->ie_source);
        memFree(&e->ie_code);
        memFree(&c->ic_expr);
      }
      for (int i = 0; c->ic_conds && i < c->ic_ncond; ++i) {
        if (c->ic_conds[i].ic_kind == 1) memFree(&c->ic_conds[i].ic_arg.text);
        memFree(&c->ic_conds[i].ic_code);
      }
      memFree(&c->ic_conds);
    }
    memFree(&it->vi_calc);
  }
}

// The block that tells which layout a view shares with others.
static const void* vwLayoutKey(const DbView* v) {
  if (v->vw_pos) return v->vw_pos;
  if (v->vw_texts) return v->vw_texts;
  if (v->vw_rels) return v->vw_rels;
  if (v->vw_cipher) return v->vw_cipher;
  return v->vw_nameindex;
}

// Counts the other views that share view's layout; when exactly one does, it
// becomes its owner.
static void vwPassOwnership(DbView* view) {
  const void* key = vwLayoutKey(view);
  if (!(view->vw_flags & DB_VIEW_SHARED) || !key) return;
  DbView* sharer = nullptr;
  int n = 0;
  for (DbView* o = dbViewList; o; o = o->vw_next) {
    if (o == view) continue;
    DbView* base = o->vw_twin ? o->vw_twin : o;
    if (vwLayoutKey(base) == key || vwLayoutKey(o) == key) {
      ++n;
      sharer = base;
    }
  }
  if (n == 1) sharer->vw_flags = static_cast<uint16_t>(sharer->vw_flags & ~DB_VIEW_SHARED);
}

void vwClear(DbView* view) {
  if (!view) return;
  if (view->vw_twin) {
    // The twin keeps the files, the order state and the link record.
    view->vw_order = DbViewOrder{};
    view->vw_link = nullptr;
    view->vw_recpos = nullptr;
    view->vw_filemarks = nullptr;
    view->vw_files = nullptr;
  } else {
    vwPassOwnership(view);
    for (int i = 0; view->vw_files && i < view->vw_nfiles; ++i)
      if (view->vw_files[i]) dbHandleClose(view->vw_files[i]);
    memFree(&view->vw_order.buffer);
  }
  if (view->vw_link) {
    memFree(&view->vw_link->vl_linkitems);
    memFree(&view->vw_link);
  }
  memFree(&view->vw_files);
  memFree(&view->vw_recpos);
  memFree(&view->vw_filemarks);
  if (!(view->vw_flags & DB_VIEW_SHARED)) {
    if (!view->vw_twin) {
      for (int i = 0; view->vw_rels && i + 1 < view->vw_nfiles; ++i) {
        memFree(&view->vw_rels[i].vr_linkitems);
        memFree(&view->vw_rels[i].vr_linklabel);
        memFree(&view->vw_rels[i].vr_targetlabel);
      }
      memFree(&view->vw_rels);
      memFree(&view->vw_cipher);
    }
    memFree(&view->vw_nameindex);
    memFree(&view->vw_pos);
    for (int i = 0; view->vw_texts && i < view->vw_ntexts; ++i) memFree(&view->vw_texts[i].vx_text);
    memFree(&view->vw_texts);
  }
  for (int i = 0; view->vw_tables && i < view->vw_ntables; ++i) {
    DbViewTable& t = view->vw_tables[i];
    if (!(view->vw_flags & DB_VIEW_TABLE_MODE)) {
      memFree(&t.vt_key2);
      memFree(&t.vt_key);
    }
    if (dbCurTable == &t) dbCurTable = nullptr;
    memFree(&t.vt_rowpos);
    memFree(&t.vt_colx);
    sbFree(t.vt_scroll);
    t.vt_scroll = nullptr;
  }
  memFree(&view->vw_tables);
  for (int i = 0; view->vw_items && i < view->vw_nitems; ++i)
    if (!view->vw_twin) vwItemFree(view, &view->vw_items[i]);
  memFree(&view->vw_items);
  memFree(&view->vw_itemevents);
  view->vw_nitemevents = 0;
  view->vw_nobjects = 0;
  view->vw_procname[0] = '\0';
  view->vw_order.buffer = nullptr;
  view->vw_nfiles = 0;
  view->vw_spare = 0;
  view->vw_calcfirst = 0;
  std::memset(view->vw_pwcheck, 0, sizeof view->vw_pwcheck);
  view->vw_nitems = view->vw_ntexts = 0;
  view->vw_ntables = 0;
  view->vw_rows = view->vw_cols = view->vw_npos = 0;
  view->vw_cipher = nullptr;
  view->vw_flags = static_cast<uint16_t>(view->vw_flags & DB_VIEW_FRAMED);
}

int vwFree(DbView* view) {
  if (!view) return 0;
  for (DbView* o = dbViewList; o; o = o->vw_next) {
    if (o->vw_link && o->vw_link->vl_master == view) {
      memFree(&o->vw_link->vl_linkitems);
      memFree(&o->vw_link);
    }
  }
  vwClear(view);
  if (DbView* twin = view->vw_twin) {
    view->vw_twin = nullptr;
    vwClear(twin);
    memFree(&twin);
  }
  if (view->vw_window) {
    msgGetText(VW_MSG_UNNAMED, view->vw_name, sizeof view->vw_name);
    view->vw_calcfirst = -1;
    return -1;
  }
  vwListRemove(view);
  if (dbCurView == view) dbCurView = nullptr;
  memFree(&view);
  return 1;
}

// ---- The current view and its window ------------------------------------------

void vwSetWindow(DbView* view, DbViewWindow* window) {
  view->vw_window = window;
  if (view->vw_twin) view->vw_twin->vw_window = window;
}

int vwFitWindow(DbView* view) {
  const DbViewWindow* w = view->vw_window;
  if (!w) {
    view->vw_botrow = view->vw_toprow;
    view->vw_rightcol = view->vw_leftcol;
    return 1;
  }
  view->vw_botrow = static_cast<int16_t>(view->vw_toprow + w->ww_bottom - w->ww_top);
  view->vw_rightcol = static_cast<int16_t>(view->vw_leftcol + w->ww_right - w->ww_left);
  if ((view->vw_flags & DB_VIEW_TABLE_MODE) && view->vw_ntables && view->vw_npos) {
    view->vw_pos[0].vp_bottom = view->vw_botrow;
    DbViewTable& t = view->vw_tables[0];
    t.vt_redraw = 1;
    // The run-time arrays and the columns follow the new height once table
    // entry fits them; the current row stays inside the visible rows.
    const int rows = dbViewOps.tableRows(view, &t);
    if (rows > 0 && t.vt_currow > rows - 1) t.vt_currow = static_cast<int16_t>(rows - 1);
  }
  return 1;
}

int vwSetCurrent(DbView* view) {
  DbView* old = dbCurView;
  if (view == old || view->vw_window) {
    if (!vwFitWindow(view)) return 0;
  } else {
    vwSetWindow(view, old ? old->vw_window : nullptr);
    const uint16_t frame = old ? (old->vw_flags & DB_VIEW_FRAMED) : DB_VIEW_FRAMED;
    view->vw_flags = static_cast<uint16_t>((view->vw_flags & ~DB_VIEW_FRAMED) | frame);
    if (view->vw_twin) view->vw_twin->vw_flags = static_cast<uint16_t>((view->vw_twin->vw_flags & ~DB_VIEW_FRAMED) | frame);
    if (!vwFitWindow(view)) {
      vwSetWindow(view, nullptr);
      return 0;
    }
    if (old) vwSetWindow(old, nullptr);
  }
  dbCurView = view;
  dbCurHandle = view->vw_nfiles && view->vw_files ? view->vw_files[0] : nullptr;
  if (dbCurTable && dbCurTable->vt_scroll) {
    sbFree(dbCurTable->vt_scroll);
    dbCurTable->vt_scroll = nullptr;
  }
  dbCurTable = (view->vw_flags & DB_VIEW_TABLE_MODE) && view->vw_ntables ? &view->vw_tables[0] : nullptr;
  return 1;
}

int vwShowInWindow(DbView* view) {
  DbView* old = dbCurView;
  if (view != old && old && view->vw_window && old->vw_window) {
    if (view->vw_window != old->vw_window) {
      DbView* dup = vwDuplicate(view, nullptr);
      if (!dup) return 0;
      view = dup;
    } else {
      vwSetWindow(old, nullptr);
    }
  }
  if (!vwSetCurrent(view)) {
    if (view == old) vwFree(view);
    if (old) vwSetCurrent(old);
    return 0;
  }
  if (!old || old == view || old->vw_window) return 1;
  const DbView* base = old->vw_twin ? old->vw_twin : old;
  if ((old->vw_flags & DB_VIEW_SHARED) || (base->vw_flags & DB_VIEW_SHARED) || (!old->vw_npos && !old->vw_nobjects))
    vwFree(old);
  return 1;
}

// ---- The duplicate for a second window -----------------------------------------

DbView* vwDuplicate(DbView* view, DbViewWindow* window) {
  DbView* d = static_cast<DbView*>(memAllocZero(sizeof(DbView)));
  if (!d) return nullptr;
  std::memcpy(static_cast<void*>(d), view, sizeof(DbView));
  // What the duplicate must own itself.
  d->vw_twin = nullptr;
  d->vw_link = nullptr;
  d->vw_recpos = nullptr;
  d->vw_filemarks = nullptr;
  d->vw_files = nullptr;
  d->vw_order.buffer = nullptr;
  d->vw_window = nullptr;
  d->vw_items = nullptr;
  d->vw_tables = nullptr;
  d->vw_next = nullptr;
  std::memset(d->vw_objects, 0, sizeof d->vw_objects);
  d->vw_nobjects = 0;
  d->vw_event = 0;
  d->vw_itemevents = nullptr;
  d->vw_nitemevents = 0;
  d->vw_nfiles = 0;
  const int nfiles = view->vw_nfiles, nitems = view->vw_nitems, ntables = view->vw_ntables;
  d->vw_nitems = 0;
  d->vw_ntables = 0;
  vwListAdd(d);
  auto fail = [&]() -> DbView* {
    vwSetWindow(d, nullptr);
    vwFree(d);
    return nullptr;
  };
  // Placements, texts, relations, the cipher and the name index are shared
  // whenever the view has any of them, so neither view frees the other's.
  if (view->vw_npos || view->vw_texts || view->vw_rels || view->vw_cipher || view->vw_nameindex) {
    view->vw_flags |= DB_VIEW_SHARED;
    d->vw_flags |= DB_VIEW_SHARED;
  }
  if (nfiles) {
    d->vw_files = static_cast<DbHandle**>(memAllocZero(sizeof(DbHandle*) * nfiles));
    d->vw_filemarks = static_cast<uint8_t*>(memAllocZero(nfiles));
    d->vw_recpos = static_cast<int32_t*>(memAllocZero(sizeof(int32_t) * (nfiles + 1)));
    if (!d->vw_files || !d->vw_filemarks || !d->vw_recpos) return fail();
    for (int i = 0; i < nfiles; ++i) {
      DbHandle* h = dbHandleShare(view->vw_files[i]);
      if (!h) return fail();
      d->vw_files[i] = h;
      d->vw_nfiles = static_cast<uint8_t>(i + 1);
    }
  }
  vwSetWindow(d, window);
  vwFitWindow(d);
  if (view->vw_order.buffer) {
    const size_t size = view->vw_order.kind == DB_ORDER_SELECTION ? 516 : 500;
    d->vw_order.buffer = static_cast<uint8_t*>(memAllocZero(size));
    if (!d->vw_order.buffer) return fail();
    std::memcpy(d->vw_order.buffer, view->vw_order.buffer, size);
  }
  if (nitems) {
    d->vw_items = static_cast<DbViewItem*>(memAllocZero(sizeof(DbViewItem) * nitems));
    if (!d->vw_items) return fail();
    std::memcpy(static_cast<void*>(d->vw_items), view->vw_items, sizeof(DbViewItem) * nitems);
    d->vw_nitems = static_cast<int16_t>(nitems);
    for (int i = 0; i < nitems; ++i) {
      DbViewItem& it = d->vw_items[i];
      const DbItemCalc* src = view->vw_items[i].vi_calc;
      it.vi_calc = nullptr;
      if (!src) continue;
      it.vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
      if (!it.vi_calc) return fail();
      *it.vi_calc = *src;
      it.vi_calc->ic_value = nullptr;
      if (it.vi_flags & DB_ITEM_OWNVALUE) {
        DbItemValue* value = static_cast<DbItemValue*>(memAllocZero(sizeof(DbItemValue)));
        if (!value) return fail();
        value->iv_kind = 9;
        it.vi_calc->ic_value = value;
        const int type = (it.vi_flags & DB_ITEM_TYPE) >> 10;
        if (type == 1 || type == 2) {
          value->iv.text = static_cast<char*>(memAllocZero(static_cast<size_t>(it.vi_width) + 1));
          if (!value->iv.text) return fail();
        }
      }
    }
  }
  if (ntables) {
    d->vw_tables = static_cast<DbViewTable*>(memAllocZero(sizeof(DbViewTable) * ntables));
    if (!d->vw_tables) return fail();
    std::memcpy(static_cast<void*>(d->vw_tables), view->vw_tables, sizeof(DbViewTable) * ntables);
    d->vw_ntables = static_cast<uint8_t>(ntables);
    for (int i = 0; i < ntables; ++i) {
      DbViewTable& t = d->vw_tables[i];
      const DbViewTable& s = view->vw_tables[i];
      t.vt_colx = nullptr;
      t.vt_aux = nullptr;
      t.vt_rowpos = nullptr;
      t.vt_scroll = nullptr;
      t.vt_key = t.vt_key2 = nullptr;
      const int cols = t.vt_lastcol - t.vt_firstcol;
      const int ncolx = cols > 212 ? 216 : cols + 3;
      t.vt_colx = static_cast<int16_t*>(memAllocZero(sizeof(int16_t) * (ncolx > 0 ? ncolx : 1)));
      const int rows = dbViewOps.tableRows(view, const_cast<DbViewTable*>(&s));
      t.vt_rowpos = static_cast<int32_t*>(memAllocZero(sizeof(int32_t) * (rows > 0 ? rows : 1)));
      if (!t.vt_colx || !t.vt_rowpos) return fail();
      if (s.vt_colx) t.vt_colx[0] = s.vt_colx[0];
      t.vt_redraw = 1;
      if (t.vt_fileslot >= 0 && t.vt_fileslot < d->vw_nfiles) d->vw_filemarks[t.vt_fileslot] |= DB_FILE_TABLE;
    }
  }
  return d;
}

// ---- Drawing ---------------------------------------------------------------------

void vwRedraw(DbView* view, int clear) {
  const DbViewWindow* w = view ? view->vw_window : nullptr;
  if (!w || scrOutputOff) return;
  // A view with nothing placed on it shows its background.
  if (clear) {
    CellRect r{w->ww_top, w->ww_left, w->ww_bottom, w->ww_right};
    if (r.top <= r.bottom && r.left <= r.right) scrScrollUp(0, &r, view->vw_colback);
  }
}

void vwOpsInstall() {
  dbViewOps.alloc = vwAlloc;
  dbViewOps.free = vwFree;
  dbViewOps.redraw = vwRedraw;
}
