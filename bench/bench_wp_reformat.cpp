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

#include "bench/bench_text.h"
#include "wp/core/ctx.h"
#include "wp/core/model.h"
#include "wp/core/reformat.h"
#include "wp/core/tables.h"
#include "wp/core/vmove.h"

namespace {

const size_t kTarget = 10u << 20;  // bytes of text
const int kCell = 144;             // twips of a column at 10 per inch
const int kColumns = 65;

// The text: paragraphs of ragged lines, a blank line between them.
struct BenchText {
  std::vector<std::vector<std::string>> paras;  // the lines of each paragraph
  std::string file;
  std::string path;
  long words = 0;

  BenchText() : file(benchParagraphText(kTarget)) {
    // Paragraphs are parted by a blank line, their lines by line ends.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < file.size()) {
      size_t nl = file.find('\n', at);
      if (nl == std::string::npos) nl = file.size();
      std::string line = file.substr(at, nl - at);
      at = nl + 1;
      if (line.empty()) {
        if (!lines.empty()) paras.push_back(std::move(lines));
        lines.clear();
        continue;
      }
      words += 1 + static_cast<long>(std::count(line.begin(), line.end(), ' '));
      lines.push_back(std::move(line));
    }
    if (!lines.empty()) paras.push_back(std::move(lines));
    path = benchTempFile(file);
  }
  ~BenchText() { std::remove(path.c_str()); }
};

BenchText& benchText() {
  static BenchText t;
  return t;
}

void lineAdd(WpDocRec* doc, const std::string& text, uint16_t flags, int end) {
  WpLineNode* n = wpNodeNewBefore(doc->dc_head);
  n->ln_fmt = 1;
  n->ln_right = kColumns * kCell;
  n->ln_flags = flags;
  WpTextChunk* c = wpChunkAppend(n, static_cast<int>(text.size() + 1));
  for (size_t i = 0; i < text.size(); ++i)
    c->ck_text[i] = text[i] == ' ' ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>(text[i]);
  c->ck_text[text.size()] = static_cast<uint8_t>(end);
}

// A fresh document of the text with the given alignment (0 justified, 1 left).
WpDocRec* benchDoc(const BenchText& t, int align) {
  wpCtxReset();
  WpDocRec* doc = wpDocNew("bench");
  wpCtx.cx_doc = doc;
  wpCtx.cx_winCopy = WpWinRec{};
  wpCtx.cx_winCopy.wr_top = 1;
  wpCtx.cx_winCopy.wr_bottom = 24;
  wpCtx.cx_winCopy.wr_right = 80;
  WpFmtRec fmt{};
  fmt.fm_ruler = 1;
  fmt.fm_right = kColumns * kCell;
  fmt.fm_pitch = 10;
  fmt.fm_align = static_cast<uint8_t>(align);
  fmt.fm_spacing = 2;
  WpRulerRec* ruler = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(1)));
  ruler->rl_count = 1;
  ruler->rl_stops[0] = {1, static_cast<uint16_t>(kCell * 8)};
  wpRulerAdd(ruler, doc, 0);
  wpFmtAdd(&fmt, doc);
  WpFontSlot* slot = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  slot->fs_fixed = kCell;
  slot->fs_slot = 1;
  if (doc->dc_fonts[0]) wpFontSlotFree(doc->dc_fonts[0]);
  doc->dc_fonts[0] = slot;
  wpCtx.cx_cur.cu_cwStale = 1;
  for (size_t p = 0; p < t.paras.size(); ++p) {
    if (p) lineAdd(doc, "", LN_PARA_FIRST | LN_PARA_END, TK_EOL);
    const std::vector<std::string>& lines = t.paras[p];
    for (size_t i = 0; i < lines.size(); ++i) {
      uint16_t flags = static_cast<uint16_t>((i == 0 ? LN_PARA_FIRST : 0) | (i + 1 == lines.size() ? LN_PARA_END : 0));
      lineAdd(doc, lines[i], flags, p + 1 == t.paras.size() && i + 1 == lines.size() ? TK_EOD : TK_EOL);
    }
  }
  wpCursorDocStart();
  return doc;
}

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
