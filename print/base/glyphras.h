// Outline glyphs of stroke font files turned into dots: one glyph's outline
// points are scaled, optionally turned sideways and slanted, its edges drawn
// and its inside filled by the even-odd rule into a one-bit-per-dot raster the
// caller owns. Used by the bitmap font builder (print/setup/mkfont.cpp) and by the
// text rasterising of raster printers.
//
// The dot at row r, column c (after the shift) is bit
//   c + column offset + extra offset + (r - first row) x row stride
// of the raster, most significant bit first. A dot whose place in its row lies
// outside the stride, or whose byte lies outside the raster's size, is not
// drawn; crossings outside the crossing buffer are not counted: the rasteriser
// never writes outside what the caller gives it.
#pragma once
#include <cstddef>
#include <cstdint>

struct GlyphRaster {
  const uint8_t* gr_points;   // two bytes a point, x then y; x 255 ends a contour,
                              // and with bit 4 of its y byte also a group of contours
  const uint8_t* gr_char;     // the glyph's character record: byte 0 the signed lead-in (null: none)
  uint8_t* gr_raster;
  int32_t gr_raster_bytes;    // bytes of the raster
  uint16_t gr_count;          // points
  uint16_t gr_first_row;      // first row that may receive dots; the raster's row origin
  uint16_t gr_last_row;
  int32_t gr_col_offset;      // bit position in a row of glyph column 0
  uint16_t gr_extra_offset;   // added to the column offset
  int32_t gr_stride;          // bits a row
  int16_t gr_sideways;        // glyph x runs along the rows, glyph y along the columns
  int16_t gr_slanted;         // shear by gr_slope
  int16_t gr_no_lead;         // ignore the lead-in
  double gr_yscale;           // glyph y units to rows, times 65536
  double gr_xscale;           // glyph x units to columns, times 65536
  double gr_yoffset;          // added to the scaled y
  double gr_slope;            // columns of shear a row
  uint16_t gr_slant_base;     // the row the shear leaves in place
  uint16_t gr_cross_size;     // bytes of the crossing buffer
  uint8_t* gr_cross;          // one byte a column: work space of the fill
};

enum : int { GLYPH_RASTER_NO_MEMORY = 7 };
// The shear the text rasteriser gives its italics (columns a row).
inline constexpr double GLYPH_ITALIC_SLOPE = 0.2125;

// Rasterises one glyph: 0, or 7 when the edge table cannot be allocated
// (nothing is drawn then). gr_first_row is the same after the call.
int strokeGlyphRaster(GlyphRaster* g);
// Sets one dot; the shift is added to the row of a sideways glyph, to the
// column otherwise.
void rasterSetDot(const GlyphRaster* g, int row, int column, int shift);
// The base shift, plus slope x (slant base row - row) rounded halves away
// from zero when the glyph is slanted.
int rasterSlantOffset(int base, const GlyphRaster* g, int row);

// The edge table's allocator (tests make it fail).
extern void* (*strokeGlyphAlloc)(size_t bytes);
