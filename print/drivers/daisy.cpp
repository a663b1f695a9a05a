// The daisy-wheel printer family: the page flush, one item once per colour
// plane, text runs with the advance set (and sent in pitch mode) before each
// character, justified runs with their blanks as head moves, rules as runs of
// fillers, the decoration strings and the two head moves.
#include "print/drivers/daisy.h"

#include "lang/values/value.h"
#include "print/base/driver.h"
#include "print/drivers/headmove.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/drivers/raster.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"

int16_t dwPitchMode;
int16_t dwUnderlineFill;

namespace {

enum : int { DW_CMD_BUF = 80, DW_UNDERLINED = 0x2000 };

// The decorations in the order their strings go out; the last two are left
// out around a justified run.
struct DwAttr {
  uint16_t bit;
  PrStrPair* PrinterDesc::*pair;
  bool plainRunsOnly;
};
const DwAttr kDwAttrs[] = {
    {0x400, &PrinterDesc::pd_bold, false},
    {0x2000, &PrinterDesc::pd_underline, false},
    {0x4000, &PrinterDesc::pd_dblunderline, true},
    {0x1000, &PrinterDesc::pd_strike, true},
};

void dwAttrs(int kind, int side) {
  const PrFont* f = prCurFont;
  if (!f || !prDesc) return;
  for (const DwAttr& a : kDwAttrs) {
    if (!(f->pf_flags & a.bit) || (a.plainRunsOnly && kind == PR_TI_JUST)) continue;
    prSendPair(side, prDesc->*a.pair);
  }
}

// A character's advance in the current font: its width table entry, else
// the fallback the caller names.
int dwWidth(const PrFont* f, uint8_t c, int fallback) { return f->pf_widths ? f->pf_widths[c] : fallback; }

// One character at advance w; in pitch mode a character of a font with a
// width table is struck after a blank of half its width and advances the
// head by the other half, so that it stands in the middle of its width.
void dwStrike(const PrFont* f, uint8_t c, int w) {
  if (dwPitchMode && f->pf_widths) {
    const int before = w / 2;
    dwSetPitch(before);
    prPutChar(' ');
    w -= before;
  }
  dwSetPitch(w);
  prPutText(c);
}

// A rule: underscores, or blanks between the underline strings when the
// printer has them, enough of them to cover the length. A filler of no width
// cannot cover any: nothing is printed then.
void dwRule(const PrTextItem* item) {
  const PrFont* f = prCurFont;
  const PrStrPair* underline = prDesc->pd_underline;
  const uint8_t filler = underline ? ' ' : '_';
  const int w = f ? dwWidth(f, filler, f->pf_cellwidth) : 0;
  if (w <= 0) return;
  const int n = item->ti_length / w + (item->ti_length % w ? 1 : 0);
  if (underline) prSendPair(1, underline);
  const int saved = prCharWidth;
  dwSetPitch(w);
  for (int i = 0; i < n && !prAbortFlag; ++i) prPutChar(filler);
  dwSetPitch(saved);
  if (underline) prSendPair(0, underline);
}

// The filler part of a move across, without move commands: whole fillers up
// to the column, the rest by the pitch command in pitch mode. 1; 0 when the
// filler has no width or the pitch command does not fit (the head then stays
// after the last filler sent); -1 when there is no font to print with.
int dwFillTo(int x) {
  const uint8_t filler = dwUnderlineFill ? '_' : ' ';
  if (!prCurFont) prFontChange(0);
  const PrFont* f = prCurFont;
  if (!f) return -1;
  const int w = dwWidth(f, filler, f->pf_cellwidth);
  if (w <= 0) return 0;
  const int saved = prCharWidth;
  dwSetPitch(w);
  while (prHeadCol + w < x && !prAbortFlag) {
    prPutByte(filler);
    prHeadCol = static_cast<uint16_t>(prHeadCol + w);
  }
  int result = 1;
  if (dwPitchMode && prDesc->pd_cmd_pitch && prHeadCol < x) {
    int d = x - prHeadCol;
    do {
      d = dwSetPitch(d);
      if (d < 0) break;  // the pitch command does not fit: no rest is sent
      prPutByte(filler);
    } while (d != 0 && !prAbortFlag);
    if (d < 0) result = 0;
    else prHeadCol = static_cast<uint16_t>(x);
  }
  dwSetPitch(saved);
  return result;
}

int dwAcross(int x) {
  const PrinterDesc* d = prDesc;
  if (x < prCurPaper.pp_left && !d->pd_xrel_margin) return 0;
  int afterCr = -1;
  if (!d->pd_cmd_habs && x < prHeadCol) {
    prPutByte(13);
    prHeadCol = 0;
    if (d->pd_font_after_cr && prCurFont) afterCr = prCurFont->pf_slot;
  }
  // A carriage return that reached the column itself still made the printer
  // forget its font: it is selected again.
  if (x == prHeadCol) {
    prFontAgain(afterCr);
    return 1;
  }
  int around = -1;
  if (d->pd_font_around_h) {
    around = prCurFont ? prCurFont->pf_slot : 0;
    prFontChange(0);
  }
  int result;
  if (d->pd_cmd_habs || d->pd_cmd_hrel) {
    long number = d->pd_cmd_habs ? x : x - prHeadCol;
    if (d->pd_hmove_units) number = prUnitsScale(number, 0);
    result = prSendMove(d->pd_cmd_habs ? d->pd_cmd_habs : d->pd_cmd_hrel, number, false);
    if (result) prHeadCol = static_cast<uint16_t>(x);
  } else {
    result = dwFillTo(x);
    if (result < 0) return 0;  // no font to print fillers with: nothing else is done
  }
  if (around >= 0) prFontChange(around);
  prFontAgain(afterCr);
  return result;
}

int dwDown(int y) {
  const PrinterDesc* d = prDesc;
  if (y < prHeadRow) return 0;
  if (y == prHeadRow) return 1;
  int again = -1;
  const PrCommand* c;
  long number;
  if (d->pd_cmd_vabs) {
    c = d->pd_cmd_vabs;
    number = y;
    if (d->pd_font_after_vabs && prCurFont) again = prCurFont->pf_slot;
  } else if (d->pd_cmd_vrel) {
    c = d->pd_cmd_vrel;
    number = y - prHeadRow;
    if (d->pd_font_after_lf && prCurFont) again = prCurFont->pf_slot;
  } else {
    return 1;  // no command moves the paper: the row stays
  }
  if (d->pd_vmove_units) number = prUnitsScale(number, 1);
  if (!prSendMove(c, number, true)) return 0;
  prHeadRow = static_cast<uint16_t>(y);
  prFontAgain(again);
  if (d->pd_cr_resets_x) prHeadCol = 0;
  return 1;
}

}  // namespace

int dwFlush() {
  if (!prDesc) return 0;
  dwPitchMode = prDesc->pd_cmd_pitch ? 1 : 0;
  while (prDesc->pd_text_first) {
    dwPrintText(prDesc->pd_text_first);
    if (msgAskAbort()) break;
  }
  if (prStopFlag) return PR_STOPPED;
  if (prAbortFlag) return PR_CANCELLED;
  return 0;
}

void dwPrintText(PrTextItem* item) {
  if (!item) return;
  const PrinterDesc* d = prDesc;
  prFontChange(item->ti_slot);
  prMoveDown(item->ti_y);
  const unsigned mask = prPenMask(prCurFont ? prCurFont->pf_colour : 0);
  const int planes = prPlaneCount();
  for (int i = 0; i < planes && i < 16 && !prAbortFlag; ++i) {
    if (!(mask & (1u << i)) || !prMoveAcross(item->ti_x)) continue;
    const PrStrPair* plane = d->pd_colour_cmds && i < PR_COLOUR_PLANES ? d->pd_colour_cmds[i] : nullptr;
    prSendPair(1, plane);
    if (item->ti_kind == PR_TI_RULE) {
      dwRule(item);
    } else {
      dwAttrOn(item->ti_kind);
      if (item->ti_kind == PR_TI_TEXT) dwPutText(item);
      else if (item->ti_kind == PR_TI_JUST) dwPutJustified(item);
      dwAttrOff(item->ti_kind);
    }
    prSendPair(0, plane);
  }
  prTextItemFree(item);
}

void dwPutText(const PrTextItem* item) {
  const PrFont* f = prCurFont;
  if (!f) return;
  prStandInOwed = 0;
  for (int i = 0; i < item->ti_length && !prAbortFlag; ++i) {
    const uint8_t c = item->ti_text[i];
    if (!prStandInTakes(item->ti_text, i, item->ti_length)) dwStrike(f, c, dwWidth(f, c, f->pf_cellwidth));
  }
}

void dwPutJustified(const PrTextItem* item) {
  const PrFont* f = prCurFont;
  if (!f) return;
  dwUnderlineFill = (f->pf_flags & DW_UNDERLINED) && !prDesc->pd_underline ? 1 : 0;
  int extra = item->ti_extra;
  const int space = item->ti_space;
  for (int i = 0; i < item->ti_length && !prAbortFlag; ++i) {
    const uint8_t c = item->ti_text[i];
    if (c != ' ') {
      dwStrike(f, c, dwWidth(f, c, f->pf_advance));
      continue;
    }
    // The extra dots go to the first blanks, one each.
    int step = space;
    if (extra < 0) step -= 1, ++extra;
    else if (extra > 0) step += 1, --extra;
    prMoveAcross(prHeadCol + step);
  }
  dwUnderlineFill = 0;
}

void dwAttrOn(int kind) { dwAttrs(kind, 1); }
void dwAttrOff(int kind) { dwAttrs(kind, 0); }

int dwSetPitch(int w) {
  if (prCharWidth == static_cast<uint16_t>(w)) return 0;
  prCharWidth = static_cast<uint16_t>(w);
  if (!dwPitchMode || !prDesc || !prDesc->pd_cmd_pitch) return w;
  uint8_t buf[DW_CMD_BUF];
  long number = w;
  const int n = prCmdBuild(buf, &number, prDesc->pd_cmd_pitch, DW_CMD_BUF);
  if (n < 0) return -1;
  prSendBytes(buf, n);
  return static_cast<int>(number);
}

int dwMoveAcross(int column) {
  if (!prDesc) return 0;
  prHeadMoving = 1;
  const int r = dwAcross(column);
  prHeadMoving = 0;
  return r;
}

int dwMoveDown(int row) {
  if (!prDesc) return 0;
  prHeadMoving = 1;
  const int r = dwDown(row);
  prHeadMoving = 0;
  return r;
}

const PrFamilyOps prDaisyOps = {
    PR_FAM_DAISY, prTextAdd, nullptr, nullptr, nullptr, nullptr, dwFlush, dwMoveDown, dwMoveAcross,
};
