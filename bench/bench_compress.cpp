// COMPRESS with dropping against SQLite's VACUUM: N records (a unique
// 10-digit key k and a 100-character text v), every tenth marked deleted,
// then the database compressed: ours through the compress routine (work
// files, one scan, the key file rebuilt, every file synced, renames), the
// peer by DELETE of the same tenth, then VACUUM (its own synced rewrite).
// Only the compress and the VACUUM are timed; the files are warm in the
// system's cache. Both must end with the same N - N/10 rows, each found by
// its key with its value; an engine whose rows differ is not counted. In
// process. A timing main, not a test.
// Usage: bench_compress [N]   (N: 100000)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbmaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "bench_dbfile.h"
#include "keyfile_peers.h"
#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

enum : int { VALUE_SIZE = 100 };

void keyOf(char* out, long i) { std::snprintf(out, 16, "%010ld", (i * 7919L) % 10000000000L); }

void putText(DbHandle* h, int field, const char* text) {
  char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[field].offset);
  std::snprintf(p, static_cast<size_t>(h->fields[field].length) + 1, "%s", text);
  h->curBuf->states[field] = DB_V_TEXT;
}

bool makeOwn(const std::string& name, long n) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return false;
  fs->fieldCount = 2;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(2 * sizeof(DbFieldDef)));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {VALUE_SIZE, 0, DB_T_TEXT, 0, "v"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0 || !benchAddTextKey(h, 0)) return false;
  char key[16], value[256];
  for (long i = 0; i < n; ++i) {
    dbRecBufClear(h);
    keyOf(key, i);
    putText(h, 0, key);
    peerValueText(value, static_cast<int>(i), VALUE_SIZE);
    putText(h, 1, value);
    if (!dbRecWrite(h, 1)) return false;
  }
  for (long i = 0; i < n; i += 10) {
    h->curBuf->recNumber = static_cast<int32_t>(i + 1);
    if (!dbRecRead(h, 0) || !dbRecDeleteToggle(h)) return false;
  }
  dbHandleSave(h);
  dbHandleClose(h);
  memFree(&h);
  return true;
}

// Every kept row found by its key with its value, and the count right.
bool checkOwn(const std::string& name, long n) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  bool ok = dbDefRead(h, FM_RW_SHARED, nullptr) == 0 && h->fileState->recCount == n - (n + 9) / 10;
  CtIndexContext* ctx = ctGlobalContext;
  char key[16], value[256];
  for (long i = 0; ok && i < n; ++i) {
    keyOf(key, i);
    ctx->curHandle = h;
    ctx->curKeyDef = h->keyDefs;
    const int32_t r = ctSearchEqual(ctx, h->keyDefs->keyNumber, reinterpret_cast<const uint8_t*>(key));
    if (i % 10 == 0) {
      ok = r <= 0;
      continue;
    }
    h->curBuf->recNumber = r;
    peerValueText(value, static_cast<int>(i), VALUE_SIZE);
    ok = r > 0 && dbRecRead(h, 0) &&
         std::strcmp(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), value) == 0;
  }
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

#ifdef KORVE_HAVE_SQLITE
bool sqliteRun(const std::string& path, long n, double* sec) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT); BEGIN", nullptr,
                         nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* ins = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2)", -1, &ins, nullptr) == SQLITE_OK;
  char key[16], value[256];
  for (long i = 0; ok && i < n; ++i) {
    keyOf(key, i);
    peerValueText(value, static_cast<int>(i), VALUE_SIZE);
    sqlite3_bind_text(ins, 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, value, -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  ok = ok && sqlite3_exec(db, "COMMIT; DELETE FROM t WHERE rowid % 10 = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
  const double t0 = benchNow();
  ok = ok && sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
  *sec = benchNow() - t0;
  // The same rows: every kept key with its value.
  sqlite3_stmt* q = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?1", -1, &q, nullptr) == SQLITE_OK;
  for (long i = 0; ok && i < n; ++i) {
    keyOf(key, i);
    sqlite3_bind_text(q, 1, key, -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(q);
    if (i % 10 == 0) {
      ok = rc == SQLITE_DONE;
    } else {
      peerValueText(value, static_cast<int>(i), VALUE_SIZE);
      ok = rc == SQLITE_ROW && std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), value) == 0;
    }
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_stmt* c = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &c, nullptr) == SQLITE_OK &&
       sqlite3_step(c) == SQLITE_ROW && sqlite3_column_int64(c, 0) == n - (n + 9) / 10;
  sqlite3_finalize(c);
  sqlite3_close(db);
  return ok;
}
#endif

void quiet(int, int, const char*) {}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : benchSize(100000L, 2000L);
  if (n < 10) n = 10;
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  dbStorageCallsReset();
  dbUp.message = quiet;
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  ctConfiguredBuffers = CT_POOL_MAX;

  const std::string name = dir + "comp";
  bool ok = makeOwn(name, n);
  double own = 0;
  if (ok) {
    const double t0 = benchNow();
    ok = dbCompressFile((name + ".db").c_str(), 1, 0, "", "", "", 0) == 1;
    own = benchNow() - t0;
    ok = ok && checkOwn(name, n);
  }
  std::printf("compress with dropping, %ld records, every tenth deleted\n", n);
  if (ok)
    std::printf("  own compress       %10.4f s\n", own);
  else
    std::printf("  own compress: FAILED (not counted)\n");
#ifdef KORVE_HAVE_SQLITE
  double vac = 0;
  const bool sok = sqliteRun(dir + "peer.sqlite", n, &vac);
  if (sok)
    std::printf("  SQLite VACUUM      %10.4f s\n", vac);
  else
    std::printf("  SQLite: FAILED (not counted)\n");
  if (ok && sok && vac > 0) std::printf("  ratio own/SQLite   %10.2f\n", own / vac);
#else
  std::printf("SQLite: libsqlite3 was not there at build time; skipped\n");
#endif
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
