// The DeskJet and PaintJet output passes: one raster row of an object per
// pass, inside the page flush. The colour DeskJet merges the rows of every
// object on one page row into a four-plane row and prints it when the page
// row changes or the page ends; the PaintJet sends each row at once, plane
// by plane.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "print/base/driver.h"
#include "print/drivers/headmove.h"
#include "print/base/hook.h"
#include "print/base/output.h"
#include "print/drivers/raster.h"

namespace {

// Turns the current raster row of a graphic object into printer commands. djOutputPass sends a
// single-colour row directly; a colour row goes through djRowMerge into djRow, and djRowFlush
// later sends it with djPlaneSend. djPending and djUsed tell which page row is held and how much
// of each plane to send. Objects on one page row must arrive together to be merged, since a
// different row prints the held one first; djFlush prints the last.
uint8_t* djRow;         // four planes of DJ_PLANE_BYTES, kept once obtained
uint16_t djPending;     // the page row waiting to be printed (0: none)
int djUsed;             // bytes of each plane in use

// The buffer holds only the current band, so rows count from the band's first: width 20 gives 3
// bytes a row, and row 18 of a band starting at 16 lies at byte 6.
const uint8_t* prObjectRow(const PrGraphic* gr) {
  const int bpr = (gr->gr_width + 7) / 8;
  return gr->gr_buf + static_cast<long>(gr->gr_cur - gr->gr_band_first) * bpr;
}

bool prAnyInk(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i)
    if (bytes[i]) return true;
  return false;
}

}  // namespace

uint16_t djPendingRow() { return djPending; }

void djRelease() {
  memFree(&djRow);
  djPending = 0;
  djUsed = 0;
}

int djOutputPass(PrGraphic* gr) {
  if (!gr) return djPending ? djRowFlush(prPlaneCount()) : 0;
  const PrinterDesc* d = prDesc;
  const int bpr = (gr->gr_width + 7) / 8;
  if (bpr == 0) return PR_GR_NO_WIDTH;
  const uint8_t* row = prObjectRow(gr);
  if (!prColourPrinter) {
    prMoveAcross(gr->gr_col);
    prMoveDown(gr->gr_row);
    char start[40];
    std::snprintf(start, sizeof start, "\033*rB\033*r%dS", bpr * 8);
    prSendString(start);
    long n = bpr;
    const int len = prCmdBuild(prCmdBuf, &n, d->pd_cmd_graphics, PR_CMD_BUF);
    if (len < 0) return PR_GR_CMD_TOO_LONG;
    prSendBytes(prCmdBuf, len);
    prSendBytes(row, bpr);
    return dmNextBand(gr);
  }
  const int r = djRowMerge(gr, row, bpr);
  return r ? r : dmNextBand(gr);
}

// The null object after dmFlush prints the row still held, which no later row would push out. This
// pass is left out when dmFlush gives a negative code.
int djFlush() {
  const int r = dmFlush();
  if (r < 0) return r;
  const int end = djOutputPass(nullptr);
  return end ? end : r;
}

int djRowMerge(PrGraphic* gr, const uint8_t* row, int bpr) {
  const int planes = prPlaneCount();
  if (djPending && djPending != gr->gr_row) {
    const int r = djRowFlush(planes);
    if (r) return r;
  }
  if (!djRow) {
    djRow = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(PR_COLOUR_PLANES) * static_cast<size_t>(DJ_PLANE_BYTES)));
    if (!djRow) return PR_GR_CMD_TOO_LONG;
  }
  const int col = gr->gr_col > 0 ? gr->gr_col : 0;
  // The column is rounded up to a whole byte, so no bits need shifting: column 9 starts at byte 2,
  // which is dot 16.
  const int at = (col + 7) / 8;
  for (int k = 0; k < planes && k < PR_COLOUR_PLANES; ++k) {
    // Types below 3 carry a bitmap for each plane. Others have one, put into the planes their
    // colour selects: bit 3 for plane 0 down to bit 0 for plane 3.
    if (gr->gr_type < 3) djPlaneOr(row + static_cast<long>(k) * gr->gr_plane_size, k, at, bpr);
    else if (gr->gr_colour & (1u << (3 - k))) djPlaneOr(row, k, at, bpr);
  }
  djPending = gr->gr_row;
  int used = at + bpr;
  if (used > DJ_PLANE_BYTES) used = DJ_PLANE_BYTES;
  if (used > djUsed) djUsed = used;
  return 0;
}

void djPlaneOr(const uint8_t* bytes, int plane, int column, int count) {
  // The row holds 4200 dots: the part of an object beyond it is cut off.
  if (column >= DJ_PLANE_BYTES) return;
  if (count > DJ_PLANE_BYTES - column) count = DJ_PLANE_BYTES - column;
  uint8_t* to = djRow + static_cast<long>(plane) * DJ_PLANE_BYTES + column;
  for (int i = 0; i < count; ++i) to[i] = static_cast<uint8_t>(to[i] | bytes[i]);
}

int djRowFlush(int planes) {
  if (planes > PR_COLOUR_PLANES) planes = PR_COLOUR_PLANES;
  if (!djRow || !prAnyInk(djRow, planes * DJ_PLANE_BYTES)) return 0;
  prMoveDown(djPending);
  // The planes already contain each object's column offset, so the row starts at 0.
  prMoveAcross(0);
  prSendCounted(prDesc->pd_gr_prefix);
  for (int k = 0; k < planes; ++k) {
    const int r = djPlaneSend(djRow + static_cast<long>(k) * DJ_PLANE_BYTES, k, djUsed);
    if (r) return r;
  }
  prEndGraphics();
  // djPending is kept, but a second flush finds no ink in the cleared row and sends nothing.
  djRowClear(planes);
  return 0;
}

void djRowClear(int planes) {
  djUsed = 0;
  if (djRow) std::memset(djRow, 0, static_cast<size_t>(planes) * DJ_PLANE_BYTES);
}

char djPlaneLetter(int k) { return k == 3 ? 'W' : 'V'; }

int djPlaneSend(const uint8_t* plane, int k, int width) {
  const char letter = djPlaneLetter(k);
  // An empty plane still sends a transfer of 0 bytes, because the printer tells planes apart by
  // their order.
  if (!prAnyInk(plane, width)) {
    const char empty[] = {'\033', '*', 'b', '0', letter, '\0'};
    prSendString(empty);
    return 0;
  }
  const PrCommand* c = prDesc->pd_cmd_graphics;
  long n = width;
  const int len = prCmdBuild(prCmdBuf, &n, c, PR_CMD_BUF);
  if (len < 0) return PR_GR_CMD_TOO_LONG;
  const int suffix = c ? cstrLen(c->pc_suffix) : 0;
  // The first byte of the suffix becomes the plane's letter: in a command of 7 bytes with a suffix
  // of 1, byte 6 is replaced.
  if (suffix > 0 && len >= suffix) prCmdBuf[len - suffix] = static_cast<uint8_t>(letter);
  prSendBytes(prCmdBuf, len);
  prSendBytes(plane, width);
  return 0;
}

int pjOutputPass(PrGraphic* gr) {
  const PrinterDesc* d = prDesc;
  const int bpr = (gr->gr_width + 7) / 8;
  if (bpr == 0) return PR_GR_NO_WIDTH;
  const uint8_t* row = prObjectRow(gr);
  prMoveAcross(gr->gr_col);
  char start[24];
  std::snprintf(start, sizeof start, "\033*r%dS", bpr * 8);
  prSendString(start);
  long n = bpr;
  const int len = prCmdBuild(prCmdBuf, &n, d->pd_cmd_graphics, PR_CMD_BUF);
  if (len < 0) return PR_GR_CMD_TOO_LONG;
  if (!prColourPrinter) {
    prSendBytes(prCmdBuf, len);
    prSendBytes(row, bpr);
  } else {
    const int passes = d->pd_hres == 180 ? 3 : 4;
    prSendCounted(d->pd_gr_prefix);
    if (gr->gr_type < 3) {
      const int planes = prPlaneCount();
      for (int k = 0; k < passes; ++k) {
        const uint8_t* plane = row + static_cast<long>(k) * gr->gr_plane_size;
        if (k < planes && prAnyInk(plane, bpr)) {
          prSendBytes(prCmdBuf, len);
          prSendBytes(plane, bpr);
        } else {
          prSendString("\033*b0V");
        }
      }
    } else {
      unsigned m = prPenMask(gr->gr_colour < 15 ? gr->gr_colour : 15) & 7;
      // With four passes, masks 0 and 7 become 15 and every plane gets the row. A mask of 5 gives
      // it to planes 0 and 2 and sends the others empty.
      if (passes == 4 && (m == 0 || m > 6)) m = 15;
      if (passes == 3 && m == 0) m = 7;
      for (int k = 0; k < passes; ++k, m >>= 1) {
        if (m & 1) {
          prSendBytes(prCmdBuf, len);
          prSendBytes(row, bpr);
        } else {
          prSendString("\033*b0V");
        }
      }
    }
    // This transfer of 0 bytes closes the row once its planes are sent.
    prSendString("\033*b0W");
  }
  prEndGraphics();
  return dmNextBand(gr);
}
