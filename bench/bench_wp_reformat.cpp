// Re-flowing a whole document against the shell's paragraph formatters:
// 10 MB of paragraphs of 40 to 220 dictionary words, written as ragged lines
// of 30 to 100 columns with a blank line between paragraphs, is built into a
// document (each paragraph one paragraph of lines, one line format of 65
// columns at 10 characters per inch, a fixed font of one column a
// character) and re-flowed whole by wpDocReformat, left-aligned and
// justified; `fmt -w 65` and `par 65j1` read the same text from a file, in
// the same run (bench/wp_reformat_peers.sh prints the ratios). Building the
// document is not timed. Words as in bench_wpwalk.cpp (/usr/share/dict/words
// when it is there, else made-up words; words with bytes above 127 are left
// out, so that the tools count one column a byte as the document does), drawn
// from a fixed start.
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_wpdoc.h"
#include "wp/core/model.h"
#include "wp/core/reformat.h"

namespace {

// The words of the document and its widest line in columns; both tell
// whether the re-flow kept the text and held the edge.
void benchCheck(benchmark::State& state, WpDocRec* doc, long words) {
  long n = 0;
  int widest = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    int cols = 0, inWord = 0;
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
        const int b = c->ck_text[i];
        if (b < TK_FIRST) {
          n += !inWord;
          inWord = 1;
          ++cols;
        } else if (b == TK_BLANK || b == TK_JUSTBLANK) {
          inWord = 0;
          ++cols;
        } else if (b != TK_FILL) {
          inWord = 0;
        }
      }
    if (cols > widest) widest = cols;
  }
  state.counters["widest"] = widest;
  state.counters["words"] = static_cast<double>(n);
  if (n != words) state.SkipWithError("the re-flow lost or split words");
  if (widest > kColumns) state.SkipWithError("a re-flowed line passes the right edge");
}

void reflow(benchmark::State& state, int align) {
  BenchText& t = benchText();
  WpDocRec* doc = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (doc) wpDocFree(doc);
    doc = benchDoc(t, align);
    state.ResumeTiming();
    wpDocReformat(0, 0);

  }
  benchCheck(state, doc, t.words);
  wpDocFree(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}

void BM_ReformatLeft(benchmark::State& state) { reflow(state, 1); }
BENCHMARK(BM_ReformatLeft)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReformatJustified(benchmark::State& state) { reflow(state, 0); }
BENCHMARK(BM_ReformatJustified)->Unit(benchmark::kMillisecond)->UseRealTime();

void peer(benchmark::State& state, const std::string& tool) {
  BenchText& t = benchText();
  const std::string cmd = "LC_ALL=C " + tool + " < " + t.path + " > /dev/null";
  int status = 0;
  for (auto _ : state) status = std::system(cmd.c_str());
  if (status != 0) state.SkipWithError((tool + " could not be run").c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}

void BM_FmtSameText(benchmark::State& state) { peer(state, "fmt -w 65"); }
BENCHMARK(BM_FmtSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParSameText(benchmark::State& state) { peer(state, "par 65j1"); }
BENCHMARK(BM_ParSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
