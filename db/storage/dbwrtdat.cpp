// Records between a handle's buffers and an own data file: packing and
// unpacking images in the shared image buffer, reading with or without the
// record lock, storing new and changed records with their keys kept in step,
// automatic numbers, single-field fetches and the live mark.
// A new record is written, then its position entry, then its keys, then the
// header that counts it; a stored record's keys go before the record. A
// store cut short never leaves a counted record torn, and the keys a new
// record's store left behind are taken out before its number is given again.
// Nothing read from the data file is trusted: a place outside the data area
// or a stored length the image buffer cannot hold answers 2020, and
// unpacking never walks past the stored length.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/storage/ctblock.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "supervisor/base/state.h"

int16_t dbBatchFlag;
int16_t dbPostingFlag;
int16_t dbLockRefused;
int16_t dbRecKeyRefused;

enum : uint8_t { DB_REC_DELETED = DB_HEAD_DELETED, DB_REC_MOVED = DB_HEAD_MOVED };

// ---- The index context's current key, kept across nested key work

void dbKeyCtxSave(DbKeyCtxSave* save) {
  CtIndexContext* ctx = ctGlobalContext;
  save->keyDef = ctx ? ctx->curKeyDef : nullptr;
  save->handle = ctx ? ctx->curHandle : nullptr;
  save->partialCount = ctx ? ctx->partial : 0;
}

void dbKeyCtxRestore(const DbKeyCtxSave* save) {
  CtIndexContext* ctx = ctGlobalContext;
  if (!ctx) return;
  ctx->curKeyDef = save->keyDef;
  ctx->curHandle = save->handle;
  ctx->partial = save->partialCount;
}

// ---- Images
// Image in dbImageBuf: byte 0 unused (0), 1 flags, 2-3 L (s16), then L bytes:
// fieldCount state bytes and the fields in field order (numbers 8 bytes;
// texts their characters and a zero in variable-length records, exactly
// `length` bytes zero-filled in fixed-length ones).

static int dbFieldIsNumeric(int type) { return type >= DB_T_NUMBER && type <= DB_T_TIME; }

int dbRecPack(DbHandle* h) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  uint8_t* img = dbImageBuf;
  int n = fs->fieldCount;
  std::memset(img, 0, 4);
  std::memcpy(img + 4, b->states, static_cast<size_t>(n));
  uint8_t* o = img + 4 + n;
  for (int i = 0; i < n; ++i) {
    const DbFieldDef& f = h->fields[i];
    const uint8_t* src = b->data + f.offset;
    if (dbFieldIsNumeric(f.type)) {
      std::memcpy(o, src, 8);
      o += 8;
    } else if (dbTypeIsText(f.type)) {
      size_t c = strnlen(reinterpret_cast<const char*>(src), static_cast<size_t>(f.length));
      std::memcpy(o, src, c);
      if (fs->fixedRecords) {
        std::memset(o + c, 0, static_cast<size_t>(f.length) - c);
        o += f.length;
      } else {
        o[c] = 0;
        o += c + 1;
      }
    }
  }
  return static_cast<int>(o - img - 4);
}

void dbRecUnpack(DbHandle* h, int length) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  const uint8_t* img = dbImageBuf;
  int n = fs->fieldCount;
  std::memcpy(b->states, img + 4, static_cast<size_t>(n));
  std::memset(b->data, 0, h->recLength - 4u);
  const uint8_t* p = img + 4 + n;
  const uint8_t* end = img + 4 + length;
  for (int i = 0; i < n && p < end; ++i) {
    const DbFieldDef& f = h->fields[i];
    uint8_t* dst = b->data + f.offset;
    size_t left = static_cast<size_t>(end - p);
    if (dbFieldIsNumeric(f.type)) {
      std::memcpy(dst, p, left < 8 ? left : 8);
      p += 8;
      // A number field holds a number: a text mark stored there by older
      // writers is read as the number it carries.
      if (b->states[i] == DB_V_TEXT) b->states[i] = DB_V_NUMBER;
    } else if (dbTypeIsText(f.type)) {
      size_t limit = static_cast<size_t>(f.length) < left ? static_cast<size_t>(f.length) : left;
      size_t c = strnlen(reinterpret_cast<const char*>(p), limit);
      std::memcpy(dst, p, c);
      dst[c] = 0;
      p += fs->fixedRecords ? static_cast<size_t>(f.length) : c + 1;
    }
  }
}

// ---- Records waiting to be appended
// While no other user reads the data file (the exclusive lock, or no
// sharing), new and moved records go to its end one after the other; they
// wait in a buffer and reach the file in one write. The gap of one lock
// byte before each record is written as the zero it is in the file.

enum : int32_t { DB_TAIL_SIZE = 65536 };

int dbTailFlush(DbFileState* fs) {
  if (fs->tailUsed <= 0) return 0;
  if (!filePwrite(fs->tailAt, fs->tailUsed, fs->tail, &fs->dataFile)) return DBM_WRITE;
  fs->tailUsed = 0;
  return 0;
}

int dbTailFree(DbFileState* fs) {
  int r = dbTailFlush(fs);
  memFree(&fs->tail);
  fs->tailUsed = 0;
  return r;
}

int dbTailBefore(DbFileState* fs, long pos, long n) {
  return fs->tailUsed > 0 && pos + n > fs->tailAt ? dbTailFlush(fs) : 0;
}

// Appends n bytes for file offset at: to the waiting ones when they follow
// them (after at most the one lock byte), else straight to the file.
static int dbTailAppend(DbFileState* fs, long at, const uint8_t* bytes, long n) {
  long end = static_cast<long>(fs->tailAt) + fs->tailUsed;
  int joins = fs->tailUsed > 0 && (at == end || at == end + 1);
  if (!joins || end + 1 + n - fs->tailAt > DB_TAIL_SIZE) {
    int r = dbTailFlush(fs);
    if (r) return r;
    joins = 0;
  }
  if (!fs->tail) fs->tail = static_cast<uint8_t*>(memAlloc(DB_TAIL_SIZE));
  if (!fs->tail || n > DB_TAIL_SIZE || at > INT32_MAX - n) return filePwrite(at, n, bytes, &fs->dataFile) ? 0 : DBM_WRITE;
  if (!joins) {
    fs->tailAt = static_cast<int32_t>(at);
    fs->tailUsed = 0;
  } else if (at == end + 1) {
    fs->tail[fs->tailUsed++] = 0;
  }
  std::memcpy(fs->tail + fs->tailUsed, bytes, static_cast<size_t>(n));
  fs->tailUsed += static_cast<int32_t>(n);
  return 0;
}

// ---- Reading an image

// Reads n bytes at pos, under a region lock of them when locked is set.
static int dbReadRegion(DbFileState* fs, long pos, long n, uint8_t* buf, int locked) {
  if (dbTailBefore(fs, pos, n)) return DBM_READ;
  if (!locked) return dbFileRead(fs, &fs->dataFile, pos, n, buf) ? 0 : DBM_READ;
  FileRegion r = {&fs->dataFile, static_cast<int32_t>(pos), static_cast<int32_t>(n)};
  if (!dbRegionLockWait(&r)) return DBM_LOCKED;
  int ok = filePread(pos, n, buf, &fs->dataFile);
  sysUnlockRegion(&r);
  return ok ? 0 : DBM_READ;
}

// The stored bytes of the record at slot position place into dbImageBuf
// (image byte 1 on), deciphered; its data length in *length. shared: the
// bytes are read under a region lock of them (a read for update of a shared
// file). Answers 0, 2020 when the place holds no whole record, or 2098.
static int dbImageLoad(DbHandle* h, long place, int shared, int* length) {
  DbFileState* fs = h->fileState;
  // The document header, the lock bytes and the definition are no record.
  if (place < fs->dataStart || place < DB_FIELDS_AT) return DBM_READ;
  uint8_t* img = dbImageBuf;
  img[0] = 0;
  int L, r;
  if (fs->fixedRecords) {
    r = dbReadRegion(fs, place + 1, h->recLength - 1, img + 1, shared);
    if (r) return r;
    L = memGetShort(img + 2);
    if (L + 4 != h->recLength) return DBM_READ;
  } else if (!shared) {
    // One read of the longest record this definition makes; a record near
    // the file's end comes with a short read, which must still hold all of it.
    long want = h->recLength - 1;
    if (dbTailBefore(fs, place + 1, want)) return DBM_READ;
    dbFileRead(fs, &fs->dataFile, place + 1, want, img + 1);
    long got = fileStatus == FST_OK ? want : fileStatus == FST_END ? fileCount : -1;
    if (got < 3) return DBM_READ;
    L = memGetShort(img + 2);
    // A moved-away mark is no record: its entry should have led elsewhere.
    if ((img[1] & DB_REC_MOVED) || L < fs->fieldCount || L > dbImageSize - 4 || L + 3 > got) return DBM_READ;
  } else {
    r = dbReadRegion(fs, place + 1, 3, img + 1, shared);
    if (r) return r;
    L = memGetShort(img + 2);
    if ((img[1] & DB_REC_MOVED) || L < fs->fieldCount || L > dbImageSize - 4) return DBM_READ;
    if (L > 0 && !filePread(place + 4, L, img + 4, &fs->dataFile)) return DBM_READ;
  }
  if (fs->protection == DB_PROT_CIPHER && !ctCipherRun(h->cipher, img + 4, L, CIPHER_BLOCK_DECODE)) return DBM_READ;
  *length = L;
  return 0;
}

// ---- Reading in a pass over a file others share

// Reads block's position entries under one shared hold of them, and with
// them the records they name in one read when those lie within the scan
// window's size. A writer changes a record in place, or moves it, only under
// its entry's lock, so what is read under the hold is every record as it was
// before or after a change, never between.
static int dbScanBlockLoad(DbHandle* h, int32_t block) {
  DbFileState* fs = h->fileState;
  fs->scanBlock = -1;
  fs->scanHave = 0;
  if (block > INT32_MAX / DB_POS_BLOCK - 1) return DBM_READ;
  FileRegion hold = {&fs->posFile, block * DB_POS_BLOCK, DB_POS_BLOCK};
  if (!dbRegionHoldWait(&hold)) return DBM_LOCKED;
  int r = filePread(static_cast<long>(block) * DB_POS_BLOCK, DB_POS_BLOCK, fs->scanEntries, &fs->posFile) ? 0 : DBM_READ;
  const int32_t first = std::max(1, block * DB_POS_ENTRIES);
  const int32_t last = std::min(fs->recCount, block * DB_POS_ENTRIES + DB_POS_ENTRIES - 1);
  long lo = LONG_MAX, hi = 0;
  for (int32_t rec = first; r == 0 && rec <= last; ++rec) {
    const long place = memGetULong(fs->scanEntries + 4 * (rec % DB_POS_ENTRIES));
    if (place < fs->dataStart || place < DB_FIELDS_AT) continue;
    lo = std::min(lo, place + 1);
    hi = std::max(hi, place + h->recLength);
  }
  if (r == 0 && hi > lo && hi - lo <= DB_SCAN_SIZE) {
    const int got = sysPread(fs->dataFile.handle, fs->scanBuf, static_cast<int>(hi - lo), lo);
    if (got > 0) {
      fs->scanAt = lo;
      fs->scanHave = got;
    }
  }
  sysUnlockRegion(&hold);
  if (r == 0) {
    fs->scanBlock = block;
    fs->scanCount = last;
  }
  return r;
}

// Record r's stored bytes into dbImageBuf in a pass over a shared file: from
// its block as read under the block's hold; a record outside the window, or
// one whose bytes there show it moved away, is read again with its entry
// under a hold of its own. Answers as dbImageLoad.
static int dbScanImageLoad(DbHandle* h, int32_t r, int* length) {
  DbFileState* fs = h->fileState;
  const int32_t block = r / DB_POS_ENTRIES;
  if (fs->scanBlock != block || r > fs->scanCount) {
    int e = dbScanBlockLoad(h, block);
    if (e) return e;
  }
  uint8_t* img = dbImageBuf;
  img[0] = 0;
  const long place = memGetULong(fs->scanEntries + 4 * (r % DB_POS_ENTRIES));
  const long end = fs->scanAt + fs->scanHave;
  if (place >= fs->dataStart && place >= DB_FIELDS_AT && place + 1 >= fs->scanAt && place + 4 <= end) {
    const uint8_t* at = fs->scanBuf + (place + 1 - fs->scanAt);
    const int L = memGetShort(at + 1);
    if (!(at[0] & DB_REC_MOVED) && L >= fs->fieldCount && L <= dbImageSize - 4 && place + 4 + L <= end) {
      std::memcpy(img + 1, at, static_cast<size_t>(L) + 3);
      if (fs->protection == DB_PROT_CIPHER && !ctCipherRun(h->cipher, img + 4, L, CIPHER_BLOCK_DECODE)) return DBM_READ;
      *length = L;
      return 0;
    }
  }
  FileRegion hold = {&fs->posFile, 4 * r, 4};
  if (!dbRegionHoldWait(&hold)) return DBM_LOCKED;
  uint8_t entry[4];
  int e = filePread(4L * r, 4, entry, &fs->posFile) ? 0 : DBM_READ;
  if (e == 0) e = dbImageLoad(h, static_cast<long>(memGetULong(entry)), 0, length);
  sysUnlockRegion(&hold);
  return e;
}

// The stored bytes of curBuf's record into dbImageBuf (steps up to the
// decipher of the record read); the data length in *length. With lock and a
// shared file the record's lock byte is taken into the context. A number
// past the record count is never read (2020): a store cut short may have
// left something there that was never counted.
static int dbRecImageRead(DbHandle* h, DbIoCtx* c, DbHdrAccess* a, int lock, int* length) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  if (!dbImageBuf || dbImageSize < h->recLength || dbImageSize < 4) return DBM_NO_MEMORY;
  if (fs->storageKind == DB_STORE_KIT) {
    int live = 1;
    int r = dbKitImageRead(h, b->recNumber, length, &live);
    if (r) return r;
    b->storedLength = static_cast<uint16_t>(*length);
    b->live = static_cast<int16_t>(live);
    return 0;
  }
  if (fs->storageKind != DB_STORE_OWN) return DBM_KIT;
  if (a->lockNeeded && b->recNumber >= fs->recCount) {
    // The record may be new to this user: count and places come from the header.
    int r = dbHdrRead(h, a);
    dbHdrRelease(a);
    if (r) return r;
  }
  if (b->recNumber > fs->recCount) return DBM_READ;
  if (!lock && a->lockNeeded && fs->scanEntries && !fs->fixedRecords) {
    int r = dbScanImageLoad(h, b->recNumber, length);
    if (r) return r;
    b->storedLength = static_cast<uint16_t>(*length);
    b->live = (dbImageBuf[1] & DB_REC_DELETED) ? 0 : 1;
    return 0;
  }
  int r = dbRecPosition(h, c, b->recNumber);
  if (r) return r;
  long place = c->lockByte.offset;
  if (place < fs->dataStart || place < DB_FIELDS_AT) return DBM_READ;
  int shared = lock && a->lockNeeded;
  if (shared) {
    if (!sysLockRegion(&c->lockByte)) {
      dbLockRefused = DBM_LOCKED;
      return DBM_LOCKED;
    }
    c->lockByteHeld = 1;
  }
  r = dbImageLoad(h, place, shared, length);
  if (r) return r;
  b->storedLength = static_cast<uint16_t>(*length);
  b->live = (dbImageBuf[1] & DB_REC_DELETED) ? 0 : 1;
  return 0;
}

int dbRecRead(DbHandle* h, int lock) {
  dbLockRefused = 0;
  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  DbRecBuf* b = h->curBuf;
  DbIoCtx c{};
  int r = 0, length = 0;
  if (!b || b->recNumber <= 0)
    r = DBM_NO_RECORD;
  else
    r = dbRecImageRead(h, &c, &a, lock, &length);
  if (r == 0) {
    dbRecUnpack(h, length);
    if (!lock) {
      dbIoCtxRelease(&c);
      return 1;
    }
    r = dbKeySnapshot(h);
    if (r == 0) {
      c.lockByteHeld = 0;  // the record lock stays until the store or release
      dbIoCtxRelease(&c);
      return 1;
    }
  }
  dbIoCtxRelease(&c);
  if (b && r != DBM_SNAPS_HELD) dbKeySnapsDrop(h, b);
  if (dbLockRefused) {
    fileStatus = FST_LOCK;  // callers retry; nothing is shown
  } else {
    dbUp.message(r, DB_MSG_ERROR, nullptr);
  }
  return 0;
}

// ---- The next record of a pass over a held file

// dbRecFetch(h, p, 0) for the common case of a pass in file order over a
// file nobody else has open: the position entry is in the loaded block and
// the bytes dbImageLoad would read lie whole in the scan window, so they are
// taken from there without the general read's steps. Anything else (another
// block, a record past the window or moved, waiting appends in the way, a
// locked or already loaded buffer, a ciphered or fixed-length file) goes
// the general way, which also shows any error.
// The image of record p where it lies in the scan window (its head byte
// first), or null when the general read must fetch it: the conditions under
// which a pass in file order may read the window in place.
// The file's own conditions of reading its window in place.
static bool dbRecWindowUsable(const DbHandle* h) {
  const DbFileState* fs = h ? h->fileState : nullptr;
  const DbRecBuf* b = h ? h->bufList : nullptr;
  return fs && b && b->data && b->states && !b->locked && fs->storageKind == DB_STORE_OWN && !fs->fixedRecords &&
         fs->protection != DB_PROT_CIPHER && fs->scanBuf && h->posBlock && (fs->dataFile.flags & FILE_OPEN) &&
         dbImageBuf && dbImageSize >= h->recLength && dbImageSize >= 4 && !dbLockNeeded(fs);
}

// dbRecWindowAt once the file's own conditions hold.
static const uint8_t* dbRecWindowPlace(DbHandle* h, int32_t p) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->bufList;
  if (p < 1 || p > fs->recCount || fs->posBlockNo != p / DB_POS_ENTRIES) return nullptr;
  for (DbRecBuf* o = b; o; o = o->next)
    if (o->recNumber == p && o->data) return nullptr;
  const long place = dbPosGet(h, p % DB_POS_ENTRIES);
  const long at = place + 1, want = h->recLength - 1;
  if (place < fs->dataStart || place < DB_FIELDS_AT || place >= INT32_MAX || want < 3 ||
      (fs->tailUsed > 0 && at + want > fs->tailAt) || at < fs->scanAt || at + want > fs->scanAt + fs->scanHave)
    return nullptr;
  const uint8_t* src = fs->scanBuf + (at - fs->scanAt);
  const int L = memGetShort(src + 1);
  if ((src[0] & DB_REC_MOVED) || L < fs->fieldCount || L > dbImageSize - 4 || L + 3 > want) return nullptr;
  return src;
}

static const uint8_t* dbRecWindowAt(DbHandle* h, int32_t p) {
  return dbRecWindowUsable(h) ? dbRecWindowPlace(h, p) : nullptr;
}

static void dbRecImageOf(const DbHandle* h, const uint8_t* src, DbRecImage* out) {
  out->states = src + 3;
  out->fields = src + 3 + h->fileState->fieldCount;
  out->end = src + 3 + memGetShort(src + 1);
  out->live = (src[0] & DB_REC_DELETED) ? 0 : 1;
}

int dbRecFetchWindow(DbHandle* h, int32_t p) {
  const uint8_t* src = dbRecWindowAt(h, p);
  if (!src) return dbRecFetch(h, p, 0);
  DbRecBuf* b = h->bufList;
  const int L = memGetShort(src + 1);
  dbImageBuf[0] = 0;
  std::memcpy(dbImageBuf + 1, src, static_cast<size_t>(L) + 3);
  fileStatus = FST_OK;
  fileCount = h->recLength - 1;
  dbLockRefused = 0;
  h->curBuf = b;
  b->recNumber = p;
  b->storedLength = static_cast<uint16_t>(L);
  b->live = (dbImageBuf[1] & DB_REC_DELETED) ? 0 : 1;
  dbRecUnpack(h, L);
  h->noRecord = 0;
  return 1;
}

int dbRecWindowImage(DbHandle* h, int32_t p, DbRecImage* out) {
  const uint8_t* src = dbRecWindowAt(h, p);
  if (!src) return 0;
  dbRecImageOf(h, src, out);
  return 1;
}

int dbRecWindowImages(DbHandle* h, int32_t p, int32_t last, DbRecImage* out, int most) {
  if (!dbRecWindowUsable(h)) return 0;
  int n = 0;
  for (; n < most && p + n <= last; ++n) {
    const uint8_t* src = dbRecWindowPlace(h, p + n);
    if (!src) break;
    dbRecImageOf(h, src, &out[n]);
  }
  return n;
}

int dbRecImageFields(const DbHandle* h, const DbRecImage* r, int last, const uint8_t** at, uint8_t* states,
                     uint16_t* lengths) {
  const DbFileState* fs = h->fileState;
  if (last >= fs->fieldCount || fs->fixedRecords) return 0;
  const uint8_t* p = r->fields;
  for (int i = 0; i <= last; ++i) {
    const DbFieldDef& f = h->fields[i];
    if (p >= r->end) return 0;
    const size_t left = static_cast<size_t>(r->end - p);
    states[i] = r->states[i];
    at[i] = p;
    lengths[i] = 0;
    if (dbFieldIsNumeric(f.type)) {
      if (left < 8) return 0;
      if (states[i] == DB_V_TEXT) states[i] = DB_V_NUMBER;
      p += 8;
    } else if (f.type == DB_T_NAME || f.type == DB_T_TEXT) {
      // The text with its end byte within its length and the image; a text
      // the fetch would cut is not read in place.
      const size_t room = static_cast<size_t>(f.length) + 1 < left ? static_cast<size_t>(f.length) + 1 : left;
      const size_t c = strnlen(reinterpret_cast<const char*>(p), room);
      if (c == room) return 0;
      lengths[i] = static_cast<uint16_t>(c);
      p += c + 1;
    } else {
      at[i] = nullptr;
    }
  }
  return 1;
}

// ---- Keys

int dbKeySnapshot(DbHandle* h) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  if (h->indexCtx) h->indexCtx->curHandle = h;
  if (b->locked || b->keySnaps) return DBM_SNAPS_HELD;
  int n = fs->keyCount;
  if (n > 0) {
    b->keySnaps = static_cast<uint8_t**>(memAllocZero(sizeof(uint8_t*) * static_cast<size_t>(n)));
    if (!b->keySnaps) return DBM_NO_MEMORY;
    int i = 0;
    for (DbKeyDef* k = h->keyDefs; k && i < n; k = k->next, ++i) {
      b->keySnaps[i] = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(dbKeyLength(k)) + 1));
      if (!b->keySnaps[i]) {
        dbKeySnapsDrop(h, b);
        return DBM_NO_MEMORY;
      }
      ctKeyFromRecord(h, k, b->keySnaps[i]);
    }
  }
  b->locked = 1;
  return 0;
}

const DbRecBuf* dbKeysSearchedRecord;
static uint64_t dbKeysSearchedFrom, dbKeysSearchedTo;

// 1 when h's keys are the program's own key files (a context to count in).
static int dbKeysOwn(const DbHandle* h) {
  const DbFileState* fs = h->fileState;
  return fs->storageKind == DB_STORE_OWN && fs->keyCount > 0 && h->keyDefs && h->indexCtx;
}

uint64_t dbKeySearchCount(const DbHandle* h) { return dbKeysOwn(h) ? h->indexCtx->searchCount : 0; }

void dbKeysSearched(DbHandle* h, uint64_t from) {
  if (!dbKeysOwn(h)) return;
  dbKeysSearchedRecord = h->curBuf;
  dbKeysSearchedFrom = from;
  dbKeysSearchedTo = h->indexCtx->searchCount;
}

void dbKeysSearchedDrop() { dbKeysSearchedRecord = nullptr; }

// 1 when a segment of k is a counter field (the store numbers it again).
static int dbKeyHasCounter(const DbHandle* h, const DbKeyDef* k) {
  for (int i = 0; i < k->segCount && i < DB_KEY_SEGMENTS; ++i) {
    const int f = k->segFields[i];
    if (f < 0 || f >= h->fileState->fieldCount || h->fields[f].type == DB_T_AUTONUM) return 1;
  }
  return 0;
}

// The keys of a new record whose unique keys its writer searched: each
// added where its search ended when that still holds, else the full way.
static int dbKeysAddSearched(DbHandle* h, CtIndexContext* ctx, DbIoCtx* c) {
  const int32_t r = h->curBuf->recNumber;
  uint8_t key[CT_KEY_BUF];
  int i = 0;
  for (DbKeyDef* k = h->keyDefs; k && i < h->fileState->keyCount; k = k->next, ++i) {
    ctx->curKeyDef = k;
    int e = -1;
    if (!k->dupsAllowed && !dbKeyHasCounter(h, k))
      e = ctAddSearchedKey(ctx, k->keyNumber, r, dbKeysSearchedFrom, dbKeysSearchedTo);
    if (e < 0) {
      std::memset(key, 0, sizeof key);
      ctKeyFromRecord(h, k, key);
      e = ctAddKey(ctx, k->keyNumber, key, r);
    }
    c->keysTouched = 1;
    if (e) return dbIndexErrorMsg();
  }
  return 0;
}

int dbKeysUpdate(DbHandle* h, int isNew, DbIoCtx* c, int undo) {
  DbFileState* fs = h->fileState;
  if (fs->keyCount <= 0 || !h->keyDefs) return 0;
  CtIndexContext* ctx = h->indexCtx;
  if (!ctx) return DBM_NO_MEMORY;
  DbRecBuf* b = h->curBuf;
  DbKeyCtxSave save;
  dbKeyCtxSave(&save);
  ctx->curHandle = h;
  ctx->partial = 0;
  if (dbKeysSearchedRecord) {
    // The unique keys of this new record were searched for by its writer.
    const bool searched = isNew && !undo && b && dbKeysSearchedRecord == b;
    dbKeysSearchedRecord = nullptr;
    if (searched) {
      const int result = dbKeysAddSearched(h, ctx, c);
      dbKeyCtxRestore(&save);
      return result;
    }
  }
  int16_t errorBefore = ctx->error;
  int result = 0, insertFailed = 0, i = 0;
  int32_t r = b->recNumber;
  uint8_t key[CT_KEY_BUF];
  for (DbKeyDef* k = h->keyDefs; k && i < fs->keyCount; k = k->next, ++i) {
    ctx->curKeyDef = k;
    std::memset(key, 0, sizeof key);
    ctKeyFromRecord(h, k, key);
    const uint8_t* old = !isNew && b->keySnaps ? b->keySnaps[i] : nullptr;
    int existing = !isNew && !undo;
    if (existing && old && ctKeyCompare(ctx, key, old) == 0) continue;
    // The old key of this record is not in the index (a key file built
    // while deleted records were left out of it): the new key is added all
    // the same, and the store goes on.
    int oldMissing = 0;
    if (!isNew || undo) {
      const uint8_t* gone = undo ? key : old;
      if (gone) {
        c->keysTouched = 1;
        if (ctDeleteKey(ctx, k->keyNumber, gone, r) != 0) {
          const int16_t e = ctx->error;
          if (existing && (e == CTE_MISSING || e == CTE_OTHER_RECORD)) {
            oldMissing = 1;
            ctx->error = 0;
          } else {
            if (!result) result = dbIndexErrorMsg();
            if (existing) {
              if (insertFailed) break;
              continue;
            }
          }
        }
      }
    }
    if (isNew && undo) continue;
    const uint8_t* added = undo ? old : key;
    if (!added) continue;
    c->keysTouched = 1;
    if (ctAddKey(ctx, k->keyNumber, added, r) != 0) {
      // With duplicates a key holds its record's position: one found there
      // already is this record's own, and it is never added twice.
      if (oldMissing && k->dupsAllowed && ctx->error == CTE_PRESENT) {
        ctx->error = 0;
        continue;
      }
      if (!result) result = dbIndexErrorMsg();
      insertFailed = 1;
      if (!undo) break;
    }
  }
  if (undo) {
    ctx->error = errorBefore;
    result = 0;
  }
  dbKeyCtxRestore(&save);
  return result;
}

// ---- Numbering

void dbCounterAssign(DbHandle* h) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  int32_t next = fs->autoNumber >= DB_AUTONUM_MAX || fs->autoNumber < 0 ? 1 : fs->autoNumber + 1;
  fs->autoNumber = next;
  double v = next;
  for (int i = fs->fieldCount - 1; i >= 0; --i) {
    if (h->fields[i].type != DB_T_AUTONUM) continue;
    std::memcpy(b->data + h->fields[i].offset, &v, 8);
    b->states[i] = DB_V_NUMBER;
  }
}

void dbRecNumberNew(DbHandle* h) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  if (!dbBatchFlag) {
    fs->stamp = dbToday();
    dbCounterAssign(h);
    fs->hdrChanged = 1;
  }
  b->recNumber = fs->recCount + 1;
  b->storedLength = 0;
}

// ---- Storing

// Writes one position entry of a shared file: the whole block for the first
// record of a new block (its other entries zero), else the entry alone.
static int dbPosEntryWrite(DbHandle* h, DbIoCtx* c, int32_t r, int isNew) {
  DbFileState* fs = h->fileState;
  if (!c->entryHeld) {
    if (!dbRegionLockWait(&c->entry)) return DBM_POS_ENTRY;
    c->entryHeld = 1;
  }
  int slot = r % DB_POS_ENTRIES;
  if (isNew && slot == 0) {
    std::memset(h->posBlock + 4, 0, DB_POS_BLOCK - 4);
    if (!filePwrite(static_cast<long>(fs->posBlockNo) * DB_POS_BLOCK, DB_POS_BLOCK, h->posBlock, &fs->posFile))
      return DBM_POS_WRITE;
    return 0;
  }
  return filePwrite(4L * r, 4, h->posBlock + 4 * slot, &fs->posFile) ? 0 : DBM_POS_ENTRY;
}

// Writes curBuf's image (packed, storedLength set) at slot position place.
// append: the place is at the end of the records (a new record, or one that
// moves); unshared, it may wait with the others to be appended.
static int dbImageWrite(DbHandle* h, DbIoCtx* c, long place, int lockNeeded, int append) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  uint8_t* img = dbImageBuf;
  int L = b->storedLength;
  img[1] = b->live ? 0 : DB_REC_DELETED;
  memPutShort(img + 2, L);
  if (fs->protection == DB_PROT_CIPHER && !ctCipherRun(h->cipher, img + 4, L, CIPHER_BLOCK_ENCODE)) return DBM_WRITE;
  c->bytes = {&fs->dataFile, static_cast<int32_t>(place + 1), L + 3};
  if (lockNeeded && !c->bytesHeld) {
    if (!dbRegionLockWait(&c->bytes)) return DBM_LOCKED;
    c->bytesHeld = 1;
  }
  if (append && !lockNeeded) return dbTailAppend(fs, place + 1, img + 1, L + 3);
  if (dbTailBefore(fs, place + 1, L + 3)) return DBM_WRITE;
  return filePwrite(place + 1, L + 3, img + 1, &fs->dataFile) ? 0 : DBM_WRITE;
}

// The key values of record r as stored, into curBuf's snapshots: a store of
// a record that was not read for update still takes its old keys out.
static int dbKeySnapsFromStored(DbHandle* h) {
  DbRecBuf* b = h->curBuf;
  DbRecBuf stored;
  if (!dbRecBufInit(h, &stored)) return DBM_NO_MEMORY;
  stored.recNumber = b->recNumber;
  h->curBuf = &stored;
  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  DbIoCtx c{};
  int length = 0;
  int r = dbRecImageRead(h, &c, &a, 0, &length);
  dbIoCtxRelease(&c);
  if (r == 0) {
    dbRecUnpack(h, length);
    r = dbKeySnapshot(h);
  }
  h->curBuf = b;
  if (r == 0) {
    b->keySnaps = stored.keySnaps;
    stored.keySnaps = nullptr;
  }
  dbRecBufFree(h, &stored);
  return r;
}

// ---- What a store cut short left behind
// A new record is written before its keys and counted (the header) last, so
// a store cut short (the program killed in the middle) can leave, past the
// record count, the record's image and some of its keys, all naming record
// count + 1: the number the next new record takes. Before that number is
// handed out (at the open, at the exclusive lock and, under shared access,
// before every append to the data end), the image left there tells which
// keys those are, and each of its key values is taken out together with
// that number. Only an entry holding exactly that pair goes, so an image
// that is not the cut-off record's never takes out another record's key.

// The slot position of record r as the files hold it now, never from the
// position cache (through the file's view while nobody else can change it);
// 0 when r has none.
static long dbPlaceOnDisk(DbHandle* h, int32_t r) {
  DbFileState* fs = h->fileState;
  if (fs->fixedRecords) return fs->dataStart + static_cast<long>(r - 1) * h->recLength;
  uint8_t entry[4];
  if (!(fs->posFile.flags & FILE_OPEN) || r > INT32_MAX / 4 || !dbFileViewRead(fs, &fs->posFile, 4L * r, 4, entry))
    return 0;
  return static_cast<long>(memGetULong(entry));
}

void dbStrayKeysDrop(DbHandle* h) {
  DbFileState* fs = h->fileState;
  CtIndexContext* ctx = h->indexCtx;
  if (fs->storageKind != DB_STORE_OWN || fs->keyCount <= 0 || !h->keyDefs || !ctx || !h->curBuf) return;
  if (!dbImageBuf || dbImageSize < h->recLength || fs->recCount < 0 || fs->recCount == INT32_MAX) return;
  int32_t r = fs->recCount + 1;
  long place = dbPlaceOnDisk(h, r);
  int length = 0;
  // Nothing whole there: the cut-off store wrote no key either.
  if (place <= 0 || dbImageLoad(h, place, 0, &length) != 0) return;
  DbRecBuf* kept = h->curBuf;
  DbRecBuf stray;
  if (!dbRecBufInit(h, &stray)) return;
  h->curBuf = &stray;
  dbRecUnpack(h, length);
  DbKeyCtxSave save;
  dbKeyCtxSave(&save);
  int16_t errorBefore = ctx->error;
  ctx->curHandle = h;
  ctx->partial = 0;
  uint8_t key[CT_KEY_BUF];
  int i = 0;
  for (DbKeyDef* k = h->keyDefs; k && i < fs->keyCount; k = k->next, ++i) {
    ctx->curKeyDef = k;
    std::memset(key, 0, sizeof key);
    ctKeyFromRecord(h, k, key);
    ctDeleteKey(ctx, k->keyNumber, key, r);  // 3 and 4: the pair is not there
  }
  ctx->error = errorBefore;
  dbKeyCtxRestore(&save);
  h->curBuf = kept;
  dbRecBufFree(h, &stray);
}

// A new record: the record and its position entry first, then its keys,
// then the count (the header). A store cut short so leaves nothing counted,
// and the keys it wrote name a number whose image past the count tells which
// they are (dbStrayKeysDrop takes them out before the number is handed out).
static int dbRecStoreNew(DbHandle* h, DbHdrAccess* a, DbIoCtx* c) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  int lockNeeded = a->lockNeeded;
  // Shared: another user's store may have been cut short since the open.
  if (lockNeeded) dbStrayKeysDrop(h);
  dbRecNumberNew(h);
  int32_t rec = b->recNumber;
  int r = dbRecPosition(h, c, rec);
  if (r) return r;
  fs->dataChanged = 1;
  int L = dbRecPack(h);
  b->storedLength = static_cast<uint16_t>(L);
  long place = fs->fixedRecords ? fs->dataStart + static_cast<long>(rec - 1) * h->recLength : fs->dataEnd;
  r = dbImageWrite(h, c, place, lockNeeded, 1);
  if (r == 0 && !fs->fixedRecords) {
    dbPosPut(h, rec % DB_POS_ENTRIES, static_cast<uint32_t>(place));
    if (lockNeeded)
      r = dbPosEntryWrite(h, c, rec, 1);
    else
      fs->posBlockDirty = 1;
  }
  if (r == 0) {
    r = dbKeysUpdate(h, 1, c, 0);
    if (r) dbRecKeyRefused = 1;
  }
  if (r == 0) {
    long end = place + L + 4;
    if (end > fs->dataEnd) fs->dataEnd = static_cast<int32_t>(end);
    ++fs->recCount;
    fs->hdrChanged = 1;
    if (lockNeeded && a->locked) r = dbHdrWrite(h, a);
  }
  return r;
}

// A stored record: its keys first (a refused unique key stops the store
// before anything is written), then the record, in place when it fits, else
// at the data end with its old place marked moved-away last.
static int dbRecStoreExisting(DbHandle* h, DbHdrAccess* a, DbIoCtx* c, int* takenHere) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  if (b->recNumber <= 0) return DBM_NO_RECORD;
  int32_t rec = b->recNumber;
  int lockNeeded = a->lockNeeded;
  int r = dbRecPosition(h, c, rec);
  if (r) return r;
  if (lockNeeded) c->lockByteHeld = 1;  // the record lock of the read: released by this store
  long oldPlace = c->lockByte.offset;
  if (oldPlace < fs->dataStart) return DBM_READ;
  int slot = rec % DB_POS_ENTRIES;
  if (!b->keySnaps && fs->keyCount > 0) {
    r = dbKeySnapsFromStored(h);
    if (r) return r;
  }
  fs->dataChanged = 1;
  r = dbKeysUpdate(h, 0, c, 0);
  if (r) {
    dbRecKeyRefused = 1;
    return r;
  }
  int L = dbRecPack(h);
  if (b->storedLength >= L && (fs->fixedRecords || b->storedLength <= dbImageSize - 4)) {
    // In place: the record keeps the room of its old stored length. Its
    // entry is locked meanwhile, so a pass reading its block under a shared
    // hold sees it before or after, never half written.
    std::memset(dbImageBuf + 4 + L, 0, static_cast<size_t>(b->storedLength - L));
    if (lockNeeded && !fs->fixedRecords && !c->entryHeld) {
      if (!dbRegionLockWait(&c->entry)) return DBM_LOCKED;
      c->entryHeld = 1;
    }
    r = dbImageWrite(h, c, oldPlace, lockNeeded, 0);
    if (r == 0 && lockNeeded && a->locked) r = dbHdrWrite(h, a);
    return r;
  }
  uint8_t moved[3] = {DB_REC_MOVED, 0, 0};
  memPutShort(moved + 1, b->storedLength);
  if (lockNeeded) {
    if (!fs->fixedRecords) {
      if (!dbRegionLockWait(&c->entry)) return DBM_LOCKED;
      c->entryHeld = 1;
    }
    c->moved = {&fs->dataFile, static_cast<int32_t>(oldPlace + 1), 3};
    if (!dbRegionLockWait(&c->moved)) return DBM_LOCKED;
    c->movedHeld = 1;
    if (!a->locked) {
      r = dbHdrRead(h, a);
      if (r) {
        dbHdrRelease(a);
        return r;
      }
      *takenHere = 1;
    }
    // The record goes to the data end, over what a store cut short may have
    // left there: that store's keys go first. The image buffer is packed again.
    dbStrayKeysDrop(h);
    dbRecPack(h);
  }
  b->storedLength = static_cast<uint16_t>(L);
  long place = fs->fixedRecords ? fs->dataStart + static_cast<long>(rec - 1) * h->recLength : fs->dataEnd;
  int moves = !fs->fixedRecords;
  r = dbImageWrite(h, c, place, lockNeeded, moves);
  if (r == 0) {
    long end = place + L + 4;
    if (end > fs->dataEnd) fs->dataEnd = static_cast<int32_t>(end);
    fs->hdrChanged = 1;
    // The data end passes the record on disk before its entry leads there,
    // so a later append never overwrites a record that an entry names.
    // Unshared files, which otherwise keep entries and header until unlock,
    // write the entries their header counts first.
    if (lockNeeded) {
      if (a->locked) r = dbHdrWrite(h, a);
    } else if (moves) {
      r = dbPosBlockFlush(h);
      if (r == 0) r = dbHdrWrite(h, a);
    }
  }
  if (r == 0 && moves) {
    dbPosPut(h, slot, static_cast<uint32_t>(place));
    if (lockNeeded) {
      r = dbPosEntryWrite(h, c, rec, 0);
    } else {
      fs->posBlockDirty = 1;
      r = dbPosBlockFlush(h);
    }
  }
  // The old place is marked last: the record, the data end that keeps later
  // appends off it and its entry are on disk by then.
  if (r == 0 && moves && (dbTailBefore(fs, oldPlace + 1, 3) || !filePwrite(oldPlace + 1, 3, moved, &fs->dataFile))) {
    dbPosPut(h, slot, static_cast<uint32_t>(oldPlace));
    if (lockNeeded) dbPosEntryWrite(h, c, rec, 0);
    r = DBM_WRITE;
  }
  return r;
}

int dbRecStore(DbHandle* h, DbHdrAccess* a, int isNew) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  dbRecKeyRefused = 0;
  if (!b) return DBM_NO_RECORD;
  if (fs->storageKind == DB_STORE_KIT) {
    if (!dbImageBuf || dbImageSize < h->recLength) return DBM_NO_MEMORY;
    int r = dbKitRecWrite(h, isNew);
    dbKeySnapsDrop(h, b);
    dbKeysSearchedRecord = nullptr;
    return r;
  }
  if (fs->storageKind != DB_STORE_OWN) return DBM_KIT;
  if (!dbImageBuf || dbImageSize < h->recLength) return DBM_NO_MEMORY;
  DbIoCtx c{};
  int takenHere = 0;
  int r = isNew ? dbRecStoreNew(h, a, &c) : dbRecStoreExisting(h, a, &c, &takenHere);
  if (r == 0) {
    h->noRecord = 0;
  } else if (c.keysTouched) {
    dbKeysUpdate(h, isNew, &c, 1);
  }
  dbIoCtxRelease(&c);
  dbKeySnapsDrop(h, b);
  if (takenHere) dbHdrRelease(a);
  dbKeysSearchedRecord = nullptr;
  return r;
}

int dbRecWrite(DbHandle* h, int isNew) {
  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  int r = 0;
  dbRecKeyRefused = 0;
  if (isNew && a.lockNeeded) r = dbHdrRead(h, &a);
  if (r == 0) r = dbRecStore(h, &a, isNew);
  dbHdrRelease(&a);
  if (r) {
    if (dbRecKeyRefused)
      dbReportIndexError();
    else
      dbUp.message(r, DB_MSG_ERROR, nullptr);
  }
  return r == 0;
}

// ---- One field, the live mark, the empty record

// Runs a read of record r's image without lock through a zeroed buffer set
// in place of curBuf; the handle's buffer is put back.
static int dbImageOf(DbHandle* h, int32_t r, int* length) {
  DbRecBuf* kept = h->curBuf;
  DbRecBuf local{};
  local.recNumber = r;
  local.live = 1;
  h->curBuf = &local;
  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  DbIoCtx c{};
  dbLockRefused = 0;
  int e = r <= 0 ? DBM_NO_RECORD : dbRecImageRead(h, &c, &a, 0, length);
  dbIoCtxRelease(&c);
  h->curBuf = kept;
  return e;
}

int dbFieldFetch(DbHandle* h, int32_t r, int field, void* text, uint8_t* state) {
  int length = 0;
  int e = dbImageOf(h, r, &length);
  DbFileState* fs = h->fileState;
  if (e == 0 && (field < 0 || field >= fs->fieldCount)) e = DBM_READ;
  if (e) {
    dbUp.message(e, DB_MSG_ERROR, nullptr);
    return 0;
  }
  const uint8_t* img = dbImageBuf;
  *state = img[4 + field];
  if (*state == DB_V_EMPTY) return 1;
  const uint8_t* p = img + 4 + fs->fieldCount;
  const uint8_t* end = img + 4 + length;
  for (int i = 0; i < field && p < end; ++i) {
    const DbFieldDef& f = h->fields[i];
    if (dbFieldIsNumeric(f.type)) {
      p += f.length;
    } else if (dbTypeIsText(f.type)) {
      if (fs->fixedRecords) {
        p += f.length;
      } else {
        size_t left = static_cast<size_t>(end - p), most = static_cast<size_t>(f.length) + 1;
        p += strnlen(reinterpret_cast<const char*>(p), left < most ? left : most) + 1;
      }
    }
  }
  const DbFieldDef& f = h->fields[field];
  size_t left = p < end ? static_cast<size_t>(end - p) : 0;
  if (dbFieldIsNumeric(f.type)) {
    std::memset(text, 0, 8);
    std::memcpy(text, p, left < 8 ? left : 8);
  } else if (dbTypeIsText(f.type)) {
    size_t limit = static_cast<size_t>(f.length) < left ? static_cast<size_t>(f.length) : left;
    size_t c = strnlen(reinterpret_cast<const char*>(p), limit);
    std::memcpy(text, p, c);
    static_cast<char*>(text)[c] = 0;
  }
  return 1;
}

int dbRecIsLive(DbHandle* h, int32_t r) {
  for (DbRecBuf* b = h->bufList; b; b = b->next)
    if (b->recNumber == r && r > 0) return b->live;
  DbFileState* fs = h->fileState;
  if (fs->storageKind == DB_STORE_KIT) {
    if (!dbImageBuf || dbImageSize < h->recLength) return -DBM_NO_MEMORY;
    int length = 0, live = 1;
    int e = dbKitImageRead(h, r, &length, &live);
    return e ? -e : live;
  }
  if (fs->storageKind != DB_STORE_OWN) return -DBM_KIT;
  if (r <= 0) return -DBM_NO_RECORD;
  // Unshared, a variable-length file's entry is taken alone: from the block
  // held when it is the entry's (its changes may not be written yet), else
  // through the file's view. A walk by key asks about records all over the
  // file, and loading a block for each would cost more than the look itself.
  if (!dbLockNeeded(fs) && !fs->fixedRecords && h->posBlock && r <= fs->recCount && r <= INT32_MAX / 4) {
    long place;
    uint8_t entry[4];
    if (fs->posBlockNo == r / DB_POS_ENTRIES)
      place = static_cast<long>(dbPosGet(h, r % DB_POS_ENTRIES));
    else if (dbFileRead(fs, &fs->posFile, 4L * r, 4, entry))
      place = static_cast<long>(memGetULong(entry));
    else
      return -DBM_READ;
    uint8_t flags = 0;
    if (place < fs->dataStart || place < DB_FIELDS_AT || place >= INT32_MAX || dbReadRegion(fs, place + 1, 1, &flags, 0))
      return -DBM_READ;
    return (flags & DB_REC_DELETED) ? 0 : 1;
  }
  DbIoCtx c{};
  int e = dbRecPosition(h, &c, r);
  if (e) return -e;
  long place = c.lockByte.offset;
  if (place < fs->dataStart) return -DBM_READ;
  uint8_t head[3];
  e = dbReadRegion(fs, place + 1, 3, head, dbLockNeeded(fs));
  if (e) return -(e == DBM_LOCKED ? DBM_LOCKED : DBM_READ);
  return (head[0] & DB_REC_DELETED) ? 0 : 1;
}

int dbRecQueryTakes(int live, int restoring) { return live > 0 || (live == 0 && restoring); }

DbHandle* dbRecBufClear(DbHandle* h) {
  dbRecUnlockFirst(h);
  h->curBuf = h->bufList;
  DbRecBuf* b = h->curBuf;
  if (b) {
    std::memset(b->states, DB_V_EMPTY, static_cast<size_t>(h->fileState->fieldCount));
    std::memset(b->data, 0, h->recLength - 4u);
    b->live = 1;
    b->recNumber = 0;
  }
  h->noRecord = 1;
  return h;
}

// ---- The deleted mark

// Every key of curBuf's record put into its index where it is missing, as
// a key file built while deleted records were left out lacks them: the
// record is made live and must be found by its keys. A key without
// duplicates whose value another record holds stays out: 2273 then, else 0
// or the index message.
static int dbKeysMend(DbHandle* h) {
  DbFileState* fs = h->fileState;
  CtIndexContext* ctx = h->indexCtx;
  DbRecBuf* b = h->curBuf;
  if (fs->keyCount <= 0 || !h->keyDefs) return 0;
  if (!ctx) return DBM_NO_MEMORY;
  DbKeyCtxSave save;
  dbKeyCtxSave(&save);
  ctx->curHandle = h;
  ctx->partial = 0;
  int result = 0, i = 0;
  uint8_t key[CT_KEY_BUF];
  for (DbKeyDef* k = h->keyDefs; k && i < fs->keyCount && !result; k = k->next, ++i) {
    ctx->curKeyDef = k;
    std::memset(key, 0, sizeof key);
    // The values as stored: a read for update took them.
    if (b->keySnaps && b->keySnaps[i])
      std::memcpy(key, b->keySnaps[i], static_cast<size_t>(std::min<int>(dbKeyLength(k), CT_KEY_BUF)));
    else
      ctKeyFromRecord(h, k, key);
    if (!k->dupsAllowed) {
      const int32_t holder = ctSearchEqual(ctx, k->keyNumber, key);
      if (holder == b->recNumber) continue;
      if (holder > 0) {
        result = CTM_PRESENT;
        break;
      }
      ctx->error = 0;
    }
    // With duplicates the key ends in the record's position: 2 is its own.
    if (ctAddKey(ctx, k->keyNumber, key, b->recNumber) != 0 && !(k->dupsAllowed && ctx->error == CTE_PRESENT))
      result = dbIndexErrorMsg();
    else
      ctx->error = 0;
  }
  dbKeyCtxRestore(&save);
  return result;
}

int dbRecDeleteToggle(DbHandle* h) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  fs->dataChanged = 1;
  if (fs->storageKind == DB_STORE_KIT) {
    // Kit records carry their live mark inside the record: it is written back whole.
    if (!b || b->recNumber <= 0) {
      dbUp.message(DBM_NO_RECORD, DB_MSG_ERROR, nullptr);
      return 0;
    }
    b->live = static_cast<int16_t>(b->live ? 0 : 1);
    int e = dbKitRecWrite(h, 0);
    if (e) {
      b->live = static_cast<int16_t>(b->live ? 0 : 1);
      dbUp.message(e, DB_MSG_ERROR, nullptr);
      return 0;
    }
    return 1;
  }
  int r = fs->storageKind != DB_STORE_OWN ? DBM_KIT : (!b || b->recNumber <= 0) ? DBM_NO_RECORD : 0;
  const int live = b && b->live ? 0 : 1;  // the new state
  // Keys first: a record made live that its keys do not find stays deleted.
  if (!r && live) r = dbKeysMend(h);
  DbIoCtx c{};
  if (!r) r = dbRecPosition(h, &c, b->recNumber);
  if (!r) {
    long place = c.lockByte.offset;
    FileRegion flag = {&fs->dataFile, static_cast<int32_t>(place + 1), 1};
    int locked = 0;
    if (place < fs->dataStart || place < DB_FIELDS_AT)
      r = DBM_READ;
    else if (dbLockNeeded(fs) && !(locked = sysLockRegion(&flag)))
      r = DBM_LOCKED;
    if (!r) {
      // Only the flags byte changes: the record's data and length stay as they are.
      const uint8_t mark = live ? 0 : DB_REC_DELETED;
      if (dbTailBefore(fs, place + 1, 1) || !filePwrite(place + 1, 1, &mark, &fs->dataFile)) r = DBM_WRITE;
    }
    if (locked) sysUnlockRegion(&flag);
  }
  dbIoCtxRelease(&c);
  if (r) {
    dbUp.message(r, DB_MSG_ERROR, nullptr);
    return 0;
  }
  b->live = static_cast<int16_t>(live);
  return 1;
}

// ---- Scanning the stored images in file order

namespace {

// n bytes at pos of the scanned file, through the window when there is one.
int scanRead(FileRec* f, long pos, long n, uint8_t* out, long fileSize, DbScanWindow* w) {
  if (!w) return filePread(pos, n, out, f);
  if (n > static_cast<long>(sizeof w->buf)) return filePread(pos, n, out, f);
  if (w->at < 0 || pos < w->at || pos + n > w->at + w->len) {
    const long want = std::min<long>(static_cast<long>(sizeof w->buf), fileSize - pos);
    if (want < n || !filePread(pos, want, w->buf, f)) {
      w->at = -1;
      return 0;
    }
    w->at = pos;
    w->len = want;
  }
  std::memcpy(out, w->buf + (pos - w->at), static_cast<size_t>(n));
  return 1;
}

}  // namespace

int dbRecImageScan(DbHandle* h, FileRec* f, long place, long fileSize, int* flags, int* length, DbScanWindow* window) {
  DbFileState* fs = h->fileState;
  if (!dbImageBuf || dbImageSize < h->recLength || dbImageSize < 4) return DBM_NO_MEMORY;
  if (place + 4 > fileSize) return -1;
  uint8_t* img = dbImageBuf;
  img[0] = 0;
  if (!scanRead(f, place + 1, 3, img + 1, fileSize, window)) return DBM_READ;
  int L = memGetShort(img + 2);
  *flags = img[1];
  *length = L;
  if (L < 0 || L > dbImageSize - 4) return DBM_READ;
  if (place + 4 + L > fileSize) return -1;  // an image cut off at the end of the file
  if (img[1] & DB_REC_MOVED) return 0;      // a moved-away mark: its bytes are not read
  if (L < fs->fieldCount) return DBM_READ;
  if (L > 0 && !scanRead(f, place + 4, L, img + 4, fileSize, window)) return DBM_READ;
  if (fs->protection == DB_PROT_CIPHER && !ctCipherRun(h->cipher, img + 4, L, CIPHER_BLOCK_DECODE)) return DBM_READ;
  return 0;
}
