// Generating the index of a 200-page document (2,000 in a smoke run) that
// holds 20,000 index marks of 5,000 entries in two levels (1,250 main
// entries with three sub-entries each), beside makeindex -r on the same
// marks written as \indexentry lines, in one run. Timed in process: the whole
// index command on the headless screen (the scan line by line with its
// progress message, the table, the written area, the re-flow of its lines);
// the area of the round before is taken out untimed. makeindex is timed as a
// whole process. Both must list the same number of entries, and the same
// entries with the same page lists in the same order.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_wpdoc.h"
#include "bench/bench_wpscreen.h"
#include "core/bytes.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/gen.h"
#include "wp/output/index.h"

namespace {

const int kPages = benchSize(200, 4);
const int kLinesPerPage = 50;
const int kMarksPerLine = 2;
const int kMains = 1250, kSubs = 3;

struct Marks {
  std::vector<std::string> entry;  // "mNNNN:sN"
  std::vector<int> page;
  std::string idxPath, dir;
  int distinct = 0;  // entries of the index: main entries and sub-entries
  Marks() {
    unsigned lcg = 12345;
    const int n = kPages * kLinesPerPage * kMarksPerLine;
    std::string idx;
    for (int i = 0; i < n; ++i) {
      lcg = lcg * 1103515245u + 12345u;
      const int e = static_cast<int>((lcg >> 8) % (kMains * kSubs));
      char main[16], sub[8];
      std::snprintf(main, sizeof main, "m%04d", e / kSubs);
      std::snprintf(sub, sizeof sub, "s%d", e % kSubs);
      entry.push_back(std::string(main) + ":" + sub);
      page.push_back(1 + i / (kLinesPerPage * kMarksPerLine));
      idx += "\\indexentry{" + std::string(main) + "!" + sub + "}{" + std::to_string(page.back()) + "}\n";
    }
    std::set<std::string> mains(entry.begin(), entry.end());
    distinct = static_cast<int>(mains.size());
    std::set<std::string> tops;
    for (const std::string& e : entry) tops.insert(e.substr(0, e.find(':')));
    distinct += static_cast<int>(tops.size());
    char tmpl[] = "/tmp/korve-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    idxPath = dir + "/marks.idx";
    std::ofstream(idxPath) << idx;
  }
  ~Marks() {
    std::remove(idxPath.c_str());
    std::remove((dir + "/marks.ind").c_str());
    std::remove((dir + "/marks.ilg").c_str());
    std::remove(dir.c_str());
  }
};
Marks& marks() {
  static Marks m;
  return m;
}

// The document: a page-break line before every page but the first, lines of
// two marked words each.
WpDocRec* indexDoc() {
  static bool screen = false;
  if (!screen) {
    benchWpScreen([](int) -> int { return 'y'; });  // the question of a second round is answered yes
    screen = true;
  }
  const Marks& m = marks();
  wpCtxReset();
  WpDocRec* doc = wpDocNew("bench");
  wpCtx.cx_doc = doc;
  wpCtx.cx_winCopy = WpWinRec{};
  wpCtx.cx_winCopy.wr_number = 1;
  wpCtx.cx_winCopy.wr_top = 2, wpCtx.cx_winCopy.wr_bottom = 20, wpCtx.cx_winCopy.wr_right = 79;
  wpCtx.cx_winCopy.wr_doc = doc;
  WpFmtRec fmt{1, 0, static_cast<uint16_t>(kColumns * kCell), 0, 10, 1, 2};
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
  WpPageFmt f{};
  f.pageNumStyle = 1;
  f.linesPerPage = 54;
  const int sect = wpPageFmtAdd(&f, doc);
  if (uint8_t* d = doc->dc_head->ln_text ? doc->dc_head->ln_text->ck_text + 3 : nullptr)
    memPutShort(d + PB_SECT_INDEX, static_cast<int16_t>(sect));
  WpGenSettings& s = doc->dc_opts.op_settings;
  s = WpGenSettings{};
  s.idxHeadCase = 2, s.idxHeadAlign = 1, s.idxSeparator = 1, s.idxLevelIndent = 360;
  s.idxRight = static_cast<int16_t>(kColumns * kCell);
  size_t k = 0;
  for (int p = 0; p < kPages; ++p) {
    if (p) {
      WpLineNode* b = wpNodeNewBefore(doc->dc_head);
      b->ln_kind = LK_PAGE_SOFT;
      b->ln_fmt = 1;
      uint8_t* d = wpMarkChunkNew(b, PB_MARK_SIZE, MK_HEADER);
      memPutShort(d + PB_SECT_INDEX, 1);
      memPutShort(d + PB_SECT_NUM, 1);
      memPutShort(d + PB_PAGE, p + 1);
      memPutShort(d + PB_NOTE, 1);
    }
    for (int l = 0; l < kLinesPerPage; ++l) {
      std::string codes;
      for (int j = 0; j < kMarksPerLine; ++j, ++k) {
        const std::string& e = m.entry[k];
        codes += static_cast<char>(TK_MARK);
        codes += static_cast<char>(e.size());
        codes += static_cast<char>(MK_INDEX);
        codes += e;
        codes += static_cast<char>(e.size());
        codes += static_cast<char>(TK_MARK);
        codes += "word" + std::to_string(j);
        codes += static_cast<char>(TK_IDX_END);
        codes += ' ';
      }
      const bool last = p + 1 == kPages && l + 1 == kLinesPerPage;
      lineAdd(doc, codes, LN_PARA_FIRST | LN_PARA_END, last ? TK_EOD : TK_EOL);
      doc->dc_head->ln_prev->ln_kind |= LK_INDEX;
    }
  }
  doc->dc_optBits |= WP_OPT_INDEX;
  wpAutoPaginate = 0;
  wpCtx.cx_cur.cu_cwStale = 1;
  wpCursorDocStart();
  return doc;
}

// The written area as makeindex's default style writes its items: one
// "\item m0001" or "\subitem s0, 3, 4" a line (blank codes as blanks, runs of
// blanks as one, a page list that runs on joined to its entry); letter
// headings (upper case) are left out, makeindex writing none. The area is
// the lines after the area start line (a hard page break).
std::vector<std::string> areaItems(WpDocRec* doc) {
  std::vector<std::string> items;
  int in = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    if (l->ln_kind & LK_PAGE_HARD) {
      in = 1;
      continue;
    }
    if (!in) continue;
    std::string text;
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
        const int code = c->ck_text[i];
        if (code == TK_BLANK || code == ' ') {
          if (!text.empty() && text.back() != ' ') text += ' ';
        } else if (code < TK_FIRST) {
          text += static_cast<char>(code);
        }
      }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() || (text[0] >= 'A' && text[0] <= 'Z')) continue;
    if (text[0] >= '0' && text[0] <= '9' && !items.empty()) items.back() += " " + text;
    else items.push_back((text[0] == 's' ? "\\subitem " : "\\item ") + text);
  }
  return items;
}

// makeindex's items, one a line: its indents taken off, the lines a long
// page list runs on to joined to their item, runs of blanks as one.
std::vector<std::string> makeindexItems(const std::string& path) {
  std::vector<std::string> items;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::string text;
    for (const char c : line)
      if (c != ' ' && c != '\t') text += c;
      else if (!text.empty() && text.back() != ' ') text += ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.rfind("\\item ", 0) == 0 || text.rfind("\\subitem ", 0) == 0) items.push_back(text);
    else if (!text.empty() && text[0] >= '0' && text[0] <= '9' && !items.empty()) items.back() += " " + text;
  }
  return items;
}

// Our index as items, kept by the generation's case for makeindex's to
// compare with.
std::vector<std::string> ourItems;

void BM_IndexGenerate(benchmark::State& state) {
  WpDocRec* doc = indexDoc();
  const uint8_t sub = 3;
  for (auto _ : state) {
    cmdCursor = &sub;
    wpIndexCommand();
    state.PauseTiming();
    ourItems = areaItems(doc);
    // The next round asks and replaces; keep its question out of the timing.
    wpGenAreaRemove(PB_F_INDEX);
    wpCursorDocStart();
    state.ResumeTiming();
  }
  cmdCursor = nullptr;
  const int entries = static_cast<int>(ourItems.size());
  state.counters["entries"] = entries;
  if (entries != marks().distinct) {
    std::fprintf(stderr, "index lines %d, entries %d\n", entries, marks().distinct);
    state.SkipWithError("the index does not hold every entry");
  }
  wpCtx.cx_doc = nullptr;
  wpDocFree(doc);
}

void BM_Makeindex(benchmark::State& state) {
  const Marks& m = marks();
  // makeindex writes only below the folder it runs in.
  const std::string cmd = "cd " + m.dir + " && makeindex -q -r marks.idx";
  if (std::system("command -v makeindex > /dev/null 2>&1") != 0) {
    state.SkipWithError("makeindex is not installed");
    return;
  }
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("makeindex failed");
  const std::vector<std::string> items = makeindexItems(m.dir + "/marks.ind");
  state.counters["entries"] = static_cast<double>(items.size());
  if (static_cast<int>(items.size()) != m.distinct) {
    state.SkipWithError("makeindex did not list every entry");
    return;
  }
  // Both lists item by item, when the generation ran in this run.
  if (ourItems.empty()) return;
  for (size_t i = 0; i < items.size(); ++i)
    if (i >= ourItems.size() || ourItems[i] != items[i]) {
      std::fprintf(stderr, "item %zu: ours \"%s\", makeindex \"%s\"\n", i,
                   i < ourItems.size() ? ourItems[i].c_str() : "", items[i].c_str());
      state.SkipWithError("the index differs from makeindex's");
      return;
    }
}

}  // namespace

BENCHMARK(BM_IndexGenerate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Makeindex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
