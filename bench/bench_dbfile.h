// What the database-file benchmarks share: a wall clock and a plain 32-byte
// document header (the data files carry no password here).
#pragma once
#include <chrono>
#include <cstdint>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"

inline double benchNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline int benchHeaderWrite(const uint8_t*, uint8_t* out, int, int kind, CipherCtx*) {
  std::memset(out, 0, 32);
  out[0] = 0x4B;
  out[1] = 4;
  out[2] = 3;
  out[3] = static_cast<uint8_t>(kind);
  return 32;
}

inline int benchHeaderRead(int, int, uint8_t* buf, FileRec* f, CipherCtx* c) {
  if (!fileRead(32, buf, f)) return 0;
  c->method = 0;
  c->routine = nullptr;
  return buf[0] == 0x4B ? 32 : 1;
}

// Gives the database a unique key on its 10-character text field `field` and
// creates the key file; the handle, or nullptr when the file cannot be made.
inline DbHandle* benchAddTextKey(DbHandle* h, int field) {
  DbFileState* fs = h->fileState;
  DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  k->segCount = 1;
  k->segFields[0] = static_cast<int16_t>(field);
  k->segLengths[0] = 10;
  k->suffixLength = 4;
  h->keyDefs = k;
  h->fields[field].flags |= DB_FIELD_KEYED;
  fs->keyCount = 1;
  fs->defChanged = 1;
  // The key file as the KEY command makes it.
  return dbKeyFileCreate(h) ? h : nullptr;
}
