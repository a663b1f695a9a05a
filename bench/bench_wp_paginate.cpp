// Paginating a whole document against re-flowing it and against pr: the
// re-flow benchmark's 10 MB document (bench_wpdoc.h), re-flowed once
// (untimed) so its lines are what the screen shows, on letter paper with
// one-inch margins (54 body lines a page), widow and orphan control of 2
// lines and a footnote reference every 50 paragraphs. Timed: wpPaginateAll
// on a document without breaks (the breaks of the run before are taken out,
// untimed), wpPaginateAll over its own breaks (every break checked and kept),
// wpDocReformat of the same document, and `pr -l 66` over the text file, in
// one run. The counter "pages" is the number of breaks made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_wpdoc.h"
#include "core/bytes.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/output/paginate.h"

namespace {

WpDocRec* pagedDoc() {
  BenchText& t = benchText();
  WpDocRec* doc = benchDoc(t, 1);
  wpAutoPaginate = 0;
  wpDocReformat(0, 0);
  benchLetterPages(doc);
  doc->dc_keepLines = 2;
  doc->dc_pageWordA = 1;
  // A footnote of two lines in the first line of every 50th paragraph.
  int paragraph = 0, key = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    if (!(l->ln_flags & LN_PARA_FIRST) || !l->ln_text || l->ln_text->ck_len < 2) continue;
    if (paragraph++ % 50) continue;
    const uint8_t ref[11] = {TK_MARK, 6, MK_NOTE, 0, 0, 2, 0, static_cast<uint8_t>(++key & 0xFF),
                             static_cast<uint8_t>(key >> 8), 6, TK_MARK};
    WpTextChunk* c = wpChunkNewFirst(l, 11);
    for (int i = 0; i < 11; ++i) c->ck_text[i] = ref[i];
    l->ln_flags |= LN_HAS_NOTE;
    auto* note = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
    note->nr_key = static_cast<uint16_t>(key);
    note->nr_count = 2;
    note->nr_texts = static_cast<char*>(wpAlloc(4));
    note->nr_next = doc->dc_notes;
    doc->dc_notes = note;
  }
  wpCursorDocStart();
  return doc;
}

int breaks(WpDocRec* doc, int remove) {
  int n = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head;) {
    WpLineNode* next = l->ln_next;
    if (l->ln_kind & LK_PAGE_SOFT) {
      ++n;
      if (remove) wpNodeDelete(l);
    }
    l = next;
  }
  return n;
}

void BM_PaginateFromNoBreaks(benchmark::State& state) {
  WpDocRec* doc = pagedDoc();
  int pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    breaks(doc, 1);
    state.ResumeTiming();
    wpPaginateAll(0);
    state.PauseTiming();
    pages = breaks(doc, 0);
    state.ResumeTiming();
  }
  state.counters["pages"] = pages;
  wpDocFree(doc);
}
BENCHMARK(BM_PaginateFromNoBreaks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaginateOverItsOwnBreaks(benchmark::State& state) {
  WpDocRec* doc = pagedDoc();
  wpPaginateAll(0);
  const int before = breaks(doc, 0);
  for (auto _ : state) wpPaginateAll(0);
  state.counters["pages"] = breaks(doc, 0);
  if (breaks(doc, 0) != before) state.SkipWithError("paginating again changed the breaks");
  wpDocFree(doc);
}
BENCHMARK(BM_PaginateOverItsOwnBreaks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReformatSameDocument(benchmark::State& state) {
  WpDocRec* doc = pagedDoc();
  for (auto _ : state) wpDocReformat(0, 0);
  wpDocFree(doc);
}
BENCHMARK(BM_ReformatSameDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrSameText(benchmark::State& state) {
  BenchText& t = benchText();
  const std::string cmd = "LC_ALL=C pr -l 66 < " + t.path + " > /dev/null";
  int status = 0;
  for (auto _ : state) status = std::system(cmd.c_str());
  if (status != 0) state.SkipWithError("pr could not be run");
}
BENCHMARK(BM_PrSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
