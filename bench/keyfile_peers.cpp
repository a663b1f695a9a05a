// SQLite (a WITHOUT ROWID table with the key as its primary key, default page
// cache, journal and synchronous mode, prepared statements; the inserts in one
// transaction timed through its commit, which syncs the files; the lookups in
// one read transaction) and Berkeley DB (a B-tree, default cache, the key to
// a 4-byte record number or the value text; the inserts timed through the
// sync that writes and syncs the file) for the key-file and record benchmarks.
#include "keyfile_peers.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif
#ifdef KORVE_HAVE_BDB
#include <db.h>
#endif

namespace {
double now() {
  using namespace std::chrono;
  // steady_clock does not jump when the system time is changed, so differences between two calls
  // are usable as durations.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Writes i + 1 padded with zeros on the left: i = 41 with valueSize 8 gives "00000042". The buffer
// must hold 256 bytes, so a valueSize above 255 would not fit with its terminator.
void peerValueText(char* out, int i, int valueSize) { std::snprintf(out, 256, "%0*d", valueSize, i + 1); }

#ifdef KORVE_HAVE_SQLITE
bool peerSqliteAvailable() { return true; }
bool peerSqliteRowsRun(const char* path, const char* keys, const std::vector<int>& order, double* insertSec) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "CREATE TABLE t(n INTEGER, k TEXT UNIQUE, v REAL)", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &ins, nullptr);
  // n is both the number bound to column n and the count of attempted inserts, so it follows the
  // insertion order, not the key's index.
  long failed = 0, n = 0;
  double t0 = now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i : order) {
    sqlite3_bind_int64(ins, 1, ++n);
    sqlite3_bind_text(ins, 2, keys + 10 * static_cast<size_t>(i), 10, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, i + 0.5);
    // The UNIQUE column makes a repeated key fail here. The failure is counted and the loading
    // goes on; the run as a whole then returns false.
    if (sqlite3_step(ins) != SQLITE_DONE) ++failed;
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  *insertSec = now() - t0;
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr);
  // The count is taken after the clock has stopped and must equal the attempted inserts. A failed
  // step gives -1, which can never match.
  long rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
  sqlite3_finalize(count);
  sqlite3_finalize(ins);
  sqlite3_close(db);
  return failed == 0 && rows == n;
}

bool peerSqliteSortRun(const char* path, const char* keys, int n, int valueSize, const char* outPath, double* sec,
                       long* rows, double* indexSec) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "CREATE TABLE t(k TEXT, n REAL, v TEXT)", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  // The rowid is set to i + 1 explicitly, so the sorted output can name records by number.
  sqlite3_prepare_v2(db, "INSERT INTO t(rowid, k, n, v) VALUES(?, ?, ?, ?)", -1, &ins, nullptr);
  char value[256];
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < n; ++i) {
    sqlite3_bind_int64(ins, 1, i + 1);
    sqlite3_bind_text(ins, 2, keys + 10 * static_cast<size_t>(i), 10, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, i);
    peerValueText(value, i, valueSize);
    // SQLITE_TRANSIENT has SQLite take its own copy, since the value buffer is rewritten for the
    // next row.
    sqlite3_bind_text(ins, 4, value, valueSize, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  // Warm: the table read once before the timed statement.
  sqlite3_exec(db, "SELECT count(*) FROM t WHERE v <> ''", nullptr, nullptr, nullptr);
  // The output is opened before the clock starts. If that fails, the function returns without
  // setting any of its results.
  FILE* out = std::fopen(outPath, "w");
  if (!out) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* sel = nullptr;
  // There is no index on k at this point, so the ORDER BY has to sort; that work falls inside the
  // timed steps.
  sqlite3_prepare_v2(db, "SELECT rowid FROM t ORDER BY k", -1, &sel, nullptr);
  long got = 0;
  const double t0 = now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  while (sqlite3_step(sel) == SQLITE_ROW) {
    std::fprintf(out, "%lld\n", static_cast<long long>(sqlite3_column_int64(sel, 0)));
    ++got;
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Flushing before the clock is read counts the handing over of the buffered lines to the system
  // in the time.
  std::fflush(out);
  *sec = now() - t0;
  std::fclose(out);
  sqlite3_finalize(sel);
  // The index is optional: a null indexSec skips it. A failed CREATE INDEX is reported as -1 and
  // does not change the function's return value.
  if (indexSec) {
    // Printed beside the KEY command, no goal: synchronous off, no wait for the disk at its commit.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    const double t1 = now();
    const int made = sqlite3_exec(db, "CREATE INDEX tk ON t(k)", nullptr, nullptr, nullptr);
    *indexSec = made == SQLITE_OK ? now() - t1 : -1;
  }
  sqlite3_close(db);
  *rows = got;
  // This checks the number of lines, not their order.
  return got == n;
}
bool peerSqliteRun(const char* path, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
                   double* insertSec, double* lookupSec, int valueSize) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return false;
  // A valueSize of 0 selects integer values, any other a text of that many bytes; the inserts and
  // the lookups below branch on the same test.
  sqlite3_exec(db, valueSize ? "CREATE TABLE t(k TEXT PRIMARY KEY, r TEXT) WITHOUT ROWID"
                             : "CREATE TABLE t(k TEXT PRIMARY KEY, r INTEGER) WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  char value[256];
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
  sqlite3_prepare_v2(db, "SELECT r FROM t WHERE k = ?", -1, &sel, nullptr);
  double t0 = now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i : order) {
    sqlite3_bind_text(ins, 1, keys + 10 * static_cast<size_t>(i), 10, SQLITE_STATIC);
    if (valueSize) {
      peerValueText(value, i, valueSize);
      sqlite3_bind_text(ins, 2, value, valueSize, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int(ins, 2, i + 1);
    }
    // An insert error is printed and the run goes on; a key that is absent as a result counts as
    // missed if it is among the probes.
    if (sqlite3_step(ins) != SQLITE_DONE) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double t1 = now();
  long missed = 0;
  // One read transaction around the lookups: ours hold the exclusive lock
  // through theirs, so SQLite takes its shared lock once, not per statement.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int p : probes) {
    sqlite3_bind_text(sel, 1, keys + 10 * static_cast<size_t>(p), 10, SQLITE_STATIC);
    // A probe is missed when its key is absent or its value is wrong: key 41 must return 42, or 42
    // padded to valueSize. The comparison is part of the lookup time.
    if (sqlite3_step(sel) != SQLITE_ROW) {
      ++missed;
    } else if (valueSize) {
      peerValueText(value, p, valueSize);
      const unsigned char* got = sqlite3_column_text(sel, 0);
      if (!got || std::memcmp(got, value, static_cast<size_t>(valueSize)) != 0) ++missed;
    } else if (sqlite3_column_int(sel, 0) != p + 1) {
      ++missed;
    }
    // The statement must be reset before the next key can be bound to it.
    sqlite3_reset(sel);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double t2 = now();
  sqlite3_finalize(ins);
  sqlite3_finalize(sel);
  sqlite3_close(db);
  *insertSec = t1 - t0;
  *lookupSec = t2 - t1;
  if (missed) std::fprintf(stderr, "sqlite: %ld keys not found\n", missed);
  return missed == 0;
}

// Walks the table in key order, a page of rows at a time, each page starting after the last key of
// the one before. lastKey needs room for 11 bytes and receives the first key of the last page
// read. An empty table returns false, because sum stays 0.
bool peerSqlitePagesRun(const char* path, const char* keys, const char* texts, int n, int rows, int pages,
                        double* sec, char lastKey[11]) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "CREATE TABLE t(k TEXT UNIQUE, a TEXT, b REAL)", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &ins, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  long failed = 0;
  for (int i = 0; i < n; ++i) {
    sqlite3_bind_text(ins, 1, keys + 10 * static_cast<size_t>(i), 10, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, texts + 20 * static_cast<size_t>(i), 20, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, i + 0.5);
    if (sqlite3_step(ins) != SQLITE_DONE) ++failed;
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "SELECT k, a, b FROM t WHERE k > ? ORDER BY k LIMIT ?", -1, &sel, nullptr);
  // The bound of the page shown (prev) and of the next one; the first page,
  // read before the clock starts, begins before every key.
  char prev[11] = "", next[11] = "", first[11] = "";
  char line[81];
  unsigned long sum = 0;
  double t0 = now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  // This reads pages + 1 pages; page 0 warms up and the clock restarts at page 1.
  for (int p = 0; p <= pages; ++p) {
    if (p == 1) t0 = now();
    int got = 0;
    // The second try runs only when the first found nothing. With 6 keys and 3 rows, page 2 asks
    // for keys after the sixth and gets none, so next goes back to prev, the third key, and keys
    // four to six are read again.
    for (int again = 0; again < 2 && got == 0; ++again) {
      if (again) std::memcpy(next, prev, sizeof next);  // nothing after: the last full page stays
      // next is bound without a copy, so it may change only while the statement is not being
      // stepped; the page bounds are therefore moved after the reset.
      sqlite3_bind_text(sel, 1, next, static_cast<int>(std::strlen(next)), SQLITE_STATIC);
      sqlite3_bind_int(sel, 2, rows);
      char last[11] = "";
      while (sqlite3_step(sel) == SQLITE_ROW) {
        const char* k = reinterpret_cast<const char*>(sqlite3_column_text(sel, 0));
        const char* a = reinterpret_cast<const char*>(sqlite3_column_text(sel, 1));
        const double b = sqlite3_column_double(sel, 2);
        // Formats the row as a screen line of 10 + 1 + 20 + 1 + 15 + 32 = 79 characters, within
        // the buffer of 81.
        std::snprintf(line, sizeof line, "%-10.10s|%-20.20s|%-15g%-32s", k ? k : "", a ? a : "", b, "");
        // Adding up a byte of each line makes the formatted text matter to the result, and shows
        // at the end that rows were read.
        sum += static_cast<unsigned char>(line[0]);
        // Overwritten by each page that has rows, so after the loop it holds the first key of the
        // last such page.
        if (got == 0) std::snprintf(first, sizeof first, "%s", k ? k : "");
        std::snprintf(last, sizeof last, "%s", k ? k : "");
        ++got;
      }
      sqlite3_reset(sel);
      if (got == rows) {  // a full page: the next starts after its last key
        std::memcpy(prev, next, sizeof prev);
        std::memcpy(next, last, sizeof next);
      }  // a short last page is read again by the next key
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  *sec = now() - t0;
  std::memcpy(lastKey, first, 11);
  sqlite3_finalize(sel);
  sqlite3_close(db);
  return failed == 0 && sum != 0;
}
#else
bool peerSqliteAvailable() { return false; }
bool peerSqliteRowsRun(const char*, const char*, const std::vector<int>&, double*) { return false; }
bool peerSqliteSortRun(const char*, const char*, int, int, const char*, double*, long*, double*) { return false; }
bool peerSqlitePagesRun(const char*, const char*, const char*, int, int, int, double*, char*) { return false; }
bool peerSqliteRun(const char*, const char*, const std::vector<int>&, const std::vector<int>&, double*, double*, int) {
  return false;
}
#endif

#ifdef KORVE_HAVE_BDB
bool peerBdbAvailable() { return true; }
bool peerBdbRun(const char* path, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
                double* insertSec, double* lookupSec, int valueSize) {
  char text[256];
  DB* db = nullptr;
  if (db_create(&db, nullptr, 0) != 0) return false;
  if (db->open(db, nullptr, path, nullptr, DB_BTREE, DB_CREATE, 0644) != 0) {
    // A handle from db_create has to be closed even when open fails.
    db->close(db, 0);
    return false;
  }
  double t0 = now();
  for (int i : order) {
    DBT key, data;
    // Berkeley DB requires unused DBT fields to be zero, so both structures are cleared before
    // use.
    std::memset(&key, 0, sizeof key);
    std::memset(&data, 0, sizeof data);
    int value = i + 1;
    key.data = const_cast<char*>(keys + 10 * static_cast<size_t>(i));
    key.size = 10;
    data.data = &value;
    data.size = 4;
    if (valueSize) {
      peerValueText(text, i, valueSize);
      data.data = text;
      data.size = static_cast<uint32_t>(valueSize);
    }
    // With flags 0, a key that is already there gets its value replaced, where the SQLite table
    // would reject the insert.
    if (db->put(db, nullptr, &key, &data, 0) != 0) std::fprintf(stderr, "bdb: put failed\n");
  }
  db->sync(db, 0);
  double t1 = now();
  long missed = 0;
  for (int p : probes) {
    DBT key, data;
    std::memset(&key, 0, sizeof key);
    std::memset(&data, 0, sizeof data);
    key.data = const_cast<char*>(keys + 10 * static_cast<size_t>(p));
    key.size = 10;
    int value = 0;
    // With data cleared, Berkeley DB returns a pointer to memory it manages itself, valid only
    // until the next call on this handle; the value is therefore compared or copied before the
    // next get.
    int found = db->get(db, nullptr, &key, &data, 0) == 0;
    if (valueSize) {
      peerValueText(text, p, valueSize);
      // The size is tested before memcmp, so a shorter stored value is never read past its end.
      if (!found || data.size != static_cast<uint32_t>(valueSize) || std::memcmp(data.data, text, data.size) != 0)
        ++missed;
      continue;
    }
    // value stays 0 when the key is absent or the size is not 4, and as p + 1 is at least 1, both
    // cases count as missed.
    if (found && data.size == 4) std::memcpy(&value, data.data, 4);
    if (value != p + 1) ++missed;
  }
  double t2 = now();
  // Closing comes after the last clock reading and is in neither time.
  db->close(db, 0);
  *insertSec = t1 - t0;
  *lookupSec = t2 - t1;
  if (missed) std::fprintf(stderr, "bdb: %ld keys not found\n", missed);
  return missed == 0;
}
#else
bool peerBdbAvailable() { return false; }
bool peerBdbRun(const char*, const char*, const std::vector<int>&, const std::vector<int>&, double*, double*, int) {
  return false;
}
#endif
