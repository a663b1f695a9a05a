// The bx laser family: the PCL family's band routines with a raster block
// framing of its own, chosen by the description's printer class: kind 7
// opens one block per object announced by its size in dots, with a header
// before every row; kind 8 opens one block per band announced by its byte
// count in text. Shaded rectangles are not printed by this family.
#include <cstdio>
#include <cstring>

#include "print/base/driver.h"
#include "print/drivers/headmove.h"
#include "print/base/hook.h"
#include "print/base/output.h"
#include "print/drivers/raster.h"
#include "supervisor/keys/msgshow.h"

namespace {

enum : int { BX_PREFIX_MAX = 50 };

// The block's opening of kind 7: the prefix, then the height and width (16
// bits each) and their product (24 bits), high bytes first.
void bxSizeBlock(const CStr* prefix, unsigned h, unsigned w) {
  prSendCounted(prefix);
  const unsigned long area = static_cast<unsigned long>(h) * w;
  const uint8_t size[7] = {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8),
                           static_cast<uint8_t>(w), static_cast<uint8_t>(area >> 16), static_cast<uint8_t>(area >> 8),
                           static_cast<uint8_t>(area)};
  prSendBytes(size, 7);
}

// The block's opening of kind 8: the prefix, the byte count and the bytes a
// row in text, the command's suffix.
void bxCountBlock(const PrCommand* c, unsigned long bytes, unsigned bpr) {
  prSendCounted(c->pc_prefix);
  char text[40];
  std::snprintf(text, sizeof text, "%lu;%u", bytes, bpr);
  prSendString(text);
  prSendCounted(c->pc_suffix);
}

void bxRowHeader(uint8_t* header, unsigned bpr) {
  header[0] = 0x1B, header[1] = 0x5B, header[2] = 0x43;
  header[3] = static_cast<uint8_t>(bpr >> 8), header[4] = static_cast<uint8_t>(bpr);
}

}  // namespace

int bxOutputPass(PrGraphic* gr) {
  const PrinterDesc* d = prDesc;
  const PrCommand* c = d->pd_cmd_graphics;
  if (!c || cstrLen(c->pc_prefix) == 0) return PR_GR_NO_GRAPHICS;
  const bool sized = d->pd_kind == 7;
  const bool longPrefix = cstrLen(c->pc_prefix) > BX_PREFIX_MAX;
  const int bpr = (gr->gr_width + 7) / 8;
  uint8_t header[5];
  bool first = true, opened = false;
  int r = 0;
  for (;;) {
    r = hpRasterLines(gr);
    if (r) break;
    const int rows = gr->gr_band_last - gr->gr_band_first + 1;
    if (first) {
      hpMoveTo(gr->gr_col, gr->gr_row);
      if (sized) {
        if (longPrefix) return PR_GR_CMD_TOO_LONG;
        bxSizeBlock(c->pc_prefix, gr->gr_height, gr->gr_width);
        bxRowHeader(header, static_cast<unsigned>(bpr));
        opened = true;
      }
    }
    if (!sized) {
      if (!first) hpMoveTo(gr->gr_col, gr->gr_row);
      if (longPrefix) return PR_GR_CMD_TOO_LONG;
      bxCountBlock(c, static_cast<unsigned long>(rows) * bpr, static_cast<unsigned>(bpr));
    }
    first = false;
    for (int row = 0; row < rows && !prAbortFlag; ++row) {
      if (sized) prSendBytes(header, 5);
      prSendBytes(gr->gr_buf + static_cast<long>(row) * bpr, bpr);
    }
    if (!sized) prEndGraphics();
    if (!hpNextBand(gr) || msgAskAbort()) break;
  }
  if (opened) prEndGraphics();
  return r;
}

int bxDrawRule(const PrRect* rect) {
  const PrinterDesc* d = prDesc;
  const PrCommand* c = d->pd_cmd_graphics;
  if (!prGraphicsOk || !c || cstrLen(c->pc_prefix) == 0) return PR_GR_NO_GRAPHICS;
  if (rect->right < rect->left || rect->bottom < rect->top) return 0;
  const unsigned w = rect->right - rect->left + 1u, h = rect->bottom - rect->top + 1u;
  const unsigned n = w / 8 + (w % 8 != 0);
  hpMoveTo(rect->left, rect->top);
  if (cstrLen(c->pc_prefix) > BX_PREFIX_MAX) return PR_GR_CMD_TOO_LONG;
  const bool sized = d->pd_kind == 7;
  uint8_t header[5];
  if (sized) {
    bxSizeBlock(c->pc_prefix, h, w);
    bxRowHeader(header, n);
  } else {
    bxCountBlock(c, static_cast<unsigned long>(h) * n, n);
  }
  static const uint8_t full = 0xFF;
  const uint8_t last = kLeftMask[w % 8];
  for (unsigned y = 0; y < h && !prAbortFlag; ++y) {
    if (sized) prSendBytes(header, 5);
    for (unsigned i = 0; i < w / 8; ++i) prSendBytes(&full, 1);
    if (w % 8) prSendBytes(&last, 1);
  }
  prEndGraphics();
  return 0;
}

int bxFillRect(const PrRect*) { return 0; }
