// Mapping VDC onto the device through the recording driver: rounding, quarter
// turns, aspect keeping, the clip rectangle and its limit, refused extents,
// saturation, and the corners that make neighbouring rectangles tile.
#include <gtest/gtest.h>

#include "gdrec_support.h"
#include "graphics/cgi/cgi.h"

namespace {
class Mapping : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_EQ(cgiOpen(), 1);
  }
  static void viewport(int x0, int y0, int x1, int y1) {
    CgiRect r{x0, y0, x1, y1};
    ASSERT_EQ(cgiLive.cgiDeviceViewport(&r), 1);
  }
  static int extent(int x0, int y0, int x1, int y1, int keep = 0, int turns = 0) {
    CgiRect r{x0, y0, x1, y1};
    return cgiLive.cgiVdcExtent(&r, keep, turns);
  }
  static GdPoint dev(int x, int y) {
    CgiPoint p{x, y};
    GdPoint out{};
    cgiToDevice(&p, &out);
    return out;
  }
  static std::vector<int> lastClip() {
    std::vector<GdCall> c = gdRecCalls(GD_SET_CLIP_RECT);
    return c.empty() ? std::vector<int>{} : c.back().args;
  }
};

TEST_F(Mapping, RoundsHalvesAwayFromZero) {
  viewport(0, 0, 100, 100);
  CgiRect swapped{1000, 1000, 0, 0};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&swapped, 0, 0), 1);
  EXPECT_EQ(swapped.x0, 0);  // the caller's rectangle is normalised too
  EXPECT_EQ(swapped.x1, 1000);
  struct Case {
    int vdc, device;
  } cases[] = {{5, 1}, {-5, -1}, {4, 0}, {-4, 0}, {15, 2}, {1000, 100}, {0, 0}, {995, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(dev(c.vdc, 0).x, c.device) << c.vdc;
    EXPECT_EQ(dev(0, c.vdc).y, c.device) << c.vdc;
  }
  viewport(10, 20, 110, 120);
  ASSERT_EQ(extent(0, 0, 1000, 1000), 1);
  EXPECT_EQ(dev(-5, 5).x, 9);
  EXPECT_EQ(dev(-5, 5).y, 21);
  EXPECT_EQ(cgiLengthToDeviceX(15), 2);
  EXPECT_EQ(cgiLengthToDeviceY(-15), -2);
  EXPECT_EQ(cgiLengthToVdcX(2), 15);
}

TEST_F(Mapping, AQuarterTurnTurnsTheExtent) {
  viewport(10, 20, 110, 220);
  ASSERT_EQ(extent(0, 0, 200, 100, 0, 1), 1);
  const CgiState* s = cgiCurrent;
  EXPECT_EQ(s->cs_vdc.x0, 0);
  EXPECT_EQ(s->cs_vdc.y0, 0);
  EXPECT_EQ(s->cs_vdc.x1, 100);
  EXPECT_EQ(s->cs_vdc.y1, 200);
  EXPECT_EQ(s->cs_vdc_given.x1, 200);
  GdPoint corner = dev(200, 0);
  EXPECT_EQ(corner.x, 110);  // the viewport's top-right corner
  EXPECT_EQ(corner.y, 220);
  EXPECT_EQ(gdRecCalls(GD_SET_ROTATION).back().args, std::vector<int>{1});
  // The clip of the whole extent is the whole viewport, corners in order.
  EXPECT_EQ(lastClip(), (std::vector<int>{10, 20, 110, 220}));
  // Two turns: the top-right corner of the picture lands bottom-left.
  ASSERT_EQ(extent(0, 0, 200, 100, 0, 2), 1);
  EXPECT_EQ(dev(200, 100).x, 10);
  EXPECT_EQ(dev(200, 100).y, 20);
  EXPECT_EQ(lastClip(), (std::vector<int>{10, 20, 110, 220}));
}

TEST_F(Mapping, KeepAspectCentresThePictureOnThePhysicalDevice) {
  // The recorder describes (0, 0)-(639, 479), 10000 x 7500.
  viewport(0, 0, 479, 479);
  CgiRect given{0, 0, 1999, 999};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&given, 1, 0), 1);
  const CgiState* s = cgiCurrent;
  EXPECT_EQ(s->cs_vdc.x0, 0);
  EXPECT_EQ(s->cs_vdc.y0, -500);
  EXPECT_EQ(s->cs_vdc.x1, 1999);
  EXPECT_EQ(s->cs_vdc.y1, 1499);
  EXPECT_EQ(s->cs_vdc_given.y0, 0);
  EXPECT_EQ(s->cs_vdc_given.y1, 999);
  // A tall extent is widened instead.
  ASSERT_EQ(extent(0, 0, 999, 1999, 1), 1);
  EXPECT_EQ(s->cs_vdc.x0, -500);
  EXPECT_EQ(s->cs_vdc.x1, 1499);
}

TEST_F(Mapping, ClipsToTheRectangleTheExtentAndTheLimit) {
  viewport(100, 100, 199, 199);
  CgiRect limit{0, 0, 639, 479};
  ASSERT_EQ(cgiLive.cgiDeviceLimit(&limit), 1);
  ASSERT_EQ(extent(0, 0, 99, 99), 1);
  EXPECT_EQ(lastClip(), (std::vector<int>{100, 100, 199, 199}));
  CgiRect clip{0, 0, 9, 9};
  ASSERT_EQ(cgiLive.cgiClipRect(&clip), 1);
  EXPECT_EQ(lastClip(), (std::vector<int>{100, 100, 109, 109}));
  EXPECT_EQ(cgiCurrent->cs_clip_empty, 0);
  // Clipping off still clips to the extent's image, not the whole device.
  ASSERT_EQ(cgiLive.cgiClipIndicator(2), 1);
  EXPECT_EQ(lastClip(), (std::vector<int>{100, 100, 199, 199}));
  // A clip rectangle is kept inside the extent.
  ASSERT_EQ(cgiLive.cgiClipIndicator(0), 1);
  CgiRect wide{-50, -50, 500, 5};
  ASSERT_EQ(cgiLive.cgiClipRect(&wide), 1);
  EXPECT_EQ(lastClip(), (std::vector<int>{100, 100, 199, 105}));
  // A clip wholly outside the limit is empty: primitives succeed, draw nothing.
  CgiRect tight{100, 100, 120, 120};
  ASSERT_EQ(cgiLive.cgiDeviceLimit(&tight), 1);
  CgiRect far{50, 50, 60, 60};
  ASSERT_EQ(cgiLive.cgiClipRect(&far), 1);
  EXPECT_EQ(cgiCurrent->cs_clip_empty, 1);
  gdRecClear();
  CgiRect r{0, 0, 99, 99};
  EXPECT_EQ(cgiFillRect(&r, 1), 1);
  EXPECT_TRUE(gdRecCalls(GD_FILL_RECT).empty());
}

TEST_F(Mapping, RefusesAnExtentOrViewportWithoutWidth) {
  struct Case {
    const char* what;
    CgiRect viewport, extent;
  } cases[] = {
      {"extent of zero width", {0, 0, 100, 100}, {5, 0, 5, 100}},
      {"extent of zero height", {0, 0, 100, 100}, {0, 7, 100, 7}},
      {"viewport of zero width", {3, 0, 3, 100}, {0, 0, 10, 10}},
      {"viewport of zero height", {0, 9, 100, 9}, {0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    viewport(0, 0, 100, 100);
    ASSERT_EQ(extent(0, 0, 10, 10), 1);
    EXPECT_EQ(cgiCurrent->cs_clip_empty, 0);
    CgiRect vp = c.viewport, e = c.extent;
    ASSERT_EQ(cgiLive.cgiDeviceViewport(&vp), 1);
    EXPECT_EQ(cgiLive.cgiVdcExtent(&e, 0, 0), 0) << c.what;
    EXPECT_EQ(cgiCurrent->cs_clip_empty, 1) << c.what;
    // Nothing divides by zero afterwards, and the clip stays empty.
    GdPoint p = dev(5, 5);
    EXPECT_EQ(p.x, c.viewport.x0) << c.what;
    EXPECT_EQ(cgiLengthToDeviceX(10), 0) << c.what;
    CgiRect clip{0, 0, 5, 5};
    cgiLive.cgiClipRect(&clip);
    EXPECT_EQ(cgiCurrent->cs_clip_empty, 1) << c.what;
  }
}

TEST_F(Mapping, DevicePointsSaturateInsteadOfWrapping) {
  viewport(0, 0, 1000, 1000);
  ASSERT_EQ(extent(0, 0, 10, 10), 1);
  GdPoint far = dev(100000, -100000);
  EXPECT_EQ(far.x, 32767);
  EXPECT_EQ(far.y, -32767);  // never the break mark -32768
  GdPoint edge = dev(INT32_MAX, INT32_MIN);
  EXPECT_EQ(edge.x, 32767);
  EXPECT_EQ(edge.y, -32767);
}

TEST_F(Mapping, NeighbouringRectanglesTileWithoutOverlap) {
  viewport(0, 0, 199, 199);
  ASSERT_EQ(extent(0, 0, 99, 99), 1);
  gdRecClear();
  CgiRect a{0, 0, 9, 9}, b{10, 0, 19, 9}, above{0, 10, 9, 19};
  cgiFillRect(&a, 1);
  cgiFillRect(&b, 1);
  cgiFillRect(&above, 1);
  std::vector<GdCall> fills = gdRecCalls(GD_FILL_RECT);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0].args[2] + 1, fills[1].args[0]);  // a's right column, then b's left
  EXPECT_EQ(fills[0].args[3] + 1, fills[2].args[1]);  // a's top row, then the upper one's bottom
  EXPECT_EQ(fills[0].args[0], 0);
  EXPECT_EQ(fills[0].args[1], 0);
}
}  // namespace
