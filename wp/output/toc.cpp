// Table-of-contents generation: every contents heading of the document,
// in document order with the page its opening token stands on, becomes a
// paragraph of the contents area at the document's end.
// Headings are read first and written after the scan, so the scan never
// meets the lines it writes. Font changes inside a heading are dropped;
// characters of 224 and more become literal-character tokens.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/msg.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"
#include "wp/output/fontcode.h"
#include "wp/output/gen.h"
#include "wp/output/genarea.h"
#include "wp/output/genlayout.h"
#include "wp/output/index.h"
#include "wp/output/pagefmt.h"
#include "wp/output/paranum.h"

namespace {

// Contents are built in two passes that meet in tocItems. wpTocGenerate takes out an area
// generated earlier, walks the cursor down the document and hands flagged lines to tocScanLine,
// which stores the level, text and page reference of each closed heading. tocWrite then sets up
// the shared writer tw once and calls tocEntryLine per item, which assembles the paragraph in
// wpGenWork and passes it to wpGenLayout. Page and section come from the cursor, so a line must be
// scanned while the cursor stands on it.
enum { TOC_JOIN = 247 };

struct TocItem {
  int level;
  std::vector<uint8_t> text;  // codes: characters, 228, literal tokens
  char ref[40];
};
std::vector<TocItem> tocItems;
int tocMet;

void putChar(std::vector<uint8_t>& out, int c) {
  if (c >= TK_FIRST) {
    // The token ends with TK_CODE as well, so the last byte of a text that ends in such a
    // character is never taken for a blank or TOC_JOIN, even when the character itself is 247.
    const uint8_t t[4] = {TK_CODE, C1_LITERAL, static_cast<uint8_t>(c), TK_CODE};
    out.insert(out.end(), t, t + 4);
  } else {
    out.push_back(static_cast<uint8_t>(c));
  }
}

// The text of one code into piece (see the contents area's rules).
void tocCodeText(const uint8_t* p, const std::vector<uint8_t>& sofar, std::vector<uint8_t>& piece) {
  const int c = *p;
  if (c < TK_FIRST) {
    piece.push_back(static_cast<uint8_t>(c));
  } else if (c == TK_HYPHEN || c == TK_SOFTHYPHEN || c == TK_SOFTHYPHEN_IN || c == TK_SOFT_END) {
    // TOC_JOIN is a private mark that says the next text follows without a blank. It lives only
    // inside the reading: "re", soft hyphen, line end, "flow" gives "reflow", because the line end
    // adds nothing after the mark and the next character replaces it.
    piece.push_back(TOC_JOIN);
  } else if (c == TK_EOL) {
    if (!sofar.empty() && sofar.back() != TOC_JOIN) piece.push_back(TK_BLANK);
  } else if (c == TK_TAB || c == TK_INDENTTAB || c == TK_BLANK) {
    piece.push_back(TK_BLANK);
  } else if (c == TK_CODE && p[1] == C1_LITERAL) {
    piece.insert(piece.end(), p, p + 4);
  } else if (c == TK_MARK && p[2] == MK_PARANUM) {
    char text[WP_PARANUM_TEXT];
    wpParaNumText(p + 3, text);
    // The number is spelled out at the time of the scan, and each character goes through putChar
    // so that a high one is not read back as a code.
    for (const unsigned char* q = reinterpret_cast<const unsigned char*>(text); *q; ++q) putChar(piece, *q);
  } else if (c == TK_MARK && p[2] == MK_LITERAL && p[1] >= 2) {
    putChar(piece, p[4]);
  }
}

// Reads the heading from the code after open (on line) to close.
void tocReadEntry(WpLineNode* line, const uint8_t* open, WpLineNode* closeLine, const uint8_t* close,
                  std::vector<uint8_t>& out) {
  WpTextChunk* c = line->ln_text;
  int i = 0;
  // open is only an address, so the chunk that holds it is found by stepping code by code from the
  // line's start. The step after the loop passes the opening token itself.
  while (c && c->ck_text + i != open) {
    i += wpCodeLen(c->ck_text + i);
    if (i >= c->ck_len) c = c->ck_next, i = 0;
  }
  if (c) {
    i += wpCodeLen(c->ck_text + i);
    if (i >= c->ck_len) c = c->ck_next, i = 0;
  }
  std::vector<uint8_t> piece;
  for (;;) {
    if (!c) {
      // A heading may run over several lines. Reading stops at the end of the closing line, or
      // when no line follows, even if the closing token was not reached.
      if (line == closeLine || !wpLineDown(&line)) break;
      c = line->ln_text;
      i = 0;
      continue;
    }
    const uint8_t* p = c->ck_text + i;
    if (line == closeLine && p == close) break;
    piece.clear();
    tocCodeText(p, out, piece);
    const int taken = !out.empty();
    const int blankOnly = piece.empty() || (piece.size() == 1 && (piece[0] == TK_BLANK || piece[0] == TOC_JOIN));
    // Until real text has been taken, blanks, join marks and codes without text are dropped, so an
    // entry never starts with a lone blank. After that they are kept, and the trimming at the end
    // removes those left over.
    if (taken || !blankOnly) {
      if (!out.empty() && out.back() == TOC_JOIN && !piece.empty()) out.pop_back();
      out.insert(out.end(), piece.begin(), piece.end());
    }
    if (*p == TK_EOL || *p == TK_EOD) {
      // A null chunk sends the next round to the following line; anything stored behind the end
      // code is not read.
      c = nullptr;
      continue;
    }
    i += wpCodeLen(p);
    if (i >= c->ck_len) c = c->ck_next, i = 0;
  }
  while (!out.empty() && (out.back() == TK_BLANK || out.back() == TOC_JOIN)) out.pop_back();
}

void tocScanLine(WpLineNode* line) {
  const WpCursor& cu = wpCtx.cx_cur;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* p = c->ck_text + i;
      if (!(p[0] == TK_CODE && p[1] == C1_TOC_ON)) continue;
      // Set before the closing token is looked for: a document whose only heading is unclosed
      // still counts as having one, so the notice about missing entries stays away.
      tocMet = 1;
      if (!wpPairFindClose(line, p, &wpTocPair)) return;  // an unclosed heading ends the line's reading
      TocItem item{};
      // The level is forced into 1 to 5, so 0 becomes 1 and 9 becomes 5. tocEntryLine uses level -
      // 1 as an index into the settings without another check.
      item.level = p[2] < 1 ? 1 : p[2] > 5 ? 5 : p[2];
      // wpPairLine and wpPairCode are left by the successful wpPairFindClose above and must be
      // used before another search replaces them.
      tocReadEntry(line, p, wpPairLine, wpPairCode, item.text);
      const WpGenSettings& s = wpCtx.cx_doc->dc_opts.op_settings;
      const int style = cu.cu_sect && cu.cu_sect->pageNumStyle >= 1 && cu.cu_sect->pageNumStyle <= 3
                            ? cu.cu_sect->pageNumStyle : 1;
      wpPageRefFormat(item.ref, style, cu.cu_pageNum, s.tocSectNum ? cu.cu_sectNum : 0, '-');
      tocItems.push_back(std::move(item));
    }
}

// State carried from entry to entry: the line and format templates, the font in force after the
// last entry, the last heading's level (0 before the first) and the line after which output goes
// on.
struct TocWriter {
  GenLineTpl tpl;
  WpFmtRec fmt;
  uint8_t font;
  int prevLevel;
  WpLineNode* out;
};
TocWriter tw;

int tocEntryLine(const TocItem& item) {
  const WpGenSettings& s = wpCtx.cx_doc->dc_opts.op_settings;
  const int L = item.level - 1;
  const int prev = tw.prevLevel;
  // Updated before the test for empty text: a heading without text produces no paragraph but still
  // decides which spacing the next one gets.
  tw.prevLevel = item.level;
  if (item.text.empty()) return 1;
  const int indent = s.tocIndent[L];
  // With tocLeft 10, tocRight 64 and an indent of 5, the lines are 49 wide. Settings that leave
  // nothing are raised to 1.
  int width = s.tocRight - s.tocLeft - indent;  // the width the re-flow gives these lines
  if (width < 1) width = 1;
  const uint8_t was = tw.font;
  int len = 0;
  // A font change is put in front of the text as the old font followed by the new one. tw.font
  // then stays changed, so a following heading in the same font needs no codes.
  if (s.tocFont[L] != tw.font && wpFontVariant(s.tocFont[L]) == 1) {
    len = wpPutFontCode(wpGenWork, 0, tw.font);
    len = wpPutFontCode(wpGenWork, len, s.tocFont[L]);
    tw.font = s.tocFont[L];
  }
  const int lead = len;
  tw.fmt.fm_align = 1;
  tw.fmt.fm_indent = static_cast<int16_t>(indent);
  tw.fmt.fm_pitch = static_cast<uint16_t>(wpFontLinesPerInch(tw.font));
  if (!wpGenFmtUse(&tw.tpl, &tw.fmt)) return 0;
  // The line begins in the font that was in force before, because the change is made by the codes
  // inside the line. The pitch above, however, is that of the new font.
  tw.tpl.font = was;
  if (prev) wpGenBlankLines(&tw.tpl, &tw.fmt, prev == item.level ? s.tocBeforeSame[L] : s.tocBeforeNew[L], &tw.out);
  GenLineReq rq{};
  rq.width = static_cast<uint16_t>(width > 65535 ? 65535 : width);
  rq.numAlign = s.tocNumAlign == 1 ? 2 : 1;
  rq.font = tw.font;
  rq.lineTpl = &tw.tpl;
  rq.fmtTpl = &tw.fmt;
  rq.text = wpGenWork + lead;
  // Makes room for n more bytes and the closing zero. When the buffer would fill up, the text so
  // far is laid out as an unfinished paragraph, and len is taken back from rq.len, which counts
  // the zero.
  auto room = [&](int n) {
    if (len + n < WP_GEN_WORK - 1) return 1;
    wpGenWork[len] = 0;
    rq.len = static_cast<int16_t>(len + 1);
    if (!wpGenLayout(&rq, &tw.out, 0)) return 0;
    len = rq.len - 1;
    return 1;
  };
  for (size_t i = 0; i < item.text.size();) {
    // A literal token is moved as a whole, so a layout in between cannot cut it.
    const int n = item.text[i] == TK_CODE ? 4 : 1;
    if (!room(n)) return 0;
    std::memcpy(wpGenWork + len, item.text.data() + i, static_cast<size_t>(n));
    len += n;
    i += static_cast<size_t>(n);
  }
  const int rl = static_cast<int>(std::strlen(item.ref));
  // Separator and reference are reserved together. A layout between them could move the text and
  // leave fillAt and numsAt pointing at the wrong place.
  if (!room(3 + rl)) return 0;
  int sep = s.tocSeparator;
  if (sep < 1 || sep > 3) sep = 1;
  rq.fillAt = wpGenWork + len;
  if (sep == 1) {
    wpGenWork[len] = ',', wpGenWork[len + 1] = wpGenWork[len + 2] = TK_BLANK;
    rq.fillChar = TK_BLANK;
  } else if (sep == 2) {
    wpGenWork[len] = wpGenWork[len + 1] = wpGenWork[len + 2] = TK_BLANK;
    rq.fillChar = TK_BLANK;
  } else {
    // With numAlign 2 the first dot gives way to a blank; otherwise the dots start directly behind
    // the heading.
    wpGenWork[len] = rq.numAlign == 2 ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>('.');
    wpGenWork[len + 1] = wpGenWork[len + 2] = '.';
    rq.fillChar = '.';
  }
  len += 3;
  rq.numsAt = wpGenWork + len;
  std::memcpy(wpGenWork + len, item.ref, static_cast<size_t>(rl));
  len += rl;
  wpGenWork[len] = 0;
  rq.len = static_cast<int16_t>(len + 1);
  return wpGenLayout(&rq, &tw.out, 1);
}

int tocWrite(WpLineNode** out) {
  WpDocRec* doc = wpCtx.cx_doc;
  const WpGenSettings& s = doc->dc_opts.op_settings;
  tw = TocWriter{};
  tw.font = wpCtx.cx_cur.cu_font;
  tw.out = *out;
  // The document's ruler is looked up first and added only when it is not found; without a ruler
  // the format keeps 0.
  int ruler = doc->dc_ruler ? wpRulerFind(doc->dc_ruler, doc) : 0;
  if (!ruler && doc->dc_ruler) ruler = wpRulerAdd(doc->dc_ruler, doc, 1);
  tw.fmt.fm_ruler = static_cast<uint16_t>(ruler);
  tw.fmt.fm_right = static_cast<uint16_t>(s.tocRight);
  tw.fmt.fm_left = static_cast<uint16_t>(s.tocLeft);
  tw.fmt.fm_pitch = doc->dc_defPitch;
  tw.fmt.fm_spacing = 2;
  tw.tpl.flags = LN_PARA_FIRST | LN_PARA_END | LN_REFORMAT;
  tw.tpl.right = static_cast<uint16_t>(s.tocRight);
  tw.tpl.left = static_cast<uint16_t>(s.tocLeft);
  const int notes = doc->dc_pageWordB != 0 && (doc->dc_pageWordA == 1 || doc->dc_pageWordA == 2);
  if (!wpGenAreaStart(&tw.out, &tw.tpl, tw.font, PB_F_TOC, notes)) return 0;
  int ok = 1;
  // A cancel or a failed entry ends the loop, but the last line written is still handed back
  // through out along with the 0.
  for (const TocItem& item : tocItems) {
    if (wpCtx.cx_abort || !tocEntryLine(item)) {
      ok = 0;
      break;
    }
  }
  *out = tw.out;
  return ok;
}

}  // namespace

void wpTocGenerate() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  WpCursor& cu = wpCtx.cx_cur;
  if (doc->dc_optBits & WP_OPT_GEN_TOC) {
    // The old area goes before the scan, so its lines are neither read as headings nor counted in
    // the pages. If the removal fails, nothing is generated.
    if (!wpGenAreaRemove(PB_F_TOC)) {
      if (wpCtx.cx_abort) {
        wpWinSyncRepaint();
      }
      return;
    }
  }
  int notice = 0;
  tocItems.clear();
  tocMet = 0;
  if (!(doc->dc_optBits & WP_OPT_TOC)) {
    notice = 1;
  } else {
    WpLineNode* text = wpGenLastText();
    if (!text) {
      msgError(WP_MSG_TOC_CANNOT);
    } else {
      char progress[128];
      msgGetText(WP_MSG_TOC_SCAN, progress, sizeof progress);
      wpCursorDocStart();
      GenProgress shown{progress};
      for (;;) {
        wpGenProgress(&shown, cu.cu_sectNum, cu.cu_pageNum);
        WpLineNode* line = cu.cu_line;
        if (line->ln_kind & LK_TOC) tocScanLine(line);
        wpCursorDown();
        // wpCursorDown leaves the cursor on the same line at the document's end, which is what
        // ends the scan.
        if (wpCtx.cx_abort || cu.cu_line == line) break;
      }
      if (!tocMet) {
        wpCursorDocStart();
        notice = 1;
      } else {
        wpGenAppendArea(PB_F_TOC, tocWrite, WP_MSG_TOC_CANNOT);
      }
    }
  }
  tocItems.clear();
  tocItems.shrink_to_fit();
  wpWinSyncRepaint();
  if (notice) wpGenNotice(WP_MSG_NO_TOC_ENTRIES);
}
