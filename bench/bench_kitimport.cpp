// Imports into kit databases against the sqlite3 shell, three rounds, ours
// and the peer side by side in each.
// - Comma IMPORT of N lines (200,000 unless given; a 10-digit key, a number
//   and a 100-character quoted text) into a new local kit database whose key
//   on the first field is unique (made by converting an empty own database
//   with that key, and its view loaded). The peer: `.import --csv` of the same file into a table
//   of the same columns with a unique index on the key.
// - dBASE IMPORT of M records (100,000 unless given; name C(20), qty
//   N(10,2), born D, ok L) into a new local kit database. The kit database
//   holds the serial index alone; the peer: `.import --csv` of the same
//   records written as comma text into a table of the same columns (its
//   rowid the serial).
// Each round takes five samples of each import, ours and the peer's in
// turn, and compares the medians: wall seconds (the goal) and processor
// seconds (ours: this process during the import; the peer: the shell and
// sqlite3 it starts), which follow the machine's load less. The worst
// round's wall ratio is the figure. Every count is checked against the rows
// by sqlite3 reading the kit data file; a missing sqlite3 fails the run. A
// timing main, not a test.
// Usage: bench_kitimport [N [M [SAMPLES]]]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench_dbf_rows.h"
#include "bench_dbfile.h"
#include "bench_views_free.h"
#include "bench_headless.h"
#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/transfer/dbimport.h"
#include "db/transfer/dbstorconv.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "isam/isam.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "platform/scrollbar.h"

namespace {

// A timed run: wall and processor seconds; wall < 0 when it failed.
struct Sample {
  double wall = -1, cpu = 0;
};

double cpuOf(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void writeCsv(const std::string& path, long n) {
  std::mt19937_64 rng{20261216};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::ofstream out(path, std::ios::binary);
  for (long i = 0; i < n; ++i) {
    // Distinct keys in a scattered order.
    const unsigned long long k = (static_cast<unsigned long long>(i) * 2654435761ULL + 12345) % 10000000000ULL;
    char text[101];
    for (int c = 0; c < 100; ++c) text[c] = letters[rng() % (sizeof letters - 1)];
    text[100] = 0;
    char line[160];
    const int len = std::snprintf(line, sizeof line, "%010llu,%.2f,\"%s\"\n", k,
                                  static_cast<double>(rng() % 10000000) / 100.0, text);
    out.write(line, len);
  }
}

// The empty own database KEY T(10) unique, N, TEXT T(100), saved.
int makeOwn(const std::string& stem) {
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return 0;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 3));
  const struct {
    const char* name;
    uint8_t type;
    int16_t length;
  } defs[] = {{"KEY", DB_T_TEXT, 10}, {"N", DB_T_NUMBER, 8}, {"TEXT", DB_T_TEXT, 100}};
  for (int i = 0; i < 3; ++i) {
    nstrncpy(h->fields[i].name, defs[i].name, DB_FIELD_NAME - 1);
    h->fields[i].type = defs[i].type;
    h->fields[i].length = defs[i].length;
  }
  h->recLength = 4 + 118 + 3;
  h->fileState->fieldCount = 3;
  int ok = fileCreate(&h->fileState->dataFile) && dbDefReread(h, FM_RW_SHARED, nullptr);
  if (ok) {
    auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    for (int16_t& f : k->segFields) f = -1;
    k->segCount = 1;
    k->segFields[0] = 0;
    k->segLengths[0] = 10;
    k->suffixLength = 4;
    h->keyDefs = k;
    h->fileState->keyCount = 1;
    h->fields[0].flags |= DB_FIELD_KEYED;
    ok = dbKeyFileCreate(h);
    h->fileState->defChanged = 1;
    ok = ok && dbDefReread(h, FM_RW_SHARED, nullptr);
  }
  dbHandleSave(h);
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

int runImport(std::vector<uint8_t> code) {
  cmdCursor = code.data();
  const int done = dbImport(30);
  cmdCursor = nullptr;
  return done;
}

// The first number the sqlite3 tool prints for sql on db, -1 when none.
long sqliteNumber(const std::string& db, const std::string& sql) {
  long v = -1;
  if (FILE* p = popen(("sqlite3 '" + db + "' \"" + sql + "\"").c_str(), "r")) {
    if (std::fscanf(p, "%ld", &v) != 1) v = -1;
    pclose(p);
  }
  return v;
}

// `.import --csv` of csv into table t of a new database db made by make.
Sample peerImport(const std::string& db, const std::string& make, const std::string& csv, long* count) {
  ::unlink(db.c_str());
  *count = -1;
  Sample t;
  if (std::system(("sqlite3 '" + db + "' \"" + make + "\"").c_str()) != 0) return t;
  const double c0 = cpuOf(RUSAGE_CHILDREN);
  t.wall = benchTimeShell("sqlite3 '" + db + "' \".import --csv " + csv + " t\"");
  t.cpu = cpuOf(RUSAGE_CHILDREN) - c0;
  *count = sqliteNumber(db, "select count(*) from t");
  ::unlink(db.c_str());
  return t;
}

// Removes the files of a stem.
void removeStem(const std::string& stem) {
  for (const char* ext : {".fdb", ".fky", ".vws", ".db", ".key", ".dbf"}) ::unlink((stem + ext).c_str());
}

// A comma import into a new kit database with a unique key; the seconds of
// the import (the kit database made before the clock starts), wall -1 on
// failure. The files are removed after the check.
Sample kitComma(const std::string& dir, const std::string& tag, const std::string& csv, long n) {
  const std::string own = dir + "empty" + tag, kit = dir + "kc" + tag;
  Sample t;
  if (!makeOwn(own)) return t;
  std::vector<uint8_t> conv = {DB_CONV_FROM_OWN};
  benchTextParam(conv, own);
  benchTextParam(conv, kit);
  conv.push_back(DB_CONV_TO_KIT);
  conv.push_back(0);
  if (!runImport(conv)) return t;
  // The conversion leaves the copy closed: its view is loaded as VIEW LOAD
  // loads it, and the import goes into that view's database.
  DbView* view = vwAlloc(nullptr);
  if (!view) return t;
  std::snprintf(view->vw_name, sizeof view->vw_name, "%s", (kit + ".vws").c_str());
  if (!vwReadFile(view, nullptr, 0) || !vwSetCurrent(view)) {
    viewsFree();
    return t;
  }
  dbRecRefresh(view, 0);
  std::vector<uint8_t> code = {0};
  benchTextParam(code, csv);
  benchTextParam(code, "[KEY;N;TEXT]");
  code.push_back(0);
  const double c0 = cpuOf(RUSAGE_SELF), t0 = benchNow();
  const int done = runImport(code);
  const double wall = benchNow() - t0, cpu = cpuOf(RUSAGE_SELF) - c0;
  const long stored = dbCurView ? dbCurView->vw_files[0]->fileState->recCount : -1;
  viewsFree();
  const long counted = sqliteNumber(kit + ".fdb", "select count(*) from kit_records");
  const long keys = sqliteNumber(kit + ".fky", "select count(*) from k1");
  removeStem(own);
  removeStem(kit);
  if (done && stored == n && counted == n && keys == n) t = {wall, cpu};
  return t;
}

// A dBASE import into a new local kit database; the seconds, wall -1 on
// failure. The files are removed after the check.
Sample kitDbase(const std::string& dir, const std::string& tag, long m) {
  const std::string stem = "rows" + tag;
  const std::string kit = dir + "kd" + tag;
  Sample t;
  if (std::system(("cp '" + dir + "rows.dbf' '" + dir + stem + ".dbf'").c_str()) != 0) return t;
  std::vector<uint8_t> code = {1};
  benchTextParam(code, dir + stem + ".dbf");
  benchTextParam(code, kit);
  code.push_back(1);  // local kit storage
  code.push_back(0);
  const double c0 = cpuOf(RUSAGE_SELF), t0 = benchNow();
  const int done = runImport(code);
  const double wall = benchNow() - t0, cpu = cpuOf(RUSAGE_SELF) - c0;
  const long stored = dbCurView ? dbCurView->vw_files[0]->fileState->recCount : -1;
  viewsFree();
  const long counted = sqliteNumber(kit + ".fdb", "select count(*) from kit_records");
  removeStem(dir + stem);
  removeStem(kit);
  if (done && stored == m && counted == m) t = {wall, cpu};
  return t;
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One round of one import: samples of ours and the peer's in turn; the
// medians printed with their ratios; the wall ratio, or -1 when a run failed
// or a count differed.
template <class Ours, class Peer>
double runRound(int number, const char* what, int samples, Ours ours, Peer peer) {
  std::vector<double> wall, cpu, peerWall, peerCpu;
  bool failed = false;
  for (int k = 0; k < samples; ++k) {
    const Sample a = ours(k), b = peer();
    failed = failed || a.wall < 0 || b.wall <= 0;
    wall.push_back(a.wall);
    cpu.push_back(a.cpu);
    peerWall.push_back(b.wall);
    peerCpu.push_back(b.cpu);
  }
  const double w = medianOf(wall), c = medianOf(cpu), pw = medianOf(peerWall), pc = medianOf(peerCpu);
  const double ratio = pw > 0 ? w / pw : 0;
  std::printf("round %d  %-26s wall %7.3f s  sqlite3 %7.3f s  ours/peer %.2f   processor %7.3f s  sqlite3 %7.3f s  %.2f\n",
              number, what, w, pw, ratio, c, pc, pc > 0 ? c / pc : 0);
  std::fflush(stdout);
  return failed ? -1 : ratio;
}

int buildName(const char* t, int f, const char* r, void* rec) {
  return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  long n = benchSize(200000L, 500L), m = benchSize(100000L, 500L);
  if (argc > 1 && std::atol(argv[1]) > 0) n = std::atol(argv[1]);
  if (argc > 2 && std::atol(argv[2]) > 0) m = std::atol(argv[2]);
  int samples = benchSize(5, 1);
  if (argc > 3 && std::atoi(argv[3]) > 0) samples = std::atoi(argv[3]);
  if (!benchOnPath("sqlite3")) {
    std::fprintf(stderr, "sqlite3 is missing (package sqlite3)\n");
    return 1;
  }
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.c_str());
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  dbKit = isamKitCalls;
  cmdHooks.buildFileName = buildName;
  docUp.module = [] { return 3; };  // view files name the database module, as the program's do
  benchHeadlessOpen();
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);

  writeCsv(dir + "rows.csv", n);
  const std::vector<Row> rows = drawRows(m);
  writeDbf(dir + "rows.dbf", rows);
  {
    std::ofstream csv(dir + "dbf.csv");
    for (const Row& r : rows) csv << r.name << ',' << r.qty << ',' << r.born << ',' << r.ok << '\n';
  }
  std::printf("%ld comma lines (10-digit key unique, number, 100-character quoted text); "
              "%ld dBASE records (C(20), N(10,2), D, L); medians of %d samples a round\n",
              n, m, samples);
  int fails = 0;
  double worstComma = 0, worstDbase = 0;
  // sqlite3's import of the same rows; a count short of `want` fails it.
  auto peer = [&](const char* db, const char* schema, const char* csv, long want) {
    return [&dir, db, schema, csv, want] {
      long count = -1;
      Sample p = peerImport(dir + db, schema, dir + csv, &count);
      if (count != want) p.wall = -1;
      return p;
    };
  };
  for (int r = 1; r <= 3; ++r) {
    const double comma = runRound(
        r, "comma into local kit, key", samples,
        [&](int k) { return kitComma(dir, std::to_string(r) + "_" + std::to_string(k), dir + "rows.csv", n); },
        peer("pc.db", "create table t(k text, n real, t text); create unique index tk on t(k)", "rows.csv", n));
    if (comma < 0) fails = 1;
    worstComma = std::max(worstComma, comma);
    const double dbase = runRound(
        r, "dBASE into local kit", samples,
        [&](int k) { return kitDbase(dir, std::to_string(r) + "_" + std::to_string(k), m); },
        peer("pd.db", "create table t(name text, qty real, born text, ok text)", "dbf.csv", m));
    if (dbase < 0) fails = 1;
    worstDbase = std::max(worstDbase, dbase);
  }
  std::printf("worst round's wall ours/peer: comma %.2f, dBASE %.2f (goal 1.5)\n", worstComma, worstDbase);
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  if (fails) std::fprintf(stderr, "an import did not give every record\n");
  return fails;
}
