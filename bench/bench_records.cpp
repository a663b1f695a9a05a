// Records with their keys against SQLite and Berkeley DB: N distinct
// 10-digit keys (the key-file benchmark's keys, drawn the same way, in the
// same order), each stored with a 100-character text value as a new record
// of a database with fields k (text, 10) and v (text, 100) and a unique key
// on k, under the exclusive lock; timed through the SAVE that writes and
// syncs the position, data and key files, and the close. Then N lookups in a
// second shuffled order, each an equal search and a record read. The peers
// store the same pairs in one transaction timed through the commit or sync
// that reaches the medium, and look them up (SQLite in one read transaction,
// as ours hold their lock). Every lookup of every engine is checked against
// the stored value; an engine whose answers differ is not counted. In process,
// warm: the files stay in the system's cache. Then ours under shared access
// (N / 10 records unless given; no peer). A timing main, not a test.
// Usage: bench_records [N ...] [--shared N] [--no-peers]  (N: 300000 and 1000000)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_keys.h"
#include "bench/bench_smoke.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "bench_dbfile.h"
#include "keyfile_peers.h"

namespace {

enum : int { VALUE_SIZE = 100 };



struct Run {
  double insert = 0, lookup = 0;
  bool ok = false;
};

void putText(DbHandle* h, int field, const char* text, size_t n) {
  char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[field].offset);
  std::memcpy(p, text, n);
  p[n] = 0;
  h->curBuf->states[field] = DB_V_TEXT;
}

// The database with its key file, as the create and key commands make them.
DbHandle* makeDatabase(const std::string& name) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  fs->fieldCount = 2;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(2 * sizeof(DbFieldDef)));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {VALUE_SIZE, 0, DB_T_TEXT, 0, "v"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return nullptr;
  return benchAddTextKey(h, 0);
}

DbHandle* openDatabase(const std::string& name, int exclusive) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  if (dbDefRead(h, FM_RW_SHARED, nullptr) != 0) return nullptr;
  if (exclusive && dbLockFile(h) != 0) return nullptr;
  return h;
}

void closeDatabase(DbHandle* h) {
  dbHandleClose(h);
  memFree(&h);
}

Run runOwn(const std::string& dir, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
           int shared) {
  Run run;
  std::string name = dir + (shared ? "recs-shared" : "recs");
  DbHandle* h = makeDatabase(name);
  if (!h) {
    std::fprintf(stderr, "own: the database cannot be made\n");
    return run;
  }
  if (shared) {
    // Made under the exclusive lock; stored into under shared access.
    closeDatabase(h);
    h = openDatabase(name, 0);
    if (!h) return run;
  }
  char value[256];
  double t0 = benchNow();
  for (int i : order) {
    dbRecBufClear(h);
    putText(h, 0, keys + 10 * static_cast<size_t>(i), 10);
    peerValueText(value, i, VALUE_SIZE);
    putText(h, 1, value, VALUE_SIZE);
    if (!dbRecWrite(h, 1)) {
      std::fprintf(stderr, "own: store of %d failed\n", i);
      return run;
    }
  }
  // SAVE: entries, records, header and key file reach the medium.
  dbHandleSave(h);
  closeDatabase(h);
  double t1 = benchNow();
  h = openDatabase(name, !shared);
  if (!h) return run;
  CtIndexContext* ctx = ctGlobalContext;
  DbKeyDef* k = h->keyDefs;
  long missed = 0;
  double t2 = benchNow();
  for (int p : probes) {
    ctx->curHandle = h;
    ctx->curKeyDef = k;
    int32_t r = ctSearchEqual(ctx, k->keyNumber, reinterpret_cast<const uint8_t*>(keys + 10 * static_cast<size_t>(p)));
    h->curBuf->recNumber = r;
    if (r <= 0 || !dbRecRead(h, 0)) {
      ++missed;
      continue;
    }
    peerValueText(value, p, VALUE_SIZE);
    if (std::memcmp(h->curBuf->data + h->fields[1].offset, value, VALUE_SIZE) != 0) ++missed;
  }
  double t3 = benchNow();
  closeDatabase(h);
  if (missed) std::fprintf(stderr, "own: %ld records not found\n", missed);
  run = {t1 - t0, t3 - t2, missed == 0};
  return run;
}

void row(const char* name, const Run& r, const Run& own) {
  if (!r.ok) {
    std::printf("%-24s  (not counted: it did not run, or an answer differed)\n", name);
    return;
  }
  std::printf("%-24s  insert %7.3f s  lookup %7.3f s", name, r.insert, r.lookup);
  if (&r != &own && own.ok) std::printf("   ours/peer: insert %.2f  lookup %.2f", own.insert / r.insert, own.lookup / r.lookup);
  std::printf("\n");
}

// n distinct 10-digit keys in the order drawn, and the probes in another order.
void makeKeys(long n, std::vector<char>* keys, std::vector<int>* order, std::vector<int>* probes) {
  *keys = benchDrawKeys(n);
  order->resize(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) (*order)[static_cast<size_t>(i)] = static_cast<int>(i);
  *probes = benchProbeOrder(n);
}

// One size: ours, then each peer with the same pairs and probes.
bool runSize(const std::string& dir, long n, int peers) {
  std::vector<char> keys;
  std::vector<int> order, probes;
  makeKeys(n, &keys, &order, &probes);
  std::printf("%ld records of a 10-digit key and a %d-character value, stored in random order,\n"
              "then as many equal searches with a record read in another\n", n, VALUE_SIZE);
  Run own = runOwn(dir, keys.data(), order, probes, 0);
  row("own (exclusive)", own, own);
  if (peers) {
    Run sql, bdb;
    if (peerSqliteAvailable()) {
      sql.ok = peerSqliteRun((dir + "peer.sqlite").c_str(), keys.data(), order, probes, &sql.insert, &sql.lookup,
                             VALUE_SIZE);
      row("SQLite", sql, own);
    } else {
      std::printf("SQLite: libsqlite3 was not there at build time; skipped\n");
    }
    if (peerBdbAvailable()) {
      bdb.ok = peerBdbRun((dir + "peer.bdb").c_str(), keys.data(), order, probes, &bdb.insert, &bdb.lookup,
                          VALUE_SIZE);
      row("Berkeley DB", bdb, own);
    } else {
      std::printf("Berkeley DB: libdb5.3 was not there at build time; skipped\n");
    }
  }
  std::string rm = "rm -f '" + dir + "'*";
  if (std::system(rm.c_str()) != 0) return false;
  return own.ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  long sharedN = -1;
  int peers = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peers") == 0) peers = 0;
    else if (std::strcmp(argv[i], "--shared") == 0 && i + 1 < argc) sharedN = std::atol(argv[++i]);
    else sizes.push_back(std::atol(argv[i]) > 0 ? std::atol(argv[i]) : 1);
  }
  if (sizes.empty()) sizes = benchSmoke() ? std::vector<long>{2000} : std::vector<long>{300000, 1000000};
  if (sharedN < 0) sharedN = sizes.front() / 10;

  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  ctConfiguredBuffers = CT_POOL_MAX;

  bool ok = true;
  for (long n : sizes) ok = runSize(dir, n, peers) && ok;
  if (sharedN > 0) {
    std::vector<char> keys;
    std::vector<int> order, probes;
    makeKeys(sharedN, &keys, &order, &probes);
    Run sh = runOwn(dir, keys.data(), order, probes, 1);
    char label[48];
    std::snprintf(label, sizeof label, "own (shared, %ld)", sharedN);
    row(label, sh, sh);
  }
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
