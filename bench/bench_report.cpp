// A table report against SQLite: N sales records (100,000; region one of five
// names, id unique, product, qty 1 to 999, price with two decimals, drawn from
// a fixed start) in region and id order, printed by the report run (rpPrint)
// to a text file over the standard view: columns region, id, product, qty,
// price, a group band on region and a total band, each with the eight
// summaries of qty and the sum of price. The peer is SQLite (libsqlite3) on
// the same rows writing the same rows with printf formats and the grouped and
// grand totals to a file. Both must agree on the grand sum of qty and the row
// count; a pairing that differs is not counted. In process, warm; min and
// median of five runs each. A timing main. Usage: bench_report [N]
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
#include "bench_smoke.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "db/views/dbfield.h"
#include "db/commands/dbfldacc.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/expr/eval.h"
#include "supervisor/base/state.h"

namespace {

// One record as both engines receive it: makeDatabase copies it into the record buffer, main binds
// it for SQLite. The arrays count the closing zero, so "CENTRAL" fills all 8 bytes of region.
struct Sale {
  char region[8];
  int id;
  char product[12];
  int qty;
  double price;
};

const char* const kRegions[] = {"CENTRAL", "EAST", "NORTH", "SOUTH", "WEST"};
const char* const kProducts[] = {"bolt", "nut", "washer", "hinge", "bracket", "spring", "gasket", "valve"};

// Each record takes four draws, in the order region, product, qty, price; adding or moving a draw
// changes all later values. The modulo is applied to the raw generator, whose sequence the C++
// standard fixes, so a given n gives the same rows everywhere.
std::vector<Sale> makeSales(int n) {
  std::mt19937 rng(20261215);
  std::vector<Sale> rows(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Sale& s = rows[static_cast<size_t>(i)];
    std::snprintf(s.region, sizeof s.region, "%s", kRegions[rng() % 5]);
    s.id = i + 1;
    std::snprintf(s.product, sizeof s.product, "%s", kProducts[rng() % 8]);
    s.qty = static_cast<int>(rng() % 999 + 1);
    // Whole cents divided by 100: the draw 0 gives 0.01 and the draw 99998 gives 999.99.
    s.price = static_cast<double>(rng() % 99999 + 1) / 100.0;
  }
  // The ids are unique, so no two records compare equal and the unstable sort still has one
  // result. This order is also the order the records are written in, which the report then
  // follows.
  std::sort(rows.begin(), rows.end(), [](const Sale& a, const Sale& b) {
    const int c = std::strcmp(a.region, b.region);
    return c ? c < 0 : a.id < b.id;
  });
  return rows;
}

// Returns the open handle, which the caller closes and frees, or null when a step fails. The file
// stays locked over the whole write loop and is released once after it.
DbHandle* makeDatabase(const std::string& name, const std::vector<Sale>& rows) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  fs->fieldCount = 5;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(5 * sizeof(DbFieldDef)));
  // The text lengths leave out the closing zero (7 for "CENTRAL"), while a number takes 8 bytes,
  // the size of a double.
  h->fields[0] = {7, 0, DB_T_TEXT, 0, "REGION"};
  h->fields[1] = {8, 0, DB_T_NUMBER, 0, "ID"};
  h->fields[2] = {11, 0, DB_T_TEXT, 0, "PRODUCT"};
  h->fields[3] = {8, 0, DB_T_NUMBER, 0, "QTY"};
  h->fields[4] = {8, 0, DB_T_NUMBER, 0, "PRICE"};
  // The two calls report success in opposite ways: nonzero from dbDefReread, 0 from dbLockFile.
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return nullptr;
  for (const Sale& s : rows) {
    dbRecBufClear(h);
    std::memcpy(h->curBuf->data + h->fields[0].offset, s.region, std::strlen(s.region) + 1);
    std::memcpy(h->curBuf->data + h->fields[2].offset, s.product, std::strlen(s.product) + 1);
    // nums and at run in parallel: id goes to field 1, qty to field 3, price to field 4. The whole
    // numbers are stored as doubles too, and memcpy spares the buffer any alignment need.
    const double nums[] = {static_cast<double>(s.id), static_cast<double>(s.qty), s.price};
    const int at[] = {1, 3, 4};
    for (int i = 0; i < 3; ++i) std::memcpy(h->curBuf->data + h->fields[at[i]].offset, &nums[i], 8);
    for (int i = 0; i < 5; ++i) h->curBuf->states[i] = (i == 0 || i == 2) ? DB_V_TEXT : DB_V_NUMBER;
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  dbUnlockFile(h);
  return h;
}

// Appends at the tail of the list, so the order of the calls is the order of the columns. first
// and last count from 0 and are both part of the column: 30 to 45 is 16 characters wide.
RpColumn* addColumn(RpTable* t, const char* name, int first, int last, unsigned format) {
  auto* c = static_cast<RpColumn*>(memAllocZero(sizeof(RpColumn)));
  std::snprintf(c->name, sizeof c->name, "%s", name);
  c->item = -1;
  c->firstCol = static_cast<int16_t>(first);
  c->lastCol = static_cast<int16_t>(last);
  c->format = static_cast<uint16_t>(format);
  RpColumn** link = &t->columns;
  while (*link) link = &(*link)->next;
  *link = c;
  return c;
}

// Builds nine items that print on eight lines, because the sums of qty and price share the first
// one. The band is hung on the list only when its items are complete.
void addBand(RpBand** head, const char* name, RpColumn* qty, RpColumn* price) {
  auto* b = static_cast<RpBand*>(memAllocZero(sizeof(RpBand)));
  std::snprintf(b->name, sizeof b->name, "%s", name);
  b->breakItem = -1;
  b->lines[0] = 4;
  b->itemLabels = 1;
  RpBandItem** link = &b->items;
  // link is captured by reference and moves to the new item's next field, so each call appends
  // without walking the list.
  auto add = [&](RpColumn* c, int kind) {
    auto* it = static_cast<RpBandItem*>(memAllocZero(sizeof(RpBandItem)));
    it->col = c;
    it->summary = static_cast<uint8_t>(kind);
    *link = it;
    link = &it->next;
  };
  add(qty, 1);
  add(price, 1);
  for (int k = 2; k <= 8; ++k) add(qty, k);
  RpBand** at = head;
  while (*at) at = &(*at)->next;
  *at = b;
}

// rpIo must come first, as it provides the rpCur that the page hangs on. rpPage is a second
// pointer to the same page, so both have to be cleared when the report is freed.
bool makeReport() {
  if (!rpIo(RP_IO_NEW) || !rpAllocT(&rpCur->page)) return false;
  RpPageSetup* p = rpPage = rpCur->page;
  p->tableTop = p->tableLeft = p->firstPage = p->spacing = 1;
  p->tableBottom = p->tableRight = 60;
  p->height = 11;
  p->width = 8.5;
  RpFontEntry fe{};
  fe.font.fi_size = 120;
  rpFontAdd(&fe);
  if (!rpAllocT(&p->table)) return false;
  RpTable* t = p->table;
  t->rowLines = 1;
  addColumn(t, "REGION", 0, 7, FMT_LEFT);
  addColumn(t, "ID", 9, 15, FMT_RIGHT | 0x10);
  addColumn(t, "PRODUCT", 17, 27, FMT_LEFT);
  RpColumn* qty = addColumn(t, "QTY", 30, 45, FMT_RIGHT | 0x10 | 3);
  RpColumn* price = addColumn(t, "PRICE", 47, 59, FMT_RIGHT | 0x10 | 2);
  addBand(&t->groups, "REGION", qty, price);
  addBand(&t->totals, "", qty, price);
  return rpKeywordsLoad() && rpCheckView(p, RP_CMD_PRINT);
}

struct Run {
  double min = 0, median = 0;
  std::string total;  // the grand sum of qty as printed
  long rows = 0;
};

// Takes the times by value, so sorting leaves the caller's list alone. The list must not be empty.
// With five times the median is index 2, the third smallest; an even count would give the upper of
// the middle two.
void finish(Run& r, std::vector<double> t) {
  std::sort(t.begin(), t.end());
  r.min = t.front();
  r.median = t[t.size() / 2];
}

// An unreadable file gives an empty string. Binary mode keeps the "\r\n" pairs that runOurs splits
// on.
std::string slurp(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[65536];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

// Prints the report six times over the same file and times the last five, then reads the sum and
// row count back from the text of the last print.
Run runOurs(const std::string& out) {
  Run r;
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    FileRec f{};
    f.handle = -1;
    std::snprintf(f.path, sizeof f.path, "%s", out.c_str());
    if (!fileCreate(&f)) break;
    rpRun.output = RP_OUT_FILE;
    rpRun.copies = 1;
    rpRun.firstPage = rpRun.lastPage = 0;
    rpRun.summaryOnly = 0;
    rpRun.outFile = &f;
    const double t0 = benchNow();
    rpPrint();
    // Closing is inside the timed span, as fclose is for the peer, so output still buffered is
    // paid for by both.
    fileClose(&f);
    const double t1 = benchNow();
    // f ends with this pass of the loop, so the global must not keep its address.
    rpRun.outFile = nullptr;
    if (i > 0) times.push_back(t1 - t0);  // the first run warms
  }
  if (times.empty()) return r;
  finish(r, times);
  // Rows start with their region; band lines with blanks. Each band has
  // eight lines (the sums of qty and price first): the total band's sum of
  // qty is the eighth band line from the end.
  const std::string text = slurp(out);
  std::vector<std::string> bandLines;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find("\r\n", at);
    if (e == std::string::npos) e = text.size();
    const std::string line = text.substr(at, e - at);
    if (line.size() > 15 && line[0] != ' ') ++r.rows;
    if (line.size() > 30 && line[0] == ' ') bandLines.push_back(line);
    // Steps over the two line end characters. After a last line without them this lands beyond the
    // text, which also ends the loop.
    at = e + 2;
  }
  if (bandLines.size() >= 8) {
    // With five regions there are 6 bands and 48 band lines, so this takes index 40, the first
    // line of the total band. Characters 30 to 45 are the QTY column; the length test above keeps
    // substr in range.
    std::string v = bandLines[bandLines.size() - 8].substr(30, 16);
    v.erase(0, v.find_first_not_of(' '));
    v.erase(v.find_last_not_of(' ') + 1);
    r.total = v;
  }
  return r;
}

#ifdef KORVE_HAVE_SQLITE
Run runSqlite(sqlite3* db, const std::string& out) {
  Run r;
  std::vector<double> times;
  sqlite3_stmt* rows = nullptr;
  sqlite3_stmt* groups = nullptr;
  // The widths follow our columns: region from 0, id 9 to 15, product 17 to 27, qty ending at 45,
  // price from 47. SQLite does the formatting, so its cost falls within the step calls.
  sqlite3_prepare_v2(db, "SELECT printf('%-8s %7d %-11s   %15.3f %12.2f', region, id, product, qty, price) "
                         "FROM t ORDER BY region, id", -1, &rows, nullptr);
  // The second SELECT adds the grand total as one more row. Its sum is the one kept, since each
  // row overwrites total below, so it has to come last.
  sqlite3_prepare_v2(db, "SELECT region, SUM(qty), AVG(qty), MAX(qty), MIN(qty), SUM(qty*qty), COUNT(qty), SUM(price) "
                         "FROM t GROUP BY region UNION ALL SELECT NULL, SUM(qty), AVG(qty), MAX(qty), MIN(qty), "
                         "SUM(qty*qty), COUNT(qty), SUM(price) FROM t", -1, &groups, nullptr);
  for (int i = 0; i < 6; ++i) {
    const double t0 = benchNow();
    FILE* f = std::fopen(out.c_str(), "wb");
    long n = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      std::fprintf(f, "%s\r\n", reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
      ++n;
    }
    sqlite3_reset(rows);
    char total[64] = "";
    while (sqlite3_step(groups) == SQLITE_ROW) {
      const double s = sqlite3_column_double(groups, 1), sq = sqlite3_column_double(groups, 5);
      const double c = sqlite3_column_double(groups, 6);
      // Sample variance from the sums: for 1, 2, 3 it is (14 - 36 / 3) / 2 = 1. The maximum keeps
      // a rounding error below zero out of the square root, and a single value gives 0 instead of
      // a division by zero.
      const double var = c > 1 ? std::max(0.0, (sq - s * s / c) / (c - 1)) : 0;
      std::fprintf(f, "%15.3f %15.3f %15.3f %15.3f %15.3f %15.3f %15.3f %8.0f %12.2f\r\n", s,
                   sqlite3_column_double(groups, 2), sqlite3_column_double(groups, 3),
                   sqlite3_column_double(groups, 4), std::sqrt(var), sq, var, c, sqlite3_column_double(groups, 7));
      // Three decimals, because main compares this as text with the sum cut from our printed
      // report.
      std::snprintf(total, sizeof total, "%.3f", s);
    }
    sqlite3_reset(groups);
    std::fclose(f);
    const double t1 = benchNow();
    if (i > 0) times.push_back(t1 - t0);
    r.rows = n;
    r.total = total;
  }
  sqlite3_finalize(rows);
  sqlite3_finalize(groups);
  finish(r, times);
  return r;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : benchSize(100000, 500);
  char folder[] = "/tmp/bench_report_XXXXXX";
  // mkdtemp writes the final name over the X characters, which is why folder is an array and not a
  // pointer to a literal.
  if (!mkdtemp(folder)) return 1;
  benchHeadlessOpen();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);
  dbFieldHooksInstall();
  rpUp.tablePrint = rpTablePrint;
  // runOurs looks for exactly this pair when it splits the printed file, and the peer writes the
  // same.
  superLineEnd[0] = '\r';
  superLineEnd[1] = '\n';
  superLineEnd[2] = 0;
  const std::vector<Sale> rows = makeSales(n);
  std::printf("bench_report: %d records\n", n);
  DbHandle* h = makeDatabase(std::string(folder) + "/sales", rows);
  DbView* v = h ? vwAlloc(nullptr) : nullptr;
  if (!v || vwBuildStandard(v, h, nullptr, nullptr) <= 0 || !vwSetCurrent(v)) {
    std::fprintf(stderr, "the database or its view could not be made\n");
    return 1;
  }
  // The records were written already sorted by region and id, so natural order brings each region
  // as one unbroken group.
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  int status = 0;
  if (!makeReport()) {
    std::fprintf(stderr, "the report does not fit the view\n");
    return 1;
  }
  const Run ours = runOurs(std::string(folder) + "/ours.prt");
  std::printf("ours:   min %.4f s, median %.4f s, %ld rows, qty sum %s\n", ours.min, ours.median, ours.rows,
              ours.total.c_str());
  rpFree(RP_FREE_REPORT, rpCur);
  // Both globals pointed into the report just freed.
  rpCur = nullptr;
  rpPage = nullptr;
  rpKeywordsFree();
#ifdef KORVE_HAVE_SQLITE
  sqlite3* db = nullptr;
  sqlite3_open((std::string(folder) + "/peer.sqlite").c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(region TEXT, id INTEGER, product TEXT, qty INTEGER, price REAL)", nullptr, nullptr,
               nullptr);
  // One transaction around the inserts; otherwise SQLite would commit each row by itself. Loading
  // is not timed.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &ins, nullptr);
  for (const Sale& s : rows) {
    // SQLITE_STATIC makes no copy, which holds here because s refers into rows and stays unchanged
    // until the step is done.
    sqlite3_bind_text(ins, 1, s.region, -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 2, s.id);
    sqlite3_bind_text(ins, 3, s.product, -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 4, s.qty);
    sqlite3_bind_double(ins, 5, s.price);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const Run peer = runSqlite(db, std::string(folder) + "/peer.txt");
  sqlite3_close(db);
  std::printf("sqlite: min %.4f s, median %.4f s, %ld rows, qty sum %s\n", peer.min, peer.median, peer.rows,
              peer.total.c_str());
  // The sums are compared as printed text, so a difference in format counts as a difference. The
  // ratio is printed only on agreement; above 1 means ours took longer.
  if (peer.rows != ours.rows || peer.total != ours.total) {
    std::fprintf(stderr, "the answers differ from SQLite's: not counted\n");
    status = 1;
  } else {
    std::printf("ratio (ours / sqlite): min %.2f, median %.2f\n", ours.min / peer.min, ours.median / peer.median);
  }
#else
  std::printf("SQLite is not installed: no peer\n");
#endif
  // The window is kept aside and detached before the view is freed, then freed on its own. The
  // handle closes only after the view over it is gone.
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  vwFree(v);
  memFree(&w);
  dbCurView = nullptr;
  dbHandleClose(h);
  memFree(&h);
  benchHeadlessClose();
  (void)!std::system((std::string("rm -rf '") + folder + "'").c_str());
  return status;
}
