// Full redraws of database views into the headless cell buffer of a 200 x 60
// screen, in the plain look, the window filling the screen:
// - a form of 2,000 placements (items with values of their own and free
//   texts, all inside the window);
// - the same form with 18,000 more placements below the window (20,000 in
//   all): drawing stops at the first placement below the window, so it should
//   cost about what the 2,000 cost (the report's ratio);
// - the standard view of a database of 30 text fields and 200 records: one
//   table, a heading row and 59 record rows read from the file on each redraw.
// Each iteration is one full redraw (vwRedraw with clearing); the time per
// redraw is the figure to compare with 2 ms. A smoke run draws 80 and 800
// placements and a database of 5 records, once each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_headless.h"
#include "bench_dbfile.h"
#include "bench_smoke.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwstd.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {

constexpr int kCols = 200, kRows = 60;

const char* plainLook() { return "-ob"; }
int screenSize(const char* key, int dflt) {
  if (std::strcmp(key, "Columns") == 0) return kCols;
  if (std::strcmp(key, "Rows") == 0) return kRows;
  return dflt;
}

void screenOpen() {
  benchHeadlessOpen(plainLook, screenSize);
  vwOpsInstall();
}

void screenClose() {
  benchHeadlessClose();
}

// A view whose window is the whole screen.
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

// A form of n placements, 40 to a canvas row, each 5 columns wide: of four
// placements three are items (a text value of their own) and one a free text.
DbView* formView(int n) {
  DbView* v = windowView();
  const int rows = (n + 39) / 40;
  v->vw_rows = static_cast<int16_t>(rows);
  v->vw_cols = kCols;
  v->vw_pos = static_cast<DbViewPos*>(memAllocZero(sizeof(DbViewPos) * n));
  v->vw_npos = static_cast<int16_t>(n);
  const int items = n - n / 4, texts = n / 4;
  v->vw_items = static_cast<DbViewItem*>(memAllocZero(sizeof(DbViewItem) * items));
  v->vw_texts = static_cast<DbViewText*>(memAllocZero(sizeof(DbViewText) * (texts ? texts : 1)));
  int ni = 0, nt = 0;
  for (int i = 0; i < n; ++i) {
    DbViewPos& p = v->vw_pos[i];
    p.vp_top = p.vp_bottom = static_cast<int16_t>(1 + i / 40);
    p.vp_left = static_cast<int16_t>(1 + (i % 40) * 5);
    p.vp_right = static_cast<int16_t>(p.vp_left + 3);
    char text[16];
    if (i % 4 == 3) {
      DbViewText& t = v->vw_texts[nt];
      std::snprintf(text, sizeof text, "T%03d", i % 1000);
      t.vx_text = static_cast<char*>(memAllocZero(8));
      std::memcpy(t.vx_text, text, 5);
      p.vp_kind = DB_POS_TEXT;
      p.vp_index = static_cast<int16_t>(nt++);
      continue;
    }
    DbViewItem& it = v->vw_items[ni];
    it.vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (DB_T_TEXT << 10));
    it.vi_width = 4;
    it.vi_fileslot = DB_NO_FILE;
    it.vi_pos = static_cast<int16_t>(i);
    std::snprintf(text, sizeof text, "I%d", ni);
    it.vi_text = static_cast<char*>(memAllocZero(std::strlen(text) + 1));
    std::strcpy(it.vi_text, text);
    vwItemCalcAlloc(v, &it);
    vwItemValueAlloc(v, &it);
    DbItemValue* val = it.vi_calc->ic_value;
    val->iv_kind = DB_V_TEXT;
    std::snprintf(val->iv.text, 5, "%04u", static_cast<unsigned>(ni) % 10000u);
    p.vp_kind = DB_POS_ITEM;
    p.vp_index = static_cast<int16_t>(ni++);
  }
  v->vw_nitems = static_cast<int16_t>(items);
  v->vw_ntexts = static_cast<int16_t>(texts);
  vwSetCurrent(v);
  return v;
}

void redraws(benchmark::State& state, DbView* v) {
  for (auto _ : state) vwRedraw(v, 1);
  state.counters["placements"] = v->vw_npos;
}

void BM_FormRedraw(benchmark::State& state) {
  screenOpen();
  DbView* v = formView(static_cast<int>(state.range(0)));
  redraws(state, v);
  viewFree(v);
  screenClose();
}
BENCHMARK(BM_FormRedraw)
    ->Arg(benchSize(2000, 80))
    ->Arg(benchSize(20000, 800))
    ->Iterations(benchSize(1000, 1))
    ->Unit(benchmark::kMicrosecond);

// The database of 30 text fields of 6 characters and 200 records.
DbHandle* makeDatabase(const std::string& name) {
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  constexpr int kFields = 30;
  fs->fieldCount = kFields;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(kFields * sizeof(DbFieldDef)));
  for (int i = 0; i < kFields; ++i) {
    h->fields[i].type = DB_T_TEXT;
    h->fields[i].length = 6;
    std::snprintf(h->fields[i].name, DB_FIELD_NAME, "F%02d", i + 1);
  }
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return nullptr;
  for (int r = 0; r < benchSize(200, 5); ++r) {
    dbRecBufClear(h);
    for (int i = 0; i < kFields; ++i) {
      char* at = reinterpret_cast<char*>(h->curBuf->data + h->fields[i].offset);
      std::snprintf(at, 7, "%c%05u", 'a' + i % 26, static_cast<unsigned>(r) % 100000u);
      h->curBuf->states[i] = DB_V_TEXT;
    }
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  return h;
}

void BM_StandardViewRedraw(benchmark::State& state) {
  char folder[] = "/tmp/bench_viewdraw_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  screenOpen();
  DbHandle* h = makeDatabase(std::string(folder) + "/wide");
  DbView* v = h ? windowView() : nullptr;
  if (!v || !vwBuildStandard(v, h, nullptr, nullptr) || !vwSetCurrent(v)) {
    state.SkipWithError("the standard view could not be made");
  } else {
    dbRecSkipSync(v, 0, 0, 0);
    redraws(state, v);
    state.counters["columns_shown"] = v->vw_tables[0].vt_lastvis - v->vw_tables[0].vt_scrfirst + 1;
  }
  if (v) viewFree(v);
  if (h) {
    dbHandleClose(h);
    memFree(&h);
  }
  screenClose();
  (void)!std::system((std::string("rm -rf '") + folder + "'").c_str());
}
BENCHMARK(BM_StandardViewRedraw)->Iterations(benchSize(1000, 1))->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
