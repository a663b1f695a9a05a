// The drawing session through the recording driver: which devices it opens
// on, what opening asks and sets on the device, nesting, the handler reload,
// the point buffer, the interruption check and the picture-body reset.
#include <gtest/gtest.h>

#include "gdrec_support.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "platform/event.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

namespace {
class Session : public GraphicsTest {};

int fakeDeviceOpen(const MetBeginRec*) { return 7; }
int fakeDeviceClose() { return 8; }
int fakePolygon(int, const CgiPoint*) { return 9; }

TEST_F(Session, RefusesADeviceItCannotDrawOnAndKeepsTheOuterSession) {
  ASSERT_EQ(cgiOpen(), 1);
  CgiState* outer = cgiCurrent;
  ColourRec red{255, 0, 0, 0, 3};
  ASSERT_EQ(cgiLive.cgiColourMode(1), 1);
  ASSERT_EQ(cgiLive.cgiLineColour(&red), 1);
  CgiColour outerLine = outer->cs_line_colour;

  struct Case {
    const char* what;
    void (*spoil)();
  } cases[] = {
      {"no colour capability slot", [] { gdRec.table.gd_get_colour_caps = nullptr; }},
      {"no colour table slot", [] { gdRec.table.gd_get_colours = nullptr; }},
      {"no capability slot", [] { gdRec.table.gd_get_caps = nullptr; }},
      {"one colour-table entry", [] { gdRec.colourCaps[GD_CC_ENTRIES] = 1; }},
  };
  for (const Case& c : cases) {
    gdRecReset();
    c.spoil();
    cgiError = 0;
    EXPECT_EQ(cgiLive.cgiOpen(), 0) << c.what;
    EXPECT_EQ(cgiLive.cgiGetError(), 35162) << c.what;
    EXPECT_EQ(cgiCurrent, outer) << c.what;
    EXPECT_EQ(cgiCurrent->cs_line_colour, outerLine) << c.what;
    EXPECT_EQ(cgiCurrent->cs_colour_mode, 1) << c.what;
  }
  // A session that does open nests, and closing it brings the outer one back.
  gdRecReset();
  ASSERT_EQ(cgiSessionOpen(0), 1);
  EXPECT_NE(cgiCurrent, outer);
  EXPECT_EQ(cgiCurrent->cs_colour_mode, 0);
  EXPECT_EQ(cgiLive.cgiClose(), 1);
  EXPECT_EQ(cgiCurrent, outer);
  EXPECT_EQ(cgiCurrent->cs_line_colour, outerLine);
  EXPECT_EQ(cgiLive.cgiClose(), 1);
  EXPECT_EQ(cgiCurrent, nullptr);
  EXPECT_EQ(cgiLive.cgiClose(), 0);  // nothing left to close
}

TEST_F(Session, OpeningReadsTheDeviceAndSetsItsDefaults) {
  gdRec.caps[GD_CAP_UNITS_X] = 2;
  gdRec.description[GD_DESC_X0] = 5;
  ASSERT_EQ(cgiOpen(), 1);
  const CgiState* s = cgiCurrent;
  EXPECT_EQ(s->cs_caps[GD_CAP_UNITS_X], 6);  // stored times 3
  EXPECT_EQ(s->cs_caps[GD_CAP_UNITS_Y], 3);
  EXPECT_EQ(s->cs_viewport.x0, 5);
  EXPECT_EQ(s->cs_viewport.x1, 639);
  EXPECT_EQ(s->cs_limit.y1, 479);
  EXPECT_EQ(s->cs_direct_device, 1);
  EXPECT_EQ(s->cs_cmap_size, 16u);
  EXPECT_EQ(s->cs_line_colour, cgiPackRgb(0, 0, 128 * 256));
  EXPECT_EQ(s->cs_transparent, 1);
  EXPECT_EQ(s->cs_dev_colours[12].red, 255);
  // The driver's open comes first, then the blocks, then its attributes.
  std::vector<int> order;
  for (const GdCall& c : gdRec.calls) order.push_back(c.slot);
  std::vector<int> expected = {GD_OPEN,           GD_GET_COLOUR_CAPS,  GD_GET_COLOURS,    GD_GET_CAPS,
                               GD_GET_DESCRIPTION, GD_SET_CLIP_MODE,   GD_SET_TRANSPARENCY, GD_SET_FILL_STYLE,
                               GD_SET_FILL_REF,    GD_CLEAR};
  EXPECT_EQ(order, expected);
  gdRecClear();
  EXPECT_EQ(cgiLive.cgiClose(), 1);
  EXPECT_EQ(gdRecCalls(GD_CLOSE).size(), 1u);
  // Closing without the driver's close.
  ASSERT_EQ(cgiSessionOpen(0), 1);
  EXPECT_TRUE(gdRecCalls(GD_CLEAR).empty());
  gdRecClear();
  EXPECT_EQ(cgiSessionClose(), 1);
  EXPECT_TRUE(gdRecCalls(GD_CLOSE).empty());
}

// Clear flag 1: white, or black with the preference; print preview always
// white; an indexed device gets its colour nearest to that grey.
TEST_F(Session, ClearsToWhiteOrBlackInTheDevicesForm) {
  struct Case {
    const char* what;
    bool indexed, black, preview;
    std::vector<int> args;
  } cases[] = {
      {"direct", false, false, false, {1, 0, 1, 255, 255, 255}},
      {"direct, black background", false, true, false, {1, 0, 1, 0, 0, 0}},
      {"preview opening", false, true, true, {1, 0, 1, 255, 255, 255}},
      {"indexed", true, false, false, {1, 0, 1, 3, 0, 0}},
      {"indexed, black background", true, true, false, {1, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    gdRecReset();
    if (c.indexed) {
      gdRecIndexed(4, false);
      gdRec.colours = {{0, 0, 0, 1, 0}, {255, 0, 0, 1, 0}, {200, 200, 200, 1, 0}, {250, 250, 250, 1, 0}};
    }
    SysSettings[SET_GRAPHICS] = c.black ? GFX_BLACK_BACKGROUND : 0;
    pvwOpening = c.preview;
    ASSERT_EQ(cgiOpen(), 1) << c.what;
    ASSERT_EQ(gdRecCalls(GD_CLEAR).size(), 1u) << c.what;
    EXPECT_EQ(gdRecCalls(GD_CLEAR)[0].args, c.args) << c.what;
    cgiClose();
    pvwOpening = 0;
  }
}

TEST_F(Session, LoadHandlersKeepsTheDeviceSlotsAndResetsTheRest) {
  EXPECT_EQ(cgiLive.cgiDeviceOpen, nullptr);  // empty by default
  cgiLive.cgiDeviceOpen = fakeDeviceOpen;
  cgiLive.cgiDeviceClose = fakeDeviceClose;
  cgiLive.cgiPolygon = fakePolygon;
  cgiLive.cgiClose = nullptr;
  cgiLoadHandlers();
  EXPECT_EQ(cgiLive.cgiDeviceOpen, fakeDeviceOpen);
  EXPECT_EQ(cgiLive.cgiDeviceClose, fakeDeviceClose);
  EXPECT_EQ(cgiLive.cgiPolygon, cgiPolygon);
  EXPECT_EQ(cgiLive.cgiClose, cgiClose);
  EXPECT_EQ(cgiLive.cgiOpen, cgiOpen);
}

TEST_F(Session, ReservesPointsInStepsOf32) {
  ASSERT_EQ(cgiOpen(), 1);
  CgiState* s = cgiCurrent;
  EXPECT_EQ(cgiLive.cgiReservePoints(0), 1);
  EXPECT_EQ(s->cs_points, nullptr);
  EXPECT_EQ(cgiLive.cgiReservePoints(33), 1);
  EXPECT_EQ(s->cs_points_max, 64u);
  s->cs_points[64] = CgiPoint{1, 2};  // capacity plus one spare point
  CgiPoint* kept = s->cs_points;
  EXPECT_EQ(cgiLive.cgiReservePoints(64), 1);
  EXPECT_EQ(s->cs_points, kept);
  EXPECT_EQ(cgiLive.cgiReservePoints(65), 1);
  EXPECT_EQ(s->cs_points_max, 96u);
  // A count whose capacity cannot be had is refused, not wrapped to a small one.
  EXPECT_EQ(cgiLive.cgiReservePoints(0xFFFFFFF0u), 0);
  EXPECT_EQ(s->cs_points_max, 0u);
  EXPECT_EQ(cgiReserveDevicePoints(40), 1);
  EXPECT_EQ(s->cs_dpoints_max, 64u);
}

TEST_F(Session, EscapeIsReportedByTheNextCheck) {
  ASSERT_EQ(evQueueInit(), 1);
  for (int key : {763, 26}) {
    cgiError = 0;
    GioEvent ev{};
    ev.code = key;
    ev.source = EV_SRC_KEYBOARD;
    evPost(&ev);
    EXPECT_EQ(cgiLive.cgiCheckBreak(), 0) << key;
    EXPECT_EQ(cgiError, 42) << key;
    EXPECT_EQ(cgiLive.cgiCheckBreak(), 1) << key;
    EXPECT_EQ(cgiLive.cgiCheckBreak(), 1) << key;
  }
  cgiError = 0;
  EXPECT_EQ(cgiLive.cgiCheckBreak(), 0);  // nothing pending
  EXPECT_EQ(cgiError, 0);
  evQueueFree();
}

TEST_F(Session, BodyResetPaintsOnlyAGivenBackground) {
  ASSERT_EQ(cgiOpen(), 1);
  CgiState* s = cgiCurrent;
  CgiRect extent{0, 0, 639, 479};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&extent, 0, 0), 1);
  gdRecClear();
  cgiLive.cgiBeginBody(0);
  EXPECT_EQ(s->cs_cmap[0], 0);
  EXPECT_TRUE(gdRecCalls(GD_FILL_RECT).empty());
  EXPECT_TRUE(gdRecCalls(GD_SPAN).empty());
  // The defaults go back through the slots: dark blue, index 1 in indexed mode.
  EXPECT_EQ(s->cs_fill_colour, cgiPackIndex(1));
  EXPECT_EQ(s->cs_text_colour, cgiPackIndex(1));
  // A background colour is painted over the device clip, in that colour.
  ColourRec grey{128, 128, 128, 0, 0};
  ASSERT_EQ(cgiLive.cgiColourMode(1), 1);
  ASSERT_EQ(cgiLive.cgiBackgroundColour(&grey), 1);
  gdRecClear();
  cgiLive.cgiBeginBody(0);
  ASSERT_EQ(gdRecCalls(GD_FILL_RECT).size(), 1u);
  EXPECT_EQ(gdRecCalls(GD_FILL_RECT)[0].args, (std::vector<int>{0, 0, 639, 479}));
  ASSERT_FALSE(gdRecCalls(GD_SET_FILL_COLOUR).empty());
  EXPECT_EQ(gdRecCalls(GD_SET_FILL_COLOUR)[0].args, (std::vector<int>{128, 128, 128}));
  // Without gd_fill_rect the background goes row by row as spans.
  gdRec.table.gd_fill_rect = nullptr;
  CgiRect small{0, 0, 63, 47};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&small, 0, 0), 1);
  CgiRect clip{0, 0, 1, 1};
  ASSERT_EQ(cgiLive.cgiClipRect(&clip), 1);
  gdRecClear();
  cgiLive.cgiBeginBody(0);
  std::vector<GdCall> spans = gdRecCalls(GD_SPAN);
  ASSERT_EQ(spans.size(), 11u);  // VDC 0..1 maps to device 0..10 both ways
  EXPECT_EQ(spans[0].args, (std::vector<int>{0, 0, 10}));
  EXPECT_EQ(spans[10].args, (std::vector<int>{10, 0, 10}));
}
}  // namespace
