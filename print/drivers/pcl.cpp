// The PCL laser family: a page printer needs no top-down order, so text,
// pictures, rules and shaded boxes are placed at once with absolute moves.
// Graphic objects go out band by band as raster rows; on a landscape page the
// object's columns, right to left, become the printer's raster rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "lang/values/value.h"
#include "print/base/driver.h"
#include "print/drivers/headmove.h"
#include "print/drivers/postscript.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/output.h"
#include "print/drivers/raster.h"
#include "supervisor/keys/msgshow.h"

namespace {

enum : int { HP_MOVE_BUF = 50, HP_TEXT_MAX = 1000 };

PrGraphic hpText_;        // the kept text object of hpTextGraphic
int hpRasterMode;         // the raster rows' compression mode now in force (0 or 2)
char* hpTextBuf;          // its 1001-byte text

int hpMove(const PrCommand* c, int pos, int units, int which, uint16_t* head, bool emptyFails) {
  if (!c) return 0;
  long n = pos;
  if (units) n = prUnitsScale(n, which);
  uint8_t buf[HP_MOVE_BUF];
  const int len = prCmdBuild(buf, &n, c, HP_MOVE_BUF);
  if (len < 0 || (emptyFails && len == 0)) return 0;
  *head = static_cast<uint16_t>(pos);
  prSendBytes(buf, len);
  return 1;
}

// A rule's rectangle: a horizontal rule is pd_hrule_dots high, a vertical
// one pd_vrule_dots wide.
PrRect hpRuleRect(const PrRule* rule) {
  const int x0 = rule->x0 < rule->x1 ? rule->x0 : rule->x1, x1 = rule->x0 < rule->x1 ? rule->x1 : rule->x0;
  const int y0 = rule->y0 < rule->y1 ? rule->y0 : rule->y1, y1 = rule->y0 < rule->y1 ? rule->y1 : rule->y0;
  const int hr = prDesc->pd_hrule_dots ? prDesc->pd_hrule_dots : 1;
  const int vr = prDesc->pd_vrule_dots ? prDesc->pd_vrule_dots : 1;
  PrRect r{};
  r.top = static_cast<uint16_t>(y0);
  r.left = static_cast<uint16_t>(x0);
  if (y1 - y0 > x1 - x0) {
    r.bottom = static_cast<uint16_t>(y1);
    r.right = static_cast<uint16_t>(x0 + vr - 1);
  } else {
    r.bottom = static_cast<uint16_t>(y0 + hr - 1);
    r.right = static_cast<uint16_t>(x1);
  }
  return r;
}

// Opens a raster block at the head: the description's prefix, then, on the
// PCL laser, the start at the cursor ("ESC*r1A"); without it a PCL 5 printer
// starts every picture at the left margin. Started at the cursor, a block
// lies at its own column: no shift to the right is added.
void hpRasterStart() {
  prSendCounted(prDesc->pd_gr_prefix);
  if (prFamily & PR_FAM_PCL) prSendString("\x1B*r1A");
  hpRasterMode = 0;
}

// Ends a raster block, first putting the row compression back to none.
void hpRasterEnd() {
  if (hpRasterMode) prSendString("\x1B*b0M");
  hpRasterMode = 0;
  prEndGraphics();
}

// PackBits (PCL compression mode 2) of n bytes into out (room for
// n + n / 128 + 1 bytes): runs of 3 or more equal bytes as a repeat count,
// the rest as literal groups of at most 128 bytes. Returns the length.
int hpPackBits(const uint8_t* in, int n, uint8_t* out) {
  int o = 0, i = 0;
  while (i < n) {
    int run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 3) {
      out[o++] = static_cast<uint8_t>(257 - run);  // -(run - 1)
      out[o++] = in[i];
      i += run;
      continue;
    }
    int lit = 0;
    while (i + lit < n && lit < 128) {
      if (i + lit + 2 < n && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2]) break;
      ++lit;
    }
    out[o++] = static_cast<uint8_t>(lit - 1);
    std::memcpy(out + o, in + i, static_cast<size_t>(lit));
    o += lit;
    i += lit;
  }
  return o;
}

// One raster row of the PCL laser: as it stands (mode 0) or packed (mode 2),
// whichever is shorter counting the command that switches the mode.
// Returns a negative code when the transfer command does not fit.
int hpRasterRow(const uint8_t* row, int n) {
  const PrinterDesc* d = prDesc;
  uint8_t packed[PR_BAND_LIMIT / 8 + PR_BAND_LIMIT / 1024 + 16];
  int mode = 0, len = n;
  if ((prFamily & PR_FAM_PCL) && n > 0 && n <= PR_BAND_LIMIT / 8) {
    const int p = hpPackBits(row, n, packed);
    const int switchCost = 5;  // "ESC*b2M" or "ESC*b0M"
    const int rawCost = n + (hpRasterMode == 2 ? switchCost : 0);
    const int packCost = p + (hpRasterMode == 2 ? 0 : switchCost);
    if (packCost < rawCost) mode = 2, len = p;
  }
  long count = len;
  const int cmd = prCmdBuild(prCmdBuf, &count, d->pd_cmd_graphics, PR_CMD_BUF);
  if (cmd < 0) return PR_GR_CMD_TOO_LONG;
  if (mode != hpRasterMode) prSendString(mode ? "\x1B*b2M" : "\x1B*b0M");
  hpRasterMode = mode;
  prSendBytes(prCmdBuf, cmd);
  prSendBytes(mode ? packed : row, len);
  return 0;
}

int hpRect(const PrRect* r, bool solid) {
  if (prFamily & PR_FAM_BX) return solid ? bxDrawRule(r) : bxFillRect(r);
  return solid ? hpDrawRule(r) : hpFillRect(r);
}

// Shaded (pattern) or solid rectangle of the PCL laser.
int hpRectangle(const PrRect* rect, bool solid) {
  if (!prGraphicsOk) return PR_GR_NO_GRAPHICS;
  const PrinterDesc* d = prDesc;
  int period = 1;
  uint8_t b = 0xFF;
  if (!solid) prFillPattern(static_cast<int>(rect->fill_type), static_cast<int>(rect->density), &period, &b);
  if (rect->right < rect->left || rect->bottom < rect->top) return 0;
  const int w = rect->right - rect->left + 1;
  if (d->pd_orient != 4) {
    const int n = w / 8, rem = w % 8;
    const int count = n + (rem != 0);
    long probe = count;
    if (prCmdBuild(prCmdBuf, &probe, d->pd_cmd_graphics, PR_CMD_BUF) < 0) return PR_GR_CMD_TOO_LONG;
    hpMoveTo(rect->left, rect->top);
    hpRasterStart();
    std::vector<uint8_t> row(static_cast<size_t>(count));
    for (int y = rect->top; y <= rect->bottom && !prAbortFlag; ++y) {
      const uint8_t v = y % period == 0 ? b : 0;
      std::fill(row.begin(), row.begin() + n, v);
      if (rem) row[static_cast<size_t>(n)] = static_cast<uint8_t>(kLeftMask[rem] & v);
      if (hpRasterRow(row.data(), count) < 0) break;
      if (msgAskAbort()) break;
      if ((y + 1) % period == 0 && !solid) prFillPatternNext(static_cast<int>(rect->fill_type), period, &b);
    }
    hpRasterEnd();
    return 0;
  }
  int h = rect->bottom - rect->top + 1;
  long one = 1;
  const int len = prCmdBuild(prCmdBuf, &one, d->pd_cmd_graphics, PR_CMD_BUF);
  if (len < 0) return PR_GR_CMD_TOO_LONG;
  int y0 = rect->top;
  while (h > 0) {
    hpMoveTo(rect->right, y0);
    hpRasterStart();
    const uint8_t strip = h < 8 ? static_cast<uint8_t>(kLeftMask[h] & b) : b;
    static const uint8_t zero = 0;
    for (int k = 1; k <= w && !prAbortFlag; ++k) {
      prSendBytes(prCmdBuf, len);
      prSendBytes(k % period == 0 ? &strip : &zero, 1);
    }
    if (h < 9 || msgAskAbort()) {
      h = 0;
    } else {
      h -= 8;
      y0 += 8;
    }
    hpRasterEnd();
  }
  return 0;
}

// A text run's position and justification words from the request record.
void hpRunPlace(int kind, int* x, int* y, int* space, int* extra) {
  *x = *y = *space = *extra = 0;
  if (!prCurRecord) return;
  if (kind == PR_TI_JUST) {
    const auto* run = static_cast<const PrJustRun*>(prCurRecord);
    *x = run->x, *y = run->y, *space = run->blank, *extra = run->extra;
  } else {
    const auto* run = static_cast<const PrTextRun*>(prCurRecord);
    *x = run->x, *y = run->y;
  }
}

// A failed object is dropped and the page goes on: only a stop, a cancel or
// a broken command reach the caller.
int hpObjectResult(int r) { return r < 0 ? r : 0; }

}  // namespace

int hpMoveAcross(int column) {
  const PrinterDesc* d = prDesc;
  return d ? hpMove(d->pd_cmd_habs, column, d->pd_hmove_units, 0, &prHeadCol, true) : 0;
}

int hpMoveDown(int row) {
  const PrinterDesc* d = prDesc;
  return d ? hpMove(d->pd_cmd_vabs, row, d->pd_vmove_units, 1, &prHeadRow, false) : 0;
}

int hpMoveTo(int column, int row) { return hpMoveDown(row) && hpMoveAcross(column); }

int hpPrintGraphic(PrGraphic* gr) {
  if (prFamily & PR_FAM_POSTSCRIPT) {
    // PostScript prints the object band by band itself. The colour stays
    // the pen's index: the band sets the text colour from it.
    gr->gr_pens = prDesc->pd_pens;
    return psRasterObject(gr);
  }
  if (!prGraphicsOk) return PR_GR_NO_GRAPHICS;
  const int r = hpGraphicPrepare(gr);
  if (r) return r;
  return (prFamily & PR_FAM_BX) ? bxOutputPass(gr) : hpOutputPass(gr);
}

int hpGraphicPrepare(PrGraphic* gr) {
  int planes = 1;
  if (gr->gr_type < 3) {
    planes = prPlaneCount();
    gr->gr_colour = 0xFFFF;
  } else {
    gr->gr_colour = prPenMask(gr->gr_colour);
  }
  gr->gr_pens = prDesc->pd_pens;
  if (gr->gr_type >= 3 && gr->gr_type <= 6) return 0;
  return prBandBufferGet(gr, planes);
}

int hpRasterLines(PrGraphic* gr) { return prRasterFill(gr, true); }

int hpNextBand(PrGraphic* gr) {
  const int r = gr->gr_band_rows;
  gr->gr_cur = static_cast<uint16_t>(gr->gr_cur + r);
  gr->gr_row = static_cast<uint16_t>(gr->gr_row + r);
  if (gr->gr_cur >= gr->gr_height || r == 0) return 0;
  const int oldLast = gr->gr_band_last;
  gr->gr_band_first = static_cast<uint16_t>(oldLast + 1);
  if (r < gr->gr_height - oldLast) {
    gr->gr_band_last = static_cast<uint16_t>(oldLast + r);
    if (gr->gr_band_last >= gr->gr_height) gr->gr_band_last = static_cast<uint16_t>(gr->gr_height - 1);
  } else {
    gr->gr_band_last = static_cast<uint16_t>(gr->gr_height - 1);
    gr->gr_band_rows = static_cast<uint16_t>(gr->gr_height - oldLast - 1);
  }
  const int planes = gr->gr_type < 3 ? prPlaneCount() : 1;
  if (gr->gr_buf) std::memset(gr->gr_buf, 0, static_cast<size_t>(gr->gr_plane_size) * planes);
  return 1;
}

int hpOutputPass(PrGraphic* gr) {
  const PrinterDesc* d = prDesc;
  bool started = false;
  int r = 0;
  for (;;) {
    r = hpRasterLines(gr);
    if (r) break;
    const int bpr = (gr->gr_width + 7) / 8;
    const int rows = gr->gr_band_last - gr->gr_band_first + 1;
    if (d->pd_orient == 3) {
      long n = bpr;
      if (prCmdBuild(prCmdBuf, &n, d->pd_cmd_graphics, PR_CMD_BUF) < 0) {
        r = PR_GR_CMD_TOO_LONG;
        break;
      }
      if (!started) {
        hpMoveTo(gr->gr_col, gr->gr_row);
        hpRasterStart();
        started = true;
      }
      for (int row = 0; row < rows && !prAbortFlag && !r; ++row) r = hpRasterRow(gr->gr_buf + static_cast<long>(row) * bpr, bpr);
      if (r) break;
    } else if (d->pd_orient == 4) {
      const int outBytes = (rows + 7) / 8;
      long n = outBytes;
      if (prCmdBuild(prCmdBuf, &n, d->pd_cmd_graphics, PR_CMD_BUF) < 0) {
        r = PR_GR_CMD_TOO_LONG;
        break;
      }
      const int off = (prFamily & PR_FAM_PCL) && gr->gr_type >= 3 && gr->gr_type <= 6 ? (d->pd_hres == 300 ? 12 : 7) : 0;
      hpMoveTo(gr->gr_col + gr->gr_width - 1, gr->gr_row + off);
      hpRasterStart();
      uint8_t out[PR_BAND_LIMIT / 8 + 8];
      for (int bx = bpr - 1; bx >= 0 && !prAbortFlag; --bx) {
        const int startBit = bx == bpr - 1 && gr->gr_width % 8 ? 8 - gr->gr_width % 8 : 0;
        for (int bit = startBit; bit < 8; ++bit) {
          std::memset(out, 0, static_cast<size_t>(outBytes));
          for (int row = 0; row < rows; ++row)
            if ((gr->gr_buf[static_cast<long>(row) * bpr + bx] >> bit) & 1) out[row / 8] |= static_cast<uint8_t>(0x80 >> (row % 8));
          if (!r) r = hpRasterRow(out, outBytes);
        }
      }
      hpRasterEnd();
      if (r) break;
    }
    if (!hpNextBand(gr) || msgAskAbort()) break;
  }
  if (started) hpRasterEnd();
  return r;
}

int hpTextGraphic(const char* text, int length, int width, const PrFont* font) {
  if (length > HP_TEXT_MAX) return PR_GR_TEXT_TOO_LONG;
  if (!prDesc || !font || length < 0) return PR_GR_NO_MEMORY;
  if (!hpTextBuf) {
    hpTextBuf = static_cast<char*>(memAlloc(HP_TEXT_MAX + 1));
    if (!hpTextBuf) return PR_GR_NO_MEMORY;
  }
  hpText_ = PrGraphic{};
  prTextObjectFill(&hpText_, width, font, 0);
  if (length) std::memcpy(hpTextBuf, text, static_cast<size_t>(length));
  hpTextBuf[length] = '\0';
  hpText_.gr_text = hpTextBuf;
  const int r = hpPrintGraphic(&hpText_);
  memFree(&hpText_.gr_buf);
  return r;
}

int hpFillRect(const PrRect* rect) { return hpRectangle(rect, false); }
int hpDrawRule(const PrRect* rect) { return hpRectangle(rect, true); }

void hpRelease() {
  memFree(&hpText_.gr_buf);
  memFree(&hpTextBuf);
  hpText_ = PrGraphic{};
}

// ---------------------------------------------------------------------------
// The rows' requests

int hpText(int kind, const PrFont* font, const uint8_t* text, int length) {
  int x, y, space, extra;
  hpRunPlace(kind, &x, &y, &space, &extra);
  hpMoveTo(x, y);
  if (font) prFontChange(font->pf_slot);
  prTextAttrs(1);
  if (kind == PR_TI_JUST) prSendJustified(text, length, space, extra);
  else prSendText(text, length);
  prTextAttrs(0);
  return 0;
}

int hpPicture(const PrPictureItem* item) {
  PrGraphic gr{};
  gr.gr_type = PR_GR_PICTURE;
  gr.gr_text = const_cast<char*>(item->name);
  gr.gr_row = item->y;
  gr.gr_col = static_cast<int16_t>(item->x);
  gr.gr_width = item->width;
  gr.gr_height = item->height;
  gr.gr_sideways = static_cast<int16_t>(item->rotation);
  gr.gr_resume = static_cast<int16_t>(item->keepAspect);
  const int r = gr.gr_width ? hpPrintGraphic(&gr) : PR_GR_NO_WIDTH;
  memFree(&gr.gr_buf);
  return hpObjectResult(r);
}

int hpRule(const PrRule* rule) {
  const PrRect r = hpRuleRect(rule);
  return hpObjectResult(hpRect(&r, true));
}

int hpBox(const PrBox* box) {
  if (box->x1 < box->x0 || box->y1 < box->y0) return 0;
  if (box->fill == 1) {
    PrRect r{box->y0, box->x0, box->y1, box->x1, 1, static_cast<uint32_t>(prBoxDensity(box))};
    return hpObjectResult(hpRect(&r, false));
  }
  const int hr = prDesc->pd_hrule_dots ? prDesc->pd_hrule_dots : 1;
  const int vr = prDesc->pd_vrule_dots ? prDesc->pd_vrule_dots : 1;
  const PrRect sides[4] = {
      {box->y0, box->x0, static_cast<uint16_t>(box->y0 + hr - 1), box->x1, 0, 0},
      {static_cast<uint16_t>(box->y1 - hr + 1 > box->y0 ? box->y1 - hr + 1 : box->y0), box->x0, box->y1, box->x1, 0, 0},
      {box->y0, box->x0, box->y1, static_cast<uint16_t>(box->x0 + vr - 1), 0, 0},
      {box->y0, static_cast<uint16_t>(box->x1 - vr + 1 > box->x0 ? box->x1 - vr + 1 : box->x0), box->y1, box->x1, 0, 0},
  };
  for (const PrRect& s : sides) {
    const int r = hpObjectResult(hpRect(&s, true));
    if (r) return r;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The laser family rows

const PrFamilyOps prPclOps = {
    PR_FAM_PCL, hpText, hpTextGraphic, hpPicture, hpRule, hpBox, nullptr, hpMoveDown, hpMoveAcross,
};
const PrFamilyOps prBxOps = {
    PR_FAM_BX, hpText, hpTextGraphic, hpPicture, hpRule, hpBox, nullptr, hpMoveDown, hpMoveAcross,
};
