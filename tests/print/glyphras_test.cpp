// The outline glyph rasteriser on hand-made outlines, against bit pictures
// drawn by hand: '#' a dot, '.' none, row 0 at the top.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "print/base/glyphras.h"

namespace glyphras_test {

// A raster of exactly w x h bits (stride w) and a crossing buffer of cross
// bytes: the sanitizers see any write outside them.
struct GrCanvas {
  int w, h;
  std::vector<uint8_t> bits;
  std::vector<uint8_t> cross;
  GlyphRaster g{};
  std::vector<uint8_t> pts;
  GrCanvas(int width, int height, int crossBytes = 64)
      : w(width), h(height), bits(static_cast<size_t>((width * height + 7) / 8)), cross(static_cast<size_t>(crossBytes)) {
    g.gr_raster = bits.data();
    g.gr_raster_bytes = static_cast<int32_t>(bits.size());
    g.gr_first_row = 0;
    g.gr_last_row = static_cast<uint16_t>(height - 1);
    g.gr_stride = width;
    g.gr_xscale = 65536;
    g.gr_yscale = 65536;
    g.gr_cross = cross.data();
    g.gr_cross_size = static_cast<uint16_t>(crossBytes);
  }
  void points(std::vector<uint8_t> p) {
    pts = std::move(p);
    g.gr_points = pts.data();
    g.gr_count = static_cast<uint16_t>(pts.size() / 2);
  }
  int run() { return strokeGlyphRaster(&g); }
  bool at(int r, int c) const {
    int b = r * w + c;
    return (bits[static_cast<size_t>(b / 8)] & (0x80 >> (b % 8))) != 0;
  }
  std::string picture() const {
    std::string s;
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) s += at(r, c) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

std::string grRows(std::initializer_list<const char*> rows) {
  std::string s;
  for (const char* r : rows) s += std::string(r) + "\n";
  return s;
}

// A closed square from (a, a) to (b, b), then a break whose y byte is brk.
std::vector<uint8_t> grSquare(uint8_t a, uint8_t b, uint8_t brk) {
  return {a, a, b, a, b, b, a, b, 255, brk};
}

TEST(GlyphRaster, NoPointsDrawNothingAndARectangleFillsInsideAndBorder) {
  GrCanvas none(8, 4);
  none.points({});
  EXPECT_EQ(none.run(), 0);
  EXPECT_EQ(none.picture(), grRows({"........", "........", "........", "........"}));

  GrCanvas rect(10, 8);
  rect.points({2, 1, 7, 1, 7, 5, 2, 5});
  EXPECT_EQ(rect.run(), 0);
  EXPECT_EQ(rect.picture(), grRows({"..........", "..######..", "..######..", "..######..", "..######..",
                                    "..######..", "..........", ".........."}));
  EXPECT_EQ(rect.g.gr_first_row, 0);

  // A triangle: its slanted side is walked dot by dot and the inside filled.
  GrCanvas tri(8, 6);
  tri.points({0, 0, 5, 5, 0, 5});
  tri.run();
  EXPECT_EQ(tri.picture(), grRows({"#.......", "##......", "###.....", "####....", "#####...", "######.."}));
}

TEST(GlyphRaster, LeadInAndSlantShiftTheRows) {
  struct {
    int slanted;
    double slope;
    int base, row, expect;
  } cases[] = {
      {1, 0.2125, 20, 10, 2},    // ten rows above the base: 2.125 rounds to 2
      {1, 0.2125, 20, 20, 0},    // the base row stays
      {1, 0.25, 20, 10, 3},      // 2.5: halves away from zero
      {1, 0.25, 10, 20, -3},     // below the base, to the left
      {0, 0.2125, 20, 10, 0},    // not slanted
  };
  for (const auto& c : cases) {
    GlyphRaster g{};
    g.gr_slanted = static_cast<int16_t>(c.slanted);
    g.gr_slope = c.slope;
    g.gr_slant_base = static_cast<uint16_t>(c.base);
    EXPECT_EQ(rasterSlantOffset(4, &g, c.row), 4 + c.expect) << c.slope << " " << c.base << " " << c.row;
  }

  // A bar two columns wide from row 0 to row 10, slanted about row 10: the top
  // row moves two columns right, the bottom row stays.
  GrCanvas bar(8, 11);
  bar.points({0, 0, 1, 0, 1, 10, 0, 10});
  bar.g.gr_slanted = 1;
  bar.g.gr_slope = GLYPH_ITALIC_SLOPE;
  bar.g.gr_slant_base = 10;
  bar.run();
  EXPECT_TRUE(bar.at(0, 2) && bar.at(0, 3) && !bar.at(0, 0) && !bar.at(0, 4));
  EXPECT_TRUE(bar.at(10, 0) && bar.at(10, 1) && !bar.at(10, 2));

  // The lead-in (signed byte 0 of the record) shifts every column, unless the
  // record says not to.
  const uint8_t lead[12] = {3};
  const uint8_t back[12] = {static_cast<uint8_t>(-1)};
  GrCanvas led(8, 3), skip(8, 3), left(8, 3);
  for (GrCanvas* c : {&led, &skip, &left}) c->points({1, 0, 2, 0, 2, 2, 1, 2});
  led.g.gr_char = lead;
  skip.g.gr_char = lead;
  skip.g.gr_no_lead = 1;
  left.g.gr_char = back;
  led.run();
  skip.run();
  left.run();
  EXPECT_EQ(led.picture(), grRows({"....##..", "....##..", "....##.."}));
  EXPECT_EQ(skip.picture(), grRows({".##.....", ".##.....", ".##....."}));
  EXPECT_EQ(left.picture(), grRows({"##......", "##......", "##......"}));
}

TEST(GlyphRaster, GroupsNeverCancelAndOverlapsInAGroupStayEmpty) {
  // Two squares overlapping in rows and columns 4 to 9.
  for (uint8_t brk : {uint8_t{17}, uint8_t{16}, uint8_t{0}}) {
    GrCanvas c(16, 16);
    std::vector<uint8_t> p = grSquare(0, 9, brk), q = grSquare(4, 13, 0);
    p.insert(p.end(), q.begin(), q.end());
    c.points(p);
    ASSERT_EQ(c.run(), 0);
    const bool apart = (brk & 0x10) != 0;
    for (int r = 0; r < 16; ++r)
      for (int col = 0; col < 16; ++col) {
        bool inA = r <= 9 && col <= 9, inB = r >= 4 && r <= 13 && col >= 4 && col <= 13;
        bool border = (inA && (r == 0 || r == 9 || col == 0 || col == 9)) ||
                      (inB && (r == 4 || r == 13 || col == 4 || col == 13));
        bool inside = apart ? (inA || inB) : ((inA != inB) || border);
        EXPECT_EQ(c.at(r, col), inside) << "break " << int(brk) << " at " << r << "," << col << "\n" << c.picture();
      }
  }
}

TEST(GlyphRaster, ASidewaysGlyphSwapsRowsAndColumns) {
  // An L: a tall bar with a foot to the right.
  const std::vector<uint8_t> ell = {0, 0, 1, 0, 1, 4, 4, 4, 4, 5, 0, 5};
  GrCanvas up(8, 8), side(8, 8);
  up.points(ell);
  side.points(ell);
  side.g.gr_sideways = 1;
  up.run();
  side.run();
  EXPECT_EQ(up.picture(), grRows({"##......", "##......", "##......", "##......", "#####...", "#####...",
                                  "........", "........"}));
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(side.at(r, c), up.at(c, r)) << r << "," << c;

  // Sideways, the lead-in moves the rows; a first row above 0 lends it.
  const uint8_t lead[12] = {2};
  GrCanvas moved(8, 8);
  moved.points({0, 0, 1, 0, 1, 1, 0, 1});
  moved.g.gr_sideways = 1;
  moved.g.gr_char = lead;
  moved.run();
  EXPECT_EQ(moved.picture(), grRows({"........", "........", "##......", "##......", "........", "........",
                                     "........", "........"}));
}

void* grNoMemory(size_t) { return nullptr; }

TEST(GlyphRaster, NoEdgeTableAnswers7AndDrawsNothing) {
  GrCanvas c(8, 8);
  c.points({0, 0, 5, 0, 5, 5, 0, 5});
  auto saved = strokeGlyphAlloc;
  strokeGlyphAlloc = grNoMemory;
  EXPECT_EQ(c.run(), GLYPH_RASTER_NO_MEMORY);
  strokeGlyphAlloc = saved;
  for (uint8_t byte : c.bits) EXPECT_EQ(byte, 0);
}

TEST(GlyphRaster, NothingIsWrittenOutsideTheRasterOrTheCrossingBuffer) {
  // A glyph far larger than the raster, the crossing buffer and the rows the
  // caller allows; every buffer is exactly its size, so the sanitizers see a
  // stray write. Dots beyond a row's stride never spill into the next row.
  struct {
    double scale;
    int crossBytes;
    uint16_t first, last;
    int32_t colOffset;
  } cases[] = {{65536 * 4.0, 4, 0, 5, 0}, {65536 * 40.0, 1, 2, 300, 3}, {-65536 * 3.0, 8, 0, 5, -2},
               {65536.0, 0, 0, 5, 0},     {65536 * 2.0, 6, 0, 5, 100}};
  for (const auto& k : cases) {
    GrCanvas c(6, 6, k.crossBytes);
    if (k.crossBytes == 0) c.g.gr_cross = nullptr;
    c.points({0, 0, 254, 0, 254, 254, 0, 254, 255, 17, 10, 10, 200, 100, 10, 200});
    c.g.gr_yscale = k.scale;
    c.g.gr_xscale = k.scale;
    c.g.gr_first_row = k.first;
    c.g.gr_last_row = k.last;
    c.g.gr_col_offset = k.colOffset;
    EXPECT_EQ(c.run(), 0);
  }
  // Drawn columns end at the row's stride: a square wider than the raster
  // fills rows up to the stride and no further.
  GrCanvas wide(4, 3);
  wide.points({1, 0, 9, 0, 9, 1, 1, 1});
  wide.run();
  EXPECT_EQ(wide.picture(), grRows({".###", ".###", "...."}));
}

}  // namespace glyphras_test
