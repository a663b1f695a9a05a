// One key of the word processor through its editing loop, into the headless
// screen: a character typed at the start of a 220-word paragraph, Enter
// there, and a Delete on a paragraph's last line end that joins it to the next
// paragraph, each in a paragraph near the start, the middle and the end of a
// 1 MB and a 10 MB document of generated paragraphs (words as in
// bench_wpwalk.cpp). Each key is timed alone (the cursor placed, and the key
// undone, outside the timing) and reported with its median and worst time;
// the 10 MB cost per key is to stay within twice the 1 MB one, and each key
// well under a 60 Hz frame (16.7 ms). Automatic pagination is on: the
// document is paginated whole before the timing (letter paper, one-inch
// margins, 54 lines a page), and a key's time includes the pagination step
// the loop runs before it reads the next key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/glue.h"
#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "bench/bench_wpscreen.h"
#include "core/bytes.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/ui/editloop.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/winsync.h"
#include "wp/output/paginate.h"

namespace {

const int kCell = 144;           // twips of a column at 10 per inch
const int kRight = 60 * kCell;   // a 60-column text
const int kParaWords = 220;

struct Doc {
  WpDocRec* doc = nullptr;
  std::vector<WpLineNode*> paras;  // each paragraph's first line
  size_t bytes = 0;
};

// A paragraph of words laid out as the reformatter would: lines of up to 60
// columns broken after a blank, each ended by 247 but the last by 238.
void benchPara(WpDocRec* doc, const std::vector<std::string>& dict, std::mt19937& r, Doc& d) {
  std::vector<std::string> lines(1);
  for (int i = 0; i < kParaWords; ++i) {
    const std::string& w = dict[r() % dict.size()];
    if (!lines.back().empty() && lines.back().size() + w.size() + 1 > 59) lines.emplace_back();
    lines.back() += w;
    if (i + 1 < kParaWords) lines.back() += ' ';
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    WpLineNode* n = wpNodeNewBefore(doc->dc_head);
    n->ln_fmt = 1;
    n->ln_right = kRight;
    n->ln_flags = static_cast<uint16_t>((i == 0 ? LN_PARA_FIRST : 0) | (i + 1 == lines.size() ? LN_PARA_END : 0));
    const std::string& t = lines[i];
    WpTextChunk* c = wpChunkAppend(n, static_cast<int>(t.size() + 1));
    for (size_t k = 0; k < t.size(); ++k) c->ck_text[k] = t[k] == ' ' ? uint8_t{TK_BLANK} : static_cast<uint8_t>(t[k]);
    c->ck_text[t.size()] = i + 1 == lines.size() ? uint8_t{TK_EOL} : uint8_t{TK_SOFT_END};
    if (i == 0) d.paras.push_back(n);
    d.bytes += t.size() + 1;
  }
}

Doc* benchDoc(size_t target) {
  Doc* d = new Doc;
  WpDocRec* doc = wpDocNew("bench");
  WpFmtRec f{};
  f.fm_ruler = 1;
  f.fm_right = kRight;
  f.fm_pitch = 10;
  f.fm_align = 1;
  f.fm_spacing = 2;
  wpFmtAdd(&f, doc);
  auto* ruler = static_cast<WpRulerRec*>(wpAlloc(wpRulerSize(8)));
  ruler->rl_count = 8;
  for (int i = 0; i < 8; ++i) ruler->rl_stops[i] = WpRulerStop{1, static_cast<uint16_t>((i + 1) * 8 * kCell)};
  wpRulerAdd(ruler, doc, 0);
  WpPageFmt page{};
  page.linesPerPage = 54;
  page.pageHeight = 11 * 1440;
  page.pageWidth = 8 * 1440 + 720;
  page.topMargin = page.bottomMargin = page.leftMargin = page.rightMargin = 1440;
  page.lineDensity = 1;
  const int sect = wpPageFmtAdd(&page, doc);
  memPutShort(doc->dc_head->ln_text->ck_text + 3 + PB_SECT_INDEX, static_cast<int16_t>(sect));
  auto* slot = static_cast<WpFontSlot*>(wpAlloc(sizeof(WpFontSlot)));
  slot->fs_fixed = kCell;
  slot->fs_slot = 1;
  doc->dc_fonts[0] = slot;
  std::vector<std::string> dict = benchWords();
  std::mt19937 r(11);
  d->doc = doc;
  while (d->bytes < target) benchPara(doc, dict, r, *d);
  // The document's last line ends it.
  WpLineNode* last = doc->dc_head->ln_prev;
  WpTextChunk* c = last->ln_text;
  while (c->ck_next) c = c->ck_next;
  c->ck_text[c->ck_len - 1] = TK_EOD;
  return d;
}

// The keys the loop reads: the one under test, then Escape.
int benchKeys[2];
int benchKeyAt;
int benchSource(int wait) {
  if (!wait || benchKeyAt >= 2) return KEY_NONE;
  return benchKeys[benchKeyAt++];
}

struct Screen {
  Screen() {
    benchWpScreen(benchSource);
  }
};

WpWinRec benchWin;

// Makes doc current with the cursor on line, the window brought to it.
void benchPlace(WpDocRec* doc, WpLineNode* line) {
  if (wpCtx.cx_doc != doc) {
    wpCtxReset();
    wpCtx.cx_doc = doc;
    wpDocList = doc;
    WpWinRec& w = wpCtx.cx_winCopy;
    w = WpWinRec{};
    w.wr_number = 1;
    w.wr_top = 2;
    w.wr_bottom = 21;
    w.wr_left = 2;
    w.wr_right = 79;
    w.wr_attrText = 0x70;
    w.wr_doc = doc;
    benchWin = w;
    wpCtx.cx_wins = wpCtx.cx_win = &benchWin;
  }
  wpCtx.cx_cur.cu_line = line;
  wpCtx.cx_cur.cu_row = 2;
  wpPosRecount();
  wpCursorLineStart();
  wpWinSyncShow();
}

// One key through the loop: its time in seconds.
double benchKey(int key) {
  benchKeys[0] = key;
  benchKeys[1] = WP_KEY_ESC;
  benchKeyAt = 0;
  const auto start = std::chrono::steady_clock::now();
  wpEditLoop();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum Kind { TYPE, ENTER, JOIN };

// range(0): 1 or 10 MB; range(1): 0 start, 1 middle, 2 end; range(2): the key.
void BM_KeyInParagraph(benchmark::State& state) {
  static Screen screen;
  static Doc* docs[2] = {};
  const int big = state.range(0) == 10;
  // A smoke run makes the documents a sixty-fourth of the size.
  if (!docs[big]) {
    docs[big] = benchDoc(static_cast<size_t>(state.range(0)) << benchSize(20, 14));
    benchPlace(docs[big]->doc, docs[big]->paras[0]);
    wpAutoPaginate = 1;
    wpPaginateAll(0);
    wpPaginatePending();
    if (wpCtx.cx_pagePending) state.SkipWithError("the document was not paginated to its end");
  }
  Doc& d = *docs[big];
  const size_t n = d.paras.size();
  const size_t at = state.range(1) == 0 ? n / 100 : state.range(1) == 1 ? n / 2 : n - n / 100 - 2;
  const int kind = static_cast<int>(state.range(2));
  std::vector<double> times;
  for (auto _ : state) {
    WpLineNode* para = d.paras[at];
    double t = 0;
    if (kind == TYPE) {
      benchPlace(d.doc, para);
      t = benchKey('x');
      if (wpCtx.cx_cur.cu_line->ln_text->ck_text[0] != 'x') state.SkipWithError("the key typed nothing");
      benchKey(WP_KEY_BACKSPACE);
    } else if (kind == ENTER) {
      benchPlace(d.doc, para);
      WpLineNode* before = para->ln_prev;
      t = benchKey(WP_KEY_ENTER);
      if (wpCtx.cx_cur.cu_line->ln_prev == before) state.SkipWithError("Enter made no line");
      benchKey(WP_KEY_BACKSPACE);
    } else {
      // The last line end of the paragraph before: Delete joins the two.
      WpLineNode* last = para->ln_prev;
      benchPlace(d.doc, last);
      wpCursorLineEnd();
      t = benchKey(WP_KEY_DEL);
      benchKey(WP_KEY_ENTER);
    }
    // The key may have rebuilt the paragraph's first line: find it again.
    d.paras[at] = nullptr;
    WpLineNode* p = wpCtx.cx_cur.cu_line;
    while (p != d.doc->dc_head && !(p->ln_flags & LN_PARA_FIRST)) p = p->ln_prev;
    d.paras[at] = p;
    state.SetIterationTime(t);
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    state.counters["worst_ms"] = times.back() * 1e3;
  }
  state.counters["MB"] = static_cast<double>(d.bytes) / (1 << 20);
  int pages = 0;
  for (WpLineNode* l = d.doc->dc_head->ln_next; l != d.doc->dc_head; l = l->ln_next) pages += (l->ln_kind & LK_PAGE_SOFT) != 0;
  if (pages == 0) state.SkipWithError("the document has no pages");
  state.counters["pages"] = pages;
}
BENCHMARK(BM_KeyInParagraph)
    ->ArgNames({"MB", "place", "key"})
    ->ArgsProduct({{1, 10}, {0, 1, 2}, {TYPE, ENTER, JOIN}})
    ->UseManualTime()
    ->Iterations(benchSize(200, 2))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
