// Table cursors: one walk over the records a view shows, either its primary
// file in the view's order (natural, key, selection) or the detail records
// of a repeating table, with the rows of records still being entered after
// the stored ones. The order is hidden behind five strategies chosen when the
// cursor is prepared.
#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"

namespace {

// Puts the key definition and handle saved at prepare back into the index context, since nested
// index work or another cursor may have left a different key current there. Null means no key is
// current, and the key walks then answer 0.
CtIndexContext* keyCtx(DbTableCursor* c) {
  dbKeyCtxRestore(&c->keySave);
  return ctGlobalContext && ctGlobalContext->curKeyDef ? ctGlobalContext : nullptr;
}

int32_t recCount(const DbTableCursor* c) { return c->handle->fileState->recCount; }

// The key of the record in the handle's buffer into the cursor. Bytes the
// index handed out stay marked so only while the record's key is the same.
void recKeyTake(DbTableCursor* c, DbHandle* h) {
  // The length is held to CT_KEY_BUF because before has only that size.
  const size_t n = std::min<size_t>(static_cast<size_t>(c->keyLength), CT_KEY_BUF);
  uint8_t before[CT_KEY_BUF];
  const bool indexed = c->keyIndexed != 0;
  if (indexed) std::memcpy(before, c->key, n);
  dbRecKeyCopy(h, c->keySave.keyDef, c->key, c->keyLength);
  // before is filled only when indexed is set, and the test relies on that order: an unmarked key
  // stays unmarked without comparing unset bytes.
  c->keyIndexed = indexed && std::memcmp(before, c->key, n) == 0 ? 1 : 0;
}

// ---- Nothing to walk
int32_t noMove(DbTableCursor*) { return 0; }
int32_t noStep(DbTableCursor*, int) { return 0; }
int noFetch(DbTableCursor*, int32_t, int) { return 0; }
void noFinish(DbTableCursor*) {}

// ---- Natural order
int32_t natFirst(DbTableCursor* c) {
  if (c->view->vw_order.count <= 0) return 0;
  return c->position = 1;
}
int32_t natLast(DbTableCursor* c) {
  if (c->view->vw_order.count <= 0) return 0;
  return c->position = c->view->vw_order.count;
}
int32_t natStep(DbTableCursor* c, int dir) {
  // Only the forward bit of dir counts here. At either end the answer is 0 and position stays:
  // with 5 records, a forward step from 5 tries 6 and leaves the cursor on 5.
  int32_t p = (dir & DB_STEP_FORWARD) ? c->position + 1 : c->position - 1;
  if (p < 1 || p > c->view->vw_order.count) return 0;
  return c->position = p;
}

// ---- Selection order. Entries that name no stored record are passed over,
// so a damaged selection file takes the view only to real records.
int32_t selFrom(DbTableCursor* c, int32_t k, int inc) {
  // k is an ordinal in the selection, not a record number. ordinal and position change together,
  // and only on a hit: if entry 3 of 5 names no stored record, a forward step from ordinal 2 tries
  // 3, then stops on 4.
  DbViewOrder& o = c->view->vw_order;
  for (; k >= 1 && k <= o.count; k += inc) {
    int32_t p = dbSelPosition(&o, k, recCount(c));
    if (p > 0) {
      c->ordinal = k;
      return c->position = p;
    }
  }
  return 0;
}
int32_t selFirst(DbTableCursor* c) { return selFrom(c, 1, 1); }
int32_t selLast(DbTableCursor* c) { return selFrom(c, c->view->vw_order.count, -1); }
int32_t selStep(DbTableCursor* c, int dir) {
  return (dir & DB_STEP_FORWARD) ? selFrom(c, c->ordinal + 1, 1) : selFrom(c, c->ordinal - 1, -1);
}

// ---- Key order
int32_t keyEnd(DbTableCursor* c, int last) {
  // Without a key buffer in the cursor the found key goes to scratch and is lost, so keyIndexed is
  // set only when the cursor itself holds the key.
  CtIndexContext* ctx = keyCtx(c);
  if (!ctx) return 0;
  uint8_t scratch[CT_KEY_BUF];
  uint8_t* out = c->key ? c->key : scratch;
  const int kn = ctx->curKeyDef->keyNumber;
  int32_t p = last ? ctSearchLast(ctx, kn, out) : ctSearchFirst(ctx, kn, out);
  c->keyIndexed = p > 0 && c->key ? 1 : 0;
  if (p <= 0) return 0;
  return c->position = p;
}
int32_t keyFirst(DbTableCursor* c) { return keyEnd(c, 0); }
int32_t keyLast(DbTableCursor* c) { return keyEnd(c, 1); }
// A step from the index's position needs a key the index handed out; any
// other key (taken from a record, or none) is searched for.
int32_t keyStep(DbTableCursor* c, int dir) {
  if (!keyCtx(c) || !c->key) return 0;
  if (!c->keyIndexed) dir &= ~DB_STEP_FROM_INDEX;
  // The cursor's key is both the starting point and the place for the key found. A failed step
  // clears the mark, so the next one searches by key instead of going on from the index's
  // position.
  int32_t p = dbKeyAdjacent(dir, c->key, c->key);
  c->keyIndexed = p > 0 ? 1 : 0;
  if (p <= 0) return 0;
  return c->position = p;
}

// ---- The detail records of a repeating table
uint8_t* linkKey(DbTableCursor* c, uint8_t* scratch) { return c->key ? c->key : scratch; }
int32_t linkFirst(DbTableCursor* c) {
  uint8_t scratch[CT_KEY_BUF];
  // Called for its effect alone: the match below must run with this cursor's key current in the
  // index context.
  keyCtx(c);
  int32_t p = dbTableFindMatch(c->view, c->table, 1, linkKey(c, scratch));
  return p > 0 ? c->position = p : 0;
}
int32_t linkLast(DbTableCursor* c) {
  uint8_t scratch[CT_KEY_BUF];
  keyCtx(c);
  int32_t p = dbTableFindLast(c->view, c->table, linkKey(c, scratch));
  return p > 0 ? c->position = p : 0;
}
int32_t linkStep(DbTableCursor* c, int dir) {
  if (!keyCtx(c) || !c->key) return 0;
  int32_t p = dbTableKeyStep(c->view, c->table, dir & DB_STEP_FORWARD, 1, c->key);
  return p > 0 ? c->position = p : 0;
}
// Unkeyed relation: the one record whose position is the master's.
int32_t sameFirst(DbTableCursor* c) {
  // Master and detail share a record number, so a pending master (0 or below) or one past the
  // detail file's count has no partner: master 7 with 5 detail records gives 0. The step of this
  // walk is noStep, so it shows at most one row.
  DbHandle* m = dbViewHandle(c->view, 0);
  int32_t p = m && m->curBuf ? m->curBuf->recNumber : 0;
  if (p <= 0 || p > recCount(c)) return 0;
  return c->position = p;
}

// ---- Fetching
int viewFetch(DbTableCursor* c, int32_t p, int lock) {
  c->position = p;
  return dbViewRecGoto(c->view, p, lock);
}
int linkFetch(DbTableCursor* c, int32_t p, int lock) {
  // The table's current row is the cursor's row only during the fetch and is put back afterwards;
  // the row the cursor reached is published by finishCommon.
  const int16_t row = c->table->vt_currow;
  c->table->vt_currow = c->curRow;
  c->position = p;
  int r = dbTableRecFetchRetry(c->view, c->table, p, lock);
  c->table->vt_currow = row;
  return r;
}

// ---- Finishing: publishes what the cursor reached.
void finishCommon(DbTableCursor* c) {
  if (c->table) c->table->vt_currow = c->curRow;
  // tblRowEmit fetches start, so from here on it returns to the record reached and not to the one
  // the walk began at.
  c->start = c->position;
}
void natFinish(DbTableCursor* c) {
  finishCommon(c);
  DbViewOrder& o = c->view->vw_order;
  o.count = recCount(c);
  // A pending record or none stands just past the stored ones: with 10 records, position -2 gives
  // ordinal 11.
  o.ordinal = c->position > 0 ? c->position : o.count + 1;
  tblRowPosStore(c);
}
void keyFinish(DbTableCursor* c) {
  finishCommon(c);
  DbViewOrder& o = c->view->vw_order;
  o.count = recCount(c);
  o.ordinal = c->position > 0 ? c->position : o.count + 1;
  // The view's order buffer follows the cursor to the key reached; the pointer test avoids copying
  // a buffer onto itself.
  if (c->key && o.buffer && c->key != o.buffer) std::memcpy(o.buffer, c->key, static_cast<size_t>(c->keyLength));
  tblRowPosStore(c);
}
void selFinish(DbTableCursor* c) {
  finishCommon(c);
  DbViewOrder& o = c->view->vw_order;
  // Unlike the other orders, count is left alone: it is the number of selection entries, not of
  // records in the file.
  o.ordinal = c->position > 0 ? c->ordinal : o.count + 1;
  tblRowPosStore(c);
}
void linkFinish(DbTableCursor* c) {
  finishCommon(c);
  if (c->key && c->table->vt_key2) std::memcpy(c->table->vt_key2, c->key, static_cast<size_t>(c->keyLength));
  tblRowPosStore(c);
}

// Every strategy pointer gets a callable that does nothing, so a cursor without a file can be used
// without testing them for null.
void noneChosen(DbTableCursor* c) {
  c->handle = nullptr;
  c->first = c->last = noMove;
  c->step = noStep;
  c->fetch = noFetch;
  c->finish = noFinish;
}

// The handles a set-aside pending record concerns: every file of the view
// for its primary walk, else the cursor's own.
template <typename Fn>
void forKeptHandles(DbTableCursor* c, Fn fn) {
  if (c->tableMode || !c->table) {
    for (int i = 0; i < c->view->vw_nfiles; ++i)
      if (DbHandle* h = dbViewHandle(c->view, i)) fn(h);
  } else {
    fn(c->handle);
  }
}

// The top bit of a buffer's locked field, which leaves the lock mark below it intact: 1 becomes
// 0x8001 and returns to 1 when the bit is cleared. The casts through uint16_t are there because
// the bit is the sign of the int16_t field.
enum : uint16_t { DB_BUF_SET_ASIDE = 0x8000 };

}  // namespace

// Chooses the walk and answers 1 in every case; a missing file gives the empty walk. The cursor is
// zeroed first, so one that owns a key must be closed before it is prepared again. No key buffer
// is made here; tblCursorInit does that.
int tblCursorPrepare(DbView* view, DbViewTable* table, DbTableCursor* c) {
  std::memset(c, 0, sizeof *c);
  c->view = view;
  c->table = table;
  c->tableMode = (view->vw_flags & DB_VIEW_TABLE_MODE) ? 1 : 0;
  if (c->tableMode) c->table = view->vw_ntables ? &view->vw_tables[0] : nullptr;
  noneChosen(c);
  if (view->vw_flags & DB_VIEW_DEFCOPY) return 1;
  DbHandle* h = nullptr;
  if (c->tableMode || !table) {
    h = dbViewHandle(view, 0);
    if (h) {
      c->fetch = viewFetch;
      DbViewOrder& o = view->vw_order;
      DbKeyDef* k = nullptr;
      if (o.kind == DB_ORDER_KEY) {
        k = dbOrderKeySelect(view);
        // The save must follow the key selection, because it records what is current in the index
        // context and keyCtx later restores exactly that.
        dbKeyCtxSave(&c->keySave);
        c->keyLength = k ? static_cast<int16_t>(dbKeyLength(k)) : 0;
      }
      if (o.kind == DB_ORDER_SELECTION) {
        c->first = selFirst;
        c->last = selLast;
        c->step = selStep;
        c->finish = selFinish;
      } else {
        // Natural steps are bounded by this count, so it is taken afresh from the file. When no
        // key could be selected, k is null and a key order falls back to natural order.
        o.count = h->fileState->recCount;
        if (k) {
          c->first = keyFirst;
          c->last = keyLast;
          c->step = keyStep;
          c->finish = keyFinish;
        } else {
          c->first = natFirst;
          c->last = natLast;
          c->step = natStep;
          c->finish = natFinish;
        }
      }
    }
  } else if (table->vt_fileslot != DB_NO_FILE && view->vw_rels && table->vt_rel >= 0 &&
             table->vt_rel + 1 < view->vw_nfiles) {
    c->relation = &view->vw_rels[table->vt_rel];
    h = dbViewHandle(view, table->vt_fileslot);
    if (h) {
      if (DbKeyDef* k = dbLinkKeySelect(view, c->relation)) {
        dbKeyCtxSave(&c->keySave);
        c->keyLength = static_cast<int16_t>(dbKeyLength(k));
        c->step = linkStep;
        c->first = linkFirst;
        c->last = linkLast;
      } else {
        c->step = noStep;
        c->first = c->last = sameFirst;
      }
      c->fetch = linkFetch;
      c->finish = linkFinish;
    }
  }
  if (!h) {
    noneChosen(c);
    return 1;
  }
  c->handle = h;
  c->rowPos = c->table ? c->table->vt_rowpos : nullptr;
  tblCursorSync(c);
  return 1;
}

// Takes row, lock wish, position and ordinal again from the table, the view and the handle's
// current buffer, dropping whatever the cursor had reached itself. During prepare the key is still
// null, so the key is taken only on later calls.
void tblCursorSync(DbTableCursor* c) {
  DbView* v = c->view;
  if (c->table) c->curRow = c->table->vt_currow;
  c->lock = (v->vw_flags & DB_VIEW_ENTRY) ? 1 : 0;
  // A detail cursor locks only when the view is in entry and its relation asks for locks; a
  // primary walk has no relation and follows the view alone.
  if (c->relation && !(c->relation->vr_flags & DB_REL_LOCK)) c->lock = 0;
  if (c->handle && c->handle->curBuf) c->start = c->position = c->handle->curBuf->recNumber;
  c->ordinal = v->vw_order.ordinal;
  if (c->key && c->keyLength && c->handle && c->keySave.keyDef) recKeyTake(c, c->handle);
}

// Answers 0 only when the key buffer cannot be had. The buffer is never smaller than CT_KEY_BUF,
// the size of the scratch buffers that take its place in the searches.
int tblCursorInit(DbView* view, DbViewTable* table, DbTableCursor* c) {
  tblCursorPrepare(view, table, c);
  if (!c->keyLength) return 1;
  c->key = static_cast<uint8_t*>(memAllocZero(std::max<size_t>(static_cast<size_t>(c->keyLength), CT_KEY_BUF)));
  if (!c->key) return 0;
  c->ownsKey = 1;
  // The first key comes from the record, not from the index, so the first key step has to search
  // for it.
  c->keyIndexed = 0;
  if (c->handle && c->keySave.keyDef) dbRecKeyCopy(c->handle, c->keySave.keyDef, c->key, c->keyLength);
  return 1;
}

int tblCursorOpen(DbView* view, DbViewTable* table, DbTableCursor* c) {
  if (!tblCursorInit(view, table, c)) return 0;
  DbViewTable* t = c->table;
  if (!t) return 1;
  c->lastRow = static_cast<int16_t>(dbViewOps.tableRows(view, t) - 1);
  // With headings row 0 is taken, and records start at row 1.
  c->firstRow = (t->vt_flags & DB_TABLE_HEADINGS) ? 1 : 0;
  if ((view->vw_flags & DB_VIEW_TABLE_INSET) && view->vw_pos && t->vt_pos >= 0 && t->vt_pos < view->vw_npos) {
    const DbViewPos& box = view->vw_pos[t->vt_pos];
    const int framed = (t->vt_flags & DB_TABLE_FRAMED) ? 1 : 0;
    c->originRow = static_cast<int16_t>(box.vp_top + framed);
    c->originCol = static_cast<int16_t>(box.vp_left + framed);
  } else {
    c->originRow = view->vw_toprow;
    c->originCol = view->vw_leftcol;
  }
  // Rows below the visible canvas are not used.
  const int d = view->vw_botrow - c->originRow;
  // With origin row 5 and bottom row 20, d is 15 and a last row of 30 becomes 15. The limit is
  // skipped when it would shut out the current row, or leave no row at or after the first.
  if (c->firstRow <= d && d < c->lastRow && d >= c->curRow) c->lastRow = static_cast<int16_t>(d);
  return 1;
}

int tblCursorCopy(const DbTableCursor* from, DbTableCursor* to) {
  *to = *from;
  // Cleared before the allocation, so closing the copy never frees the source's key, even when no
  // memory was found. View, table and handle stay shared by both cursors.
  to->ownsKey = 0;
  if (!from->key) return 1;
  to->key = static_cast<uint8_t*>(memAlloc(std::max<size_t>(static_cast<size_t>(from->keyLength), CT_KEY_BUF)));
  if (!to->key) return 0;
  std::memcpy(to->key, from->key, static_cast<size_t>(from->keyLength));
  to->ownsKey = 1;
  return 1;
}

// May be called twice, and on a cursor without a key. Key order steps answer 0 afterwards, as they
// need the buffer.
void tblCursorClose(DbTableCursor* c) {
  if (c->ownsKey) memFree(&c->key);
  c->key = nullptr;
  c->ownsKey = 0;
}

// Pending records follow the stored ones as -1, -2 down to pendingLow. With pendingLow -3, forward
// steps from the last stored record give -1, -2, -3, then 0; backward from -1 leads to the last
// stored record, and backward from 0 to -3. On 0 the position stays where it was.
int32_t tblCursorStep(DbTableCursor* c, int dir) {
  DbHandle* h = c->handle;
  if (!h) return 0;
  const int forward = dir & DB_STEP_FORWARD;
  const int32_t low = h->pendingLow;
  const int32_t p = c->position;
  const int fromPending = p <= 0;
  int32_t r;
  if (fromPending) {
    if (forward)
      r = p < 0 && p > low ? p - 1 : 0;
    else
      r = p < 0 ? p + 1 : low;
  } else {
    r = c->step(c, dir);
  }
  // The stored records are used up going forward, so the walk goes on with the first pending one.
  if (r == 0 && !fromPending && forward && low < 0) r = -1;
  // Stepping back past -1, or from 0 with nothing pending, enters the stored records at their end.
  if (r == 0 && fromPending && !forward) r = c->last(c);
  if (r != 0) c->position = r;
  if (r <= 0 && forward) h->noRecord = 1;
  return r;
}

// Decides whether coming steps may go on from the index's own position; once the mark is cleared,
// keyStep strips DB_STEP_FROM_INDEX and searches.
void tblCursorWalkBegin(DbTableCursor* c) {
  if (!c->keyIndexed) return;
  CtIndexContext* ctx = c->handle ? keyCtx(c) : nullptr;
  CtIndex* I = ctx ? ctIndexFind(ctx, ctx->curKeyDef->keyNumber) : nullptr;
  // Another user may have changed a shared index since the key was handed
  // out: its buffered nodes are read again by a search.
  if (!I || ctShared(I)) c->keyIndexed = 0;
}

int32_t tblCursorFirst(DbTableCursor* c) {
  if (!c->handle) return 0;
  int32_t r = c->first(c);
  if (r == 0 && c->handle->pendingLow < 0) r = -1;
  if (r == 0) {
    c->handle->noRecord = 1;
    return 0;
  }
  return c->position = r;
}

int32_t tblCursorLast(DbTableCursor* c) {
  if (!c->handle) return 0;
  // Pending records stand after all stored ones, so the lowest pending number is the last row and
  // the file is not asked.
  int32_t r = c->handle->pendingLow < 0 ? c->handle->pendingLow : c->last(c);
  if (r == 0) {
    c->handle->noRecord = 1;
    return 0;
  }
  return c->position = r;
}

void tblScanDirSet(DbTableCursor* c, DbScanDir* s, int dir) {
  s->direction = static_cast<int16_t>(dir & DB_STEP_FORWARD);
  s->increment = s->direction ? 1 : -1;
  s->startRow = s->direction ? c->lastRow : c->firstRow;
}

// Puts a fresh buffer before the one being entered or held locked, so that a walk can read other
// records without losing it; tblRowEmit undoes this. Answers 1 also when nothing needs keeping,
// and 0 when a buffer cannot be made.
int tblPendingKeep(DbTableCursor* c) {
  DbHandle* h = c->handle;
  if (!h) return 1;
  // Saved before the early returns, because tblRowEmit restores it whether or not a buffer is set
  // aside.
  c->savedNoRecord = h->noRecord;
  DbRecBuf* b = h->bufList;
  if (!b) return 1;
  // With pendingLow -2, a first buffer numbered -1 or -2 counts as pending; a stored record or the
  // empty record 0 counts only while locked.
  const int pending = (b->recNumber < 0 && b->recNumber >= h->pendingLow) || b->locked;
  if (!pending) return 1;
  int ok = 1;
  forKeptHandles(c, [&](DbHandle* x) {
    if (!ok || !x->bufList) return;
    DbRecBuf* kept = x->bufList;
    if (!dbRecBufNew(x)) {
      ok = 0;
      return;
    }
    kept->locked = static_cast<int16_t>(static_cast<uint16_t>(kept->locked) | DB_BUF_SET_ASIDE);
    x->curBuf = kept;
  });
  if (ok) c->setAside = 1;
  return ok;
}

// Ends a walk: drops the buffers tblPendingKeep added, then fetches the record at start again.
void tblRowEmit(DbTableCursor* c) {
  DbHandle* h = c->handle;
  if (!h) return;
  if (c->setAside) {
    forKeptHandles(c, [](DbHandle* x) {
      DbRecBuf* first = x->bufList;
      DbRecBuf* kept = first ? first->next : nullptr;
      // Only a handle whose second buffer carries the mark had one added; the others keep their
      // list.
      if (!kept || !(static_cast<uint16_t>(kept->locked) & DB_BUF_SET_ASIDE)) return;
      x->curBuf = first;
      dbRecUnlockFirst(x);
      dbRecBufFree(x, first);
      // The list head moves to the kept buffer before the added one is freed, so bufList does not
      // point at freed memory.
      x->bufList = kept;
      memFree(&first);
      kept->locked = static_cast<int16_t>(static_cast<uint16_t>(kept->locked) & ~DB_BUF_SET_ASIDE);
      x->curBuf = kept;
    });
    c->setAside = 0;
  }
  // Selection steps moved the cursor's ordinal during the walk; it goes back to the view's, which
  // belongs to start.
  c->ordinal = c->view->vw_order.ordinal;
  c->fetch(c, c->start, c->lock);
  if (c->key && c->keyLength && c->keySave.keyDef) recKeyTake(c, h);
  // Restored last, since steps and failed moves set noRecord on the way.
  h->noRecord = c->savedNoRecord;
}

// Answers 0 only when the row already showed this position. A new position, or a row that has no
// place in the table's list, answers 1.
int tblRowPosStore(DbTableCursor* c) {
  if (!c->rowPos || c->curRow < 0 || c->curRow > c->lastRow) return 1;
  if (c->rowPos[c->curRow] == c->position) return 0;
  c->rowPos[c->curRow] = c->position;
  return 1;
}

void dbRecKeyCopy(DbHandle* h, const DbKeyDef* k, uint8_t* buf, int length) {
  if (!h || !k || !h->curBuf) return;
  const size_t n = static_cast<size_t>(length ? length : dbKeyLength(k));
  DbRecBuf* b = h->curBuf;
  // A record held for update may have been edited in the buffer while the index still has its old
  // key. The snapshot is that old key, so a walk goes on from the record's real place in the
  // index. Snapshots stand in the order of the handle's key definitions.
  if (b->keySnaps && b->locked) {
    int i = 0;
    for (const DbKeyDef* x = h->keyDefs; x && x != k; x = x->next) ++i;
    if (i < h->fileState->keyCount && b->keySnaps[i]) {
      std::memcpy(buf, b->keySnaps[i], n);
      return;
    }
  }
  // Built in a zeroed buffer of full size and then cut to length, so bytes the key does not fill
  // are 0 and a short target is not overrun.
  uint8_t tmp[CT_KEY_BUF] = {};
  ctKeyFromRecord(h, k, tmp);
  std::memcpy(buf, tmp, std::min<size_t>(n, CT_KEY_BUF));
}
