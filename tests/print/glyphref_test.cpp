// The outline rasteriser against an outside reference: FreeType's monochrome
// rendering of the same DejaVu glyph that the built stroke font was made
// from, at the scale and in the place the stroke font gives ours, so that
// both boxes are as tall and aligned to a fraction of a dot.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/user_library.h"
#include "core/bytes.h"
#include "print/base/glyphras.h"

namespace glyphref_test {

const char* const kFaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A picture of bits and the box of its set bits.
struct GfBits {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // one byte a pixel
  int top = 0, left = 0, bottom = -1, right = -1;
  bool at(int r, int c) const { return r >= 0 && r < h && c >= 0 && c < w && px[static_cast<size_t>(r * w + c)]; }
  void box() {
    top = h, left = w, bottom = -1, right = -1;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (at(r, c)) {
          top = std::min(top, r), bottom = std::max(bottom, r);
          left = std::min(left, c), right = std::max(right, c);
        }
  }
  int height() const { return bottom - top + 1; }
};

std::vector<uint8_t> gfStrokeFont() {
  std::vector<uint8_t> bytes;
  FileRec f{};
  if (!fileBuildName("FONT5551.003", FOLDER_AS_TYPED, "", &f) || !fileOpenMember(&f, 12, 0)) return bytes;
  bytes.resize(static_cast<size_t>(f.size));
  if (!fileReadAt(0, f.size, bytes.data(), &f)) bytes.clear();
  fileClose(&f);
  return bytes;
}

// Our glyph of code c, upright, dots em-high tall.
GfBits gfOurs(const std::vector<uint8_t>& font, int c, int dots) {
  const uint32_t block = memGetULong(&font[396]);
  const uint8_t* m = &font[block];
  const int first = memGetUShort(&font[122]);
  const uint8_t* rec = m + 20 + 12 * (c - first);
  const uint32_t from = memGetULong(rec + 4), to = memGetULong(rec + 8);
  GfBits b;
  b.w = dots * 2;
  b.h = dots * 2;
  const int stride = (b.w + 7) / 8 * 8;
  std::vector<uint8_t> raster(static_cast<size_t>(stride / 8 * b.h)), cross(static_cast<size_t>(b.w + 1));
  GlyphRaster g{};
  g.gr_points = m + from;
  g.gr_count = static_cast<uint16_t>((to - from) / 2);
  g.gr_raster = raster.data();
  g.gr_raster_bytes = static_cast<int32_t>(raster.size());
  g.gr_last_row = static_cast<uint16_t>(b.h - 1);
  g.gr_stride = stride;
  g.gr_no_lead = 1;
  g.gr_yscale = -65536.0 * dots / 254;
  g.gr_xscale = 65536.0 * dots / 254;
  g.gr_yoffset = dots * 1.5;
  g.gr_cross = cross.data();
  g.gr_cross_size = static_cast<uint16_t>(cross.size());
  EXPECT_EQ(strokeGlyphRaster(&g), 0);
  b.px.resize(static_cast<size_t>(b.w * b.h));
  for (int r = 0; r < b.h; ++r)
    for (int col = 0; col < b.w; ++col) {
      const int bit = r * stride + col;
      b.px[static_cast<size_t>(r * b.w + col)] = (raster[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
    }
  b.box();
  return b;
}

// Where the stroke font put the face: the stroke font tool's scale (254
// glyph units over the taller of the code page's height, from the lowest to
// the highest point of its glyphs and the face's lines, and its widest
// glyph) and its lowest point, in font units. The code page is Windows-1252
// from 0x20 to 0xFF.
struct GfPlace {
  double scale = 0;  // glyph units a font unit
  long low = 0;
};
GfPlace gfPlace(FT_Face face) {
  static const uint16_t high80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  long low = face->descender, high = face->ascender, widest = 0;
  for (int code = 0x20; code <= 0xFF; ++code) {
    const unsigned u = code >= 0x80 && code < 0xA0 ? high80[code - 0x80] : static_cast<unsigned>(code);
    const FT_UInt index = u ? FT_Get_Char_Index(face, u) : 0;
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    widest = std::max<long>(widest, face->glyph->metrics.horiAdvance);
    if (face->glyph->outline.n_points == 0) continue;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    low = std::min<long>(low, box.yMin);
    high = std::max<long>(high, box.yMax);
    widest = std::max<long>(widest, box.xMax - box.xMin);
  }
  return GfPlace{254.0 / static_cast<double>(std::max(high - low, widest)), low};
}

// FreeType's monochrome glyph of code c, drawn where gfOurs draws ours: the
// face's outline at our scale (dots for 254 glyph units), its left edge
// where the stroke font put it at column 0, its rows as gfOurs maps glyph
// y. Our rasteriser sets every dot an edge passes through; FreeType sets the
// dots whose centres lie inside. A span from x1 to x2 is thus ours from
// column floor(x1) to floor(x2), and FreeType's alike once the outline is half
// a dot wider on every side, so the outline is made one dot bolder
// (FreeType adds it at the right and the top) and moved back by half a dot.
GfBits gfTheirs(FT_Face face, const GfPlace& place, int c, int dots) {
  GfBits b;
  b.w = dots * 2;
  b.h = dots * 2;
  b.px.assign(static_cast<size_t>(b.w * b.h), 0);
  if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return b;
  FT_Outline& outline = face->glyph->outline;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const double lead = std::lround(static_cast<double>(box.xMin) * place.scale);  // glyph units
  const double dotsPerUnit = dots / 254.0;
  for (int i = 0; i < outline.n_points; ++i) {
    const double x = (static_cast<double>(outline.points[i].x) * place.scale - lead) * dotsPerUnit;
    const double row = dots * 1.5 - static_cast<double>(outline.points[i].y - place.low) * place.scale * dotsPerUnit;
    outline.points[i].x = std::lround(x * 64);
    outline.points[i].y = std::lround((b.h - row) * 64);  // FreeType's y runs up from the bitmap's last row
  }
  if (FT_Outline_Embolden(&outline, 64)) return b;
  FT_Outline_Translate(&outline, -32, -32);
  std::vector<unsigned char> buffer(static_cast<size_t>((b.w + 7) / 8 * b.h));
  FT_Bitmap bm{};
  bm.rows = static_cast<unsigned>(b.h);
  bm.width = static_cast<unsigned>(b.w);
  bm.pitch = (b.w + 7) / 8;
  bm.buffer = buffer.data();
  bm.pixel_mode = FT_PIXEL_MODE_MONO;
  bm.num_grays = 2;
  if (FT_Outline_Get_Bitmap(face->glyph->library, &outline, &bm)) return b;
  for (int r = 0; r < b.h; ++r)
    for (int col = 0; col < b.w; ++col)
      b.px[static_cast<size_t>(r * b.w + col)] = (buffer[static_cast<size_t>(r * bm.pitch + col / 8)] >> (7 - col % 8)) & 1;
  b.box();
  return b;
}

TEST(GlyphReference, AgreesWithFreeTypeOnDejaVuGlyphs) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  const std::vector<uint8_t> font = gfStrokeFont();
  ASSERT_GT(font.size(), 4000u) << "the built stroke font FONT5551.003";
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(ft, kFaceFile, 0, &face), 0) << kFaceFile;
  const GfPlace place = gfPlace(face);
  for (int dots : {50, 100})
    for (int c : {int{'A'}, int{'g'}, int{'@'}, 0xE9}) {
      SCOPED_TRACE(std::to_string(c) + " at " + std::to_string(dots));
      const GfBits ours = gfOurs(font, c, dots);
      ASSERT_GT(ours.height(), 4);
      const GfBits theirs = gfTheirs(face, place, c, dots);
      ASSERT_GT(theirs.height(), 4);
      // Both boxes are the same size and place give or take a dot: every
      // pixel of either counts, against the area of ours.
      const int top = std::min(ours.top, theirs.top), bottom = std::max(ours.bottom, theirs.bottom);
      const int left = std::min(ours.left, theirs.left), right = std::max(ours.right, theirs.right);
      const int area = ours.height() * (ours.right - ours.left + 1);
      int differ = 0;
      std::string pic;
      for (int r = top; r <= bottom; ++r) {
        for (int col = left; col <= right; ++col) {
          const bool a = ours.at(r, col), b = theirs.at(r, col);
          differ += a != b;
          pic += a && b ? '#' : a ? 'o' : b ? 't' : '.';
        }
        pic += '\n';
      }
      std::printf("glyph %d at %d dots: %d of %d pixels differ (%.1f%%)\n", c, dots, differ, area,
                  100.0 * differ / area);
      EXPECT_LE(differ * 100, 5 * area) << differ << " of " << area
                                        << " pixels differ (o ours only, t FreeType only)\n" << pic;
    }
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}

}  // namespace glyphref_test
