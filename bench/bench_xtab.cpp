// A cross-tabulation against SQLite and datamash. The database has the fields
// r (a text of 5,000 values), c (a text of 12 values) and v (a number); its N
// records (200,000 unless given) are stored in the order drawn; the view is its
// standard view. Timed, in process, warm: the run of a definition with rows by
// r, columns by c and the sum of v into a text file (command 19). The peers
// get the same rows: SQLite through libsqlite3 in process, over an in-memory
// table (`GROUP BY r, c`, and one row per r with a `SUM(CASE ...)` for each c),
// and `datamash -s -W crosstab 1,2 sum 3` as a whole program over the rows as
// text. Every peer's sums are checked against ours and a peer that differs is
// not counted. A timing main, not a test. Usage: bench_xtab [N]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "bench/bench_smoke.h"
#include "bench_dbfile.h"
#include "bench_headless.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/transfer/dbxtab.h"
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

// Draws random rows, stores them in a database of the program's own, writes a cross-tabulation
// definition to a file and times the command that runs it into a text file. That text is parsed
// into a map from (row name, column name) to sum, and the peers' results are brought into the same
// map form so that one comparison serves them all. The drawn rows are kept as three parallel
// vectors, index i being record i, and must outlive the SQLite load, which binds pointers into
// their strings. The storage calls and hooks have to be set before the database is made, and the
// definition must be on disk before the timed run.
struct Rows {
  std::vector<std::string> r, c;
  std::vector<double> v;
};

Rows drawRows(long count, int rowValues) {
  // The seed is fixed and the values come from plain remainders, not a library distribution, so
  // each run draws the same rows. Every record takes three draws in the order r, c, v; changing
  // that order changes the data.
  std::mt19937_64 rng(20261215);
  Rows x;
  for (long i = 0; i < count; ++i) {
    char r[16], c[16];
    std::snprintf(r, sizeof r, "r%05d", static_cast<int>(rng() % static_cast<unsigned>(rowValues)));
    std::snprintf(c, sizeof c, "c%02d", static_cast<int>(rng() % 12));
    x.r.push_back(r);
    x.c.push_back(c);
    // Hundredths from 0.00 to 999.99: a draw with remainder 12345 becomes 123.45.
    x.v.push_back(static_cast<double>(rng() % 100000) / 100.0);
  }
  return x;
}

// Copies the text into the record buffer at the field's offset and marks the field as text. A text
// longer than the field is cut to its length, and its terminator then takes the byte just after
// the field.
void putText(DbHandle* h, int f, const std::string& t) {
  std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset),
                static_cast<size_t>(h->fields[f].length) + 1, "%s", t.c_str());
  h->curBuf->states[f] = DB_V_TEXT;
}

DbHandle* makeDb(const std::string& name, const Rows& rows) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  if (!h || !fileCreate(&h->fileState->dataFile)) return nullptr;
  h->fileState->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  // The lengths cover what drawRows makes: "r04999" is six characters in a field of 8, "c11" three
  // in a field of 4, and the number is the 8 bytes of a double.
  h->fields[0] = {8, 0, DB_T_TEXT, 0, "r"};
  h->fields[1] = {4, 0, DB_T_TEXT, 0, "c"};
  h->fields[2] = {8, 0, DB_T_NUMBER, 0, "v"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return nullptr;
  if (dbLockFile(h) != 0) return nullptr;
  for (size_t i = 0; i < rows.r.size(); ++i) {
    // One buffer serves all records, so it is cleared before the next one is filled. A field needs
    // both its bytes and its state set before dbRecWrite.
    dbRecBufClear(h);
    putText(h, 0, rows.r[i]);
    putText(h, 1, rows.c[i]);
    std::memcpy(h->curBuf->data + h->fields[2].offset, &rows.v[i], 8);
    h->curBuf->states[2] = DB_V_NUMBER;
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  dbHandleSave(h);
  return h;
}

void pushText(std::vector<uint8_t>& code, const std::string& t) {
  // The length counts all that follows CP_EXPR: its own two bytes, the 0x14, the text and two zero
  // bytes. A text of 300 bytes gives 305, stored low byte first as hex 31 01.
  const size_t n = t.size() + 5;
  code.push_back(CP_EXPR);
  code.push_back(static_cast<uint8_t>(n & 0xFF));
  code.push_back(static_cast<uint8_t>(n >> 8));
  code.push_back(0x14);
  code.insert(code.end(), t.begin(), t.end());
  code.push_back(0);
  code.push_back(0);
}

using Sums = std::map<std::pair<std::string, std::string>, double>;

// The cells of our text table (quoted row name, then one value per column).
Sums readOurs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t at = 0;
  // The test is <= so that text ending in a line break yields one last empty line; the loop over
  // the rows skips it because no name can be read from it.
  while (at <= all.size()) {
    const size_t e = all.find("\r\n", at);
    lines.push_back(all.substr(at, e == std::string::npos ? std::string::npos : e - at));
    if (e == std::string::npos) break;
    at = e + 2;
  }
  std::vector<std::string> cols;
  std::istringstream head(lines.empty() ? "" : lines[0]);
  std::string w;
  while (head >> w) cols.push_back(w.substr(1, w.size() - 2));
  Sums s;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    std::string name;
    if (!(row >> name)) continue;
    name = name.substr(1, name.size() - 2);
    // Column 0 of the header is the heading over the row names, so the values start at cols[1].
    // Reading by blanks works because the drawn names contain none.
    for (size_t k = 1; k < cols.size(); ++k) {
      double x = 0;
      row >> x;
      // Zero cells are left out: the peers give no entry for a pair without records, and an extra
      // one here would fail the size check in same(). A value that cannot be read also leaves x at
      // 0.
      if (x != 0) s[{name, cols[k]}] = x;
    }
  }
  return s;
}

// With equal sizes, finding every key of a in b proves that the key sets match. The tolerance is
// relative, with 1 as the smallest scale: a sum of 2000 may differ by 0.002, a sum of 0.5 by
// 0.000001.
bool same(const Sums& a, const Sums& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, x] : a) {
    auto it = b.find(k);
    if (it == b.end() || std::fabs(it->second - x) > 1e-6 * std::max(1.0, std::fabs(x))) return false;
  }
  return true;
}

// File names of the command's parameters, as the program builds them.
int buildName(const char* t, int f, const char* r, void* rec) {
  return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  long n = benchSize(200000L, 500L);
  // An argument that is zero, negative or not a number leaves the default count in place.
  if (argc > 1 && std::atol(argv[1]) > 0) n = std::atol(argv[1]);
  const int rowValues = benchSmoke() ? 50 : 5000;
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  // The reset comes first, so that it cannot undo the header and index calls assigned after it.
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  cmdHooks.buildFileName = buildName;
  benchHeadlessOpen();
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);

  const Rows rows = drawRows(n, rowValues);
  std::printf("%ld records (r text of %d values, c text of 12 values, v number)\n", n, rowValues);
  DbHandle* h = makeDb(dir + "src", rows);
  DbView* v = h ? vwAlloc(nullptr) : nullptr;
  if (!v || vwBuildStandard(v, h, nullptr, h->cipher) <= 0) {
    std::fprintf(stderr, "own: the database cannot be made\n");
    return 1;
  }
  dbCurView = v;
  dbCurHandle = h;
  // The definition: rows by r, columns by c, the sum of v.
  std::memset(&xtabFile, 0, sizeof xtabFile);
  xtabFile.handle = -1;
  fileBuildName((dir + "def").c_str(), FOLDER_DATA, "=dfw", &xtabFile);
  xtabFree();
  xtabRowsGrow(0);
  xtabDef.nrows = 0;
  xtabDef.options[0] = xtabDef.options[1] = 1;
  xtabDef.options[3] = XTAB_OP_SUM;
  std::strcpy(xtabDef.rowField, "r");
  std::strcpy(xtabDef.colField, "c");
  std::strcpy(xtabDef.valueField, "v");
  std::strcpy(xtabDef.heading, "r");
  // The definition goes to disk and is then closed and freed in memory, so the timed command has
  // to get it through the file name in its code bytes.
  if (!xtabWrite()) return 1;
  if (xtabFile.flags & FILE_OPEN) fileClose(&xtabFile);
  xtabFree();

  dbRecRefresh(v, 0);
  // Two parameters follow the leading 1: the definition's name, then the output's, each closed by
  // a zero byte.
  std::vector<uint8_t> code = {1};
  pushText(code, dir + "def");
  code.push_back(0);
  pushText(code, dir + "out.txt");
  code.push_back(0);
  // The cursor points into the vector's storage, so nothing may be appended to code from here on;
  // it is cleared after the run.
  cmdCursor = code.data();
  const double t0 = benchNow();
  const int ok = xtabCommand(19);
  const double ours = benchNow() - t0;
  cmdCursor = nullptr;
  if (!ok) {
    std::fprintf(stderr, "own: the run failed\n");
    return 1;
  }
  const Sums mine = readOurs(dir + "out.txt");
  std::printf("%-40s %8.3f s   (%zu cells)\n", "own: cross-tabulation into text", ours, mine.size());
  int fails = 0;

#ifdef KORVE_HAVE_SQLITE
  {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table t(r text, c text, v real)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "insert into t values(?,?,?)", -1, &ins, nullptr);
    for (size_t i = 0; i < rows.r.size(); ++i) {
      // SQLITE_STATIC makes SQLite use the string in place without a copy, which holds because
      // rows stays unchanged until main ends.
      sqlite3_bind_text(ins, 1, rows.r[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, rows.c[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(ins, 3, rows.v[i]);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    // GROUP BY r, c.
    Sums grouped;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "select r, c, sum(v) from t group by r, c", -1, &q, nullptr);
    // The clock starts after the statement is prepared and covers stepping through the result and
    // filling the map.
    double s0 = benchNow();
    while (sqlite3_step(q) == SQLITE_ROW)
      grouped[{reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
               reinterpret_cast<const char*>(sqlite3_column_text(q, 1))}] = sqlite3_column_double(q, 2);
    const double groupBy = benchNow() - s0;
    sqlite3_finalize(q);
    // One row per r, a SUM(CASE ...) per column.
    std::string sql = "select r";
    // The 12 columns and their names must match those made by drawRows. Without an ELSE, a pair
    // that has no records sums to NULL, not to 0.
    for (int k = 0; k < 12; ++k) {
      char part[96];
      std::snprintf(part, sizeof part, ", sum(case when c = 'c%02d' then v end)", k);
      sql += part;
    }
    sql += " from t group by r";
    Sums pivot;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
    s0 = benchNow();
    while (sqlite3_step(q) == SQLITE_ROW) {
      const std::string r = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
      for (int k = 0; k < 12; ++k) {
        // Skipping NULL keeps pairs without records out of the map, as GROUP BY does. Result
        // column 0 is r, so c03 is read from column 4.
        if (sqlite3_column_type(q, k + 1) == SQLITE_NULL) continue;
        char c[8];
        std::snprintf(c, sizeof c, "c%02d", k);
        pivot[{r, c}] = sqlite3_column_double(q, k + 1);
      }
    }
    const double perRow = benchNow() - s0;
    sqlite3_finalize(q);
    sqlite3_close(db);
    const bool g = same(mine, grouped), p = same(mine, pivot);
    if (!g || !p) fails = 1;
    // The ratio is our time over the peer's: 0.50 means ours took half as long, above 1 that it
    // was slower.
    if (g)
      std::printf("%-40s %8.3f s   ours/peer %.2f\n", "sqlite: GROUP BY r, c", groupBy, ours / groupBy);
    else
      std::printf("sqlite GROUP BY: sums differ from ours; not counted\n");
    if (p)
      std::printf("%-40s %8.3f s   ours/peer %.2f\n", "sqlite: one row per r, SUM(CASE)", perRow, ours / perRow);
    else
      std::printf("sqlite SUM(CASE): sums differ from ours; not counted\n");
  }
#else
  std::printf("sqlite: not linked; skipped\n");
#endif

  if (std::system("command -v datamash >/dev/null 2>&1") != 0) {
    std::printf("datamash: not there; skipped\n");
  } else {
    {
      std::ofstream txt(dir + "rows.txt");
      char num[40];
      for (size_t i = 0; i < rows.r.size(); ++i) {
        // Seventeen significant digits bring a double back exactly from text, so datamash sums the
        // same numbers.
        std::snprintf(num, sizeof num, "%.17g", rows.v[i]);
        txt << rows.r[i] << ' ' << rows.c[i] << ' ' << num << '\n';
      }
    }
    const std::string cmd = "datamash -s -W crosstab 1,2 sum 3 < '" + dir + "rows.txt' > '" + dir + "dm.txt'";
    // This time includes starting the shell and the program, reading and sorting the rows, and
    // writing the table.
    const double d0 = benchNow();
    const int st = std::system(cmd.c_str());
    const double dm = benchNow() - d0;
    Sums theirs;
    std::ifstream in(dir + "dm.txt");
    std::string line;
    std::vector<std::string> cols;
    // The corner of this table is blank, so reading by words gives column names alone; cols[0] is
    // the first value column here, unlike in readOurs. Pairs without records appear as N/A and are
    // skipped.
    if (std::getline(in, line)) {
      std::istringstream head(line);
      std::string w;
      while (head >> w) cols.push_back(w);
    }
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string r, x;
      row >> r;
      for (size_t k = 0; k < cols.size() && row >> x; ++k)
        if (x != "N/A") theirs[{r, cols[k]}] = std::atof(x.c_str());
    }
    if (st == 0 && same(mine, theirs))
      std::printf("%-40s %8.3f s   ours/peer %.2f\n", "datamash -s -W crosstab 1,2 sum 3", dm, ours / dm);
    else
      std::printf("datamash: sums differ from ours or it failed; not counted\n");
  }
  dbCurView = nullptr;
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return fails;
}
