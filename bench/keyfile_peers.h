// The peers of the key-file and record benchmarks, each in its own
// translation unit so that their headers meet none of ours. Each run inserts
// keys[10 x order[i]] with the value order[i] + 1 (all in one transaction,
// timed through its commit or sync, both of which reach the medium), then
// looks up every probe (SQLite inside one read transaction); true when every
// probe was found with its value. With valueSize the value is a text
// of that many characters (the number, zero-padded) instead of an integer.
#pragma once
#include <vector>

bool peerSqliteAvailable();
bool peerSqliteRun(const char* path, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
                   double* insertSec, double* lookupSec, int valueSize = 0);
bool peerBdbAvailable();
bool peerBdbRun(const char* path, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
                double* insertSec, double* lookupSec, int valueSize = 0);
// The text value of record i in a run with valueSize (at most 255).
void peerValueText(char* out, int i, int valueSize);
// The write-back benchmark's peer: t(n INTEGER, k TEXT UNIQUE, v REAL), one
// prepared insert of (i + 1, keys[10 x order[i]], order[i] + 0.5) per row in
// one transaction, timed through its commit; then every row counted back.
bool peerSqliteRowsRun(const char* path, const char* keys, const std::vector<int>& order, double* insertSec);
// The sort benchmark's peer: t(k TEXT, n REAL, v TEXT) of n rows (rowid =
// position, v a text of valueSize), warm; timed: SELECT rowid FROM t ORDER BY k
// stepped to the end inside one read transaction, each rowid written to
// outPath. True when every row came back. With indexSec, afterwards (synchronous
// off) the time of CREATE INDEX on t(k) goes there, -1 when it failed.
bool peerSqliteSortRun(const char* path, const char* keys, int n, int valueSize, const char* outPath, double* sec,
                       long* rows, double* indexSec = nullptr);
// The table-paging benchmark's peer: t(k TEXT UNIQUE, a TEXT, b REAL) filled
// with rows (keys[10 x i], texts[20 x i], i + 0.5) for i below n (not timed);
// then pages reads of `SELECT k, a, b FROM t WHERE k > ? ORDER BY k LIMIT
// rows` through one prepared statement, each row formatted into an
// 80-column text line; the bound is the last key read, and a page that comes
// back short is read again (the last page stays on the screen). Timed from
// the first read to the last; *lastKey gets the first key of the last page.
bool peerSqlitePagesRun(const char* path, const char* keys, const char* texts, int n, int rows, int pages,
                        double* sec, char lastKey[11]);
