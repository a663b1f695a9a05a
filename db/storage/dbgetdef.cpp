// Reading a definition when a database opens: the files, the sharer
// registration, the document header, the 40-byte header, the password, the
// field definitions and key slots, the index layer and the position table.
// Everything read is checked before it is used: field counts, types, lengths,
// offsets inside the record, terminated names and key segments (2050), so a
// damaged file never makes a buffer be read or written outside its bounds.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "db/storage/ctblock.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

// ---- Field and key definitions as stored
// DbFieldDef (28): 0 length s16, 2 offset u16, 4 type, 5 flags, 6 name (22).
// DbKeyDef (70): 0 segCount, 2 dupsAllowed, 4 memberNumber (s16 each), 6 segFields
// (16 x s16), 38 segLengths (16 bytes), 54 segDescending (16 bytes).

void dbFieldUnpack(DbFieldDef* f, const uint8_t* p) {
  f->length = memGetShort(p);
  f->offset = memGetUShort(p + 2);
  f->type = p[4];
  f->flags = p[5];
  std::memcpy(f->name, p + 6, DB_FIELD_NAME);
}

void dbFieldPack(uint8_t* p, const DbFieldDef* f) {
  memPutShort(p, f->length);
  memPutShort(p + 2, f->offset);
  p[4] = f->type;
  p[5] = f->flags;
  std::memcpy(p + 6, f->name, DB_FIELD_NAME);
}

void dbKeyUnpack(DbKeyDef* k, const uint8_t* p) {
  k->segCount = memGetShort(p);
  k->dupsAllowed = memGetShort(p + 2);
  k->memberNumber = memGetShort(p + 4);
  for (int s = 0; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = memGetShort(p + 6 + 2 * s);
  std::memcpy(k->segLengths, p + 38, DB_KEY_SEGMENTS);
  std::memcpy(k->segDescending, p + 54, DB_KEY_SEGMENTS);
}

void dbKeyPack(uint8_t* p, const DbKeyDef* k) {
  memPutShort(p, k->segCount);
  memPutShort(p + 2, k->dupsAllowed);
  memPutShort(p + 4, k->memberNumber);
  for (int s = 0; s < DB_KEY_SEGMENTS; ++s) memPutShort(p + 6 + 2 * s, k->segFields[s]);
  std::memcpy(p + 38, k->segLengths, DB_KEY_SEGMENTS);
  std::memcpy(p + 54, k->segDescending, DB_KEY_SEGMENTS);
}

// ---- Checks of a definition read from a file

// The bytes a field takes in a record buffer: a double, or the text and its terminator.
static int dbFieldRoom(const DbFieldDef* f) { return dbTypeIsText(f->type) ? f->length + 1 : 8; }

static int dbFieldsCheck(const DbHandle* h) {
  int n = h->fileState->fieldCount;
  int data = h->recLength - 4;
  for (int i = 0; i < n; ++i) {
    const DbFieldDef* f = &h->fields[i];
    if (f->type < DB_T_NAME || f->type > DB_T_TIME) return DBM_BAD_DEF;
    if (!std::memchr(f->name, 0, DB_FIELD_NAME)) return DBM_BAD_DEF;
    if (f->offset + dbFieldRoom(f) > data) return DBM_BAD_DEF;
  }
  return 0;
}

static int dbKeyCheck(const DbHandle* h, const DbKeyDef* k) {
  int n = h->fileState->fieldCount;
  if (k->segCount < 1 || k->segCount > DB_KEY_SEGMENTS) return DBM_BAD_DEF;
  if (k->memberNumber < 0 || k->memberNumber >= DB_KEY_SLOTS) return DBM_BAD_DEF;
  for (int s = 0; s < k->segCount; ++s) {
    int f = k->segFields[s];
    if (f < 0 || f >= n) return DBM_BAD_DEF;
    int room = dbTypeIsText(h->fields[f].type) ? h->fields[f].length : 8;
    if (k->segLengths[s] > room) return DBM_BAD_DEF;
  }
  return 0;
}

// ---- The password of a protected database
// The check block holds a salt and a check value (core/pwkey.h). Files whose
// check block is the key itself are still read: a key of the document
// header's own derivation that equals the block, or the key the header hid,
// is accepted for them.

static int dbKeyIsZero(const uint8_t* k) {
  for (int i = 0; i < 16; ++i)
    if (k[i]) return 0;
  return 1;
}

// A typed password: 1 when it is right; the cipher key is then its key.
static int dbPasswordMatches(DbFileState* fs, CipherCtx* c, const char* plain, const uint8_t* ownKey,
                             const uint8_t* headerKey) {
  uint8_t key[PW_KEY];
  if (pwCheckVerify(plain, fs->checkBlock, DB_CHECK_SIZE, key)) {
    std::memcpy(c->key, key, PW_KEY);
    pwWipe(key, sizeof key);
    return 1;
  }
  if (std::memcmp(ownKey, fs->checkBlock, PW_KEY) == 0 ||
      (!dbKeyIsZero(headerKey) && std::memcmp(ownKey, headerKey, PW_KEY) == 0)) {
    std::memcpy(c->key, ownKey, PW_KEY);
    return 1;
  }
  return 0;
}

// A 16-byte image the caller holds: a key that proves itself against the
// check block, or the check block itself (enough for a check-only database;
// an enciphered one also needs the key the handle had before).
static int dbPasswordGiven(DbFileState* fs, CipherCtx* c, const uint8_t* given, const uint8_t* savedKey,
                           const uint8_t* headerKey) {
  if (pwKeyVerify(given, fs->checkBlock, DB_CHECK_SIZE)) {
    std::memcpy(c->key, given, PW_KEY);
    return 1;
  }
  if (std::memcmp(given, fs->checkBlock, DB_CHECK_SIZE) == 0) {
    if (fs->protection != DB_PROT_CIPHER) return 1;
    if (pwKeyVerify(savedKey, fs->checkBlock, DB_CHECK_SIZE)) {
      std::memcpy(c->key, savedKey, PW_KEY);
      return 1;
    }
    return 0;
  }
  if (!dbKeyIsZero(headerKey) && std::memcmp(given, headerKey, PW_KEY) == 0) {
    std::memcpy(c->key, given, PW_KEY);
    return 1;
  }
  return 0;
}

int dbPasswordAsk(DbFileState* fs, CipherCtx* c, const uint8_t* headerKey) {
  dbUp.message(DBM_PROTECTED, DB_MSG_INFO_BELOW, fs->stem);
  int r = DBM_PW_WRONG;
  for (int attempt = 0; attempt < 3; ++attempt) {
    char plain[PW_FIELD_MAX + 1] = {};
    uint8_t ownKey[PW_KEY] = {};
    int entered = dbDoc.passwordEntry(ownKey, DBM_PW_PROMPT, plain);
    plain[PW_FIELD_MAX] = '\0';
    int ok = entered && dbPasswordMatches(fs, c, plain, ownKey, headerKey);
    pwWipe(plain, sizeof plain);
    pwWipe(ownKey, sizeof ownKey);
    if (!entered) {
      r = keyCurrent == 763 || keyCurrent == 762 ? DBM_PW_CANCEL : DBM_PW_WRONG;
      break;
    }
    if (ok) {
      r = 0;
      break;
    }
    dbUp.message(DBM_PW_BAD, DB_MSG_ERROR, nullptr);
  }
  dbUp.message(0, DB_MSG_CLEAR_BELOW, nullptr);
  return r;
}

static int dbProtectionSetUp(DbHandle* h, const uint8_t* password, const uint8_t* savedKey,
                             const uint8_t* headerKey) {
  DbFileState* fs = h->fileState;
  CipherCtx* c = h->cipher;
  if (fs->protection == DB_PROT_NONE) {
    c->method = 0;
    return 0;
  }
  if (!(password && dbPasswordGiven(fs, c, password, savedKey, headerKey))) {
    int r = dbPasswordAsk(fs, c, headerKey);
    if (r) return r;
  }
  if (fs->protection != DB_PROT_CIPHER) {
    c->method = 0;  // a password check only: the definition and records are plain
    return 0;
  }
  if (!c->routine) c->routine = dbDoc.cipher;
  if (!c->routine || !dbDoc.cipherOpen(c)) return DBM_NO_MEMORY;
  c->method = 1;
  return 0;
}

// ---- Reading the definition

static int dbDefReadKeys(DbHandle* h) {
  DbFileState* fs = h->fileState;
  int n = fs->fieldCount;
  int slots = std::min(n, static_cast<int>(DB_KEY_SLOTS));
  int keys = 0;
  for (int i = 0; i < slots; ++i) {
    uint8_t image[DB_KEY_STORED];
    long at = DB_FIELDS_AT + static_cast<long>(DB_FIELD_STORED) * n + static_cast<long>(DB_KEY_STORED) * i;
    if (!ctBlockRead(h->cipher, at, DB_KEY_STORED, image, &fs->dataFile)) return DBM_READ;
    DbKeyDef slot{};
    dbKeyUnpack(&slot, image);
    if (slot.segFields[0] < 0) continue;
    int e = dbKeyCheck(h, &slot);
    if (e) return e;
    DbKeyDef* k = static_cast<DbKeyDef*>(memAlloc(sizeof(DbKeyDef)));
    if (!k) return DBM_NO_MEMORY;
    *k = slot;
    k->suffixLength = 4;
    k->next = h->keyDefs;
    h->keyDefs = k;
    h->fields[slot.segFields[0]].flags |= DB_FIELD_KEYED;
    ++keys;
  }
  fs->keyCount = static_cast<int16_t>(keys);
  return 0;
}

// The key file joins the index layer's context; keyless databases take the
// context alone. The key file opens in the data file's mode, and so in its
// sharing: a shared database's key file stays shared.
static int dbDefOpenKeys(DbHandle* h, unsigned mode) {
  DbFileState* fs = h->fileState;
  CtIndexContext* ctx = dbIndex.context(1, 16);
  if (!ctx) return DBM_NO_MEMORY;
  if (!fs->keyCount || dbDefDataOnly) {
    h->indexCtx = ctx;
    return 0;
  }
  int base = dbIndex.slotOpen(h);
  if (!base) return DBM_NO_MEMORY;
  if (!fileBuildName(fs->dataPath, 0, "=key", &fs->keyFile)) return DBM_OPEN;
  if (dbIndex.indexOpen(base, fs->keyFile.path, mode) != 0) return dbIndex.errorMsg();
  return 0;
}

static int dbDefReadBlock(DbHandle* h);

int16_t dbDefDataOnly = 0;

int dbWorkPath(char* out, const char* dataPath) {
  const char* base = fileBaseName(dataPath);
  const char* dot = std::strrchr(base, '.');
  size_t stemEnd = dot ? static_cast<size_t>(dot - dataPath) : std::strlen(dataPath);
  int n = std::snprintf(out, FILE_PATH_MAX, "%.*skltmp%s", static_cast<int>(stemEnd), dataPath, dot ? dot : "");
  return n > 0 && n < FILE_PATH_MAX;
}

void dbWorkRecover(const char* dataPath) {
  char work[FILE_PATH_MAX];
  if (!dataPath[0] || !dbWorkPath(work, dataPath)) return;
  SysStat st{};
  const int committed = sysStat(work, &st) != 0;
  if (!committed) sysRemove(work);
  for (const char* ext : {"=pix", "=key"}) {
    FileRec from{}, to{};
    if (!fileBuildName(work, 0, ext, &from) || !fileBuildName(dataPath, 0, ext, &to)) continue;
    if (sysStat(from.path, &st) != 0) continue;
    if (committed)
      sysRename(from.path, to.path);
    else
      sysRemove(from.path);
  }
}

static int dbDefReadOwn(DbHandle* h, unsigned mode, const uint8_t* password) {
  DbFileState* fs = h->fileState;
  CipherCtx* c = h->cipher;
  h->keyDefs = nullptr;
  h->fields = nullptr;
  if (h->curBuf) {
    memFree(&h->curBuf->data);
    memFree(&h->curBuf->states);
  }
  dbWorkRecover(fs->dataPath);
  if (!fileOpenExt(fs->dataPath, 0, "=db ", &fs->dataFile, mode)) return DBM_OPEN;
  if (!dbShareRegister(h)) return DBM_SHARE;

  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  uint8_t savedKey[PW_KEY], headerKey[PW_KEY];
  std::memcpy(savedKey, c->key, PW_KEY);
  uint8_t doc[DB_DOC_AREA];
  if (!fileSeek(0, &fs->dataFile) ||
      dbDoc.headerRead(superModule & 0xFF, DB_DOC_KIND, doc, &fs->dataFile, c) <= 31)
    return DBM_READ;
  std::memcpy(headerKey, c->key, PW_KEY);
  int r = dbHdrRead(h, &a);
  dbHdrRelease(&a);
  if (r) return r;

  if (!fileReadAt(DB_CHECK_AT, DB_CHECK_SIZE, fs->checkBlock, &fs->dataFile)) return DBM_READ;
  r = dbProtectionSetUp(h, password, savedKey, headerKey);
  pwWipe(savedKey, sizeof savedKey);
  pwWipe(headerKey, sizeof headerKey);
  if (r) return r;
  fs->defChanged = 0;

  r = dbDefReadBlock(h);
  if (r) {
    // A definition that could not be read is not kept: nothing of it can be
    // written back when the handle is closed.
    memFree(&h->fields);
    dbKeyDefsFree(h);
    return r;
  }
  r = dbDefOpenKeys(h, mode);
  if (r) return r;
  if (dbDefDataOnly) return 0;
  if (!fs->fixedRecords) {
    h->posBlock = static_cast<uint8_t*>(memAllocZero(DB_POS_BLOCK));
    if (!h->posBlock) return DBM_NO_MEMORY;
    r = dbPosFileOpen(h, mode);
    if (r) return r;
  }
  // Keys that a store cut short left go before a new record takes their
  // number. Under the header lock no living user's store is under way. A
  // database opened for reading stores nothing and changes no key.
  if ((mode & 3) != 0 && fs->keyCount > 0) {
    dbHdrCtxInit(h, &a);
    if (dbHdrRead(h, &a) == 0) dbStrayKeysDrop(h);
    dbHdrRelease(&a);
  }
  return 0;
}

// The field definitions and key slots, checked, with the record buffer.
static int dbDefReadBlock(DbHandle* h) {
  DbFileState* fs = h->fileState;
  CipherCtx* c = h->cipher;
  int r;
  int n = fs->fieldCount;
  if (n > DB_FIELDS_MAX || n <= 0) return DBM_BAD_DEF;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n)));
  uint8_t* image = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(DB_FIELD_STORED) * n));
  int ok = h->fields && image &&
           ctBlockRead(c, DB_FIELDS_AT, static_cast<long>(DB_FIELD_STORED) * n, image, &fs->dataFile);
  if (ok)
    for (int i = 0; i < n; ++i) dbFieldUnpack(&h->fields[i], image + DB_FIELD_STORED * i);
  memFree(&image);
  if (!ok) return h->fields ? DBM_READ : DBM_NO_MEMORY;

  int32_t length = 4;
  for (int i = 0; i < n; ++i) {
    int16_t l = h->fields[i].length;
    if (l > DB_FIELD_LENGTH_MAX || l < 0) return DBM_BAD_DEF;
    length += l;
  }
  if (length > DB_DATA_MAX) return DBM_BAD_DEF;
  length += (fs->fixedRecords ? 0 : n) + n;
  h->recLength = static_cast<uint16_t>(length);
  r = dbFieldsCheck(h);
  if (r) return r;

  r = dbSharedBuffersFit(h);
  if (r) return r;
  if (!dbRecBufNew(h)) return DBM_NO_MEMORY;
  return dbDefReadKeys(h);
}

// A kit database: its files opened through the kit (exclusive when the
// mode shares with no one), the definition, header and record buffer.
static int dbDefReadKitFiles(DbHandle* h, unsigned mode) {
  DbFileState* fs = h->fileState;
  h->keyDefs = nullptr;
  h->fields = nullptr;
  int exclusive = (mode & 0xF000) == (FM_RW_EXCL & 0xF000);
  int e = fcFilesOpen(fs, exclusive ? 2 : 1);
  if (e) return e == DB_KIT_IN_USE ? DBM_SHARE : e == DB_KIT_BAD_FILE ? DBM_READ : DBM_KIT;
  int r = dbKitDefRead(h);
  if (!r) r = dbKitHdrLoad(h);
  // The kit indexes follow the stored field order, which depends on the
  // record kind the header gives.
  if (!r) r = dbKitIndexesCheck(h, exclusive);
  if (!r && !(h->indexCtx = dbIndex.context(1, 16))) r = DBM_NO_MEMORY;
  if (!r) r = dbSharedBuffersFit(h);
  if (!r && !dbRecBufNew(h)) r = DBM_NO_MEMORY;
  if (r) {
    memFree(&h->fields);
    dbKeyDefsFree(h);
    return r;
  }
  dbKitDenseLimit(h);
  fs->defChanged = 0;
  return 0;
}

int dbDefRead(DbHandle* h, unsigned mode, const uint8_t* password) {
  DbFileState* fs = h->fileState;
  switch (fs->storageKind) {
    case DB_STORE_OWN: return dbDefReadOwn(h, mode, password);
    case DB_STORE_KIT: return dbDefReadKitFiles(h, mode);
    default: return DBM_NO_MEMORY;
  }
}
