// The cursor engine against the shell's tab expander: the cursor walks a 10 MB
// document of ragged lines of words with a tab every few words (each line
// from its start to its end with wpCursorNextChar, through wpCursorLineEnd,
// then wpCursorDown), with
// ruler stops every 8 columns at 10 characters per inch, and `expand -t 8`
// reads the same text from a file and expands its tabs, in one run. The
// cursor is the inner loop of every move and of the display; it is to be at
// least as fast as expand. The walk checks each line's end column against
// the expanded text. Words as in bench_wpwalk.cpp: /usr/share/dict/words when
// it is there, else made-up words.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/model.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"

namespace {

const size_t kTarget = benchSize<size_t>(10u << 20, 20u << 10);  // bytes of text
const int kCell = 144;             // twips of a column at 10 per inch
const int kStops = 24;             // stops at columns 8, 16, ... 192

struct BenchDoc {
  WpDocRec* doc = nullptr;
  std::string path;        // the same text as a file, tabs as tabs
  size_t bytes = 0;
  long long columns = 0;   // the sum of the expanded lines' widths

  BenchDoc() {
    wpCtxReset();
    doc = wpDocNew("bench");
    wpCtx.cx_doc = doc;
    WpFmtRec fmt{};
    fmt.fm_ruler = 1;
    fmt.fm_right = static_cast<uint16_t>(kCell * (kStops * 8 + 8));
    fmt.fm_pitch = 10;
    fmt.fm_align = 1;
    fmt.fm_spacing = 2;
    WpRulerRec* ruler = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(kStops)));
    ruler->rl_count = kStops;
    for (int i = 0; i < kStops; ++i) ruler->rl_stops[i] = {1, static_cast<uint16_t>(kCell * 8 * (i + 1))};
    wpRulerAdd(ruler, doc, 0);
    wpFmtAdd(&fmt, doc);
    WpFontSlot* slot = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
    slot->fs_fixed = kCell;
    slot->fs_slot = 1;
    doc->dc_fonts[0] = slot;

    std::vector<std::string> dict = benchWords();
    std::mt19937 r(1);
    std::string file;
    file.reserve(kTarget + 100);
    std::string line;
    while (file.size() < kTarget) {
      // A ragged line of words up to 40 to 75 characters; every few words a tab.
      size_t width = 40 + r() % 36;
      line.clear();
      int sinceTab = 0, gap = 2 + static_cast<int>(r() % 4);
      while (true) {
        const std::string& w = dict[r() % dict.size()];
        if (!line.empty() && line.size() + 1 + w.size() > width) break;
        if (!line.empty()) {
          line += ++sinceTab >= gap ? '\t' : ' ';
          if (sinceTab >= gap) sinceTab = 0;
        }
        line += w;
      }
      file += line;
      file += '\n';
      long col = 0;
      for (char c : line) col = c == '\t' ? (col / 8 + 1) * 8 : col + 1;
      columns += col;
      WpLineNode* n = wpNodeNewBefore(doc->dc_head);
      n->ln_fmt = 1;
      n->ln_right = fmt.fm_right;
      n->ln_flags = LN_PARA_FIRST | LN_PARA_END;
      WpTextChunk* c = wpChunkAppend(n, static_cast<int>(line.size() + 1));
      for (size_t i = 0; i < line.size(); ++i)
        c->ck_text[i] = line[i] == ' '    ? static_cast<uint8_t>(TK_BLANK)
                        : line[i] == '\t' ? static_cast<uint8_t>(TK_TAB)
                                          : static_cast<uint8_t>(line[i]);
      c->ck_text[line.size()] = TK_EOL;
    }
    bytes = file.size();
    path = benchTempFile(file);
  }
  ~BenchDoc() {
    wpDocFree(doc);
    std::remove(path.c_str());
  }
};

BenchDoc& benchDoc() {
  static BenchDoc d;
  return d;
}

void BM_CursorWholeDocument(benchmark::State& state) {
  BenchDoc& d = benchDoc();
  WpCursor& cu = wpCtx.cx_cur;
  long long columns = 0;
  for (auto _ : state) {
    columns = 0;
    wpCtx.cx_winCopy = WpWinRec{};
    wpCtx.cx_winCopy.wr_bottom = 24;
    wpCursorDocStart();
    for (;;) {
      wpCursorLineEnd();  // wpCursorNextChar to the line end
      columns += cu.cu_col;
      const WpLineNode* line = cu.cu_line;
      wpCursorDown();
      if (cu.cu_line == line) break;
    }
    benchmark::DoNotOptimize(columns);
  }
  if (columns != d.columns) state.SkipWithError("the cursor's line ends are not the expanded widths");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
}
BENCHMARK(BM_CursorWholeDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExpandSameText(benchmark::State& state) {
  BenchDoc& d = benchDoc();
  std::string cmd = "LC_ALL=C expand -t 8 < " + d.path + " > /dev/null";
  int status = 0;
  for (auto _ : state) status = std::system(cmd.c_str());
  if (status != 0) state.SkipWithError("expand could not be run");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
}
BENCHMARK(BM_ExpandSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
