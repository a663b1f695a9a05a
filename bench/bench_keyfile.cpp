// The own B-tree key files against SQLite and Berkeley DB: N distinct
// 10-digit decimal keys (fixed seed) inserted in their random order into a
// unique index of one 10-character text segment, timed through the flush
// that clears the update mark, then N equal searches in a second shuffled
// order. Ours runs with the exclusive lock (the key rebuild's mode) and the
// pool at its largest count, then again under shared access; the peers run
// with their defaults (SQLite's lookups in one read transaction, as ours
// hold their lock). A timing main, not a test: it prints the times and the
// ratios. Usage: bench_keyfile [N ...] [--no-shared] [--no-peers]
// (N: 300000 and 1000000)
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
#include "bench_dbfile.h"
#include "keyfile_peers.h"

namespace {


struct Run {
  double insert = 0, lookup = 0;
  bool ok = false;
};

// Ours: a handle made as a database open makes it, its key file created as
// the key command creates it.
Run runOwn(const std::string& dir, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
           int shared) {
  Run run;
  std::string name = dir + (shared ? "own-shared" : "own");
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  fs->fieldCount = 1;
  fs->lockState = shared ? DB_LOCK_NONE : DB_LOCK_EXCLUSIVE;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef)));
  h->fields[0].type = DB_T_TEXT;
  h->fields[0].length = 10;
  std::strcpy(h->fields[0].name, "K");
  DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  k->segCount = 1;
  k->segLengths[0] = 10;
  k->suffixLength = 4;
  h->keyDefs = k;
  fs->keyCount = 1;
  ctConfiguredBuffers = CT_POOL_MAX;
  int base = ctSlotOpen(&ctGlobalContext, h);
  CtIndexContext* ctx = ctGlobalContext;
  if (!base || ctIndexCreate(ctx, base, fs->dataPath, 10, 0, 14, 2048, 2) != 0) {
    std::fprintf(stderr, "own: the key file cannot be created\n");
    return run;
  }
  k->keyNumber = static_cast<int16_t>(base);
  if (shared) {
    // Opened again in the shared mode of a shared database.
    ctIndexClose(ctx, base, 0);
    if (ctIndexOpen(ctx, base, fs->dataPath, FM_RW_SHARED) != 0) {
      std::fprintf(stderr, "own: the key file cannot be opened shared\n");
      return run;
    }
  }
  ctx->curHandle = h;
  ctx->curKeyDef = k;
  double t0 = benchNow();
  for (size_t i = 0; i < order.size(); ++i) {
    if (ctAddKey(ctx, base, reinterpret_cast<const uint8_t*>(keys + 10 * order[i]), order[i] + 1) != 0) {
      std::fprintf(stderr, "own: insertion %zu failed with %d\n", i, ctx->error);
      return run;
    }
  }
  if (ctIndexClose(ctx, base, 1) != 0) return run;
  double t1 = benchNow();
  long missed = 0;
  for (int p : probes)
    if (ctSearchEqual(ctx, base, reinterpret_cast<const uint8_t*>(keys + 10 * p)) != p + 1) ++missed;
  double t2 = benchNow();
  if (missed) std::fprintf(stderr, "own: %ld keys not found\n", missed);
  run = {t1 - t0, t2 - t1, missed == 0};
  ctIndexClose(ctx, base, 0);
  ctSlotClose(&ctGlobalContext, base);
  dbHandleUnlink(h);
  ctSlotClose(&ctGlobalContext, 0);
  memFree(&h->fields);
  memFree(&k);
  memFree(&h->cipher);
  memFree(&h->fileState);
  memFree(&h);
  return run;
}

void row(const char* name, const Run& r, const Run& own) {
  if (!r.ok) {
    std::printf("%-22s  (not run)\n", name);
    return;
  }
  std::printf("%-22s  insert %7.3f s  lookup %7.3f s", name, r.insert, r.lookup);
  if (&r != &own && own.ok) std::printf("   ours/peer: insert %.2f  lookup %.2f", own.insert / r.insert, own.lookup / r.lookup);
  std::printf("\n");
}

// One size: distinct 10-digit keys in the order they were drawn, the probes
// in a second order; ours, the peers, and ours again under shared access.
bool runSize(const std::string& dir, long n, int shared, int peers) {
  std::vector<char> keys = benchDrawKeys(n);
  std::vector<int> order(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<int>(i);
  std::vector<int> probes = benchProbeOrder(n);

  std::printf("%ld keys, inserted in random order, then as many equal searches in another\n", n);
  Run own = runOwn(dir, keys.data(), order, probes, 0);
  row("own (exclusive)", own, own);
  Run sql, bdb;
  if (!peers) {
  } else if (peerSqliteAvailable()) {
    sql.ok = peerSqliteRun((dir + "peer.sqlite").c_str(), keys.data(), order, probes, &sql.insert, &sql.lookup);
    row("SQLite", sql, own);
  } else {
    std::printf("SQLite: libsqlite3 was not there at build time; skipped\n");
  }
  if (!peers) {
  } else if (peerBdbAvailable()) {
    bdb.ok = peerBdbRun((dir + "peer.bdb").c_str(), keys.data(), order, probes, &bdb.insert, &bdb.lookup);
    row("Berkeley DB", bdb, own);
  } else {
    std::printf("Berkeley DB: libdb5.3 was not there at build time; skipped\n");
  }
  if (shared) {
    Run sh = runOwn(dir, keys.data(), order, probes, 1);
    row("own (shared access)", sh, sh);
  }
  std::string rm = "rm -f '" + dir + "'*";
  if (std::system(rm.c_str()) != 0) return false;
  return own.ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  int shared = 1, peers = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-shared") == 0) shared = 0;
    else if (std::strcmp(argv[i], "--no-peers") == 0) peers = 0;
    else sizes.push_back(std::atol(argv[i]) > 0 ? std::atol(argv[i]) : 1);
  }
  if (sizes.empty()) sizes = benchSmoke() ? std::vector<long>{2000} : std::vector<long>{300000, 1000000};

  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  bool ok = true;
  for (long n : sizes) ok = runSize(dir, n, shared, peers) && ok;
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
