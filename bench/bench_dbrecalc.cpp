// RECALC of a calculated database field against SQLite's UPDATE. A database of
// N records (qty a whole number, price a number with 2 decimals, total an
// empty number) is shown in its standard view, whose total item is given the
// calculation qty*price; RECALC (dbRecalcAll) then computes and writes total
// for every record. In the same run SQLite (libsqlite3) holds the same rows in
// a table and runs `UPDATE t SET total = qty*price` in one transaction.
// Timed: the RECALC with the file's buffers written out (ours) and the
// transaction (SQLite, synchronous off: neither side waits for the disk);
// the filling of the files is not. Every run is checked: each of our records
// read back holds qty*price, and the sums of total agree with SQLite's.
// A timing main, not a test. Usage: bench_dbrecalc [N]  (N: 100000)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_dbfile.h"
#include "bench_headless.h"
#include "bench_smoke.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbnavcmd.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/values/langup.h"
#include "supervisor/base/state.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "../tests/db/views/calc_support.h"
#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

struct Row {
  double qty, price;
};

std::vector<Row> drawRows(long n) {
  std::mt19937_64 rng(20261215);
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i)
    rows.push_back({static_cast<double>(1 + rng() % 1000), static_cast<double>(rng() % 100000) / 100.0});
  return rows;
}

void putNumber(DbHandle* h, int f, double v) {
  std::memcpy(h->curBuf->data + h->fields[f].offset, &v, 8);
  h->curBuf->states[f] = DB_V_NUMBER;
}

DbHandle* makeDb(const std::string& name, const std::vector<Row>& rows) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  if (!h || !fileCreate(&h->fileState->dataFile)) return nullptr;
  h->fileState->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  h->fields[0] = {8, 0, DB_T_NUMBER, 0, "qty"};
  h->fields[1] = {8, 0, DB_T_NUMBER, 0, "price"};
  h->fields[2] = {8, 0, DB_T_NUMBER, 0, "total"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return nullptr;
  if (dbLockFile(h) != 0) return nullptr;
  for (const Row& r : rows) {
    dbRecBufClear(h);
    putNumber(h, 0, r.qty);
    putNumber(h, 1, r.price);
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  dbHandleSave(h);
  dbUnlockFile(h);  // RECALC takes its record locks itself
  return h;
}

// Our records read back: whether each total is qty*price; the sum of totals.
bool checkOurs(DbHandle* h, long n, double* sum) {
  *sum = 0;
  for (int32_t p = 1; p <= n; ++p) {
    if (!dbRecFetch(h, p, 0)) return false;
    double q, pr, t;
    std::memcpy(&q, h->curBuf->data + h->fields[0].offset, 8);
    std::memcpy(&pr, h->curBuf->data + h->fields[1].offset, 8);
    std::memcpy(&t, h->curBuf->data + h->fields[2].offset, 8);
    if (h->curBuf->states[2] != DB_V_NUMBER || t != q * pr) return false;
    *sum += t;
  }
  return true;
}

#ifdef KORVE_HAVE_SQLITE
// SQLite's UPDATE in one transaction; its time, -1 on failure; *sum the sum
// of total after it.
double sqliteRecalc(const std::string& path, const std::vector<Row>& rows, double* sum) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE t(qty REAL, price REAL, total REAL); BEGIN", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(qty, price) VALUES(?, ?)", -1, &ins, nullptr);
  for (const Row& r : rows) {
    sqlite3_bind_double(ins, 1, r.qty);
    sqlite3_bind_double(ins, 2, r.price);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double t0 = benchNow();
  const int rc = sqlite3_exec(db, "BEGIN; UPDATE t SET total = qty*price; COMMIT", nullptr, nullptr, nullptr);
  const double t1 = benchNow();
  *sum = 0;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT total FROM t", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) *sum += sqlite3_column_double(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return rc == SQLITE_OK ? t1 - t0 : -1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  long n = benchSize(100000L, 500L);
  if (argc > 1 && std::atol(argv[1]) > 0) n = std::atol(argv[1]);
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  benchHeadlessOpen();
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);

  const std::vector<Row> rows = drawRows(n);
  std::printf("%ld records (qty whole number, price 2 decimals, total = qty*price)\n", n);
  DbHandle* h = makeDb(dir + "stock", rows);
  DbView* v = h ? vwAlloc(nullptr) : nullptr;
  if (!v || vwBuildStandard(v, h, nullptr, h->cipher) <= 0) {
    std::fprintf(stderr, "own: the database cannot be made\n");
    return 1;
  }
  dbCurView = v;
  dbCurHandle = h;
  // Field names in expressions, as the database module reads them.
  superModule = 3;
  langUp.activeModule = [] { return 3; };
  dbFieldHooksInstall();
  if (!vwTestGiveCalculation(v, 2, "[qty]*[price]")) {
    std::fprintf(stderr, "own: the calculation does not compile\n");
    return 1;
  }
  dbRecRefresh(v, 0);
  const double t0 = benchNow();
  const int ran = dbRecalcAll();
  dbHandleSave(h);
  const double ours = benchNow() - t0;
  double ourSum = 0;
  const bool good = ran && checkOurs(h, n, &ourSum);
  std::printf("%-34s %8.3f s%s\n", "own: RECALC", ours, good ? "" : "   (WRONG RESULT)");
  int fails = !good;
#ifdef KORVE_HAVE_SQLITE
  double peerSum = 0;
  const double peer = sqliteRecalc(dir + "peer.db", rows, &peerSum);
  const bool same = peer >= 0 && std::fabs(peerSum - ourSum) <= 1e-9 * std::fabs(peerSum);
  if (!same) {
    fails |= peer >= 0;
    std::printf("sqlite3 UPDATE: %s; not compared\n", peer < 0 ? "failed" : "its totals differ from ours");
  } else {
    std::printf("%-34s %8.3f s   ours/peer %.2f (goal at most 2)\n", "sqlite3 UPDATE in a transaction", peer,
                ours / peer);
  }
#else
  std::printf("SQLite is not built in: no peer\n");
#endif
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  if (fails) std::fprintf(stderr, "own: a record read back does not hold qty*price\n");
  return fails;
}
