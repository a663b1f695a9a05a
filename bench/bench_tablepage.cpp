// Page Down through a repeating table against SQLite reading the same pages.
// A database of N records (k text 10 with a unique key, a text 20, b number),
// stored in a shuffled order, is shown in its standard view ordered by k in a
// 25-row window of an 80 x 25 headless screen; then P Page Down keys go
// through the table movement of data entry (vwTableKey), each one moving the
// table a page on and drawing its rows into the headless cell buffer. In the
// same run SQLite (libsqlite3) reads the same pages with one prepared
// `SELECT k, a, b FROM t WHERE k > ? ORDER BY k LIMIT rows` (rows: the
// table's record rows), formatting each row into an 80-column text line.
// Timed: the P keys (ours) and the P page reads (SQLite); the first page and
// the filling of the files are not. Every run is checked: the record under
// our cursor and SQLite's last page are the ones the page count gives. The
// status row is not drawn (no module around the view). A timing main, not a
// test. Usage: bench_tablepage [N [P]]  (N: 100000, P: 5000)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_headless.h"
#include "bench_dbfile.h"
#include "bench_smoke.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwstd.h"
#include "db/views/vwtable.h"
#include "host/host.h"
#include "host/internal.h"
#include "keyfile_peers.h"
#include "lang/values/value.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {

constexpr int kCols = 80, kRows = 25;

const char* plainLook() { return "-ob"; }
int screenSize(const char* key, int dflt) {
  if (std::strcmp(key, "Columns") == 0) return kCols;
  if (std::strcmp(key, "Rows") == 0) return kRows;
  return dflt;
}
int noStatus(int, int) { return 0; }

void screenOpen() {
  benchHeadlessOpen(plainLook, screenSize);
  vwOpsInstall();
}

void screenClose() {
  benchHeadlessClose();
}

// k (text 10, unique key), a (text 20), b (number): record i of the order
// gets keys[i], texts[i] and i + 0.5.
DbHandle* makeDatabase(const std::string& name, const char* keys, const char* texts, const std::vector<int>& order) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {20, 0, DB_T_TEXT, 0, "a"};
  h->fields[2] = {8, 0, DB_T_NUMBER, 0, "b"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0 || !benchAddTextKey(h, 0)) return nullptr;
  for (int i : order) {
    dbRecBufClear(h);
    char* k = reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset);
    std::memcpy(k, keys + 10 * static_cast<size_t>(i), 10);
    h->curBuf->states[0] = DB_V_TEXT;
    char* a = reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset);
    std::memcpy(a, texts + 20 * static_cast<size_t>(i), 20);
    h->curBuf->states[1] = DB_V_TEXT;
    const double b = i + 0.5;
    std::memcpy(h->curBuf->data + h->fields[2].offset, &b, 8);
    h->curBuf->states[2] = DB_V_NUMBER;
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  dbHandleSave(h);
  dbUnlockFile(h);
  return h;
}

DbView* windowView() {
  DbView* v = vwAlloc(nullptr);
  DbViewWindow* w = v->vw_window;
  w->ww_top = 1;
  w->ww_bottom = kRows;
  w->ww_left = 1;
  w->ww_right = kCols;
  v->vw_flags = 0;
  vwFitWindow(v);
  return v;
}

void viewFree(DbView* v) {
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  memFree(&w);
  dbCurView = nullptr;
  dbCurTable = nullptr;
  vwFree(v);
}

// The k value of the record under the table's cursor.
std::string cursorKey(DbView* v) {
  DbHandle* h = v->vw_files[0];
  if (!h || !h->curBuf) return {};
  const char* k = reinterpret_cast<const char*>(h->curBuf->data + h->fields[0].offset);
  return std::string(k, strnlen(k, 10));
}

// P Page Down keys through the table; the time, the record rows of the table
// and the key under the cursor afterwards. 0 when the view could not be made.
double runOurs(const std::string& name, const char* keys, const char* texts, const std::vector<int>& order, int pages,
               int* rows, std::string* key, bool pixels) {
  screenOpen();
  // Without pixels the headless screen keeps only its cells: its framebuffer
  // and the window's off-screen copy are dropped, so no glyph is painted.
  if (!pixels) {
    hostS.fb.px.clear();
    if (gioCurrent && gioCurrent->shadowdc && gioCurrent->shadowdc->bmp) gioCurrent->shadowdc->bmp->px.clear();
  }
  double sec = 0;
  DbHandle* h = makeDatabase(name, keys, texts, order);
  DbView* v = h ? windowView() : nullptr;
  if (v && vwBuildStandard(v, h, nullptr, nullptr) && vwSetCurrent(v)) {
    dbOrderSet(v, DB_ORDER_KEY, 0, nullptr);
    if (v->vw_order.kind == DB_ORDER_KEY) {
      vwRedraw(v, 1);
      v->vw_flags |= DB_VIEW_ENTRY;
      dbCurTable = &v->vw_tables[0];
      DbTableCursor c{};
      if (tblCursorOpen(v, dbCurTable, &c)) {
        *rows = c.lastRow - c.firstRow + 1;
        tblCursorClose(&c);
      }
      const double t0 = benchNow();
      for (int p = 0; p < pages; ++p) vwTableKey(v, VK_PGDN);
      sec = benchNow() - t0;
      *key = cursorKey(v);
      v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_ENTRY);
    }
  }
  if (v) viewFree(v);
  if (h) {
    dbHandleClose(h);
    memFree(&h);
  }
  screenClose();
  return sec;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : benchSize(100000, 500);
  const int pages = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : benchSize(5000, 30);
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  ctConfiguredBuffers = CT_POOL_MAX;
  calcStacksInit(100, 2048);
  dbUp.statusLine = noStatus;

  // Keys rising with i, stored in a shuffled order (the file's own order is
  // not the key order).
  std::vector<char> keys(static_cast<size_t>(n) * 10 + 1), texts(static_cast<size_t>(n) * 20 + 1);
  for (int i = 0; i < n; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%010ld", 1000000L + 7L * i);
    std::memcpy(&keys[static_cast<size_t>(i) * 10], text, 10);
    std::snprintf(text, sizeof text, "item %-15d", (i * 7919) % 1000003);
    std::memcpy(&texts[static_cast<size_t>(i) * 20], text, 20);
  }
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(20261215));
  std::printf("%d records (k text 10 unique key, a text 20, b number), %d Page Down keys, key order\n", n, pages);

  // Each side twice, in turns, the better time counted; ours with the cells
  // only and with the headless backend painting every glyph into its pixels
  // (as a window would).
  double tCells = 1e9, tPixels = 1e9, tSql = 1e9;
  bool okOurs = true, okSql = peerSqliteAvailable();
  int rows = 0;
  for (int round = 0; round < 2; ++round) {
    for (int pixels = 0; pixels < 2; ++pixels) {
      std::string key;
      const double t = runOurs(dir + "pages" + std::to_string(round) + std::to_string(pixels), keys.data(), texts.data(),
                               order, pages, &rows, &key, pixels != 0);
      // The cursor stays on the first row of each page; past the last page
      // it ends on the last record.
      const long at = rows > 0 ? std::min<long>(static_cast<long>(rows) * pages, n - 1) : -1;
      const bool ok = rows > 0 && at >= 0 && key == std::string(&keys[static_cast<size_t>(at) * 10], 10);
      if (!ok) std::fprintf(stderr, "ours: cursor on \"%s\", table rows %d\n", key.c_str(), rows);
      okOurs = okOurs && ok;
      double& best = pixels ? tPixels : tCells;
      best = std::min(best, t);
    }
    if (okSql && rows > 0) {
      char last[11] = {};
      double s = 0;
      okSql = peerSqlitePagesRun((dir + "peer" + std::to_string(round) + ".sqlite").c_str(), keys.data(), texts.data(),
                                 n, rows, pages, &s, last);
      const long lastPage = std::min<long>(pages, (n - 1) / rows);
      if (okSql && std::string(last) != std::string(&keys[static_cast<size_t>(lastPage * rows) * 10], 10)) {
        std::fprintf(stderr, "SQLite: last page starts at \"%s\"\n", last);
        okSql = false;
      }
      tSql = std::min(tSql, s);
    }
    const std::string rm = "rm -f '" + dir + "'*";
    if (std::system(rm.c_str()) != 0) return 1;
  }
  std::printf("table rows %d\n", rows);
  std::printf("ours, cells         %8.3f s%s\n", tCells, okOurs ? "" : "  (not counted: wrong record)");
  std::printf("ours, cells+pixels  %8.3f s%s\n", tPixels, okOurs ? "" : "  (not counted: wrong record)");
  if (okSql)
    std::printf("SQLite              %8.3f s\n", tSql);
  else
    std::printf("SQLite: not run (libsqlite3 missing at build time, or a page differed)\n");
  if (okOurs && okSql) {
    std::printf("ours (cells) / SQLite  %.2f (goal at most 2)\n", tCells / tSql);
    std::printf("ours (pixels) / SQLite %.2f\n", tPixels / tSql);
  }
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return okOurs ? 0 : 1;
}
