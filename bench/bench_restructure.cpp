// Rebuilding a database at the end of a view definition against SQLite's
// table rebuild: N records (k text 10 with a unique key, v text 100, n a
// number, a fixed starting value for the drawn keys) get one new field p, and
// the definition ends: ours through the designer's file work (the new files
// under a temporary name, the records copied by field name, the key file
// filled, the old files moved aside and the new ones into place), the peer by
// CREATE TABLE t2 AS SELECT k, v, n, NULL AS p FROM t, the unique index, DROP
// and RENAME in one transaction (neither side syncing its files). Only those
// steps are timed. Both must end with N rows, each found by its key with its
// value and an empty p; an engine whose rows differ is not counted. In
// process. A timing main, not a test.
// Usage: bench_restructure [N]   (N: 100000)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/design/vwdesign.h"
#include "bench_dbfile.h"
#include "keyfile_peers.h"
#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

enum : int { VALUE_SIZE = 100 };

void keyOf(char* out, long i) { std::snprintf(out, 16, "%010ld", (i * 7919L + 12345L) % 10000000000L); }

void putText(DbHandle* h, int field, const char* text) {
  char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[field].offset);
  std::snprintf(p, static_cast<size_t>(h->fields[field].length) + 1, "%s", text);
  h->curBuf->states[field] = DB_V_TEXT;
}

bool makeOwn(const std::string& name, long n) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return false;
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {VALUE_SIZE, 0, DB_T_TEXT, 0, "v"};
  h->fields[2] = {8, 0, DB_T_NUMBER, 0, "n"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0 || !benchAddTextKey(h, 0)) return false;
  char key[16], value[256];
  for (long i = 0; i < n; ++i) {
    dbRecBufClear(h);
    keyOf(key, i);
    putText(h, 0, key);
    peerValueText(value, static_cast<int>(i), VALUE_SIZE);
    putText(h, 1, value);
    const double num = static_cast<double>(i);
    std::memcpy(h->curBuf->data + h->fields[2].offset, &num, 8);
    h->curBuf->states[2] = DB_V_NUMBER;
    if (!dbRecWrite(h, 1)) return false;
  }
  dbHandleSave(h);
  dbHandleClose(h);
  memFree(&h);
  return true;
}

// The designer's state over a view of the one database, its definition given
// the new field p: the file work then runs as the end of a definition runs it.
bool restructure(const std::string& name, double* sec) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  if (!h || dbDefRead(h, FM_RW_SHARED, nullptr) != 0) return false;
  DbView* view = vwAlloc(nullptr);
  if (!view || !vwAddFileSlot(view, h)) return false;
  dbHandleClose(h);  // the view holds its own handle
  memFree(&h);
  DbHandle* vh = view->vw_files[0];
  DbFileState* fs = vh->fileState;
  DbFieldDef* grown = static_cast<DbFieldDef*>(memAllocZero(4 * sizeof(DbFieldDef)));
  std::memcpy(grown, vh->fields, 3 * sizeof(DbFieldDef));
  grown[3] = {12, 0, DB_T_TEXT, 0, "p"};
  memFree(&vh->fields);
  vh->fields = grown;
  fs->fieldCount = 4;
  vwDsg = VwDesigner{};
  vwDsg.file.handle = -1;
  vwDsg.stdView = 1;  // no standard-view file beside it
  view->vw_filemarks[0] = VW_FM_CHANGED;
  dbCurView = view;
  const double t0 = benchNow();
  const int ok = vwFilesUpdate();
  *sec = benchNow() - t0;
  vwMadeClear();
  dbCurView = nullptr;
  DbViewWindow* w = view->vw_window;
  view->vw_window = nullptr;
  vwFree(view);
  memFree(&w);
  return ok == 1;
}

// Every row found by its key with its value, p empty, the count right.
bool checkOwn(const std::string& name, long n) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  bool ok = dbDefRead(h, FM_RW_SHARED, nullptr) == 0 && h->fileState->recCount == n && h->fileState->fieldCount == 4;
  CtIndexContext* ctx = ctGlobalContext;
  char key[16], value[256];
  for (long i = 0; ok && i < n; ++i) {
    keyOf(key, i);
    ctx->curHandle = h;
    ctx->curKeyDef = h->keyDefs;
    const int32_t r = ctSearchEqual(ctx, h->keyDefs->keyNumber, reinterpret_cast<const uint8_t*>(key));
    h->curBuf->recNumber = r;
    peerValueText(value, static_cast<int>(i), VALUE_SIZE);
    ok = r > 0 && dbRecRead(h, 0) &&
         std::strcmp(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), value) == 0 &&
         h->curBuf->states[3] == DB_V_EMPTY;
  }
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

#ifdef KORVE_HAVE_SQLITE
bool sqliteRun(const std::string& path, long n, double* sec) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  // Neither side forces its files to disk: the rebuild writes and renames
  // without a sync, so SQLite commits without one too.
  bool ok = sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE t(k TEXT, v TEXT, n REAL);"
                             "CREATE UNIQUE INDEX tk ON t(k); BEGIN",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* ins = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2, ?3)", -1, &ins, nullptr) == SQLITE_OK;
  char key[16], value[256];
  for (long i = 0; ok && i < n; ++i) {
    keyOf(key, i);
    peerValueText(value, static_cast<int>(i), VALUE_SIZE);
    sqlite3_bind_text(ins, 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, value, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 3, static_cast<double>(i));
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  const double t0 = benchNow();
  ok = ok && sqlite3_exec(db,
                          "BEGIN; CREATE TABLE t2 AS SELECT k, v, n, NULL AS p FROM t;"
                          "DROP TABLE t; ALTER TABLE t2 RENAME TO t; CREATE UNIQUE INDEX tk ON t(k); COMMIT",
                          nullptr, nullptr, nullptr) == SQLITE_OK;
  *sec = benchNow() - t0;
  sqlite3_stmt* q = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT v, p FROM t WHERE k = ?1", -1, &q, nullptr) == SQLITE_OK;
  for (long i = 0; ok && i < n; ++i) {
    keyOf(key, i);
    sqlite3_bind_text(q, 1, key, -1, SQLITE_TRANSIENT);
    peerValueText(value, static_cast<int>(i), VALUE_SIZE);
    ok = sqlite3_step(q) == SQLITE_ROW &&
         std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), value) == 0 &&
         sqlite3_column_type(q, 1) == SQLITE_NULL;
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_stmt* c = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &c, nullptr) == SQLITE_OK &&
       sqlite3_step(c) == SQLITE_ROW && sqlite3_column_int64(c, 0) == n;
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
  vwOpsInstall();

  const std::string name = dir + "cust";
  bool ok = makeOwn(name, n);
  double own = 0;
  ok = ok && restructure(name, &own);
  ok = ok && checkOwn(name, n);
  std::printf("a new field and the definition ended, %ld records (k text 10 unique, v text 100, n number)\n", n);
  if (ok)
    std::printf("  own rebuild        %10.4f s\n", own);
  else
    std::printf("  own rebuild: FAILED (not counted)\n");
#ifdef KORVE_HAVE_SQLITE
  double peer = 0;
  const bool sok = sqliteRun(dir + "peer.sqlite", n, &peer);
  if (sok)
    std::printf("  SQLite rebuild     %10.4f s\n", peer);
  else
    std::printf("  SQLite: FAILED (not counted)\n");
  if (ok && sok && peer > 0) std::printf("  ratio own/SQLite   %10.2f\n", own / peer);
#else
  std::printf("SQLite: libsqlite3 was not there at build time; skipped\n");
#endif
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
