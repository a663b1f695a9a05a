// The text walker against the shell's word count: wpWalkNext over every line
// of a 10 MB document of ragged lines of dictionary words, built once, and
// `LC_ALL=C wc -w` over the same text written as a file, in one run. The
// walker is the inner loop of reformatting, display, search and save; it is to
// be at least as fast as wc reading the text from a file. Words come from
// /usr/share/dict/words (Debian's wamerican) when it is there, else from a
// fixed list of made-up words.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"
#include "wp/model/walk.h"

namespace {

const size_t kTarget = benchSize<size_t>(10u << 20, 20u << 10);  // bytes of text

struct BenchDoc {
  WpDocRec* doc = nullptr;
  std::string path;  // the same text as a file
  size_t bytes = 0;
  long words = 0;

  BenchDoc() {
    wpCtxReset();
    doc = wpDocNew("bench");
    std::vector<std::string> dict = benchWords();
    std::mt19937 r(1);
    std::string file;
    file.reserve(kTarget + 100);
    std::string line;
    while (file.size() < kTarget) {
      // A ragged line: words up to a width between 40 and 75 characters.
      size_t width = 40 + r() % 36;
      line.clear();
      while (true) {
        const std::string& w = dict[r() % dict.size()];
        if (!line.empty() && line.size() + 1 + w.size() > width) break;
        if (!line.empty()) line += ' ';
        line += w;
        ++words;
      }
      file += line;
      file += '\n';
      WpLineNode* n = wpNodeNewBefore(doc->dc_head);
      WpTextChunk* c = wpChunkAppend(n, static_cast<int>(line.size() + 1));
      for (size_t i = 0; i < line.size(); ++i)
        c->ck_text[i] = line[i] == ' ' ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>(line[i]);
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

void BM_WalkNextWholeDocument(benchmark::State& state) {
  BenchDoc& d = benchDoc();
  long words = 0;
  for (auto _ : state) {
    words = 0;
    for (WpLineNode* l = d.doc->dc_head->ln_next; l != d.doc->dc_head; l = l->ln_next) {
      wpWalkStart(l);
      int inWord = 0;
      for (;;) {
        int ch = wpWalkNext();
        if (ch) {
          words += !inWord;
          inWord = 1;
        } else {
          if (!wpWalker.wk_code) break;
          inWord = 0;
        }
      }
    }
    benchmark::DoNotOptimize(words);
  }
  if (words != d.words) state.SkipWithError("the walk counted another number of words");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_WalkNextWholeDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcWordsSameText(benchmark::State& state) {
  BenchDoc& d = benchDoc();
  std::string cmd = "LC_ALL=C wc -w < " + d.path;
  long words = 0;
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p || std::fscanf(p, "%ld", &words) != 1) words = -1;
    if (p) pclose(p);
  }
  if (words != d.words) state.SkipWithError("wc counted another number of words");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_WcWordsSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
