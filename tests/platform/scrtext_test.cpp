// Text of pictures on the screen's graphics driver (headless framebuffer): a
// font index above the font table goes to the driver's own text, not to the
// stroke glyphs, and a stroke font draws glyphs through the polygon fill.
#include <cstring>
#include <string>
#include <vector>

#include "cells_fixture.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/reslib.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "platform/cells.h"
#include "platform/gd.h"
#include "platform/scrgd.h"

namespace {
int gFills;
int countFill(int count, GdPoint* points, void* work) {
  ++gFills;
  return cgiFillDevicePolygon(count, points, work);
}

class ScreenText : public CellsScreen {
 protected:
  void SetUp() override {
    CellsScreen::SetUp();
    sysInstallPath = KORVE_BUILD_ROOT;
    ASSERT_EQ(resLibOpen(), 1);
    cgiLive.cgiDeviceClose = nullptr;
    cgiLive.cgiDeviceOpen = nullptr;
    cgiLoadHandlers();
    gdSelectScreen(0);
    ASSERT_EQ(cgiLive.cgiOpen(), 1);
    CgiRect extent{0, 0, 199, 99};
    cgiLive.cgiVdcExtent(&extent, 0, 0);
    // One stroke font in the table; index 25 lies above it.
    auto* table = static_cast<FontTableEntry*>(memAllocZero(2 * sizeof(FontTableEntry)));
    table[1].length = 12;
    std::strcpy(table[1].name, "FONT5551.003");
    cgiLive.cgiFontTable(1, table);
    cgiLive.cgiCharHeight(30);
    cgiLive.cgiFillDevicePolygon = countFill;
    gFills = 0;
  }
  void TearDown() override {
    while (cgiCurrent) cgiClose();
    cgiLive = CgiOpTable{};
    gdCurrent = &gdIdle;
    resLibClose();
    CellsScreen::TearDown();
  }
  // Pixels of the drawing area that are not the background.
  int drawn() {
    int n = 0, w = gioAreaWidth(), h = gioAreaHeight();
    HostColour back = pixel(w - 1, h - 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += pixel(x, y) != back;
    return n;
  }
  static int text(const char* s) {
    std::string c = std::string(1, static_cast<char>(std::strlen(s))) + s;
    CgiPoint p{20, 20}, e{};
    return cgiLive.cgiText(&p, &e, 0, reinterpret_cast<const uint8_t*>(c.data()));
  }
};

TEST_F(ScreenText, AFontAboveTheTableIsTheDriversOwnText) {
  int before = drawn();
  // The device font the driver draws with, opened and made current.
  int h = cgiDeviceFontOpen("DejaVu Sans", 20, 0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(cgiTextState.deviceFontCount, 1);
  cgiDeviceFontSelect(h);
  ASSERT_EQ(cgiLive.cgiFontSelect(25), 1);
  EXPECT_EQ(cgiTextState.font, 25);
  ASSERT_EQ(text("Hello"), 1);
  EXPECT_EQ(gFills, 0);
  EXPECT_GT(drawn(), before + 20);
}

TEST_F(ScreenText, AStrokeFontFillsItsGlyphs) {
  int before = drawn();
  ASSERT_EQ(cgiLive.cgiFontSelect(1), 1);
  ASSERT_EQ(text("Hello"), 1);
  EXPECT_EQ(gFills, 5);
  EXPECT_GT(drawn(), before + 20);
}
}  // namespace
