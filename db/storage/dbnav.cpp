// Moving a view through its records and setting its record order: steps in
// the order, the move to an ordinal, the first record, the blank record after
// the last, the saved positions, and the link chain of detail views brought
// to the records that match their masters after every move.
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbnav.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Moves a view by turning a step count or ordinal into a record position, which dbRecLoad then
// makes current in the view and its related files. The place is kept in vw_order: in natural and
// key order the ordinal is the record number itself, in selection order it is the place in the
// selection file. Each change of the order is copied to the view's twin, if it has one. dbRecSkip
// and dbRecLoad move only the view itself; their Sync forms and dbRecRefresh also call
// dbLinkFollow to bring the linked detail views along.
DbHandle* primary(DbView* v) { return dbViewHandle(v, 0); }

// Repaints after a move: the current view, or one with a window while no
// window is zoomed.
void repaintAfterMove(DbView* view) {
  if (view == dbCurView || view->vw_window) dbUp.repaint(view);
}

// The twin receives the same buffer and selection file pointers, not copies of what they point to,
// so it needs a new copy whenever the order's buffer is replaced.
void copyOrderToTwin(DbView* view) {
  if (view->vw_twin) view->vw_twin->vw_order = view->vw_order;
}

// 1 when another listed view than except orders by the same selection file.
int selectionShared(const DbView* except, const FileRec* f) {
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (v != except && v->vw_order.kind == DB_ORDER_SELECTION && v->vw_order.selFile == f) return 1;
  return 0;
}

// The name without folder and extension.
void nameStem(const char* name, char* out, size_t size) {
  // Cuts at the first dot after the last separator: data/orders.v2.sel gives orders. A longer stem
  // is shortened to fit, and the result always ends in a zero byte.
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  size_t n = std::strcspn(base, ".");
  if (n >= size) n = size - 1;
  std::memcpy(out, base, n);
  out[n] = '\0';
}

}  // namespace

// ---- Record order

FileRec* dbFindViewSelection(const char* name) {
  // Only stems are compared, without regard to case, so folder and extension make no difference.
  // The file returned still belongs to the order that opened it as well.
  char want[FILE_PATH_MAX];
  nameStem(name, want, sizeof want);
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (v->vw_order.kind == DB_ORDER_SELECTION && v->vw_order.selFile && strCompareNoCase(v->vw_order.selName, want) == 0)
      return v->vw_order.selFile;
  return nullptr;
}

void dbOrderClear(DbView* view) {
  DbViewOrder& o = view->vw_order;
  memFree(&o.buffer);
  if (o.selFile) {
    // A selection file may serve several views. While another view still orders by it only this
    // pointer is dropped; the last user closes the file.
    if (selectionShared(view, o.selFile)) o.selFile = nullptr;
    else dbSelClose(&o.selFile);
  }
  std::memset(&o, 0, sizeof o);
  dbTablesInvalidate(view);
}

void dbOrderSet(DbView* view, int kind, int keyField, const char* selName) {
  dbOrderClear(view);
  DbViewOrder& o = view->vw_order;
  DbHandle* h = primary(view);
  o.kind = static_cast<int16_t>(kind);
  if (kind == DB_ORDER_SELECTION && h && selName) {
    int ok;
    if (FileRec* shared = dbFindViewSelection(selName)) {
      o.selFile = shared;
      // Even with a shared file the header is read again, because it fills this view's own order.
      // On failure the pointer is just forgotten, since the other view still uses the file; a file
      // opened here is closed instead.
      ok = dbSelHeaderRead(&o, h);
      if (!ok) o.selFile = nullptr;
    } else {
      ok = dbSelOpen(&o, selName) && dbSelHeaderRead(&o, h);
      if (!ok) dbSelClose(&o.selFile);
    }
    if (ok) {
      nameStem(selName, o.selName, sizeof o.selName);
      o.ordinal = 1;
      // A view ordered by a selection cannot follow a master.
      for (DbView* v = dbViewList; v; v = v->vw_next)
        if (v->vw_link && v->vw_link->vl_detail == view) {
          dbViewOps.freeLinks(v);
          break;
        }
    } else {
      // Freed now because the clearing for natural order below would lose the pointer.
      memFree(&o.buffer);
      kind = DB_ORDER_NATURAL;
    }
  } else if (kind == DB_ORDER_KEY && h) {
    // Holds the key of the current record, from which dbRecSkip steps on; without it the view
    // falls back to natural order.
    o.buffer = static_cast<uint8_t*>(memAllocZero(CT_KEY_BUF));
    if (o.buffer) {
      o.keyField = static_cast<int16_t>(keyField);
      o.count = h->fileState->recCount;
      o.ordinal = 1;
    } else {
      dbUp.message(DBM_NO_MEMORY, DB_MSG_ERROR, nullptr);
      kind = DB_ORDER_NATURAL;
    }
  } else {
    kind = DB_ORDER_NATURAL;
  }
  if (kind == DB_ORDER_NATURAL) {
    std::memset(&o, 0, sizeof o);
    o.ordinal = 1;
    o.count = h ? h->fileState->recCount : 0;
  }
  copyOrderToTwin(view);
  // Goes to the first record unless the file is empty or DB_VIEW_ORDERING is set.
  if (!(view->vw_flags & DB_VIEW_ORDERING) && h && h->fileState->recCount > 0) dbRecRefresh(view, 1);
}

// ---- Moves

int dbRecSkipSync(DbView* view, int32_t n, int repaint, int lock) {
  // The record being left is written before the move replaces it, except while the view is in
  // entry. The answer tells only about this view's move, not about the linked ones.
  if (!(view->vw_flags & DB_VIEW_ENTRY)) dbViewOps.writeRecord(view);
  int r = dbRecSkip(view, n, repaint, lock);
  dbLinkFollow(view, repaint);
  return r;
}

int dbRecSkip(DbView* view, int32_t n, int repaint, int lock) {
  DbTableCursor c;
  tblCursorPrepare(view, nullptr, &c);
  DbHandle* h = c.handle;
  if (!h) return 0;
  DbViewOrder& o = view->vw_order;
  h->curBuf = h->bufList;
  dbRecUnlockFirst(h);  // its position is about to carry the target
  // Records may have been added since the last move, so the count is taken afresh; a selection
  // keeps the count of its own file.
  if (o.kind != DB_ORDER_SELECTION) o.count = h->fileState->recCount;
  int result = 0;
  if (o.count == 0) {
    dbViewBlank(view);
    h->noRecord = 1;
  } else {
    if (c.keyLength) c.key = o.buffer;
    h->noRecord = 0;
    int end = 0;
    if (n != 0) {
      const int dir = n > 0 ? DB_STEP_FORWARD : 0;
      // Counts n towards 0 from either side: -3 makes up to three backward steps. A step that
      // finds nothing ends the walk early.
      while (n != 0) {
        if (tblCursorStep(&c, dir) == 0) break;
        n += n > 0 ? -1 : 1;
      }
      end = h->noRecord;
    } else {
      // With n at 0 the stored ordinal is brought into range and loaded. Of 10 records, ordinal 12
      // loads record 10 but answers 0 because it lay past the end; -2 becomes 1; 0 stays 0 and
      // leads to the empty record.
      int32_t k = c.ordinal;
      if (k > o.count) {
        end = 1;
        k = o.count;
      } else if (k < 0) {
        k = 1;
      }
      c.ordinal = k;
      c.position = o.kind == DB_ORDER_SELECTION && k > 0 ? dbSelPosition(&o, k, h->fileState->recCount) : k;
    }
    c.finish(&c);
    if (c.position != 0) {
      // dbRecLoad takes its target from the buffer's record number.
      h->curBuf->recNumber = c.position;
      result = dbRecLoad(view, lock) && !end;
    } else {
      // No record there (ordinal 0, or an entry naming none): the empty record.
      dbRecBufClear(h);
      end = 1;
    }
    h->noRecord = static_cast<int16_t>(end);
  }
  if (repaint) repaintAfterMove(view);
  return result;
}

int dbRecLoadSync(DbView* view, int lock) {
  int r = dbRecLoad(view, lock);
  dbLinkFollow(view, 0);
  return r;
}

int dbRecLoad(DbView* view, int lock) {
  DbHandle* h = primary(view);
  if (!h || !h->curBuf || (view->vw_flags & DB_VIEW_DEFCOPY)) return 0;
  const int32_t p = h->curBuf->recNumber;
  // Cleared so that the buffer does not pass for one already holding p, which would let the fetch
  // skip the read.
  h->curBuf->recNumber = 0;
  const int r = dbViewRecGoto(view, p, lock);
  dbTablesInvalidate(view);
  DbViewOrder& o = view->vw_order;
  // A selection's ordinal is a place in its file and not a record number, so it must not be
  // overwritten here.
  if (o.kind != DB_ORDER_SELECTION) o.ordinal = p;
  if (o.kind == DB_ORDER_KEY) {
    DbKeyDef* k = dbOrderKeySelect(view);
    // Keeps the order's key in line with the record now current, so that the next step starts from
    // it.
    if (k && o.buffer) dbRecKeyCopy(h, k, o.buffer, 0);
  }
  if (view->vw_twin) {
    dbTablesInvalidate(view);
    copyOrderToTwin(view);
  }
  return r;
}

void dbRecPosSave(DbView* view) {
  if (!view->vw_recpos) return;
  DbHandle* h = primary(view);
  if (!h) return;
  // Past the last record there is no record number to keep, so the count is saved instead.
  view->vw_recpos[0] = h->noRecord ? view->vw_order.count : (h->curBuf ? h->curBuf->recNumber : 0);
  for (int i = 1; i < view->vw_nfiles; ++i) {
    DbHandle* x = dbViewHandle(view, i);
    view->vw_recpos[i] = x && x->curBuf ? x->curBuf->recNumber : 0;
  }
}

void dbRecPosClear(DbView* view) {
  if (!view->vw_recpos) return;
  for (int i = 0; i <= view->vw_nfiles; ++i) view->vw_recpos[i] = 0;
}

void dbViewBlank(DbView* view) {
  // One past the last record: with 10 records the ordinal becomes 11.
  view->vw_order.ordinal = view->vw_order.count + 1;
  for (int i = 0; i < view->vw_nfiles; ++i)
    if (DbHandle* h = dbViewHandle(view, i)) dbRecBufClear(h);
  for (int i = 0; i < view->vw_nitems; ++i) {
    DbViewItem& it = view->vw_items[i];
    if ((it.vi_flags & DB_ITEM_OWNVALUE) && it.vi_calc && it.vi_calc->ic_value) it.vi_calc->ic_value->iv_kind = DB_V_EMPTY;
  }
  // The rest concerns the view's repeating tables, which are left alone in table mode.
  if (view->vw_flags & DB_VIEW_TABLE_MODE) return;
  for (int i = 0; i < view->vw_ntables; ++i) {
    DbViewTable& t = view->vw_tables[i];
    t.vt_redraw = 1;
    // The highest key value: no detail record matches it.
    if (dbRelKeySelect(view, &t) && t.vt_key && ctGlobalContext) ctMaxKey(ctGlobalContext, t.vt_key);
  }
}

int dbRecRefresh(DbView* view, int repaint) {
  DbTableCursor c;
  if (!tblCursorOpen(view, nullptr, &c)) return 0;
  int r = 1;
  if (c.handle) {
    int32_t p = tblCursorFirst(&c);
    // An empty order is no failure: the view goes blank and the answer stays 1.
    if (p != 0) r = c.fetch(&c, p, 0);
    else dbViewBlank(view);
    c.curRow = c.firstRow;
    c.finish(&c);
  }
  dbRecPosClear(view);
  tblCursorClose(&c);
  dbTablesInvalidate(view);
  dbLinkFollow(view, repaint);
  return r;
}

void dbLinkFollow(DbView* view, int repaint) {
  static uint8_t key[CT_KEY_BUF];
  // Links never lead back to a view; the bound only guards against a damaged chain.
  int guard = 64;
  for (DbView* v = view; v && guard-- > 0;) {
    DbViewLink* link = v->vw_link;
    if (!link || !(link->vl_flags & DB_REL_KEYED) || !link->vl_detail) return;
    // Walks down the chain: each detail view, once moved, is the master for the next link.
    DbView* d = link->vl_detail;
    DbView* m = v->vw_twin ? v->vw_twin : v;
    if (d->vw_order.kind == DB_ORDER_SELECTION) {
      dbUp.msgBox(DBM_DETAIL_SELECTION);
      // Ends the walk, so views further down the chain are not moved either.
      return;
    }
    DbHandle* mh = primary(m);
    int32_t p = 0;
    if (mh && mh->curBuf && !mh->noRecord && dbLinkKeySelect(m, link)) {
      dbLinkKeyBuild(m, link, key);
      CtIndexContext* ctx = ctGlobalContext;
      DbHandle* dh = primary(d);
      if (dh && dh->fileState->storageKind == DB_STORE_OWN) {
        p = ctSearchEqual(ctx, ctx->curKeyDef->keyNumber, key);
      } else {
        uint8_t scratch[CT_KEY_BUF];
        // This search may stop at a later key, so the key found is compared with the one wanted:
        // looking for 50 among 40 and 60 finds 60, which differs and counts as no match.
        p = ctSearchGreaterEqual(ctx, ctx->curKeyDef->keyNumber, key, scratch);
        if (p > 0 && ctKeyCompare(ctx, scratch, key) != 0) p = 0;
      }
      if (p > 0) {
        // The detail view's own record is written before the move replaces it. The ordinal can
        // take the record number directly because selection order was ruled out above, and a skip
        // of 0 then loads it.
        dbViewOps.writeRecord(d);
        d->vw_order.ordinal = p;
        dbRecSkip(d, 0, 0, 0);
      }
    }
    // Without a match the detail view keeps its record, and the walk still goes on to the next
    // link.
    if (p <= 0) noiseNotify();
    if (d->vw_flags & DB_VIEW_TABLE_MODE) dbTableAnchor(d);
    if (repaint && d->vw_window) dbViewOps.redraw(d, 0);
    v = d;
  }
}

void dbTableAnchor(DbView* view) {
  if ((view->vw_flags & DB_VIEW_TABLE_MODE) && view->vw_ntables) {
    DbViewTable& t = view->vw_tables[0];
    // Headings take up row 0, so the current record goes to row 1. For ordinal 25 the run then
    // starts at 24, and 24 plus row 1 gives 25 again; without headings row 0 is 25 itself.
    t.vt_currow = (t.vt_flags & DB_TABLE_HEADINGS) ? 1 : 0;
    t.vt_run[0] = view->vw_order.ordinal - t.vt_currow;  // the table's top record
  }
  dbTablesInvalidate(view);
}
