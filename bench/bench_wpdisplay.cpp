// The document display's costs. Line layout (wpBuildLine) over every line of
// a 10 MB document of ragged lines of words with a tab every few words, the
// ruler's stops every 8 columns at 10 columns per inch, against
// `expand -t 8` over the same text as a file, in one run: layout is to be at
// least as fast. Beside it, a full repaint of an 80 x 25 window of 720-column
// lines on the headless screen, to be read next to bench_cells' full-screen
// paint.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_headless.h"
#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/model.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/display.h"

namespace {

const size_t kTarget = benchSize<size_t>(10u << 20, 20u << 10);  // bytes of text
const int kColTwips = 144;         // one column at 10 columns per inch

// A document with one format (ruler 1: stops every 8 columns, pitch 10) and
// a base font one column wide, so that columns and twips agree.
WpDocRec* benchDocNew() {
  WpDocRec* doc = wpDocNew("bench");
  WpFmtRec f{};
  f.fm_ruler = 1;
  f.fm_right = 65000;
  f.fm_pitch = 10;
  f.fm_align = 1;
  f.fm_spacing = 2;
  wpFmtAdd(&f, doc);
  auto* ruler = static_cast<WpRulerRec*>(wpAlloc(wpRulerSize(50)));
  ruler->rl_count = 50;
  for (int i = 0; i < 50; ++i) ruler->rl_stops[i] = WpRulerStop{1, static_cast<uint16_t>((i + 1) * 8 * kColTwips)};
  wpRulerAdd(ruler, doc, 0);
  auto* slot = static_cast<WpFontSlot*>(wpAlloc(sizeof(WpFontSlot)));
  slot->fs_fixed = kColTwips;
  slot->fs_slot = 1;
  doc->dc_fonts[0] = slot;
  return doc;
}

void benchContext(WpDocRec* doc) {
  wpCtxReset();
  wpCtx.cx_doc = doc;
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_fmtPitch = 10;
  cu.cu_cwStale = 1;
  WpWinRec& w = wpCtx.cx_winCopy;
  w = WpWinRec{};
  w.wr_top = 1;
  w.wr_bottom = 25;
  w.wr_left = 1;
  w.wr_right = 80;
  w.wr_attrText = 0x70;
  w.wr_doc = doc;
}

WpLineNode* benchLine(WpDocRec* doc, const std::string& text) {
  WpLineNode* n = wpNodeNewBefore(doc->dc_head);
  n->ln_fmt = 1;
  n->ln_flags = LN_PARA_FIRST | LN_PARA_END;
  n->ln_right = 65000;
  WpTextChunk* c = wpChunkAppend(n, static_cast<int>(text.size() + 1));
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    c->ck_text[i] = ch == ' ' ? uint8_t{TK_BLANK} : ch == '\t' ? uint8_t{TK_TAB} : static_cast<uint8_t>(ch);
  }
  c->ck_text[text.size()] = TK_EOL;
  return n;
}

struct LayoutDoc {
  WpDocRec* doc = nullptr;
  std::string path;
  size_t bytes = 0;
  LayoutDoc() {
    doc = benchDocNew();
    std::vector<std::string> dict = benchWords();
    std::mt19937 r(1);
    std::string file, line;
    file.reserve(kTarget + 100);
    while (file.size() < kTarget) {
      // A ragged line of 40 to 75 characters, a tab every 2 to 5 words.
      const size_t width = 40 + r() % 36;
      line.clear();
      int untilTab = 2 + static_cast<int>(r() % 4);
      while (true) {
        const std::string& w = dict[r() % dict.size()];
        if (!line.empty() && line.size() + 1 + w.size() > width) break;
        if (!line.empty()) line += --untilTab ? ' ' : '\t';
        if (!untilTab) untilTab = 2 + static_cast<int>(r() % 4);
        line += w;
      }
      file += line;
      file += '\n';
      benchLine(doc, line);
    }
    bytes = file.size();
    path = benchTempFile(file);
  }
  ~LayoutDoc() {
    wpDocFree(doc);
    std::remove(path.c_str());
  }
};

LayoutDoc& layoutDoc() {
  static LayoutDoc d;
  return d;
}

void BM_BuildLineWholeDocument(benchmark::State& state) {
  LayoutDoc& d = layoutDoc();
  benchContext(d.doc);
  long cells = 0;
  for (auto _ : state) {
    cells = 0;
    for (WpLineNode* l = d.doc->dc_head->ln_next; l != d.doc->dc_head; l = l->ln_next) {
      wpBuildLine(l, 0, 509);
      cells += wpLayoutCol;
    }
    benchmark::DoNotOptimize(cells);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_BuildLineWholeDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExpandTabsSameText(benchmark::State& state) {
  LayoutDoc& d = layoutDoc();
  const std::string cmd = "expand -t 8 " + d.path + " > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("expand failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
}
BENCHMARK(BM_ExpandTabsSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* benchPlainLook() { return "-ob"; }

// Every frame repaints all 25 rows of an 80-column window over lines 720 columns long.
void BM_RepaintFullWindow(benchmark::State& state) {
  benchHeadlessOpen(benchPlainLook);
  WpDocRec* doc = benchDocNew();
  std::vector<std::string> dict = benchWords();
  std::mt19937 r(3);
  for (int i = 0; i < 40; ++i) {
    std::string line;
    while (line.size() < 720) line += dict[r() % dict.size()] + ' ';
    line.resize(720);
    benchLine(doc, line);
  }
  benchContext(doc);
  wpCtx.cx_cur.cu_row = 1;
  wpCursorDocStart();
  long frame = 0;
  for (auto _ : state) {
    wpCtx.cx_cur.cu_leftCol = static_cast<int16_t>((frame++ % 2) * 8);  // every cell changes
    wpRedisplayFull();
  }
  wpDocFree(doc);
  benchHeadlessClose();
}
BENCHMARK(BM_RepaintFullWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
