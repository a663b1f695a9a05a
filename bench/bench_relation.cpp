// The relation run against SQLite and coreutils join. The master has N
// records (100,000 unless given) of k (a unique whole number) and mv (text),
// stored in a shuffled order; the detail has N records of k (drawn from 1.2 N
// values, so about five in six find a master) and dv (text); both have a key
// on k and are shown through their standard views. Timed, in process: the
// relation run (relStart: output database made, rows written, new view
// shown) of kind 0 (pairs, by merge) and kind 2 (masters without a partner),
// median of three. The peers: SQLite (libsqlite3, a file database with an
// index on each k, default journal and sync as our run commits its files)
// with `CREATE TABLE ... AS SELECT ... JOIN` and `... WHERE NOT EXISTS`; and
// `join -t,` (and `join -v 1`) over the same rows as presorted text. Every
// result's row count and sum of k is checked against the drawn rows; a peer
// that differs is not counted. A timing main, not a test.
// Usage: bench_relation [N]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "bench/bench_smoke.h"
#include "bench_dbfile.h"
#include "bench_headless.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/transfer/dbrel.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

struct Side {
  std::vector<long> k;
  std::vector<std::string> text;
};

// A result: its rows and the sum of their k.
struct Result {
  long rows = -1;
  double keySum = 0;
  bool operator==(const Result& o) const { return rows == o.rows && keySum == o.keySum; }
};

Side drawMaster(long n, std::mt19937_64& rng) {
  Side s;
  for (long i = 0; i < n; ++i) s.k.push_back(i);
  std::shuffle(s.k.begin(), s.k.end(), rng);
  char text[16];
  for (long i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "m%llu", static_cast<unsigned long long>(rng() % 1000000000));
    s.text.push_back(text);
  }
  return s;
}

Side drawDetail(long n, long values, std::mt19937_64& rng) {
  Side s;
  for (long i = 0; i < n; ++i) {
    s.k.push_back(static_cast<long>(rng() % static_cast<unsigned long>(values)));
    char text[16];
    std::snprintf(text, sizeof text, "d%llu", static_cast<unsigned long long>(rng() % 1000000000));
    s.text.push_back(text);
  }
  return s;
}

// What kinds 0 and 2 must give, from the drawn rows.
void expected(const Side& m, const Side& d, Result* pairs, Result* alone) {
  std::unordered_map<long, long> count;
  for (long k : d.k) ++count[k];
  *pairs = {0, 0};
  *alone = {0, 0};
  for (long k : m.k) {
    auto it = count.find(k);
    if (it == count.end()) {
      ++alone->rows;
      alone->keySum += static_cast<double>(k);
    } else {
      pairs->rows += it->second;
      pairs->keySum += static_cast<double>(k) * static_cast<double>(it->second);
    }
  }
}

// A database of (k number, a text of 12) with a key on k (unique or not), its
// records stored under the whole-file lock, shared again.
DbHandle* makeDb(const std::string& path, const char* text, const Side& s, bool unique) {
  DbHandle* h = dbHandleCreate(path.c_str(), DB_STORE_OWN, 0);
  if (!h || !fileCreate(&h->fileState->dataFile)) return nullptr;
  h->fileState->fieldCount = 2;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(2 * sizeof(DbFieldDef)));
  h->fields[0] = {8, 0, DB_T_NUMBER, 0, "k"};
  h->fields[1] = {12, 0, DB_T_TEXT, 0, ""};
  std::snprintf(h->fields[1].name, sizeof h->fields[1].name, "%s", text);
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return nullptr;
  DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  for (int16_t& f : k->segFields) f = -1;
  k->segCount = 1;
  k->dupsAllowed = static_cast<int16_t>(unique ? 0 : 1);
  k->suffixLength = 4;
  k->segFields[0] = 0;
  k->segLengths[0] = 8;
  h->fields[0].flags |= DB_FIELD_KEYED;
  h->keyDefs = k;
  h->fileState->keyCount = 1;
  h->fileState->defChanged = 1;
  if (!dbKeyFileCreate(h)) return nullptr;
  for (size_t i = 0; i < s.k.size(); ++i) {
    DbRecBuf* b = dbRecBufClear(h)->curBuf;
    const double v = static_cast<double>(s.k[i]);
    std::memcpy(b->data + h->fields[0].offset, &v, 8);
    b->states[0] = DB_V_NUMBER;
    std::snprintf(reinterpret_cast<char*>(b->data + h->fields[1].offset), 13, "%s", s.text[i].c_str());
    b->states[1] = DB_V_TEXT;
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  dbHandleSave(h);
  dbUnlockFile(h);
  return h;
}

// The standard view of h, named as its view file would be.
DbView* viewOf(DbHandle* h, const std::string& name) {
  DbView* v = vwAlloc(nullptr);
  if (!v || vwBuildStandard(v, h, nullptr, h->cipher) <= 0) return nullptr;
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", name.c_str());
  vwSetCurrent(v);
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  return v;
}

// The rows and key sum of the database the current view shows.
Result shownResult() {
  Result r;
  DbHandle* h = dbCurView ? dbViewHandle(dbCurView, 0) : nullptr;
  if (!h) return r;
  const int held = dbLockFileIfFree(h);  // read whole, not record by record
  r.rows = 0;
  for (int32_t p = 1; p <= h->fileState->recCount; ++p) {
    if (!dbRecFetch(h, p, 0)) {
      r = Result{};
      break;
    }
    double k;
    std::memcpy(&k, h->curBuf->data + h->fields[0].offset, 8);
    ++r.rows;
    r.keySum += k;
  }
  if (held) dbUnlockFile(h);
  return r;
}

// One relation run of kind into a new output database; its time, -1 when it failed.
double ourRun(const std::string& dir, int kind, int run, Result* got) {
  relFree();
  std::snprintf(relDef.rd_file[0].rf_view, REL_VIEW_NAME, "m.vw");
  std::snprintf(relDef.rd_file[1].rf_view, REL_VIEW_NAME, "d.vw");
  relDef.rd_file[0].rf_linktext = memStrDup("k");
  relDef.rd_file[1].rf_linktext = memStrDup("k");
  relDef.rd_kind = static_cast<int16_t>(kind);
  relDef.rd_outname = memStrDup((dir + "out" + std::to_string(kind) + "_" + std::to_string(run)).c_str());
  relDef.rd_outtext = memStrDup("[mv;d.dv]");
  relDef.rd_storage = DB_STORE_OWN;
  if (relCheck(0x1F) != 1 || relCheckNames(nullptr, nullptr) != 1) return -1;
  if (!relDef.rd_file[0].rf_keyctx.keyDef) return -1;  // the master's key must serve the merge
  const double t0 = benchNow();
  const int ok = relStart();
  const double t = benchNow() - t0;
  if (!ok) return -1;
  *got = shownResult();
  return t;
}

#ifdef KORVE_HAVE_SQLITE
// The peer's database: both tables, an index on each k (not timed).
sqlite3* sqliteMake(const std::string& path, const Side& m, const Side& d) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
  sqlite3_exec(db, "CREATE TABLE m(k REAL, mv TEXT); CREATE TABLE d(k REAL, dv TEXT); BEGIN", nullptr, nullptr,
               nullptr);
  for (int side = 0; side < 2; ++side) {
    const Side& s = side ? d : m;
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, side ? "INSERT INTO d VALUES(?, ?)" : "INSERT INTO m VALUES(?, ?)", -1, &ins, nullptr);
    for (size_t i = 0; i < s.k.size(); ++i) {
      sqlite3_bind_double(ins, 1, static_cast<double>(s.k[i]));
      sqlite3_bind_text(ins, 2, s.text[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
  }
  if (sqlite3_exec(db, "CREATE UNIQUE INDEX mk ON m(k); CREATE INDEX dk ON d(k); COMMIT; ANALYZE", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// One statement making table name; its time, -1 on failure; *got its rows and key sum.
double sqliteRun(sqlite3* db, int kind, int run, Result* got) {
  const std::string name = std::string("o") + std::to_string(kind) + "_" + std::to_string(run);
  const std::string sql =
      "CREATE TABLE " + name +
      (kind == 0 ? " AS SELECT m.k, m.mv, d.dv FROM m JOIN d ON d.k = m.k"
                 : " AS SELECT m.k, m.mv FROM m WHERE NOT EXISTS (SELECT 1 FROM d WHERE d.k = m.k)");
  const double t0 = benchNow();
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  const double t = benchNow() - t0;
  if (rc != SQLITE_OK) return -1;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, ("SELECT count(*), total(k) FROM " + name).c_str(), -1, &q, nullptr);
  if (q && sqlite3_step(q) == SQLITE_ROW) {
    got->rows = sqlite3_column_int64(q, 0);
    got->keySum = sqlite3_column_double(q, 1);
  }
  sqlite3_finalize(q);
  return t;
}
#endif

// The side as "k,text" lines in the byte order join wants (k zero-padded).
void writeSorted(const std::string& path, const Side& s) {
  std::vector<std::string> lines;
  lines.reserve(s.k.size());
  char key[24];
  for (size_t i = 0; i < s.k.size(); ++i) {
    std::snprintf(key, sizeof key, "%09ld,", s.k[i]);
    lines.push_back(key + s.text[i]);
  }
  std::sort(lines.begin(), lines.end());
  std::ofstream out(path);
  for (const std::string& l : lines) out << l << '\n';
}

// join over the sorted files; its time, -1 on failure; *got its lines and key sum.
double joinRun(const std::string& dir, int kind, Result* got) {
  const std::string out = dir + "join" + std::to_string(kind) + ".txt";
  const std::string cmd = std::string("LC_ALL=C join -t, ") + (kind == 0 ? "" : "-v 1 ") + "'" + dir + "m.txt' '" +
                          dir + "d.txt' > '" + out + "'";
  const double t0 = benchNow();
  const int st = std::system(cmd.c_str());
  const double t = benchNow() - t0;
  if (st != 0) return -1;
  std::ifstream in(out);
  std::string line;
  got->rows = 0;
  got->keySum = 0;
  while (std::getline(in, line)) {
    ++got->rows;
    got->keySum += std::atof(line.c_str());
  }
  return t;
}

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void report(const char* what, const std::vector<double>& times, bool same, double ours) {
  if (times.empty() || !same) {
    std::printf("%-44s %s; not counted\n", what, times.empty() ? "failed" : "its result differs from ours");
    return;
  }
  const double t = median(times);
  std::printf("%-44s %8.3f s   ours/peer %.2f\n", what, t, t > 0 ? ours / t : 0);
}

int buildName(const char* t, int f, const char* r, void* rec) {
  return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  long n = benchSize(100000L, 500L);
  if (argc > 1 && std::atol(argv[1]) > 0) n = std::atol(argv[1]);
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.c_str());
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  cmdHooks.buildFileName = buildName;
  benchHeadlessOpen();
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);
  // The view files are the database module's documents.
  superModule = 3;
  docUp.module = [] { return 3; };

  std::mt19937_64 rng(20261215);
  const Side master = drawMaster(n, rng);
  const Side detail = drawDetail(n, n + n / 5, rng);
  Result want[3];
  expected(master, detail, &want[0], &want[2]);
  std::printf("master %ld records (unique k), detail %ld records (k of %ld values): %ld pairs, %ld masters alone\n", n,
              n, n + n / 5, want[0].rows, want[2].rows);
  DbHandle* mh = makeDb(dir + "m", "mv", master, true);
  DbHandle* dh = makeDb(dir + "d", "dv", detail, false);
  if (!mh || !dh || !viewOf(mh, dir + "m.vw") || !viewOf(dh, dir + "d.vw")) {
    std::fprintf(stderr, "own: the databases cannot be made\n");
    return 1;
  }
  int fails = 0;
  double ours[3] = {};
  for (int kind : {0, 2}) {
    std::vector<double> times;
    for (int run = 1; run <= 3; ++run) {
      Result got;
      const double t = ourRun(dir, kind, run, &got);
      if (t < 0 || !(got == want[kind])) {
        std::fprintf(stderr, "own: kind %d gave %ld rows (key sum %.0f), not %ld (%.0f)\n", kind, got.rows,
                     got.keySum, want[kind].rows, want[kind].keySum);
        fails = 1;
        break;
      }
      times.push_back(t);
    }
    if (times.empty()) continue;
    ours[kind] = median(times);
    std::printf("%-44s %8.3f s   (%ld rows, median of %zu)\n",
                kind == 0 ? "own: relation kind 0 (pairs, merge)" : "own: relation kind 2 (masters alone)", ours[kind],
                want[kind].rows, times.size());
  }
#ifdef KORVE_HAVE_SQLITE
  if (sqlite3* db = sqliteMake(dir + "peer.db", master, detail)) {
    for (int kind : {0, 2}) {
      std::vector<double> times;
      bool same = true;
      for (int run = 1; run <= 3; ++run) {
        Result got;
        const double t = sqliteRun(db, kind, run, &got);
        if (t < 0) break;
        same = same && got == want[kind];
        times.push_back(t);
      }
      report(kind == 0 ? "SQLite CREATE TABLE AS SELECT JOIN" : "SQLite CREATE TABLE AS SELECT NOT EXISTS", times,
             same, ours[kind]);
    }
    sqlite3_close(db);
  } else {
    std::printf("SQLite: the peer database cannot be made; skipped\n");
  }
#else
  std::printf("SQLite is not built in: no peer\n");
#endif
  if (std::system("command -v join >/dev/null 2>&1") != 0) {
    std::printf("join: not there; skipped\n");
  } else {
    writeSorted(dir + "m.txt", master);
    writeSorted(dir + "d.txt", detail);
    for (int kind : {0, 2}) {
      std::vector<double> times;
      bool same = true;
      for (int run = 1; run <= 3; ++run) {
        Result got;
        const double t = joinRun(dir, kind, &got);
        if (t < 0) break;
        same = same && got == want[kind];
        times.push_back(t);
      }
      report(kind == 0 ? "join on presorted text" : "join -v 1 on presorted text", times, same, ours[kind]);
    }
  }
  relFree();
  dbCurView = nullptr;
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return fails;
}
