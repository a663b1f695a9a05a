// One printed line: the codes of a document line (or a header, footer or note
// line) collected into runs of one font each, placed from the document's own
// layout in twips and measured in the printer font's dots, then sent as text
// records (7 plain, 8 justified), underline rules the engine draws for raised
// and lowered text (10) and pictures (9). Runs never exceed 50 a line; the
// line buffer grows as needed and every record is built in one buffer that
// only grows.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/number.h"
#include "print/base/fontid.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/layout/graph.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/output/outlocal.h"
#include "wp/output/paranum.h"
#include "wp/output/print.h"

namespace {

// The line buffer (characters of the runs) and the record buffer.
std::vector<char> lineBuf;
// Number of characters of lineBuf in use. All runs share the buffer: a run's text reaches from its
// start to the start of the next run, or to lineLen for the last one.
int lineLen;
std::vector<uint64_t> recBuf;
int partX;  // twips: where the part being collected starts

// An unknown or unloaded slot falls back to the font in slot 0. That entry can be null too, so
// callers test the result before using it.
const PrFont* fontOf(int slot) {
  if (slot >= 0 && slot < WP_FONT_SLOTS && J.fonts[slot]) return J.fonts[slot];
  return J.fonts[0];
}
// Must fall back in the same way as fontOf, so that the slot named in a record is the font the run
// was measured with.
int runSlot(int slot) { return slot >= 0 && slot < WP_FONT_SLOTS && J.fonts[slot] ? slot : 0; }

// A font without a width table counts as fixed pitch and uses pf_advance for each character; no
// font at all measures 0.
int charDots(const PrFont* f, int c) {
  if (!f) return 0;
  if (f->pf_widths) return f->pf_widths[c & 0xFF];
  return f->pf_advance;
}

int blankWidth(int slot) { return charDots(fontOf(slot), ' '); }

// Rounds the size up to whole 8-byte words (13 bytes take 2 words), which keeps the record
// aligned, and clears them so unset fields are 0. The next call reuses the same storage, so a
// record has to be sent before another is built.
void* record(size_t size) {
  const size_t words = (size + 7) / 8;
  if (recBuf.size() < words) recBuf.resize(words);
  std::memset(recBuf.data(), 0, words * 8);
  return recBuf.data();
}

}  // namespace

// Leaves run 0 open and empty in J.runFont, so callers set J.runFont first. J.x and partX are not
// touched.
int wpPrintLineReset() {
  lineLen = 0;
  J.runIndex = 0;
  WpTextRun& r = J.runs[0];
  r.start = 0;
  r.blanks = 0;
  r.width = 0;
  r.font = J.runFont;
  return 1;
}

void wpPrintPutChar(int c) {
  if (lineLen + 1 >= static_cast<int>(lineBuf.size())) lineBuf.resize(lineBuf.size() + 512);
  lineBuf[lineLen++] = static_cast<char>(c);
  J.x += wpCharWidth(c & 0xFF, J.runFont);
  WpTextRun& r = J.runs[J.runIndex];
  r.width = static_cast<uint16_t>(r.width + charDots(fontOf(r.font), c & 0xFF));
  // Blanks are counted per run because justification shares out the extra space by them.
  if (c == ' ') ++r.blanks;
}

static void putText(const char* text) {
  for (; *text; ++text) wpPrintPutChar(static_cast<uint8_t>(*text));
}

// Makes the current run match J.runFont, opening a new run if needed. Returns 1 after a message
// when the run table is full, and the caller then has to give up the line.
int wpPrintRunFont() {
  WpTextRun* r = &J.runs[J.runIndex];
  if (r->font == J.runFont) return 0;
  // A run that has no text yet is simply given the new font below, so several font changes in a
  // row use only one table entry.
  if (lineLen > r->start || r->width) {
    if (J.runIndex + 1 >= WP_PRINT_RUNS) {
      char format[256];
      std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_PRINT_RUNS, nullptr));
      msgErrorf(format, wpCtx.cx_cur.cu_sectNum, wpCtx.cx_cur.cu_pageNum, wpCtx.cx_cur.cu_pageLine);
      return 1;
    }
    r = &J.runs[++J.runIndex];
  }
  r->start = lineLen;
  r->blanks = 0;
  r->width = 0;
  r->font = J.runFont;
  return 0;
}

int wpPrintRunWidth() {
  int w = 0;
  for (int i = 0; i <= J.runIndex; ++i) w += J.runs[i].width;
  return w;
}

// Shares extra dots among the runs in proportion to their blanks, then corrects the rounding so
// that the shares add up to extra. Runs without blanks get nothing, and if no run has a blank the
// line stays unstretched.
void wpPrintSpread(int extra, int* shares, int count, const uint16_t* blanks) {
  long S = 0;
  for (int i = 0; i < count; ++i) S += blanks[i];
  int T = 0;
  for (int i = 0; i < count; ++i) {
    shares[i] = 0;
    if (!blanks[i] || !S) continue;
    const double v = static_cast<double>(blanks[i]) / static_cast<double>(S) * extra;
    if (v > 0.5) {
      shares[i] = static_cast<int>(v + 0.5);
      T += shares[i];
    } else {
      // Too small to round up to a dot. The negative value marks the run as having blanks but no
      // share; it becomes 1 in the next step or 0 at the end.
      shares[i] = -blanks[i];
    }
  }
  // Rounding fell short, so the first runs with blanks get one dot more. With extra 10 and blanks
  // 1, 1, 1 each share rounds to 3, and the result is 4, 3, 3. One pass is enough, since rounding
  // loses at most half a dot per run.
  if (T < extra)
    for (int i = 0; i < count && T < extra; ++i) {
      if (!blanks[i]) continue;
      shares[i] = shares[i] > 0 ? shares[i] + 1 : 1;
      ++T;
    }
  // Rounding went over. With extra 5 and blanks 1, 1 both shares of 2.5 round to 3, and the first
  // is cut back to give 2, 3.
  if (T > extra)
    for (int i = 0; i < count && T > extra; ++i)
      if (shares[i] > 0) {
        --shares[i];
        --T;
      }
  for (int i = 0; i < count; ++i)
    if (shares[i] < 0) shares[i] = 0;
}

namespace {

// x moved left so that the text before the first blank or decimal separator
// ends at the pending decimal tab.
int decimalAlign(int x) {
  const char sep = mathDecimalSep;
  int w = 0, run = 0;
  // Adds up the text before the first blank or separator, each character in the font of its own
  // run. If neither occurs, the whole text counts and its end lands on the tab.
  for (int i = 0; i < lineLen; ++i) {
    while (run < J.runIndex && i >= J.runs[run + 1].start) ++run;
    const char c = lineBuf[i];
    if (c == ' ' || c == sep) break;
    w += charDots(fontOf(J.runs[run].font), static_cast<uint8_t>(c));
  }
  // The start only ever moves right: with x 100, w 40 and the tab at 200 it becomes 160. Text that
  // already reaches the tab stays where it is.
  if (x + w < static_cast<int>(J.decimalTab)) x = static_cast<int>(J.decimalTab) - w;
  // Zero means no tab is pending, so the alignment applies to one flush only.
  J.decimalTab = 0;
  return x;
}

// Takes x, y and justifyTo in dots; justifyTo is the right edge to fill, or 0 for plain records.
void sendRuns(int x, int justifyTo, int y) {
  const int count = J.runIndex + 1;
  int shares[WP_PRINT_RUNS] = {};
  if (justifyTo) {
    int extra = justifyTo - x - wpPrintRunWidth();
    // A line already wider than its measure is sent at its natural width rather than squeezed.
    if (extra < 0) extra = 0;
    uint16_t blanks[WP_PRINT_RUNS] = {};
    for (int i = 0; i < count; ++i) blanks[i] = J.runs[i].blanks;
    wpPrintSpread(extra, shares, count, blanks);
  }
  for (int i = 0; i < count && !J.abandon; ++i) {
    const WpTextRun& r = J.runs[i];
    const int end = i + 1 < count ? J.runs[i + 1].start : lineLen;
    const int n = end - r.start;
    const PrFont* f = fontOf(r.font);
    // Slots are numbered from 1 in the records but from 0 in J.fonts.
    const int slot = runSlot(r.font) + 1;
    int ry = y;
    // The low two bits of pf_shift choose the direction: 2 adds the offset to y, 1 and 3 subtract
    // it. Without a shift size a quarter of the font size is used. A shift of 24 at a vres of 300
    // gives 10 dots.
    if (f && (f->pf_shift & 3)) {
      const int s = f->pf_shift_size ? f->pf_shift_size : f->pf_size / 4;
      const int d = s * J.vres / 720;
      ry += (f->pf_shift & 3) == 2 ? d : -d;
    }
    // The last run goes out with length 0, though its text is still copied in full and zero
    // terminated.
    const uint16_t length = static_cast<uint16_t>(i + 1 < count ? n : 0);
    if (justifyTo) {
      PrJustRun* rec = static_cast<PrJustRun*>(record(sizeof(PrJustRun) + n + 1));
      rec->length = length;
      rec->x = static_cast<uint16_t>(x);
      rec->y = static_cast<uint16_t>(ry);
      rec->slot = static_cast<uint16_t>(slot);
      const int blank = blankWidth(r.font);
      // The share is divided over the run's blanks and the remainder goes in extra: 7 dots over 3
      // blanks widen each blank by 2 and leave 1.
      if (shares[i] > 0 && r.blanks) {
        rec->blank = static_cast<uint16_t>(blank + shares[i] / r.blanks);
        rec->extra = static_cast<int16_t>(shares[i] % r.blanks);
      } else {
        rec->blank = static_cast<uint16_t>(blank);
        rec->extra = 0;
      }
      std::memcpy(rec->text, lineBuf.data() + r.start, static_cast<size_t>(n));
      rec->text[n] = 0;
      wpPrintRequest(PRQ_TEXT_JUST, rec);
    } else {
      PrTextRun* rec = static_cast<PrTextRun*>(record(sizeof(PrTextRun) + n + 1));
      rec->length = length;
      rec->x = static_cast<uint16_t>(x);
      rec->y = static_cast<uint16_t>(ry);
      rec->slot = static_cast<uint16_t>(slot);
      std::memcpy(rec->text, lineBuf.data() + r.start, static_cast<size_t>(n));
      rec->text[n] = 0;
      wpPrintRequest(PRQ_TEXT_AT, rec);
    }
    // The run's final width including its share, used for both the underline and the next run's x.
    // The underline test takes the zero-based slot as a bit number, so slot 34 is bit 1 of
    // ruleFonts[4].
    const int w = r.width + shares[i];
    // Raised or lowered underlined text: the engine draws the underline.
    if (f && slot >= 33 && (J.ruleFonts[(slot - 1) / 8] & (1 << ((slot - 1) % 8))) && w > 0) {
      const int thick = f->pf_ul_thick > 0 ? f->pf_ul_thick : 1;
      // Worked out from the line's y and not from the shifted ry, so the underline does not move
      // up or down with the text.
      const int top = y + f->pf_measures[1] - f->pf_baseline - f->pf_ul_pos;
      // Bottom and right edges are inclusive: x 100 and width 50 give a rule from 100 to 149.
      PrRule rule{static_cast<uint16_t>(top), static_cast<uint16_t>(x), static_cast<uint16_t>(top + thick - 1),
                  static_cast<uint16_t>(x + w - 1), 0};
      wpPrintRequest(PRQ_RULE, &rule);
    }
    x += w;
  }
}

}  // namespace

// Sends the collected runs but does not empty the line, so callers follow it with
// wpPrintLineReset. An empty line sends nothing and leaves a pending decimal tab for the next
// flush.
void wpPrintFlush(int x, int justifyTo, int y, int keepBlanks) {
  if (lineLen == 0) return;
  // An empty last run is dropped (the first always stays).
  if (J.runIndex > 0 && J.runs[J.runIndex].start >= lineLen) --J.runIndex;
  if (!keepBlanks) {
    // Trailing blanks come off before justifying, so that the last visible character meets the
    // right edge. Width and blank count are lowered with them, as wpPrintSpread relies on both.
    while (lineLen > 0 && lineBuf[lineLen - 1] == ' ') {
      WpTextRun& r = J.runs[J.runIndex];
      const int w = blankWidth(r.font);
      r.width = static_cast<uint16_t>(r.width > w ? r.width - w : 0);
      if (r.blanks) --r.blanks;
      --lineLen;
      // Steps back once a run is used up, so further blanks are taken from the run that holds
      // them.
      if (J.runIndex > 0 && r.start >= lineLen) --J.runIndex;
    }
    if (lineLen == 0) return;
  }
  if (J.decimalTab) x = decimalAlign(x);
  sendRuns(x, justifyTo, y);
}

// The text goes through "%s" because it can contain a file name, where a percent sign would
// otherwise be read as a format code.
void wpPrintWarn(const char* text) {
  msgErrorf("%s", text);
  msgInfo(WP_MSG_PRINT_BUSY);
}

namespace {

// Sends what is collected as a part at the tab and starts the next part at
// the current x in the same font.
void sendPart(int y) {
  // Parts that end at a tab are never justified and keep their blanks; only the last part of a
  // line can be stretched.
  wpPrintFlush(J.left + wpPrintTwipsToDots(partX), 0, y, 1);
  wpPrintLineReset();
  partX = J.x;
}

void printPicture(const uint8_t* d, int len) {
  if (len < 4) return;
  const int number = memGetUShort(d), index = memGetUShort(d + 2);
  if (index > 1) return;  // the picture prints from its first line only
  if (wpPrintKind == 0) return;
  const WpGraphRec* g = wpGraphFind(number);
  if (!g) return;
  FileRec rec{};
  if (!g->gr_file[0] || !fileFindExt(g->gr_file, FOLDER_DATA, "cgm", &rec)) {
    char format[256];
    std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_PRINT_PICTURE, nullptr));
    char text[512];
    std::snprintf(text, sizeof text, format, g->gr_file);
    // A picture that can't be found is reported and skipped, and the rest of the line still
    // prints.
    wpPrintWarn(text);
    return;
  }
  char path[FILE_PATH_MAX];
  fileGetPath(path, &rec);
  const size_t n = std::strlen(path);
  PrPictureItem* p = static_cast<PrPictureItem*>(record(sizeof(PrPictureItem) + n + 1));
  // bodyHalfLines and gr_height are both in half lines, so their sum is halved to get a line
  // number: 8 and 6 give 7 lines below firstBodyLine.
  const int bottom = wpPrintLineY(J.firstBodyLine + (J.bodyHalfLines + g->gr_height) / 2);
  const int height = bottom - J.y - static_cast<int>(J.dotsPerLine) / 6;
  p->height = static_cast<uint16_t>(height > 0 ? height : 1);
  p->width = static_cast<uint16_t>(wpPrintTwipsToDots(g->gr_graphRight - g->gr_graphLeft + 1));
  p->x = static_cast<uint16_t>(J.left + wpPrintTwipsToDots(g->gr_graphLeft));
  p->y = static_cast<uint16_t>(J.y - static_cast<int>(J.baseAscent));
  p->one = 1;
  p->rotation = 0;
  p->keepAspect = 1;
  std::memcpy(p->name, path, n + 1);
  wpPrintRequest(PRQ_PICTURE, p);
}

// The number of a footnote reference in the reference font; 1 when the run
// table is full.
int printNoteNumber(int number) {
  const uint8_t back = J.runFont;
  WpDocRec* doc = wpCtx.cx_doc;
  // Slot 0 stands in when the document has no font in its note slot.
  J.runFont = doc && doc->dc_fonts && doc->dc_fonts[doc->dc_noteFont] ? doc->dc_noteFont : 0;
  if (wpPrintRunFont()) return 1;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  putText(digits);
  // Going back to the old font opens a run for the text that follows, which can itself fill the
  // table.
  J.runFont = back;
  return wpPrintRunFont();
}

}  // namespace

// Prints the line at the cursor. Returns 0 for an ordinary line, 1 for a page line, 2 for a page
// line past the end of the print range and -1 when the walker meets the end of the document.
int wpPrintLine() {
  WpCursor& cu = wpCtx.cx_cur;
  WpLineNode* L = cu.cu_line;
  const int tableLine = (L->ln_kind & LK_TABLE) != 0;
  if (!wpIsTextLine(L) && !(L->ln_flags & LN_GRAPH_ANY) && !tableLine) {
    int result = 0;
    if (L->ln_kind & LK_PAGE_ANY) {
      // Kept for the lines that follow, whose justification depends on these flags.
      J.pageFlags = static_cast<uint16_t>(wpPageWord(L, PB_FLAGS));
      result = 1;
      if (const PrintPos* to = J.rangeTo) {
        // A zero section or page in the range sets no limit. With an end of section 2, page 5,
        // both section 3 and page 6 of section 2 give 2, while page 5 gives 1.
        if (to->sect && cu.cu_sectNum > to->sect) result = 2;
        else if ((!to->sect || to->sect == cu.cu_sectNum) && to->page && cu.cu_pageNum > to->page) result = 2;
      }
    }
    return result;
  }
  J.x = L->ln_left;
  J.runFont = L->ln_font;
  partX = J.x;
  wpPrintLineReset();
  const WpFmtRec* fmt = wpFmtGet(L->ln_fmt);
  const int ruler = fmt ? fmt->fm_ruler : 0;
  // 0 is justified, 2 right aligned and 3 centred; other values, and a line without a format,
  // start at the left.
  const int align = fmt ? fmt->fm_align : 1;
  // The walker is shared state, so it is put back after the loop, before any return.
  const WpTextWalker saved = wpWalker;
  wpWalkStart(L);
  int result = 0, stopped = 0;
  for (int done = 0; !done && !J.abandon;) {
    const int c = wpWalkNext();
    if (c) {
      wpPrintPutChar(c);
      continue;
    }
    switch (wpWalker.wk_code) {
      case 0:
      case TK_EOL: done = 1; break;
      case TK_EOD:
        result = -1;
        done = 1;
        break;
      case TK_HYPHEN:
      case TK_SOFTHYPHEN: wpPrintPutChar('-'); break;
      case TK_FIELD_OPEN: wpPrintPutChar('<'); break;
      case TK_FIELD_CLOSE: wpPrintPutChar('>'); break;
      case TK_BLANK: wpPrintPutChar(' '); break;
      case TK_JUSTBLANK:
        // Only the generic printer needs these as real characters, since its lines are not
        // justified here; elsewhere the spread makes the space.
        if (J.genericPrinter) wpPrintPutChar(' ');
        break;
      case TK_TAB:
      case TK_INDENTTAB: {
        int kind = 0;
        const int stop = wpRulerNextTab(J.x, L->ln_right, ruler, wpWalker.wk_code == TK_TAB ? 1 : 3, &kind);
        if (stop) {
          // The text before the tab must go out first, because sendPart sets partX to the old J.x;
          // both are then moved to the stop. With no stop left, the tab prints as one blank.
          sendPart(J.y);
          J.x = stop;
          partX = stop;
        } else {
          wpPrintPutChar(' ');
        }
        break;
      }
      case TK_CODE:
        if (wpCtx.cx_w1Type == C1_LITERAL) {
          wpPrintPutChar(wpCtx.cx_w1Value);
        } else if (wpCtx.cx_w1Type == C1_FONT) {
          J.runFont = wpCtx.cx_w1Value;
          if (wpPrintRunFont()) stopped = done = 1;
        }
        break;
      case TK_MARK: {
        const uint8_t* d = wpCtx.cx_w3Data;
        const int len = wpCtx.cx_w3Len;
        switch (wpCtx.cx_w3Type) {
          case MK_POSITION:
            if (len < 5) break;
            // Right aligned and centred lines ignore the mark, as their start comes from the
            // measured width.
            if (align != 2 && align != 3) {
              sendPart(J.y);
              J.x += memGetShort(d + 2);
              partX = J.x;
              // Set only after sendPart, whose flush would otherwise use up the tab on the text
              // before it.
              if (d[4] == 249) J.decimalTab = static_cast<uint32_t>(J.left + wpPrintTwipsToDots(memGetShort(d)));
            }
            break;
          case MK_NOTE: {
            if (len < 6) break;
            const int key = memGetUShort(d + 4), number = memGetUShort(d);
            if (WpDocRec* doc = wpCtx.cx_doc)
              for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next)
                if (n->nr_key == key && !n->nr_pending) {
                  // The pending mark makes a note's lines count once, however often its reference
                  // is met.
                  n->nr_pending = 1;
                  n->nr_printNum = static_cast<uint16_t>(number);
                  J.pendingNoteLines += n->nr_count;
                  J.notesPending = 1;
                }
            if (printNoteNumber(number)) stopped = done = 1;
            break;
          }
          case MK_PARANUM: {
            char text[256];
            putText(wpParaNumText(d, text));
            break;
          }
          case MK_LITERAL:
            if (len >= 1 && d[0]) wpPrintPutChar(d[0]);
            break;
          case MK_GRAPH: printPicture(d, len); break;
          default: break;
        }
        break;
      }
      default: break;
    }
  }
  wpWalker = saved;
  // Only the part still being collected is dropped; parts sent at earlier tabs have already gone
  // out.
  if (stopped || J.abandon) {
    wpPrintLineReset();
    return 0;
  }
  const int E = J.left + wpPrintTwipsToDots(L->ln_right);
  const int last = (L->ln_flags & LN_PARA_END) != 0;
  int justifyTo = 0;
  if (!J.genericPrinter && align == 0) {
    // The last line of a paragraph is not stretched, except on index and contents pages when the
    // paragraph is a single line.
    if (!last) justifyTo = E;
    else if ((J.pageFlags & (PB_F_INDEX | PB_F_TOC)) && (L->ln_flags & LN_PARA_FIRST)) justifyTo = E;
  }
  int start;
  if (align == 2) start = wpPrintTwipsToDots(L->ln_right) - wpPrintRunWidth();
  else if (align == 3)
    start = wpPrintTwipsToDots(L->ln_left) + (wpPrintTwipsToDots(L->ln_right - L->ln_left) - wpPrintRunWidth()) / 2;
  else start = wpPrintTwipsToDots(partX);
  // Trailing blanks are kept on the last line of a paragraph and dropped on the others.
  wpPrintFlush(J.left + start, justifyTo, J.y, last);
  wpPrintLineReset();
  return result;
}

// ---- field lines: headers, footers and notes ----------------------------------------------

namespace {

int alignX(int kind) {
  const int w = wpPrintRunWidth();
  if (kind == 2) return J.right - w;
  // With edges 100 and 700 and a width of 200 the text starts at 300; text wider than the space
  // starts at the left edge.
  if (kind == 3) return J.right - J.left > w ? J.left + (J.right - J.left - w) / 2 : J.left;
  return J.left;
}

void printNumber(int n, int style) {
  char text[32];
  if (style == 2 || style == 3) {
    roman(text, n);
    if (style == 3)
      for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  } else {
    std::snprintf(text, sizeof text, "%d", n);
  }
  putText(text);
}

void printDate(int style) {
  char today[CALC_DATE_TEXT_MAX], text[CALC_DATE_TEXT_MAX];
  calcTodayText(today);
  if (style == 1) calcFormatDatePref1(text);
  else if (style == 2) calcFormatDatePref2(text);
  else calcFormatDatePref3(text);
  putText(text);
}

}  // namespace

// Prints one field line, acting on its percent codes. A code is known by the position of its
// letter in the WP_MSG_PRINT_FIELDS text, so the order of letters there has to match the switch
// below. A nonzero noteNo puts that note number first.
void wpPrintFieldLine(const char* text, int y, int noteNo) {
  char letters[64];
  std::snprintf(letters, sizeof letters, "%s", msgGetText(WP_MSG_PRINT_FIELDS, nullptr));
  const int nLetters = static_cast<int>(std::strlen(letters));
  WpCursor& cu = wpCtx.cx_cur;
  J.x = 0;
  // Font codes change J.fieldFont itself, so a font chosen in one field line carries over to the
  // next.
  J.runFont = static_cast<uint8_t>(J.fieldFont);
  wpPrintLineReset();
  if (noteNo) {
    if (printNoteNumber(noteNo)) return;
    J.runFont = static_cast<uint8_t>(J.fieldFont);
    if (wpPrintRunFont()) return;
  }
  int kind = 1, codes = 1;
  // Places the text collected so far by the old alignment, then starts an empty segment in the
  // field font with the new one.
  auto endSegment = [&](int nextKind) {
    wpPrintFlush(alignX(kind), 0, y, 1);
    wpPrintLineReset();
    J.runFont = static_cast<uint8_t>(J.fieldFont);
    wpPrintRunFont();
    kind = nextKind;
  };
  for (const char* p = text; *p && !J.abandon;) {
    if (*p != '%' || !codes || !p[1]) {
      wpPrintPutChar(static_cast<uint8_t>(*p++));
      continue;
    }
    const char letter = p[1];
    int pos = 0;
    for (int i = 0; i < nLetters && i < 9; ++i)
      if (lowerAscii(letters[i]) == lowerAscii(letter)) {
        pos = i + 1;
        break;
      }
    // Notes obey font codes only. Any other code falls to the default case, which prints its
    // letter and drops the percent sign; an unknown code does the same elsewhere.
    if (J.inNotes && pos != 8) pos = 0;
    const WpSectRec* s = J.section;
    switch (pos) {
      case 1:
      case 9: printNumber(pos == 1 ? cu.cu_pageNum : cu.cu_sectNum, s ? s->pageNumStyle : 1); break;
      case 2: printDate(s ? s->dateStyle : 3); break;
      case 3: putText(J.timeText); break;
      case 4: putText(J.docName); break;
      case 5:
      case 6:
      // Positions 5, 6 and 7 become kinds 1, 2 and 3 of alignX: left, right and centred.
      case 7: endSegment(pos - 4); break;
      case 8: {
        const char* q = p + 1;
        const int code = wpFontCodeParse(&q);
        if (code < 0) {
          char format[256];
          std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_PRINT_HDR_CODE, nullptr));
          msgErrorf(format, nLetters > 7 ? letters[7] : 'F', nLetters > 9 ? letters[9] : ';', cu.cu_sectNum);
          // After a bad font code the rest of the line prints as plain text, percent signs
          // included, so the message comes once per line.
          codes = 0;
          wpPrintPutChar('%');
          ++p;
          continue;
        }
        WpDocRec* doc = wpCtx.cx_doc;
        // Read before wpFontVariant runs, because the test below needs to know whether the slot
        // was filled before that call.
        const int existed = doc && doc->dc_fonts && doc->dc_fonts[code];
        if (wpFontVariant(code) != 1) {
          char format[256];
          std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_PRINT_HDR_FONT, nullptr));
          msgErrorf(format, cu.cu_sectNum);
          J.fieldFont = 0;
        } else {
          J.fieldFont = code;
          // A new or unloaded font is loaded and sent to the engine before any text record names
          // its slot. If loading fails the whole job is abandoned.
          if (!existed || !J.fonts[code]) {
            if (!wpPrintFontsLoad(code)) {
              J.abandon = 1;
              return;
            }
            if (J.fonts[code]) wpPrintRequest(PRQ_FONT, J.fonts[code]);
          }
        }
        J.runFont = static_cast<uint8_t>(J.fieldFont);
        if (wpPrintRunFont()) return;
        // The parser has moved q past the font code, so the usual step of two characters is
        // skipped.
        p = q;
        continue;
      }
      default: wpPrintPutChar(static_cast<uint8_t>(letter)); break;
    }
    p += 2;
  }
  if (!J.abandon) wpPrintFlush(alignX(kind), 0, y, 1);
  wpPrintLineReset();
}
