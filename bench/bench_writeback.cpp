// Records written back through a view against SQLite and our raw record
// store: N new records of a database with fields n (counter), k (text 10,
// unique key) and v (number), under the exclusive lock. Through the view,
// each record is made by setting k and v with vwSetItemValue and written
// back with vwWriteRecord (counter numbered, unique key checked, stored);
// the raw store puts the same values into the record buffer and stores it
// with dbRecWrite, as the records benchmark does. Both are timed through the
// SAVE that writes and syncs the files. SQLite inserts the same rows into
// t(n INTEGER, k TEXT UNIQUE, v REAL) with one prepared statement in one
// transaction, timed through its commit. Every run is checked: our records
// are read back by key with their counter and value. A timing main, not a test.
// Usage: bench_writeback [N ...]  (N: 100000; a smoke run: 2000, one round)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "bench_dbfile.h"
#include "bench_smoke.h"
#include "keyfile_peers.h"
#include "lang/functions/fn_text.h"
#include "lang/values/value.h"

namespace {



// The database n (counter), k (text 10, unique key), v (number), with its key
// file, under the exclusive lock.
DbHandle* makeDatabase(const std::string& name) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  h->fields[0] = {8, 0, DB_T_AUTONUM, 0, "n"};
  h->fields[1] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[2] = {8, 0, DB_T_NUMBER, 0, "v"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return nullptr;
  return benchAddTextKey(h, 1);
}

void closeDatabase(DbHandle* h) {
  dbHandleClose(h);
  memFree(&h);
}

// A view over h with the three fields as items 0, 1, 2.
DbView* makeView(DbHandle* h) {
  DbView* v = vwAlloc(nullptr);
  if (!v || !vwAddFileSlot(v, h)) return nullptr;
  vwPartGrow(&v->vw_items, 3 * sizeof(DbViewItem), 0);
  v->vw_nitems = 3;
  for (int i = 0; i < 3; ++i) {
    DbViewItem& it = v->vw_items[i];
    it.vi_flags = static_cast<uint16_t>(DB_ITEM_FIELD | ((h->fields[i].type & 7) << 10));
    it.vi_fileslot = 0;
    it.vi_fieldno = static_cast<int16_t>(i);
    it.vi_width = static_cast<int16_t>(h->fields[i].length);
    it.vi_text = static_cast<char*>(memAllocZero(4));
    it.vi_text[0] = h->fields[i].name[0];
  }
  return v;
}

// Every key found with its counter (the order of storing) and its value.
bool check(DbHandle* h, const char* keys, const std::vector<int>& order) {
  CtIndexContext* ctx = ctGlobalContext;
  long bad = 0;
  for (size_t j = 0; j < order.size(); ++j) {
    const int i = order[j];
    ctx->curHandle = h;
    ctx->curKeyDef = h->keyDefs;
    const int32_t r = ctSearchEqual(ctx, h->keyDefs->keyNumber, reinterpret_cast<const uint8_t*>(keys + 10 * static_cast<size_t>(i)));
    h->curBuf->recNumber = r;
    double n = 0, x = 0;
    if (r > 0 && dbRecRead(h, 0)) {
      std::memcpy(&n, h->curBuf->data + h->fields[0].offset, 8);
      std::memcpy(&x, h->curBuf->data + h->fields[2].offset, 8);
    }
    if (r <= 0 || n != static_cast<double>(j + 1) || x != i + 0.5) ++bad;
  }
  if (bad) std::fprintf(stderr, "%ld records not as stored\n", bad);
  return bad == 0;
}

double runView(const std::string& dir, const char* keys, const std::vector<int>& order, bool* ok) {
  const std::string name = dir + "view";
  DbHandle* h = makeDatabase(name);
  DbView* v = h ? makeView(h) : nullptr;
  *ok = false;
  if (!v) return 0;
  DbHandle* vh = v->vw_files[0];
  char key[11] = {};
  long failed = 0;
  const double t0 = benchNow();
  for (int i : order) {
    dbRecBufClear(vh);
    std::memcpy(key, keys + 10 * static_cast<size_t>(i), 10);
    const double x = i + 0.5;
    vwSetItemValue(v, 1, key, DB_V_TEXT);
    vwSetItemValue(v, 2, &x, DB_V_NUMBER);
    if (!vwWriteRecord(v)) ++failed;
  }
  dbHandleSave(vh);
  const double t1 = benchNow();
  *ok = failed == 0 && check(vh, keys, order);
  vwFree(v);
  closeDatabase(h);
  return t1 - t0;
}

double runRaw(const std::string& dir, const char* keys, const std::vector<int>& order, bool* ok) {
  const std::string name = dir + "raw";
  DbHandle* h = makeDatabase(name);
  *ok = false;
  if (!h) return 0;
  long failed = 0;
  const double t0 = benchNow();
  for (int i : order) {
    dbRecBufClear(h);
    char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset);
    std::memcpy(p, keys + 10 * static_cast<size_t>(i), 10);
    p[10] = 0;
    h->curBuf->states[1] = DB_V_TEXT;
    const double x = i + 0.5;
    std::memcpy(h->curBuf->data + h->fields[2].offset, &x, 8);
    h->curBuf->states[2] = DB_V_NUMBER;
    if (!dbRecWrite(h, 1)) ++failed;
  }
  dbHandleSave(h);
  const double t1 = benchNow();
  *ok = failed == 0 && check(h, keys, order);
  closeDatabase(h);
  return t1 - t0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]) > 0 ? std::atol(argv[i]) : 1);
  if (sizes.empty()) sizes = {benchSize(100000L, 2000L)};
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  ctConfiguredBuffers = CT_POOL_MAX;
  calcStacksInit(100, 2048);
  calcFormatServicesInstall();  // the number texts as the program makes them
  vwOpsInstall();

  bool allOk = true;
  for (long n : sizes) {
    // n distinct 10-digit keys in a random order.
    std::vector<int> order(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(20261214));
    std::vector<char> keys(static_cast<size_t>(n) * 10 + 1);
    for (long i = 0; i < n; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%010ld", (i * 7919L + 12345L) % 10000000000L);
      std::memcpy(&keys[static_cast<size_t>(i) * 10], text, 10);
    }
    std::printf("%ld new records (n counter, k text 10 unique, v number), exclusive access\n", n);
    // Each engine twice, in turns, the better time counted: the first run of
    // the process also pays for warming the caches.
    bool okView = true, okRaw = true, okSql = peerSqliteAvailable();
    double tView = 1e9, tRaw = 1e9, tSql = 1e9;
    for (int round = 0; round < benchSize(2, 1); ++round) {
      bool ok = false;
      tRaw = std::min(tRaw, runRaw(dir, keys.data(), order, &ok));
      okRaw = okRaw && ok;
      tView = std::min(tView, runView(dir, keys.data(), order, &ok));
      okView = okView && ok;
      double t = 0;
      if (okSql) {
        okSql = peerSqliteRowsRun((dir + "peer" + std::to_string(round) + ".sqlite").c_str(), keys.data(), order, &t);
        tSql = std::min(tSql, t);
      }
      const std::string rm = "rm -f '" + dir + "'*";
      if (std::system(rm.c_str()) != 0) return 1;
    }
    std::printf("view write-back %8.3f s%s\n", tView, okView ? "" : "  (not counted: a record differed)");
    std::printf("raw record store %7.3f s%s\n", tRaw, okRaw ? "" : "  (not counted: a record differed)");
    if (okSql)
      std::printf("SQLite           %7.3f s\n", tSql);
    else
      std::printf("SQLite: not run (libsqlite3 missing at build time, or a row failed)\n");
    if (okView && okRaw) std::printf("view / raw    %.2f (goal at most 1.25)\n", tView / tRaw);
    if (okView && okSql) std::printf("view / SQLite %.2f (goal at most 1.5)\n", tView / tSql);
    allOk = allOk && okView && okRaw;
    const std::string rm = "rm -f '" + dir + "'*";
    if (std::system(rm.c_str()) != 0) return 1;
  }
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return allOk ? 0 : 1;
}
