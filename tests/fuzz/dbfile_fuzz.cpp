// Database data files and their definitions (".db" with its position and key
// files): the input is the data file, opened as the database module opens it.
// The document header and the index layer are not part of the program yet:
// small stand-ins take their place (a 32-byte header of signature 0x4B and
// version 4 with its method byte at 10, no password given, key files that
// open), as in the storage layer's unit tests.
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/timer.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "fuzz.h"
#include "supervisor/state.h"

namespace {

void dbQuiet(int, int, const char*) {}

int dbHeaderRead(int module, int kind, uint8_t* buf, FileRec* f, CipherCtx* c) {
  if (!fileRead(32, buf, f)) return 0;
  if (buf[0] != 0x4B || buf[1] != 4 || (module && buf[2] != module) || (kind && buf[3] != kind)) {
    fileSeek(0, f);
    return 1;
  }
  c->method = buf[10] & 3;
  c->routine = nullptr;
  std::memset(c->key, 0, 16);
  return 32;
}
int dbHeaderWrite(const uint8_t*, uint8_t* out, int, int kind, CipherCtx* c) {
  std::memset(out, 0, 32);
  out[0] = 0x4B;
  out[1] = 4;
  out[2] = static_cast<uint8_t>(superModule);
  out[3] = static_cast<uint8_t>(kind);
  out[10] = static_cast<uint8_t>(c->method & 3);
  return 32;
}
int dbNoPassword(uint8_t*, int, char*) { return 0; }
int dbCipherOpen(CipherCtx* c) {
  c->mode = 0;
  return 1;
}
void dbCipherClose(CipherCtx* c) { c->work = nullptr; }

char dbContextObject;
DbHandle* dbOwner;
CtIndexContext* dbContext(int, int) { return reinterpret_cast<CtIndexContext*>(&dbContextObject); }
int dbSlotOpen(DbHandle* h) {
  h->fileState->keySlot = 16;
  h->indexCtx = reinterpret_cast<CtIndexContext*>(&dbContextObject);
  dbOwner = h;
  return 16;
}
int dbIndexOpen(int, const char* name, unsigned mode) {
  return dbOwner && fileOpenExt(name, 0, "=key", &dbOwner->fileState->keyFile, mode) ? 0 : 12;
}
int dbIndexClose(int, int mode) {
  if (mode == 1 || !dbOwner) return 0;
  return fileClose(&dbOwner->fileState->keyFile) ? 0 : 24;
}
void dbSlotClose(int) {
  if (dbOwner) dbOwner->fileState->keySlot = 0;
}
int dbErrorMsg() { return 2274; }
DbHandle* dbIndexOwner(int key) { return key >= 16 && key < 32 ? dbOwner : nullptr; }
void dbIndexOwnerSet(int, DbHandle* h) { dbOwner = h; }

}  // namespace

KORVE_FUZZ_TARGET(dbfile) {
  fuzzLangReady();
  fuzzFile("input.db", data, size);
  fuzzFile("input.pix", std::vector<uint8_t>(512).data(), 512);
  fuzzFile("input.key", std::vector<uint8_t>(64).data(), 64);
  dbStorageCallsReset();
  dbUp.message = dbQuiet;
  dbDoc = {dbHeaderRead, dbHeaderWrite, dbNoPassword, dbCipherOpen, dbCipherClose, nullptr};
  dbIndex = {dbContext, dbSlotOpen, dbIndexOpen, dbIndexClose, dbSlotClose, dbErrorMsg, dbIndexOwner, dbIndexOwnerSet};
  superModule = 3;
  // Read-only, then exclusive: a close under the lock writes the definition back.
  for (unsigned mode : {static_cast<unsigned>(FM_READ), static_cast<unsigned>(FM_RW_EXCL)}) {
    dbOwner = nullptr;
    DbHandle* h = dbHandleCreate((fuzzDir() + "input").c_str(), DB_STORE_OWN, 0);
    if (!h) break;
    dbDefRead(h, mode, nullptr);
    dbHandleClose(h);
    memFree(&h);
  }
  dbOwner = nullptr;
  dbCurView = nullptr;
  dbViewList = nullptr;
  dbStorageCallsReset();
  superModule = 0;
  return 0;
}
