// A query's outputs against SQLite: N records (1,000,000) of k (a text of 10,
// "k" and nine digits of a fixed permutation, under a unique key), n (a number
// drawn from 0 to 999) and s (a text of 10). Three runs, each timed from
// dbqRun's call to its return, median of 5 warm runs: the 1% key range
// "k000100000".."k000109999" in k into a selection file that the view then
// shows (mode 1, as a query run after its definition), n = 7 into a selection,
// and the same key range into a new database of k and s shown through its
// standard view (mode 0, the destination in the command's parameters). The
// peer is SQLite (libsqlite3) with an index on k: SELECT rowid ... stepped to
// the end for the selections, CREATE TABLE ... AS SELECT k, s for the new
// database. Both must select the same records (the rowids, and the count and
// key sum of the new table); a pairing whose answers differ is not counted.
// Usage: bench_query_outputs [N]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "bench_dbfile.h"
#include "bench_headless.h"
#include "bench_smoke.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbqout.h"
#include "db/query/dbqrun.h"
#include "db/query/dbquery.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

// Builds one set of rows in memory, writes it in the same order to the program's own database and
// to an SQLite table, and compares timed queries on both. Record numbers and rowids both count
// from 1 in row order, which is what lets the two sets of answers be compared directly. main sets
// the global hooks and names first, since the run functions go through the shared dbQuery,
// dbqViewSave, cmdCursor and dbCurView. A run function puts the view in natural order, defines the
// query anew, saves the position, and only then starts the clock. Answers are collected outside
// the timed stretch.
struct Row {
  char k[11];
  int n;
  char s[11];
};

std::vector<Row> makeRows(int count) {
  // The fixed seed gives the same rows on a repeat with the same library. The order of the draws
  // matters too: the shuffle comes first, then n and s for one row after another.
  std::mt19937 rng(20261216);
  std::vector<int> perm(static_cast<size_t>(count));
  // Shuffling 0 to count - 1 gives distinct keys, as the unique key needs, and leaves no gaps, so
  // a range of keys holds a known number of records.
  std::iota(perm.begin(), perm.end(), 0);
  std::shuffle(perm.begin(), perm.end(), rng);
  std::vector<Row> rows(static_cast<size_t>(count));
  for (size_t i = 0; i < rows.size(); ++i) {
    std::snprintf(rows[i].k, sizeof rows[i].k, "k%09d", perm[i]);
    rows[i].n = static_cast<int>(rng() % 1000u);
    std::snprintf(rows[i].s, sizeof rows[i].s, "s%09u", static_cast<unsigned>(rng() % 1000000000u));
  }
  return rows;
}

// The 1% range of k over count records.
std::string rangeLow(int count) {
  char b[16];
  std::snprintf(b, sizeof b, "k%09d", count / 10);
  return b;
}
// The upper bound is inclusive, hence the - 1: 100000 + 10000 - 1 gives "k000109999", exactly
// 10,000 keys. With 3,000 records the range is 300 to 329, 30 keys. Below 100 records count / 100
// is 0 and the range is empty.
std::string rangeHigh(int count) {
  char b[16];
  std::snprintf(b, sizeof b, "k%09d", count / 10 + count / 100 - 1);
  return b;
}

// Creates the file, its three fields and a key on k, then writes the rows under one file lock.
// Returns null as soon as a step fails, which main reports.
DbHandle* makeDatabase(const std::string& name, const std::vector<Row>& rows) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {8, 0, DB_T_NUMBER, 0, "n"};
  h->fields[2] = {10, 0, DB_T_TEXT, 0, "s"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return nullptr;
  DbKeyDef* key = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  key->segCount = 1;
  // No duplicates are allowed, matching the unique index that SQLite gets on k.
  key->dupsAllowed = 0;
  key->segFields[0] = 0;
  key->segLengths[0] = 10;
  key->suffixLength = 4;
  h->keyDefs = key;
  h->fields[0].flags |= DB_FIELD_KEYED;
  fs->keyCount = 1;
  fs->defChanged = 1;
  if (!dbKeyFileCreate(h)) return nullptr;
  for (const Row& r : rows) {
    // The one record buffer is used again for each row, so it is cleared before the next values go
    // in.
    dbRecBufClear(h);
    const double n = r.n;
    // 11 bytes are copied for a field of 10, so the closing zero byte goes along with the text.
    std::memcpy(h->curBuf->data + h->fields[0].offset, r.k, 11);
    std::memcpy(h->curBuf->data + h->fields[1].offset, &n, 8);
    std::memcpy(h->curBuf->data + h->fields[2].offset, r.s, 11);
    // The type of a value is kept apart from its bytes, so the states must be set along with the
    // data.
    h->curBuf->states[0] = h->curBuf->states[2] = DB_V_TEXT;
    h->curBuf->states[1] = DB_V_NUMBER;
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  dbUnlockFile(h);
  return h;
}

// Copies the code into memory from memAlloc, so the caller's vector may go away afterwards. The
// length is kept in 16 bits, which limits the code to 65,535 bytes.
DbCritNode* node(const std::vector<uint8_t>& code) {
  auto* c = static_cast<DbCritNode*>(memAllocZero(sizeof(DbCritNode)));
  c->cn_code = static_cast<uint8_t*>(memAlloc(code.size()));
  std::memcpy(c->cn_code, code.data(), code.size());
  c->cn_len = static_cast<uint16_t>(code.size());
  return c;
}
// Appends a text literal: the opcode, the characters and a closing zero byte. A ten-character key
// takes 12 bytes.
void text(std::vector<uint8_t>& b, const std::string& s) {
  b.push_back(OP_STR);
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// One field criterion as the criteria compiler leaves it: "lo..hi" in k
// (item 0), or "= 7" in n (item 1).
void defineQuery(int count, bool range) {
  // The definition is built afresh for each run, so nothing of the previous criterion remains.
  dbqReset(&dbQuery);
  std::vector<uint8_t> code = {OP_ITEM251};
  int item = 0;
  // The operands come before the operator. The range is item, low text, item, high text, OP_MODFN
  // and 0, 28 bytes with ten-character keys; the equality is item, OP_NUM with an eight-byte
  // double, OP_EQ and 0, 12 bytes.
  if (range) {
    text(code, rangeLow(count));
    code.push_back(OP_ITEM251);
    text(code, rangeHigh(count));
    code.push_back(OP_MODFN);
    code.push_back(0);
  } else {
    item = 1;
    code.push_back(OP_NUM);
    uint8_t d[8];
    memPutDouble(d, 7.0);
    code.insert(code.end(), d, d + 8);
    code.push_back(OP_EQ);
    code.push_back(0);
  }
  auto* fc = static_cast<DbFieldCrit*>(memAllocZero(sizeof(DbFieldCrit)));
  fc->fc_item = static_cast<int16_t>(item);
  fc->fc_text = memStrDup(range ? "range" : "7");
  fc->fc_nodes = node(code);
  // The item number is held both in the criterion and in its node, and the two must agree.
  fc->fc_nodes->cn_item = static_cast<int16_t>(item);
  dbQuery.dq_fields = fc;
}

// A compiled text parameter, as the command compiler makes it.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Serves both sides and both kinds of output; what a run does not fill stays zero or empty.
// SQLite's results leave read at 0.
struct Result {
  double seconds = 0;
  long read = 0;
  std::vector<int32_t> rows;  // selections: the positions, sorted
  long count = 0;             // new database: records and the sum of k's digits
  long long keySum = 0;
};

// The positions of a selection file.
std::vector<int32_t> selectionRows(const std::string& path) {
  std::vector<int32_t> rows;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return rows;
  std::vector<uint8_t> b;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + got);
  std::fclose(f);
  if (b.size() < 64) return rows;
  const int32_t count = memGetLong(b.data());
  // The second condition stops at the last whole entry if the file is shorter than its count says.
  for (int32_t i = 0; i < count && 64 + 4 * static_cast<size_t>(i) + 4 <= b.size(); ++i)
    rows.push_back(memGetLong(b.data() + 64 + 4 * i));
  // Sorted by position, so that the comparison with SQLite does not depend on the order in which
  // either side found the records.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Runs the query six times and keeps the last five times. The positions are read from the file
// that the last run leaves.
Result runSelection(DbView* v, const std::string& folder, int count, bool range) {
  Result res;
  std::vector<double> times;
  // dbqRun(1) is given no name here: the path must match dbqDefaultName and the first result rule
  // set in main, in the working directory that main changes to.
  const std::string file = folder + "/quick.idx";
  for (int i = 0; i < 6; ++i) {
    vwSetCurrent(v);
    // The previous run left the view showing the selection, so natural order comes back before
    // that file is deleted and the next query starts from the whole database.
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    unlink(file.c_str());
    defineQuery(count, range);
    dbViewOps.savePos(v, &dbqViewSave);
    const double t0 = benchNow();
    dbqRun(1);
    const double t1 = benchNow();
    dbViewOps.freePos(&dbqViewSave);
    if (i > 0) times.push_back(t1 - t0);
    res.read = dbqLastRun.read;
  }
  res.rows = selectionRows(file);
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  res.seconds = median(times);
  return res;
}

// Makes a new database in each of six runs, reads it back outside the clock, and returns the count
// and key sum of the last one.
Result runDatabase(DbView* v, const std::string& folder, int count) {
  Result res;
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    // Each run gets a name of its own, res0 to res5, so none meets a database left by an earlier
    // run.
    const std::string stem = folder + "/res" + std::to_string(i);
    vwSetCurrent(v);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    defineQuery(count, true);
    std::vector<uint8_t> params{DBQ_DEST_OWN};
    benchTextParam(params, stem);
    benchTextParam(params, "[k;s]");
    params.push_back(0);
    // The cursor points into params, so it is set after the last push_back, which could move the
    // bytes, and is cleared after the run, before the vector goes away.
    cmdCursor = params.data();
    dbViewOps.savePos(v, &dbqViewSave);
    const double t0 = benchNow();
    dbqRun(0);
    const double t1 = benchNow();
    cmdCursor = nullptr;
    dbViewOps.freePos(&dbqViewSave);
    if (i > 0) times.push_back(t1 - t0);
    res.read = dbqLastRun.read;
    // The window shows the new database: read it back there, then the queried view again.
    DbView* shown = dbCurView;
    // If the view did not change, no new database is shown; the count then stays 0 and cannot
    // match a range that has records.
    DbHandle* nh = shown != v ? dbViewHandle(shown, 0) : nullptr;
    res.count = 0;
    res.keySum = 0;
    if (nh) {
      for (int32_t r = 1; r <= nh->fileState->recCount; ++r) {
        nh->curBuf->recNumber = r;
        if (dbRecRead(nh, 0) != 1) continue;
        ++res.count;
        // The + 1 steps over the "k", so "k000100000" adds 100000. For 1,000,000 records the sum
        // is 10,000 keys averaging 104,999.5, or 1,049,995,000.
        res.keySum += std::atoll(reinterpret_cast<const char*>(nh->curBuf->data + nh->fields[0].offset) + 1);
      }
      // The queried view becomes current again before the shown one is freed, so the current view
      // is never a freed one.
      vwSetCurrent(v);
      vwFree(shown);
    }
  }
  res.seconds = median(times);
  return res;
}

#ifdef KORVE_HAVE_SQLITE
// The statement is prepared once, outside the clock; the reset makes it ready for the next run.
// Gathering the rowids is part of the time, sorting them is not.
Result sqliteRows(sqlite3* db, const char* sql) {
  Result res;
  std::vector<double> times;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  for (int i = 0; i < 6; ++i) {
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

Result sqliteTable(sqlite3* db, const std::string& where) {
  Result res;
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    // Dropping the table of the previous run is not timed, only the making of the new one.
    sqlite3_exec(db, "DROP TABLE IF EXISTS r", nullptr, nullptr, nullptr);
    const std::string sql = "CREATE TABLE r AS SELECT k, s FROM t WHERE " + where;
    const double t0 = benchNow();
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const double t1 = benchNow();
    if (i > 0) times.push_back(t1 - t0);
  }
  sqlite3_stmt* st = nullptr;
  // substr counts from 1, so position 2 drops the "k" as the read-back of our own database does.
  // Over an empty table the sum is NULL, which reads as 0.
  sqlite3_prepare_v2(db, "SELECT count(*), sum(CAST(substr(k, 2) AS INTEGER)) FROM r", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) {
    res.count = static_cast<long>(sqlite3_column_int64(st, 0));
    res.keySum = sqlite3_column_int64(st, 1);
  }
  sqlite3_finalize(st);
  res.seconds = median(times);
  return res;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : benchSize(1000000, 3000);
  // mkdtemp writes the real name over the X's, so this must be a writable array.
  char folder[] = "/tmp/bench_qout_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  char cwd[4096];
  // The old directory is kept so that the program can step out of the folder before deleting it.
  if (!getcwd(cwd, sizeof cwd) || chdir(folder) != 0) return 1;
  benchHeadlessOpen();
  superModule = 3;
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);
  dbFieldHooksInstall();
  dbCheckHooksInstall();
  // Copied through "%s" so that the format's own conversions arrive in the buffer unchanged.
  std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", "%ld of %ld");
  std::snprintf(dbqDefaultName, sizeof dbqDefaultName, "%s", "quick");
  std::snprintf(dbqResultRules[0], sizeof dbqResultRules[0], "%s", "idx");
  std::snprintf(dbqResultRules[1], sizeof dbqResultRules[1], "%s", "db");
  std::snprintf(dbqResultRules[2], sizeof dbqResultRules[2], "%s", "fdb");
  dbqSummaryViewer = [](const char*, const char*) { return 1; };
  dbqKeepSelection = 0;
  const std::vector<Row> rows = makeRows(n);
  std::printf("bench_query_outputs: %d records\n", n);
  DbHandle* h = makeDatabase(std::string(folder) + "/sales", rows);
  // A failed database gives a null view, so the one test below covers both failures.
  DbView* v = h ? vwAlloc(nullptr) : nullptr;
  if (!v || vwBuildStandard(v, h, nullptr, nullptr) <= 0 || !vwSetCurrent(v)) {
    std::fprintf(stderr, "the database or its standard view could not be made\n");
    return 1;
  }
  const Result range = runSelection(v, folder, n, true);
  const Result seven = runSelection(v, folder, n, false);
  const Result table = runDatabase(v, folder, n);
  std::printf("ours key range to a selection: %.4f s, %ld read, %zu selected\n", range.seconds, range.read,
              range.rows.size());
  std::printf("ours n = 7 to a selection:      %.4f s, %ld read, %zu selected\n", seven.seconds, seven.read,
              seven.rows.size());
  std::printf("ours key range to a database:   %.4f s, %ld read, %ld records\n", table.seconds, table.read,
              table.count);
  // A wrong plan or a differing answer sets the exit status but does not stop the program, so the
  // remaining figures are still printed.
  int status = 0;
  // The plan: the key for the range (only its records read), the whole file for n.
  if (range.read != n / 100 || seven.read != n || table.read != n / 100) {
    std::fprintf(stderr, "the plans read other records than the key range and the whole file\n");
    status = 1;
  }
#ifdef KORVE_HAVE_SQLITE
  sqlite3* db = nullptr;
  sqlite3_open((std::string(folder) + "/peer.sqlite").c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(k TEXT, n INTEGER, s TEXT)", nullptr, nullptr, nullptr);
  // One transaction around the inserts spares SQLite a commit for each row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(rowid, k, n, s) VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i gets rowid i + 1, the number its record has in our own database.
    sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(i + 1));
    // SQLITE_STATIC makes no copy, which holds because rows outlives the statement. The length 10
    // leaves out the closing zero byte.
    sqlite3_bind_text(ins, 2, rows[i].k, 10, SQLITE_STATIC);
    sqlite3_bind_int(ins, 3, rows[i].n);
    sqlite3_bind_text(ins, 4, rows[i].s, 10, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE UNIQUE INDEX tk ON t(k)", nullptr, nullptr, nullptr);
  // BETWEEN includes both ends, as the key range does.
  const std::string where = "k BETWEEN '" + rangeLow(n) + "' AND '" + rangeHigh(n) + "'";
  const Result pRange = sqliteRows(db, ("SELECT rowid FROM t WHERE " + where).c_str());
  // n has no index here, just as it has no key in our own database, so both sides scan.
  const Result pSeven = sqliteRows(db, "SELECT rowid FROM t WHERE n = 7");
  const Result pTable = sqliteTable(db, where);
  sqlite3_close(db);
  std::printf("sqlite key range: %.4f s; n = 7: %.4f s; new table: %.4f s\n", pRange.seconds, pSeven.seconds,
              pTable.seconds);
  if (pRange.rows != range.rows || pSeven.rows != seven.rows || pTable.count != table.count ||
      pTable.keySum != table.keySum) {
    std::fprintf(stderr, "the answers differ from SQLite's: not counted\n");
    status = 1;
  } else {
    // A ratio above 1 means that our own run took longer than SQLite's.
    std::printf("ratio (ours / sqlite): key range %.2f; n = 7 %.2f; new database %.2f\n",
                range.seconds / pRange.seconds, seven.seconds / pSeven.seconds, table.seconds / pTable.seconds);
  }
#else
  std::printf("SQLite is not installed: no peer\n");
#endif
  benchHeadlessClose();
  if (chdir(cwd) != 0) status = 1;
  (void)!std::system((std::string("rm -rf '") + folder + "'").c_str());
  return status;
}
