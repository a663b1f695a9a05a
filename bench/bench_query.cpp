// A selecting query against SQLite: N records (1,000,000, drawn from a fixed start) of a
// (a number drawn from 0 to 999,999), b (a text "x00" to "x99") and pad (40
// characters), once in a database with a key on a and once without. The
// query is the form's criteria "100000..109999" in a and "x07" in b, run as
// the QUERY command runs a query just defined (mode 1) on an open standard
// view in the program's shared mode, as installed, timed from dbqRun's call to its return, median of 7 warm runs. The
// peer is SQLite (libsqlite3) on the same rows, with and without an index on
// a: SELECT rowid FROM t WHERE a BETWEEN 100000 AND 109999 AND b = 'x07', all
// rows stepped, median of 7. Both must select the same records; a pairing
// whose answers differ is not counted. In process, warm. A timing main.
// Usage: bench_query [N]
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
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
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
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

std::vector<uint8_t> numberLiteral(double x) {
  std::vector<uint8_t> b(9);
  b[0] = OP_NUM;
  memPutDouble(b.data() + 1, x);
  return b;
}

// The form's criteria as the criteria compiler leaves them: "100000..109999"
// in a, "x07" in b.
void defineQuery() {
  dbqReset(&dbQuery);
  std::vector<uint8_t> range = {OP_ITEM251};
  const auto lo = numberLiteral(100000), hi = numberLiteral(109999);
  range.insert(range.end(), lo.begin(), lo.end());
  range.push_back(OP_ITEM251);
  range.insert(range.end(), hi.begin(), hi.end());
  range.push_back(OP_MODFN);
  range.push_back(0);
  const std::vector<uint8_t> word = {OP_ITEM251, OP_STR, 'x', '0', '7', 0, OP_EQ, 0};
  DbFieldCrit* fields[2];
  for (int i = 0; i < 2; ++i) {
    fields[i] = static_cast<DbFieldCrit*>(memAllocZero(sizeof(DbFieldCrit)));
    fields[i]->fc_item = static_cast<int16_t>(i);
    fields[i]->fc_text = memStrDup(i ? "x07" : "100000..109999");
    fields[i]->fc_nodes = node(i ? word : range);
    fields[i]->fc_nodes->cn_item = static_cast<int16_t>(i);
  }
  fields[0]->fc_next = fields[1];
  dbQuery.dq_fields = fields[0];
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  double seconds = 0;
  long read = 0;
  std::vector<int32_t> rows;
};

Result runOurs(DbHandle* h) {
  Result res;
  DbView* v = vwAlloc(nullptr);
  if (!v || vwBuildStandard(v, h, nullptr, nullptr) <= 0 || !vwSetCurrent(v)) {
    std::fprintf(stderr, "the standard view could not be made\n");
    return res;
  }
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  dbqKeepSelection = 1;
  std::vector<double> times;
  for (int i = 0; i < 8; ++i) {
    defineQuery();
    dbViewOps.savePos(v, &dbqViewSave);
    const double t0 = benchNow();
    dbqRun(1);
    const double t1 = benchNow();
    dbViewOps.freePos(&dbqViewSave);
    if (i > 0) times.push_back(t1 - t0);  // the first run warms
    res.read = dbqLastRun.read;
    res.rows.assign(dbqLastHits, dbqLastHits + dbqLastNHits);
  }
  dbqReset(&dbQuery);
  std::sort(res.rows.begin(), res.rows.end());
  res.seconds = median(times);
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  vwFree(v);
  memFree(&w);
  dbCurView = nullptr;
  dbCurTable = nullptr;
  return res;
}

#ifdef KORVE_HAVE_SQLITE
Result runSqlite(sqlite3* db) {
  Result res;
  std::vector<double> times;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE a BETWEEN 100000 AND 109999 AND b = 'x07'", -1, &st, nullptr);
  for (int i = 0; i < 8; ++i) {
    std::vector<int32_t> rows;
    const double t0 = benchNow();
    while (sqlite3_step(st) == SQLITE_ROW) rows.push_back(static_cast<int32_t>(sqlite3_column_int64(st, 0)));
    sqlite3_reset(st);
    const double t1 = benchNow();
    if (i > 0) times.push_back(t1 - t0);
    res.rows = rows;
  }
  sqlite3_finalize(st);
  std::sort(res.rows.begin(), res.rows.end());
  res.seconds = median(times);
  return res;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : benchSize(1000000, 3000);
  char folder[] = "/tmp/bench_query_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  benchHeadlessOpen();
  // Queries run in the database module: the criteria read their fields there only.
  superModule = 3;
  // The program's shared mode, as installed: files are opened shared and region locks are real.
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);
  dbFieldHooksInstall();
  dbCheckHooksInstall();
  std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", "%ld of %ld");
  const std::vector<Row> rows = makeRows(n, 20261215);
  int status = 0;
  std::printf("bench_query: %d records\n", n);
  Result ours[2];
  for (int keyed = 1; keyed >= 0; --keyed) {
    DbHandle* h = makeDatabase(std::string(folder) + (keyed ? "/keyed" : "/plain"), rows, keyed != 0);
    if (!h) {
      std::fprintf(stderr, "the database could not be made\n");
      return 1;
    }
    ours[keyed] = runOurs(h);
    dbHandleClose(h);
    memFree(&h);
    std::printf("ours %s key: %.4f s, %ld records read, %zu selected\n", keyed ? "with" : "without",
                ours[keyed].seconds, ours[keyed].read, ours[keyed].rows.size());
  }
  if (ours[0].rows != ours[1].rows) {
    std::fprintf(stderr, "the keyed and the plain run selected different records\n");
    status = 1;
  }
#ifdef KORVE_HAVE_SQLITE
  sqlite3* db = sqlitePeer(std::string(folder) + "/peer.sqlite", rows);
  const Result scan = runSqlite(db);
  sqlite3_exec(db, "CREATE INDEX ta ON t(a)", nullptr, nullptr, nullptr);
  const Result indexed = runSqlite(db);
  sqlite3_close(db);
  std::printf("sqlite without index: %.4f s, %zu selected\n", scan.seconds, scan.rows.size());
  std::printf("sqlite with index:    %.4f s, %zu selected\n", indexed.seconds, indexed.rows.size());
  const bool sameScan = scan.rows == ours[0].rows, sameIndex = indexed.rows == ours[1].rows;
  if (!sameScan || !sameIndex) {
    std::fprintf(stderr, "the answers differ from SQLite's: not counted\n");
    status = 1;
  } else {
    std::printf("ratio (ours / sqlite) key against index: %.2f; no key against full scan: %.2f\n",
                ours[1].seconds / indexed.seconds, ours[0].seconds / scan.seconds);
  }
#else
  std::printf("SQLite is not installed: no peer\n");
#endif
  benchHeadlessClose();
  (void)!std::system((std::string("rm -rf '") + folder + "'").c_str());
  return status;
}
