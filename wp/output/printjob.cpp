// The print engine and the printed page: the job walks the current document
// line by line on the cursor, lays each page out on a grid of printer dots
// (top margin, header, rules, body, footer), prints the footnotes at the page
// foot or on notes pages of their own, and sends everything through
// wpPrintRequest. A failing step never jumps: it marks the job abandoned, no
// further request goes out, and the engine's one exit path closes the printer,
// clears the pending footnotes and releases the fonts.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/functions/fn_calendar.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/keys/ask.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/files/docfile.h"
#include "wp/model/fonts.h"
#include "wp/model/gotopos.h"
#include "wp/layout/graph.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/output/merge.h"
#include "wp/output/outlocal.h"
#include "wp/output/print.h"

// Runs a print job from the opening of the printer to the release of its fonts, keeping its state
// in this one record. wpPrintDocument resets the record, loads the fonts and opens the job; for
// each copy seekStart places the cursor and sets up the first page, then pages alternates
// wpPrintLine with wpPrintNextLine and calls newPage at a break. Vertical position is counted in
// half lines from the top of the body, per column inside a table row, and turned into dots by
// wpPrintLineY. That conversion depends on values set by wpPrintPageSetup, which must therefore
// come first.
WpPrintJob wpPrintJob;
uint16_t wpPrintKind = 1;

namespace {

enum { COLUMNS_BUILT_IN = 100 };
// Serves rows of up to 100 columns without an allocation. columnRoom switches to a heap table for
// more, and J.columnDepth is compared with this address to tell whether it must be freed.
uint16_t columnBuiltIn[COLUMNS_BUILT_IN];

void abandonJob(int code) {
  // The first cause stays: a job stopped by the user (2) is not turned into an error (1) by a step
  // that fails afterwards.
  if (!J.abandon) J.abandon = code;
}

// The section the page being set up belongs to: the cursor's, else the
// document's first, else the defaults of new documents.
WpSectRec* cursorSection() {
  if (cur().cu_sect) return cur().cu_sect;
  if (wpCtx.cx_doc)
    if (WpSectRec* s = wpSectGet(wpCtx.cx_doc, 1)) return s;
  return wpCtx.cx_prefs ? &wpCtx.cx_prefs->pf_pageFmt : nullptr;
}

// Where the footnotes go: 1 at the foot of the page, 2 on a notes page at the end of the section,
// 3 on notes pages after the end of the document. Without a document it is 1.
int placement() { return wpCtx.cx_doc ? wpCtx.cx_doc->dc_pageWordA : 1; }

void progress() {
  if (wpPrintPageHook) wpPrintPageHook(cur().cu_sectNum, cur().cu_pageNum);
  msgInfof(J.progressFmt, static_cast<int>(J.copyNo), cur().cu_sectNum, cur().cu_pageNum);
}

}  // namespace

// ---- requests ---------------------------------------------------------------------------

int wpPrintRequest(int request, void* arg) {
  if (J.abandon) return -1;
  if (msgAskAbort()) {
    abandonJob(2);
    return -1;
  }
  const int r = moduleHooks.printer(request, arg);
  if (r >= 0) return r;
  // The codes -1, -2 and -7 abandon the job without a message from here; other negative codes show
  // the failure message first.
  if (r != -1 && r != -2 && r != -7) msgError(WP_MSG_PRINT_FAILED);
  abandonJob(1);
  return -1;
}

// ---- fonts ------------------------------------------------------------------------------

namespace {

int loadOneFont(int s) {
  WpDocRec* doc = wpCtx.cx_doc;
  const WpFontSlot* slot = doc && doc->dc_fonts ? doc->dc_fonts[s] : nullptr;
  // An empty slot counts as success, so that loading the whole set does not stop at a gap.
  if (!slot) return 1;
  if (J.fonts[s]) {
    prFontRelease(J.fonts[s]);
    memFree(&J.fonts[s]);
  }
  PrFont* f = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
  if (!f) return 0;
  fidToPrFont(&slot->fs_desc, f);
  // Raised and lowered text: the third word of the description says which;
  // the engine moves the text itself and draws a shifted font's underline.
  f->pf_shift = static_cast<uint16_t>(slot->fs_desc.fi_pitchmode & 3);
  f->pf_shift_size = 0;
  // From slot 32 on, a shifted font gives up its underline flag for a bit in ruleFonts, slot 35
  // being bit 3 of byte 4. The flag has to go before the search below, so that the printer font is
  // matched without an underline.
  if (s >= 32 && f->pf_shift && (f->pf_flags & FI_UNDERLINE)) {
    J.ruleFonts[s / 8] = static_cast<uint8_t>(J.ruleFonts[s / 8] | (1 << (s % 8)));
    f->pf_flags = static_cast<uint16_t>(f->pf_flags & ~FI_UNDERLINE);
  }
  int count = 0;
  if (!prFontFind(f, 7, &count)) {
    // The record is not in J.fonts yet, so releaseFonts would not find it; it is freed here.
    memFree(&f);
    if (count != 1) msgError(WP_MSG_PRINT_NO_FONT);
    return 0;
  }
  f->pf_slot = static_cast<uint16_t>(s + 1);
  J.fonts[s] = f;
  return 1;
}

void releaseFonts() {
  for (PrFont*& f : J.fonts)
    if (f) {
      prFontRelease(f);
      memFree(&f);
    }
}

}  // namespace

int wpPrintFontsLoad(int n) {
  // Slot 0 cannot be loaded alone, because 0 asks for the whole set; a number past the last slot
  // fails. After a failure in the set, the fonts already loaded stay in J.fonts until
  // releaseFonts.
  if (n > 0) return n < WP_FONT_SLOTS ? loadOneFont(n) : 0;
  for (int s = 0; s < WP_FONT_SLOTS; ++s)
    if (!loadOneFont(s)) return 0;
  return 1;
}

// ---- the grid ---------------------------------------------------------------------------

int wpPrintTwipsToDots(int twips) { return static_cast<int>(static_cast<double>(twips) * J.hres / 1440.0 + 0.5); }

int wpPrintLineY(int n) {
  const int lpi = J.lpi > 0 ? J.lpi : 8;
  // Splits the line number into whole inches q and lines r within the inch, rounding q down for
  // negative numbers too, so that r stays a valid index into lineCorr. At 6 lines per inch, line
  // -1 gives q = -1 and r = 5. Counting inches in full vres steps keeps rounding errors from
  // adding up down the page.
  const int q = n >= 0 ? n / lpi : -((-n + lpi - 1) / lpi);
  const int r = n - q * lpi;
  return q * J.vres + static_cast<int>(J.baseAscent) + r * static_cast<int>(J.dotsPerLine) + J.lineCorr[r] +
         static_cast<int>(J.topRest);
}

namespace {

// Lines of the header block (the even header's count too when it differs).
int headerDepth(const WpSectRec* s) {
  int n = hf_count(s->texts, 5);
  // The larger of the two counts serves both kinds of page, so the body begins on the same line on
  // odd and even pages.
  if ((s->hdrMode >> 4) == 1) n = std::max(n, hf_count(s->texts + 5, 5));
  return n;
}

// Sends the section's paper (request 1) with its questions.
void selectPaper(WpSectRec* s) {
  // The key records what the section asked for, not what the printer took. wpPrintPageSetup
  // compares it with the next section, so a substituted paper does not bring the same question
  // again.
  J.paperKey[0] = s->paper.pp_bin;
  J.paperKey[1] = s->paper.pp_size;
  J.paperKey[2] = s->paper.pp_orient;
  J.paperKey[3] = s->paper.pp_duplex;
  J.paper = s->paper;
  if (J.paper.pp_bin == 0) J.paper.pp_bin = PAPER_PRINTER_DEFAULT;
  if (J.paper.pp_bin == PAPER_PREF_DEFAULT || J.paper.pp_bin == PAPER_PRINTER_DEFAULT) {
    // The default paper brings its own orientation; one set by the section is put back over it.
    const uint16_t orient = J.paper.pp_orient;
    paperDispatch(6, &J.paper, nullptr);
    if (orient) J.paper.pp_orient = orient;
  }
  if (!J.paper.pp_orient) J.paper.pp_orient = PAPER_PORTRAIT;
  prPaperToDots(&J.paper);
  for (;;) {
    if (J.abandon) return;
    if (msgAskAbort()) return abandonJob(2);
    // The request works on J.paper itself, so a copy is needed to see afterwards whether the size
    // was replaced.
    const PaperRec asked = J.paper;
    const int r = moduleHooks.printer(PRQ_PAPER, &J.paper);
    if (r == 0 || r == 4) {
      // The paper the printer took, named as it will print: asked for when
      // it is fed by hand (a default bin may have put it there), or when a
      // default replaced the size; a bin the printer lacks taken by its
      // default bin prints on the same paper without a question.
      const bool byHand = J.paper.pp_bin == PAPER_BIN_MANUAL || J.paper.pp_bin == PAPER_BIN_MANUAL_ENVELOPE;
      // Only result 4 can mean a replaced size. The width and height are compared only when a
      // custom paper was asked for.
      const bool otherSize = r == 4 && (J.paper.pp_size != asked.pp_size || J.paper.pp_custom != asked.pp_custom ||
                                        (asked.pp_custom && (J.paper.pp_width != asked.pp_width ||
                                                             J.paper.pp_height != asked.pp_height)));
      if ((byHand || otherSize) && paperDispatch(4, &J.paper, nullptr)) {
        char text[512];
        if (byHand)
          std::snprintf(text, sizeof text, msgGetText(WP_MSG_PRINT_MANUAL, nullptr), cur().cu_sectNum,
                        superReplyText());
        else
          std::snprintf(text, sizeof text, msgGetText(WP_MSG_PRINT_OTHER_PAPER, nullptr), superReplyText());
        if (askReplyDefault(text) != 1) return abandonJob(2);
        msgInfo(WP_MSG_PRINT_BUSY);
      }
      return;
    }
    if (r == -3) {
      // A portrait page refused as well cannot be settled by turning it.
      if (J.paper.pp_orient == PAPER_PORTRAIT) {
        msgError(WP_MSG_PRINT_FAILED);
        return abandonJob(1);
      }
      // The question is asked once per job; later landscape papers that are refused are turned
      // without it. The retry ends, because a refusal in portrait is handled above as a failure.
      if (!J.paperAsked && askMsgParen(WP_MSG_PRINT_TURN) != 1) return abandonJob(2);
      J.paperAsked = 1;
      J.paper.pp_orient = PAPER_PORTRAIT;
      prPaperToDots(&J.paper);
      msgInfo(WP_MSG_PRINT_BUSY);
      continue;
    }
    if (r >= 0) return;
    if (r != -1 && r != -2 && r != -7) msgError(WP_MSG_PRINT_FAILED);
    return abandonJob(1);
  }
}

}  // namespace

void wpPrintPageSetup(int full) {
  // A full setup is needed at the start of a copy and of a section. Otherwise the layout of the
  // section still holds, and only the vertical position goes back to the top of the body.
  if (full) {
    WpSectRec* s = cursorSection();
    if (!s) return abandonJob(1);
    if (J.paperKey[0] != s->paper.pp_bin || J.paperKey[1] != s->paper.pp_size ||
        J.paperKey[2] != s->paper.pp_orient || J.paperKey[3] != s->paper.pp_duplex)
      selectPaper(s);
    if (J.abandon) return;
    // On landscape paper the stored page height runs across, so the right margin has to be
    // measured from it.
    const int width = J.paper.pp_orient == PAPER_LANDSCAPE ? s->pageHeight : s->pageWidth;
    // The footer and the note block stand below the body lines: a count
    // never worked out is worked out now, never used as 0.
    if (!s->linesPerPage) wpSectLinesSet(s);
    J.section = s;
    J.sectionNo = cur().cu_sectNum;
    J.lpi = s->lineDensity == 1 ? 6 : 8;
    // Fewer dots than lines per inch would make dotsPerLine 0 and print the lines on top of each
    // other.
    if (J.vres < J.lpi) {
      msgError(WP_MSG_PRINT_LPI);
      return abandonJob(1);
    }
    J.dotsPerLine = static_cast<uint32_t>(J.vres / J.lpi);
    std::memset(J.lineCorr, 0, sizeof J.lineCorr);
    int r = J.vres % J.lpi;
    for (int i = J.lpi - 1; i > 0 && r > 0; --i, --r) J.lineCorr[i] = static_cast<uint16_t>(r);
    const int q = J.vres / (2 * J.lpi), rem = J.vres % (2 * J.lpi);
    J.halfLine = static_cast<uint32_t>(q + (rem >= q / 2 ? 1 : 0));
    // Edges: never left of what the printer can print, never right of its limit.
    const int limit = prCurPaper.pp_right ? prCurPaper.pp_right : 0x7FFF;
    // The right margin is taken off the page width before the conversion: at 300 dots per inch, a
    // width of 12240 twips with a margin of 1440 puts the right edge at dot 2250.
    auto edges = [&](int leftTw, int rightTw, int32_t* l, int32_t* rr) {
      *l = std::max(wpPrintTwipsToDots(leftTw), static_cast<int>(prCurPaper.pp_left));
      *rr = std::min(wpPrintTwipsToDots(width - rightTw), limit);
    };
    edges(s->leftMargin, s->rightMargin, &J.oddLeft, &J.oddRight);
    if (s->mirrorMargins) edges(s->leftMarginEven, s->rightMarginEven, &J.evenLeft, &J.evenRight);
    else J.evenLeft = J.oddLeft, J.evenRight = J.oddRight;
    // The top margin is split into whole grid lines and a rest in dots that wpPrintLineY adds to
    // its result. At 6 lines per inch, 1000 twips are 4 lines of 240 and a rest of 40 twips, which
    // is 8 dots at 300 per inch. Both must be set before the first call of wpPrintLineY below.
    J.topLines = J.lpi * s->topMargin / 1440;
    const int T = s->lineDensity == 1 ? 240 : 180;
    J.topRest = static_cast<uint32_t>(wpPrintTwipsToDots(s->topMargin % T));
    J.firstBodyLine = J.topLines + headerDepth(s) + s->hdrGap;
    J.headRuleY = static_cast<uint32_t>(wpPrintLineY(J.firstBodyLine));
    if (s->ruleStyle) J.firstBodyLine += s->hdrRuleGap + 1;
    J.footerLine = J.firstBodyLine + s->linesPerPage + s->ftrGap;
    J.footRuleY = static_cast<uint32_t>(wpPrintLineY(J.firstBodyLine + s->linesPerPage + s->ftrRuleGap));
    if (s->ruleStyle) J.footerLine += s->ftrRuleGap + 1;
  }
  J.y = wpPrintLineY(J.firstBodyLine);
  J.bodyHalfLines = 0;
}

// ---- headers, footers and rules ---------------------------------------------------------

namespace {

void sendRule(int y, int x0, int x1) {
  PrRule rule{static_cast<uint16_t>(y), static_cast<uint16_t>(x0), static_cast<uint16_t>(y),
              static_cast<uint16_t>(x1), 0};
  wpPrintRequest(PRQ_RULE, &rule);
}

void printRules() {
  const WpSectRec* s = J.section;
  if (!s || !s->ruleStyle) return;
  // A double rule gets its second line this far above the first, 10 dots at 300 per inch.
  const int gap = wpPrintTwipsToDots(46);
  sendRule(static_cast<int>(J.headRuleY), J.left, J.right);
  if (s->ruleStyle == 2) sendRule(static_cast<int>(J.headRuleY) - gap, J.left, J.right);
  sendRule(static_cast<int>(J.footRuleY), J.left, J.right);
  if (s->ruleStyle == 2) sendRule(static_cast<int>(J.footRuleY) - gap, J.left, J.right);
}

int blockShows(int mode) {
  // The low four bits choose the pages: 1 only a page that starts a section, 2 only the others,
  // any other value both. The high bits are separate and select the texts for even pages.
  switch (mode & 0xF) {
    case 1: return (J.pageFlags & PB_F_SECTION) != 0;
    case 2: return (J.pageFlags & PB_F_SECTION) == 0;
    default: return 1;
  }
}

void printBlock(char* const* lines, int firstLine) {
  // Each block starts again in font slot 0, so a font chosen in the header does not carry over
  // into the footer. Empty lines are skipped but keep their place, because the position comes from
  // the index.
  J.fieldFont = 0;
  for (int i = 0; i < 5 && !J.abandon; ++i)
    if (lines[i] && *lines[i]) wpPrintFieldLine(lines[i], wpPrintLineY(firstLine + i), 0);
}

}  // namespace

void wpPrintHeadFoot() {
  const WpSectRec* s = J.section;
  if (!s) return;
  // The parity of the page number selects the edges, which the rules and the note separator also
  // use, so they are set before anything is sent. The texts lie in groups of five: header, even
  // header, footer, even footer.
  const int odd = cur().cu_pageNum & 1;
  J.left = odd ? J.oddLeft : J.evenLeft;
  J.right = odd ? J.oddRight : J.evenRight;
  if (blockShows(s->hdrMode)) printBlock(!odd && (s->hdrMode >> 4) ? s->texts + 5 : s->texts, J.topLines);
  printRules();
  if (blockShows(s->ftrMode)) printBlock(!odd && (s->ftrMode >> 4) ? s->texts + 15 : s->texts + 10, J.footerLine);
}

// ---- footnotes --------------------------------------------------------------------------

namespace {

// The shown number of every footnote, from the references in the text.
void noteNumbersScan() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    if (!(l->ln_flags & LN_HAS_NOTE)) continue;
    // The text walker is shared, so its state is put back after each line for a walk that may be
    // under way.
    const WpTextWalker saved = wpWalker;
    wpWalkStart(l);
    while (uint8_t* d = wpWalkFindMark(MK_NOTE, nullptr)) {
      // The mark holds the shown number at its start and the key of the note at offset 4. Notes
      // are matched by key, since the numbers are what is being filled in.
      const int key = memGetUShort(d + 4), number = memGetUShort(d);
      for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next)
        if (n->nr_key == key) n->nr_printNum = static_cast<uint16_t>(number);
    }
    wpWalker = saved;
  }
}

}  // namespace

void wpPrintNotesUnmark() {
  if (!wpCtx.cx_doc) return;
  for (WpNoteRec* n = wpCtx.cx_doc->dc_notes; n; n = n->nr_next) n->nr_pending = 0;
  J.notesPending = 0;
  J.pendingNoteLines = 0;
}

void wpPrintNotes(int kind) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !J.section) return;
  J.inNotes = 1;
  const int B = J.section->linesPerPage;
  int line, count = 0;
  if (kind == 1) {
    line = J.firstBodyLine + B - J.pendingNoteLines - 1;
    const int y = wpPrintLineY(line);
    sendRule(y, J.left, J.left + 12 * J.cellWidth);
    ++line;
  } else {
    line = J.firstBodyLine;
    count = 1;
    if (kind == 3) {
      // At the end of the document all the notes are printed whether pending or not, so their
      // numbers are first collected from the text.
      noteNumbersScan();
      for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next) n->nr_pending = 1;
    }
  }
  // Smallest number first (unsigned, so every pending note is chosen once);
  // of equal numbers the last in the list.
  while (!J.abandon) {
    WpNoteRec* pick = nullptr;
    for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next)
      if (n->nr_pending && (!pick || n->nr_printNum <= pick->nr_printNum)) pick = n;
    if (!pick) break;
    pick->nr_pending = 0;
    J.fieldFont = 0;
    // The lines of a note are stored one after another, each ended by a zero byte. Only the first
    // line is given the note's number; the others pass 0.
    const char* text = pick->nr_texts;
    for (int i = 0; i < pick->nr_count && text && !J.abandon; ++i) {
      wpPrintFieldLine(text, wpPrintLineY(line), i == 0 ? (pick->nr_printNum ? pick->nr_printNum : 0) : 0);
      text += std::strlen(text) + 1;
      ++line;
      if (kind != 1) {
        if (count > B) {
          wpPrintRequest(PRQ_END_PAGE, nullptr);
          wpPrintRequest(PRQ_BEGIN_PAGE, nullptr);
          // The flag is down while the header and footer of the next page are printed, since they
          // are not note text.
          J.inNotes = 0;
          wpPrintHeadFoot();
          J.inNotes = 1;
          line = J.firstBodyLine;
          count = 1;
        } else {
          ++count;
        }
      }
    }
  }
  J.notesPending = 0;
  J.pendingNoteLines = 0;
  J.inNotes = 0;
}

// ---- the line advance and table rows ----------------------------------------------------

namespace {

void rowEnd() {
  J.rowNo = J.rowTable = 0;
  J.lastCol = 0;
  std::memset(J.columnDepth, 0, J.columnCap * sizeof(uint16_t));
}

// The depth reached by the deepest column, or the plain body depth outside a row. With one column
// ending at 12 half lines and another at 13, whatever follows them starts at 13.
int rowDepth() {
  if (!J.rowNo) return J.bodyHalfLines;
  int d = 0;
  for (uint32_t i = 0; i < J.columnCap; ++i) d = std::max<int>(d, J.columnDepth[i]);
  return d;
}

int rowStart(const WpLineNode* line) {
  J.rowNo = static_cast<uint16_t>(wpTblRow(line));
  J.rowTable = static_cast<uint16_t>(wpTblNumber(line));
  J.lastCol = 0;
  // The columns all start at the current depth, so one that stays empty counts as ending where the
  // row began and not at the top of the page.
  for (uint32_t i = 0; i < J.columnCap; ++i) J.columnDepth[i] = static_cast<uint16_t>(J.bodyHalfLines);
  return 1;
}

// Makes room for column col (1-based) in the depth table.
int columnRoom(int col) {
  if (col <= static_cast<int>(J.columnCap)) return 1;
  uint16_t* t = static_cast<uint16_t*>(memAllocZero(static_cast<size_t>(col) * sizeof(uint16_t)));
  if (!t) {
    msgError(WP_MSG_PRINT_COLUMNS);
    abandonJob(1);
    return 0;
  }
  std::memcpy(t, J.columnDepth, J.columnCap * sizeof(uint16_t));
  // Columns added during a row start at the depth where the current band began, as rowStart would
  // have set them.
  for (int i = static_cast<int>(J.columnCap); i < col; ++i) t[i] = static_cast<uint16_t>(J.bodyHalfLines);
  if (J.columnDepth != columnBuiltIn) memFree(&J.columnDepth);
  J.columnDepth = t;
  J.columnCap = static_cast<uint32_t>(col);
  return 1;
}

void yFromHalfLines(int d) {
  // An odd count adds half a line: 7 half lines are 3 full lines and J.halfLine.
  J.y = wpPrintLineY(J.firstBodyLine + d / 2) + ((d & 1) ? static_cast<int>(J.halfLine) : 0);
}

// Moves the cursor onto line n with the page data a line step keeps.
void cursorOnto(WpLineNode* n) {
  WpCursor& cu = cur();
  cu.cu_line = n;
  ++cu.cu_lineNo;
  if (n->ln_kind & LK_PAGE_ANY) {
    // Only a hard break that starts a section needs the full page data loaded; at other breaks the
    // page number is enough, and the section stays as it is.
    if ((n->ln_kind & LK_PAGE_HARD) && (wpPageWord(n, PB_FLAGS) & PB_F_SECTION)) wpCursorPageLoad(n);
    else cu.cu_pageNum = static_cast<uint16_t>(wpPageWord(n, PB_PAGE));
    cu.cu_pageLine = 0;
  } else {
    ++cu.cu_pageLine;
  }
  wpLineLoad();
}

}  // namespace

int wpPrintNextLine() {
  WpCursor& cu = cur();
  WpLineNode* L = cu.cu_line;
  // Kept before the step: at a break the cursor already carries the number of the new page, while
  // newPage numbers a notes page after the one just finished.
  J.lastPageNo = cu.cu_pageNum;
  if (L->ln_kind & LK_TABLE) {
    const int col = wpTblColNum(L);
    if (!(L->ln_kind & LK_SPACING) && col >= 1 && columnRoom(col))
      J.columnDepth[col - 1] = static_cast<uint16_t>(J.columnDepth[col - 1] + cu.cu_fmtSpacing);
  } else if (L->ln_kind & LK_PAGE_ANY) {
    // The page after the break starts at the top again, also for the columns of a row that
    // continues across it.
    J.bodyHalfLines = 0;
    std::memset(J.columnDepth, 0, J.columnCap * sizeof(uint16_t));
  } else if (L->ln_flags & LN_GRAPH) {
    int number = 0, index = 0;
    if (wpGraphRef(L, &number, &index))
      if (const WpGraphRec* g = wpGraphFind(number)) J.bodyHalfLines += g->gr_height;
  } else if (!(L->ln_kind & LK_HEAD)) {
    J.bodyHalfLines += cu.cu_fmtSpacing;
  }
  WpLineNode* n = L;
  wpNodeFwdVisible(&n);
  // Without a visible line to move to, the cursor stays where it is and the document is at its
  // end.
  if (n == L) return 0;
  cursorOnto(n);
  if (n->ln_kind & LK_TABLE) {
    const int table = wpTblNumber(n), row = wpTblRow(n), col = std::max(1, wpTblColNum(n));
    // Another row or another table ends the current row, and the new one begins below its deepest
    // column.
    if (J.rowNo && (row != J.rowNo || table != J.rowTable)) {
      J.bodyHalfLines = rowDepth();
      rowEnd();
    }
    // The 1 does not hide the failure: columnRoom has abandoned the job, and pages checks that
    // before it prints again.
    if (!columnRoom(col)) return 1;
    if (!J.rowNo) {
      rowStart(n);
    } else if (col <= J.lastCol) {
      // The next band of the row starts under the deepest column.
      J.bodyHalfLines = rowDepth();
      for (uint32_t i = 0; i < J.columnCap; ++i) J.columnDepth[i] = static_cast<uint16_t>(J.bodyHalfLines);
    }
    J.lastCol = col;
    yFromHalfLines(J.columnDepth[col - 1]);
    return 1;
  }
  if (J.rowNo) {
    J.bodyHalfLines = rowDepth();
    rowEnd();
  }
  yFromHalfLines(J.bodyHalfLines);
  return 1;
}

// ---- loading a document -------------------------------------------------------------------

WpDocRec* wpPrintDocLoad(FileRec* file, int fatal) {
  char path[FILE_PATH_MAX];
  fileGetPath(path, file);
  WpDocRec* previous = wpCtx.cx_doc;
  WpDocRec* doc = wpDocNew(path);
  if (!doc) {
    memFail();
  } else if (!fileOpen(file, FM_RW_EXCL2) && !fileOpen(file, FM_READ_SHARED)) {
    msgError(WP_MSG_PRINT_OPEN);
    wpDocFree(doc);
    doc = nullptr;
  } else {
    // Put back only when the load fails. After a success the cursor is left as loading set it, so
    // a caller that needs its position must save it.
    const WpCursor back = cur();
    wpCtx.cx_doc = doc;
    if (!wpLoadFile(file, doc)) {
      fileClose(file);
      wpCtx.cx_doc = previous;
      wpDocFree(doc);
      doc = nullptr;
      cur() = back;
    } else {
      fileClose(file);
      doc->dc_file = *file;
      // The file is closed by now, so the copied record must not keep the old handle.
      doc->dc_file.handle = -1;
      doc->dc_next = wpDocList;
      wpDocList = doc;
    }
  }
  wpCtx.cx_doc = previous;
  // A document that cannot be reloaded is named; its file stays and the
  // program goes on.
  if (fatal && !doc) msgErrorf(msgGetText(WP_MSG_PRINT_RELOAD, nullptr), path);
  return doc;
}

// ---- the engine ---------------------------------------------------------------------------

namespace {

void seekStart(const PrintPos* from) {
  WpCursor& cu = cur();
  wpCursorDocStart();
  if (from && (from->sect || from->page)) {
    if (from->sect) wpGotoSection(from->sect);
    if (from->page) wpGotoPageNum(from->page, from->sect);
    // A start on a break line would be taken for a page change and leave an empty page first, so
    // the cursor moves on to the line after it.
    if (cu.cu_line->ln_kind & LK_PAGE_ANY) {
      WpLineNode* n = cu.cu_line;
      wpNodeFwdVisible(&n);
      if (n != cu.cu_line) cursorOnto(n);
    }
  }
  WpLineNode* head = wpCtx.cx_doc->dc_head;
  WpLineNode* b = cu.cu_line;
  while (b != head && !(b->ln_kind & LK_PAGE_ANY)) b = b->ln_prev;
  // The flags come from the break that opens this page, or from the head of the list when there is
  // none before it. The header and footer need them to tell whether the page starts a section.
  J.pageFlags = static_cast<uint16_t>(wpPageWord(b, PB_FLAGS));
  wpPrintPageSetup(1);
  rowEnd();
  // A range can start inside a table row. The row is then set up as if it had been entered here,
  // and lastCol is set after rowStart, which clears it.
  if (cu.cu_line->ln_kind & LK_TABLE) {
    rowStart(cu.cu_line);
    J.lastCol = std::max(1, wpTblColNum(cu.cu_line));
  }
}

// A notes page after the current one, numbered one past the page printed
// last, in the section given.
void notesPage(int kind, WpSectRec* section, int pageNo) {
  WpCursor& cu = cur();
  J.notesPage = 1;
  // The cursor is lent to the notes page, because the header and footer read the page number from
  // it. The old values are kept in the job record, where the exit path can reach them too.
  J.savedSection = cu.cu_sect;
  J.savedPageNo = cu.cu_pageNum;
  const uint16_t sectionNo = cu.cu_sectNum;
  cu.cu_sect = section;
  cu.cu_pageNum = static_cast<uint16_t>(pageNo);
  // At a section break the cursor is already in the new section, whereas J.sectionNo still names
  // the one whose notes are printed.
  cu.cu_sectNum = J.sectionNo;
  wpPrintRequest(PRQ_BEGIN_PAGE, nullptr);
  wpPrintHeadFoot();
  wpPrintNotes(kind);
  wpPrintRequest(PRQ_END_PAGE, nullptr);
  cu.cu_sect = J.savedSection;
  cu.cu_pageNum = J.savedPageNo;
  cu.cu_sectNum = sectionNo;
  J.notesPage = 0;
}

void newPage() {
  // Notes at the page foot belong to the page that is ending, so they go out before it is closed.
  // Section notes need a page of their own and follow after it, but before the setup below
  // replaces the old section's layout.
  if (J.notesPending && placement() == 1) wpPrintNotes(1);
  wpPrintRequest(PRQ_END_PAGE, nullptr);
  const int sectionStart = (J.pageFlags & PB_F_SECTION) != 0;
  if (sectionStart && J.notesPending && placement() == 2) {
    WpSectRec* keep = J.section;
    notesPage(2, J.section, J.lastPageNo + 1);
    J.section = keep;
  }
  wpPrintPageSetup(sectionStart);
  wpPrintRequest(PRQ_BEGIN_PAGE, nullptr);
  wpPrintHeadFoot();
}

int pages() {
  // Returns -2 for an abandoned job, 2 past the range and -1 at the end of the document; only the
  // last lets the engine print the closing notes. The caller has already begun the first page.
  if (J.abandon) return -2;
  wpPrintHeadFoot();
  progress();
  for (;;) {
    if (J.abandon) return -2;
    const int r = wpPrintLine();
    if (J.abandon) return -2;
    if (r == 2 || r == -1) return r;
    if (r == 1) {
      newPage();
      progress();
    }
    if (!wpPrintNextLine()) return -1;
  }
}

}  // namespace

int wpPrintDocument(int copies, const char* outputName, const PrintPos* from, const PrintPos* to) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return 1;
  if (copies < 1) copies = 1;
  // The reset wipes the pointer, so a larger column table still held by the record is freed
  // through this copy.
  uint16_t* keepColumns = J.columnDepth;
  J = WpPrintJob{};
  if (keepColumns && keepColumns != columnBuiltIn) memFree(&keepColumns);
  J.columnDepth = columnBuiltIn;
  J.columnCap = COLUMNS_BUILT_IN;
  std::memset(columnBuiltIn, 0, sizeof columnBuiltIn);
  // No key matches before the first setup, so the paper is sent at least once per job. Later
  // copies keep the key and send the paper again only when it changes.
  for (int& k : J.paperKey) k = -1;
  J.rangeTo = to && (to->sect || to->page) ? to : nullptr;
  for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next) n->nr_pending = 0;

  WpMaskScope masks;
  wpHideFlags = static_cast<uint16_t>(wpHideFlags & ~0x80);
  wpHideKinds = static_cast<uint16_t>(wpHideKinds & ~(0x40 | 0x08 | 0x04));
  const uint16_t fontOptions = prFontOptions;
  // Set before the fonts are loaded, so that it applies to their selection, and put back at the
  // end for whatever prints next.
  if (wpPrintKind == 0) prFontOptions = static_cast<uint16_t>(prFontOptions | 0x30);
  int result = 1;
  PrInfo info{};
  if (prGetInfo(&info) && wpPrintFontsLoad(0)) {
    J.vres = info.pi_vres;
    J.hres = info.pi_hres;
    J.genericPrinter = prTextOnly != 0;
    J.cellWidth = J.hres / 10;
    // wpPrintLineY adds this to its result, so the grid positions are baselines of the font in
    // slot 0, and 0 is used without one.
    J.baseAscent = J.fonts[0] && J.fonts[0]->pf_baseline > 0 ? static_cast<uint32_t>(J.fonts[0]->pf_baseline) : 0;
    cur().cu_cwStale = 1;
    // A merge opened the job for all its copies and closes it itself.
    if (!wpMergeFlag && prJobOpen(outputName) < 0) {
      result = 0;
    } else {
      J.jobOpened = 1;
      for (PrFont* f : J.fonts)
        if (f) wpPrintRequest(PRQ_FONT, f);
      std::snprintf(J.progressFmt, sizeof J.progressFmt, "%s", msgGetText(WP_MSG_PRINT_PROGRESS, nullptr));
      char name[FILE_PATH_MAX] = "";
      // A document with a file is named after it, otherwise by its own name; in both cases only
      // the part after the last slash is kept.
      if (doc->dc_file.path[0]) fileGetName(name, &doc->dc_file);
      else strCopyN(name, doc->dc_name, sizeof name - 1);
      const char* slash = std::strrchr(name, '/');
      strCopyN(J.docName, slash ? slash + 1 : name, sizeof J.docName - 1);
      calcNowTimeText(J.timeText);
      for (J.copyNo = 1; J.copyNo <= copies && !J.abandon; ++J.copyNo) {
        seekStart(from);
        wpPrintRequest(PRQ_BEGIN_PAGE, nullptr);
        const int r = pages();
        // newPage prints the foot notes only when another page follows, so those of the last page
        // are printed here.
        if (J.notesPending && placement() == 1) wpPrintNotes(1);
        wpPrintRequest(PRQ_END_PAGE, nullptr);
        // Closing notes belong to the end of the document, so a range that stops earlier does not
        // print them. Placement 3 needs no pending note, because wpPrintNotes then marks all of
        // them itself.
        if (r == -1 && doc->dc_notes && !J.abandon) {
          if (placement() == 3 || (placement() == 2 && J.notesPending))
            notesPage(placement(), cur().cu_sect, cur().cu_pageNum + 1);
        }
      }
      if (J.abandon) {
        if (J.notesPage) {
          cur().cu_sect = J.savedSection;
          cur().cu_pageNum = J.savedPageNo;
        }
        wpPrintNotesUnmark();
      }
      if (!wpMergeFlag) prJobClose();
      result = J.abandon ? 1 : 0;
    }
  }
  // Reached on every outcome, also without a printer or with a font missing, so the fonts loaded
  // so far are released and the options restored each time.
  prFontOptions = fontOptions;
  cur().cu_cwStale = 1;
  releaseFonts();
  for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next) n->nr_pending = 0;
  if (J.columnDepth != columnBuiltIn) memFree(&J.columnDepth);
  // The record outlives the job, so it must not keep pointing at the table just freed.
  J.columnDepth = columnBuiltIn;
  J.columnCap = COLUMNS_BUILT_IN;
  return result;
}
