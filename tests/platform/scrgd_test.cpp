// The screen's graphics driver on the headless framebuffer: y grows upward
// from the bottom pixel row, pixels read back, patterns, the clip and print
// preview's limit, clears; and under Xvfb a filled rectangle shows in a
// screenshot of the real window.
#include "cells_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/gd.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/scrgd.h"
#include "tests/common/need_tool.h"

namespace {
class ScreenDriver : public CellsScreen {
 protected:
  void SetUp() override {
    CellsScreen::SetUp();
    EXPECT_EQ(gdSelectScreen(42), 42);
    d = gdCurrent;
    ASSERT_EQ(d, &gioScreenDriver);
    d->gd_open();
    width = gioAreaWidth();
    height = gioAreaHeight();
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 20);
  }
  void TearDown() override {
    d->gd_close();
    gdCurrent = &gdIdle;
    CellsScreen::TearDown();
  }
  // The framebuffer colour at a device point (y up from the bottom row).
  HostColour at(int x, int y) { return pixel(x, height - 1 - y); }
  const GdDriver* d = nullptr;
  int width = 0, height = 0;
};

const HostColour RED = 0xFF0000, GREEN = 0x00FF00;

TEST_F(ScreenDriver, DescribesTheDrawingArea) {
  int16_t desc[GD_DESCRIPTION], cc[GD_COLOUR_CAPS], caps[GD_CAPS];
  d->gd_get_description(desc);
  EXPECT_EQ(desc[GD_DESC_X1], width - 1);
  EXPECT_EQ(desc[GD_DESC_Y1], height - 1);
  // The physical size follows the pixels (square): the longer side 10000.
  EXPECT_EQ(std::max(desc[GD_DESC_WIDTH], desc[GD_DESC_HEIGHT]), 10000);
  EXPECT_NEAR(double(desc[GD_DESC_WIDTH]) / desc[GD_DESC_HEIGHT], double(width) / height, 0.002);
  d->gd_get_colour_caps(cc);
  EXPECT_EQ(std::vector<int16_t>(cc, cc + GD_COLOUR_CAPS), (std::vector<int16_t>{16, 16, 16, 2, 0, 0, 0, 0}));
  d->gd_get_caps(caps);
  EXPECT_EQ(std::vector<int16_t>(caps, caps + GD_CAPS), (std::vector<int16_t>{1, 1, 1, -10, 6, 0}));
  ColourRec recs[2];
  d->gd_get_colours(14, 2, recs);
  EXPECT_EQ(recs[0].red, 255);
  EXPECT_EQ(recs[0].blue, 0);
  EXPECT_EQ(recs[1].spare, 1);
  EXPECT_EQ(recs[1].index, 0);
}

TEST_F(ScreenDriver, LinesAndPointsCountFromTheBottomRow) {
  d->gd_set_line_colour(255, 0, 0);
  d->gd_line(0, 0, 10, 0);
  EXPECT_EQ(count(RED, 0, height - 1, 12, height), 10);  // the bottom pixel row
  EXPECT_EQ(count(RED, 0, 0, width, height - 1), 0);
  ColourRec green{0, 255, 0, 1, 0};
  d->gd_point(7, 5, &green);
  EXPECT_EQ(at(7, 5), GREEN);
  EXPECT_EQ(d->gd_read_pixel(7, 5), static_cast<int32_t>(gioRgb(0, 0xFF00, 0)));
  d->gd_point(8, 5, nullptr);  // the line colour
  EXPECT_EQ(at(8, 5), RED);
}

TEST_F(ScreenDriver, PatternsTakeOnlyTheirIndexes) {
  // Which pixels of a run get the fill colour (the others get the aux colour).
  auto run = [&](int index, HostColour fill) {
    d->gd_set_fill_index(index);
    d->gd_span(3, 0, 15);
    std::vector<bool> set;
    for (int x = 0; x < 16; ++x) set.push_back(at(x, 3) == fill);
    return set;
  };
  d->gd_set_transparency(0);  // paint the gaps
  d->gd_set_fill_style(2);
  d->gd_set_fill_colour(255, 0, 0);
  d->gd_set_aux_colour(0, 255, 0);
  std::vector<bool> first = run(-10, RED);
  int bits = 0;
  for (bool b : first) bits += b;
  EXPECT_GT(bits, 0);
  EXPECT_LT(bits, 16);  // a pattern, not a solid run
  d->gd_set_fill_colour(0, 0, 255);
  d->gd_set_aux_colour(255, 255, 0);
  EXPECT_EQ(run(7, 0x0000FF), first);  // 7 is ignored: -10 stays
  EXPECT_NE(run(1, 0x0000FF), first);  // another index is taken
  d->gd_set_fill_style(1);
  d->gd_set_fill_colour(255, 0, 0);
  d->gd_span(6, 2, 5);
  EXPECT_EQ(count(RED, 2, height - 7, 6, height - 6), 4);
}

TEST_F(ScreenDriver, AClipOutsideTheLimitsDrawsNothing) {
  d->gd_set_fill_colour(255, 0, 0);
  gioScreenLimits(0, 0, 10, 10);
  d->gd_set_clip_rect(50, 50, 60, 60);
  d->gd_fill_rect(0, 0, width - 1, height - 1);
  EXPECT_EQ(count(RED, 0, 0, width, height), 0);
  // Inside the limit the clip is cut to it.
  d->gd_set_clip_rect(5, 5, 60, 60);
  d->gd_fill_rect(0, 0, width - 1, height - 1);
  EXPECT_EQ(count(RED, 0, 0, width, height), 6 * 6);
  EXPECT_EQ(at(5, 5), RED);
  EXPECT_EQ(at(10, 10), RED);
  // Clipping off: everywhere.
  gioScreenLimitsOn(0);
  d->gd_set_clip_mode(0);
  d->gd_fill_rect(20, 20, 29, 24);
  EXPECT_EQ(count(RED, 0, 0, width, height), 36 + 50);
}

TEST_F(ScreenDriver, ClearsOnlyWithKindOne) {
  int before = count(GREEN, 0, 0, width, height);
  d->gd_clear(0, 0, 1, 0, 255, 0);
  EXPECT_EQ(count(GREEN, 0, 0, width, height), before);
  d->gd_clear(1, 0, 1, 0, 255, 0);
  EXPECT_EQ(count(GREEN, 0, 0, width, height), width * height);
  d->gd_clear(1, 0, 0, 0, 255, 0);  // no colour given: black
  EXPECT_EQ(count(0x000000, 0, 0, width, height), width * height);
}

// A real window on Xvfb: a rectangle the driver fills shows in a screenshot.
[[noreturn]] void childFillOnScreen(int display) {
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  setenv("KORVE_DISPLAY", "window", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  if (hostInit() != HOST_BACKEND_WINDOW) _exit(20);
  gioLaterReset();
  if (gioAppCreate(nullptr, 1, nullptr) != 1) _exit(21);
  gioRegisterClasses(nullptr);
  scrInit();
  gdSelectScreen(0);
  gdCurrent->gd_open();
  gdCurrent->gd_set_fill_colour(0x12, 0xAB, 0x34);
  gdCurrent->gd_fill_rect(10, 10, 109, 69);
  xvfbShowAndShoot(display);
}

TEST(ScreenDriverX11, AFilledRectangleShowsInTheWindow) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwd")) KORVE_MISSING("Xvfb or xwd is not installed (packages xvfb, x11-apps)");
  std::vector<uint8_t> dump = xvfbShootChild(childFillOnScreen);
  long found = xwdCountColour(dump, 0x12AB34);
  ASSERT_GE(found, 0) << "unexpected xwd form, " << dump.size() << " bytes";
  EXPECT_GE(found, 100L * 60L * 9 / 10);
  EXPECT_LE(found, 100L * 60L);
}
}  // namespace
