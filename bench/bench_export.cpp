// EXPORT and APPEND against the sqlite3 shell. The database has the fields k
// (a unique 10-digit text), s (text 18), n (a number with 2 decimals) and d
// (a date); its N records (100,000 unless given) are stored in the order
// drawn; the view is its standard view. Timed, in process: EXPORT
// comma-delimited and as dBASE (dbExport), and APPEND of the view into an
// empty database with a unique key on k (dbRecCopyAll with the name map).
// The peer, as whole program runs over the same rows: `sqlite3 -csv db
// "select * from t"` into a file, and `.import --csv` of the same rows into a
// table whose k is its primary key. Our comma file is checked against the
// rows written and the appended count against N; a missing sqlite3 is
// reported and skipped. Files in the system's cache. A timing main, not a test.
// Usage: bench_export [N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench_dbfile.h"
#include "bench_headless.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/transfer/dbappend.h"
#include "db/transfer/dbexport.h"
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

namespace {

struct Rows {
  std::vector<std::string> k, s;
  std::vector<double> n, d;
};

Rows drawRows(long count) {
  std::mt19937_64 rng(20261215);
  std::unordered_set<uint64_t> seen;
  Rows r;
  for (long i = 0; i < count;) {
    const uint64_t v = rng() % 10000000000ull;
    if (!seen.insert(v).second) continue;
    char key[16], text[32];
    std::snprintf(key, sizeof key, "%010llu", static_cast<unsigned long long>(v));
    std::snprintf(text, sizeof text, "item %013llu", static_cast<unsigned long long>(rng() % 10000000000000ull));
    r.k.push_back(key);
    r.s.push_back(text);
    r.n.push_back(static_cast<double>(rng() % 10000000) / 100.0);
    r.d.push_back(static_cast<double>(30000 + rng() % 20000));
    ++i;
  }
  return r;
}

void putText(DbHandle* h, int f, const std::string& t) {
  std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset),
                static_cast<size_t>(h->fields[f].length) + 1, "%s", t.c_str());
  h->curBuf->states[f] = DB_V_TEXT;
}
void putNumber(DbHandle* h, int f, double v) {
  std::memcpy(h->curBuf->data + h->fields[f].offset, &v, 8);
  h->curBuf->states[f] = DB_V_NUMBER;
}

DbHandle* makeDb(const std::string& name, const Rows* rows, bool keyed) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  if (!h || !fileCreate(&h->fileState->dataFile)) return nullptr;
  h->fileState->fieldCount = 4;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(4 * sizeof(DbFieldDef)));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {18, 0, DB_T_TEXT, 0, "s"};
  h->fields[2] = {8, 0, DB_T_NUMBER, 0, "n"};
  h->fields[3] = {8, 0, DB_T_DATE, 0, "d"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return nullptr;
  if (keyed && !benchAddTextKey(h, 0)) return nullptr;
  if (dbLockFile(h) != 0) return nullptr;
  for (size_t i = 0; rows && i < rows->k.size(); ++i) {
    dbRecBufClear(h);
    putText(h, 0, rows->k[i]);
    putText(h, 1, rows->s[i]);
    putNumber(h, 2, rows->n[i]);
    putNumber(h, 3, rows->d[i]);
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  dbHandleSave(h);
  return h;
}

void pushText(std::vector<uint8_t>& code, const std::string& t) {
  const size_t n = t.size() + 5;
  code.push_back(CP_EXPR);
  code.push_back(static_cast<uint8_t>(n & 0xFF));
  code.push_back(static_cast<uint8_t>(n >> 8));
  code.push_back(0x14);
  code.insert(code.end(), t.begin(), t.end());
  code.push_back(0);
  code.push_back(0);
}

double exportRun(int format, const std::string& path) {
  std::vector<uint8_t> code = {static_cast<uint8_t>(format)};
  pushText(code, "[k;s;n;d]");
  pushText(code, path);
  code.push_back(0);
  cmdCursor = code.data();
  const double t0 = benchNow();
  const int ok = dbExport(0);
  const double t1 = benchNow();
  cmdCursor = nullptr;
  return ok ? t1 - t0 : -1;
}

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
  if (!calcStack) calcStacksInit(100, 2048);  // item values pass through the evaluator

  const Rows rows = drawRows(n);
  std::printf("%ld records (k text 10 unique, s text 18, n number 2 decimals, d date)\n", n);
  DbHandle* h = makeDb(dir + "src", &rows, false);
  DbView* v = h ? vwAlloc(nullptr) : nullptr;
  if (!v || vwBuildStandard(v, h, nullptr, h->cipher) <= 0) {
    std::fprintf(stderr, "own: the database cannot be made\n");
    return 1;
  }
  dbCurView = v;
  dbCurHandle = h;
  dbRecRefresh(v, 0);
  // Numbers through the "%.15g" rule; 2 decimals as drawn.
  const double comma = exportRun(DB_EXPORT_COMMA, dir + "out.csv");
  const double dbase = exportRun(DB_EXPORT_DBASE, dir + "out");
  int fails = comma < 0 || dbase < 0;
  {
    std::ifstream in(dir + "out.csv", std::ios::binary);
    std::string line;
    long lines = 0;
    while (std::getline(in, line) && line[0] != '\x1a') {
      if (lines < n && line.compare(0, 12, "\"" + rows.k[static_cast<size_t>(lines)] + "\"") != 0) fails = 1;
      ++lines;
    }
    if (lines != n) fails = 1;
  }
  DbHandle* t = makeDb(dir + "dst", nullptr, true);
  if (!t) return 1;
  const int16_t map[] = {0, 1, 2, 3};
  const double a0 = benchNow();
  const int32_t appended = dbRecCopyAll(v, nullptr, t, map);
  dbHandleSave(t);
  const double append = benchNow() - a0;
  if (appended != n) fails = 1;
  std::printf("%-34s %8.3f s\n", "own: EXPORT comma-delimited", comma);
  std::printf("%-34s %8.3f s\n", "own: EXPORT dBASE", dbase);
  std::printf("%-34s %8.3f s   (%d records)\n", "own: APPEND into a unique key", append, appended);
  // The peer: the same rows as CSV, imported once to be exported, and
  // imported again into a table keyed on k.
  {
    std::ofstream csv(dir + "rows.csv");
    for (long i = 0; i < n; ++i)
      csv << rows.k[static_cast<size_t>(i)] << ',' << rows.s[static_cast<size_t>(i)] << ','
          << rows.n[static_cast<size_t>(i)] << ',' << rows.d[static_cast<size_t>(i)] << '\n';
  }
  const std::string q = "'" + dir;
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    std::printf("sqlite3: not there; skipped\n");
  } else {
    const std::string make = "sqlite3 " + q + "peer.db' \"create table t(k text, s text, n real, d real)\" && "
                             "sqlite3 " + q + "peer.db' \".import --csv " + dir + "rows.csv t\"";
    const std::string keyed = "sqlite3 " + q + "keyed.db' \"create table t(k text primary key, s text, n real, d real)\"";
    if (std::system(make.c_str()) != 0 || std::system(keyed.c_str()) != 0) return 1;
    const double sx = benchTimeShell("sqlite3 -csv " + q + "peer.db' \"select * from t\" > " + q + "peer.csv'");
    const double si = benchTimeShell("sqlite3 " + q + "keyed.db' \".import --csv " + dir + "rows.csv t\"");
    std::printf("%-34s %8.3f s   comma ours/peer %.2f, dBASE ours/peer %.2f\n", "sqlite3 -csv select", sx,
                comma / sx, dbase / sx);
    std::printf("%-34s %8.3f s   ours/peer %.2f\n", "sqlite3 .import, primary key", si, append / si);
  }
  dbCurView = nullptr;
  dbHandleClose(t);
  memFree(&t);
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  if (fails) std::fprintf(stderr, "own: an export or the append did not give every record\n");
  return fails;
}
