// Collapsing and expanding every hidden span of a document beside one
// re-flow of it: a 1 MB document (20 KB in a smoke run) of paragraphs of
// dictionary words with 10,000 hidden spans (one word each, 100 in a smoke
// run) spread over its lines. One iteration of BM_HiddenCollapseExpand is
// what the view command's toggle does twice: every span cut out into a side
// list and put back, each walk followed by one re-flow of every changed
// paragraph (wpHiddenCollapseAll, then wpHiddenExpandAll). BM_ReformatWhole is
// wpDocReformat of the same document. Building the document is not timed;
// the text is checked to be whole again after the toggles, and the lines
// each half leaves to be those a re-flow of the whole document gives.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "wp/model/ctx.h"
#include "wp/edit/hidden.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"

namespace {

const size_t kHiddenTarget = benchSize<size_t>(1u << 20, 20u << 10);
const int kSpans = benchSize<int>(10000, 100);
const int kHiddenCell = 144;
const int kHiddenColumns = 65;

struct HiddenText {
  std::vector<std::vector<std::string>> paras;
  size_t lines = 0;
  HiddenText() {
    const std::string file = benchParagraphText(kHiddenTarget);
    std::vector<std::string> cur;
    size_t at = 0;
    while (at < file.size()) {
      size_t nl = file.find('\n', at);
      if (nl == std::string::npos) nl = file.size();
      std::string line = file.substr(at, nl - at);
      at = nl + 1;
      if (line.empty()) {
        if (!cur.empty()) paras.push_back(std::move(cur));
        cur.clear();
        continue;
      }
      ++lines;
      cur.push_back(std::move(line));
    }
    if (!cur.empty()) paras.push_back(std::move(cur));
  }
};

HiddenText& hiddenText() {
  static HiddenText t;
  return t;
}

// A line of the text; with hide, its second word stands between 249 and 250.
void hiddenLine(WpDocRec* doc, const std::string& text, uint16_t flags, int end, int hide) {
  size_t from = text.size(), to = text.size();
  if (hide) {
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) {
      from = blank + 1;
      to = text.find(' ', from);
      if (to == std::string::npos) to = text.size();
    }
  }
  std::vector<uint8_t> b;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == from && from < to) b.push_back(TK_HIDE_ON);
    if (i == to && from < to) b.push_back(TK_HIDE_OFF);
    if (i < text.size()) b.push_back(text[i] == ' ' ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>(text[i]));
  }
  b.push_back(static_cast<uint8_t>(end));
  WpLineNode* n = wpNodeNewBefore(doc->dc_head);
  n->ln_fmt = 1;
  n->ln_right = kHiddenColumns * kHiddenCell;
  n->ln_flags = flags;
  if (from < to) n->ln_kind |= LK_HIDDEN;
  WpTextChunk* c = wpChunkAppend(n, static_cast<int>(b.size()));
  std::copy(b.begin(), b.end(), c->ck_text);
}

WpDocRec* hiddenDoc(const HiddenText& t) {
  wpCtxReset();
  WpDocRec* doc = wpDocNew("bench");
  wpCtx.cx_doc = doc;
  wpCtx.cx_winCopy = WpWinRec{};
  wpCtx.cx_winCopy.wr_top = 1;
  wpCtx.cx_winCopy.wr_bottom = 24;
  wpCtx.cx_winCopy.wr_right = 80;
  WpFmtRec fmt{};
  fmt.fm_ruler = 1;
  fmt.fm_right = kHiddenColumns * kHiddenCell;
  fmt.fm_pitch = 10;
  fmt.fm_align = 1;
  fmt.fm_spacing = 2;
  WpRulerRec* ruler = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(1)));
  ruler->rl_count = 1;
  ruler->rl_stops[0] = {1, static_cast<uint16_t>(kHiddenCell * 8)};
  wpRulerAdd(ruler, doc, 0);
  wpFmtAdd(&fmt, doc);
  WpFontSlot* slot = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  slot->fs_fixed = kHiddenCell;
  slot->fs_slot = 1;
  if (doc->dc_fonts[0]) wpFontSlotFree(doc->dc_fonts[0]);
  doc->dc_fonts[0] = slot;
  wpCtx.cx_cur.cu_cwStale = 1;
  const size_t every = std::max<size_t>(1, t.lines / static_cast<size_t>(kSpans));
  size_t n = 0;
  int spans = 0;
  for (size_t p = 0; p < t.paras.size(); ++p) {
    if (p) hiddenLine(doc, "", LN_PARA_FIRST | LN_PARA_END, TK_EOL, 0);
    const std::vector<std::string>& lines = t.paras[p];
    for (size_t i = 0; i < lines.size(); ++i, ++n) {
      const uint16_t flags =
          static_cast<uint16_t>((i == 0 ? LN_PARA_FIRST : 0) | (i + 1 == lines.size() ? LN_PARA_END : 0));
      const int hide = n % every == 0 && spans < kSpans && lines[i].find(' ') != std::string::npos;
      spans += hide;
      hiddenLine(doc, lines[i], flags, p + 1 == t.paras.size() && i + 1 == lines.size() ? TK_EOD : TK_EOL, hide);
    }
  }
  doc->dc_optBits |= WP_OPT_HIDDEN;
  doc->dc_hiddenMode = 0;
  wpCursorDocStart();
  return doc;
}

// The lines as a re-flow leaves them: each line's bits, format, edges, font
// and codes (filler left out: it depends on the room old chunks had).
std::string hiddenLines(const WpDocRec* doc) {
  std::string s;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    const uint16_t head[5] = {l->ln_flags, l->ln_kind, l->ln_fmt, l->ln_right, l->ln_left};
    s.append(reinterpret_cast<const char*>(head), sizeof head);
    s += static_cast<char>(l->ln_font);
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; ++i)
        if (c->ck_text[i] != TK_FILL) s += static_cast<char>(c->ck_text[i]);
    s += '\n';
  }
  return s;
}

// Whether the lines the toggle left are those a re-flow of the whole
// document gives (the document is re-flowed).
bool hiddenAsWhole(const WpDocRec* doc) {
  const std::string toggled = hiddenLines(doc);
  wpDocReformat(0, 0);
  return hiddenLines(doc) == toggled;
}

long hiddenBytes(const WpDocRec* doc) {
  long n = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next)
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
        if (c->ck_text[i] && c->ck_text[i] < TK_FIRST) ++n;
  return n;
}

void BM_HiddenCollapseExpand(benchmark::State& state) {
  HiddenText& t = hiddenText();
  wpAutoPaginate = 0;
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  WpDocRec* doc = hiddenDoc(t);
  wpDocReformat(0, 0);  // laid out once, as a loaded document is
  const long before = hiddenBytes(doc);
  for (auto _ : state) {
    wpHiddenCollapsed = 1;
    wpHiddenCollapseAll();
    wpHiddenCollapsed = 0;
    wpHiddenExpandAll();
  }
  state.counters["spans"] = static_cast<double>(kSpans);
  if (hiddenBytes(doc) != before) state.SkipWithError("the text is not whole after the toggles");
  // Both halves leave the lines a whole re-flow gives.
  if (!hiddenAsWhole(doc)) state.SkipWithError("the expanded lines differ from a whole re-flow");
  wpHiddenCollapsed = 1;
  wpHiddenCollapseAll();
  if (!hiddenAsWhole(doc)) state.SkipWithError("the collapsed lines differ from a whole re-flow");
  wpHiddenCollapsed = 0;
  wpHiddenExpandAll();
  wpDocFree(doc);
}
BENCHMARK(BM_HiddenCollapseExpand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReformatWhole(benchmark::State& state) {
  HiddenText& t = hiddenText();
  WpDocRec* doc = nullptr;
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  for (auto _ : state) {
    state.PauseTiming();
    if (doc) wpDocFree(doc);
    doc = hiddenDoc(t);
    state.ResumeTiming();
    wpDocReformat(0, 0);
  }
  wpDocFree(doc);
}
BENCHMARK(BM_ReformatWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
