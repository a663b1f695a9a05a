// Page text of the page-collecting raster families (dot matrix, DeskJet,
// PaintJet): runs are queued as text items and printed by the page flush in
// row order, once per colour plane of the font's pen, with the printer's
// attribute strings or, where it has none (and for every justified run), with
// solid bars drawn as dots.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "print/base/driver.h"
#include "print/base/fontid.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/output.h"
#include "print/drivers/raster.h"

namespace {

// In DeskJet landscape neither attribute strings nor bars are used; dmPrintText draws the lines
// with dmUnderscore instead.
bool djLandscape() { return (prFamily & PR_FAM_DESKJET) && prDesc->pd_orient == 4; }

int prItemWidth(const PrTextItem* item, const PrFont* f) {
  return static_cast<int>(prStringWidth(item->ti_kind, item->ti_text, item->ti_length, f, item->ti_space, item->ti_extra));
}

void dmItemText(const PrTextItem* item) {
  if (item->ti_kind == PR_TI_JUST) dmPutJustified(item);
  else dmPutText(item);
}

}  // namespace

int dmAddText(int kind, const PrFont* font, const uint8_t* text, int length) {
  if (!prDesc) return PR_TI_NO_MEMORY;
  // A length that does not fit 16 bits becomes 0, so the item is queued without text.
  if (length < 0 || length > 0xFFFF) length = 0;
  // Record and text share one block, so freeing the item frees both.
  auto* item = static_cast<PrTextItem*>(memAllocZero(sizeof(PrTextItem) + static_cast<size_t>(length)));
  if (!item) return PR_TI_NO_MEMORY;
  item->ti_slot = font ? font->pf_slot : 0;
  if (length && text) std::memcpy(item->ti_text, text, static_cast<size_t>(length));
  item->ti_length = static_cast<uint16_t>(length);
  item->ti_kind = static_cast<uint16_t>(kind == PR_TI_JUST ? PR_TI_JUST : PR_TI_TEXT);
  // The position is taken from the request's record, which prFamilyHook sets before the call; kind
  // decides which record type it is read as.
  if (prCurRecord) {
    if (item->ti_kind == PR_TI_JUST) {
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
  // Dot-matrix rows are the tops of the characters.
  if ((prFamily & PR_FAM_DOT_MATRIX) && font) {
    // The row is moved from the baseline to the top: y 100 with a baseline of 20 gives 80. An
    // ascent larger than y is refused, since the unsigned row would wrap.
    const int ascent = font->pf_baseline > 0 ? font->pf_baseline : 0;
    if (ascent > item->ti_y) {
      memFree(&item);
      return PR_OUTSIDE;
    }
    item->ti_y = static_cast<uint16_t>(item->ti_y - ascent);
  }
  prTextInsert(item);
  return 0;
}

void dmPrintText(PrTextItem* item) {
  if (!item) return;
  PrinterDesc* d = prDesc;
  // This comes first because the bars, widths and attributes below all read prCurFont.
  prFontChange(item->ti_slot);
  dmDecorBars(item);
  const PrFont* f = prCurFont;
  const int pen = f ? f->pf_colour : 0;
  uint16_t mask = 1;
  int planes = 1;
  if (prFamily & (PR_FAM_DESKJET | PR_FAM_DOT_MATRIX)) {
    mask = prPenMask(pen);
    planes = prPlaneCount();
    if (djLandscape() && f && (f->pf_flags & 0x7000)) dmUnderscore(item->ti_x, prItemWidth(item, f), item->ti_y);
    prMoveDown(item->ti_y);
  }
  if (!(prFamily & PR_FAM_PAINTJET)) {
    if ((prFamily & PR_FAM_DOT_MATRIX) || ((prFamily & PR_FAM_DESKJET) && prColourPrinter)) {
      for (int i = 0; i < planes && !prAbortFlag; ++i) {
        // The run is struck once for each plane in the mask: mask 5 with 3 planes prints planes 0
        // and 2. Each round moves back to the run's start, and a move that fails skips that plane.
        if (!(mask & (1u << i)) || !prMoveAcross(item->ti_x)) continue;
        const PrStrPair* select = d->pd_colour_cmds ? d->pd_colour_cmds[i] : nullptr;
        prSendPair(1, select);
        dmAttrOn(item->ti_kind);
        dmItemText(item);
        dmAttrOff(item->ti_kind);
        prSendPair(0, select);
      }
    } else {
      hpMoveTo(item->ti_x, item->ti_y);
      dmAttrOn(item->ti_kind);
      dmItemText(item);
      dmAttrOff(item->ti_kind);
    }
  } else {
    // The colour command is sent only when the pen differs from the last one sent.
    if (prColourPrinter && pen != prLastPen && pen < 16) {
      prLastPen = static_cast<uint16_t>(pen);
      char cmd[24];
      std::snprintf(cmd, sizeof cmd, "\033&v%uS", static_cast<unsigned>(prPenMask(pen)));
      prSendString(cmd);
    }
    hpMoveTo(item->ti_x, item->ti_y);
    dmAttrOn(item->ti_kind);
    dmItemText(item);
    dmAttrOff(item->ti_kind);
  }
  // The item is freed after an abort too, so the caller must not touch it again.
  prTextItemFree(item);
}

void dmPutText(const PrTextItem* item) { prSendText(item->ti_text, item->ti_length); }

void dmPutJustified(const PrTextItem* item) {
  prSendJustified(item->ti_text, item->ti_length, item->ti_space, item->ti_extra);
}

// Prints a run with its blanks stretched or narrowed to fill the line. The spare dots go to the
// first blanks, one each: space 12 and extra 3 give three blanks of 13 and the rest 12, while
// extra -2 gives two of 11.
void prSendJustified(const uint8_t* text, int length, int space, int extra) {
  const PrFont* f = prCurFont;
  if (!f || !text) return;
  const int base = f->pf_widths ? f->pf_widths[32] : f->pf_advance;
  int n = extra;
  for (int i = 0; i < length && !prAbortFlag; ++i) {
    const uint8_t b = text[i];
    if (b == ' ') {
      int w = space;
      if (n > 0) w = space + 1, --n;
      else if (n < 0) w = space - 1, ++n;
      // A blank of the font's own width is sent as a character; any other width needs a head move.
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

namespace {

void dmAttrSide(int kind, int side) {
  const PrFont* f = prCurFont;
  // Justified runs get no strings, since their blanks may be head moves; dmDecorBars draws their
  // lines.
  if (!f || djLandscape() || kind == PR_TI_JUST) return;
  const PrinterDesc* d = prDesc;
  if ((f->pf_flags & 0x2000) && d->pd_underline) prSendPair(side, d->pd_underline);
  if ((f->pf_flags & 0x4000) && d->pd_dblunderline) prSendPair(side, d->pd_dblunderline);
  if ((f->pf_flags & 0x1000) && d->pd_strike) prSendPair(side, d->pd_strike);
}

}  // namespace

void dmAttrOn(int kind) { dmAttrSide(kind, 1); }
void dmAttrOff(int kind) { dmAttrSide(kind, 0); }

void dmDecorBars(const PrTextItem* item) {
  const PrFont* f = prCurFont;
  if (!f || djLandscape() || !prGraphicsOk) return;
  const PrinterDesc* d = prDesc;
  const bool just = item->ti_kind == PR_TI_JUST;
  const int row = item->ti_y;
  // The mirror of dmAttrSide: a bar is drawn just where no string is sent, so a line is not made
  // twice.
  if ((f->pf_flags & 0x2000) && (just || !d->pd_underline)) dmBarAdd(item, row + f->pf_ul_pos, f->pf_ul_thick);
  if ((f->pf_flags & 0x4000) && (just || !d->pd_dblunderline)) {
    dmBarAdd(item, row + f->pf_dul_pos1, f->pf_dul_thick);
    dmBarAdd(item, row + f->pf_dul_pos2, f->pf_dul_thick);
  }
  if ((f->pf_flags & 0x1000) && (just || !d->pd_strike)) {
    if (prFamily & PR_FAM_DOT_MATRIX) {
      // Dot-matrix rows are character tops, so the baseline is added back before going up to the
      // strike: top 80, baseline 20 and position 6 give 94. The other families start from the
      // baseline: 100 - 6 is also 94.
      int r = row + f->pf_baseline;
      if (r >= f->pf_strike_pos) r -= f->pf_strike_pos;
      dmBarAdd(item, r, f->pf_strike_thick);
    } else if (row >= f->pf_strike_pos) {
      dmBarAdd(item, row - f->pf_strike_pos, f->pf_strike_thick);
    }
  }
}

void dmBarAdd(const PrTextItem* item, int row, int height) {
  const PrFont* f = prCurFont;
  if (!f || height <= 0 || row < 0) return;
  // The width is measured in the current font, so the item's font must already be selected.
  const int width = prItemWidth(item, f);
  if (width <= 0) return;
  auto* gr = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
  if (!gr) return;
  const int top = prDesc->pd_gr_top;
  gr->gr_type = PR_GR_BAR;
  gr->gr_colour = f->pf_colour;
  gr->gr_col = static_cast<int16_t>(item->ti_x);
  // Graphic rows count from pd_gr_top: row 100 with a top of 30 becomes 70. A row above that top
  // is kept unchanged.
  gr->gr_row = static_cast<uint16_t>(row >= top ? row - top : row);
  gr->gr_width = static_cast<uint16_t>(width);
  gr->gr_height = static_cast<uint16_t>(height);
  prStripInsert(gr);
}

void dmUnderscore(int column, int width, int row) {
  const PrFont* f = prCurFont;
  if (!f) return;
  const int w = f->pf_advance;
  if (f->pf_flags & 0x4000) {
    // The underscore character already lies at the single underline's place, so only the
    // difference is added: positions 5 and 3 move the row down by 2.
    if (f->pf_dul_pos1 - f->pf_ul_pos >= 0) row += f->pf_dul_pos1 - f->pf_ul_pos;
  }
  if (f->pf_flags & 0x1000) {
    // The row goes up by both distances, because the character's stroke lies below its baseline:
    // row 100, strike 10 and underline 3 give 87, which puts the stroke at 90.
    const int dd = f->pf_strike_pos + f->pf_ul_pos;
    if (row >= dd) row -= dd;
  }
  const int strokes = (f->pf_flags & 0x4000) && f->pf_dul_pos2 > f->pf_dul_pos1 ? 2 : 1;
  for (int s = 0; s < strokes && !prAbortFlag; ++s) {
    prMoveDown(row);
    prMoveAcross(column);
    int left = width;
    // An advance of 0 covers nothing: one underscore for the whole run.
    if (w <= 0) {
      prPutByte(0x5F);
    } else {
      while (left >= w && !prAbortFlag) {
        prPutByte(0x5F);
        left -= w;
      }
      // A remainder gets one more full underscore: a width of 105 at advance 10 prints 11, passing
      // the end by 5 dots.
      if (left > 0) prPutByte(0x5F);
    }
    // Moves to the second line of a double underline; with a single stroke the loop ends here.
    row += f->pf_dul_pos2 - f->pf_dul_pos1;
  }
}
