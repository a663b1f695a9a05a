// Making a database's key file afresh from its key definitions: the file is
// emptied (or created) beside the data file, the database gets a new slot in
// the index context, and every definition in list order gets its member
// (the head member 0 with the file's 14 spare members, the others 1, 2, ...).
// The keys themselves are entered by the caller; a kit database's index
// is made and filled by the kit.
#include <cstring>

#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbstr.h"
#include "db/storage/dbup.h"

enum : int { DB_KEY_SPARE_MEMBERS = 14, DB_KEY_CHUNK = 2048, DB_KEY_OPEN_MODE = 2 };

int dbKeyFileCreate(DbHandle* h) {
  if (!h || !h->fileState) return 0;
  DbFileState* fs = h->fileState;
  // Kit databases keep their keys in the kit's index file, made again by the kit.
  if (fs->storageKind == DB_STORE_KIT) return dbKitKeysCreate(h);
  if (fs->storageKind != DB_STORE_OWN) {
    dbUp.message(DBM_KIT, DB_MSG_ERROR, nullptr);
    return 0;
  }
  int m = dbLockFile(h);
  if (m) {
    dbUp.message(m, DB_MSG_ERROR, nullptr);
    return 0;
  }
  CtIndexContext* ctx = ctCallContext(1, CT_UNITS_STD);
  if (!ctx) {
    dbUp.message(CTM_CREATE, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // The old slot goes first: its buffers name nodes of the file being emptied.
  sysMapClose(&fs->keyMap);
  if (fs->keySlot) ctSlotClose(&ctGlobalContext, fs->keySlot);
  fs->keySlot = 0;
  ctx = ctCallContext(1, CT_UNITS_STD);
  int error = 0;
  if (!(fs->keyFile.flags & FILE_OPEN) && !fileBuildName(fs->dataPath, 0, "=key", &fs->keyFile)) error = CTE_CREATE;
  unsigned mode = fs->dataFile.flags & FILE_OPEN ? fs->dataFile.mode : static_cast<unsigned>(FM_RW_EXCL);
  if (!error && !dbFileTruncCreate(&fs->keyFile, nullptr, mode)) error = CTE_CREATE;
  int base = 0;
  if (!error && ctx) {
    ctx->curHandle = h;
    base = ctSlotOpen(&ctGlobalContext, h);
    if (!base) error = ctGlobalContext ? ctGlobalContext->error : static_cast<int>(CTE_MEMORY);
  }
  if (!ctx && !error) error = CTE_MEMORY;
  int n = 0;
  for (DbKeyDef* k = h->keyDefs; k && !error; k = k->next, ++n) {
    k->memberNumber = static_cast<int16_t>(n);
    k->keyNumber = static_cast<int16_t>(base + n);
    ctKeyBuffersDrop(ctx, base + n);
    int length = dbKeyLength(k) - k->suffixLength;
    error = n == 0 ? ctIndexCreate(ctx, base, fs->dataPath, length, k->dupsAllowed, DB_KEY_SPARE_MEMBERS,
                                   DB_KEY_CHUNK, DB_KEY_OPEN_MODE)
                   : ctMemberCreate(ctx, base, length, k->dupsAllowed, n);
  }
  fs->defChanged = 1;
  if (ctx) ctx->error = static_cast<int16_t>(error);
  if (error) {
    dbUp.message(CTM_CREATE, DB_MSG_ERROR, nullptr);
    return 0;
  }
  return 1;
}
