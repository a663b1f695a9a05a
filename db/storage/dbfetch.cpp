// Fetching records: one position into a handle, with the wait for another
// user's record lock, and into a whole view with its related files; the
// index walks beside it (the first equal key under a partial compare, the
// adjacent key); the key selections and the link keys built from a master's
// values.
#include <algorithm>
#include <cstring>

#include "core/file.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "supervisor/base/state.h"

namespace {

// A link as the key selection sees it: a relation of a view or the link
// record that ties a master view to its detail view.
struct LinkSpec {
  uint16_t flags;
  // The list ends at the first -1 or after DB_KEY_SEGMENTS entries, as dbLinkItemCount reads it.
  const int16_t* items;
  DbView* fileView;  // the view that holds the linked file; null: the given view
  int slot;
  int keyField;
};

LinkSpec specOf(DbView* view, DbViewRelation* r) {
  return {r->vr_flags, r->vr_linkitems, nullptr, dbRelSlot(view, r), r->vr_targetfield};
}

LinkSpec specOf(DbViewLink* l) { return {l->vl_flags, l->vl_linkitems, l->vl_detail, l->vl_fileslot, l->vl_keyfield}; }

// The result also goes into the shared index context: handle, key definition and partial count.
// linkKeyBuild and the seeks read them from there, so the selection must come first.
DbKeyDef* linkKeySelect(DbView* view, const LinkSpec& s) {
  const int designer = (view->vw_flags & DB_VIEW_DEFCOPY) != 0;
  DbView* fv = s.fileView && !designer ? s.fileView : view;
  CtIndexContext* ctx = ctGlobalContext;
  DbHandle* h = dbViewHandle(fv, s.slot);
  if (ctx) ctx->curHandle = h;
  // Clearing the key here keeps a link without a key from searching with one selected earlier for
  // another file.
  if (designer || !(s.flags & DB_REL_KEYED) || !h) {
    if (ctx) {
      ctx->partial = 0;
      ctx->curKeyDef = nullptr;
    }
    return nullptr;
  }
  DbKeyDef* k = dbKeySelect(h, s.keyField);
  // Only the segments the link supplies take part in the compare: two items over a three-segment
  // key set partial to 2.
  if (k && ctx) ctx->partial = static_cast<int16_t>(dbLinkItemCount(s.items));
  return k;
}

// Builds for the key and handle now selected in the context, not for the link's own key field.
// With no selection it still returns 1 and leaves out untouched.
int linkKeyBuild(DbView* view, const LinkSpec& s, uint8_t* out) {
  DbKeyCtxSave save;
  dbKeyCtxSave(&save);
  DbKeyDef* k = save.keyDef;
  DbHandle* h = save.handle;
  if (!k || !h) return 1;
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {}, states[DB_KEY_SEGMENTS];
  double numbers[DB_KEY_SEGMENTS] = {};
  uint8_t codes[DB_KEY_SEGMENTS] = {};
  // Segments without a usable link item stay empty in the key.
  std::memset(states, DB_V_EMPTY, sizeof states);
  const int n = std::min<int>(dbLinkItemCount(s.items), k->segCount);
  for (int i = 0; i < n; ++i) {
    const int item = s.items[i];
    const int f = k->segFields[i];
    // The type comes from the field of the searched file, not from the item that supplies the
    // value.
    types[i] = f >= 0 && f < h->fileState->fieldCount ? h->fields[f].type : static_cast<uint8_t>(DB_T_NUMBER);
    if (item < 0 || item >= view->vw_nitems) continue;
    if (view->vw_items[item].vi_flags & DB_ITEM_CALC) dbCalcChainStep(view, item, 0);
    dbViewOps.getItemValue(view, item, 1);
    states[i] = static_cast<uint8_t>(vwFetchKind);
    switch (vwFetchKind) {
      case DB_V_NUMBER:
        // The fetch result lives in globals that the next item overwrites, so each number gets its
        // own slot in numbers.
        std::memcpy(&numbers[i], vwFetchText ? vwFetchText : &vwFetchNum, 8);
        values[i] = &numbers[i];
        break;
      case DB_V_TEXT: values[i] = vwFetchText; break;
      case DB_V_ERROR:
        codes[i] = vwFetchText ? *static_cast<const uint8_t*>(vwFetchText) : 0;
        values[i] = &codes[i];
        break;
      default: break;
    }
  }
  // Working out the items may select other keys, so the caller's selection is put back before the
  // key is assembled.
  dbKeyCtxRestore(&save);
  ctKeyAssemble(values, types, states, h, k, out, h->curBuf ? h->curBuf->recNumber : 0);
  return 1;
}

// The key buffer the relations search with.
uint8_t dbLinkKeyBuf[CT_KEY_BUF];

// The attempt in progress under the lock-retry service.
struct FetchState {
  DbView* view;
  DbHandle* handle;
  DbViewTable* table;
  int32_t position;
  int lock;
};
// fetchTry and viewGotoTry ignore their argument and read the request from here, so it must be
// filled before dbLockRetry is called.
FetchState dbFetchState;

int fetchTry(void*) { return dbRecFetch(dbFetchState.handle, dbFetchState.position, dbFetchState.lock); }

int viewGotoTry(void*) {
  DbView* v = dbFetchState.view;
  DbHandle* h = dbViewHandle(v, 0);
  if (!h) return 0;
  const int lock = dbFetchState.lock;
  if (!dbRecFetch(h, dbFetchState.position, lock && (v->vw_flags2 & DB_VIEW2_LOCK_PRIMARY))) return 0;
  // vw_nfiles counts the primary file too: three files mean relations 0 and 1. One failed relation
  // fails the whole attempt, and a retry starts again at the primary record.
  for (int i = 0; i + 1 < v->vw_nfiles; ++i)
    if (v->vw_rels && !dbRelRecFetch(v, &v->vw_rels[i], lock)) return 0;
  return 1;
}

}  // namespace

// ---- Record fetch

int dbRecFetch(DbHandle* h, int32_t p, int lock) {
  if (!h || !h->bufList) return 0;
  if (h->curBuf && h->curBuf->recNumber != p) dbRecUnlockFirst(h);
  DbRecBuf* found = nullptr;
  for (DbRecBuf* b = h->bufList; b; b = b->next)
    if (b->recNumber == p && b->data) {
      found = b;
      break;
    }
  int ok = 1;
  // A buffered copy will do unless a lock is wanted that it does not hold; then the record is read
  // again together with the lock.
  if (found && !(lock && !found->locked && p > 0)) {
    h->curBuf = found;
  } else {
    h->curBuf = h->bufList;
    int read = 0;
    if (p > 0) {
      // This has to precede the new number, because the release works on the handle's current
      // buffer, which must still name the old record.
      if (h->curBuf->locked && h->curBuf->recNumber != p) dbRecRelease(h);
      h->curBuf->recNumber = p;
      read = dbRecRead(h, lock);
      ok = read;
    }
    // Reached for positions of 0 or less, which count as success with a cleared buffer, and for
    // failed reads, which return 0.
    if (!read) {
      const int32_t status = fileStatus;  // a refused lock must reach the retry loop
      dbRecBufClear(h);
      fileStatus = status;
      if (p < 0) h->curBuf->recNumber = p;
    }
  }
  h->noRecord = h->curBuf->recNumber <= 0 ? 1 : 0;
  return ok;
}

int dbRecFetchRetry(DbHandle* h, int32_t p, int lock) {
  dbFetchState = {nullptr, h, nullptr, p, lock};
  if (dbLockRetry(fetchTry, nullptr, SysSettings[SET_RECORD_LOCK_WAIT], 1, 1)) return 1;
  // After a refused lock the record is still loaded without one, but the result stays 0 so the
  // caller knows it holds no lock.
  if (fileStatus == FST_LOCK) dbRecFetch(h, p, 0);
  return 0;
}

int dbViewRecGoto(DbView* view, int32_t p, int lock) {
  if (!view) return 0;
  DbView* v = view->vw_twin ? view->vw_twin : view;
  dbFetchState = {v, nullptr, nullptr, p, lock};
  if (!dbLockRetry(viewGotoTry, nullptr, SysSettings[SET_RECORD_LOCK_WAIT], 1, 1)) return 0;
  dbCalcFieldsUpdate(view, 0);
  // The automation object's "CurrentRecord" event has no receiver here.
  return 1;
}

int dbRelSlot(DbView* view, const DbViewRelation* r) {
  // A stored target counts only from 1 up, since slot 0 is the primary file. Otherwise the
  // position decides: the relation at index 2 gets slot 3.
  if (r->vr_targetfile > 0 && r->vr_targetfile < view->vw_nfiles) return r->vr_targetfile;
  return static_cast<int>(r - view->vw_rels) + 1;
}

int32_t dbRelFetches;

int dbRelRecFetch(DbView* view, DbViewRelation* r, int lock) {
  if (!view || !r) return 0;
  // A deferred relation counts as fetched, so it cannot fail a move of the view.
  if (r->vr_flags & DB_REL_DEFERRED) return 1;
  ++dbRelFetches;
  DbHandle* h = dbViewHandle(view, dbRelSlot(view, r));
  if (!h) return 0;
  DbKeyDef* k = dbLinkKeySelect(view, r);
  int ok;
  if ((r->vr_flags & DB_REL_KEYED) && k) {
    const int lk = (r->vr_flags & DB_REL_LOCK) ? lock : 0;
    DbViewTable* t = dbRelTable(view, r);
    if (t) {
      int32_t p = dbTableFindMatch(view, t, 1, t->vt_key2 ? t->vt_key2 : dbLinkKeyBuf);
      ok = dbTableRecFetch(view, t, p, lk);
    } else {
      int32_t p = dbRelPosFind(view, r, dbLinkKeyBuf);
      ok = dbRecFetch(h, p, lk);
    }
  } else {
    DbHandle* m = dbViewHandle(view, 0);
    int32_t p = m && m->curBuf ? m->curBuf->recNumber : 0;
    // Without a key the files are paired by record number: master record 7 brings up record 7
    // here, or an empty buffer if this file has only 5.
    if (p > h->fileState->recCount) p = 0;
    ok = dbRecFetch(h, p, 0);
  }
  if (!ok && lock) dbViewBuffersFlush(view);
  return ok;
}

// The relation's key must already be selected with dbLinkKeySelect. A keyed search returns 0 when
// nothing matches.
int32_t dbRelPosFind(DbView* view, DbViewRelation* r, uint8_t* key) {
  CtIndexContext* ctx = ctGlobalContext;
  if ((r->vr_flags & DB_REL_KEYED) && ctx && ctx->curKeyDef) {
    dbLinkKeyBuild(view, r, key);
    return dbKeySeekEqual(key, key);
  }
  DbHandle* m = dbViewHandle(view, 0);
  return m && m->curBuf ? m->curBuf->recNumber : 0;
}

int32_t dbKeySeekEqual(uint8_t* key, uint8_t* out) {
  CtIndexContext* ctx = ctGlobalContext;
  if (!ctx || !ctx->curKeyDef) return 0;
  const DbKeyDef* k = ctx->curKeyDef;
  uint8_t scratch[CT_KEY_BUF];
  // The compare below still needs the search key, so the found key goes to scratch when both
  // buffers are the same. A failed search then leaves key unchanged.
  uint8_t* dst = key == out ? scratch : out;
  int32_t p = ctSearchGreaterEqual(ctx, k->keyNumber, key, dst);
  if (p <= 0 || ctKeyCompare(ctx, dst, key) != 0) return 0;
  if (dst == scratch) std::memcpy(out, scratch, static_cast<size_t>(dbKeyLength(k)));
  return p;
}

int32_t dbKeyAdjacent(int dir, uint8_t* key, uint8_t* out) {
  CtIndexContext* ctx = ctGlobalContext;
  if (!ctx || !ctx->curKeyDef) return 0;
  const DbKeyDef* k = ctx->curKeyDef;
  const int16_t partial = ctx->partial;
  // Stepping needs whole keys: under a partial compare, neighbours with the same leading segments
  // would count as equal. The caller's value is restored before the return.
  ctx->partial = 0;
  uint8_t scratch[CT_KEY_BUF];
  uint8_t* dst = key == out ? scratch : out;
  int32_t p;
  // With the flag removed, nonzero steps forward and zero steps back.
  const int others = dir & ~DB_STEP_FROM_INDEX;
  if (!(dir & DB_STEP_FROM_INDEX))
    p = others ? ctSearchGreater(ctx, k->keyNumber, key, dst) : ctSearchLess(ctx, k->keyNumber, key, dst);
  else
    p = others ? ctNext(ctx, k->keyNumber, key, dst) : ctPrevious(ctx, k->keyNumber, key, dst);
  if (p < 0) p = 0;
  if (p && dst == scratch) std::memcpy(out, scratch, static_cast<size_t>(dbKeyLength(k)));
  ctx->partial = partial;
  return p;
}

DbViewTable* dbRelTable(DbView* view, DbViewRelation* r) {
  const int slot = dbRelSlot(view, r);
  if (!view->vw_filemarks || !(view->vw_filemarks[slot] & DB_FILE_TABLE)) return nullptr;
  for (int i = 0; i < view->vw_ntables; ++i)
    if (view->vw_tables[i].vt_fileslot == slot) return &view->vw_tables[i];
  return nullptr;
}

// ---- Key selection and link keys

int dbLinkItemCount(const int16_t* items) {
  int n = 0;
  while (items && n < DB_KEY_SEGMENTS && items[n] != -1) ++n;
  return n;
}

// Only the first segment is compared. dbDefReadKeys puts each new key at the front of the list, so
// of two slots starting with the same field the later one is found. No match sets the current key
// to null.
DbKeyDef* dbFindKeyDef(int field, DbHandle* h) {
  DbKeyDef* k = h ? h->keyDefs : nullptr;
  while (k && k->segFields[0] != field) k = k->next;
  if (ctGlobalContext) ctGlobalContext->curKeyDef = k;
  return k;
}

DbKeyDef* dbKeySelect(DbHandle* h, int field) {
  if (ctGlobalContext) ctGlobalContext->curHandle = h;
  return dbFindKeyDef(field, h);
}

DbKeyDef* dbOrderKeySelect(DbView* view) {
  DbHandle* h = dbViewHandle(view, 0);
  CtIndexContext* ctx = ctGlobalContext;
  if (ctx) {
    ctx->curHandle = h;
    ctx->partial = 0;
  }
  if (view->vw_order.kind == DB_ORDER_KEY) return dbFindKeyDef(view->vw_order.keyField, h);
  // With no current key, dbKeySeekEqual and dbKeyAdjacent return 0 instead of walking an index.
  if (ctx) ctx->curKeyDef = nullptr;
  return nullptr;
}

DbKeyDef* dbLinkKeySelect(DbView* view, DbViewRelation* r) { return linkKeySelect(view, specOf(view, r)); }

DbKeyDef* dbLinkKeySelect(DbView* view, DbViewLink* link) { return linkKeySelect(view, specOf(link)); }

DbKeyDef* dbRelKeySelect(DbView* view, DbViewTable* t) {
  // A view of three files has relations 0 and 1, so a vt_rel of 2 is turned away here.
  if (!view->vw_rels || t->vt_rel < 0 || t->vt_rel + 1 >= view->vw_nfiles) return nullptr;
  return dbLinkKeySelect(view, &view->vw_rels[t->vt_rel]);
}

int dbLinkKeyBuild(DbView* view, DbViewRelation* r, uint8_t* out) { return linkKeyBuild(view, specOf(view, r), out); }

int dbLinkKeyBuild(DbView* view, DbViewLink* link, uint8_t* out) { return linkKeyBuild(view, specOf(link), out); }

int dbRelKeyBuild(DbView* view, DbViewTable* t, uint8_t* out) {
  if (!view->vw_rels || t->vt_rel < 0 || t->vt_rel + 1 >= view->vw_nfiles) return 1;
  return dbLinkKeyBuild(view, &view->vw_rels[t->vt_rel], out);
}
