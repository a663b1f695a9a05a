// Text objects drawn from printer font files into their band buffers: bitmap
// font files (glyph bitmaps per size) and outline font files (each glyph
// scan-converted by the stroke glyph rasteriser). Both size an upright object
// on first use (bearings, a synthesized slant for an italic the face lacks),
// place each character at the pen, widen the blanks of a justified run, and
// draw the underline, double underline and strike-through bars. Sideways text
// runs down the object and may go on in its host's next band.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "print/base/fontfile.h"
#include "print/base/glyphras.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/drivers/raster.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

namespace {

enum : int {
  TR_FONT_FAILED = 11,
  TR_MSG_OUTLINE = 34913,
  TR_HEADER = 544,
  TR_METRICS = 3092,
  TR_RECORDS = 20,
  TR_RECORD = 12,
  TR_FILE_MAX = 64 << 20,
};
constexpr double kSlant = GLYPH_ITALIC_SLOPE;

// The whole of a font file member, or false.
bool trReadMember(const char* name, int type, std::vector<uint8_t>* out) {
  FileRec f{};
  if (!name || !fileBuildName(name, FOLDER_AS_TYPED, "", &f) || !fileOpenMember(&f, type, 0)) return false;
  bool ok = f.size >= 0 && f.size <= TR_FILE_MAX;
  if (ok) {
    out->assign(static_cast<size_t>(f.size), 0);
    ok = f.size == 0 || fileReadAt(0, f.size, out->data(), &f);
  }
  fileClose(&f);
  return ok;
}

// i x 0.2125 rounded half away from zero.
int trSlantShift(int i) {
  if (i == 0) return 0;
  const double v = i > 0 ? (i * kSlant * 10 + 5) / 10 : (i * kSlant * 10 - 5) / 10;
  return static_cast<int>(v);
}

// Bytes of a buffer row: an upright object's own rows; a sideways one draws
// into its host band, whose row width the host gives in gr_plane_size.
int trStride(const PrGraphic* gr) {
  if (gr->gr_sideways && gr->gr_plane_size) return gr->gr_plane_size;
  return (gr->gr_width + 7) / 8;
}

void trSetBit(uint8_t* row, long bit) { row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | (0x80 >> (bit & 7))); }

// The advance of a character: a blank of a justified object takes the blank
// width one dot wider or narrower while the count lasts.
int trAdvance(PrGraphic* gr, const PrFont* f, uint8_t c) {
  const bool just = gr->gr_type == PR_GR_JUST_BITMAP || gr->gr_type == PR_GR_JUST_OUTLINE;
  if (just && c == ' ') {
    int w = gr->gr_space;
    if (gr->gr_just > 0) ++w, --gr->gr_just;
    else if (gr->gr_just < 0) --w, ++gr->gr_just;
    return w;
  }
  return (f->pf_widths ? f->pf_widths[c] : f->pf_advance) + gr->gr_extra;
}

// Sizes an object that has no buffer yet: moved left and widened by the
// bearings and the slant. A bitmap-font object takes one band for the whole
// object; an outline one takes its buffer by the band rule, so that a long
// run is drawn band by band. The dots the object moved left by; -1 when its
// buffer cannot be had.
int trSizeObject(PrGraphic* gr, int leftBearing, int rightBearing, int slant, bool byBands = false) {
  const int left = prCurPaper.pp_left;
  const int col0 = gr->gr_col;
  int col = col0;
  int width = gr->gr_width;
  if (!gr->gr_sideways) {
    if (slant) {
      col = std::max(col - slant, 0);
      if (col < left && col0 >= left) col = left;
      width += 2 * slant;
    }
    if (leftBearing < 0) {
      const int to = col + leftBearing;
      col = to < left && col >= left ? left : std::max(to, 0);
      width -= leftBearing;
    }
    if (rightBearing < 0) width -= rightBearing;
  }
  const long bytes = static_cast<long>(gr->gr_height) * ((width + 7) / 8);
  if (width > 0xFFFF || bytes <= 0) return -1;
  if (byBands && !gr->gr_sideways) {
    const uint16_t oldWidth = gr->gr_width;
    gr->gr_width = static_cast<uint16_t>(width);
    gr->gr_band_first = 0;
    if (prBandBufferGet(gr, 1) != 0) {
      gr->gr_width = oldWidth;
      return -1;
    }
  } else {
    if (bytes > PR_BAND_LIMIT) return -1;
    auto* buf = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(bytes)));
    if (!buf) return -1;
    gr->gr_buf = buf;
    gr->gr_width = static_cast<uint16_t>(width);
    gr->gr_plane_size = static_cast<uint16_t>(bytes);
    gr->gr_band_rows = gr->gr_height;
    gr->gr_band_first = 0;
    gr->gr_band_last = static_cast<uint16_t>(gr->gr_height ? gr->gr_height - 1 : 0);
  }
  gr->gr_col = static_cast<int16_t>(col);
  gr->gr_aux = 0;
  return col0 - col;
}

// One decoration bar from row r, t rows thick, over the object (upright), or
// t columns of every band row (sideways). Rows outside the band are not drawn.
void trBar(PrGraphic* gr, int r, int t) {
  if (t <= 0 || !gr->gr_buf) return;
  const int stride = trStride(gr);
  if (!gr->gr_sideways) {
    for (int y = r; y < r + t; ++y) {
      if (y < gr->gr_band_first || y > gr->gr_band_last) continue;
      uint8_t* row = gr->gr_buf + static_cast<long>(y - gr->gr_band_first) * stride;
      for (int x = 0; x < gr->gr_width; ++x) trSetBit(row, x);
    }
    return;
  }
  for (int y = gr->gr_band_first; y <= gr->gr_band_last; ++y) {
    uint8_t* row = gr->gr_buf + static_cast<long>(y - gr->gr_band_first) * stride;
    for (int k = 0; k < t; ++k) {
      const long bit = static_cast<long>(gr->gr_aux) + gr->gr_width - r + k;
      if (bit >= 0 && bit < static_cast<long>(stride) * 8) trSetBit(row, bit);
    }
  }
}

void trBars(PrGraphic* gr, const PrFont* f) {
  const int h = f->pf_measures[1];
  if (f->pf_flags & 0x2000) trBar(gr, h - f->pf_ul_pos, f->pf_ul_thick);
  if (f->pf_flags & 0x4000) {
    trBar(gr, h - f->pf_dul_pos1, f->pf_dul_thick);
    trBar(gr, h - f->pf_dul_pos2, f->pf_dul_thick);
  }
  if (f->pf_flags & 0x1000) trBar(gr, h - f->pf_strike_pos, f->pf_strike_thick);
}

// A sideways walk that reached the band's end: the next band goes on from
// character i, at the glyph row the band ended on. A walk that ends without
// this has drawn everything: it sets the position past the text, so that the
// object's later bands (the advance after its last glyph) draw nothing again.
// The justification count goes back to its value before character i, whose
// advance the next band takes again.
void trStopAt(PrGraphic* gr, int i, int pen, int16_t justBefore) {
  gr->gr_text_pos = static_cast<uint16_t>(i);
  gr->gr_resume = static_cast<int16_t>(gr->gr_band_last + 1 - pen);
  gr->gr_just = justBefore;
}

const PrFont* trFont(const PrGraphic* gr) {
  if (!prDesc || gr->gr_font >= PR_SLOTS) return nullptr;
  return prDesc->pd_slots[gr->gr_font];
}

}  // namespace

int textFaceFind(const PrFont* font, const uint8_t* header) {
  const int sizes = std::min<int>(memGetUShort(header + 126), (static_cast<int>(TR_HEADER) - static_cast<int>(PR_FONT_DIR_AT)) / static_cast<int>(PR_FONT_DIR_ENTRY));
  auto find = [&](unsigned style) {
    for (int i = 0; i < sizes; ++i) {
      const uint8_t* e = header + PR_FONT_DIR_AT + i * PR_FONT_DIR_ENTRY;
      if (memGetUShort(e) == font->pf_size && memGetUShort(e + 2) == style) return i;
    }
    return -1;
  };
  int i = find(font->pf_flags & 0xFFFu);
  if (i < 0 && (font->pf_flags & 0x40)) i = find((font->pf_flags & 0xFBFu) | 0x20u);
  return i;
}

int textRaster(PrGraphic* gr) {
  const PrFont* f = trFont(gr);
  if (!f || !f->pf_file || !gr->gr_text) return TR_FONT_FAILED;
  std::vector<uint8_t> file;
  if (!trReadMember(f->pf_file, PR_MEMBER_BITMAP_FONT, &file)) return TR_FONT_FAILED;
  return textRasterBytes(gr, file);
}

int textRasterBytes(PrGraphic* gr, const std::vector<uint8_t>& file) {
  const PrFont* f = trFont(gr);
  if (!f || !gr->gr_text || file.size() < TR_HEADER) return TR_FONT_FAILED;
  const int face = textFaceFind(f, file.data());
  if (face < 0) return TR_FONT_FAILED;
  const uint8_t* entry = file.data() + PR_FONT_DIR_AT + face * PR_FONT_DIR_ENTRY;
  const uint32_t block = memGetULong(entry + 12);
  if (block > file.size() || file.size() - block < TR_METRICS) return TR_FONT_FAILED;
  const uint8_t* m = file.data() + block;
  const size_t blockBytes = file.size() - block;
  const int first = memGetUShort(file.data() + 122);
  const int count = std::min<int>(memGetUShort(file.data() + 124), 256);
  const int last = first + count - 1;
  const bool sideways = gr->gr_sideways != 0;
  const bool slant = !sideways && (f->pf_flags & 0x40) && !(memGetUShort(entry + 2) & 0x40);
  const uint8_t* text = reinterpret_cast<const uint8_t*>(gr->gr_text);
  const int length = static_cast<int>(std::strlen(gr->gr_text));
  auto record = [&](int c) -> const uint8_t* {
    return c < first || c > last ? nullptr : m + TR_RECORDS + (c - first) * TR_RECORD;
  };
  // Glyph bitmap of a character: its bytes, or null when the record points
  // outside the file.
  auto glyph = [&](const uint8_t* rec, uint32_t* bytes) -> const uint8_t* {
    const uint32_t from = memGetULong(rec + 4), to = memGetULong(rec + 8);
    if (from > to || to > blockBytes) return nullptr;
    *bytes = to - from;
    return m + from;
  };

  int pen = 0;
  if (!gr->gr_buf) {
    const uint8_t* r0 = length ? record(text[0]) : nullptr;
    const uint8_t* rn = length ? record(text[length - 1]) : nullptr;
    const int lb = r0 ? static_cast<int8_t>(r0[0]) : 0;
    const int rb = rn ? static_cast<int8_t>(rn[2]) : 0;
    const int s = slant ? static_cast<int>((gr->gr_height * 10 * kSlant + 5) / 10) : 0;
    const int moved = trSizeObject(gr, lb, rb, s);
    if (moved < 0) return PR_GR_NO_MEMORY;
    pen = moved + (lb < 0 && !sideways ? lb : 0);
    // An upright object's later bands start the pen where its first did.
    if (!sideways) gr->gr_resume = static_cast<int16_t>(pen);
  } else if (!sideways) {
    pen = gr->gr_resume;
  }
  const int stride = trStride(gr);
  if (sideways) pen = gr->gr_band_first - gr->gr_resume;
  const int16_t just = gr->gr_just;
  bool stopped = false;
  for (int i = sideways ? gr->gr_text_pos : 0; i < length; ++i) {
    const uint8_t c = text[i];
    const uint8_t* rec = record(c);
    const int16_t justBefore = gr->gr_just;
    int advance = trAdvance(gr, f, c);
    if (!rec) {
      pen += advance;
      continue;
    }
    uint32_t bytes;
    const uint8_t* bits = glyph(rec, &bytes);
    if (!bits) return TR_FONT_FAILED;
    int lead = static_cast<int8_t>(rec[0]);
    const int width = rec[1];
    if (i == 0 && lead < 0) {
      advance -= lead;
      lead = 0;
    }
    if (!sideways) {
      const int gbpr = (width + 7) / 8;
      const int rows = gbpr ? static_cast<int>(bytes / gbpr) : 0;
      for (int r = 0; r < rows && r <= gr->gr_band_last; ++r) {
        if (r < gr->gr_band_first) continue;
        uint8_t* row = gr->gr_buf + static_cast<long>(r - gr->gr_band_first) * stride;
        const int shift = slant ? trSlantShift(f->pf_baseline - r) : 0;
        for (int x = 0; x < width; ++x) {
          if (!(bits[r * gbpr + x / 8] & (0x80 >> (x % 8)))) continue;
          const long at = static_cast<long>(pen) + lead + x + shift;
          if (at >= 0 && at < gr->gr_width) trSetBit(row, at);
        }
      }
      pen += advance;
      continue;
    }
    // Sideways: one glyph row per dot of its width, down the object; each
    // row's bytes are stored right to left. A glyph that passes the band's
    // last row is drawn up to it and goes on from there in the next band.
    const int rbytes = width ? static_cast<int>(bytes / width) : 0;
    const int top = pen + lead;
    for (int j = 0; j < width && rbytes; ++j) {
      const int y = top + j;
      if (y < gr->gr_band_first || y > gr->gr_band_last) continue;
      uint8_t* row = gr->gr_buf + static_cast<long>(y - gr->gr_band_first) * stride;
      const uint8_t* src = bits + static_cast<long>(j) * rbytes;
      for (int b = 0; b < rbytes; ++b)
        for (int k = 0; k < 8; ++k) {
          if (!(src[b] & (0x80 >> k))) continue;
          const long col = (rbytes - 1 - b) * 8L + k;  // column of the glyph's raster
          const long at = static_cast<long>(gr->gr_aux) + gr->gr_width - rbytes * 8L + col;
          if (at >= gr->gr_aux && at < static_cast<long>(stride) * 8) trSetBit(row, at);
        }
    }
    if (top + width > gr->gr_band_last + 1) {
      trStopAt(gr, i, pen, justBefore);
      stopped = true;
      break;
    }
    pen += advance;
  }
  if (sideways && !stopped) gr->gr_text_pos = static_cast<uint16_t>(length);
  if (f->pf_flags & 0xF000) trBars(gr, f);
  if (!sideways) gr->gr_just = just;
  return 0;
}

int fillText(PrGraphic* gr) {
  const PrFont* f = trFont(gr);
  std::vector<uint8_t> file;
  if (!f || !f->pf_file || !gr->gr_text || !trReadMember(f->pf_file, PR_MEMBER_STROKE_FONT, &file)) {
    if (!prStopFlag && !prAbortFlag) msgError(TR_MSG_OUTLINE);
    return PR_GR_NO_MEMORY;
  }
  return fillTextBytes(gr, file);
}

int fillTextBytes(PrGraphic* gr, const std::vector<uint8_t>& file) {
  const PrFont* f = trFont(gr);
  auto failed = [&]() {
    if (!prStopFlag && !prAbortFlag) msgError(TR_MSG_OUTLINE);
    return PR_GR_NO_MEMORY;
  };
  if (!f || !gr->gr_text || !prDesc || file.size() < TR_HEADER) return failed();
  const uint32_t block = memGetULong(file.data() + PR_FONT_DIR_AT + 12);
  if (block > file.size() || file.size() - block < TR_METRICS) return failed();
  const uint8_t* m = file.data() + block;
  const size_t blockBytes = file.size() - block;
  const int first = memGetUShort(file.data() + 122);
  const int count = std::min<int>(memGetUShort(file.data() + 124), 256);
  const int last = first + count - 1;
  const bool sideways = gr->gr_sideways != 0;
  const bool slant = (f->pf_flags & 0x40) && !(memGetUShort(file.data() + PR_FONT_DIR_AT + 2) & 0x40) && !sideways;

  // Scales: the size in dots over the face's body, 65536 to one.
  const int r1 = sideways ? prDesc->pd_hres : prDesc->pd_vres, r2 = sideways ? prDesc->pd_vres : prDesc->pd_hres;
  const int m0 = m[0], m1 = m[1], m4 = m[4], m6 = m[6], m12 = m[12];
  const int body = m1 - m6;
  if (body <= 0 || m12 == 0) return failed();
  const long sv = std::max<long>(1, static_cast<long>(r1) * f->pf_size / 720);
  double yscale = (sv - 1) * 65536.0 / (body + 1);
  if (!sideways) yscale = -yscale;
  const long sh = std::max<long>(1, static_cast<long>(r2) * f->pf_size * (m12 + 1) / (static_cast<long>(body) * 720));
  const double xscale = (sh - 1) * 65536.0 / m12;
  const double origin = sideways ? 0.0 : -(m0 + 1) * yscale / 65536.0;
  const int baseline = static_cast<int>(m4 * yscale / 65536.0 + origin);

  const uint8_t* text = reinterpret_cast<const uint8_t*>(gr->gr_text);
  const int length = static_cast<int>(std::strlen(gr->gr_text));
  auto record = [&](int c) -> const uint8_t* {
    return c < first || c > last ? nullptr : m + TR_RECORDS + (c - first) * TR_RECORD;
  };
  auto scaled = [&](int v) { return static_cast<int>(std::lround(v * xscale / 65536.0)); };

  int pen = 0;
  if (!gr->gr_buf) {
    const uint8_t* r0 = length ? record(text[0]) : nullptr;
    const uint8_t* rn = length ? record(text[length - 1]) : nullptr;
    const int lb = r0 ? scaled(static_cast<int8_t>(r0[0])) : 0;
    const int rb = rn ? scaled(static_cast<int8_t>(rn[2])) : 0;
    const int s = slant ? static_cast<int>((gr->gr_height * 10 * kSlant + 5) / 10) : 0;
    const int moved = trSizeObject(gr, lb, rb, s, true);
    if (moved < 0) return PR_GR_NO_MEMORY;
    pen = moved + (lb < 0 && !sideways ? lb : 0);
    // An upright object's later bands start the pen where its first did.
    if (!sideways) gr->gr_resume = static_cast<int16_t>(pen);
  } else if (!sideways) {
    pen = gr->gr_resume;
  }
  const int stride = trStride(gr);
  if (sideways) pen = gr->gr_band_first - gr->gr_resume;
  // The crossing buffer: one byte a column of the widest glyph, and an eighth more.
  int widest = 1;
  for (int i = 0; i < length; ++i)
    if (const uint8_t* rec = record(text[i])) widest = std::max(widest, scaled(rec[1]) + 1);
  const int crossCols = sideways ? gr->gr_width + 1 : widest + gr->gr_height + 2;
  std::vector<uint8_t> cross(static_cast<size_t>(std::min(crossCols + crossCols / 8 + 1, 65535)));
  const int16_t just = gr->gr_just;
  bool stopped = false;
  for (int i = sideways ? gr->gr_text_pos : 0; i < length && !prStopFlag; ++i) {
    const uint8_t c = text[i];
    const uint8_t* rec = record(c);
    const int16_t justBefore = gr->gr_just;
    int advance = trAdvance(gr, f, c);
    if (!rec) {
      pen += advance;
      continue;
    }
    const uint32_t from = memGetULong(rec + 4), to = memGetULong(rec + 8);
    if (from > to || to > blockBytes) return failed();
    int lead = scaled(static_cast<int8_t>(rec[0]));
    if (i == 0 && lead < 0) {
      advance -= lead;
      lead = 0;
    }
    GlyphRaster g{};
    g.gr_points = m + from;
    g.gr_count = static_cast<uint16_t>(std::min<uint32_t>((to - from) / 2, 65535));
    g.gr_char = rec;
    g.gr_no_lead = 1;
    g.gr_stride = stride * 8;
    g.gr_sideways = static_cast<int16_t>(sideways);
    g.gr_slanted = static_cast<int16_t>(slant);
    g.gr_yscale = yscale;
    g.gr_xscale = xscale;
    g.gr_yoffset = origin;
    g.gr_slope = kSlant;
    g.gr_slant_base = static_cast<uint16_t>(std::max(0, baseline));
    g.gr_cross = cross.data();
    g.gr_cross_size = static_cast<uint16_t>(cross.size());
    const long bandRows = gr->gr_band_last - gr->gr_band_first + 1;
    if (!sideways) {
      g.gr_raster = gr->gr_buf;
      g.gr_raster_bytes = static_cast<int32_t>(bandRows * stride);
      g.gr_first_row = gr->gr_band_first;
      g.gr_last_row = gr->gr_band_last;
      g.gr_col_offset = pen + lead;
    } else {
      // The glyph's rows start at the pen: the raster is taken from there.
      const int top = pen + lead;
      const int skip = std::max(0, top - gr->gr_band_first);
      if (skip > bandRows - 1) {
        trStopAt(gr, i, pen, justBefore);
        stopped = true;
        break;
      }
      g.gr_raster = gr->gr_buf + static_cast<long>(skip) * stride;
      g.gr_raster_bytes = static_cast<int32_t>((bandRows - skip) * stride);
      g.gr_first_row = static_cast<uint16_t>(std::max(0, gr->gr_band_first - top));
      g.gr_last_row = static_cast<uint16_t>(g.gr_first_row + (bandRows - skip) - 1);
      g.gr_col_offset = gr->gr_aux;
    }
    if (strokeGlyphRaster(&g) != 0) {
      prStopFlag = 1;
      return PR_GR_NO_MEMORY;
    }
    if (sideways && pen + lead + scaled(rec[1]) + 1 > gr->gr_band_last + 1) {
      trStopAt(gr, i, pen, justBefore);
      stopped = true;
      break;
    }
    pen += advance;
  }
  if (sideways && !stopped && !prStopFlag) gr->gr_text_pos = static_cast<uint16_t>(length);
  if (f->pf_flags & 0xF000) trBars(gr, f);
  // Every band of an upright object spreads the justification alike; a
  // sideways one goes on with the count where its walk stopped.
  if (!sideways) gr->gr_just = just;
  return 0;
}
