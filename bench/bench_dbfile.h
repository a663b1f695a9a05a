// What the database-file benchmarks share: a wall clock, a plain 32-byte
// document header (the data files carry no password here), command-stream
// text parameters and the sqlite3 tool as a peer run from the shell.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "lang/commands/cmd.h"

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

// A text parameter of a command stream, laid out as the command words
// compile one.
inline void benchTextParam(std::vector<uint8_t>& code, const std::string& t) {
  const size_t n = t.size() + 5;
  code.push_back(CP_EXPR);
  code.push_back(static_cast<uint8_t>(n & 0xFF));
  code.push_back(static_cast<uint8_t>(n >> 8));
  code.push_back(0x14);
  code.insert(code.end(), t.begin(), t.end());
  code.push_back(0);
  code.push_back(0);
}

// The seconds a shell command takes, or -1 when it fails.
inline double benchTimeShell(const std::string& cmd) {
  const double t0 = benchNow();
  const int st = std::system(cmd.c_str());
  const double t1 = benchNow();
  return st == 0 ? t1 - t0 : -1;
}

// The sqlite3 tool's `.import --csv` of csv into table t of database
// dir + "peer.db", made first by the statements in make (its columns and a
// unique index): the seconds of the import alone, -1 when something failed;
// *count is the table's row count afterwards.
inline double benchSqliteImport(const std::string& dir, const std::string& make, const std::string& csv,
                                long* count) {
  const std::string db = "sqlite3 '" + dir + "peer.db' ";
  *count = -1;
  if (std::system((db + "\"" + make + "\"").c_str()) != 0) return -1;
  const double t = benchTimeShell(db + "\".import --csv " + csv + " t\"");
  if (FILE* p = popen((db + "\"select count(*) from t\"").c_str(), "r")) {
    if (std::fscanf(p, "%ld", count) != 1) *count = -1;
    pclose(p);
  }
  return t;
}
