// The 40-byte file header under its nesting lock, the record-position block
// cache, the views the files are read through while nobody else changes
// them, and the place of a record in an own data file. Only the outermost
// header access of this program locks, reads and finally unlocks the header
// region; nested accesses trust what it read.
#include <climits>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbvalue.h"
#include "supervisor/base/state.h"

// Kit databases keep their header information with the kit, which locks it.
int dbLockNeeded(const DbFileState* fs) {
  return multiUserMode && fs->lockState >= 0 && fs->storageKind != DB_STORE_KIT;
}

void dbHdrCtxInit(DbHandle* h, DbHdrAccess* a) {
  std::memset(a, 0, sizeof *a);
  DbFileState* fs = h->fileState;
  a->fileState = fs;
  a->lockNeeded = static_cast<int16_t>(dbLockNeeded(fs));
  a->region = {&fs->dataFile, DB_HEADER_AT, DB_HEADER_SIZE};
}

// One attempt: lock (unless an access of this program holds the lock) and read.
static int dbHdrLoad(DbHandle* h, DbHdrAccess* a) {
  DbFileState* fs = h->fileState;
  if (fs->storageKind == DB_STORE_KIT) return dbKitHdrLoad(h);
  if (fs->storageKind != DB_STORE_OWN) return DBM_KIT;
  if (a->lockNeeded) {
    if (a->locked) return 0;
    if (fs->hdrLockDepth++ > 0) {
      a->locked = 1;
      return 0;
    }
    if (!sysLockRegion(&a->region)) {
      fileStatus = FST_LOCK;
      --fs->hdrLockDepth;
      return DBM_LOCKED;
    }
    a->locked = 1;
  }
  uint8_t image[DB_HEADER_SIZE];
  // Nobody else can write the header without this user's lock: through the
  // file's view then, which holds what the file holds, without a read call.
  if (!dbFileViewRead(fs, &fs->dataFile, DB_HEADER_AT, DB_HEADER_SIZE, image)) {
    dbHdrRelease(a);
    return DBM_READ;
  }
  // Whether the definition held here differs from the file's is this
  // program's own to know: the header's copy of the flag is whatever the
  // last save left there, and taking it would make every hold that only
  // read write the definition again at its end.
  const uint8_t defChanged = fs->defChanged;
  dbStHeader(fs, image, 1);
  fs->defChanged = defChanged;
  return 0;
}

namespace {
struct HdrTry {
  DbHandle* h;
  DbHdrAccess* a;
  int result;
};
int dbHdrTry(void* arg) {
  HdrTry* t = static_cast<HdrTry*>(arg);
  t->result = dbHdrLoad(t->h, t->a);
  return t->result == 0;
}
}  // namespace

int dbHdrRead(DbHandle* h, DbHdrAccess* a) {
  HdrTry t = {h, a, 0};
  dbLockRetry(dbHdrTry, &t, SysSettings[SET_RECORD_LOCK_WAIT], 0, 0);
  return t.result;
}

void dbHdrRelease(DbHdrAccess* a) {
  if (!a->locked) return;
  DbFileState* fs = a->fileState;
  if (fs->hdrLockDepth > 0 && --fs->hdrLockDepth == 0) sysUnlockRegion(&a->region);
  a->locked = 0;
}

int dbHdrWrite(DbHandle* h, DbHdrAccess*) {
  DbFileState* fs = h->fileState;
  if (fs->storageKind != DB_STORE_OWN) return 0;
  // The records the header counts reach the file before it.
  if (dbTailFlush(fs)) return DBM_WRITE;
  uint8_t image[DB_HEADER_SIZE] = {};
  dbStHeader(fs, image, 0);
  if (!filePwrite(DB_HEADER_AT, DB_HEADER_SIZE, image, &fs->dataFile)) return DBM_WRITE;
  fs->hdrChanged = 0;
  return 0;
}

// ---- Record-position blocks

// ---- Views of the files
// While no other user can change the data and position files, records and
// position blocks are read through views of them (the system's cache, no
// read call). A view covers the file as it was when made; a read past it is
// a plain read, until the file has grown by enough that a new view pays.
// Views stay while the file is shared and are used again when it is held.

constexpr long DB_MAP_GROWTH = 1L << 20;

void dbMapsClose(DbFileState* fs) {
  sysMapClose(&fs->dataMap);
  sysMapClose(&fs->posMap);
  sysMapClose(&fs->keyMap);
  dbScanEnd(fs);
}

// A pass in file order reads the data file in windows of DB_SCAN_SIZE: one
// read call per window costs far less than touching each page of a view once.

int dbScanBegin(DbFileState* fs) {
  if (!fs->scanBuf) fs->scanBuf = static_cast<uint8_t*>(memAlloc(DB_SCAN_SIZE));
  if (!fs->scanEntries) fs->scanEntries = static_cast<uint8_t*>(memAlloc(DB_POS_BLOCK));
  fs->scanAt = 0;
  fs->scanHave = 0;
  fs->scanBlock = -1;
  fs->scanCount = 0;
  if (!fs->scanBuf || !fs->scanEntries) dbScanEnd(fs);
  return fs->scanBuf != nullptr;
}

void dbScanEnd(DbFileState* fs) {
  memFree(&fs->scanBuf);
  memFree(&fs->scanEntries);
  fs->scanAt = 0;
  fs->scanHave = 0;
  fs->scanBlock = -1;
  fs->scanCount = 0;
}

// n bytes at pos from the scan window, refilled from pos when they lie
// past it but near; 0 when they are elsewhere (a record moved to the file's
// end: one read of its own, the window stays) or not all in the file's
// records (the caller reads them the ordinary way and learns of a short read).
static int dbScanRead(DbFileState* fs, long pos, long n, void* out) {
  if (n > DB_SCAN_SIZE || pos < 0) return 0;
  if (pos < fs->scanAt || pos + n > fs->scanAt + fs->scanHave) {
    if (fs->scanHave > 0 && (pos < fs->scanAt || pos > fs->scanAt + fs->scanHave + DB_SCAN_SIZE)) return 0;
    // Records still waiting to be appended are not in the file yet.
    const long end = fs->tailUsed > 0 && fs->tailAt < fs->dataEnd ? fs->tailAt : fs->dataEnd;
    const long want = end - pos < DB_SCAN_SIZE ? end - pos : DB_SCAN_SIZE;
    fs->scanHave = 0;
    if (want < n) return 0;
    const int got = sysPread(fs->dataFile.handle, fs->scanBuf, static_cast<int>(want), pos);
    if (got < n) return 0;
    fs->scanAt = pos;
    fs->scanHave = got;
  }
  std::memcpy(out, fs->scanBuf + (pos - fs->scanAt), static_cast<size_t>(n));
  fileStatus = FST_OK;
  fileCount = n;
  return 1;
}

int dbFileRead(DbFileState* fs, FileRec* f, long pos, long n, void* out) {
  if (f == &fs->dataFile && fs->scanBuf && !dbLockNeeded(fs) && n > 0 && (f->flags & FILE_OPEN) &&
      dbScanRead(fs, pos, n, out))
    return 1;
  return dbFileViewRead(fs, f, pos, n, out);
}

int dbFileViewRead(DbFileState* fs, FileRec* f, long pos, long n, void* out) {
  SysMap* m = f == &fs->dataFile ? &fs->dataMap : f == &fs->posFile ? &fs->posMap : f == &fs->keyFile ? &fs->keyMap : nullptr;
  if (m && !dbLockNeeded(fs) && n > 0 && (f->flags & FILE_OPEN)) {
    // What the file holds by now: the records up to the data end, the
    // position blocks up to the one of the record count; of a key file, at
    // least the node asked for.
    long known = f == &fs->dataFile  ? static_cast<long>(fs->dataEnd)
                 : f == &fs->posFile ? (static_cast<long>(fs->recCount) / DB_POS_ENTRIES + 1) * DB_POS_BLOCK
                                     : pos + n;
    // A view made while the file was small is made anew once the file has
    // doubled (or grown by DB_MAP_GROWTH): views outlive a sharing, so one
    // made early would otherwise leave most reads to plain reads.
    const long growth = m->at ? (m->size < DB_MAP_GROWTH ? m->size : DB_MAP_GROWTH) : 1L;
    if (pos + n > m->size && known - m->size >= growth) {
      sysMapClose(m);
      sysMapOpen(m, f->handle);
    }
    if (pos + n <= m->size && sysMapRead(m, pos, n, out)) {
      fileStatus = FST_OK;
      fileCount = n;
      return 1;
    }
  }
  return filePread(pos, n, out, f);
}

uint32_t dbPosGet(const DbHandle* h, int slot) { return memGetULong(h->posBlock + 4 * slot); }

void dbPosPut(DbHandle* h, int slot, uint32_t offset) { memPutLong(h->posBlock + 4 * slot, offset); }

int dbPosBlockFlush(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (!fs->posBlockDirty || dbLockNeeded(fs)) return 0;
  if (!h->posBlock || fs->posBlockNo < 0 ||
      !filePwrite(static_cast<long>(fs->posBlockNo) * DB_POS_BLOCK, DB_POS_BLOCK, h->posBlock, &fs->posFile))
    return DBM_POS_WRITE;
  fs->posBlockDirty = 0;
  return 0;
}

// ---- The place of a record

void dbIoCtxRelease(DbIoCtx* c) {
  if (c->entryHeld) sysUnlockRegion(&c->entry);
  if (c->lockByteHeld) sysUnlockRegion(&c->lockByte);
  if (c->movedHeld) sysUnlockRegion(&c->moved);
  if (c->bytesHeld) sysUnlockRegion(&c->bytes);
  c->entryHeld = c->lockByteHeld = c->movedHeld = c->bytesHeld = 0;
}

int dbRecPosition(DbHandle* h, DbIoCtx* c, int32_t r) {
  DbFileState* fs = h->fileState;
  c->entry = {&fs->posFile, 0, 4};
  c->lockByte = {&fs->dataFile, 0, 1};
  c->bytes = {&fs->dataFile, 0, 3};
  if (r < 1) return DBM_NO_RECORD;
  int64_t place;
  if (fs->fixedRecords) {
    place = fs->dataStart + static_cast<int64_t>(r - 1) * h->recLength;
  } else {
    if (!h->posBlock || r > INT32_MAX / 4) return DBM_READ;
    int slot = r % DB_POS_ENTRIES, block = r / DB_POS_ENTRIES;
    c->entry.offset = 4 * r;
    if (dbLockNeeded(fs) && r <= fs->recCount) {
      // Shared: the entry is read afresh under its lock, never from the cache.
      // The buffer then holds that entry alone, no whole block: the next
      // read without sharing loads its block again.
      if (!dbRegionLockWait(&c->entry)) return DBM_LOCKED;
      int ok = filePread(c->entry.offset, 4, h->posBlock + 4 * slot, &fs->posFile);
      sysUnlockRegion(&c->entry);
      if (!ok) return DBM_READ;
      fs->posBlockNo = -1;
    } else {
      if (fs->posBlockNo != block) {
        int e = dbPosBlockFlush(h);
        if (e) return e;
        if (fs->recCount / DB_POS_ENTRIES < block)
          std::memset(h->posBlock, 0, DB_POS_BLOCK);
        else if (!dbFileRead(fs, &fs->posFile, static_cast<long>(block) * DB_POS_BLOCK, DB_POS_BLOCK, h->posBlock))
          return DBM_READ;
      }
      fs->posBlockNo = block;
    }
    place = dbPosGet(h, slot);
  }
  if (place < 0 || place >= INT32_MAX) return DBM_READ;
  c->lockByte.offset = static_cast<int32_t>(place);
  c->bytes.offset = static_cast<int32_t>(place + 1);
  return 0;
}

void dbKeySnapsDrop(DbHandle* h, DbRecBuf* b) {
  if (b->keySnaps) {
    for (int i = 0; i < h->fileState->keyCount; ++i) memFree(&b->keySnaps[i]);
    memFree(&b->keySnaps);
  }
  b->locked = 0;
}

int dbRecRelease(DbHandle* h) {
  DbRecBuf* b = h->curBuf;
  if (!b || !b->locked) return 1;
  DbFileState* fs = h->fileState;
  int ok = 1;
  if (fs->storageKind == DB_STORE_OWN && dbLockNeeded(fs)) {
    DbIoCtx c{};
    if (dbRecPosition(h, &c, b->recNumber) == 0)
      sysUnlockRegion(&c.lockByte);
    else
      ok = 0;
  }
  dbKeySnapsDrop(h, b);
  return ok;
}

void dbRecBufFree(DbHandle* h, DbRecBuf* b) {
  b->recNumber = 0;
  memFree(&b->data);
  memFree(&b->states);
  dbKeySnapsDrop(h, b);
}
