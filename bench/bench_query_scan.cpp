// Query scans over the real read path against SQLite. The program runs in
// shared mode, as installed: the database (fields a, a number drawn from 0 to
// 999,999 from a fixed start; b, a text "x00" to "x99"; pad, 40 characters;
// a key on a) is open shared with its sharer slot, as a user's open leaves
// it. Timed from dbqRun's call to its return, as the QUERY command runs a
// query just defined (mode 1) on the open standard view, minimum of 3 warm
// runs, at 100,000 and 1,000,000 records (or the sizes given):
//   whole file   criterion "x07" in b (no key):  SELECT rowid FROM t WHERE b = 'x07'
//   key range    about 1,000 records of a's key: SELECT rowid FROM t WHERE a BETWEEN lo AND hi
//                (SQLite with an index on a)
// and, without a peer's goal, the whole-file scan and the key range while
// another user has the file open (a sharer slot held through a descriptor of
// its own): the scan reads position entries a block at a time under a shared
// hold, the key range steps through the shared index by searches. The peer is
// SQLite (libsqlite3) on the same rows in the same process, warm, all rows
// stepped; both must select the same records, and a pairing whose answers
// differ is not counted. In process, warm; a timing main, not a test.
// Then the shapes users give, each on a file without a key (a, b, a date d,
// a text e that half the records leave empty, pad) typed as a user types them
// and parsed by the query's own parser, against SQLite's full scan with the
// same WHERE: ours and SQLite by turns, 5 timed runs each after a warm one,
// medians compared, the answers checked equal in every run; the load average
// is printed beside each ratio.
// Usage: bench_query_scan [N ...]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "bench_dbfile.h"
#include "bench_headless.h"
#include "bench_query_db.h"
#include "bench_smoke.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbqout.h"
#include "db/query/dbqrun.h"
#include "db/query/dbquery.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"

namespace {

std::vector<uint8_t> numberLiteral(double x) {
  std::vector<uint8_t> b(9);
  b[0] = OP_NUM;
  memPutDouble(b.data() + 1, x);
  return b;
}

// One field criterion as the criteria compiler leaves it: "lo..hi" in a
// (item 0), or "x07" in b (item 1).
void defineQuery(bool range, int lo, int hi) {
  dbqReset(&dbQuery);
  std::vector<uint8_t> code;
  if (range) {
    code = {OP_ITEM251};
    const auto l = numberLiteral(lo), u = numberLiteral(hi);
    code.insert(code.end(), l.begin(), l.end());
    code.push_back(OP_ITEM251);
    code.insert(code.end(), u.begin(), u.end());
    code.push_back(OP_MODFN);
    code.push_back(0);
  } else {
    code = {OP_ITEM251, OP_STR, 'x', '0', '7', 0, OP_EQ, 0};
  }
  auto* fc = static_cast<DbFieldCrit*>(memAllocZero(sizeof(DbFieldCrit)));
  const int item = range ? 0 : 1;
  fc->fc_item = static_cast<int16_t>(item);
  fc->fc_text = memStrDup(range ? "lo..hi" : "x07");
  fc->fc_nodes = node(code);
  fc->fc_nodes->cn_item = static_cast<int16_t>(item);
  dbQuery.dq_fields = fc;
}

struct Result {
  double seconds = 0;
  long read = 0;
  long byKey = 0;  // selected from the key alone
  std::vector<int32_t> rows;
};

constexpr int kRuns = 3;

Result runOurs(DbView* v, bool range, int lo, int hi) {
  Result res;
  res.seconds = 1e9;
  for (int i = 0; i <= kRuns; ++i) {
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    defineQuery(range, lo, hi);
    dbViewOps.savePos(v, &dbqViewSave);
    const double t0 = benchNow();
    dbqRun(1);
    const double t1 = benchNow();
    dbViewOps.freePos(&dbqViewSave);
    if (i > 0) res.seconds = std::min(res.seconds, t1 - t0);  // the first run warms
    res.read = dbqLastRun.read;
    res.byKey = dbqLastRun.byKey;
    res.rows.assign(dbqLastHits, dbqLastHits + dbqLastNHits);
  }
  dbqReset(&dbQuery);
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  std::sort(res.rows.begin(), res.rows.end());
  return res;
}

#ifdef KORVE_HAVE_SQLITE
Result runSqlite(sqlite3* db, const char* sql) {
  Result res;
  res.seconds = 1e9;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  for (int i = 0; i <= kRuns; ++i) {
    std::vector<int32_t> rows;
    const double t0 = benchNow();
    while (sqlite3_step(st) == SQLITE_ROW) rows.push_back(static_cast<int32_t>(sqlite3_column_int64(st, 0)));
    sqlite3_reset(st);
    const double t1 = benchNow();
    if (i > 0) res.seconds = std::min(res.seconds, t1 - t0);
    res.rows = rows;
  }
  sqlite3_finalize(st);
  std::sort(res.rows.begin(), res.rows.end());
  return res;
}

sqlite3* makePeer(const std::string& file, const std::vector<Row>& rows) {
  sqlite3* db = sqlitePeer(file, rows);
  sqlite3_exec(db, "CREATE INDEX ta ON t(a)", nullptr, nullptr, nullptr);
  return db;
}
#endif

// Another user with the file open: a sharer slot held through its own descriptor.
int otherUserOpen(const char* data) {
  const int fd = ::open(data, O_RDWR);
  if (fd < 0) return -1;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = DB_SLOT_LAST;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}


// ---- The shapes users give

constexpr int kShapeRuns = 5;

// The date every shape compares with: the first of June 2010.
long cutDay() {
  calcParseDate("6/1/2010");
  return calcDateToSerial();
}

// The view, its window and the database let go after a run, so the next
// run's set-up starts from nothing.
void closeViewAndDatabase(DbView* v, DbHandle* h) {
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  vwFree(v);
  memFree(&w);
  dbCurView = nullptr;
  dbCurTable = nullptr;
  dbHandleClose(h);
  memFree(&h);
}

// The file of the shapes: no key, every record live.
DbHandle* makeShapeDatabase(const std::string& name, const std::vector<Row>& rows, long day0) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  fs->fieldCount = 5;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(5 * sizeof(DbFieldDef)));
  h->fields[0] = {8, 0, DB_T_NUMBER, 0, "a"};
  h->fields[1] = {3, 0, DB_T_TEXT, 0, "b"};
  h->fields[2] = {8, 0, DB_T_DATE, 0, "d"};
  h->fields[3] = {3, 0, DB_T_TEXT, 0, "e"};
  h->fields[4] = {40, 0, DB_T_TEXT, 0, "pad"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!shapeRecordWrite(h, rows[i], day0)) return nullptr;
  }
  if (!dbUnlockFile(h)) return nullptr;
  return h;
}

bool defineShape(const Shape& s) {
  dbqReset(&dbQuery);
  DbFieldCrit** tail = &dbQuery.dq_fields;
  for (const Crit& c : s.crits) {
    if (c.item < 0) {
      if (dbqParse(&dbQuery, c.text) != 1) return false;
      continue;
    }
    DbFieldCrit* fc = dbqParseField(c.text, c.item);
    if (!fc) return false;
    *tail = fc;
    tail = &fc->fc_next;
  }
  return true;
}

double oursOnce(DbView* v, const Shape& s, std::vector<int32_t>* rows) {
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  if (!defineShape(s)) return -1;
  dbViewOps.savePos(v, &dbqViewSave);
  const double t0 = benchNow();
  dbqRun(1);
  const double t1 = benchNow();
  dbViewOps.freePos(&dbqViewSave);
  rows->assign(dbqLastHits, dbqLastHits + dbqLastNHits);
  std::sort(rows->begin(), rows->end());
  dbqReset(&dbQuery);
  return t1 - t0;
}

double median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x[x.size() / 2];
}

double loadAverage() {
  double l = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
}

#ifdef KORVE_HAVE_SQLITE
double sqliteOnce(sqlite3_stmt* st, std::vector<int32_t>* rows) {
  rows->clear();
  const double t0 = benchNow();
  while (sqlite3_step(st) == SQLITE_ROW) rows->push_back(static_cast<int32_t>(sqlite3_column_int64(st, 0)));
  sqlite3_reset(st);
  const double t1 = benchNow();
  std::sort(rows->begin(), rows->end());
  return t1 - t0;
}
#endif

int runShapes(const char* folder, int n, const std::vector<Row>& rows) {
  int status = 0;
  const long day0 = cutDay() - 4500;
  DbHandle* h = makeShapeDatabase(std::string(folder) + "/shapes" + std::to_string(n), rows, day0);
  if (h && h->fileState->lockState <= 0) h = nullptr;
  DbView* v = h ? vwAlloc(nullptr) : nullptr;
  if (!v || vwBuildStandard(v, h, nullptr, nullptr) <= 0 || !vwSetCurrent(v)) {
    std::fprintf(stderr, "the file of the shapes could not be made\n");
    return 1;
  }
#ifdef KORVE_HAVE_SQLITE
  sqlite3* db = sqliteShapesPeer(std::string(folder) + "/shapes" + std::to_string(n) + ".sqlite", rows, day0);
#endif
  for (const Shape& s : shapeTable(cutDay())) {
    std::vector<double> ours, peer;
    std::vector<int32_t> got, want;
    bool same = true;
#ifdef KORVE_HAVE_SQLITE
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid FROM t WHERE " + s.where).c_str(), -1, &st, nullptr);
#endif
    const double load0 = loadAverage();
    for (int i = 0; i <= kShapeRuns; ++i) {
      const double t = oursOnce(v, s, &got);
      if (t < 0) {
        std::fprintf(stderr, "%s: the criteria do not parse\n", s.name);
        same = false;
        break;
      }
      if (i > 0) ours.push_back(t);  // the first run of each warms
#ifdef KORVE_HAVE_SQLITE
      const double p = sqliteOnce(st, &want);
      if (i > 0) peer.push_back(p);
      if (got != want) same = false;
#endif
    }
#ifdef KORVE_HAVE_SQLITE
    sqlite3_finalize(st);
#endif
    if (ours.empty()) {
      status = 1;
      continue;
    }
    const double load1 = loadAverage();
    if (peer.empty()) {
      std::printf("shape %-20s ours %.4f s, %zu selected (load %.2f)\n", s.name, median(ours), got.size(), load1);
    } else if (!same) {
      std::fprintf(stderr, "shape %s: the answers differ from SQLite's (%zu against %zu): not counted\n", s.name,
                   got.size(), want.size());
      status = 1;
    } else {
      std::printf("shape %-20s ours %.4f s, sqlite %.4f s, %7zu selected, ratio %.2f (load %.2f to %.2f)\n", s.name,
                  median(ours), median(peer), got.size(), median(ours) / median(peer), load0, load1);
    }
  }
#ifdef KORVE_HAVE_SQLITE
  sqlite3_close(db);
#endif
  closeViewAndDatabase(v, h);
  return status;
}

int runSize(const char* folder, int n) {
  int status = 0;
  const std::vector<Row> rows = makeRows(n, 20261216);
  std::printf("bench_query_scan: %d records\n", n);
  // Shared again after the writing: the sharer slot of this user.
  DbHandle* h = makeDatabase(std::string(folder) + "/scan" + std::to_string(n), rows, true);
  if (h && h->fileState->lockState <= 0) h = nullptr;
  if (!h) {
    std::fprintf(stderr, "the database could not be made\n");
    return 1;
  }
  DbView* v = vwAlloc(nullptr);
  if (!v || vwBuildStandard(v, h, nullptr, nullptr) <= 0 || !vwSetCurrent(v)) {
    std::fprintf(stderr, "the standard view could not be made\n");
    return 1;
  }
  // About 1,000 records of a's range (a is spread over 0..999,999).
  const int lo = 400000, hi = lo + static_cast<int>(1000.0 * 1000000.0 / n) - 1;
  const Result whole = runOurs(v, false, 0, 0);
  const Result range = runOurs(v, true, lo, hi);
  const int fd = otherUserOpen(h->fileState->dataFile.path);
  const Result shared = fd >= 0 ? runOurs(v, false, 0, 0) : Result{};
  const Result sharedRange = fd >= 0 ? runOurs(v, true, lo, hi) : Result{};
  if (fd >= 0) ::close(fd);
  std::printf("ours whole file:                 %.4f s, %ld read, %zu selected\n", whole.seconds, whole.read,
              whole.rows.size());
  std::printf("ours key range:                  %.4f s (%.3f ms), %ld read, %zu selected, %ld from the key alone\n",
              range.seconds, range.seconds * 1e3, range.read, range.rows.size(), range.byKey);
  std::printf("ours whole file, another user:   %.4f s, %ld read, %zu selected\n", shared.seconds, shared.read,
              shared.rows.size());
  std::printf("ours key range, another user:    %.4f s, %ld read, %zu selected, %ld from the key alone\n",
              sharedRange.seconds, sharedRange.read, sharedRange.rows.size(), sharedRange.byKey);
  if (shared.rows != whole.rows || sharedRange.rows != range.rows || whole.read != n) {
    std::fprintf(stderr, "the scans with and without another user differ\n");
    status = 1;
  }
  closeViewAndDatabase(v, h);
#ifdef KORVE_HAVE_SQLITE
  sqlite3* db = makePeer(std::string(folder) + "/peer" + std::to_string(n) + ".sqlite", rows);
  const Result scan = runSqlite(db, "SELECT rowid FROM t WHERE b = 'x07'");
  const std::string sql = "SELECT rowid FROM t WHERE a BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi);
  const Result indexed = runSqlite(db, sql.c_str());
  sqlite3_close(db);
  std::printf("sqlite full scan:                %.4f s, %zu selected\n", scan.seconds, scan.rows.size());
  std::printf("sqlite with index:               %.4f s (%.3f ms), %zu selected\n", indexed.seconds,
              indexed.seconds * 1e3, indexed.rows.size());
  if (scan.rows != whole.rows || indexed.rows != range.rows) {
    std::fprintf(stderr, "the answers differ from SQLite's: not counted\n");
    status = 1;
  } else {
    std::printf("ratio (ours / sqlite) whole file against full scan: %.2f; key range against index: %.2f; "
                "whole file with another user against full scan: %.2f (load %.2f)\n",
                whole.seconds / scan.seconds, range.seconds / indexed.seconds, shared.seconds / scan.seconds,
                loadAverage());
  }
#else
  std::printf("SQLite is not installed: no peer\n");
#endif
  status |= runShapes(folder, n, rows);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = benchSmoke() ? std::vector<int>{3000} : std::vector<int>{100000, 1000000};
  char folder[] = "/tmp/bench_query_scan_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  benchHeadlessOpen();
  // The database overlay's texts: the criteria's keywords are among them.
  Overlay shared{}, data{};
  const std::string root = KORVE_BUILD_ROOT;
  msgSetResFile((root + "/resource/kp_res.qrf").c_str());
  if (ovOpen(&shared, (root + "/zqsys/korve.qif").c_str()) && ovLoad(&shared, 1) == 1) {
    ovSetShared(&shared);
    ovBindStringTables(&shared);
    if (ovOpen(&data, (root + "/zqsys/kvdata.qov").c_str()) && ovLoad(&data, 1) == 1) ovSetModule(&data);
  }
  // The run's summary is not shown, and a question is answered as with Escape: nothing waits for a key.
  dbqSummaryViewer = [](const char*, const char*) { return 1; };
  keyModuleSource = [] { return 763; };
  // The program's shared mode: files are opened shared and region locks are real.
  ndvInstall();
  // Queries run in the database module: the criteria read their fields there only.
  superModule = 3;
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);
  dbFieldHooksInstall();
  dbCheckHooksInstall();
  dbqKeepSelection = 1;
  std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", "%ld of %ld");
  int status = 0;
  for (int n : sizes) status |= runSize(folder, n);
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  ovFree(&data);
  ovFree(&shared);
  benchHeadlessClose();
  (void)!std::system((std::string("rm -rf '") + folder + "'").c_str());
  return status;
}
