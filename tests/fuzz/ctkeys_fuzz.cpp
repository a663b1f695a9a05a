// Database key files (".key", the B-tree indexes beside a data file): the
// input is the key file of a database with one text key that allows
// duplicates and a number key. It is opened as a database opens it, read
// for its first and last keys and walked both ways, searched, and, opened
// exclusively, takes a key and gives it up again.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "fuzz.h"

namespace {

void ctQuiet(int, int, const char*) {}
void ctQuietNumber(int, int) {}

DbHandle* ctHandle(const std::string& base) {
  DbHandle* h = dbHandleCreate(base.c_str(), DB_STORE_OWN, 0);
  if (!h) return nullptr;
  DbFileState* fs = h->fileState;
  fs->fieldCount = 2;
  fs->lockState = DB_LOCK_EXCLUSIVE;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(2 * sizeof(DbFieldDef)));
  if (!h->fields) std::abort();
  h->fields[0].type = DB_T_TEXT;
  h->fields[0].length = 20;
  std::snprintf(h->fields[0].name, DB_FIELD_NAME, "NAME");
  h->fields[1].type = DB_T_NUMBER;
  h->fields[1].length = 8;
  h->fields[1].offset = 21;
  std::snprintf(h->fields[1].name, DB_FIELD_NAME, "N");
  for (int m = 1; m >= 0; --m) {
    auto* d = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    if (!d) std::abort();
    d->segCount = 1;
    d->dupsAllowed = static_cast<int16_t>(m == 0);
    d->memberNumber = static_cast<int16_t>(m);
    d->suffixLength = 4;
    d->segFields[0] = static_cast<int16_t>(m);
    d->segLengths[0] = static_cast<uint8_t>(m == 0 ? 20 : 8);
    d->next = h->keyDefs;
    h->keyDefs = d;
  }
  fs->keyCount = 2;
  return h;
}

void ctHandleFree(DbHandle* h) {
  fileClose(&h->fileState->keyFile);
  dbHandleUnlink(h);
  memFree(&h->fields);
  while (h->keyDefs) {
    DbKeyDef* k = h->keyDefs;
    h->keyDefs = k->next;
    memFree(&k);
  }
  memFree(&h->cipher);
  memFree(&h->fileState);
  memFree(&h);
}

// Reads, walks and (when writable) changes the open key file of h.
void ctExercise(DbHandle* h, int base, bool write) {
  CtIndexContext* ctx = ctGlobalContext;
  uint8_t out[CT_KEY_BUF], cur[CT_KEY_BUF], key[CT_KEY_BUF];
  int m = 0;
  for (DbKeyDef* k = h->keyDefs; k; k = k->next, ++m) {
    k->keyNumber = static_cast<int16_t>(base + m);
    ctx->curHandle = h;
    ctx->curKeyDef = k;
    int n = k->keyNumber;
    int steps = 0;
    for (int32_t at = ctSearchFirst(ctx, n, out); at > 0 && steps < 200; ++steps) {
      std::memcpy(cur, out, sizeof cur);
      at = ctNext(ctx, n, cur, out);
    }
    steps = 0;
    for (int32_t at = ctSearchLast(ctx, n, out); at > 0 && steps < 200; ++steps) {
      std::memcpy(cur, out, sizeof cur);
      at = ctPrevious(ctx, n, cur, out);
    }
    // A key value of the field: text "key00042" or the number 42.
    std::memset(key, 0, sizeof key);
    double v = 42;
    const char* text = "key00042";
    const void* values[DB_KEY_SEGMENTS] = {m == 0 ? static_cast<const void*>(text) : static_cast<const void*>(&v)};
    uint8_t types[DB_KEY_SEGMENTS] = {h->fields[m].type};
    uint8_t states[DB_KEY_SEGMENTS] = {static_cast<uint8_t>(m == 0 ? DB_V_TEXT : DB_V_NUMBER)};
    ctKeyAssemble(values, types, states, h, k, key, 7);
    ctSearchEqual(ctx, n, key);
    ctSearchGreaterEqual(ctx, n, key, out);
    ctSearchGreater(ctx, n, key, out);
    ctSearchLess(ctx, n, key, out);
    if (write && ctAddKey(ctx, n, key, 7) == 0) ctDeleteKey(ctx, n, key, 7);
  }
}

}  // namespace

KORVE_FUZZ_TARGET(ctkeys) {
  fuzzLangReady();
  dbStorageCallsReset();
  dbUp.message = ctQuiet;
  dbUp.errorNumber = ctQuietNumber;
  ctNodeMemoryAllocReset();
  ctConfiguredBuffers = CT_BUFFERS_DEFAULT;
  multiUserMode = 0;
  std::string base = fuzzDir() + "ct";
  for (unsigned mode : {static_cast<unsigned>(FM_READ), static_cast<unsigned>(FM_RW_EXCL)}) {
    fuzzFile("ct.key", data, size);
    DbHandle* h = ctHandle(base);
    if (!h) std::abort();
    if (ctCallContext(1, CT_UNITS_STD)) {
      int slot = ctSlotOpen(&ctGlobalContext, h);
      if (slot && ctIndexOpen(ctGlobalContext, slot, h->fileState->dataPath, mode) == 0)
        ctExercise(h, slot, mode != FM_READ);
      if (slot) {
        if (h->fileState->keyFile.flags & FILE_OPEN) ctIndexClose(ctGlobalContext, slot, 0);
        ctSlotClose(&ctGlobalContext, slot);
        h->fileState->keySlot = 0;
      }
    }
    ctHandleFree(h);
    ctSlotClose(&ctGlobalContext, 0);
  }
  dbStorageCallsReset();
  ctNodeMemoryAllocReset();
  fileHooksReset();
  return 0;
}
