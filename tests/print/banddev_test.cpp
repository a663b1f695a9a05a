// The raster band device: its halftone cell, grey-level runs by threshold
// matrix and random dither, solid colour runs, hatch patterns (transparent and
// opaque, turned), the fill index and reference point, lines with clipping,
// the band checks, and a metafile rendered band by band equal to one render
// of the whole picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/user_library.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "print/drivers/banddev.h"
#include "supervisor/base/state.h"
#include "prrec_support.h"

namespace {

// A band of a one-plane (or colour) printer over its own buffer.
struct Band {
  explicit Band(int width, int height, int planes = 1, int pens = 16) : rows(height) {
    pens_.resize(static_cast<size_t>(pens));
    for (int i = 0; i < pens; ++i) {
      pens_[static_cast<size_t>(i)][0] = static_cast<uint16_t>(i);
      pens_[static_cast<size_t>(i)][1] = static_cast<uint16_t>(i & 1 ? 100 : 0);
      pens_[static_cast<size_t>(i)][2] = static_cast<uint16_t>(i & 2 ? 100 : 0);
      pens_[static_cast<size_t>(i)][3] = static_cast<uint16_t>(i & 4 ? 100 : 0);
    }
    table = PrPenTable{static_cast<uint16_t>(planes), static_cast<uint16_t>(pens),
                       reinterpret_cast<uint16_t(*)[4]>(pens_.data())};
    const int rowBytes = (width + 7) / 8;
    buf.assign(static_cast<size_t>(rowBytes * height * planes), 0);
    g = GmdBand{};
    g.gm_width = static_cast<uint16_t>(width);
    g.gm_height = static_cast<uint16_t>(height);
    g.gm_pens = &table;
    g.gm_buf = buf.data();
    g.gm_plane_size = static_cast<uint16_t>(rowBytes * height);
    g.gm_top = 0, g.gm_bottom = static_cast<int16_t>(height - 1);
    g.gm_left = 0, g.gm_right = static_cast<int16_t>(width - 1);
    g.gm_row_bytes = static_cast<uint16_t>(rowBytes);
    g.gm_base_y = static_cast<uint16_t>(height - 1);
    g.gm_seed = GMD_SEED;
    gmdMakeCurrent(&g);
  }
  // Dot pairs, then the reset that picks the cell.
  void reset(int vcell = 1, int vdot = 1, int hcell = 1, int hdot = 1) {
    g.gm_vcell = static_cast<uint16_t>(vcell), g.gm_vdot = static_cast<uint16_t>(vdot);
    g.gm_hcell = static_cast<uint16_t>(hcell), g.gm_hdot = static_cast<uint16_t>(hdot);
    gmdReset();
  }
  // The bytes of the buffer row holding device row y, plane p.
  std::vector<uint8_t> row(int y, int plane = 0) const {
    const size_t at = static_cast<size_t>(g.gm_plane_size * plane + (g.gm_base_y - y) * g.gm_row_bytes);
    return std::vector<uint8_t>(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(at + g.gm_row_bytes));
  }
  int rows;
  GmdBand g;
  PrPenTable table{};
  std::vector<std::array<uint16_t, 4>> pens_;
  std::vector<uint8_t> buf;
};

class BandDevice : public PrintTest {
 protected:
  void TearDown() override {
    gmdDitherChoice = 0;
    gmdCurrent = nullptr;
    gdCurrent = &gdIdle;
    PrintTest::TearDown();
  }
};

TEST_F(BandDevice, TheHalftoneCellFollowsTheDotPairs) {
  struct Case {
    int vcell, vdot, hcell, hdot, w, h;
  } cases[] = {{1, 1, 1, 1, 1, 1}, {10, 3, 10, 3, 2, 2}, {10, 3, 1, 1, 1, 1}, {0, 5, 10, 10, 1, 1}, {10, 2, 10, 2, 3, 3}};
  for (const Case& c : cases) {
    Band b(16, 4);
    b.reset(c.vcell, c.vdot, c.hcell, c.hdot);
    EXPECT_EQ(b.g.gm_cell_w, c.w) << c.vdot << "/" << c.vcell;
    EXPECT_EQ(b.g.gm_cell_h, c.h) << c.vdot << "/" << c.vcell;
    EXPECT_EQ(b.g.gm_cell_x, c.w / 2);
    EXPECT_EQ(b.g.gm_cell_y, c.h / 2);
  }
}

TEST_F(BandDevice, GreyLevelsByTheThresholdMatrix) {
  Band b(32, 4);
  b.reset();
  EXPECT_EQ(b.g.gm_max_colour, 16);
  // Level 8 on device row 0 with matrix 0 (0 8 2 10): every other dot.
  b.g.gm_fill_colour = 8;
  gmdSpan(0, 0, 31);
  EXPECT_EQ(b.row(0), (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x55}));
  // Level 0 sets every cell dot, 16 clears them.
  b.g.gm_fill_colour = 0;
  gmdSpan(1, 0, 31);
  EXPECT_EQ(b.row(1), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  b.g.gm_fill_colour = 16;
  gmdSpan(1, 4, 27);
  EXPECT_EQ(b.row(1), (std::vector<uint8_t>{0xF0, 0x00, 0x00, 0x0F}));
  // Row 1 of matrix 2 (3 11 15 7) at level 10: the dots whose value is 10 or more.
  gmdDitherChoice = 2;
  b.reset();
  b.g.gm_fill_colour = 10;
  gmdSpan(1, 0, 7);
  EXPECT_EQ(b.row(1)[0], 0x66);
  // A 2 x 2 cell keeps its one dot at (1, 1): rows between cell rows are cleared.
  Band c(16, 4);
  c.reset(10, 3, 10, 3);
  c.g.gm_fill_colour = 0;
  for (int y = 0; y < 4; ++y) gmdSpan(y, 0, 15);
  EXPECT_EQ(c.row(0), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(c.row(1), (std::vector<uint8_t>{0x55, 0x55}));
  EXPECT_EQ(c.row(3), (std::vector<uint8_t>{0x55, 0x55}));
}

TEST_F(BandDevice, TheRandomDitherRepeatsFromItsSeed) {
  gmdDitherChoice = 7;
  std::vector<uint8_t> first;
  for (int pass = 0; pass < 2; ++pass) {
    Band b(64, 8);
    b.reset();
    b.g.gm_seed = GMD_SEED;
    b.g.gm_fill_colour = 8;
    for (int y = 0; y < 8; ++y) gmdSpan(y, 0, 63);
    if (pass == 0) first = b.buf;
    else EXPECT_EQ(b.buf, first);
    // Some dots set, some not: a level in the middle of the range.
    int set = 0;
    for (uint8_t byte : b.buf) set += __builtin_popcount(byte);
    EXPECT_GT(set, 64 * 8 / 4);
    EXPECT_LT(set, 64 * 8 * 3 / 4);
  }
}

TEST_F(BandDevice, ColourRunsWriteEveryPlaneByItsBit) {
  Band b(16, 2, 3, 8);
  b.reset();
  EXPECT_EQ(b.g.gm_planes, 3);
  EXPECT_EQ(b.g.gm_max_colour, 7);
  gmdDriver.gd_set_fill_colour(5, 0, 0);
  gmdSpan(0, 2, 9);
  EXPECT_EQ(b.row(0, 0), (std::vector<uint8_t>{0x3F, 0xC0}));
  EXPECT_EQ(b.row(0, 1), (std::vector<uint8_t>{0x00, 0x00}));
  EXPECT_EQ(b.row(0, 2), (std::vector<uint8_t>{0x3F, 0xC0}));
  gmdDriver.gd_set_fill_colour(9, 0, 0);  // past the pens: kept at 5
  EXPECT_EQ(b.g.gm_fill_colour, 5);
  ColourRec table[8] = {};
  gmdDriver.gd_get_colours(0, 8, table);
  EXPECT_EQ(table[5].red, 255);
  EXPECT_EQ(table[5].green, 0);
  EXPECT_EQ(table[5].blue, 255);
  EXPECT_EQ(gmdDriver.gd_read_pixel(3, 0), 0);
}

TEST_F(BandDevice, HatchPatternsTransparentOpaqueAndTurned) {
  struct Case {
    int index, rotation, pattern;
  } cases[] = {{3, 0, 2}, {1, 0, 0}, {6, 0, 5}, {-1, 0, 6}, {-10, 0, 15}, {0, 0, 0}, {7, 0, 0}, {-11, 0, 0},
               {3, 1, 3}, {2, 3, 0}, {-2, 1, 6}, {5, 2, 4}};
  for (const Case& c : cases) {
    Band b(8, 8);
    b.reset();
    b.g.gm_rotation = static_cast<int16_t>(c.rotation);
    gmdFillIndex(c.index);
    EXPECT_EQ(b.g.gm_hatch, c.pattern) << c.index << " " << c.rotation;
  }
  // Pattern 0 (one line across every eight rows), square cells.
  Band b(16, 8);
  b.reset();
  gmdFillIndex(1);
  gmdDriver.gd_set_fill_style(3);
  b.g.gm_fill_colour = 0;
  std::fill(b.buf.begin(), b.buf.end(), 0xA5);
  // Transparent: the row whose pattern byte is 0 keeps the band; the line
  // row sets its dots.
  gmdSpan(1, 0, 15);
  EXPECT_EQ(b.row(1), (std::vector<uint8_t>{0xA5, 0xA5}));
  gmdSpan(0, 0, 15);
  EXPECT_EQ(b.row(0), (std::vector<uint8_t>{0xFF, 0xFF}));
  // Opaque: the gap row is cleared.
  gmdDriver.gd_set_transparency(0);
  b.g.gm_aux_colour = 16;
  gmdSpan(1, 0, 15);
  EXPECT_EQ(b.row(1), (std::vector<uint8_t>{0, 0}));
  // Pattern 1 (a vertical line every eight columns) moved by the reference point.
  gmdFillIndex(2);
  gmdFillRef(-3, 0);
  EXPECT_EQ(b.g.gm_ref_x, -3);
  gmdSpan(2, 0, 15);
  EXPECT_EQ(b.row(2), (std::vector<uint8_t>{0x04, 0x04}));
  gmdFillRef(-1, -1);
  EXPECT_EQ(b.g.gm_ref_x, -1);
  EXPECT_EQ(b.g.gm_ref_y, -1);
}

TEST_F(BandDevice, LinesAndPointsAreClippedToTheBand) {
  Band b(16, 16);
  b.reset();
  EXPECT_EQ(b.g.gm_line_colour, 1);
  gmdLine(0, 0, 15, 15);  // a diagonal, wholly inside
  for (int y = 0; y < 16; ++y) {
    std::vector<uint8_t> want(2, 0);
    want[static_cast<size_t>(y / 8)] = static_cast<uint8_t>(0x80 >> (y % 8));
    EXPECT_EQ(b.row(y), want) << y;
  }
  Band c(16, 16);
  c.reset();
  gmdDriver.gd_set_clip_rect(4, 0, 11, 15);
  gmdLine(-20, 3, 40, 3);  // crosses the clip: only its inside dots
  EXPECT_EQ(c.row(3), (std::vector<uint8_t>{0x0F, 0xF0}));
  gmdLine(20, 0, 30, 9);  // wholly right of it: nothing
  gmdLine(0, 5, 2, 14);   // wholly left of it
  gmdDriver.gd_set_line_colour(16, 0, 0);  // white clears on a one-plane printer
  gmdLine(5, 3, 6, 3);
  EXPECT_EQ(c.row(3), (std::vector<uint8_t>{0x09, 0xF0}));
  int set = 0;
  for (uint8_t byte : c.buf) set += __builtin_popcount(byte);
  EXPECT_EQ(set, 6);
}

TEST_F(BandDevice, BandsOutsideThePictureOrLargerThanTheBufferAreRefused) {
  Band b(16, 16);
  b.g.gm_bottom = 16;
  EXPECT_EQ(gmdBandRender(&b.g), GMD_MSG_OUTSIDE);
  b.g.gm_bottom = 15;
  b.g.gm_left = -1;
  EXPECT_EQ(gmdBandRender(&b.g), GMD_MSG_OUTSIDE);
  b.g.gm_left = 0;
  b.g.gm_right = 16;
  EXPECT_EQ(gmdBandRender(&b.g), GMD_MSG_OUTSIDE);
  b.g.gm_right = 15;
  b.g.gm_plane_size = 31;  // 16 rows of 2 bytes do not fit
  EXPECT_EQ(gmdBandRender(&b.g), GMD_MSG_SHORT);
}

// A picture: a filled square (black, or the grey given) and a black line
// across, written by the metafile driver (in direct colour for a grey).
int writePicture(const std::string& path, uint8_t grey = 0) {
  const int32_t settings = SysSettings[SET_GRAPHICS];
  if (grey) SysSettings[SET_GRAPHICS] |= GFX_DIRECT_METAFILE;
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{0, 0, 999, 999, 255, 255, 255, 1, 0, path.c_str()};
  int ok = 0;
  if (cgiLive.cgiDeviceOpen(&rec)) {
    if (cgiLive.cgiOpen()) {
      cgiLive.cgiBeginBody(0);
      if (grey) cgiLive.cgiColourMode(1);
      CgiRect e{0, 0, 999, 999};
      cgiLive.cgiVdcExtent(&e, 0, 0);
      const ColourRec black{0, 0, 0, 0, 0}, fill{grey, grey, grey, 0, 0};
      cgiLive.cgiFillColour(&fill);
      cgiLive.cgiLineColour(&black);
      cgiLive.cgiInteriorStyle(1);
      CgiPoint square[4] = {{200, 200}, {600, 200}, {600, 600}, {200, 600}};
      cgiLive.cgiPolygon(4, square);
      CgiPoint line[2] = {{0, 800}, {999, 800}};
      cgiLive.cgiPolyline(2, line);
      cgiLive.cgiClose();
    }
    ok = cgiLive.cgiDeviceClose();
  }
  cgiLive.cgiDeviceClose = nullptr;
  cgiLive.cgiDeviceOpen = nullptr;
  cgiLoadHandlers();
  gdCurrent = &gdIdle;
  SysSettings[SET_GRAPHICS] = settings;
  return ok;
}

// The picture of a metafile rendered through the hooks in bands of the rows
// given, 100 x 100 dots: the page's rows one after the other, 13 bytes each.
std::vector<uint8_t> renderPicture(const std::string& cgm, int bandRows) {
  Band b(100, 100);
  b.g.gm_file = cgm.c_str();
  b.g.gm_vres = b.g.gm_hres = 100;
  b.g.gm_vcell = b.g.gm_vdot = b.g.gm_hcell = b.g.gm_hdot = 1;
  cgiLoadHandlers();
  gmdHooksInstall();
  EXPECT_EQ(gmdOpenHook(&b.g), 0);
  EXPECT_EQ(b.g.gm_extent[2], 999);
  std::vector<uint8_t> page;
  std::vector<uint8_t> band(static_cast<size_t>(13 * bandRows));
  for (int top = 0; top < 100; top += bandRows) {
    std::fill(band.begin(), band.end(), 0);
    b.g.gm_buf = band.data();
    b.g.gm_plane_size = static_cast<uint16_t>(band.size());
    b.g.gm_top = static_cast<int16_t>(top);
    b.g.gm_bottom = static_cast<int16_t>(std::min(99, top + bandRows - 1));
    EXPECT_EQ(gmdBandHook(&b.g), 0) << top;
    page.insert(page.end(), band.begin(), band.begin() + 13 * (b.g.gm_bottom - top + 1));
  }
  EXPECT_EQ(gmdCloseHook(&b.g), 0);
  cgiLoadHandlers();
  return page;
}

TEST_F(BandDevice, APictureRenderedBandByBandEqualsOneRender) {
  const std::string dir = testing::TempDir() + "banddev_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string cgm = dir + "/pic.cgm";
  LibraryScope lib;  // the metafile writer's templates
  ASSERT_EQ(writePicture(cgm), 1);
  const std::vector<uint8_t> whole = renderPicture(cgm, 100), banded = renderPicture(cgm, 24);
  EXPECT_EQ(banded, whole);
  // The square covers object rows 40 to 80 and columns 20 to 60; the line
  // lies on row 20 across the whole width.
  auto dot = [&](int row, int col) { return (whole[static_cast<size_t>(row * 13 + col / 8)] >> (7 - col % 8)) & 1; };
  EXPECT_EQ(dot(60, 40), 1);
  EXPECT_EQ(dot(60, 10), 0);
  EXPECT_EQ(dot(90, 40), 0);
  int lineDots = 0;
  for (int r = 18; r <= 22; ++r)
    for (int c = 0; c < 100; ++c) lineDots += dot(r, c);
  EXPECT_GE(lineDots, 98);
  std::filesystem::remove_all(dir);
}

// The random dither starts again at every picture: a grey square rendered
// twice in the same bands gives the same dots, a mix of set and clear ones.
TEST_F(BandDevice, TheRandomDitherGivesTheSameDotsOnTwoRenders) {
  const std::string dir = testing::TempDir() + "banddev_dither_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string cgm = dir + "/grey.cgm";
  LibraryScope lib;
  ASSERT_EQ(writePicture(cgm, 128), 1);
  gmdDitherChoice = 7;
  const std::vector<uint8_t> first = renderPicture(cgm, 24), second = renderPicture(cgm, 24);
  EXPECT_EQ(second, first);
  // Inside the square (object rows 45 to 75, columns 25 to 55) about half the
  // dots are set, not in a repeating matrix.
  int set = 0, total = 0;
  for (int r = 45; r <= 75; ++r)
    for (int c = 25; c <= 55; ++c, ++total) set += (first[static_cast<size_t>(r * 13 + c / 8)] >> (7 - c % 8)) & 1;
  EXPECT_GT(set, total / 4);
  EXPECT_LT(set, total * 3 / 4);
  gmdDitherChoice = 0;
  EXPECT_NE(renderPicture(cgm, 24), first);
  std::filesystem::remove_all(dir);
}

}  // namespace
