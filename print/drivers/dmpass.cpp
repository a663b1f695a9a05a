// The output pass of the page-collecting raster families: the page flush
// that merges the text list and the graphic list by row, and a graphic
// object's life (prepare, fill a band, print it, step to the next band),
// with the dot-matrix head pass of column bytes.
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgi.h"
#include "print/base/driver.h"
#include "print/drivers/headmove.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/output.h"
#include "print/drivers/banddev.h"
#include "print/drivers/hosts.h"
#include "print/drivers/raster.h"
#include "supervisor/keys/msgshow.h"

// Scratch for the graphics command of a pass: dmOutputPass builds it before moving the head, so a
// command that does not fit ends the pass with nothing of it sent.
uint8_t prCmdBuf[PR_CMD_BUF];

namespace {

GmdBand* dmBand;  // the page-collecting road's band device record, kept

// An interlace of 0 counts as 1, so adjacent pins print adjacent rows.
int dmInterlace() { return prDesc->pd_gr_interlace ? prDesc->pd_gr_interlace : 1; }

// Fills the rows of the current band of a bar: solid (30) or patterned (31).
void prBarRows(PrGraphic* gr) {
  // Rows are padded to whole bytes: a width of 10 gives bpr 2, one whole byte and 2 bits over.
  const int bpr = (gr->gr_width + 7) / 8;
  const int whole = gr->gr_width / 8, rem = gr->gr_width % 8;
  if (gr->gr_type == PR_GR_BAR) {
    for (int r = gr->gr_band_first; r <= gr->gr_band_last; ++r) {
      uint8_t* row = gr->gr_buf + static_cast<long>(r - gr->gr_band_first) * bpr;
      std::memset(row, 0xFF, static_cast<size_t>(whole));
      // The leftover dots are the leftmost bits: rem 2 gives 0xFF00 >> 2 = 0x3FC0, stored as 0xC0.
      if (rem) row[whole] = static_cast<uint8_t>(0xFF00 >> rem);
    }
    return;
  }
  int period;
  uint8_t byte;
  prFillPattern(static_cast<int>(gr->gr_fill_type), static_cast<int>(gr->gr_fill_density), &period, &byte);
  // The pattern turns row by row from the object's top, so every band
  // replays the rows above it.
  for (int r = 0; r <= gr->gr_band_last; ++r) {
    // Only each period-th row carries dots: with a period of 4 these are rows 3, 7, 11 and so on,
    // and the rows between stay blank.
    uint8_t b = 0;
    if ((r + 1) % period == 0) {
      prFillPatternNext(static_cast<int>(gr->gr_fill_type), period, &byte);
      b = byte;
    }
    if (r < gr->gr_band_first) continue;
    // The pattern also fills the padding bits past the width; dmOutputPass reads no column beyond
    // gr_width, so they do not print there.
    std::memset(gr->gr_buf + static_cast<long>(r - gr->gr_band_first) * bpr, b, static_cast<size_t>(bpr));
  }
}

// One band of a picture through the band device: the record is filled and
// the picture opened before the first band, closed after the last or an
// error. 0, 10 (shown unless the user interrupted) or 13.
int prPictureBand(PrGraphic* gr, GmdBand** keep, bool exchange) {
  // The record is allocated once and kept by the caller, since an opened picture must keep its
  // state from one band to the next.
  if (!*keep) {
    *keep = static_cast<GmdBand*>(memAllocZero(sizeof(GmdBand)));
    if (!*keep) {
      msgError(PR_MSG_MEMORY);
      return PR_GR_NO_BAND;
    }
  }
  GmdBand* b = *keep;
  const PrinterDesc* d = prDesc;
  if (gr->gr_band_first == 0) {
    *b = GmdBand{};
    b->gm_height = gr->gr_height;
    b->gm_width = gr->gr_width;
    b->gm_angle = static_cast<uint16_t>(gr->gr_sideways);
    b->gm_aspect = gr->gr_resume;
    b->gm_pens = gr->gr_pens;
    b->gm_file = gr->gr_text;
    b->gm_vres = d->pd_vres, b->gm_hres = d->pd_hres;
    b->gm_vcell = d->pd_rast_vcell, b->gm_vdot = d->pd_rast_vdot;
    b->gm_hcell = d->pd_rast_hcell, b->gm_hdot = d->pd_rast_hdot;
    // Landscape turns the page against the raster, so the vertical and horizontal resolution, cell
    // and dot values change places.
    if (exchange) {
      b->gm_vres = d->pd_hres, b->gm_hres = d->pd_vres;
      b->gm_vcell = d->pd_rast_hcell, b->gm_vdot = d->pd_rast_hdot;
      b->gm_hcell = d->pd_rast_vcell, b->gm_hdot = d->pd_rast_vdot;
    }
    cgiLoadHandlers();
    gmdHooksInstall();
    const int r = gmdOpenHook(b);
    if (r) {
      // 42 is the user's own interrupt, so it gets no message; the picture fails all the same.
      if (r != 42) msgError(r);
      gmdCloseHook(b);
      return PR_GR_PICTURE_FAILED;
    }
    b->gm_left = 0;
    b->gm_right = static_cast<int16_t>(b->gm_width - 1);
  }
  b->gm_buf = gr->gr_buf;
  b->gm_plane_size = gr->gr_plane_size;
  b->gm_top = static_cast<int16_t>(gr->gr_band_first);
  b->gm_bottom = static_cast<int16_t>(gr->gr_band_last);
  const int r = gmdBandHook(b);
  if (r && r != 42) msgError(r);
  // This is the last band when it reaches the height: with height 100, row 96 and 4 rows left, 100
  // <= 100 closes the picture. It relies on dmNextBand having moved gr_cur and cut gr_band_rows
  // before the fill.
  if (r || gr->gr_height <= gr->gr_cur + gr->gr_band_rows) gmdCloseHook(b);
  return r ? PR_GR_PICTURE_FAILED : 0;
}

}  // namespace

// The mask has one bit for each colour plane the pen prints in. Without a pen table, or for a pen
// outside it, the answer is 1: plane 0 only.
uint16_t prPenMask(int pen) {
  const PrPenTable* t = prDesc ? prDesc->pd_pens : nullptr;
  if (!t || !t->pt_pens || pen < 0 || pen >= t->pt_count) return 1;
  return t->pt_pens[pen][0];
}

int prPlaneCount() {
  const PrPenTable* t = prDesc ? prDesc->pd_pens : nullptr;
  return t && t->pt_kind > 1 ? t->pt_kind : 1;
}

// The band fill of both roads. The laser road knows only pictures and text
// objects, and exchanges the resolutions in landscape.
int prRasterFill(PrGraphic* gr, bool laser) {
  // Kept between calls like dmBand, but separate, so the two roads do not overwrite each other's
  // open picture.
  static GmdBand* laserBand;
  if (msgAskAbort()) return PR_STOPPED;
  int r = 0;
  switch (gr->gr_type) {
    case PR_GR_PICTURE:
      r = laser ? prPictureBand(gr, &laserBand, prDesc->pd_orient != 3) : prPictureBand(gr, &dmBand, false);
      break;
    case PR_GR_TEXT_BITMAP:
    case PR_GR_JUST_BITMAP:
      r = prRaster.textRaster(gr);
      break;
    case PR_GR_TEXT_OUTLINE:
    case PR_GR_JUST_OUTLINE:
      r = prRaster.fillText(gr);
      break;
    case PR_GR_SIDEWAYS_HOST:
    case PR_GR_BAR:
    case PR_GR_PATTERN_BAR:
      if (!laser) {
        if (gr->gr_type == PR_GR_SIDEWAYS_HOST) r = prSidewaysRender(gr);
        else prBarRows(gr);
        break;
      }
      [[fallthrough]];
    default:
      msgErrorf(msgGetText(PR_MSG_BAD_OBJECT, nullptr), gr->gr_type);
      return PR_GR_BAD_KIND;
  }
  // Asked again because a fill can take long; a fill error is not replaced by the stop.
  if (r == 0 && msgAskAbort()) r = PR_STOPPED;
  return r;
}

int dmFlush() {
  // The loop below looks only at the heads of the two lists, so the graphics must be merged into
  // row order first.
  int r = prGraphicsMerge();
  if (r == 0 && prDesc) {
    while (!prStopFlag && !prAbortFlag) {
      PrTextItem* t = prDesc->pd_text_first;
      PrGraphic* g = prDesc->pd_gr_list;
      // On equal rows the graphic goes first: text at row 100 waits for a graphic at row 100. Both
      // heads are read anew each round, because printing text frees the item and may queue bars,
      // and printing a band may reorder the graphics.
      if (t && (!g || t->ti_y < g->gr_row)) {
        dmPrintText(t);
        msgAskAbort();
      } else if (g) {
        const int band = dmPrintBand(g);
        // Only a negative result ends the page. After a positive one, such as a failed picture's
        // 10, dmPrintBand has already deleted the object and the flush goes on with the next.
        if (band < 0) {
          r = band;
          break;
        }
      } else {
        break;
      }
    }
  }
  if (prStopFlag) return PR_STOPPED;
  if (prAbortFlag) return PR_CANCELLED;
  return r;
}

// Prints one band and leaves the object queued at its new row, unless dmNextBand marked it
// finished (flag 1) or an error came back. Then it is deleted, so the caller must not use gr
// afterwards.
int dmPrintBand(PrGraphic* gr) {
  if (!(prFamily & PR_FAM_DESKJET)) prMoveDown(gr->gr_row);
  const int r = dmPrintGraphic(gr);
  if ((gr->gr_flags & 1) || r != 0) prGraphicDelete(gr);
  return r;
}

int dmPrintGraphic(PrGraphic* gr) {
  if (!prGraphicsOk) return PR_GR_NO_GRAPHICS;
  // An object of no width has no band: it is refused before any is sought.
  if (gr->gr_width == 0) return PR_GR_NO_WIDTH;
  // This does its work only on the object's first call; later bands were already filled by
  // dmNextBand at the end of the previous pass.
  int r = dmGraphicPrepare(gr);
  if (r == 0) {
    if (prFamily & PR_FAM_DESKJET) r = djOutputPass(gr);
    else if (prFamily & PR_FAM_PAINTJET) r = pjOutputPass(gr);
    else r = dmOutputPass(gr);
  }
  // A printer that forgets its font in graphics mode gets its select codes
  // again: the change is made from slot 0's font.
  if ((prFamily & PR_FAM_DOT_MATRIX) && prDesc->pd_font_after_gr && prCurFont) {
    // The slot must be read before prCurFont is replaced, or the font to restore would be lost.
    const int slot = prCurFont->pf_slot;
    prCurFont = prSlotFont(0);
    prFontChange(slot);
  }
  return r;
}

// Grows the column buffer to at least n bytes (zero-filled): false when
// memory ran out (the buffer is then gone).
static bool prColumnBufNeed(uint32_t n) {
  // The buffer only grows and its old contents are not carried over, so callers ask for it before
  // they lay out any column.
  if (prColumnBufSize >= n && prColumnBuf) return true;
  memFree(&prColumnBuf);
  prColumnBufSize = 0;
  prColumnBuf = static_cast<uint8_t*>(memAllocZero(n ? n : 1));
  if (!prColumnBuf) return false;
  prColumnBufSize = n;
  return true;
}

int dmGraphicPrepare(PrGraphic* gr) {
  // Only before the first band: a text object sizes its own buffer when it
  // is drawn, every other object gets its buffer here.
  if (gr->gr_band_last != 0 || gr->gr_buf) return 0;
  const PrinterDesc* d = prDesc;
  // A column takes pd_gr_bytes bytes: 800 dots at 3 bytes need 2400. PaintJet does not get this
  // buffer.
  if ((prFamily & (PR_FAM_DESKJET | PR_FAM_DOT_MATRIX)) &&
      !prColumnBufNeed(static_cast<uint32_t>(gr->gr_width) * (d->pd_gr_bytes ? d->pd_gr_bytes : 1)))
    return PR_GR_NO_MEMORY;
  int planes = 1;
  // Types below 3 hold separate rows for each plane and may print in all of them. For the others
  // gr_colour arrives as a pen number and becomes a plane mask here; this must happen only once,
  // which the first test of the method ensures.
  if (gr->gr_type < 3) {
    planes = prPlaneCount();
    gr->gr_colour = 0xFFFF;
  } else {
    gr->gr_colour = prPenMask(gr->gr_colour);
  }
  int r = 0;
  if (gr->gr_type < 3 || gr->gr_type > 6) r = prBandBufferGet(gr, planes);
  gr->gr_pens = d->pd_pens;
  if (r == 0) r = dmRasterLines(gr);
  return r;
}

int dmRasterLines(PrGraphic* gr) { return prRasterFill(gr, false); }

// Turns the rows of the current band into column bytes and prints one head pass for each plane the
// object uses, then steps on with dmNextBand. Each raster byte holds 8 dots side by side, while
// each output byte holds dots from one column, so the bits are regrouped.
int dmOutputPass(PrGraphic* gr) {
  const PrinterDesc* d = prDesc;
  const int bpr = (gr->gr_width + 7) / 8;
  if (bpr == 0) return PR_GR_NO_WIDTH;
  const int bytes = d->pd_gr_bytes ? d->pd_gr_bytes : 1;
  const int bits = d->pd_gr_bits >= 1 && d->pd_gr_bits <= 8 ? d->pd_gr_bits : 8;
  // The first pin of a byte sits in its highest used bit: 0x80 for 8 bits, 0x20 for 6.
  const unsigned top = 1u << (bits - 1);
  const PrCommand* cmd = d->pd_cmd_graphics;
  // With encoding 5 one bit is set in every data byte, blank columns included: a pc_width of 7
  // gives 0x40.
  const uint8_t fixed =
      cmd && cmd->pc_encoding == 5 && cmd->pc_width >= 1 && cmd->pc_width <= 8 ? static_cast<uint8_t>(1u << (cmd->pc_width - 1)) : 0;
  const bool double3 = cmd && cmd->pc_encoding == 4;
  const int interlace = dmInterlace();
  const int pins = d->pd_gr_pins ? d->pd_gr_pins : 8;
  // A text object may have grown since it was prepared (slant, bearings).
  if (!prColumnBufNeed(static_cast<uint32_t>(gr->gr_width) * bytes)) return PR_GR_NO_MEMORY;
  const int planes = prPlaneCount();
  // A first mask of 0x55 splits the pass in two, each printing part of the dots.
  const int subPasses = d->pd_gr_mask1 == 0x55 ? 2 : 1;
  for (int i = 0; i < planes; ++i) {
    if (!(gr->gr_colour & (1u << i))) continue;
    const uint8_t* rows = gr->gr_buf;
    // Only types below 3 have rows for each plane; the others send the same rows in every plane of
    // their mask.
    if (gr->gr_type < 3 && rows) rows += static_cast<long>(i) * gr->gr_plane_size;
    if (!rows) continue;
    for (int sub = 0; sub < subPasses; ++sub) {
      // Parity picks the mask and flips at each column with dots. In a split pass the first run
      // starts with mask1 and the second with mask2, so a column gets the other mask the second
      // time.
      int parity = subPasses == 2 && sub == 0 ? 1 : 0;
      int first = -1, last = -1;
      for (int x = 0; x < bpr; ++x) {
        uint8_t* slice = prColumnBuf + static_cast<long>(x) * 8 * bytes;
        const int cols = gr->gr_width - x * 8 < 8 ? gr->gr_width - x * 8 : 8;
        std::memset(slice, 0, static_cast<size_t>(cols) * bytes);
        unsigned mask = top;
        int byteAt = 0;
        for (int k = 0; k < pins; ++k) {
          // Pins are interlace rows apart: with 2, the pass at row 0 takes rows 0, 2, 4 and the
          // next one, at row 1, takes 1, 3, 5.
          const int row = gr->gr_cur + k * interlace;
          if (row > gr->gr_band_last) break;
          // The mask has run out, so this pin starts the column's next byte: with 8 bits, pin 8
          // opens byte 1.
          if (mask == 0) {
            mask = top;
            ++byteAt;
          }
          if (byteAt >= bytes) break;
          const uint8_t v = rows[static_cast<long>(row - gr->gr_band_first) * bpr + x];
          for (int c = 0; c < cols; ++c)
            if (v & (0x80 >> c)) slice[c * bytes + byteAt] = static_cast<uint8_t>(slice[c * bytes + byteAt] | mask);
          mask >>= 1;
        }
        for (int c = 0; c < cols; ++c) {
          uint8_t* col = slice + c * bytes;
          bool dots = false;
          for (int j = 0; j < bytes; ++j) dots = dots || col[j];
          // A blank column gets just the fixed bit and does not flip the parity.
          if (!dots) {
            std::memset(col, fixed, static_cast<size_t>(bytes));
            continue;
          }
          parity ^= 1;
          bool inked = false;
          for (int j = 0; j < bytes; ++j) {
            unsigned v = col[j];
            if (d->pd_gr_reverse) {
              unsigned rev = 0;
              for (int b = 0; b < bits; ++b)
                if (v & (1u << b)) rev |= 1u << (bits - 1 - b);
              v = rev;
            }
            // Without a shift setting the bits are aligned to the top of the byte: for 6 bits,
            // 0x20 becomes 0x80.
            if (d->pd_gr_shift == 0) v <<= 8 - bits;
            v &= parity ? d->pd_gr_mask2 : d->pd_gr_mask1;
            // Set after the masks, which could otherwise clear it.
            v |= fixed;
            col[j] = static_cast<uint8_t>(v);
            if (col[j]) inked = true;
          }
          if (inked) {
            // Tracking the first and last inked column trims the blank margins: ink from 20 to 119
            // sends 100 columns, starting at gr_col + 20.
            const int at = x * 8 + c;
            if (first < 0) first = at;
            last = at;
          }
        }
      }
      if (first < 0) continue;  // nothing inked: not even a move
      // Asked before the command goes out, so that a stop here does not leave the printer waiting
      // for counted data.
      if (msgAskAbort()) return PR_STOPPED;
      const int count = last - first + 1;
      long n = count;
      const int len = prCmdBuild(prCmdBuf, &n, cmd, PR_CMD_BUF);
      if (len < 0) return PR_GR_CMD_TOO_LONG;
      prMoveAcross(gr->gr_col + first);
      const PrStrPair* select = planes > 1 && d->pd_colour_cmds ? d->pd_colour_cmds[i] : nullptr;
      if (planes > 1) prSendPair(1, select);
      prSendCounted(d->pd_gr_prefix);
      prSendBytes(prCmdBuf, len);
      const uint8_t* data = prColumnBuf + static_cast<long>(first) * bytes;
      const long total = static_cast<long>(count) * bytes;
      // Encoding 4 needs a data byte of 3 sent twice. The count in the command was built from the
      // columns and does not include the doubled bytes.
      if (double3) {
        for (long j = 0; j < total; ++j) {
          prSendBytes(data + j, 1);
          if (data[j] == 3) prSendBytes(data + j, 1);
        }
      } else {
        prSendBytes(data, static_cast<int>(total));
      }
      prEndGraphics();
      if (planes > 1) prSendPair(0, select);
      // The data itself carried the head across, so the tracked column must follow or the next
      // move would start from a wrong place.
      prHeadCol = static_cast<uint16_t>(prHeadCol + count);
    }
  }
  return dmNextBand(gr);
}

// Moves the object on after a pass, refills the buffer when the band is used up, and keeps the
// graphic list in row order.
int dmNextBand(PrGraphic* gr) {
  const PrinterDesc* d = prDesc;
  if (prFamily & PR_FAM_DOT_MATRIX) {
    const int interlace = dmInterlace();
    // gr_aux counts the interlaced passes; until all are done the object moves one row at a time.
    ++gr->gr_aux;
    if (gr->gr_aux < interlace) {
      ++gr->gr_cur;
      ++gr->gr_row;
    } else {
      gr->gr_aux = 0;
      int band = d->pd_gr_band;
      // The step finishes the interlaced block: 8 pins at interlace 2 give 15. After passes at
      // rows 0 and 1 the next starts at 1 + 15 = 16, just below the rows printed.
      if (band <= 0) band = ((d->pd_gr_pins ? d->pd_gr_pins : 8) - 1) * interlace + 1;
      gr->gr_cur = static_cast<uint16_t>(gr->gr_cur + band);
      gr->gr_row = static_cast<uint16_t>(gr->gr_row + band);
    }
  } else {
    ++gr->gr_cur;
    ++gr->gr_row;
  }
  int r = 0;
  if (gr->gr_cur > gr->gr_band_last) {
    // With height 100 and bands of 48, band_last 47 leaves 52 rows and the next band is 48 to 95;
    // then 4 remain, the band shrinks to 96 to 99, and after it the rest is 0.
    const int rest = gr->gr_height - 1 - gr->gr_band_last;
    if (rest <= 0) {
      // Tells dmPrintBand to delete the object.
      gr->gr_flags |= 1;
      return 0;
    }
    gr->gr_band_first = static_cast<uint16_t>(gr->gr_band_last + 1);
    if (rest < gr->gr_band_rows) gr->gr_band_rows = static_cast<uint16_t>(rest);
    gr->gr_band_last = static_cast<uint16_t>(gr->gr_band_first + gr->gr_band_rows - 1);
    const int planes = gr->gr_type < 3 ? prPlaneCount() : 1;
    // Cleared so that dots of the previous band do not remain where the new fill writes nothing.
    if (gr->gr_buf) std::memset(gr->gr_buf, 0, static_cast<size_t>(gr->gr_plane_size) * planes);
    r = dmRasterLines(gr);
  }
  // The object has moved below its neighbour, so it is linked in again further down; otherwise the
  // flush would have to print the neighbour above the head's row.
  if (gr->gr_next && gr->gr_next->gr_row < gr->gr_row) {
    prGraphicUnlink(gr);
    if (gr->gr_type == PR_GR_SIDEWAYS_HOST) prGraphicInsert(gr, 0);
    else prStripInsert(gr);
  }
  return r;
}

// ---------------------------------------------------------------------------
// The rows' graphic requests

int prBoxDensity(const PrBox* box) {
  // For shade 1 a depth of 0 to 2 is taken as it is and anything else, such as 5 or -1, becomes 2.
  if (box->shade == 1) return box->depth >= 0 && box->depth <= 2 ? box->depth : 2;
  if (box->shade == 2) return 2;
  return 1;
}

namespace {

PrGraphic* prBarNew(int type, int row, int col, int width, int height, int pen) {
  // An empty size or lack of memory gives null, and the callers then simply go without that bar.
  // Otherwise the object is in the list, which owns it until it is deleted.
  if (width <= 0 || height <= 0) return nullptr;
  auto* gr = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
  if (!gr) return nullptr;
  gr->gr_type = static_cast<uint16_t>(type);
  gr->gr_row = static_cast<uint16_t>(row);
  gr->gr_col = static_cast<int16_t>(col);
  gr->gr_width = static_cast<uint16_t>(width);
  gr->gr_height = static_cast<uint16_t>(height);
  gr->gr_colour = static_cast<uint16_t>(pen);
  prStripInsert(gr);
  return gr;
}

}  // namespace

int dmPicture(const PrPictureItem* item) {
  // The name is copied because the object is printed at the page's end, long after this request.
  const size_t n = std::strlen(item->name);
  auto* gr = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
  char* name = gr ? static_cast<char*>(memAlloc(n + 1)) : nullptr;
  if (!name) {
    memFree(&gr);
    return PR_NO_MEMORY;
  }
  std::memcpy(name, item->name, n + 1);
  gr->gr_type = PR_GR_PICTURE;
  gr->gr_text = name;
  gr->gr_row = item->y;
  gr->gr_col = static_cast<int16_t>(item->x);
  gr->gr_width = item->width;
  gr->gr_height = item->height;
  gr->gr_sideways = static_cast<int16_t>(item->rotation);
  gr->gr_resume = static_cast<int16_t>(item->keepAspect);
  prStripInsert(gr);
  return 0;
}

int dmRule(const PrRule* rule) {
  const int x0 = rule->x0 < rule->x1 ? rule->x0 : rule->x1, x1 = rule->x0 < rule->x1 ? rule->x1 : rule->x0;
  const int y0 = rule->y0 < rule->y1 ? rule->y0 : rule->y1, y1 = rule->y0 < rule->y1 ? rule->y1 : rule->y0;
  const PrinterDesc* d = prDesc;
  const int hrule = d->pd_hrule_dots ? d->pd_hrule_dots : 1, vrule = d->pd_vrule_dots ? d->pd_vrule_dots : 1;
  // Ends count as inside: a rule from (10, 50) to (10, 80) is a bar 31 high and vrule wide. A
  // single point or an equal slope counts as horizontal.
  if (y1 - y0 > x1 - x0) prBarNew(PR_GR_BAR, y0, x0, vrule, y1 - y0 + 1, rule->colour);
  else prBarNew(PR_GR_BAR, y0, x0, x1 - x0 + 1, hrule, rule->colour);
  return 0;
}

int dmBox(const PrBox* box) {
  const int w = box->x1 - box->x0 + 1, h = box->y1 - box->y0 + 1;
  if (w <= 0 || h <= 0) return 0;
  // A filled box is one pattern bar without a frame.
  if (box->fill == 1) {
    if (PrGraphic* gr = prBarNew(PR_GR_PATTERN_BAR, box->y0, box->x0, w, h, 0)) {
      gr->gr_fill_type = 1;
      gr->gr_fill_density = static_cast<uint32_t>(prBoxDensity(box));
    }
    return 0;
  }
  const PrinterDesc* d = prDesc;
  const int hr = d->pd_hrule_dots ? d->pd_hrule_dots : 1, vr = d->pd_vrule_dots ? d->pd_vrule_dots : 1;
  prBarNew(PR_GR_BAR, box->y0, box->x0, w, hr, 0);
  // The lower edge ends on y1: for y1 200 and 3 dots it starts at 198. In a box lower than the
  // line it starts at y0 instead. The right edge below follows the same rule.
  prBarNew(PR_GR_BAR, box->y1 - hr + 1 > box->y0 ? box->y1 - hr + 1 : box->y0, box->x0, w, hr, 0);
  prBarNew(PR_GR_BAR, box->y0, box->x0, vr, h, 0);
  prBarNew(PR_GR_BAR, box->y0, box->x1 - vr + 1 > box->x0 ? box->x1 - vr + 1 : box->x0, vr, h, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// The family rows of the page-collecting printers

const PrFamilyOps prDotMatrixOps = {
    PR_FAM_DOT_MATRIX, dmAddText, dmTextGraphic, dmPicture, dmRule, dmBox, dmFlush, daMoveDown, daMoveAcross,
};
const PrFamilyOps prDeskJetOps = {
    PR_FAM_DESKJET, dmAddText, dmTextGraphic, dmPicture, dmRule, dmBox, djFlush, hpMoveDown, hpMoveAcross,
};
// PaintJet shares dmFlush with the dot-matrix row and parts from it in dmPrintGraphic, while
// DeskJet has its own flush.
const PrFamilyOps prPaintJetOps = {
    PR_FAM_PAINTJET, dmAddText, dmTextGraphic, dmPicture, dmRule, dmBox, dmFlush, hpMoveDown, hpMoveAcross,
};
