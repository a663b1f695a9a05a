// View objects: creation, the allocation of their parts, freeing, the current
// view and its window, showing a view in the current window and the duplicate
// a second window shows. A view that still owns a window is never unlinked
// from the view list: freeing it leaves an empty unnamed view that keeps the
// window until it is closed. Parts marked shared (vw_flags 0x2000) belong to
// the last view that holds them; a failed allocation leaves whatever was
// allocated attached to the view, for vwClear to release.
#include "db/views/view.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/dochdr.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbexpred.h"
#include "db/services/dbstate.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwscroll.h"
#include "db/views/vwstd.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "lang/system/fn_system.h"
#include "lang/proc/pf.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/state.h"

// Builds, links, copies and tears down views, keeping straight who owns each block. Allocation
// goes through vwAllocHook, which must hand out zeroed memory. Views sit in dbViewList, and a
// window is handed from one to another, with dbCurView, dbCurHandle and dbCurTable following in
// vwSetCurrent. vwDuplicate marks copy and original as shared; vwPassOwnership later finds the
// last holder, so that vwClear frees a layout once. A duplicate with a twin borrows files, order
// buffer and calculation records from it, which is why vwFree clears the view first and the twin
// after it.
void* (*vwAllocHook)(size_t size) = memAllocZero;

// ---- Parts ---------------------------------------------------------------------

void* vwPartAllocRaw(void** slot, size_t size) {
  // The old block goes before the new one is allocated, so a failure leaves the slot empty, and
  // the old contents are lost either way. vwPartGrowRaw is the one that keeps them.
  memFreeRaw(slot);
  *slot = vwAllocHook(size);
  return *slot;
}

void* vwPartGrowRaw(void** slot, size_t size, size_t oldsize) {
  // Allocated before the old block is freed: on failure the slot keeps its block and the view
  // stays usable. Bytes beyond the copied part are zero with the default hook.
  void* block = vwAllocHook(size);
  if (!block) return nullptr;
  if (*slot && oldsize) std::memcpy(block, *slot, std::min(oldsize, size));
  memFreeRaw(slot);
  *slot = block;
  return block;
}

// Tells whether a value has a text buffer of its own. vwItemValueAlloc and vwItemFree both ask
// here, so buffers are made and freed by the same test.
static int vwTypeIsText(const DbViewItem* it) {
  const int type = (it->vi_flags & DB_ITEM_TYPE) >> 10;
  return type == DB_T_NAME || type == DB_T_TEXT;
}

int vwItemCalcAlloc(DbView*, DbViewItem* item) {
  if (item->vi_calc) return 1;
  return vwPartAlloc(&item->vi_calc, sizeof(DbItemCalc)) != nullptr;
}

// Needs vi_calc in place, so vwItemCalcAlloc comes first. Items without an own value succeed with
// nothing allocated; a text value gets its width plus one byte, 11 for a width of 10, and a
// negative width counts as 0.
int vwItemValueAlloc(DbView*, DbViewItem* item) {
  if (!(item->vi_flags & DB_ITEM_OWNVALUE)) return 1;
  DbItemCalc* c = item->vi_calc;
  if (!c) return 0;
  DbItemValue* v = vwPartAlloc(&c->ic_value, sizeof(DbItemValue));
  if (!v) return 0;
  v->iv_kind = DB_V_EMPTY;
  if (vwTypeIsText(item)) {
    v->iv.text = static_cast<char*>(vwAllocHook(static_cast<size_t>(std::max<int>(item->vi_width, 0)) + 1));
    if (!v->iv.text) return 0;
  }
  return 1;
}

int vwOrderKeySize(DbView* view) {
  // Index searches write a whole key buffer, so a key order gets one.
  return view->vw_order.kind == DB_ORDER_KEY ? static_cast<int>(CT_KEY_BUF) : static_cast<int>(DB_SEL_BUFFER);
}

int vwOrderKeyAlloc(DbView* view) {
  return vwPartAlloc(&view->vw_order.buffer, static_cast<size_t>(vwOrderKeySize(view))) != nullptr;
}

// A view with n files has n - 1 relations, so with three files vt_rel may be 0 or 1, and 2 gives 0
// here. A result of 0 also stands for no relation, no target handle or no key on the target field.
int vwRelKeyLength(DbView* view, DbViewTable* table) {
  if (!view->vw_rels || table->vt_rel < 0 || table->vt_rel + 1 >= view->vw_nfiles) return 0;
  const DbViewRelation& r = view->vw_rels[table->vt_rel];
  DbHandle* h = dbViewHandle(view, r.vr_targetfile);
  if (!h || r.vr_targetfield < 0) return 0;
  DbKeyDef* k = dbFindKeyDef(r.vr_targetfield, h);
  return k ? dbKeyLength(k) : 0;
}

int vwTableAlloc(DbView* view, DbViewTable* t) {
  // vwPartAlloc frees the old array, so the first column's position is saved across it. The row
  // positions are not saved, and the table is marked for redrawing at the end.
  const int16_t first = t->vt_colx ? t->vt_colx[0] : 0;
  if (!vwPartAlloc(&t->vt_colx, sizeof(int16_t) * static_cast<size_t>(vwTableColCap(t)))) return 0;
  t->vt_colx[0] = first;
  if (!(view->vw_flags & DB_VIEW_TABLE_MODE)) {
    // The storage's searches write whole key buffers into these.
    const size_t n = static_cast<size_t>(std::max(vwRelKeyLength(view, t) + 8, static_cast<int>(CT_KEY_BUF)));
    if (!vwPartAlloc(&t->vt_key, n) || !vwPartAlloc(&t->vt_key2, n)) return 0;
  }
  if (!vwPartAlloc(&t->vt_rowpos, sizeof(int32_t) * static_cast<size_t>(vwTableRows(view, t)))) return 0;
  t->vt_redraw = 1;
  return 1;
}

int vwPartsAlloc(DbView* view) {
  // The counts and the order kind must be set before this call, as they give the sizes. A view
  // with a twin gets no record positions or key buffer, since it uses the twin's.
  if (!view->vw_twin && view->vw_nfiles) {
    if (!vwPartAlloc(&view->vw_recpos, sizeof(int32_t) * (view->vw_nfiles + 1u))) return 0;
    if (view->vw_order.kind != DB_ORDER_NATURAL && !vwOrderKeyAlloc(view)) return 0;
  }
  if (view->vw_nitems > 0 && !vwPartAlloc(&view->vw_items, sizeof(DbViewItem) * static_cast<size_t>(view->vw_nitems)))
    return 0;
  if (view->vw_ntables > 0 && !vwPartAlloc(&view->vw_tables, sizeof(DbViewTable) * view->vw_ntables)) return 0;
  return 1;
}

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

DbView* vwListPrev(DbView* view) {
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (v->vw_next == view) return v;
  return nullptr;
}

DbView* vwFindView(int (*test)(DbView* view)) {
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (test(v)) return v;
  return nullptr;
}

const char* vwItemText(const DbViewItem* item, int offset) {
  return item->vi_text && offset >= 0 ? item->vi_text + offset : "";
}

int vwItemNameIndex(DbView* view) {
  // The index holds item numbers in name order, ignoring case, and the stable sort keeps items of
  // equal name in item order. The old index is replaced after the new one is complete, so a failed
  // allocation leaves it in place.
  const int n = view->vw_nitems > 0 && view->vw_items ? view->vw_nitems : 0;
  int16_t* index = static_cast<int16_t*>(vwAllocHook(sizeof(int16_t) * static_cast<size_t>(n)));
  if (!index) return 0;
  for (int i = 0; i < n; ++i) index[i] = static_cast<int16_t>(i);
  const DbViewItem* items = view->vw_items;
  std::stable_sort(index, index + n, [items](int16_t a, int16_t b) {
    return strCompareNoCase(vwItemText(&items[a], 0), vwItemText(&items[b], 0)) < 0;
  });
  memFree(&view->vw_nameindex);
  view->vw_nameindex = index;
  return 1;
}

int vwAddFileSlot(DbView* view, DbHandle* handle) {
  DbHandle* h = handle ? dbHandleShare(handle) : dbHandleCreate("", DB_STORE_OWN, 0);
  if (!h) return 0;
  // vw_nfiles is a byte, hence at most 255 slots. It is raised last: when one of the arrays fails
  // to grow, those already enlarged merely have spare room, because the count still describes the
  // old slots.
  const size_t n = view->vw_nfiles;
  // The record positions follow the slots (one more entry than slots).
  const bool ok = n < 255 && vwPartGrow(&view->vw_files, sizeof(DbHandle*) * (n + 1), sizeof(DbHandle*) * n) &&
                  vwPartGrow(&view->vw_filemarks, n + 1, n) &&
                  (view->vw_twin || vwPartGrow(&view->vw_recpos, sizeof(int32_t) * (n + 2), sizeof(int32_t) * (n + 1)));
  if (!ok) {
    dbHandleClose(h);
    memFree(&h);
    return 0;
  }
  view->vw_files[n] = h;
  view->vw_filemarks[n] = 0;
  view->vw_nfiles = static_cast<uint8_t>(n + 1);
  return 1;
}

// ---- Freeing -----------------------------------------------------------------

void vwFreeLinks(DbView* view) {
  if (!view->vw_link) return;
  memFree(&view->vw_link->vl_linkitems);
  memFree(&view->vw_link);
}

void vwCloseFiles(DbView* view) {
  // The array and vw_nfiles stay, since vwClear still needs the count to free the relations.
  // Entries are cleared because the handle was freed through a copy of the pointer.
  for (int i = 0; view->vw_files && i < view->vw_nfiles; ++i) {
    if (DbHandle* h = view->vw_files[i]) {
      dbHandleClose(h);
      memFree(&h);
    }
    view->vw_files[i] = nullptr;
  }
}

// A variable item keeps its value in the global variable of its name, which
// counts the views that show it.
static int vwIsVariableItem(const DbViewItem* it) { return !(it->vi_flags & (DB_ITEM_FIELD | DB_ITEM_OWNVALUE)); }

static void vwVariableRelease(const DbViewItem* it) {
  if (!vwIsVariableItem(it) || !it->vi_text || !varFindGlobalTab(it->vi_text)) return;
  VarRef ref{};
  ref.kind = VK_GLOBAL;
  nstrncpy(ref.name, it->vi_text, VAR_NAME_MAX);
  strLower(ref.name);
  varRelease(&ref, 0);
}

void vwItemFree(DbView* view, DbViewItem* it) {
  // Shared views have the item text, expression and conditions in common, so those stay for the
  // last holder. The calculation record and its value belong to each view and are freed in either
  // case.
  const bool shared = view->vw_flags & DB_VIEW_SHARED;
  vwVariableRelease(it);
  if (!shared) memFree(&it->vi_text);
  if (DbItemCalc* c = it->vi_calc) {
    if (c->ic_value) {
      if (vwTypeIsText(it)) memFree(&c->ic_value->iv.text);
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

void vwItemsFree(int n, DbViewItem* item) {
  // The sharing flag is read from the current view, so the items must be that view's. With a twin
  // nothing is freed, because the calculation records are the twin's.
  DbView* view = dbCurView;
  if (!view || view->vw_twin) return;
  for (int i = 0; i < n; ++i) vwItemFree(view, &item[i]);
}

// The block that tells which layout a view shares with others. A view with a
// zoom twin owns its placements and name index and leaves the relations, the
// cipher and the item texts to its twin: only its free texts can be shared.
static const void* vwLayoutKey(const DbView* v) {
  if (v->vw_twin) return v->vw_texts;
  // Sharers hold the same pointers, so the first block that exists yields the same key for both.
  // The key has to be taken before vwClear starts to free these blocks.
  if (v->vw_pos) return v->vw_pos;
  if (v->vw_texts) return v->vw_texts;
  if (v->vw_rels) return v->vw_rels;
  if (v->vw_cipher) return v->vw_cipher;
  if (v->vw_nameindex) return v->vw_nameindex;
  return v->vw_items && v->vw_nitems ? v->vw_items[0].vi_text : nullptr;
}

int vwSharesLayout(const DbView* a, const DbView* b) {
  const void* key = vwLayoutKey(a);
  if (!key || a == b) return 0;
  return vwLayoutKey(b) == key || (b->vw_twin && vwLayoutKey(b->vw_twin) == key);
}

// Counts the other views that share view's layout; when exactly one does, it
// becomes its owner.
static void vwPassOwnership(DbView* view) {
  const void* key = vwLayoutKey(view);
  if (!(view->vw_flags & DB_VIEW_SHARED) || !key) return;
  DbView* sharer = nullptr;
  int n = 0;
  // A twin is not in the list and is reached through its view. With three sharers, clearing the
  // first finds two others and changes nothing; clearing the second finds one, which loses the
  // flag and so frees the layout itself when its turn comes.
  for (DbView* o = dbViewList; o; o = o->vw_next) {
    if (o == view) continue;
    DbView* base = o->vw_twin ? o->vw_twin : o;
    if (vwLayoutKey(o) == key) {
      ++n;
      sharer = o;
    } else if (vwLayoutKey(base) == key) {
      ++n;
      sharer = base;
    }
  }
  if (n == 1) sharer->vw_flags = static_cast<uint16_t>(sharer->vw_flags & ~DB_VIEW_SHARED);
}

void vwClear(DbView* view) {
  if (!view) return;
  if (DbView* twin = view->vw_twin) {
    // The twin takes the files, the order state and the link record.
    vwPassOwnership(view);
    if (!twin->vw_files) {
      twin->vw_files = view->vw_files;
      twin->vw_filemarks = view->vw_filemarks;
      twin->vw_recpos = view->vw_recpos;
      twin->vw_nfiles = view->vw_nfiles;
    }
    if (!twin->vw_link) twin->vw_link = view->vw_link;
    if (!twin->vw_order.buffer && !twin->vw_order.selFile) twin->vw_order = view->vw_order;
    // These parts are now the twin's; with the pointers cleared, vwFreeLinks and the frees below
    // pass them by.
    view->vw_order = DbViewOrder{};
    view->vw_link = nullptr;
    view->vw_recpos = nullptr;
    view->vw_filemarks = nullptr;
    view->vw_files = nullptr;
  } else if (view->vw_nfiles && view->vw_files) {
    vwPassOwnership(view);
    view->vw_flags |= DB_VIEW_ORDERING;
    if (view->vw_order.kind != DB_ORDER_NATURAL) dbOrderSet(view, DB_ORDER_NATURAL, 0, nullptr);
    vwCloseFiles(view);
    view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_ORDERING);
  } else {
    vwPassOwnership(view);
  }
  vwFreeLinks(view);
  memFree(&view->vw_files);
  memFree(&view->vw_recpos);
  memFree(&view->vw_filemarks);
  if (!view->vw_twin) memFree(&view->vw_order.buffer);
  if (!(view->vw_flags & DB_VIEW_SHARED)) {
    if (!view->vw_twin) {
      for (int i = 0; view->vw_rels && i + 1 < view->vw_nfiles; ++i) {
        memFree(&view->vw_rels[i].vr_linkitems);
        memFree(&view->vw_rels[i].vr_linklabel);
        memFree(&view->vw_rels[i].vr_targetlabel);
      }
      memFree(&view->vw_rels);
      if (view->vw_cipher) enCipherClose(view->vw_cipher);
      memFree(&view->vw_cipher);
    }
    memFree(&view->vw_nameindex);
    memFree(&view->vw_pos);
    for (int i = 0; view->vw_texts && i < view->vw_ntexts; ++i) memFree(&view->vw_texts[i].vx_text);
    memFree(&view->vw_texts);
  } else if (view->vw_twin) {
    memFree(&view->vw_nameindex);
    memFree(&view->vw_pos);
  }
  for (int i = 0; view->vw_tables && i < view->vw_ntables; ++i) {
    DbViewTable& t = view->vw_tables[i];
    // In table mode vwTableAlloc makes no key buffers, so whatever pointers vwDuplicate copied
    // along are not this view's to free.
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
  // Every field from vw_nfiles to vw_cipher: counts, part pointers (freed
  // or owned elsewhere by now), the check value and the cipher pointer.
  constexpr size_t from = offsetof(DbView, vw_nfiles);
  constexpr size_t to = offsetof(DbView, vw_cipher) + sizeof(CipherCtx*);
  std::memset(reinterpret_cast<char*>(view) + from, 0, to - from);
  view->vw_flags = static_cast<uint16_t>(view->vw_flags & DB_VIEW_FRAMED);
}

// Returns 0 for null, 1 when the view is gone and its pointer dead, and -1 when it was emptied but
// kept for its window. To destroy a view with a window, take the window away first, as vwDuplicate
// does on failure.
int vwFree(DbView* view) {
  if (!view) return 0;
  // Links that name this view as master go first, so that no other view points to freed memory.
  for (DbView* o = dbViewList; o; o = o->vw_next)
    if (o->vw_link && o->vw_link->vl_master == view) vwFreeLinks(o);
  // A procedure the view kept loaded ends its keep-loaded state.
  if (view->vw_procname[0] && pfFindModule(view->vw_procname)) pfRunProcedure(view->vw_procname, 4);
  memFree(&view->vw_itemevents);
  view->vw_nitemevents = 0;
  view->vw_event = 0;
  // The remembered opening texts go with the last view of that name (a
  // duplicate in another window keeps them).
  bool named = false;
  for (DbView* o = dbViewList; o && !named; o = o->vw_next)
    named = o != view && o != view->vw_twin && std::strcmp(o->vw_name, view->vw_name) == 0;
  if (!named) dbFileExprDrop(view);
  // vwClear leaves the files to the twin, so the twin is cleared second and closes them then. Not
  // being in the view list, it is freed directly.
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

// ---- Creating ----------------------------------------------------------------

DbView* vwAlloc(DbView* from) {
  DbView* v = static_cast<DbView*>(vwAllocHook(sizeof(DbView)));
  if (!v) return nullptr;
  if (from && from->vw_window) {
    v->vw_window = from->vw_window;
    from->vw_window = nullptr;
  } else {
    DbViewWindow* w = static_cast<DbViewWindow*>(vwAllocHook(sizeof(DbViewWindow)));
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

// ---- The current view and its window ------------------------------------------

void vwSetWindow(DbView* view, DbViewWindow* window) {
  // The twin follows, so both name the same window. The former record is not freed; a caller that
  // drops it must have kept the pointer.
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
  // The visible range keeps its top left corner and takes the window's size: from row 1, a window
  // of rows 3 to 12 shows rows 1 to 10.
  view->vw_botrow = static_cast<int16_t>(view->vw_toprow + w->ww_bottom - w->ww_top);
  view->vw_rightcol = static_cast<int16_t>(view->vw_leftcol + w->ww_right - w->ww_left);
  if ((view->vw_flags & DB_VIEW_TABLE_MODE) && view->vw_ntables && view->vw_tables && view->vw_npos && view->vw_pos) {
    // The table's box follows the window, and its arrays the new height.
    view->vw_pos[0].vp_bottom = view->vw_botrow;
    DbViewTable* t = &view->vw_tables[0];
    if (!vwTableAlloc(view, t)) return 0;
    t->vt_redraw = 1;
    vwTableFitCols(view, t);
    const int last = vwTableRows(view, t) - 1;
    if (t->vt_currow > last) t->vt_currow = static_cast<int16_t>(last);
  }
  return 1;
}

int vwSetCurrent(DbView* view) {
  DbView* old = dbCurView;
  if (view == old || view->vw_window) {
    if (!vwFitWindow(view)) return 0;
  } else {
    // Both views hold the window until the fit has succeeded; a failure takes it from the new view
    // and leaves the old one its window. The frame bit goes with the window, because the stored
    // area leaves out the frame.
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
  dbCurTable = (view->vw_flags & DB_VIEW_TABLE_MODE) && view->vw_ntables && view->vw_tables ? &view->vw_tables[0] : nullptr;
  return 1;
}

int vwShowInWindow(DbView* view) {
  DbView* old = dbCurView;
  DbView* dup = nullptr;
  // A view already on screen in another window is not moved but duplicated, so that window keeps
  // its view. If both use the same window record, the old view just lets go of it.
  if (view != old && old && view->vw_window && old->vw_window) {
    if (view->vw_window != old->vw_window) {
      dup = vwDuplicate(view, nullptr);
      if (!dup) return 0;
      view = dup;
    } else {
      vwSetWindow(old, nullptr);
    }
  }
  if (!vwSetCurrent(view)) {
    // A duplicate made for the window goes again; it has no window of its own.
    if (view == old || view == dup) vwFree(view);
    if (old && old != view) vwSetCurrent(old);
    return 0;
  }
  // From here on the replaced view has lost its window. It is freed if its layout is shared with
  // another view or it has nothing to show; otherwise it stays open in the list without a window.
  // Callers must allow for the former current view being gone.
  if (!old || old == view || old->vw_window) return 1;
  const DbView* base = old->vw_twin ? old->vw_twin : old;
  if ((old->vw_flags & DB_VIEW_SHARED) || (base->vw_flags & DB_VIEW_SHARED) || (!old->vw_npos && !old->vw_nobjects))
    vwFree(old);
  return 1;
}

void vwSyncSameFile() {
  DbView* cur = dbCurView;
  DbHandle* h = dbViewHandle(cur, 0);
  if (!h) return;
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    DbHandle* o = dbViewHandle(v, 0);
    // Views are matched by the fileState of their first file, not by name. A match takes over the
    // current view's record count, and one in table mode is also passed to dbTableAnchor.
    if (v == cur || !o || o->fileState != h->fileState) continue;
    v->vw_order.count = cur->vw_order.count;
    if (v->vw_flags & DB_VIEW_TABLE_MODE) dbTableAnchor(v);
  }
}

// ---- The duplicate for a second window -----------------------------------------

DbView* vwDuplicate(DbView* view, DbViewWindow* window) {
  DbView* const twin = view->vw_twin;
  DbView* d = static_cast<DbView*>(vwAllocHook(sizeof(DbView)));
  if (!d) return nullptr;
  // The copy brings along every pointer of the original. Those the duplicate must own are cleared
  // before anything can fail, or freeing it would release the original's blocks.
  std::memcpy(static_cast<void*>(d), view, sizeof(DbView));
  // What the duplicate must own itself (with a zoom twin also the parts the
  // twin's duplicate gives it).
  if (twin) {
    d->vw_twin = nullptr;
    d->vw_pos = nullptr;
    d->vw_cipher = nullptr;
    d->vw_rels = nullptr;
    d->vw_nameindex = nullptr;
  }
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
  d->vw_npos = static_cast<int16_t>(twin ? std::min<int>(view->vw_npos, 1) : view->vw_npos);
  vwListAdd(d);
  auto fail = [&]() -> DbView* {
    // vwFree keeps a view that has a window, so the window is taken away first; on failure it
    // stays the caller's. The sharing flag needs no undoing here, because vwClear removes it from
    // a sole remaining holder.
    vwSetWindow(d, nullptr);
    vwFree(d);
    return nullptr;
  };
  // Texts (and without a twin placements, relations, the cipher, the name
  // index and the item texts) are shared whenever the view has any of them,
  // so neither view frees the other's.
  if (vwLayoutKey(view)) {
    view->vw_flags |= DB_VIEW_SHARED;
    d->vw_flags |= DB_VIEW_SHARED;
  }
  if (twin) {
    // The twin is duplicated for the same window; its duplicate holds the
    // files, the record state and the calculation records, as the twin does.
    DbView* td = vwDuplicate(twin, window);
    if (!td) return fail();
    // The nested call put td in the view list, but a twin is to be reached through its view alone.
    vwListRemove(td);
    d->vw_twin = td;
    // These are borrowed, not copied: vwClear leaves them to the twin when the duplicate goes.
    d->vw_files = td->vw_files;
    d->vw_nfiles = td->vw_nfiles;
    d->vw_filemarks = td->vw_filemarks;
    d->vw_recpos = td->vw_recpos;
    d->vw_order.buffer = td->vw_order.buffer;
    d->vw_cipher = td->vw_cipher;
    d->vw_link = td->vw_link;
    d->vw_rels = td->vw_rels;
    if (d->vw_npos > 0) {
      if (!vwPartAlloc(&d->vw_pos, sizeof(DbViewPos))) return fail();
      d->vw_pos[0] = view->vw_pos[0];
    }
  } else {
    for (int i = 0; i < view->vw_nfiles; ++i)
      if (!vwAddFileSlot(d, view->vw_files[i])) return fail();
  }
  vwSetWindow(d, window);
  // The fit cannot fail here, as vw_tables is still null and no table needs arrays.
  vwFitWindow(d);
  if (!twin && view->vw_order.buffer) {
    const size_t size = static_cast<size_t>(vwOrderKeySize(view));
    if (!vwPartAlloc(&d->vw_order.buffer, size)) return fail();
    std::memcpy(d->vw_order.buffer, view->vw_order.buffer, size);
  }
  if (d->vw_nitems > 0) {
    if (!vwPartAlloc(&d->vw_items, sizeof(DbViewItem) * static_cast<size_t>(d->vw_nitems))) return fail();
    std::memcpy(static_cast<void*>(d->vw_items), view->vw_items, sizeof(DbViewItem) * static_cast<size_t>(d->vw_nitems));
    // The copies own no calculation records yet; each variable they show
    // counts one more view.
    for (int i = 0; i < d->vw_nitems; ++i) {
      DbViewItem& it = d->vw_items[i];
      // Done for each item before the loop below can fail: a copied vi_calc would let vwFree
      // release the original's record, and vwItemFree gives back one variable use per item.
      it.vi_calc = nullptr;
      if (!twin && vwIsVariableItem(&it) && it.vi_text)
        if (VarGlobalEntry* g = varFindGlobalTab(it.vi_text); g && g->use < 255) ++g->use;
    }
    for (int i = 0; i < d->vw_nitems; ++i) {
      DbViewItem& it = d->vw_items[i];
      if (twin) {
        // The calculation record of the twin duplicate's item of this name.
        const int k = vwFindItem(d->vw_twin, vwItemText(&it, 0));
        if (k >= 0) it.vi_calc = d->vw_twin->vw_items[k].vi_calc;
        continue;
      }
      const DbItemCalc* src = view->vw_items[i].vi_calc;
      if (!src) continue;
      if (!vwItemCalcAlloc(d, &it)) return fail();
      *it.vi_calc = *src;
      // Expression and conditions stay shared through the copied pointers, but the value is made
      // anew. Without this line vwItemValueAlloc would free the original's value.
      it.vi_calc->ic_value = nullptr;
      if (!vwItemValueAlloc(d, &it)) return fail();
    }
  }
  if (d->vw_ntables > 0) {
    if (!vwPartAlloc(&d->vw_tables, sizeof(DbViewTable) * d->vw_ntables)) return fail();
    std::memcpy(static_cast<void*>(d->vw_tables), view->vw_tables, sizeof(DbViewTable) * d->vw_ntables);
    const bool tableMode = d->vw_flags & DB_VIEW_TABLE_MODE;
    for (int i = 0; i < d->vw_ntables; ++i) {
      DbViewTable& t = d->vw_tables[i];
      // Two passes, as for the items: each table is cleared of the original's arrays before the
      // first vwTableAlloc, which frees what a slot holds and may fail.
      t.vt_colx = nullptr;
      t.vt_aux = nullptr;
      t.vt_rowpos = nullptr;
      t.vt_scroll = nullptr;
      if (!tableMode) t.vt_key = t.vt_key2 = nullptr;
    }
    for (int i = 0; i < d->vw_ntables; ++i) {
      DbViewTable& t = d->vw_tables[i];
      const DbViewTable& s = view->vw_tables[i];
      if (!vwTableAlloc(d, &t)) return fail();
      if (!tableMode && s.vt_key2) {
        const int n = vwRelKeyLength(view, const_cast<DbViewTable*>(&s));
        if (n > 0) std::memcpy(t.vt_key2, s.vt_key2, static_cast<size_t>(n));
      }
      if (t.vt_fileslot >= 0 && t.vt_fileslot < d->vw_nfiles) d->vw_filemarks[t.vt_fileslot] |= DB_FILE_TABLE;
      // vwTableAlloc found no old array and put 0 there, so the first column's position comes from
      // the original, before the columns are fitted.
      if (s.vt_colx) t.vt_colx[0] = s.vt_colx[0];
      vwTableFitCols(d, &t);
    }
  }
  if (twin && !vwItemNameIndex(d)) return fail();
  // One event handle per item; this platform has no event service, so all
  // are 0. Without the array the duplicate is still usable.
  if (d->vw_nitems > 0) {
    d->vw_itemevents = static_cast<int32_t*>(vwAllocHook(sizeof(int32_t) * static_cast<size_t>(d->vw_nitems)));
    d->vw_nitemevents = d->vw_itemevents ? d->vw_nitems : 0;
  }
  return d;
}

void vwOpsInstall() {
  dbViewOps.alloc = vwAlloc;
  dbViewOps.free = vwFree;
  dbViewOps.freeLinks = vwFreeLinks;
  dbViewOps.redraw = vwRedraw;
  dbViewOps.tableRows = vwTableRows;
  dbViewOps.syncSameFile = vwSyncSameFile;
  dbViewOps.getItemValue = vwGetItemValue;
  dbViewOps.pushItemValue = vwPushItemValue;
  dbViewOps.putItemValue = vwPutItemValue;
  dbViewOps.setItemValue = vwSetItemValue;
  dbViewOps.itemType = vwItemType;
  dbViewOps.itemSize = vwItemSize;
  dbViewOps.savePos = vwSavePos;
  dbViewOps.restorePos = vwRestorePos;
  dbViewOps.freePos = vwFreePos;
  dbViewOps.writeRecord = vwWriteRecord;
  dbItemFormatHook = vwFormatItem;
  dbViewOps.buildStandard = vwBuildStandard;
  dbViewOps.itemName = vwItemName;
  dbViewOps.findItem = vwFindItem;
  dbViewOps.entryLoop = vwQueryEntryLoop;
  dbViewOps.showInWindow = vwShowInWindow;
  // An index out of range, a null view and an item without a format give an empty text rather than
  // null.
  dbViewOps.itemFormat = [](DbView* view, int n) {
    const DbViewItem* it = view && n >= 0 && n < view->vw_nitems ? &view->vw_items[n] : nullptr;
    const char* f = it ? vwItemFormat(it) : nullptr;
    return f ? f : "";
  };
  vwDrawInstall();
  fnModUp.viewScrollKey = vwScrollKeyCurrent;
}
