// The page's graphic objects: the sorted list, band buffers under the
// 65000-byte rule, text runs queued as objects, the sideways host bands and
// the page reset. The list's first and last pointers live in the printer
// description; every routine here does nothing without one.
#include "print/drivers/graphic.h"

#include <cstring>

#include "core/mem.h"
#include "print/base/driver.h"
#include "print/base/hook.h"
#include "print/base/textlist.h"
#include "print/drivers/raster.h"

// Keeps the page's graphic objects in one list sorted by row and column, and prepares them for
// printing in bands. Text runs come in through dmTextGraphic, which builds an object with
// prTextObjectFill and links it; prBandBufferGet gives other objects their memory, and
// prSidewaysRender draws the objects that follow a host band into that host's buffer. Rendering
// moves an object's row forward, so unfinished ones are linked again to keep the order.
// prPageReset empties everything at the end.
uint8_t* prColumnBuf;
uint32_t prColumnBufSize;

// prRasterReset writes the same three entries again, so a change to one list must be made in the
// other too.
PrRasterCalls prRaster{textRaster, fillText, prTextListClear};
void prRasterReset() { prRaster = PrRasterCalls{textRaster, fillText, prTextListClear}; }

// ---------------------------------------------------------------------------
// The sorted list

// Links gr after `after` (at the front when after is null).
static void prGraphicLinkAfter(PrGraphic* gr, PrGraphic* after) {
  // References to the description's own pointers, so assigning them below moves the ends of the
  // list. The object must not be linked at this time, since its old links are overwritten without
  // repairing its neighbours.
  PrGraphic*& first = prDesc->pd_gr_list;
  PrGraphic*& last = prDesc->pd_gr_list2;
  gr->gr_prev = after;
  gr->gr_next = after ? after->gr_next : first;
  if (gr->gr_next) gr->gr_next->gr_prev = gr;
  else last = gr;
  if (after) after->gr_next = gr;
  else first = gr;
}

void prStripInsert(PrGraphic* gr) {
  if (!prDesc || !gr) return;
  PrGraphic* at = prDesc->pd_gr_list2;
  while (at && at->gr_row > gr->gr_row) at = at->gr_prev;
  // Columns compare as unsigned, so a column of -1 counts as 65535 and sorts behind the others of
  // its row. Only strictly greater columns are passed, which puts a newcomer behind its equals.
  while (at && at->gr_row == gr->gr_row && static_cast<uint16_t>(at->gr_col) > static_cast<uint16_t>(gr->gr_col))
    at = at->gr_prev;
  prGraphicLinkAfter(gr, at);
}

void prGraphicInsert(PrGraphic* gr, int fromTail) {
  if (!prDesc || !gr) return;
  gr->gr_next = gr->gr_prev = nullptr;
  if (fromTail) {
    prStripInsert(gr);
    return;
  }
  PrGraphic* at = prDesc->pd_gr_list;
  while (at && at->gr_row < gr->gr_row) at = at->gr_next;
  while (at && at->gr_row == gr->gr_row && static_cast<uint16_t>(at->gr_col) < static_cast<uint16_t>(gr->gr_col))
    at = at->gr_next;
  // When the walk runs off the end, the object goes after the last one. When it stops at the first
  // object, gr_prev is null and the link is made at the front.
  prGraphicLinkAfter(gr, at ? at->gr_prev : prDesc->pd_gr_list2);
}

PrGraphic* prGraphicUnlink(PrGraphic* gr) {
  if (!gr || !prDesc) return gr;
  // The list's ends move only for the object that is one: an object already
  // out of the list (deleted after it was unlinked) leaves the list alone.
  if (gr->gr_prev) gr->gr_prev->gr_next = gr->gr_next;
  else if (prDesc->pd_gr_list == gr) prDesc->pd_gr_list = gr->gr_next;
  if (gr->gr_next) gr->gr_next->gr_prev = gr->gr_prev;
  else if (prDesc->pd_gr_list2 == gr) prDesc->pd_gr_list2 = gr->gr_prev;
  gr->gr_next = gr->gr_prev = nullptr;
  return gr;
}

void prGraphicDelete(PrGraphic* gr) {
  if (!gr) return;
  prGraphicUnlink(gr);
  // The object frees whatever gr_buf points to, so a pointer into another object's buffer must be
  // cleared before the object is deleted.
  memFree(&gr->gr_buf);
  memFree(&gr->gr_text);
  memFree(&gr);
}

void prGraphicsClear() {
  while (prDesc && prDesc->pd_gr_list) prGraphicDelete(prDesc->pd_gr_list);
}

// ---------------------------------------------------------------------------
// Band buffers

int prBandBufferGet(PrGraphic* gr, int planes) {
  if (!gr) return PR_GR_NO_MEMORY;
  const long bpr = (gr->gr_width + 7) / 8;
  long whole = gr->gr_height * bpr;
  // The unit is one head pass, pins times interlace rows; a band holds whole passes only. At 2400
  // dots wide a row takes 300 bytes, so 24 pins without interlace need 7200 bytes for one plane.
  // An object 600 rows high would need 180000, so it gets 65000 / 7200 = 9 passes, which is 216
  // rows in 64800 bytes.
  long unit = prDesc ? prDesc->pd_gr_pins : 1;
  if (prDesc && prDesc->pd_gr_interlace > 1) unit *= prDesc->pd_gr_interlace;
  if (unit < 1) unit = 1;
  long unitBytes = unit * bpr;
  if (planes > 1) whole *= planes, unitBytes *= planes;
  uint8_t* buf = nullptr;
  long size = 0, rows = 0;
  if (whole <= PR_BAND_LIMIT && (buf = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(whole))))) {
    size = whole;
    rows = gr->gr_height;
  } else if (unitBytes <= PR_BAND_LIMIT && (buf = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(unitBytes))))) {
    // The single pass just allocated only proved that one fits in memory; it is given back before
    // the largest count is tried.
    const long n = PR_BAND_LIMIT / unitBytes;
    memFree(&buf);
    long count = n;
    buf = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(n * unitBytes)));
    if (!buf) {
      // The largest count that memory gives, by halving.
      long lo = 1, hi = n - 1;
      while (lo < hi) {
        long mid = (lo + hi) / 2;
        // With lo 4 and hi 5 the division gives 4 again, and the search would never end. Taking 5
        // instead either raises lo or lowers hi.
        if (mid == lo) mid++;
        void* probe = memAlloc(static_cast<size_t>(mid * unitBytes));
        if (probe) {
          memFree(&probe);
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      count = lo;
      buf = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(count * unitBytes)));
      if (!buf) return PR_GR_NO_MEMORY;
    }
    size = count * unitBytes;
    rows = count * unit;
  } else {
    return PR_GR_NO_MEMORY;
  }
  // The old buffer goes only after the new one is there, so a failure leaves the object as it was.
  memFree(&gr->gr_buf);
  gr->gr_buf = buf;
  gr->gr_plane_size = static_cast<uint16_t>(planes > 1 ? size / planes : size);
  gr->gr_band_rows = static_cast<uint16_t>(rows);
  gr->gr_band_last = static_cast<uint16_t>(rows - 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Text as graphics

void prTextObjectFill(PrGraphic* gr, int width, const PrFont* font, int paintJetShift) {
  const bool justified = prCurRequest == PRQ_TEXT_JUST;
  const bool bitmap = font->pf_kind == 5;
  gr->gr_type = bitmap ? (justified ? PR_GR_JUST_BITMAP : PR_GR_TEXT_BITMAP)
                       : (justified ? PR_GR_JUST_OUTLINE : PR_GR_TEXT_OUTLINE);
  uint16_t row = 0, col = 0;
  if (prCurRecord) {
    if (justified) {
      const auto* jr = static_cast<const PrJustRun*>(prCurRecord);
      // The words change names on the way: the request's reserved word becomes the extra advance,
      // and its extra word becomes the justification count.
      gr->gr_space = jr->blank;
      gr->gr_extra = jr->reserved;
      gr->gr_just = jr->extra;
      row = jr->y, col = jr->x;
    } else {
      const auto* tr = static_cast<const PrTextRun*>(prCurRecord);
      row = tr->y, col = tr->x;
    }
  }
  const bool sideways = font->pf_rotation != 0;
  // Turns the baseline row into the top row of the object: row 300 with a baseline of 40 becomes
  // 260. A row of 30 stays as it is, since subtracting would wrap the unsigned value.
  if (!sideways && font->pf_baseline >= 0 && row >= font->pf_baseline) row = static_cast<uint16_t>(row - font->pf_baseline);
  const int descent = font->pf_measures[4];
  if (sideways && descent >= 0 && col >= descent) col = static_cast<uint16_t>(col - descent);
  if (paintJetShift && (prFamily & PR_FAM_PAINTJET)) {
    const uint16_t drop = prDesc->pd_hres == 180 ? 4 : 2;
    // The shift runs along the writing direction, which is down the page for sideways text and
    // across it otherwise.
    uint16_t& pos = sideways ? row : col;
    if (pos >= drop) pos = static_cast<uint16_t>(pos - drop);
  }
  int h = font->pf_measures[1];
  // Adds the rows by which an underline reaches below the font's height. With position 1 and
  // thickness 4, two rows are added; with position 3, none.
  if ((font->pf_flags & FI_UNDERLINE) && font->pf_ul_pos < font->pf_ul_thick - 1)
    h += font->pf_ul_thick - font->pf_ul_pos - 1;
  else if ((font->pf_flags & FI_DUNDERLINE) && font->pf_dul_pos2 < font->pf_dul_thick - 1)
    h += font->pf_dul_thick - font->pf_dul_pos2 - 1;
  gr->gr_row = row;
  gr->gr_col = static_cast<int16_t>(col);
  gr->gr_sideways = static_cast<int16_t>(font->pf_rotation);
  // A quarter turn swaps the sides: the length of the run becomes the number of page rows.
  if (sideways) {
    gr->gr_width = static_cast<uint16_t>(h);
    gr->gr_height = static_cast<uint16_t>(width);
  } else {
    gr->gr_height = static_cast<uint16_t>(h);
    gr->gr_width = static_cast<uint16_t>(width);
  }
  gr->gr_resume = 0;
  gr->gr_font = font->pf_slot;
  gr->gr_colour = font->pf_colour;
}

int dmTextGraphic(const char* text, int length, int width, const PrFont* font) {
  if (!prDesc || !font || length < 0) return PR_GR_NO_MEMORY;
  PrGraphic* gr = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
  // The copy stays null when the object itself could not be allocated, so one test covers both
  // failures.
  char* copy = gr ? static_cast<char*>(memAlloc(static_cast<size_t>(length) + 1)) : nullptr;
  if (!copy) {
    memFree(&gr);
    return PR_GR_NO_MEMORY;
  }
  prTextObjectFill(gr, width, font, 1);
  if (length) std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  gr->gr_text = copy;
  // Both ways end in prStripInsert and give the same order. From here on the list owns the object
  // and its text.
  if (gr->gr_sideways) prGraphicInsert(gr, 1);
  else prStripInsert(gr);
  return 0;
}

// ---------------------------------------------------------------------------
// Sideways host bands

int prSidewaysRender(PrGraphic* host) {
  if (!host) return 0;
  const int bpr = (host->gr_width + 7) / 8;
  // The last page row the host's band covers. With the host at row 100 and 50 rows in the band, it
  // is 149.
  const int end = host->gr_row + (host->gr_band_last - host->gr_band_first);
  PrGraphic* m = host->gr_next;
  while (m && m->gr_type != PR_GR_SIDEWAYS_HOST && m->gr_row < end) {
    // Taken first, because the member may be deleted or linked elsewhere below.
    PrGraphic* next = m->gr_next;
    m->gr_buf = host->gr_buf ? host->gr_buf + static_cast<long>(m->gr_row - host->gr_row) * bpr : nullptr;
    m->gr_aux = static_cast<uint16_t>(m->gr_col - host->gr_col);
    m->gr_plane_size = static_cast<uint16_t>(bpr);
    if (m->gr_band_last != 0) m->gr_band_first = static_cast<uint16_t>(m->gr_band_last + 1);
    const int remaining = m->gr_height - m->gr_cur;
    // A member at row 120, 50 rows high, does not fit before row 149: it draws its rows 0 to 29
    // now, moves to row 150 and goes on with row 30 in the next band.
    if (m->gr_row + remaining - 1 < end) m->gr_band_last = static_cast<uint16_t>(m->gr_height - 1);
    else m->gr_band_last = static_cast<uint16_t>(m->gr_band_first + (end - m->gr_row));
    const bool bitmap = m->gr_type == PR_GR_TEXT_BITMAP || m->gr_type == PR_GR_JUST_BITMAP;
    const int r = bitmap ? prRaster.textRaster(m) : prRaster.fillText(m);
    // The memory belongs to the host. The borrowed pointer is cleared even on failure, or
    // prGraphicDelete would free the middle of the host's buffer.
    m->gr_buf = nullptr;
    if (r) return r;
    const int n = m->gr_band_last - m->gr_band_first + 1;
    m->gr_row = static_cast<uint16_t>(m->gr_row + n);
    m->gr_cur = static_cast<uint16_t>(m->gr_cur + n);
    if (m->gr_cur >= m->gr_height) {
      prGraphicDelete(m);
    } else if (m->gr_next) {
      // The member's row has grown, so it is sorted in again. It now starts after the end row, so
      // meeting it again ends the loop.
      prGraphicUnlink(m);
      prGraphicInsert(m, 1);
    }
    m = next;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Page reset

void prPageReset() {
  // Goes through the table, so a replaced text list routine is called here too. Objects name their
  // font by slot number, and they go before the slots are released.
  prRaster.textListClear();
  prGraphicsClear();
  prSlotsRelease();
  memFree(&prColumnBuf);
  prColumnBufSize = 0;
}

void prHeadHome() {
  // Changes only the recorded position; nothing is sent to the printer.
  prHeadCol = 0;
  prHeadRow = 0;
}
