// Writing a definition: the document header and lock area of a new data file,
// the 40-byte header, the password check block, the field definitions and key
// slots; the record-position table of a new database; the SAVE command; and
// the field-type tables. A save in place never changes the block's size: the
// records start right after it, so a save with another field count is refused
// before anything is written.
#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "core/timer.h"
#include "db/storage/ctblock.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbstr.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"

int32_t dbDefBlockSize(int n) {
  return DB_FIELD_STORED * n + DB_KEY_STORED * std::min(n, static_cast<int>(DB_KEY_SLOTS));
}

// ---- Field types

int dbTypeIsText(int type) { return type == DB_T_NAME || type == DB_T_TEXT; }
int dbTypeClassEqual(int a, int b) { return dbTypeIsText(a) == dbTypeIsText(b); }

int dbKitTypeOf(int type, int fixed) {
  if (type >= DB_T_NUMBER && type <= DB_T_TIME) return 103;
  if (dbTypeIsText(type)) return fixed ? 144 : 146;
  return 128;
}

int dbTypeOfKit(int kitType) {
  switch (kitType) {
    case 75: return DB_T_DATE;
    case 83: return DB_T_TIME;
    case 103: return DB_T_NUMBER;
    case 144:
    case 146: return DB_T_TEXT;
    default: return 128;
  }
}

int dbKitTypeSize(int type, int length, int fixed) {
  switch (dbKitTypeOf(type, fixed)) {
    case 51:
    case 75:
    case 83: return 4;
    case 103: return 8;
    case 144:
    case 146: return length;
    default: return 0;
  }
}

// ---- Saving

static int dbDefWriteBlock(DbHandle* h) {
  DbFileState* fs = h->fileState;
  int n = fs->fieldCount;
  int32_t length = 4 + n + (fs->fixedRecords ? 0 : n);
  for (int i = 0; i < n; ++i) length += h->fields[i].length;
  // The read formula: a record image needs room for a terminator per text field.
  if (length > 4 && length <= 0xFFFF) h->recLength = static_cast<uint16_t>(length);

  uint8_t* image = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(DB_FIELD_STORED) * (n > 0 ? n : 1)));
  if (!image) return DBM_NO_MEMORY;
  for (int i = 0; i < n; ++i) dbFieldPack(image + DB_FIELD_STORED * i, &h->fields[i]);
  int ok = ctBlockWrite(h->cipher, DB_FIELDS_AT, static_cast<long>(DB_FIELD_STORED) * n, image, &fs->dataFile);
  memFree(&image);
  if (!ok) return DBM_WRITE;

  const DbKeyDef* k = h->keyDefs;
  int slots = std::min(n, static_cast<int>(DB_KEY_SLOTS));
  for (int i = 0; i < slots; ++i) {
    uint8_t slot[DB_KEY_STORED] = {};
    if (k) {
      dbKeyPack(slot, k);
      k = k->next;
    } else {
      DbKeyDef empty{};
      empty.segFields[0] = -1;
      dbKeyPack(slot, &empty);
    }
    long at = DB_FIELDS_AT + static_cast<long>(DB_FIELD_STORED) * n + static_cast<long>(DB_KEY_STORED) * i;
    if (!ctBlockWrite(h->cipher, at, DB_KEY_STORED, slot, &fs->dataFile)) return DBM_WRITE;
  }
  return 0;
}

static int dbDefSaveOwn(DbHandle* h, int create) {
  DbFileState* fs = h->fileState;
  // Nothing to write for a file that is not open, not held, or whose
  // definition was never read or made.
  if (!(fs->dataFile.flags & FILE_OPEN) || !dbLockHeld(h) || !h->fields) return 1;
  int32_t block = dbDefBlockSize(fs->fieldCount);
  if (!create && block != fs->dataStart - DB_FIELDS_AT) {
    // Records follow the block: a block of another size would overwrite them.
    dbUp.message(DBM_WRITE, DB_MSG_ERROR, nullptr);
    return 0;
  }
  int err = 0;
  if (create) {
    // The document header, zero-padded to 1024 bytes, then the zero lock area.
    uint8_t doc[DB_HEADER_AT] = {};
    int length = dbDoc.headerWrite(nullptr, doc, 0, DB_DOC_KIND, h->cipher);
    if (length == 0)
      err = DBM_DOC_HEADER;
    else if (length > DB_DOC_AREA || !fileWriteAt(0, DB_HEADER_AT, doc, &fs->dataFile))
      err = DBM_WRITE;
    fs->dataStart = fs->dataEnd = block + DB_FIELDS_AT;
  }
  if (!err) {
    DbHdrAccess a;
    dbHdrCtxInit(h, &a);
    err = dbHdrWrite(h, &a);
  }
  // The check block holds a salt and a check value, never the key: it is
  // written as it is, not through the cipher.
  if (!err && !fileWriteAt(DB_CHECK_AT, DB_CHECK_SIZE, fs->checkBlock, &fs->dataFile)) err = DBM_WRITE;
  if (!err && fs->defChanged) {
    err = dbDefWriteBlock(h);
    if (!err) fs->defChanged = 0;
  }
  if (err) {
    dbUp.message(err, DB_MSG_ERROR, nullptr);
    fileClose(&fs->dataFile);
    return 0;
  }
  return 1;
}

int dbDefSave(DbHandle* h, int create) {
  DbFileState* fs = h->fileState;
  switch (fs->storageKind) {
    case DB_STORE_OWN: return dbDefSaveOwn(h, create);
    case DB_STORE_KIT: return dbKitDefSave(h);
    default: return 0;
  }
}

// Today's day serial, leaving the shared date record as it was.
double dbToday() {
  CalcDateTime kept = calcDt;
  DateTime* t = dateToday();
  calcDt.year = t->year;
  calcDt.month = t->month;
  calcDt.day = t->day;
  double serial = static_cast<double>(calcDateToSerial());
  calcDt = kept;
  return serial;
}

int dbDefCreate(DbHandle* h) {
  DbFileState* fs = h->fileState;
  fs->version = 4.0;
  fs->stamp = dbToday();
  fs->recCount = 0;
  fs->autoNumber = 0;
  fs->defChanged = 1;
  // Numeric fields first, then the texts with a terminator byte each.
  uint32_t at = 0;
  for (int text = 0; text < 2; ++text) {
    for (int i = 0; i < fs->fieldCount; ++i) {
      DbFieldDef* f = &h->fields[i];
      if (dbTypeIsText(f->type) != text) continue;
      f->offset = static_cast<uint16_t>(at);
      at += static_cast<uint32_t>(f->length > 0 ? f->length : 0) + (text ? 1u : 0u);
    }
  }
  dbShareRegister(h);
  return dbDefSave(h, 1) && dbPosFileCreate(h);
}

// ---- The record-position table

int dbPosFileCreate(DbHandle* h) {
  DbFileState* fs = h->fileState;
  memFree(&h->posBlock);
  dbMapsClose(fs);
  if (fs->storageKind != DB_STORE_OWN || fs->fixedRecords) return 1;
  h->posBlock = static_cast<uint8_t*>(memAllocZero(DB_POS_BLOCK));
  if (!h->posBlock) return 0;
  if (!(fs->posFile.flags & FILE_OPEN) && !fileBuildName(fs->dataPath, 0, "=pix", &fs->posFile)) return 0;
  if (!dbFileTruncCreate(&fs->posFile, nullptr, fs->dataFile.mode)) return 0;
  if (!fileWriteAt(0, DB_POS_BLOCK, h->posBlock, &fs->posFile)) return 0;
  fs->posBlockNo = 0;
  fs->posBlockDirty = 0;
  return 1;
}

int dbPosFileOpen(DbHandle* h, unsigned mode) {
  DbFileState* fs = h->fileState;
  if (!fileOpenExt(fs->dataPath, 0, "=pix", &fs->posFile, mode)) return DBM_POS_OPEN;
  fs->posBlockNo = -1;
  if (dbLockHeld(h)) {
    if (!fileReadAt(0, DB_POS_BLOCK, h->posBlock, &fs->posFile)) {
      fileClose(&fs->posFile);
      return DBM_POS_OPEN;
    }
    fs->posBlockNo = 0;
  }
  return 0;
}

// ---- SAVE

void dbHandleSave(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->dataChanged) {
    // Entries, then records, then the header that counts them reach the medium.
    if (!fs->fixedRecords) {
      if (fs->posBlockDirty && dbLockHeld(h) && h->posBlock && fs->posBlockNo >= 0) {
        if (fileWriteAt(static_cast<long>(fs->posBlockNo) * DB_POS_BLOCK, DB_POS_BLOCK, h->posBlock, &fs->posFile))
          fs->posBlockDirty = 0;
        else
          dbUp.message(DBM_POS_WRITE, DB_MSG_ERROR, nullptr);
      }
      if (fs->posFile.flags & FILE_OPEN) fileCommit(&fs->posFile);
    }
    if (fs->dataFile.flags & FILE_OPEN) {
      if (dbTailFlush(fs)) dbUp.message(DBM_WRITE, DB_MSG_ERROR, nullptr);
      fileCommit(&fs->dataFile);
    }
    if (dbLockHeld(h) && fs->storageKind == DB_STORE_OWN) {
      dbDefSave(h, 0);
      if (fs->dataFile.flags & FILE_OPEN) fileCommit(&fs->dataFile);
    }
  }
  if (fs->keySlot && (fs->keyFile.flags & FILE_OPEN)) dbIndex.indexClose(fs->keySlot, 1);
  fs->dataChanged = 0;
}

void dbSaveCommand() {
  DbView* v = dbCurView;
  if (!v || !v->vw_files) return;
  for (int i = 0; i < v->vw_nfiles && v->vw_files[i]; ++i) dbHandleSave(v->vw_files[i]);
}
