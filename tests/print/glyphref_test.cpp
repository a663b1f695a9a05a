// The outline rasteriser against an outside reference: FreeType's monochrome
// rendering of the same DejaVu glyph that the built stroke font was made
// from, sized so that its box is as tall as ours and aligned with it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/user_library.h"
#include "core/bytes.h"
#include "print/glyphras.h"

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

// FreeType's monochrome glyph of code c at a size of 26.6 pixels, its outline
// made embolden dots wider (half on each side).
GfBits gfTheirs(FT_Face face, int c, long size26, int embolden) {
  GfBits b;
  if (FT_Set_Char_Size(face, 0, size26, 72, 72) ||
      FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO) ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Outline_Embolden(&face->glyph->outline, 64 * embolden) ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO))
    return b;
  const FT_Bitmap& bm = face->glyph->bitmap;
  b.w = static_cast<int>(bm.width);
  b.h = static_cast<int>(bm.rows);
  b.px.resize(static_cast<size_t>(b.w * b.h));
  for (int r = 0; r < b.h; ++r)
    for (int col = 0; col < b.w; ++col)
      b.px[static_cast<size_t>(r * b.w + col)] = (bm.buffer[r * bm.pitch + col / 8] >> (7 - col % 8)) & 1;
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
  for (int dots : {50, 100})
    for (int c : {int{'A'}, int{'g'}, int{'@'}, 0xE9}) {
      SCOPED_TRACE(std::to_string(c) + " at " + std::to_string(dots));
      GfBits ours = gfOurs(font, c, dots);
      ASSERT_GT(ours.height(), 4);
      // Every FreeType size whose box is as tall as ours, its box aligned with
      // ours at the left, the right or the middle: the best agreement counts.
      int best = -1, bestArea = 1;
      std::string bestPic;
      for (long s = 64L * ours.height() / 2; s < 64L * ours.height() * 3; s += 2) {
        GfBits t = gfTheirs(face, c, s, 1);
        if (t.bottom < 0 || t.height() < ours.height()) continue;
        if (t.height() > ours.height()) break;
        const int ow = ours.right - ours.left + 1, tw = t.right - t.left + 1;
        const int h = ours.height(), w = std::max(ow, tw);
        for (int shift : {0, ow - tw, (ow - tw) / 2}) {  // their column = ours - shift
          int differ = 0;
          std::string pic;
          for (int r = 0; r < h; ++r) {
            for (int col = 0; col < w; ++col) {
              const bool a = ours.at(ours.top + r, ours.left + col), b = t.at(t.top + r, t.left + col - shift);
              differ += a != b;
              pic += a && b ? '#' : a ? 'o' : b ? 't' : '.';
            }
            pic += '\n';
          }
          if (best < 0 || differ * bestArea < best * h * w) best = differ, bestArea = h * w, bestPic = pic;
        }
      }
      ASSERT_GE(best, 0) << "no FreeType size gives a box of " << ours.height() << " rows";
      std::printf("glyph %d at %d dots: %d of %d pixels differ (%.1f%%)\n", c, dots, best, bestArea,
                  100.0 * best / bestArea);
      EXPECT_LE(best * 100, 15 * bestArea) << best << " of " << bestArea
                                            << " pixels differ (o ours only, t FreeType only)\n" << bestPic;
    }
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}

}  // namespace glyphref_test
