// Records of a local kit database (the kit engine over SQLite, reached
// through the storage layer) against SQLite used directly: N distinct
// 10-digit keys (the record benchmark's keys, drawn the same way, in the same
// order), each stored with a 100-character text as a new record of a
// database with fields k (text, 10) and v (text, 100) and a unique key on k,
// under the exclusive lock, in one transaction timed through its commit.
// Then N lookups in a second shuffled order, each an equal search and a
// record read. The peer is a rowid table of k and v with a unique index on k,
// the same pairs stored in one transaction timed through its commit, then
// looked up with one SELECT each in one read transaction (ours hold their
// lock). Both run with SQLite's default durability and the same page cache
// (the kit's two files have 64 MiB each, the peer's one file 128 MiB).
// Every lookup of both is checked against the stored value; a side whose
// answers differ is not counted. In process, warm. A timing main, not a test.
// Usage: bench_kit [N ...]  (N: 1000000)
#include <sqlite3.h>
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
#include "bench_dbfile.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "isam/isam.h"

namespace {

enum : int { KEY = 10, VALUE = 100 };

struct Run {
  double insert = 0, lookup = 0;
  bool ok = false;
};

void valueText(char* out, int i) {
  for (int c = 0; c < VALUE; ++c) out[c] = static_cast<char>('a' + (i * 7 + c) % 26);
}

// n distinct 10-digit keys in the order drawn, and the probes in another order.
void makeKeys(long n, std::vector<char>* keys, std::vector<int>* probes) {
  *keys = benchDrawKeys(n);
  *probes = benchProbeOrder(n);
}

void putText(DbHandle* h, int field, const char* text, size_t n) {
  char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[field].offset);
  std::memcpy(p, text, n);
  p[n] = 0;
  h->curBuf->states[field] = DB_V_TEXT;
}

void closeDatabase(DbHandle* h) {
  dbHandleClose(h);
  memFree(&h);
}

// The kit database of k and v keyed uniquely on k, made as the create and
// key commands make it, then opened again and held exclusively; nullptr
// when it cannot be made.
DbHandle* makeKitDatabase(const std::string& name) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_KIT, 0);
  DbFileState* fs = h->fileState;
  fs->fieldCount = 2;
  fs->fixedRecords = 1;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(2 * sizeof(DbFieldDef)));
  h->fields[0] = {KEY, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {VALUE, 0, DB_T_TEXT, 0, "v"};
  auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  k->segCount = 1;
  k->segFields[0] = 0;
  k->segLengths[0] = KEY;
  for (int s = 1; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = -1;
  h->keyDefs = k;
  h->fields[0].flags |= DB_FIELD_KEYED;
  fs->keyCount = 1;
  fs->defChanged = 1;
  const int saved = dbDefSave(h, 1);
  closeDatabase(h);
  if (saved != 1) return nullptr;
  h = dbHandleCreate(name.c_str(), DB_STORE_KIT, 0);
  if (dbDefRead(h, FM_RW_SHARED, nullptr) != 0 || dbLockFile(h) != 0 || !h->keyDefs) {
    closeDatabase(h);
    return nullptr;
  }
  return h;
}

Run runKit(const std::string& dir, const std::vector<char>& keys, const std::vector<int>& probes) {
  Run run;
  DbHandle* h = makeKitDatabase(dir + "kit");
  if (!h) {
    std::fprintf(stderr, "kit: the database cannot be made\n");
    return run;
  }
  DbFileState* fs = h->fileState;
  const long n = static_cast<long>(probes.size());
  char value[VALUE];
  bool ok = true;
  double t0 = benchNow();
  // One transaction around the stores, begun and committed as the
  // transaction command does.
  ok = dbKit.txBegin(fcSession(fs)) != 0;
  if (ok) fs->txActive = 1;
  for (long i = 0; ok && i < n; ++i) {
    dbRecBufClear(h);
    putText(h, 0, &keys[static_cast<size_t>(i) * KEY], KEY);
    valueText(value, static_cast<int>(i));
    putText(h, 1, value, VALUE);
    if (!dbRecWrite(h, 1)) {
      std::fprintf(stderr, "kit: store of %ld failed\n", i);
      ok = false;
    }
  }
  if (ok) {
    dbTxCommitKit(h);
    ok = fs->txActive == 0;
  }
  run.insert = benchNow() - t0;
  CtIndexContext ctx{};
  ctx.curHandle = h;
  const int kn = h->keyDefs->keyNumber;
  long missed = 0;
  t0 = benchNow();
  for (long j = 0; ok && j < n; ++j) {
    const int i = probes[static_cast<size_t>(j)];
    uint8_t k[CT_KEY_BUF] = {};
    std::memcpy(k, &keys[static_cast<size_t>(i) * KEY], KEY);
    int32_t r = ctSearchEqual(&ctx, kn, k);
    h->curBuf->recNumber = r;
    if (r <= 0 || !dbRecRead(h, 0)) {
      ++missed;
      continue;
    }
    valueText(value, i);
    if (std::memcmp(h->curBuf->data + h->fields[1].offset, value, VALUE) != 0) ++missed;
  }
  run.lookup = benchNow() - t0;
  closeDatabase(h);
  if (missed) std::fprintf(stderr, "kit: %ld lookups answered wrongly\n", missed);
  run.ok = ok && missed == 0;
  return run;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Run runPeer(const std::string& dir, const std::vector<char>& keys, const std::vector<int>& probes) {
  Run run;
  const long n = static_cast<long>(probes.size());
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "peer.sqlite").c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return run;
  }
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* sel = nullptr;
  bool ok = exec(db, "PRAGMA cache_size=-131072") && exec(db, "CREATE TABLE t(k TEXT NOT NULL, v TEXT NOT NULL)") &&
            exec(db, "CREATE UNIQUE INDEX t_k ON t(k)") &&
            sqlite3_prepare_v2(db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &ins, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &sel, nullptr) == SQLITE_OK;
  char value[VALUE];
  double t0 = benchNow();
  ok = ok && exec(db, "BEGIN");
  for (long i = 0; ok && i < n; ++i) {
    sqlite3_bind_text(ins, 1, &keys[static_cast<size_t>(i) * KEY], KEY, SQLITE_STATIC);
    valueText(value, static_cast<int>(i));
    sqlite3_bind_text(ins, 2, value, VALUE, SQLITE_STATIC);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  ok = ok && exec(db, "COMMIT");
  run.insert = benchNow() - t0;
  if (!ok) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  long missed = 0;
  t0 = benchNow();
  ok = ok && exec(db, "BEGIN");
  for (long j = 0; ok && j < n; ++j) {
    const int i = probes[static_cast<size_t>(j)];
    sqlite3_bind_text(sel, 1, &keys[static_cast<size_t>(i) * KEY], KEY, SQLITE_STATIC);
    valueText(value, i);
    if (sqlite3_step(sel) != SQLITE_ROW || sqlite3_column_bytes(sel, 0) != VALUE ||
        std::memcmp(sqlite3_column_text(sel, 0), value, VALUE) != 0)
      ++missed;
    sqlite3_reset(sel);
  }
  ok = ok && exec(db, "COMMIT");
  run.lookup = benchNow() - t0;
  sqlite3_finalize(ins);
  sqlite3_finalize(sel);
  sqlite3_close(db);
  if (missed) std::fprintf(stderr, "sqlite: %ld lookups answered wrongly\n", missed);
  run.ok = ok && missed == 0;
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

DbKitSettings localSettings() { return {0, "", 0, ""}; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]) > 0 ? std::atol(argv[i]) : 1);
  if (sizes.empty()) sizes = benchSmoke() ? std::vector<long>{2000} : std::vector<long>{1000000};

  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  // The local kit engine, with no server settings.
  dbKit = isamKitCalls;
  fcUp.settings = localSettings;
  fcBridgeReset();

  bool ok = true;
  for (long n : sizes) {
    std::vector<char> keys;
    std::vector<int> probes;
    makeKeys(n, &keys, &probes);
    std::printf("%ld records of a 10-digit key and a %d-character value, stored in random order in one\n"
                "transaction, then as many equal searches with a record read in another order\n", n, VALUE);
    Run kit = runKit(dir, keys, probes);
    row("local kit (exclusive)", kit, kit);
    Run peer = runPeer(dir, keys, probes);
    row("SQLite", peer, kit);
    ok = ok && kit.ok && peer.ok;
    fcBridgeReset();
    const std::string rm = "rm -f '" + dir + "'*";
    if (std::system(rm.c_str()) != 0) ok = false;
  }
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return ok ? 0 : 1;
}
