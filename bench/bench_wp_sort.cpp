// Sorting 100,000 one-line paragraphs (1,000 in a smoke run) by a 20-column
// block key, beside LC_ALL=C sort(1) of the same lines. BM_SortParagraphs
// times the word processor's paragraph sort in process on a built document
// (building it is not timed); BM_SortCoreutils times the whole sort program
// on a file of the lines (its start and its file reading included, so the
// peer carries more than ours). Both results are checked to be the same
// order once, before timing; a differing peer is not counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"
#include "wp/model/tables.h"
#include "wp/edit/textcmds.h"
#include "wp/model/vmove.h"

namespace {

const int kLines = benchSize<int>(100000, 1000);
const int kCell = 144;

std::vector<std::string>& sortKeys() {
  static std::vector<std::string> keys = [] {
    std::vector<std::string> v;
    unsigned lcg = 12345;
    // Capitals and digits: the key comparison folds case, C sort does not.
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < kLines; ++i) {
      std::string k;
      for (int j = 0; j < 20; ++j) {
        lcg = lcg * 1103515245u + 12345u;
        k += alphabet[(lcg >> 16) % 36];
      }
      v.push_back(k + " row " + std::to_string(i));
    }
    return v;
  }();
  return keys;
}

WpDocRec* sortDoc() {
  wpCtxReset();
  WpDocRec* doc = wpDocNew("bench");
  wpCtx.cx_doc = doc;
  wpCtx.cx_winCopy = WpWinRec{};
  wpCtx.cx_winCopy.wr_top = 1;
  wpCtx.cx_winCopy.wr_bottom = 24;
  wpCtx.cx_winCopy.wr_right = 80;
  WpFmtRec fmt{};
  fmt.fm_right = 65 * kCell;
  fmt.fm_pitch = 10;
  fmt.fm_align = 1;
  fmt.fm_spacing = 2;
  wpFmtAdd(&fmt, doc);
  WpFontSlot* slot = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  slot->fs_fixed = kCell;
  slot->fs_slot = 1;
  if (doc->dc_fonts[0]) wpFontSlotFree(doc->dc_fonts[0]);
  doc->dc_fonts[0] = slot;
  wpCtx.cx_cur.cu_cwStale = 1;
  const std::vector<std::string>& keys = sortKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    WpLineNode* n = wpNodeNewBefore(doc->dc_head);
    n->ln_fmt = 1;
    n->ln_right = 65 * kCell;
    n->ln_flags = LN_PARA_FIRST | LN_PARA_END;
    const std::string& t = keys[i];
    WpTextChunk* c = wpChunkAppend(n, static_cast<int>(t.size()) + 1);
    for (size_t k = 0; k < t.size(); ++k) c->ck_text[k] = t[k] == ' ' ? uint8_t{TK_BLANK} : static_cast<uint8_t>(t[k]);
    c->ck_text[t.size()] = i + 1 == keys.size() ? TK_EOD : TK_EOL;
  }
  wpCursorDocStart();
  wpSel = WpSelection{};
  wpSel.sl_start = doc->dc_head->ln_next;
  wpSel.sl_end = doc->dc_head->ln_prev;
  wpSel.sl_startCol = 0;
  wpSel.sl_endCol = 19;
  wpSelKind = WP_SEL_COLUMN;
  return doc;
}

void sortDocFree(WpDocRec* doc) {
  wpSel = WpSelection{};
  wpCtx.cx_doc = nullptr;
  wpDocFree(doc);
}

std::vector<std::string> docLines(const WpDocRec* doc) {
  std::vector<std::string> out;
  for (const WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    std::string s;
    for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; ++i) {
        const uint8_t b = c->ck_text[i];
        if (b == TK_BLANK) s += ' ';
        else if (b > 0 && b < TK_FIRST) s += static_cast<char>(b);
      }
    out.push_back(s);
  }
  return out;
}

std::string keysFile() {
  static std::string path = [] {
    std::string all;
    for (const std::string& k : sortKeys()) all += k + "\n";
    return benchTempFile(all);
  }();
  return path;
}

std::vector<std::string> coreutilsSort() {
  std::vector<std::string> out;
  FILE* p = popen(("LC_ALL=C sort " + keysFile()).c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    out.push_back(s);
  }
  pclose(p);
  return out;
}

bool sameOrder() {
  static const bool same = [] {
    WpDocRec* doc = sortDoc();
    int error = 0;
    const int ok = wpSortParagraphs(1, &error);
    const bool eq = ok && docLines(doc) == coreutilsSort();
    sortDocFree(doc);
    return eq;
  }();
  return same;
}

void BM_SortParagraphs(benchmark::State& state) {
  if (!sameOrder()) {
    state.SkipWithError("the sorted document differs from sort(1)");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    WpDocRec* doc = sortDoc();
    state.ResumeTiming();
    int error = 0;
    benchmark::DoNotOptimize(wpSortParagraphs(1, &error));
    state.PauseTiming();
    sortDocFree(doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SortParagraphs)->Unit(benchmark::kMillisecond)->Iterations(benchSize<int>(5, 1));

void BM_SortCoreutils(benchmark::State& state) {
  if (!sameOrder()) {
    state.SkipWithError("the sorted document differs from sort(1)");
    return;
  }
  keysFile();
  for (auto _ : state) benchmark::DoNotOptimize(coreutilsSort().size());
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SortCoreutils)->Unit(benchmark::kMillisecond)->Iterations(benchSize<int>(5, 1));

}  // namespace

BENCHMARK_MAIN();
