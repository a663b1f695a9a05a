// Copying and pasting a whole document beside re-flowing it and beside the
// shell's `cat f f`: the re-flow benchmark's 10 MB document (bench_wpdoc.h)
// is marked whole, copied into the paste buffer and pasted at its own end
// (wpBlockToBuffer, then wpBufferToText, with the reformat that the paste runs
// over its lines); wpDocReformat of the same document and `cat f f` of its
// text file run in the same process. Building the document is not timed. The
// paste is checked: the document holds twice the words afterwards.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_wpdoc.h"
#include "wp/edit/blockbuf.h"
#include "wp/model/cursor.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/vmove.h"

namespace {

long benchWords(const WpDocRec* doc) {
  long n = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    int inWord = 0;
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
        const int b = c->ck_text[i];
        if (b < TK_FIRST && b) {
          n += !inWord;
          inWord = 1;
        } else if (b != TK_FILL) {
          inWord = 0;
        }
      }
  }
  return n;
}

void BM_CopyPasteWhole(benchmark::State& state) {
  BenchText& t = benchText();
  WpDocRec* doc = nullptr;
  wpAutoPaginate = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (doc) wpDocFree(doc);
    doc = benchDoc(t, 1);
    wpSel = WpSelection{};
    wpSel.sl_start = doc->dc_head->ln_next;
    wpSel.sl_end = doc->dc_head->ln_prev;
    wpSel.sl_startCol = 0;
    wpSel.sl_endCol = 2000;
    wpSelKind = WP_SEL_CHAR;
    wpCursorDocStart();
    state.ResumeTiming();
    if (!wpBlockToBuffer(&wpPasteBuf)) state.SkipWithError("the copy failed");
    wpCtx.cx_cur.cu_line = doc->dc_head->ln_prev;
    wpPosRecount();
    wpCursorLineEnd();
    wpBufferToText(&wpPasteBuf);
  }
  const long words = benchWords(doc);
  state.counters["words"] = static_cast<double>(words);
  if (words < 2 * t.words - 2) state.SkipWithError("the paste lost words");
  wpBufsFree();
  wpDocFree(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}
BENCHMARK(BM_CopyPasteWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReformatWhole(benchmark::State& state) {
  BenchText& t = benchText();
  WpDocRec* doc = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (doc) wpDocFree(doc);
    doc = benchDoc(t, 1);
    state.ResumeTiming();
    wpDocReformat(0, 0);
  }
  wpDocFree(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}
BENCHMARK(BM_ReformatWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatTwice(benchmark::State& state) {
  BenchText& t = benchText();
  const std::string cmd = "cat " + t.path + " " + t.path + " > /dev/null";
  int status = 0;
  for (auto _ : state) status = std::system(cmd.c_str());
  if (status != 0) state.SkipWithError("cat could not be run");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}
BENCHMARK(BM_CatTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
