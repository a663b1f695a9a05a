// Blank and line-feed head moves of the character printers.
#include "print/drivers/headmove.h"

#include <cstdint>

#include "lang/values/value.h"
#include "print/base/driver.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/textlist.h"
#include "print/base/output.h"

namespace {

// Moves the print head and keeps prHeadCol and prHeadRow in step with the bytes sent. Both moves
// compare the target with that state, pick a command by what the description offers and pass it to
// prSendMove, or fall back to plain control bytes. A font that the move would lose is remembered
// as a slot beforehand and selected again through prFontAgain.
enum : int { PR_MOVE_BUF = 80 };

}  // namespace

void prFontAgain(int slot) {
  if (slot < 0) return;
  prCurFont = prSlotFont(0);
  prFontChange(slot);
}

// prCmdBuild leaves in number what one command could not cover, so the loop repeats until nothing
// is left. The test comes last so that zero is sent too, as an absolute move to column 0 needs. A
// cancelled job ends the loop and still gives 1.
int prSendMove(const PrCommand* c, long number, bool emptyFails) {
  uint8_t buf[PR_MOVE_BUF];
  do {
    const int n = prCmdBuild(buf, &number, c, sizeof buf);
    if (n < 0 || (emptyFails && n == 0)) return 0;
    prSendBytes(buf, n);
  } while (number != 0 && !prAbortFlag);
  return 1;
}

void prEndGraphics() {
  if (!prDesc || !prDesc->pd_cmd_grend) return;
  prSendCounted(prDesc->pd_cmd_grend->pc_prefix);
  prSendCounted(prDesc->pd_cmd_grend->pc_suffix);
}

int daMoveAcross(int x) {
  PrinterDesc* d = prDesc;
  if (!d) return 0;
  if (x < prCurPaper.pp_left && !d->pd_xrel_margin) return 0;
  int afterCr = -1;
  // Without an absolute command the head can only go right, so a target to the left starts over
  // from column 0: from 300 to 120 takes a carriage return, then a distance of 120.
  if (!d->pd_cmd_habs && x < prHeadCol) {
    prPutByte(13);
    prHeadCol = 0;
    if (d->pd_font_after_cr && prCurFont) afterCr = prCurFont->pf_slot;
  }
  if (x == prHeadCol) return 1;
  int around = -1;
  if (d->pd_font_around_h) {
    around = prCurFont ? prCurFont->pf_slot : 0;
    prFontChange(0);
  }
  int result = 1;
  if (d->pd_cmd_habs || d->pd_cmd_hrel) {
    const PrCommand* c = d->pd_cmd_habs ? d->pd_cmd_habs : d->pd_cmd_hrel;
    long number = d->pd_cmd_habs ? x : x - prHeadCol;
    if (d->pd_hmove_units) number = prUnitsScale(number, 0);
    result = prSendMove(c, number, false);
    if (result) prHeadCol = static_cast<uint16_t>(x);
  } else {
    int dist = x - prHeadCol;
    if (!prCurFont) prFontChange(0);
    if (const PrFont* f = prCurFont) {
      // With blanks of 12 dots, a distance of 50 takes four and leaves 2 for the graphics columns
      // below.
      int b = f->pf_widths && f->pf_widths[32] ? f->pf_widths[32] : f->pf_advance;
      // A blank of no width cannot cover any distance: none is sent.
      while (b > 0 && dist >= b && !prAbortFlag) {
        prPutByte(32);
        prHeadCol = static_cast<uint16_t>(prHeadCol + b);
        dist -= b;
      }
    }
    if ((prFamily & PR_FAM_DOT_MATRIX) && prGraphicsOk && dist > 0 && d->pd_cmd_graphics) {
      uint8_t buf[PR_MOVE_BUF];
      long number = dist;
      const int n = prCmdBuild(buf, &number, d->pd_cmd_graphics, sizeof buf);
      if (n > 0) {
        prHeadCol = static_cast<uint16_t>(prHeadCol + dist);
        prSendBytes(buf, n);
        const PrCommand* g = d->pd_cmd_graphics;
        // The filler of an empty column: the fixed bit of encoding 5; a width
        // past the byte gives none.
        const int filler = g->pc_encoding == 5 && g->pc_width >= 1 && g->pc_width <= 8 ? 1 << (g->pc_width - 1) : 0;
        for (long i = 0; i < static_cast<long>(dist) * d->pd_gr_bytes && !prAbortFlag; ++i) prPutByte(filler);
        prEndGraphics();
      }
    }
  }
  if (around >= 0) prFontChange(around);
  prFontAgain(afterCr);
  return result;
}

int daMoveDown(int y) {
  PrinterDesc* d = prDesc;
  if (!d) return 0;
  if (y < prHeadRow) return 0;
  if (y == prHeadRow) return 1;
  int again = -1;
  const PrCommand* c = nullptr;
  long number = 0;
  if (d->pd_cmd_vabs) {
    c = d->pd_cmd_vabs;
    number = y;
    if (d->pd_font_after_vabs && prCurFont) again = prCurFont->pf_slot;
  } else if (d->pd_cmd_vrel) {
    c = d->pd_cmd_vrel;
    number = y - prHeadRow;
    if (d->pd_font_after_lf && prCurFont) again = prCurFont->pf_slot;
  } else {
    // Line feeds: every character printer but the preview, which never
    // moves its head this way.
    if (!(prFamily & PR_FAM_PREVIEW)) {
      if (d->pd_font_after_lf && prCurFont) again = prCurFont->pf_slot;
      // At 360 dots an inch a line is 60 dots. Below 6 the step is kept at 1, since a step of 0
      // would never end the loop.
      const int line = d->pd_vres >= 6 ? d->pd_vres / 6 : 1;
      prPutByte(13);
      for (int dist = y - prHeadRow; dist >= line && !prAbortFlag; dist -= line) prPutByte(10);
      prHeadCol = 0;
      prHeadRow = static_cast<uint16_t>(y);
      prFontAgain(again);
    }
    return 1;
  }
  if (d->pd_vmove_units) number = prUnitsScale(number, 1);
  // prHeadRow stays as it is, so the next difference still includes these dots.
  if (c == d->pd_cmd_vrel && number == 0) return 1;  // carried over to the next move
  if (!prSendMove(c, number, true)) return 0;
  prHeadRow = static_cast<uint16_t>(y);
  prFontAgain(again);
  if (d->pd_cr_resets_x) prHeadCol = 0;
  return 1;
}
