// Record write-back of a view: header locks for every file that gets new
// records or keeps a position table (all or none: a refused lock gives up
// the others, waits and starts again), counter numbers for new records in
// the order they were made, recomputed calculated items, unique keys checked
// before anything is stored, then each file's records stored oldest first.
// A handle keeps its buffers newest first; every pass that needs them oldest
// first turns the list around and back, and puts the current buffer back.
#include "db/views/vwwrite.h"

#include <cstdio>
#include <cstring>

#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/vwvalue.h"
#include "platform/dirs.h"

int (*vwStoreHook)(DbHandle* h, DbHdrAccess* a, int isNew);

namespace {

// A buffer that the write stores: a record being entered, or a stored record
// held for a change.
bool vwWillStore(const DbRecBuf* b) { return b->recNumber < 0 || (b->recNumber > 0 && (b->locked & 1)); }

int vwLockHeaders(DbView* view, DbHdrAccess* hdrs, uint8_t* isnew) {
  for (;;) {
    int failed = -1;
    for (int slot = 0; slot < view->vw_nfiles; ++slot) {
      DbHandle* h = view->vw_files[slot];
      if (!h) {
        std::memset(&hdrs[slot], 0, sizeof hdrs[slot]);
        continue;
      }
      dbHdrCtxInit(h, &hdrs[slot]);  // clears the context first
      DbFileState* fs = h->fileState;
      isnew[slot] = h->pendingLow < 0;
      if (!(isnew[slot] || !fs->fixedRecords) || !hdrs[slot].lockNeeded) continue;
      // A try that does not wait first: another user's lock sends us to the
      // wait below with every header given up.
      if (fs->hdrLockDepth == 0) {
        if (!sysLockRegion(&hdrs[slot].region)) {
          failed = slot;
          break;
        }
        sysUnlockRegion(&hdrs[slot].region);
      }
      if (dbHdrRead(h, &hdrs[slot]) != 0) {
        failed = slot;
        break;
      }
    }
    if (failed < 0) return 1;
    for (int slot = 0; slot <= failed; ++slot) dbHdrRelease(&hdrs[slot]);
    if (!dbRegionLockWait(&hdrs[failed].region)) {
      dbWaitNoticeRemove();
      return 0;
    }
    sysUnlockRegion(&hdrs[failed].region);
  }
}

// The counters of new records (step 2 of the preparation).
void vwNumberCounters(DbView* view, const uint8_t* isnew) {
  for (int slot = 0; slot < view->vw_nfiles; ++slot) {
    DbHandle* h = view->vw_files[slot];
    if (!h || !isnew[slot] || !vwHasCounter(h)) continue;
    DbFileState* fs = h->fileState;
    const int32_t counter = fs->autoNumber;
    DbRecBuf* cur = h->curBuf;
    // Each buffer's counter can feed links; without links only the current
    // buffer's counter items are located again, once, below.
    const int links = vwLinksRefresh(view);
    vwReverseBuffers(h);
    for (DbRecBuf* b = h->bufList; b; b = b->next) {
      if (b->recNumber >= 0) continue;
      h->curBuf = b;
      if (!dbBatchFlag) dbCounterAssign(h);
      if (links) vwCounterChanged(view, slot);
    }
    fs->autoNumber = counter;
    vwReverseBuffers(h);
    h->curBuf = cur;
    vwCounterChanged(view, slot);
  }
}

// The unique keys of every buffer to be stored (step 4): 1 when all are free.
int vwKeysFree(DbView* view) {
  for (int slot = 0; slot < view->vw_nfiles; ++slot) {
    DbHandle* h = view->vw_files[slot];
    if (!h || !view->vw_filemarks || !(view->vw_filemarks[slot] & DB_FILE_MODIFIED)) continue;
    DbRecBuf* cur = h->curBuf;
    vwReverseBuffers(h);
    int ok = 1;
    for (DbRecBuf* b = h->bufList; b && ok; b = b->next) {
      if (!vwWillStore(b)) continue;
      h->curBuf = b;
      // The searches of a new record's keys serve its store (the last
      // record checked; the store of any other takes the full way).
      const uint64_t from = dbKeySearchCount(h);
      ok = vwCheckKeys(h, b->next);
      if (ok && b->recNumber < 0) dbKeysSearched(h, from);
    }
    vwReverseBuffers(h);
    h->curBuf = cur;
    if (!ok) return 0;
  }
  return 1;
}

}  // namespace

void vwReverseBuffers(DbHandle* h) {
  DbRecBuf* list = nullptr;
  for (DbRecBuf* b = h->bufList; b;) {
    DbRecBuf* next = b->next;
    b->next = list;
    list = b;
    b = next;
  }
  h->bufList = list;
}

int vwHasCounter(DbHandle* h) {
  for (int i = 0; h && h->fields && i < h->fileState->fieldCount; ++i)
    if (h->fields[i].type == DB_T_AUTONUM) return 1;
  return 0;
}

void vwCounterChanged(DbView* view, int slot) {
  DbHandle* h = dbViewHandle(view, slot);
  if (!h) return;
  for (int i = 0; i < view->vw_nitems; ++i) {
    const DbViewItem& it = view->vw_items[i];
    if (!(it.vi_flags & DB_ITEM_FIELD) || it.vi_fileslot != slot || it.vi_fieldno < 0 ||
        it.vi_fieldno >= h->fileState->fieldCount || h->fields[it.vi_fieldno].type != DB_T_AUTONUM)
      continue;
    vwGetFieldValue(view, i, h, it.vi_fieldno);
    vwRefreshLinks(view, i);
  }
}

void vwShowDupKey(DbHandle* h, int fieldno) {
  char value[FMT_BUF_SIZE] = {};
  if (h->curBuf && fieldno >= 0 && fieldno < h->fileState->fieldCount) {
    const DbFieldDef& d = h->fields[fieldno];
    const uint8_t* p = h->curBuf->data + d.offset;
    switch (h->curBuf->states[fieldno]) {
      case DB_V_NUMBER: {
        unsigned word = 0x4000;
        if (d.type == DB_T_DATE || d.type == DB_T_TIME) {
          uint16_t parsed = 0;
          if (fmtParseSpec(msgGetText(d.type == DB_T_DATE ? VWM_DATE_FORMAT : VWM_TIME24_FORMAT, nullptr), &parsed,
                           nullptr) >= 0)
            word |= parsed & 0x00F0u;
        }
        double x;
        std::memcpy(&x, p, 8);
        char text[FMT_BUF_SIZE];
        fmtNumber(text, x, word, 20);
        size_t n = std::strlen(text);
        while (n && text[n - 1] == ' ') text[--n] = 0;
        std::snprintf(value, sizeof value, "%s", text);
        break;
      }
      case DB_V_TEXT: std::snprintf(value, 21, "%s", reinterpret_cast<const char*>(p)); break;
      case DB_V_NA: std::snprintf(value, sizeof value, "%s", msgGetText(VWM_NA_TEXT, nullptr)); break;
      case DB_V_ERROR: {
        char code[16];
        std::snprintf(code, sizeof code, "%d", p[0]);
        std::snprintf(value, sizeof value, msgGetText(VWM_ERROR_TEXT, nullptr), code);
        break;
      }
      default: std::snprintf(value, sizeof value, "%s", msgGetText(VWM_EMPTY_VALUE, nullptr)); break;
    }
  }
  char text[400];
  std::snprintf(text, sizeof text, msgGetText(VWM_DUPLICATE_KEY, nullptr), value, h->fileState->stem);
  dbUp.msgBoxText(text);
}

int vwCheckKeys(DbHandle* h, DbRecBuf* later) {
  DbFileState* fs = h->fileState;
  CtIndexContext* ctx = h->indexCtx;
  if (fs->storageKind != DB_STORE_OWN || !ctx || !h->keyDefs || fs->keyCount <= 0) return 1;
  DbRecBuf* b = h->curBuf;
  DbKeyCtxSave save;
  dbKeyCtxSave(&save);
  const int16_t errorBefore = ctx->error;
  ctx->curHandle = h;
  ctx->partial = 0;
  uint8_t key[CT_KEY_BUF], other[CT_KEY_BUF];
  int free = 1, dupField = -1, i = 0;
  for (DbKeyDef* k = h->keyDefs; k && i < fs->keyCount && free; k = k->next, ++i) {
    if (k->dupsAllowed) continue;
    ctx->curKeyDef = k;
    std::memset(key, 0, sizeof key);
    ctKeyFromRecord(h, k, key);
    const int32_t found = ctSearchEqual(ctx, k->keyNumber, key);
    if (found > 0 && found != b->recNumber) {
      free = 0;
    } else {
      for (DbRecBuf* o = later; o && free; o = o->next) {
        if (o->recNumber == b->recNumber || !vwWillStore(o)) continue;
        h->curBuf = o;
        std::memset(other, 0, sizeof other);
        ctKeyFromRecord(h, k, other);
        h->curBuf = b;
        if (ctKeyCompare(ctx, key, other) == 0) free = 0;
      }
    }
    if (!free) dupField = k->segFields[0];
  }
  ctx->error = errorBefore;
  dbKeyCtxRestore(&save);
  h->curBuf = b;
  if (!free) vwShowDupKey(h, dupField);
  return free;
}

VwStoreFn vwWritePrepare(DbView* view, DbHdrAccess* hdrs, uint8_t* isnew, int* trans) {
  *trans = 0;  // no storage transactions on this platform
  if (!(view->vw_flags & DB_VIEW_MODIFIED)) return vwStoreFile;
  if (!vwLockHeaders(view, hdrs, isnew)) return nullptr;
  vwNumberCounters(view, isnew);
  // Without calculated items (and no twin sharing them) the chain is empty.
  if (view->vw_calcfirst >= 0 || view->vw_twin) dbCalcFieldsUpdate(view, 1);
  if (!vwKeysFree(view)) return nullptr;
  return vwStoreFile;
}

int vwStoreFile(DbView* view, int slot, DbHdrAccess* hdrs) {
  DbHandle* h = dbViewHandle(view, slot);
  if (!h) return 1;
  DbRecBuf* cur = h->curBuf;
  vwReverseBuffers(h);
  int error = 0;
  for (DbRecBuf* b = h->bufList; b && !error; b = b->next) {
    if (!vwWillStore(b)) continue;
    h->curBuf = b;
    const int isNew = b->recNumber < 0;
    error = vwStoreHook ? vwStoreHook(h, &hdrs[slot], isNew) : dbRecStore(h, &hdrs[slot], isNew);
    if (!error && view->vw_recpos) view->vw_recpos[slot] = b->recNumber;
  }
  vwReverseBuffers(h);
  h->curBuf = cur;
  if (view->vw_filemarks && !error) view->vw_filemarks[slot] &= static_cast<uint8_t>(~DB_FILE_MODIFIED);
  if (hdrs[slot].locked) {
    if (!error) {
      const int e = dbHdrWrite(h, &hdrs[slot]);
      if (e) error = e;
    }
    dbHdrRelease(&hdrs[slot]);
  }
  if (!error) dbRecBuffersFlush(h);
  if (error) dbUp.msgBox(error);
  return !error;
}

int vwWriteRecord(DbView* view) {
  if (!view) return 0;
  if (!(view->vw_flags & DB_VIEW_MODIFIED)) return view->vw_nfiles ? dbViewBuffersFlush(view) : 1;
  if (!view->vw_nfiles || !view->vw_files) {
    view->vw_flags &= static_cast<uint16_t>(~DB_VIEW_MODIFIED);
    return 1;
  }
  DbHandle* primary = view->vw_files[0];
  const bool primaryNew = primary && primary->pendingLow < 0;
  const size_t n = view->vw_nfiles;
  // Views of a few files (nearly all) keep their header contexts on the stack.
  constexpr size_t kLocalFiles = 8;
  DbHdrAccess localHdrs[kLocalFiles];
  uint8_t localNew[kLocalFiles];
  DbHdrAccess* hdrs = localHdrs;
  uint8_t* isnew = localNew;
  if (n > kLocalFiles) {
    hdrs = static_cast<DbHdrAccess*>(memAllocZero(sizeof(DbHdrAccess) * n));
    isnew = static_cast<uint8_t*>(memAllocZero(n));
    if (!hdrs || !isnew) {
      memFree(&hdrs);
      memFree(&isnew);
      dbUp.message(DBM_NO_MEMORY, DB_MSG_ERROR, nullptr);
      return 0;
    }
  } else {
    std::memset(static_cast<void*>(localHdrs), 0, sizeof(DbHdrAccess) * n);
    std::memset(localNew, 0, n);
  }
  int trans = 0;
  VwStoreFn store = vwWritePrepare(view, hdrs, isnew, &trans);
  int ok = store != nullptr;
  for (int slot = 0; ok && slot < view->vw_nfiles; ++slot) ok = store(view, slot, hdrs);
  dbKeysSearchedDrop();
  if (ok) {
    view->vw_flags &= static_cast<uint16_t>(~DB_VIEW_MODIFIED);
    if (primaryNew && view->vw_order.kind != DB_ORDER_SELECTION) ++view->vw_order.count;
    if (view->vw_order.kind == DB_ORDER_KEY && view->vw_order.buffer && primary)
      if (DbKeyDef* k = dbOrderKeySelect(view)) ctKeyFromRecord(primary, k, view->vw_order.buffer);
  } else {
    for (int slot = 0; slot < view->vw_nfiles; ++slot) dbHdrRelease(&hdrs[slot]);
  }
  if (hdrs != localHdrs) {
    memFree(&hdrs);
    memFree(&isnew);
  }
  return ok;
}
