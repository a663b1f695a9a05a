// Re-flowing a whole document against the shell's paragraph formatters:
// 10 MB of paragraphs of 40 to 220 dictionary words, written as ragged lines
// of 30 to 100 columns with a blank line between paragraphs, is made into a
// document (each paragraph one paragraph of lines, one line format of 65
// columns at 10 characters per inch, a fixed font of one column a character)
// and re-flowed whole by wpDocReformat, left-aligned and justified; `fmt -w 65`
// and `par 65j1` read the same text from a file, in the same run
// (bench/wp_reformat_peers.sh prints the ratios).
// Both sides are timed alike, by processor time (user and system), so that a
// busy machine weighs on both the same: ours is building the document from
// the text and re-flowing it (the document is made inside the timed part, as
// a tool reads and splits its input inside its own run); a tool's is its whole
// process, started directly (no shell), reading, breaking and writing the text
// (to /dev/null), its start included: the same tool on no text is shown beside
// it ("start_ms", about a millisecond). Words as in bench_wpwalk.cpp (/usr/share/dict/words
// when it is there, else made-up words; words with bytes above 127 are left
// out, so that the tools count one column a byte as the document does), drawn
// from a fixed start. Every line written is held against a digest of the
// lines the reformatter wrote before it was made faster (kGolden). Each case
// starts from the preferences the word processor starts with and shows the
// load average beside its figure (load1).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_wpdoc.h"
#include "wp/model/model.h"
#include "wp/layout/reformat.h"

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

// A digest (64-bit FNV-1a) of every line the re-flow wrote: its codes, filler
// left out (it is only room in a chunk), its flags and its edges. Kept beside
// the digest of the text it came from, so that a change to the reformatter
// that moves one code of one line shows.
uint64_t fnv(uint64_t h, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}
uint64_t linesDigest(const WpDocRec* doc) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; ++i)
        if (c->ck_text[i] != TK_FILL) h = fnv(h, c->ck_text + i, 1);
    const int32_t edges[] = {l->ln_flags, l->ln_fmt, l->ln_left, l->ln_right};
    h = fnv(h, edges, sizeof edges);
  }
  return h;
}

// The lines of the re-flow as the reformatter wrote them before its speed-up
// (the text's digest, the alignment, the lines' digest): the full text and a
// smoke run's, of the dictionary's words; another text (made-up words) is
// only labelled. KORVE_BENCH_PRINT_DIGEST=1 prints a run's rows.
struct Golden {
  uint64_t text;
  int align;
  uint64_t lines;
};
const Golden kGolden[] = {
    {0x5d0a01fea52b85ebull, 1, 0x26c670f6ed462f3bull},
    {0x5d0a01fea52b85ebull, 0, 0x4df06a409ade9c4full},
    {0x6eda24e40b9b0aacull, 1, 0x62ae85027bd7642aull},
    {0x6eda24e40b9b0aacull, 0, 0xea4019d81f9cba34ull},
};

void goldenCheck(benchmark::State& state, const WpDocRec* doc, int align) {
  const std::string& file = benchText().file;
  const uint64_t text = fnv(0xcbf29ce484222325ull, file.data(), file.size());
  const uint64_t lines = linesDigest(doc);
  if (std::getenv("KORVE_BENCH_PRINT_DIGEST"))
    std::fprintf(stderr, "    {0x%016llxull, %d, 0x%016llxull},\n", static_cast<unsigned long long>(text), align,
                 static_cast<unsigned long long>(lines));
  for (const Golden& g : kGolden)
    if (g.text == text && g.align == align) {
      state.counters["golden"] = g.lines == lines;
      if (g.lines != lines) state.SkipWithError("a re-flowed line differs from the kept golden digest");
      return;
    }
  state.SetLabel("no golden digest for this text");
}

// Processor time of this thread.
double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
void reflow(benchmark::State& state, int align) {
  BenchText& t = benchText();
  WpDocRec* doc = nullptr;
  double build = 0;
  benchWpPrefs(1);
  for (auto _ : state) {
    if (doc) wpDocFree(doc);  // the last round's document, outside the timed part
    double start = threadCpu();
    doc = benchDoc(t, align);
    double built = threadCpu();
    wpDocReformat(0, 0);
    state.SetIterationTime(threadCpu() - start);
    build += built - start;
  }
  // Of the time, building the document (the rest is the re-flow).
  state.counters["build_ms"] = benchmark::Counter(build * 1e3, benchmark::Counter::kAvgIterations);
  benchCheck(state, doc, t.words);
  goldenCheck(state, doc, align);
  wpDocFree(doc);
  state.counters["load1"] = benchLoad1();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}

void BM_ReformatLeft(benchmark::State& state) { reflow(state, 1); }
BENCHMARK(BM_ReformatLeft)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ReformatJustified(benchmark::State& state) { reflow(state, 0); }
BENCHMARK(BM_ReformatJustified)->Unit(benchmark::kMillisecond)->UseManualTime();

// The tool's processor time for reading the file `in` on its input; 0 when
// it could not be run.
double toolCpu(const std::vector<std::string>& argv, const std::string& in) {
  return std::max(0.0, benchToolCpu(argv, in.c_str(), 0));
}

void peer(benchmark::State& state, const std::vector<std::string>& tool) {
  BenchText& t = benchText();
  double start = toolCpu(tool, "/dev/null");
  for (auto _ : state) {
    double cpu = toolCpu(tool, t.path);
    if (cpu <= 0) {
      state.SkipWithError((tool[0] + " could not be run").c_str());
      break;
    }
    state.SetIterationTime(cpu);
  }
  state.counters["start_ms"] = start * 1e3;
  state.counters["load1"] = benchLoad1();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}

void BM_FmtSameText(benchmark::State& state) { peer(state, {"fmt", "-w", "65"}); }
BENCHMARK(BM_FmtSameText)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ParSameText(benchmark::State& state) { peer(state, {"par", "65j1"}); }
BENCHMARK(BM_ParSameText)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
