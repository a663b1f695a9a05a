// The document of the re-flow, find and replace benchmarks: 10 MB (20 KB in
// a smoke run) of paragraphs of dictionary words (benchParagraphText) as
// ragged lines, each paragraph one paragraph of lines of one line format of
// 65 columns at 10 characters per inch with a fixed font of one column a
// character, and the same text in a temporary file for the shell tools they
// are held against. Whether building a document is timed is each benchmark's
// to say.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "core/bytes.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"

namespace {

const size_t kTarget = benchSize<size_t>(10u << 20, 20u << 10);  // bytes of text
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

inline BenchText& benchText() {
  static BenchText t;
  return t;
}

inline void lineAdd(WpDocRec* doc, const std::string& text, uint16_t flags, int end) {
  WpLineNode* n = wpNodeNewBefore(doc->dc_head);
  n->ln_fmt = 1;
  n->ln_right = kColumns * kCell;
  n->ln_flags = flags;
  WpTextChunk* c = wpChunkAppend(n, static_cast<int>(text.size() + 1));
  for (size_t i = 0; i < text.size(); ++i)
    c->ck_text[i] = text[i] == ' ' ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>(text[i]);
  c->ck_text[text.size()] = static_cast<uint8_t>(end);
}

// The preferences the word processor starts with, automatic pagination as
// the case asks. Every case sets them before it builds its document, so that
// its figure is the same whichever cases ran before it in the same process.
inline void benchWpPrefs(int autoPaginate) {
  wpPrefsReset();
  wpAutoPaginate = static_cast<int16_t>(autoPaginate);
}

// A fresh document of the text with the given alignment (0 justified, 1 left).
inline WpDocRec* benchDoc(const BenchText& t, int align) {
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

}  // namespace

// Gives the document the page format a new document takes from the
// preferences (letter paper, one-inch margins: 54 lines a page) instead of
// none, where pagination falls back to 4 lines a page.
inline void benchLetterPages(WpDocRec* doc) {
  WpPageFmt f{};
  f.linesPerPage = 54;
  f.pageHeight = 11 * 1440;
  f.pageWidth = 8 * 1440 + 720;
  f.topMargin = f.bottomMargin = f.leftMargin = f.rightMargin = 1440;
  f.lineDensity = 1;
  const int sect = wpPageFmtAdd(&f, doc);
  if (uint8_t* d = doc->dc_head->ln_text ? doc->dc_head->ln_text->ck_text + 3 : nullptr)
    memPutShort(d + PB_SECT_INDEX, static_cast<int16_t>(sect));
}
