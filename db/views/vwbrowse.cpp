// The browse command: builds a browse view from the current form (or from the
// form of the current browse), puts it in the form's place in the view list
// and its window, and goes back to the form. Every failure leaves the view
// that was current in place; the form is never freed here.
#include "db/views/vwbrowse.h"

#include <cstring>

#include "core/mem.h"
#include "db/services/dbpaint.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwentry.h"
#include "db/views/vwfocus.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"

namespace {

constexpr uint16_t BROWSE_TABLE_FLAGS = 5;  // headings row and column separators
constexpr uint16_t BROWSE_CURSOR_COLOUR = 47;

// view takes old's place in the view list.
void listReplace(DbView* old, DbView* view) {
  DbView* prev = vwListPrev(old);
  view->vw_next = old->vw_next;
  if (prev) prev->vw_next = view;
  else if (dbViewList == old) dbViewList = view;
  else vwListAdd(view);  // old was not listed
  old->vw_next = nullptr;
}

// 1 when the item takes entries in a browse: not an automatic number, not
// calculated, not display-only.
int columnEnterable(const DbViewItem& it) {
  const int mode = (it.vi_flags & DB_ITEM_ENTRY_MODE) >> 3;
  return vwItemTypeOf(&it) != 4 && !(it.vi_flags & DB_ITEM_CALC) && mode != 1 && mode != 3;
}

// The table's run-time arrays for its present column count; the first data
// row shows the form's current record.
int tableArrays(DbView* view, DbViewTable* t) {
  if (!vwTableAlloc(view, t)) return 0;
  t->vt_colx[0] = 1;
  DbView* form = view->vw_twin ? view->vw_twin : view;
  DbHandle* h = dbViewHandle(form, 0);
  if (t->vt_rowpos && vwTableRows(view, t) > 1)
    t->vt_rowpos[1] = h && h->curBuf && h->curBuf->recNumber > 0 ? h->curBuf->recNumber : 1;
  return 1;
}

}  // namespace

void vwRetargetLinks(DbView* from, DbView* to) {
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (v->vw_link && v->vw_link->vl_master == from) {
      v->vw_link->vl_master = to;
      return;
    }
}

void vwBrowseFree(DbView* browse) {
  if (!browse) return;
  browse->vw_window = nullptr;
  // With its twin set, clearing hands the order and link back to the form
  // and frees only the browse's own arrays, never the items' parts.
  if (browse->vw_twin) vwClear(browse);
  else {
    memFree(&browse->vw_nameindex);
    memFree(&browse->vw_pos);
    for (int i = 0; browse->vw_tables && i < browse->vw_ntables; ++i) {
      if (dbCurTable == &browse->vw_tables[i]) dbCurTable = nullptr;
      memFree(&browse->vw_tables[i].vt_rowpos);
      memFree(&browse->vw_tables[i].vt_colx);
    }
    memFree(&browse->vw_tables);
    memFree(&browse->vw_items);
  }
  memFree(&browse);
}

int vwBrowseTable(DbView* view) {
  DbView* form = dbCurView;
  view->vw_twin = form;
  view->vw_toprow = 1;
  view->vw_leftcol = 1;
  vwFitWindow(view);
  view->vw_ntables = 1;
  view->vw_flags = static_cast<uint16_t>((form->vw_flags & DB_VIEW_FRAMED) | DB_VIEW_TABLE_MODE);
  if (!vwPartAlloc(&view->vw_tables, sizeof(DbViewTable))) return 0;
  view->vw_rows = static_cast<int16_t>(view->vw_botrow - view->vw_toprow + 1);
  view->vw_cols = static_cast<int16_t>(view->vw_rightcol - view->vw_leftcol + 1);
  if (!vwPartAlloc(&view->vw_pos, sizeof(DbViewPos))) return 0;
  view->vw_npos = 1;
  view->vw_pos[0] = DbViewPos{1, 1, view->vw_rows, view->vw_cols, 0, DB_POS_TABLE, 0};
  DbViewTable& t = view->vw_tables[0];
  t = DbViewTable{};
  // The column count is known once the items are copied; until then the
  // table is sized for the form's item count, its largest possible.
  t.vt_lastcol = static_cast<int16_t>(form->vw_nitems > 0 ? form->vw_nitems - 1 : 0);
  if (!tableArrays(view, &t)) return 0;
  DbHandle* h = dbViewHandle(form, 0);
  if (h && h->fileState) {
    std::strncpy(t.vt_name, h->fileState->stem, 15);
    t.vt_name[15] = 0;
  }
  t.vt_currow = 1;
  t.vt_colcur = BROWSE_CURSOR_COLOUR;
  t.vt_flags = BROWSE_TABLE_FLAGS;
  return 1;
}

int vwBrowseBuild(int all) {
  // 1. A browse is rebuilt from its form.
  DbView* old = nullptr;
  DbView* form = dbCurView;
  if (form->vw_twin) {
    old = form;
    form = old->vw_twin;
    form->vw_order = old->vw_order;  // the browse moved through the records
    dbCurView = form;
    if (old->vw_link && !form->vw_link) {
      form->vw_link = old->vw_link;
      old->vw_link = nullptr;
    }
  }
  // 2.
  const uint16_t colour = dbCurTable ? dbCurTable->vt_colcur : 0;
  // 3.
  DbView* nv = static_cast<DbView*>(memAllocZero(sizeof(DbView)));
  if (!nv) {
    memFail();
    if (old) dbCurView = old;
    return 0;
  }
  dbTableFocusDrop();
  *nv = *form;
  nv->vw_twin = form;
  nv->vw_ntexts = 0;
  nv->vw_texts = nullptr;
  nv->vw_tables = nullptr;
  nv->vw_ntables = 0;
  nv->vw_pos = nullptr;
  nv->vw_npos = 0;
  nv->vw_items = nullptr;
  nv->vw_nitems = 0;
  nv->vw_nameindex = nullptr;
  nv->vw_link = nullptr;
  nv->vw_itemevents = nullptr;
  nv->vw_nitemevents = 0;
  nv->vw_nobjects = 0;
  nv->vw_next = nullptr;
  nv->vw_hasentry = 0;
  // 4.
  int n = form->vw_nitems;
  DbFieldRef* list = nullptr;
  auto abandon = [&]() {
    memFree(&list);
    vwBrowseFree(nv);
    dbCurView = old ? old : form;
    dbCurTable = (dbCurView->vw_flags & DB_VIEW_TABLE_MODE) && dbCurView->vw_ntables && dbCurView->vw_tables
                     ? &dbCurView->vw_tables[0]
                     : nullptr;
    return 0;
  };
  if (!all) {
    const char* text = prmText();
    n = 0;
    if (text && dbScanFieldName(text)) n = dbValidateFieldList(&list, 0);
    int own = 0;
    for (int i = 0; i < n; ++i)
      if (list[i].view == form && list[i].item >= 0 && list[i].item < form->vw_nitems) ++own;
    if (own == 0) {
      dbUp.message(DBM_NOT_FIELD_LIST, DB_MSG_ERROR, nullptr);
      return abandon();
    }
  }
  // 5.
  if (!vwBrowseTable(nv)) {
    memFail();
    return abandon();
  }
  // 6. Copies of the chosen items, as columns of table 0.
  const int count = all ? n : [&] {
    int c = 0;
    for (int i = 0; i < n; ++i)
      if (list[i].view == form && list[i].item >= 0 && list[i].item < form->vw_nitems) ++c;
    return c;
  }();
  if (!vwPartAlloc(&nv->vw_items, sizeof(DbViewItem) * static_cast<size_t>(count ? count : 1))) {
    memFail();
    return abandon();
  }
  int k = 0;
  for (int i = 0; i < n; ++i) {
    int from = i;
    if (!all) {
      if (list[i].view != form || list[i].item < 0 || list[i].item >= form->vw_nitems) continue;
      from = list[i].item;
    }
    DbViewItem& it = nv->vw_items[k++];
    it = form->vw_items[from];
    it.vi_flags = static_cast<uint16_t>(it.vi_flags | DB_ITEM_COLUMN);
    it.vi_pos = 0;
    DbHandle* fh = it.vi_fileslot < nv->vw_nfiles && nv->vw_files ? nv->vw_files[it.vi_fileslot] : nullptr;
    if ((it.vi_flags & DB_ITEM_AID) && fh && it.vi_fieldno >= 0 && it.vi_fieldno < fh->fileState->fieldCount)
      it.vi_width = static_cast<int16_t>(fh->fields[it.vi_fieldno].length);
    if (columnEnterable(it)) nv->vw_hasentry = 1;
  }
  nv->vw_nitems = static_cast<int16_t>(k);
  DbViewTable& t = nv->vw_tables[0];
  t.vt_lastcol = static_cast<int16_t>(k - 1);
  if (!tableArrays(nv, &t)) {
    memFail();
    return abandon();
  }
  vwTableFitCols(nv, &t);
  if (!vwItemNameIndex(nv)) {
    memFail();
    return abandon();
  }
  // 7.
  memFree(&list);
  listReplace(old ? old : form, nv);
  nv->vw_window = form->vw_window;
  dbCurView = nv;
  dbCurHandle = nv->vw_nfiles && nv->vw_files ? nv->vw_files[0] : nullptr;
  dbCurTable = &t;
  if (colour) t.vt_colcur = colour;
  vwRetargetLinks(form, nv);
  if (old) {
    vwRetargetLinks(old, nv);
    old->vw_twin = form;
    vwBrowseFree(old);
  }
  dbPaintFrame(nv, 0, 1);
  return 1;
}

void vwBrowseBack() {
  DbView* b = dbCurView;
  if (!b || !b->vw_twin) return;
  DbView* form = b->vw_twin;
  listReplace(b, form);
  vwRetargetLinks(b, form);
  form->vw_window = b->vw_window;
  form->vw_order = b->vw_order;  // the browse moved through the records
  vwBrowseFree(b);
  dbCurView = form;
  dbCurHandle = form->vw_nfiles && form->vw_files ? form->vw_files[0] : nullptr;
  dbCurTable = (form->vw_flags & DB_VIEW_TABLE_MODE) && form->vw_ntables && form->vw_tables ? &form->vw_tables[0]
                                                                                            : nullptr;
  dbPaintFrame(form, 0, 1);
}

int vwBrowseRun(int subop) {
  // 1.
  if (const int r = dbHandleCurrent()) return r;
  // 2.
  if (subop == VWB_BACK) {
    // A view that is not a browse stays exactly as it is.
    if (!dbCurView->vw_twin) return 0;
    vwBrowseBack();
  } else {
    vwBrowseBuild(subop == VWB_ALL);
  }
  // 3.
  DbView* v = dbCurView;
  vwFitWindow(v);
  for (int i = 0; v->vw_tables && i < v->vw_ntables; ++i) v->vw_tables[i].vt_redraw = 1;
  vwRedraw(v, 1);
  return 0;
}

int vwBrowse(int) {
  const int subop = cmdCursor ? *cmdCursor++ : 0;
  return vwBrowseRun(subop);
}
