// The bitmap drawing device: what it reports, where pixels land in the stored
// rows, lines, patterned spans, the clip, and its behaviour once the bitmap
// is freed; also a session opened on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdrec_support.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"

namespace {
class BitmapDevice : public GraphicsTest {
 protected:
  void TearDown() override {
    dibFree(bitmap);
    GraphicsTest::TearDown();
  }
  void open(int w, int h) {
    bitmap = dibCreate16(w, h);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(dibDeviceOpen(bitmap), 1);
  }
  // The picture as rows of hexadecimal digits, top row first.
  std::string picture() const {
    std::string out;
    for (int y = bitmap->height - 1; y >= 0; --y) {
      for (int x = 0; x < bitmap->width; ++x) out += "0123456789ABCDEF"[gdCurrent->gd_read_pixel(x, y)];
      out += '\n';
    }
    return out;
  }
  GioDib* bitmap = nullptr;
};

TEST_F(BitmapDevice, DescribesItsBitmap) {
  open(2, 2);
  EXPECT_EQ(gdCurrent, &dibDeviceDriver);
  int16_t d[GD_DESCRIPTION], caps[GD_CAPS], cc[GD_COLOUR_CAPS];
  gdCurrent->gd_get_description(d);
  EXPECT_EQ(std::vector<int16_t>(d, d + GD_DESCRIPTION),
            (std::vector<int16_t>{1, 1, 1, 0, 0, 0, 1, 1, 10000, 7500, 0}));
  gdCurrent->gd_get_caps(caps);
  EXPECT_EQ(std::vector<int16_t>(caps, caps + GD_CAPS), (std::vector<int16_t>{1, 1, 1, -10, 6, 0}));
  gdCurrent->gd_get_colour_caps(cc);
  EXPECT_EQ(std::vector<int16_t>(cc, cc + GD_COLOUR_CAPS), (std::vector<int16_t>{16, 16, 16, 0, 0, 0, 0, 0}));
  // Colour records get red, green, blue and 0; the index bytes stay.
  ColourRec recs[2] = {{9, 9, 9, 9, 77}, {9, 9, 9, 9, 78}};
  gdCurrent->gd_get_colours(5, 2, recs);
  EXPECT_EQ(recs[0].red, 96);
  EXPECT_EQ(recs[0].blue, 128);
  EXPECT_EQ(recs[0].spare, 0);
  EXPECT_EQ(recs[0].index, 77);
  EXPECT_EQ(recs[1].green, 80);
  // The bitmap keeps the standard table, which differs from the device's.
  EXPECT_EQ(bitmap->colours[4 * 8], 64);
}

TEST_F(BitmapDevice, PixelsLandInTheStoredRows) {
  open(2, 2);
  ColourRec five{0, 0, 0, 0, 5}, big{0, 0, 0, 0, 21};
  gdCurrent->gd_point(0, 0, &five);
  EXPECT_EQ(bitmap->pixels[0], 0x50);  // the bottom-left pixel: high nibble of the first stored row
  EXPECT_EQ(gdCurrent->gd_read_pixel(0, 0), 5);
  EXPECT_EQ(gdCurrent->gd_read_pixel(1, 0), 0);
  gdCurrent->gd_point(1, 1, &big);
  EXPECT_EQ(gdCurrent->gd_read_pixel(1, 1), 5);  // only the low four bits are stored
  EXPECT_EQ(bitmap->pixels[bitmap->rowBytes], 0x05);
  gdCurrent->gd_point(0, 1, nullptr);            // the line colour
  EXPECT_EQ(gdCurrent->gd_read_pixel(0, 1), 1);
  EXPECT_EQ(gdCurrent->gd_read_pixel(5, 0), 0);  // outside
  gdCurrent->gd_point(-1, 0, &five);             // ignored
  gdCurrent->gd_point(2, 0, &five);
  EXPECT_EQ(picture(), "15\n50\n");
}

TEST_F(BitmapDevice, LinesPutOnePixelAStep) {
  struct Case {
    int w, h, x0, y0, x1, y1;
    const char* picture;
  } cases[] = {
      {4, 2, 0, 0, 3, 1, "0011\n1100\n"},
      {4, 2, 3, 1, 0, 0, "0011\n1100\n"},
      {2, 4, 0, 0, 1, 3, "01\n01\n10\n10\n"},
      {3, 3, 1, 1, 1, 1, "000\n010\n000\n"},
      {5, 1, -2, 0, 2, 0, "11100\n"},
  };
  for (const Case& c : cases) {
    bitmap = dibFree(bitmap);
    open(c.w, c.h);
    gdCurrent->gd_line(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(picture(), c.picture) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
}

TEST_F(BitmapDevice, SpansPaintPatternBitsAndGaps) {
  open(12, 2);
  const GdDriver* d = gdCurrent;
  d->gd_set_fill_style(2);
  d->gd_set_fill_index(2);  // vertical hatch: one column in eight
  d->gd_set_fill_colour(4, 0, 0);
  d->gd_set_aux_colour(7, 0, 0);
  d->gd_set_transparency(0);
  d->gd_span(0, 0, 11);
  EXPECT_EQ(picture(), "000000000000\n477747774777\n");
  // Transparent gaps keep what was there.
  d->gd_set_fill_colour(9, 0, 0);
  d->gd_set_transparency(1);
  d->gd_span(1, 0, 11);
  d->gd_span(0, 2, 9);
  EXPECT_EQ(picture(), "900090009000\n477797779777\n");
  // Indexes outside -10..6 change nothing; -10 is taken.
  d->gd_set_fill_index(-11);
  d->gd_set_fill_index(7);
  d->gd_set_fill_colour(3, 0, 0);
  d->gd_span(1, 0, 11);
  EXPECT_EQ(picture(), "300030003000\n477797779777\n");
  d->gd_set_fill_index(-10);  // rows 88 99 AA CC ...: row 1 is 99
  d->gd_span(1, 0, 7);
  EXPECT_EQ(picture(), "300330033000\n477797779777\n");
  // Solid: every column, whatever the pattern.
  d->gd_set_fill_style(1);
  d->gd_span(0, 1, 10);
  EXPECT_EQ(picture(), "300330033000\n433333333337\n");
}

TEST_F(BitmapDevice, ClearAndDrawingKeepToTheClip) {
  open(8, 8);
  const GdDriver* d = gdCurrent;
  d->gd_clear(1, 0, 1, 2, 0, 0);
  d->gd_set_clip_rect(2, 2, 5, 5);
  d->gd_clear(1, 0, 1, 9, 0, 0);
  int nines = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) nines += d->gd_read_pixel(x, y) == 9;
  EXPECT_EQ(nines, 16);
  EXPECT_EQ(d->gd_read_pixel(2, 2), 9);
  EXPECT_EQ(d->gd_read_pixel(5, 5), 9);
  EXPECT_EQ(d->gd_read_pixel(6, 5), 2);
  d->gd_line(0, 3, 7, 3);
  d->gd_span(4, 0, 7);
  EXPECT_EQ(picture(),
            "22222222\n22222222\n22999922\n22111122\n22111122\n22999922\n22222222\n22222222\n");
  // Clip off: the whole bitmap, and clear kinds other than 1 do nothing.
  d->gd_set_clip_mode(0);
  d->gd_clear(0, 0, 1, 4, 0, 0);
  EXPECT_EQ(d->gd_read_pixel(0, 0), 2);
  d->gd_clear(1, 0, 0, 4, 0, 0);  // no colour given: colour 0
  EXPECT_EQ(d->gd_read_pixel(0, 0), 0);
  // A reset makes the last clear colour the colour of the gaps.
  d->gd_clear(1, 0, 1, 6, 0, 0);
  d->gd_reset();
  d->gd_set_fill_colour(0, 0, 0);
  d->gd_span(1, 0, 7);        // solid
  d->gd_set_fill_style(2);    // pattern 1: its row 1 has no bit set
  d->gd_set_fill_colour(1, 0, 0);
  d->gd_set_transparency(0);
  d->gd_span(1, 0, 3);
  EXPECT_EQ(picture().substr(54, 9), "66660000\n");
}

TEST_F(BitmapDevice, AFreedBitmapIsNeverTouched) {
  open(4, 4);
  const GdDriver* d = gdCurrent;
  ColourRec c{0, 0, 0, 0, 3};
  d->gd_point(1, 1, &c);
  bitmap = dibFree(bitmap);
  EXPECT_EQ(dibDeviceBitmap(), nullptr);
  EXPECT_EQ(gdCurrent, &dibDeviceDriver);  // still current, but detached
  d->gd_point(1, 1, &c);
  d->gd_line(0, 0, 3, 3);
  d->gd_span(0, 0, 3);
  d->gd_clear(1, 0, 1, 5, 0, 0);
  d->gd_set_clip_rect(0, 0, 3, 3);
  d->gd_reset();
  EXPECT_EQ(d->gd_read_pixel(1, 1), 0);
  // A bitmap of another depth is not drawn into either.
  GioDib* wide = dibCreate(4, 4, 8);
  EXPECT_EQ(dibDeviceOpen(wide), 0);
  d->gd_clear(1, 0, 1, 5, 0, 0);
  EXPECT_EQ(wide->pixels[0], 0);
  dibFree(wide);
}

TEST_F(BitmapDevice, ASessionClearsToTheNearestWhite) {
  open(6, 4);
  ASSERT_EQ(cgiSessionOpen(1), 1);
  EXPECT_EQ(picture(), "FFFFFF\nFFFFFF\nFFFFFF\nFFFFFF\n");
  CgiRect extent{0, 0, 599, 399};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&extent, 0, 0), 1);
  ColourRec red{255, 0, 0, 0, 0};
  cgiLive.cgiColourMode(1);
  cgiLive.cgiBackgroundColour(&red);
  cgiLive.cgiBeginBody(0);
  EXPECT_EQ(picture(), "CCCCCC\nCCCCCC\nCCCCCC\nCCCCCC\n");
  EXPECT_EQ(cgiLive.cgiClose(), 1);
}
}  // namespace
