// Open databases: handles over reference-counted file states, the list of
// open handles, record buffers, the shared image and field buffers, and the
// closing of a database in its fixed order (buffers, definition, position
// block, files, definitions, cipher, state, shared buffers). A handle shared
// with dbHandleShare holds the same fields, keys, position block and cipher
// as its twins; only the last close frees them.
#include <cstring>

#include <initializer_list>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"

// Every open database is a handle in dbHandleList, and handles onto the same files share one file
// state whose refCount says how many there are. dbHandleCreate starts the count at 1 and
// dbHandleShare raises it. dbHandleClose unlinks the handle and lowers the count before anything
// else, and dbDefFree later reads that count to choose between dropping pointers and freeing
// memory. The image and field buffers serve all handles at once: dbSharedBuffersFit grows them for
// one given handle, or fits them to the whole list when given null.
DbHandle* dbHandleList;
DbHandle* dbCurHandle;
uint8_t* dbImageBuf;
uint16_t dbImageSize;
char* dbFieldBuf;
int16_t dbFieldCap;
int16_t dbServerDelete;

// ---- Creating and finding handles

int dbHandleName(DbHandle* h, const char* name, int kind, int onServer) {
  DbFileState* fs = h->fileState;
  fs->storageKind = static_cast<int16_t>(kind);
  // The second file name, the stem and the path are set only when the first name could be built;
  // otherwise they keep their old contents and the answer is 0.
  int named = 0;
  if (kind == DB_STORE_OWN) {
    if (fileBuildName(name, 0, "=db", &fs->dataFile)) {
      fileBuildName(name, 0, "=pix", &fs->posFile);
      fileGetStem(fs->stem, &fs->dataFile);
      fileGetPath(fs->dataPath, &fs->dataFile);
      named = 1;
    }
  } else if (kind == DB_STORE_KIT) {
    int folder = onServer ? 3 : 0;
    fs->onServer = static_cast<int16_t>(onServer ? 1 : 0);
    if (fileBuildName(name, folder, "=fdb", &fs->kitDataFile)) {
      fileBuildName(name, folder, "=fky", &fs->kitIndexFile);
      fileGetStem(fs->stem, &fs->kitDataFile);
      fileGetPath(fs->dataPath, &fs->kitDataFile);
      named = 1;
    }
    fs->kitIndexFile.handle = 0;  // the kit index file number: 0 while closed
  }
  return named;
}

DbHandle* dbHandleCreate(const char* name, int kind, int onServer) {
  DbHandle* h = static_cast<DbHandle*>(memAllocZero(sizeof(DbHandle)));
  DbFileState* fs = static_cast<DbFileState*>(memAllocZero(sizeof(DbFileState)));
  CipherCtx* c = static_cast<CipherCtx*>(memAllocZero(sizeof(CipherCtx)));
  if (!h || !fs || !c) {
    memFree(&h);
    memFree(&fs);
    memFree(&c);
    return nullptr;
  }
  h->fileState = fs;
  h->cipher = c;
  fs->posBlockNo = -1;
  // Must run before dbHandleName, which sets the index file number of a kit database to 0 as its
  // own mark for closed.
  for (FileRec* f : {&fs->dataFile, &fs->posFile, &fs->keyFile, &fs->kitDataFile, &fs->kitIndexFile}) f->handle = -1;
  dbHandleName(h, name, kind, onServer);
  fs->refCount = 1;
  h->next = dbHandleList;
  dbHandleList = h;
  return h;
}

DbHandle* dbHandleShare(DbHandle* h) {
  DbHandle* s = static_cast<DbHandle*>(memAlloc(sizeof(DbHandle)));
  if (!s) return nullptr;
  *s = *h;
  // The struct copy also took over the other handle's buffer list. Left in place, both handles
  // would own the same buffers, and dbRecBufNew below would chain its new buffer in front of them.
  s->curBuf = s->bufList = nullptr;
  s->pendingLow = 0;
  ++h->fileState->refCount;
  s->next = dbHandleList;
  dbHandleList = s;
  if (!dbRecBufNew(s)) {
    // List entry and count were already changed, so both are taken back before the memory goes;
    // otherwise the list would keep a pointer to freed memory.
    dbHandleUnlink(s);
    --h->fileState->refCount;
    memFree(&s);
  }
  return s;
}

// Stems are compared without regard to case. New handles go to the front of the list, so of
// several with one stem the latest added is found.
DbHandle* dbHandleFind(const char* name) {
  for (DbHandle* h = dbHandleList; h; h = h->next)
    if (strCompareNoCase(h->fileState->stem, name) == 0) return h;
  return nullptr;
}

// Note the sense of the answer: 0 means dbCurHandle was set to the view's primary file, 1 means
// there was none and the message was shown. On 1 dbCurHandle keeps its old value.
int dbHandleCurrent() {
  DbView* v = dbCurView;
  if (!v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0]) {
    dbUp.message(DBM_NO_DB, DB_MSG_ERROR, nullptr);
    return 1;
  }
  dbCurHandle = v->vw_files[0];
  return 0;
}

// Walks the links rather than the handles, so the head of the list needs no case of its own. A
// handle that is not listed is left unchanged.
void dbHandleUnlink(DbHandle* h) {
  for (DbHandle** p = &dbHandleList; *p; p = &(*p)->next) {
    if (*p == h) {
      *p = h->next;
      h->next = nullptr;
      return;
    }
  }
}

// The test gets the listed handle first and the given one second; dbHandleIsPredecessor depends on
// that order.
DbHandle* dbHandleSearch(DbHandlePredicate test, DbHandle* h) {
  for (DbHandle* l = dbHandleList; l; l = l->next)
    if (test(l, h)) return l;
  return nullptr;
}

int dbHandleIsPredecessor(DbHandle* listed, DbHandle* given) { return listed->next == given; }
int dbHandleIsTwin(DbHandle* listed, DbHandle* given) {
  return listed != given && listed->fileState == given->fileState;
}

// ---- Record buffers

int dbRecBufInit(DbHandle* h, DbRecBuf* b) {
  std::memset(b, 0, sizeof *b);
  b->live = 1;
  // The record length counts 4 bytes that the buffer does not hold: a length of 100 gives 96 data
  // bytes, and a length of 4 or less gives none instead of wrapping round.
  size_t dataSize = h->recLength > 4 ? h->recLength - 4u : 0u;
  int16_t n = h->fileState->fieldCount > 0 ? h->fileState->fieldCount : 0;
  b->data = static_cast<uint8_t*>(memAllocZero(dataSize));
  b->states = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(n)));
  if (!b->data || !b->states) {
    memFree(&b->data);
    memFree(&b->states);
    return 0;
  }
  std::memset(b->states, DB_V_EMPTY, static_cast<size_t>(n));
  return 1;
}

int dbRecBufNew(DbHandle* h) {
  DbRecBuf* b = static_cast<DbRecBuf*>(memAlloc(sizeof(DbRecBuf)));
  if (!b) return 0;
  if (!dbRecBufInit(h, b)) {
    memFree(&b);
    return 0;
  }
  // The new buffer becomes both the head of the list and the current one.
  b->next = h->bufList;
  h->bufList = b;
  h->curBuf = b;
  return 1;
}

// ---- The shared buffers

static int16_t dbLongestField(const DbHandle* h) {
  int16_t m = 0;
  if (h->fields)
    for (int i = 0; i < h->fileState->fieldCount; ++i)
      if (h->fields[i].length > m) m = h->fields[i].length;
  return m;
}

// Replaces the field buffer by one of capacity cap (+ 16 bytes); the old one stays on failure.
static int dbFieldBufSet(int cap) {
  char* b = static_cast<char*>(memAlloc(static_cast<size_t>(cap) + 16));
  if (!b) return 0;
  memFree(&dbFieldBuf);
  dbFieldBuf = b;
  dbFieldCap = static_cast<int16_t>(cap);
  return 1;
}

// Returns 0 or DBM_NO_MEMORY. With a handle the buffers only grow: an image buffer of 800 bytes
// stays for a record of 500, while one of 300 is replaced. With null the sizes are worked out
// afresh from the list, so they can shrink as well.
int dbSharedBuffersFit(DbHandle* h) {
  uint32_t want;
  if (h) {
    int16_t m = dbLongestField(h);
    if (dbFieldCap < m && !dbFieldBufSet(m)) return DBM_NO_MEMORY;
    if (dbImageSize >= h->recLength) return 0;
    want = h->recLength;
  } else {
    want = 0;
    int cap = DB_FIELD_BUF_MIN;
    for (DbHandle* l = dbHandleList; l; l = l->next) {
      uint32_t size = l->recLength + (l->fileState->storageKind == DB_STORE_KIT ? 100u : 0u);
      if (size > want) want = size;
      if (dbLongestField(l) > cap) cap = dbLongestField(l);
    }
    // The field buffer keeps at least its least capacity; a larger one shrinks.
    if (cap + 16 < dbFieldCap || dbFieldCap < cap) dbFieldBufSet(cap);
  }
  // dbImageSize has 16 bits; a size of 65536 would be stored as 0, so larger sizes are refused
  // here.
  if (want > 0xFFFF) return DBM_NO_MEMORY;
  if (want == dbImageSize) return 0;
  if (want == 0) {
    memFree(&dbImageBuf);
    dbImageSize = 0;
    return 0;
  }
  // Allocated before the old buffer is freed, so a failure leaves the old buffer and its size
  // valid together. The old contents are not carried over.
  uint8_t* b = static_cast<uint8_t*>(memAlloc(want));
  if (!b) return DBM_NO_MEMORY;
  memFree(&dbImageBuf);
  dbImageBuf = b;
  dbImageSize = static_cast<uint16_t>(want);
  return 0;
}

// ---- Closing

void dbKitCacheFree(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->cacheRecords) {
    if (fs->kitIndexFile.handle > 0) fcKitBatchRead(fs, nullptr, 0, DB_KIT_BATCH_END);
    // Slot 0 holds the number of records stored as a pointer value, not an address, so it must not
    // be freed and the loop starts at 1.
    intptr_t n = reinterpret_cast<intptr_t>(fs->cacheRecords[0]);
    for (intptr_t i = 1; i <= n; ++i) memFree(&fs->cacheRecords[i]);
    memFree(&fs->cacheRecords);
    fs->batchCtl[0] = 0;
    fs->batchSpare = 0;
    fs->batchFetched = 0;
  }
  memFree(&fs->cacheNext);
  memFree(&fs->cachePrev);
  memFree(&fs->cacheSlot);
}

// Returns 1 when a cache is in place, including one made earlier, and 0 when records must be read
// without it.
int dbKitBatchBegin(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->storageKind != DB_STORE_KIT || !fs->onServer || fs->kitIndexFile.handle <= 0) return 0;
  if (fs->cacheRecords) return 1;
  std::memset(fs->batchCtl, 0, sizeof fs->batchCtl);
  fs->batchFile = static_cast<int16_t>(fs->kitDataFile.handle);
  if (fcKitBatchRead(fs, nullptr, DB_KIT_BATCH_BYTES, DB_KIT_BATCH_BEGIN) != 0) return 0;
  const uint32_t total = fs->batchCtl[1];
  // The slots are the records' numbers: a count the view does not share
  // (records came or went since) gives no cache.
  const bool usable = total > 0 && total <= DB_KIT_CACHE_MAX && total == static_cast<uint32_t>(fs->recCount) &&
                      fs->batchCtl[2] > 0;
  // Record numbers start at 1 and slot 0 keeps the count, so 50 records need 51 slots.
  const size_t n = static_cast<size_t>(total) + 1;
  if (usable) {
    fs->cacheRecords = static_cast<void**>(memAllocZero(n * sizeof(void*)));
    fs->cacheNext = memAllocZero(n * sizeof(int32_t));
    fs->cachePrev = memAllocZero(n * sizeof(int32_t));
    fs->cacheSlot = memAllocZero(n * sizeof(uint32_t));
  }
  if (!usable || !fs->cacheRecords || !fs->cacheNext || !fs->cachePrev || !fs->cacheSlot) {
    memFree(&fs->cacheRecords);
    memFree(&fs->cacheNext);
    memFree(&fs->cachePrev);
    memFree(&fs->cacheSlot);
    // The batch was already begun above, so each way out without a cache has to end it.
    fcKitBatchRead(fs, nullptr, 0, DB_KIT_BATCH_END);
    return 0;
  }
  fs->cacheRecords[0] = reinterpret_cast<void*>(static_cast<intptr_t>(total));
  // Set only once all four arrays exist; dbKitCacheRead takes 0 here as no cache.
  fs->batchCtl[0] = 1;
  fs->batchFetched = 0;
  fs->batchSpare = 0;
  return 1;
}

// Returns the image length, or -1 when the record is not in the cache and must be read another
// way. A cached block starts with its length in 4 bytes: for a length of 120 the image is bytes 4
// to 123.
int dbKitCacheRead(DbHandle* h, int32_t r, std::vector<uint8_t>* img) {
  DbFileState* fs = h->fileState;
  if (!fs->batchCtl[0] || !fs->cacheRecords) return -1;
  const intptr_t n = reinterpret_cast<intptr_t>(fs->cacheRecords[0]);
  if (r < 1 || r > n || !fs->cacheRecords[r]) return -1;
  const uint8_t* block = static_cast<const uint8_t*>(fs->cacheRecords[r]);
  const int32_t len = memGetLong(block);
  img->assign(block + 4, block + 4 + len);
  return len;
}

void dbKeyDefsFree(DbHandle* h) {
  while (h->keyDefs) {
    DbKeyDef* k = h->keyDefs;
    h->keyDefs = k->next;
    memFree(&k);
  }
  h->fileState->keyCount = 0;
}

void dbDefFree(DbHandle* h) {
  DbFileState* fs = h->fileState;
  // All of this handle's buffers go; a definition read makes a new one.
  h->curBuf = nullptr;
  dbRecBuffersFlush(h);
  // The count must no longer include this handle when this is reached. Of two handles, the first
  // to close finds 1 and only forgets the pointers its twin still uses; the second finds 0 and
  // frees them.
  if (fs->refCount > 0) {
    h->fields = nullptr;
    h->keyDefs = nullptr;
    h->posBlock = nullptr;
    return;
  }
  memFree(&h->fields);
  memFree(&h->posBlock);
  memFree(&fs->kitDescription);
  memFree(&fs->fieldOrder);
  memFree(&fs->kitFieldPos);
  memFree(&fs->fieldOffsets);
  dbKeyDefsFree(h);
  // dbFilesClose zeroes the slot when it closed the key file, so this only catches a slot that is
  // still in use.
  if (fs->keySlot) {
    dbIndex.slotClose(fs->keySlot);
    fs->keySlot = 0;
  }
}

// Returns 0 or a message number. For own files a failed step does not stop the later ones, and the
// last failure is the one reported.
int dbFilesClose(DbHandle* h) {
  if (!h || !h->fileState) return 0;
  DbFileState* fs = h->fileState;
  if (fs->storageKind == DB_STORE_KIT) {
    if (fcFilesClose(fs) != 0) return DBM_KIT;
    dbKitCacheFree(h);
    return 0;
  }
  if (fs->storageKind != DB_STORE_OWN) return 0;
  int r = 0;
  if ((fs->posFile.flags & FILE_OPEN) && !fileClose(&fs->posFile)) r = DBM_POS_CLOSE;
  if (h->indexCtx && (fs->keyFile.flags & FILE_OPEN)) {
    int e = dbIndex.indexClose(fs->keySlot, 0);
    dbIndex.slotClose(fs->keySlot);
    fs->keySlot = 0;
    if (e) r = dbIndex.errorMsg();
  }
  if (dbTailFree(fs)) r = DBM_WRITE;
  // The sharer slot is a byte lock in the data file, so it is given back while that file is still
  // open.
  dbShareRelease(h);
  if ((fs->dataFile.flags & FILE_OPEN) && !fileClose(&fs->dataFile)) r = DBM_DATA_CLOSE;
  return r;
}

void dbFilesDelete(DbHandle* h) {
  if (!h || !h->fileState) return;
  DbFileState* fs = h->fileState;
  int r = dbFilesClose(h);
  if (r) dbUp.message(r, DB_MSG_ERROR, nullptr);
  if (fs->storageKind == DB_STORE_OWN) {
    fileDelete(&fs->dataFile);
    if (!fs->fixedRecords) fileDelete(&fs->posFile);
    // Needs the key definitions still loaded, so the files have to be deleted before dbDefFree
    // runs.
    if (h->keyDefs) fileDelete(&fs->keyFile);
  } else if (fs->storageKind == DB_STORE_KIT) {
    if (r) return;  // the kit files could not be closed: 2409 was shown
    // The kit removes a database by its open file number, so the files closed above are opened
    // once more.
    if (fcFilesOpen(fs, dbServerDelete ? 4 : 2) != 0) {
      dbUp.message(dbServerDelete ? DBM_KIT_DELETE : DBM_KIT, DB_MSG_ERROR, nullptr);
      return;
    }
    void* s = fcSession(fs);
    if (!s || dbKit.remove(s, fs->kitDataFile.handle) != 0)
      dbUp.message(dbServerDelete ? DBM_KIT_DELETE : DBM_KIT, DB_MSG_ERROR, nullptr);
    // The number named the database just removed; both numbers go back to their closed values
    // before the session's files are closed.
    fs->kitDataFile.handle = -1;
    fs->kitIndexFile.handle = 0;
    fcFilesClose(fs);
  }
}

void dbHandleClose(DbHandle* h) {
  if (!h || !h->fileState) return;
  DbFileState* fs = h->fileState;
  // Done first so that the final dbSharedBuffersFit no longer counts this handle.
  dbHandleUnlink(h);
  --fs->refCount;
  if (fs->refCount > 0) {
    // The key file's indexes pass to a remaining handle when this one owned them.
    if (h->indexCtx && fs->keySlot && dbIndex.indexOwner(fs->keySlot) == h) {
      DbHandle* twin = dbHandleSearch(dbHandleIsTwin, h);
      // Covers the whole run of DB_KEY_SLOTS slots that starts at the key slot; those without an
      // owner are passed over.
      for (int k = fs->keySlot; twin && k < fs->keySlot + DB_KEY_SLOTS; ++k)
        if (dbIndex.indexOwner(k)) dbIndex.indexOwnerSet(k, twin);
    }
    if (dbCurHandle == h) dbCurHandle = nullptr;
    dbDefFree(h);
    return;
  }
  dbRecBuffersFlush(h);
  // The changed position block goes before the definition save writes the
  // header that counts its records: a close cut short leaves no counted
  // record without its entry.
  if (fs->posFile.flags & FILE_OPEN) {
    if (dbPosBlockFlush(h)) dbUp.message(DBM_POS_WRITE, DB_MSG_ERROR, nullptr);
  }
  if (fs->storageKind == DB_STORE_OWN || (fs->storageKind == DB_STORE_KIT && fs->kitIndexFile.handle != 0))
    dbDefSave(h, 0);
  fs->refCount = 0;
  int r = dbFilesClose(h);
  if (r) dbUp.message(r, DB_MSG_ERROR, nullptr);
  // Comes after dbFilesClose, which still needs the key slot, and with the count at 0, so the
  // definitions are really freed.
  dbDefFree(h);
  if (h->cipher && fs->protection == DB_PROT_CIPHER) dbDoc.cipherClose(h->cipher);
  if (dbCurHandle == h) dbCurHandle = nullptr;
  memFree(&h->cipher);
  // Works on the file state, so it must precede the freeing of that state.
  dbMapsClose(fs);
  memFree(&h->fileState);
  // Fits the shared buffers to the handles that remain. With none left the image buffer is freed
  // and the field buffer falls back towards DB_FIELD_BUF_MIN.
  dbSharedBuffersFit(nullptr);
}

void dbHandleDiscard(DbHandle* h) {
  // Deleting comes first because it needs the file names and key definitions that closing frees.
  dbFilesDelete(h);
  dbHandleClose(h);
}

// ---- A new database's files

int dbDefReread(DbHandle* h, unsigned mode, const uint8_t* password) {
  DbFileState* fs = h->fileState;
  // The caller's setting is put back on both ways out.
  int16_t quiet = fs->logonQuiet;
  fs->logonQuiet = 1;
  if (!dbDefCreate(h)) {
    fs->logonQuiet = quiet;
    return 0;
  }
  // Lowered so that dbDefFree really frees the old definition: for a sole handle 1 becomes 0, the
  // definition goes, and the count is 1 again before dbDefRead loads it anew.
  if (fs->refCount > 0) --fs->refCount;
  int r = dbFilesClose(h);
  if (r == 0) {
    dbDefFree(h);
    ++fs->refCount;
    r = dbDefRead(h, mode, password);
  }
  // A negative result is a failure too, but it shows no message here.
  if (r > 0) dbUp.message(r, DB_MSG_ERROR, nullptr);
  fs->logonQuiet = quiet;
  return r == 0;
}
