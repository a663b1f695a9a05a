// Colours through the recording driver: the colour index map, tables loaded
// into it, grey spreading, and each kind of packed colour as the driver
// receives it on direct and indexed devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "gdrec_support.h"
#include "graphics/cgi/cgi.h"
#include "supervisor/base/state.h"
#include "tests/common/need_tool.h"

namespace {
class Colours : public GraphicsTest {
 protected:
  // The colour the fill-colour slot receives for a packed colour.
  static std::vector<int> applied(CgiColour c) {
    gdRecClear();
    cgiApplyColour(gdCurrent->gd_set_fill_colour, c);
    std::vector<GdCall> calls = gdRecCalls(GD_SET_FILL_COLOUR);
    return calls.empty() ? std::vector<int>{} : calls.back().args;
  }
};

TEST_F(Colours, AFreshMapSendsIndexesThroughAndWaitsForABackground) {
  gdRecIndexed(16, false);
  ASSERT_EQ(cgiOpen(), 1);
  const CgiState* s = cgiCurrent;
  EXPECT_EQ(s->cs_cmap[5], 5);
  EXPECT_EQ(s->cs_cmap[0], 0xFFFF);
  EXPECT_EQ(applied(cgiPackIndex(5)), (std::vector<int>{5, 0, 0}));
  cgiIndexZeroRaw = 1;
  EXPECT_EQ(applied(cgiPackIndex(0)), (std::vector<int>{0, 0, 0}));  // index 0 goes straight through
  cgiIndexZeroRaw = 0;
  ColourRec blueish{0, 0, 250, 0, 0};
  ASSERT_EQ(cgiLive.cgiBackgroundColour(&blueish), 1);
  EXPECT_EQ(s->cs_cmap[0], 9);  // nearest of the table: (0, 0, 255)
  EXPECT_EQ(applied(cgiPackIndex(0)), (std::vector<int>{9, 0, 0}));
  EXPECT_EQ(cgiBackgroundPacked, cgiPackIndex(0));  // packed in the mode in force
  EXPECT_EQ(cgiLive.cgiResetColourMap(), 1);
  EXPECT_EQ(s->cs_cmap[0], 0xFFFF);
}

TEST_F(Colours, ATableGrowsTheMap) {
  gdRecIndexed(16, false);
  ASSERT_EQ(cgiOpen(), 1);
  const CgiState* s = cgiCurrent;
  ColourRec t[4] = {{255, 0, 0, 0, 0}, {0, 255, 0, 0, 0}, {250, 250, 250, 0, 0}, {96, 0, 128, 0, 0}};
  ASSERT_EQ(cgiLive.cgiColourTable(20, 4, t), 1);
  EXPECT_EQ(s->cs_cmap_size, 24u);
  EXPECT_EQ(s->cs_cmap[7], 7);  // kept
  EXPECT_EQ(s->cs_cmap[20], 12);
  EXPECT_EQ(s->cs_cmap[21], 10);
  EXPECT_EQ(s->cs_cmap[22], 15);
  EXPECT_EQ(s->cs_cmap[23], 5);
  EXPECT_EQ(applied(cgiPackIndex(21)), (std::vector<int>{10, 0, 0}));
  ASSERT_EQ(cgiLive.cgiColourTable(2, 2, t), 1);  // inside the map: no growth
  EXPECT_EQ(s->cs_cmap_size, 24u);
  EXPECT_EQ(s->cs_cmap[3], 10);
  EXPECT_EQ(cgiLive.cgiColourTable(-1, 2, t), 0);  // no index below 0
}

TEST_F(Colours, GreyDevicesSpreadATableByLuminance) {
  gdRecIndexed(16, true);
  ASSERT_EQ(cgiOpen(), 1);
  const CgiState* s = cgiCurrent;
  ColourRec dim[3] = {{10, 0, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 10, 0, 0}};
  ASSERT_EQ(cgiLive.cgiColourTable(1, 3, dim), 1);
  EXPECT_EQ(s->cs_cmap[1], 1);
  EXPECT_EQ(s->cs_cmap[2], 2);
  EXPECT_EQ(s->cs_cmap[3], 0);
  // Black, red, green and white: white keeps the top level, the others are
  // spread below it in the order of their luminance (black, red, green).
  ColourRec four[4] = {{0, 0, 0, 0, 0}, {255, 0, 0, 0, 0}, {0, 255, 0, 0, 0}, {255, 255, 255, 0, 0}};
  ASSERT_EQ(cgiLive.cgiColourTable(0, 4, four), 1);
  EXPECT_EQ(s->cs_cmap[3], 15);
  EXPECT_LT(s->cs_cmap[0], s->cs_cmap[1]);
  EXPECT_LT(s->cs_cmap[1], s->cs_cmap[2]);
  EXPECT_LT(s->cs_cmap[2], 15);
  // All grey: each keeps its own level.
  ColourRec greys[2] = {{51, 51, 51, 0, 0}, {102, 102, 102, 0, 0}};
  ASSERT_EQ(cgiLive.cgiColourTable(0, 2, greys), 1);
  EXPECT_EQ(s->cs_cmap[0], 3);
  EXPECT_EQ(s->cs_cmap[1], 6);
  // With the keep-indexes preference nothing is spread: all three are level 0.
  SysSettings[SET_GRAPHICS] = GFX_KEEP_INDEXES;
  ASSERT_EQ(cgiLive.cgiColourTable(1, 3, dim), 1);
  EXPECT_EQ(s->cs_cmap[1], 0);
  EXPECT_EQ(s->cs_cmap[2], 0);
  EXPECT_EQ(s->cs_cmap[3], 0);
}

TEST_F(Colours, EachKindReachesTheDriverInItsForm) {
  // An indexed device whose entries 3 and 5 are equal: the first one wins.
  gdRecIndexed(8, false);
  gdRec.colours = {{0, 0, 0, 1, 0},   {255, 0, 0, 1, 0},   {0, 255, 0, 1, 0}, {10, 10, 10, 1, 0},
                   {0, 0, 255, 1, 0}, {10, 10, 10, 1, 0},  {255, 255, 0, 1, 0}, {255, 255, 255, 1, 0}};
  ASSERT_EQ(cgiOpen(), 1);
  EXPECT_EQ(applied(cgiPackRgb(12 * 256, 10 * 256, 10 * 256)), (std::vector<int>{3, 0, 0}));
  EXPECT_EQ(applied(cgiPackHsv(0, 0, 0xFFFF)), (std::vector<int>{7, 0, 0}));
  EXPECT_EQ(applied(0xC0000000u), (std::vector<int>{0, 0, 0}));  // kind 3: colour 0
  cgiClose();
  // A direct device.
  gdRecReset();
  ASSERT_EQ(cgiOpen(), 1);
  EXPECT_EQ(applied(cgiPackRgb(0x1200, 0x3400, 0x5600)), (std::vector<int>{0x12, 0x34, 0x56}));
  EXPECT_EQ(applied(cgiPackHsv(0, 0, 0xFFFF)), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(applied(cgiPackIndex(12)), (std::vector<int>{255, 0, 0}));
  ColourRec rec{1, 2, 3, 0, 4};
  CgiColour packed;
  EXPECT_EQ(*cgiPackColour(&rec, 0, &packed), cgiPackIndex(4));
  EXPECT_EQ(*cgiPackColour(&rec, 1, &packed), cgiPackRgb(256, 512, 768));
  EXPECT_EQ(cgiColoursDiffer(cgiPackIndex(12), cgiPackRgb(255 * 256, 0, 0)), 0);
  EXPECT_EQ(cgiColoursDiffer(cgiPackIndex(12), cgiPackIndex(13)), 1);
}

// A direct device with a short colour table: an index always names one of
// its entries, whatever the map says.
TEST_F(Colours, IndexesStayInsideADirectDevicesTable) {
  gdRec.colourCaps[GD_CC_ENTRIES] = 4;
  gdRec.colours.resize(4);
  ASSERT_EQ(cgiOpen(), 1);
  for (int i = 1; i < 16; ++i) {
    const ColourRec& e = gdRec.colours[i % 4];
    EXPECT_EQ(applied(cgiPackIndex(i)), (std::vector<int>{e.red, e.green, e.blue})) << i;
  }
  const ColourRec& last = gdRec.colours[3];  // entry 0 of the map is 0xFFFF until a background is set
  EXPECT_EQ(applied(cgiPackIndex(0)), (std::vector<int>{last.red, last.green, last.blue}));
}

TEST_F(Colours, SlotsPackInTheColourMode) {
  ASSERT_EQ(cgiOpen(), 1);
  const CgiState* s = cgiCurrent;
  ColourRec c{10, 20, 30, 0, 6};
  cgiLive.cgiLineColour(&c);
  EXPECT_EQ(s->cs_line_colour, cgiPackIndex(6));
  cgiLive.cgiColourMode(1);
  cgiLive.cgiFillColour(&c);
  EXPECT_EQ(s->cs_fill_colour, cgiPackRgb(10 * 256, 20 * 256, 30 * 256));
  gdRecClear();
  cgiLive.cgiAuxColour(&c);  // handed to the device at once
  ASSERT_EQ(gdRecCalls(GD_SET_AUX_COLOUR).size(), 1u);
  EXPECT_EQ(gdRecCalls(GD_SET_AUX_COLOUR)[0].args, (std::vector<int>{10, 20, 30}));
  cgiLive.cgiTransparency(0);
  EXPECT_EQ(gdRecCalls(GD_SET_TRANSPARENCY).back().args, std::vector<int>{0});
  EXPECT_EQ(s->cs_transparent, 0);
}

// Hue, saturation and value against python3's colorsys, within the 10 bits
// a packed component keeps.
TEST_F(Colours, HsvMatchesTheStandardConversion) {
  FILE* py = popen(
      "python3 -c \"import colorsys\n"
      "for h in range(0, 1024, 37):\n"
      "  for s in (0, 300, 700, 1023):\n"
      "    for v in (100, 1023):\n"
      "      r,g,b = colorsys.hsv_to_rgb(h/1024, s/1023, v/1023)\n"
      "      print(h, s, v, round(r*255), round(g*255), round(b*255))\" 2>/dev/null",
      "r");
  std::string out;
  if (py) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, py)) > 0) out.append(buf, n);
    pclose(py);
  }
  if (out.empty()) KORVE_MISSING("python3 is not installed (package python3)");
  ASSERT_EQ(cgiOpen(), 1);
  std::istringstream in(out);
  int h, sat, v, r, g, b, checked = 0;
  while (in >> h >> sat >> v >> r >> g >> b) {
    std::vector<int> got = applied(0x80000000u | static_cast<uint32_t>(h) << 20 | static_cast<uint32_t>(sat) << 10 |
                                   static_cast<uint32_t>(v));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0], r, 2) << h << " " << sat << " " << v;
    EXPECT_NEAR(got[1], g, 2) << h << " " << sat << " " << v;
    EXPECT_NEAR(got[2], b, 2) << h << " " << sat << " " << v;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}
}  // namespace
