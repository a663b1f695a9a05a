// The gp printer family: text items in row order, bold struck twice, accents
// overprinted, rules as underlined blanks, pictures dropped.
#include "print/drivers/gp.h"

#include <cstring>

#include "core/mem.h"
#include "lang/values/value.h"
#include "print/base/driver.h"
#include "print/base/fontid.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Turns print requests into queued text items and later sends them, row by row, to a printer whose
// head only goes down the page. gpAddText and gpRule fill the text list of prDesc; gpFlush takes
// items from its front and passes them to gpPrintText, which selects the font, places the head,
// sends the bytes and frees the item. The move functions and the printing code share prHeadCol and
// prHeadRow, so what is sent and what is recorded there must stay in step. The underline helpers
// read prCurFont, so the font change has to come first.
enum : int { GP_MOVE_BUF = 80, GP_BOLD = 0x400, GP_UNDERLINE = 0x2000 };

// The accent marks by character code of the printer's code page.
const uint8_t kComma[] = {','};
const uint8_t kCircumflex[] = {'^'};
const uint8_t kGrave[] = {'`'};
const uint8_t kRing[] = {0x9B, 0x30, 0x33, 0x77, 0xE1, 0x9B, 0x30, 0x31, 0x77};
struct GpAccent {
  uint8_t code;
  const uint8_t* bytes;
  int count;
};
// The count must equal the length of the byte array beside it, because gpAccent sends exactly that
// many bytes. The first row with a matching code wins.
const GpAccent kAccents[] = {
    {0xA0, kComma, 1}, {0xA1, kComma, 1}, {0xA2, kComma, 1}, {0xA3, kComma, 1}, {0xB5, kComma, 1},
    {0xD6, kComma, 1}, {0xE0, kComma, 1}, {0xE9, kComma, 1}, {0xEC, kComma, 1}, {0xED, kComma, 1},
    {0xEF, kComma, 1}, {0xB6, kCircumflex, 1}, {0xD2, kCircumflex, 1}, {0xD7, kCircumflex, 1},
    {0xDD, kCircumflex, 1}, {0xE2, kCircumflex, 1}, {0xEA, kCircumflex, 1}, {0xB7, kGrave, 1},
    {0xD4, kGrave, 1}, {0xDC, kGrave, 1}, {0xDE, kGrave, 1}, {0xE3, kGrave, 1}, {0xEB, kGrave, 1},
    {0xCE, kRing, 9}, {0xD3, kRing, 9}, {0xD8, kRing, 9}, {0xF9, kRing, 9},
};

// The text bytes sit behind the record in the same block, so one free releases both. Because the
// block is zeroed, position, length and spacing stay 0 wherever the caller has no request record
// to copy from.
PrTextItem* gpItemNew(int kind, const PrFont* font, int textBytes) {
  auto* item = static_cast<PrTextItem*>(memAllocZero(sizeof(PrTextItem) + static_cast<size_t>(textBytes)));
  if (!item) return nullptr;
  item->ti_kind = static_cast<uint16_t>(kind);
  item->ti_slot = font ? font->pf_slot : 0;
  return item;
}

// Depends on the font now selected, not on the item's slot, so it gives the right answer only
// after prFontChange.
bool gpUnderlined() { return prCurFont && (prCurFont->pf_flags & GP_UNDERLINE); }

// Builds and sends the command until the number is carried: false when a
// build fails (or, with emptyFails, gives no bytes).
bool gpSendSteps(const PrCommand* c, long n, bool emptyFails) {
  uint8_t buf[GP_MOVE_BUF];
  // prCmdBuild takes n by address and leaves in it what one command could not carry, so a long
  // move goes out as several commands. An abort also ends the loop and still counts as success.
  do {
    const int len = prCmdBuild(buf, &n, c, GP_MOVE_BUF);
    if (len < 0 || (emptyFails && len == 0)) return false;
    prSendBytes(buf, len);
  } while (n != 0 && !prAbortFlag);
  return true;
}

int gpRule(const PrRule* rule) {
  // Both extents are taken without sign, so the corners may come in either order. A rule from
  // (100, 50) to (400, 50) gives w = 300 and h = 0 and is queued as a 300-dot run; one with w = 20
  // and h = 90 is dropped with 0.
  const int w = rule->x1 >= rule->x0 ? rule->x1 - rule->x0 : rule->x0 - rule->x1;
  const int h = rule->y1 >= rule->y0 ? rule->y1 - rule->y0 : rule->y0 - rule->y1;
  if (w < h || w == 0) return 0;  // a vertical rule has no form on this printer
  return gpAddText(PR_TI_RULE, prSlotFont(0), nullptr, w);
}

}  // namespace

const uint8_t* gpAccentBytes(uint8_t code, int* count) {
  for (const GpAccent& a : kAccents) {
    if (a.code != code) continue;
    *count = a.count;
    return a.bytes;
  }
  *count = 0;
  return nullptr;
}

int gpAddText(int kind, const PrFont* font, const uint8_t* text, int length) {
  if (!prDesc) return PR_TI_NO_MEMORY;
  // ti_length and ti_reserved are 16-bit fields, so a length that would not fit is treated as an
  // empty run.
  if (length < 0 || length > 0xFFFF) length = 0;
  if (kind == PR_TI_RULE) {
    PrTextItem* item = gpItemNew(kind, font, 0);
    if (!item) return PR_TI_NO_MEMORY;
    if (const auto* rule = static_cast<const PrRule*>(prCurRecord)) item->ti_x = rule->x0, item->ti_y = rule->y0;
    // For a rule this field carries the width in dots, which gpBlankRun reads back; in a justified
    // run it holds the request's own reserved word.
    item->ti_reserved = static_cast<uint16_t>(length);
    prTextInsert(item);
    return 0;
  }
  if (kind == PR_TI_ACCENT) {
    PrTextItem* item = gpItemNew(kind, font, 1);
    if (!item) return PR_TI_NO_MEMORY;
    if (const auto* run = static_cast<const PrTextRun*>(prCurRecord)) {
      item->ti_x = run->x, item->ti_y = run->y;
      item->ti_text[0] = static_cast<uint8_t>(run->text[0]);
    }
    item->ti_length = 1;
    prTextInsert(item);
    return 0;
  }
  const bool just = kind == PR_TI_JUST;
  PrTextItem* item = gpItemNew(just ? PR_TI_JUST : PR_TI_TEXT, font, length);
  if (!item) return PR_TI_NO_MEMORY;
  if (prCurRecord) {
    if (just) {
      const auto* run = static_cast<const PrJustRun*>(prCurRecord);
      item->ti_x = run->x, item->ti_y = run->y;
      item->ti_space = run->blank;
      item->ti_reserved = run->reserved;
      item->ti_extra = run->extra;
    } else {
      const auto* run = static_cast<const PrTextRun*>(prCurRecord);
      item->ti_x = run->x, item->ti_y = run->y;
    }
  }
  if (length && text) std::memcpy(item->ti_text, text, static_cast<size_t>(length));
  item->ti_length = static_cast<uint16_t>(length);
  prTextInsert(item);
  // Each character the accent table knows (in the printer's code page) gets
  // an accent item at its own column, printed over it.
  for (int i = 0; i < length && text; ++i) {
    const uint8_t code = prCodeFromAnsi(text[i]);
    int n;
    if (!gpAccentBytes(code, &n)) continue;
    PrTextItem* accent = gpItemNew(PR_TI_ACCENT, font, 1);
    if (!accent) return PR_TI_NO_MEMORY;
    // The characters before position i are measured with the run's own blank width and
    // justification count, so the mark follows the justified layout. If they measure 24 dots in a
    // run at x = 200, the accent is queued at 224.
    const unsigned before =
        font ? prStringWidth(item->ti_kind, text, i, font, item->ti_space, item->ti_extra) : 0;
    accent->ti_x = static_cast<uint16_t>(item->ti_x + before);
    accent->ti_y = item->ti_y;
    accent->ti_text[0] = code;
    accent->ti_length = 1;
    prTextInsert(accent);
  }
  return 0;
}

int gpFlush() {
  while (prDesc && !prStopFlag && !prAbortFlag) {
    PrTextItem* t = prDesc->pd_text_first;
    PrGraphic* g = prDesc->pd_gr_list;
    // Merges the two lists by row. On equal rows the graphic goes first: with text and a graphic
    // both at row 100, the graphic is dropped, then the text prints. Each turn removes the front
    // entry of one list, which is what brings the loop to its end.
    if (t && (!g || t->ti_y < g->gr_row)) {
      gpPrintText(t);
      msgAskAbort();
    } else if (g) {
      gpDropGraphic(g);
    } else {
      break;
    }
  }
  if (prStopFlag) return PR_STOPPED;
  if (prAbortFlag) return PR_CANCELLED;
  return 0;
}

void gpPrintText(PrTextItem* item) {
  if (!item) return;
  const PrinterDesc* d = prDesc;
  prFontChange(item->ti_slot);
  prMoveDown(item->ti_y);
  const PrFont* f = prCurFont;
  const PrPenTable* pens = d->pd_pens;
  // One pass is made per colour plane whose bit is set in the pen's mask. With three planes and
  // mask 5 (binary 101), passes 0 and 2 print and pass 1 is skipped. Without a usable pen table
  // the mask is 1, so only plane 0 prints.
  const int planes = pens && pens->pt_kind > 1 ? pens->pt_kind : 1;
  const int pen = f ? f->pf_colour : 0;
  const uint16_t mask = pens && pens->pt_pens && pen < pens->pt_count ? pens->pt_pens[pen][0] : 1;
  const bool bold = f && (f->pf_flags & GP_BOLD);
  for (int i = 0; i < planes && !prAbortFlag; ++i) {
    if (!(mask & (1u << i)) || !prMoveAcross(item->ti_x)) continue;
    const PrStrPair* select = d->pd_colour_cmds ? d->pd_colour_cmds[i] : nullptr;
    prSendPair(1, select);
    gpAttrOn(item->ti_kind);
    switch (item->ti_kind) {
      case PR_TI_TEXT:
        gpPutText(item);
        // The first strike leaves the head at the end of the run, so it must go back to the start
        // column. If that move fails there is no second strike, which would otherwise land beside
        // the first.
        if (bold && prMoveAcross(item->ti_x)) gpPutText(item);
        break;
      case PR_TI_JUST:
        gpPutJustified(item);
        if (bold && prMoveAcross(item->ti_x)) gpPutJustified(item);
        break;
      case PR_TI_RULE:
        gpBlankRun(item);
        break;
      case PR_TI_ACCENT:
        gpAccent(item);
        break;
      default:
        break;
    }
    gpAttrOff();
    prSendPair(0, select);
  }
  prTextItemFree(item);
}

void gpPutText(const PrTextItem* item) { prSendText(item->ti_text, item->ti_length); }

void gpPutJustified(const PrTextItem* item) {
  const PrFont* f = prCurFont;
  if (!f) return;
  const int base = f->pf_widths ? f->pf_widths[32] : f->pf_advance;
  // Spreads the leftover dots over the first blanks, one dot each. With ti_space 12 and ti_extra
  // 3, the first three blanks are 13 wide and the rest 12; with ti_extra -2, the first two are 11.
  int n = item->ti_extra;
  for (int i = 0; i < item->ti_length && !prAbortFlag; ++i) {
    const uint8_t b = item->ti_text[i];
    if (b == ' ') {
      int w = item->ti_space;
      if (n > 0) w += 1, --n;
      else if (n < 0) w -= 1, ++n;
      // Only a blank of the font's natural width can be printed as a character; another width is
      // made by moving the head from its recorded column.
      if (w == base) {
        prCharWidth = static_cast<uint16_t>(base);
        prPutChar(' ');
      } else {
        prMoveAcross(prHeadCol + w);
      }
    } else {
      prCharWidth = static_cast<uint16_t>(f->pf_widths ? f->pf_widths[b] : f->pf_advance);
      prPutText(b);
    }
  }
}

void gpAttrOn(int kind) {
  // A rule is left out because gpBlankRun switches the underline on and off itself.
  if (kind != PR_TI_RULE && gpUnderlined()) prSendPair(1, prDesc->pd_underline);
}

void gpAttrOff() {
  if (gpUnderlined()) prSendPair(0, prDesc->pd_underline);
}

void gpBlankRun(const PrTextItem* item) {
  const PrFont* f = prCurFont;
  if (!f) return;
  prSendPair(1, prDesc->pd_underline);
  const long start = prHeadCol, end = start + item->ti_reserved;
  long head = start;
  // A font without an advance covers the run with one blank.
  const long step = f->pf_advance > 0 ? f->pf_advance : end - start + 1;
  // The end column is included, so the run is covered to its last dot: 300 dots at an advance of
  // 12 take 26 blanks and leave the head 312 dots after the start.
  while (end >= head && !prAbortFlag) {
    prPutByte(' ');
    head += step;
  }
  prHeadCol = static_cast<uint16_t>(head);
  prSendPair(0, prDesc->pd_underline);
}

void gpAccent(const PrTextItem* item) {
  const bool underlined = gpUnderlined();
  // The mark is struck without underline. The underline is then restored, because gpPrintText
  // still closes it through gpAttrOff.
  if (underlined) prSendPair(0, prDesc->pd_underline);
  int n;
  if (const uint8_t* bytes = gpAccentBytes(item->ti_text[0], &n))
    for (int i = 0; i < n; ++i) prPutByte(bytes[i]);
  if (underlined) prSendPair(1, prDesc->pd_underline);
}

int gpDropGraphic(PrGraphic* gr) {
  prGraphicDelete(gr);
  return 0;
}

int gpMoveAcross(int column) {
  const PrinterDesc* d = prDesc;
  if (!d || !d->pd_cmd_habs) return 0;
  if (column == prHeadCol) return 1;
  long n = column;
  // The command counts in the printer's own units when the description says so, while prHeadCol
  // stays in dots.
  if (d->pd_hmove_units) n = prUnitsScale(n, 0);
  const PrFont* f = prCurFont;
  const PrStrPair* width = nullptr;
  if (f && (f->pf_flags & 0x1)) width = d->pd_width1;
  else if (f && (f->pf_flags & 0x2)) width = d->pd_width2;
  else if (f && (f->pf_flags & 0x4)) width = d->pd_width4;
  if (!gpSendSteps(d->pd_cmd_habs, n, false)) return 0;
  // The position command ends the width class: it is selected again.
  if (width) prSendPair(1, width);
  prHeadCol = static_cast<uint16_t>(column);
  return 1;
}

int gpMoveDown(int row) {
  const PrinterDesc* d = prDesc;
  // The paper cannot be moved back, so a row above the head is refused. This is why items have to
  // be printed in ascending row order.
  if (!d || row < prHeadRow) return 0;
  if (row == prHeadRow) return 1;
  if (!d->pd_cmd_vrel) return 0;
  // From row 100 to row 150 the command carries 49 and the line feed adds the last one; from 100
  // to 101 the line feed does it alone.
  long n = row - prHeadRow - 1;  // the line feed moves one
  if (d->pd_vmove_units) n = prUnitsScale(n, 1);
  if (n != 0 && !gpSendSteps(d->pd_cmd_vrel, n, true)) return 0;
  prPutByte(10);
  prHeadRow = static_cast<uint16_t>(row);
  // On such a printer the line feed also returns the carriage, so the recorded column must follow
  // or the next gpMoveAcross could wrongly find itself in place.
  if (d->pd_cr_resets_x) prHeadCol = prCurPaper.pp_left;
  return 1;
}

// The last two entries have the same type, so the compiler would not notice a swap: down comes
// first, then across.
const PrFamilyOps prGpOps = {
    PR_FAM_GP, gpAddText, nullptr, nullptr, gpRule, nullptr, gpFlush, gpMoveDown, gpMoveAcross,
};
