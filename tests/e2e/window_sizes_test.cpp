// The program in a window a person sizes, seen on the X screen: it opens at
// the desktop's scale (GDK_SCALE), a window made larger shows the screen at
// the largest whole scale that fits, centred, with clicks following, and a
// pie graph shown while the window is resized stays round and centred with
// no black left in the window. One X server, as large as a desktop of
// today, serves every run of the file; each run is one program start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "../common/png_shot.h"
#include "../common/shell_out.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace window_sizes_test {

// The screen's cell in pixels: the screen's 80 x 25 cells fill the
// framebuffer (set from the program's own picture).
int kCellW = 7, kCellH = 13;

// The file's X server: 2560 x 1600, started by the first run that needs it;
// -1 when Xvfb or xdotool is missing (the caller reports it).
int display() {
  static Xvfb x;
  static bool tried = false;
  if (!tried) {
    tried = true;
    x.screen = "2560x1600x24";
    if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xdotool") || !x.start()) x.display = -1;
  }
  return x.display;
}

#define NEED_X()            \
  const int xd = display(); \
  if (xd < 0) KORVE_MISSING("Xvfb and xdotool are not installed (packages xvfb, xdotool)")

// Runs xdotool on the display with the arguments; its output.
std::string xdo(int xd, const std::string& args) {
  return shellOut("DISPLAY=:" + std::to_string(xd) + " xdotool " + args + " 2>/dev/null");
}

// The program's window on the X screen.
struct Place {
  int x = 0, y = 0, w = 0, h = 0;
};

// The window's place and size as the X server has them; w 0 when there is no
// such window.
Place windowPlace(int xd) {
  const std::string out = xdo(xd, "search --name '^Korvelune$' getwindowgeometry --shell");
  Place p;
  auto field = [&](const char* name) {
    const size_t at = out.find(std::string("\n") + name + "=");
    return at == std::string::npos ? -1 : atoi(out.c_str() + at + std::strlen(name) + 2);
  };
  const size_t first = out.find("X=");
  if (first == std::string::npos) return p;
  p.x = atoi(out.c_str() + first + 2);
  p.y = field("Y"), p.w = field("WIDTH"), p.h = field("HEIGHT");
  if (p.w < 0 || p.h < 0) p.w = 0;
  return p;
}

// Waits until the window has the size (60 s at most).
Place windowOfSize(int xd, int w, int h) {
  Place p;
  e2eWaitUntil(
      [&] {
        p = windowPlace(xd);
        return p.w == w && p.h == h;
      },
      60000);
  return p;
}

// The framebuffer pixels (the program's own picture, written by the script)
// that the screen does not show at the scale with the picture's top left
// corner at (ox, oy): all of them but the caret's cell when the picture is
// shown there.
long unlike(const XwdPicture& screen, const Shot& fb, int ox, int oy, int scale) {
  long n = 0;
  for (int y = 0; y < fb.height; ++y)
    for (int x = 0; x < fb.width; ++x)
      for (int d = 0; d < scale * scale; ++d)
        if (screen.at(ox + x * scale + d % scale, oy + y * scale + d / scale) != fb.at(x, y)) {
          ++n;
          break;
        }
  return n;
}

// Shown: at most one cell's pixels differ (the caret blinks).
bool shows(const XwdPicture& screen, const Shot& fb, int ox, int oy, int scale) {
  return fb.width > 0 && unlike(screen, fb, ox, oy, scale) <= kCellW * kCellH;
}

bool dark(uint32_t c) { return ((c >> 16) & 0xFF) < 90 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) < 90; }

// The main menu's frame as it is drawn: the left and right ends of the dark
// pixels on the band of its bottom line (the 17th row of cells), in a picture
// of the window at the scale; -1 when there is no ink.
std::pair<int, int> frameEnds(const XwdPicture& p, const Place& w, int scale) {
  int left = -1, right = -1;
  for (int y = w.y + 16 * kCellH * scale; y < w.y + 17 * kCellH * scale; ++y)
    for (int x = w.x; x < w.x + w.w; ++x)
      if (dark(p.at(x, y))) {
        if (left < 0 || x < left) left = x;
        if (x > right) right = x;
      }
  return {left, right};
}

// A program run in a window on the file's X server, its keys in a script
// that holds at the gate file "go" until the test has done its part on the
// X side; the run ends when the script does.
struct WindowRun {
  E2eDir dir;
  std::thread run;
  E2eResult result;
  WindowRun(int xd, const std::string& keys, std::map<std::string, std::string> env) {
    env["XDG_CONFIG_HOME"] = dir.file("config");
    run = std::thread(
        [this, xd, keys, env] { result = e2eRunIn(WINDOW, xd, dir, env, e2eInFolder(keys, dir.path), 180); });
  }
  std::string gate() const { return dir.file("go"); }
  // Opens the gate (and "done", a second gate of scripts that have one)
  // and waits for the end of the run.
  E2eResult finish() {
    if (run.joinable()) {
      std::ofstream(gate()) << "";
      std::ofstream(dir.file("done")) << "";
      run.join();
    }
    return result;
  }
  ~WindowRun() { finish(); }
};

// The main menu, its picture written, held until the gate opens, then the
// screen's text written.
const char* const kMenuKeys =
    "{idle}\n{png @/shot.png}\n{dump @/shot.txt}\n"
    "{gate @/go}\n{idle}\n{dump @/after.txt}\n{quit}\n";

// The framebuffer's picture "shot.png" once the script has written it (and
// then the file "shot.txt", which it writes once the picture is whole).
Shot written(const E2eDir& dir) {
  if (!e2eWaitForFile(dir.file("shot.txt"))) return Shot{};
  const Shot s = readPng(dir.file("shot.png"));
  kCellW = s.width / 80, kCellH = s.height / 25;
  return s;
}

// Under GDK_SCALE=2 the window opens at twice the screen's size and its menu
// frame is twice as wide as at scale 1; a window opened at scale 1 and made
// 1200 x 700 (for cells of 7 x 13 pixels) shows the picture at scale 2
// centred (40 and 25 pixels of band on each side), and a click on "Options"
// there opens its menu.
TEST(WindowSizes, TheDesktopsScaleAndALargerWindowShowTwiceTheCellsAndClicksFollow) {
  NEED_X();
  int wideAt2 = 0;
  {
    WindowRun r(xd, kMenuKeys, {{"GDK_SCALE", "2"}, {"KORVE_SCALE", ""}});
    const Shot fb = written(r.dir);
    ASSERT_GT(fb.width, 0) << "the program wrote no picture";
    const Place w = windowOfSize(xd, 2 * fb.width, 2 * fb.height);
    ASSERT_EQ(w.w, 2 * fb.width) << "the window did not open at twice the screen's size";
    XwdPicture seen;
    EXPECT_TRUE(xvfbWaitPicture(
        xd, [&](const XwdPicture& p) { return shows(p, fb, w.x, w.y, 2); }, 60000, &seen))
        << "the screen is not shown at scale 2";
    const auto [l, rt] = frameEnds(seen, w, 2);
    wideAt2 = rt - l + 1;
    EXPECT_EQ(r.finish().status, 0) << r.result.err;
  }
  WindowRun r(xd, kMenuKeys, {{"KORVE_SCALE", "1"}});
  const Shot fb = written(r.dir);
  ASSERT_GT(fb.width, 0) << "the program wrote no picture";
  Place w = windowOfSize(xd, fb.width, fb.height);
  ASSERT_EQ(w.w, fb.width) << "the window did not open at the screen's size";
  XwdPicture seen;
  ASSERT_TRUE(xvfbWaitPicture(
      xd, [&](const XwdPicture& p) { return shows(p, fb, w.x, w.y, 1); }, 60000, &seen));
  const auto [l, rt] = frameEnds(seen, w, 1);
  ASSERT_GT(rt, l) << "no menu frame at scale 1";
  EXPECT_EQ(wideAt2, 2 * (rt - l + 1)) << "the frame at scale 2 against scale 1";

  // 1200 x 700 for the default cells of 7 x 13 pixels: room for scale 2
  // with 40 and 25 pixels to spare across and down.
  const int wide = 2 * fb.width + 80, high = 2 * fb.height + 50;
  xdo(xd, "search --name '^Korvelune$' windowsize %@ " + std::to_string(wide) + " " + std::to_string(high));
  w = windowOfSize(xd, wide, high);
  ASSERT_EQ(w.w, wide);
  EXPECT_TRUE(xvfbWaitPicture(
      xd, [&](const XwdPicture& p) { return shows(p, fb, w.x + 40, w.y + 25, 2); }, 60000))
      << "the picture is not at scale 2 in the middle of the window";
  // "Options": the 9th row, columns 7 to 13; clicked in its middle.
  const int cx = w.x + 40 + 2 * (6 * kCellW + 3 * kCellW), cy = w.y + 25 + 2 * (8 * kCellH + kCellH / 2);
  const XwdPicture before = xvfbPicture(xd);
  xdo(xd, "mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  // Its menu's frame comes over the 14th column of that row.
  const XwdGrid grid{w.x + 40, w.y + 25, 2 * kCellW, 2 * kCellH};
  EXPECT_TRUE(xvfbWaitPicture(
      xd, [&](const XwdPicture& p) { return xwdCellChanged(p, before, grid, 9, 14); }, 60000))
      << "the click changed nothing";
  ASSERT_EQ(r.finish().status, 0) << r.result.err;
  const std::string after = e2eSlurp(r.dir.file("after.txt"));
  EXPECT_NE(after.find("COMMAND:"), std::string::npos) << after;
  EXPECT_NE(after.find("Hardware"), std::string::npos) << after;
}

// With no scale asked for, the window's first size suits the desktop: its
// density where the X server states a high one, else its size; the scale
// variables win over both. At the larger scale a click on "Options" opens
// its menu.
TEST(WindowSizes, TheFirstSizeSuitsTheDesktop) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xdotool")) KORVE_MISSING("Xvfb and xdotool are not installed (packages xvfb, xdotool)");
  // The cells' height depends on the font: 13 pixels with the desktop's
  // usual configuration, 16 with the tests' own. A 1280 x 800 desktop takes
  // the screen at 2 (1120 x 650) with 13, at 1 with 16, where 2 would fill
  // its whole height.
  struct Case {
    const char* screen;
    const char* dpi;
    const char* korveScale;
    int scale13, scale16;
  } cases[] = {
      {"1280x800x24", "96", "", 2, 1},
      {"1920x1080x24", "96", "", 2, 2},   // half the desktop
      {"2560x1600x24", "192", "", 2, 2},  // the density: two steps of 96
      {"640x480x24", "96", "", 1, 1},     // the tests' usual screen
      {"800x600x24", "96", "", 1, 1},
      {"1920x1080x24", "96", "1", 1, 1},  // the variable wins
      {"2560x1600x24", "192", "1", 1, 1},
  };
  for (const Case& cs : cases) {
    struct {
      const char* screen;
      const char* dpi;
      const char* korveScale;
      int scale;
    } c{cs.screen, cs.dpi, cs.korveScale, 0};
    SCOPED_TRACE(std::string(c.screen) + " at " + c.dpi + " DPI, KORVE_SCALE=" + c.korveScale);
    Xvfb x;
    x.screen = c.screen;
    x.dpi = c.dpi;
    ASSERT_TRUE(x.start()) << "no X server";
    WindowRun r(x.display, kMenuKeys, {{"KORVE_SCALE", c.korveScale}, {"GDK_SCALE", ""}});
    const Shot fb = written(r.dir);
    ASSERT_GT(fb.width, 0) << "the program wrote no picture";
    ASSERT_TRUE(kCellH == 13 || kCellH == 16) << "cells of " << kCellW << " x " << kCellH;
    c.scale = kCellH == 13 ? cs.scale13 : cs.scale16;
    const Place w = windowOfSize(x.display, c.scale * fb.width, c.scale * fb.height);
    ASSERT_EQ(w.w, c.scale * fb.width) << "the window opened at " << windowPlace(x.display).w << " pixels wide";
    ASSERT_EQ(w.h, c.scale * fb.height);
    if (c.scale > 1) {
      // "Options": the 9th row, columns 7 to 13; clicked in its middle.
      XwdPicture seen;
      ASSERT_TRUE(xvfbWaitPicture(
          x.display, [&](const XwdPicture& p) { return shows(p, fb, w.x, w.y, c.scale); }, 60000, &seen));
      const int cx = w.x + c.scale * (9 * kCellW), cy = w.y + c.scale * (8 * kCellH + kCellH / 2);
      xdo(x.display, "mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
      const XwdGrid grid{w.x, w.y, c.scale * kCellW, c.scale * kCellH};
      EXPECT_TRUE(xvfbWaitPicture(
          x.display, [&](const XwdPicture& p) { return xwdCellChanged(p, seen, grid, 9, 14); }, 60000))
          << "the click changed nothing";
    }
    ASSERT_EQ(r.finish().status, 0) << r.result.err;
    if (c.scale > 1) {
      const std::string after = e2eSlurp(r.dir.file("after.txt"));
      EXPECT_NE(after.find("Hardware"), std::string::npos) << after;
    }
  }
}

// At the main menu the window made 1000 x 700: the screen at scale 1 in the
// middle (for cells of 7 x 13 pixels 220 pixels of band left and right, 187
// and 188 above and below),
// the menu frame's corners at their cells there, and the band around it of
// one colour on every side.
TEST(WindowSizes, AWindowMadeLargerShowsTheMenuCentred) {
  NEED_X();
  WindowRun r(xd, kMenuKeys, {{"KORVE_SCALE", "1"}});
  const Shot fb = written(r.dir);
  ASSERT_GT(fb.width, 0) << "the program wrote no picture";
  Place w = windowOfSize(xd, fb.width, fb.height);
  ASSERT_EQ(w.w, fb.width);
  ASSERT_TRUE(xvfbWaitPicture(
      xd, [&](const XwdPicture& p) { return shows(p, fb, w.x, w.y, 1); }, 60000));
  xdo(xd, "search --name '^Korvelune$' windowsize %@ 1000 700");
  w = windowOfSize(xd, 1000, 700);
  ASSERT_EQ(w.w, 1000);
  const int ox = w.x + (1000 - fb.width) / 2, oy = w.y + (700 - fb.height) / 2;
  XwdPicture seen;
  ASSERT_TRUE(xvfbWaitPicture(
      xd, [&](const XwdPicture& p) { return shows(p, fb, ox, oy, 1); }, 60000, &seen))
      << "the menu is not in the middle of the window";
  // The frame's corners: rows 3 and 17, columns 4 and 24, as the program drew
  // them.
  for (const auto& [row, col] : {std::pair{3, 4}, {3, 24}, {17, 4}, {17, 24}})
    for (int y = 0; y < kCellH; ++y)
      for (int x = 0; x < kCellW; ++x) {
        const int fx = (col - 1) * kCellW + x, fy = (row - 1) * kCellH + y;
        ASSERT_EQ(seen.at(ox + fx, oy + fy), fb.at(fx, fy)) << "the corner at row " << row << ", column " << col;
      }
  const uint32_t band = fb.at(fb.width - 1, fb.height - 1);
  long other = 0;
  for (int y = w.y; y < w.y + w.h; ++y)
    for (int x = w.x; x < w.x + w.w; ++x)
      if ((x < ox || x >= ox + fb.width || y < oy || y >= oy + fb.height) && seen.at(x, y) != band) ++other;
  EXPECT_EQ(other, 0) << "the band around the picture is not of one colour";
  EXPECT_EQ(r.finish().status, 0) << r.result.err;
}

// The pie's ink (the slices' colours, neither the background nor dark nor
// white) in the rectangle: the first run of columns with ink from the left
// (the legend stands apart on its right); w 0 when there is none.
struct InkBox {
  int x = 0, y = 0, w = 0, h = 0;
  double roundness() const { return h > 0 ? double(w) / double(h) : 0; }
};

InkBox pieBox(const XwdPicture& p, int x0, int y0, int x1, int y1, uint32_t background) {
  auto ink = [&](uint32_t c) { return c != background && c != 0xFFFFFF && !dark(c); };
  int left = -1, right = -1, top = -1, bottom = -1;
  for (int x = x0; x < x1; ++x) {
    bool any = false;
    for (int y = y0; y < y1; ++y)
      if (ink(p.at(x, y))) {
        any = true;
        if (top < 0 || y < top) top = y;
        if (y > bottom) bottom = y;
      }
    if (any && left < 0) left = x;
    if (any) right = x;
    if (!any && left >= 0) break;
  }
  if (left < 0 || bottom <= top) return InkBox{};
  return InkBox{left, top, right - left + 1, bottom - top + 1};
}

// Everything the graph drew (any colour but its background) in the window.
InkBox drawnBox(const XwdPicture& p, const Place& w, uint32_t background) {
  int left = -1, right = -1, top = -1, bottom = -1;
  for (int y = w.y; y < w.y + w.h; ++y)
    for (int x = w.x; x < w.x + w.w; ++x)
      if (p.at(x, y) != background) {
        if (left < 0 || x < left) left = x;
        if (top < 0) top = y;
        right = std::max(right, x), bottom = y;
      }
  if (left < 0) return InkBox{};
  return InkBox{left, top, right - left + 1, bottom - top + 1};
}

// A quick pie of four numbers shown from the worksheet, the window then made
// 800 x 600: the graph is drawn again at the window's size, its pie larger
// than before, round and in the same place of the picture, on its background
// to the window's edges (no black band); Space then leaves the graph for the
// worksheet as it was, shown in the middle of the larger window.
TEST(WindowSizes, APieGraphIsDrawnAgainRoundAndCentredAtTheWindowsNewSize) {
  NEED_X();
  // Four numbers in a row of the worksheet, the quick pie of them, held on
  // the screen until the gate opens; then Space.
  const std::string keys =
      "{idle}\ns\n{Enter}\n{idle}\n"
      "1\n{Right}\n{idle}\n2\n{Right}\n{idle}\n3\n{Right}\n{idle}\n4\n{Enter}\n{idle}\n"
      "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n{dump @/sheet.txt}\n"
      "g\n{idle}\nq\n{idle}\np\n{idle}\nR1C1:R1C4\n{Enter}\n{idle}\nc\n{idle}\n"
      "{png @/shot.png}\n{dump @/shot.txt}\n"
      "{gate @/go}\n{Space}\n{idle}\n{png @/after.png}\n{dump @/after.txt}\n{gate @/done}\n{quit}\n";
  WindowRun r(xd, keys, {{"KORVE_SCALE", "1"}});
  const Shot fb = written(r.dir);
  ASSERT_GT(fb.width, 0) << "the program wrote no picture";
  Place w = windowOfSize(xd, fb.width, fb.height);
  ASSERT_EQ(w.w, fb.width);
  XwdPicture seen;
  ASSERT_TRUE(xvfbWaitPicture(
      xd, [&](const XwdPicture& p) { return shows(p, fb, w.x, w.y, 1); }, 60000, &seen))
      << "the graph is not shown";
  const uint32_t background = fb.at(fb.width - 1, fb.height - 1);
  const InkBox small = pieBox(seen, w.x, w.y, w.x + w.w, w.y + w.h, background);
  ASSERT_GT(small.w, 0) << "no pie before the resize";
  EXPECT_NEAR(small.roundness(), 1.0, 0.02) << "before the resize";
  const InkBox drawnSmall = drawnBox(seen, w, background);
  const Place w0 = w;

  xdo(xd, "search --name '^Korvelune$' windowsize %@ 800 600");
  w = windowOfSize(xd, 800, 600);
  ASSERT_EQ(w.w, 800);
  // The pie grows with the window: the window is 800 / 560 times as wide
  // and 600 / 325 as high, so the picture, its proportions kept, is at
  // least 800 / 560 times as large.
  InkBox large;
  EXPECT_TRUE(xvfbWaitPicture(
      xd,
      [&](const XwdPicture& p) {
        large = pieBox(p, w.x, w.y, w.x + w.w, w.y + w.h, background);
        return large.w * fb.width >= small.w * 800 * 95 / 100;
      },
      60000, &seen))
      << "the pie was not drawn again larger: " << small.w << " pixels wide before, " << large.w << " after";
  EXPECT_NEAR(large.roundness(), 1.0, 0.02) << "after the resize";
  // Centred: the middle of what the graph drew stands in the middle of the
  // window, across and down, as it did in the smaller one (within 2 % of the
  // window's size).
  const InkBox drawnLarge = drawnBox(seen, w, background);
  auto middle = [](int from, int at, int length, int span) { return double(2 * (at - from) + length) / (2.0 * span); };
  EXPECT_NEAR(middle(w.x, drawnLarge.x, drawnLarge.w, w.w), middle(w.x, drawnSmall.x, drawnSmall.w, fb.width), 0.02)
      << "across";
  EXPECT_NEAR(middle(w.y, drawnLarge.y, drawnLarge.h, w.h), middle(w.y, drawnSmall.y, drawnSmall.h, fb.height), 0.02)
      << "down";
  // The graph's frame, drawn around its whole picture, now runs along the
  // window's edges (the picture takes the whole window), and just inside it
  // is the graph's background: no black band on any side.
  const uint32_t frame = fb.at(drawnSmall.x - w0.x, drawnSmall.y - w0.y);
  long edge = 0, inside = 0;
  const int in = 3;
  for (int x = w.x; x < w.x + w.w; ++x) {
    edge += (seen.at(x, w.y) != frame) + (seen.at(x, w.y + w.h - 1) != frame);
    if (x >= w.x + in && x < w.x + w.w - in)
      inside += (seen.at(x, w.y + in) != background) + (seen.at(x, w.y + w.h - 1 - in) != background);
  }
  for (int y = w.y; y < w.y + w.h; ++y) {
    edge += (seen.at(w.x, y) != frame) + (seen.at(w.x + w.w - 1, y) != frame);
    if (y >= w.y + in && y < w.y + w.h - in)
      inside += (seen.at(w.x + in, y) != background) + (seen.at(w.x + w.w - 1 - in, y) != background);
  }
  EXPECT_EQ(edge, 0) << "pixels at the window's edges that are not the graph's frame";
  EXPECT_EQ(inside, 0) << "pixels just inside the frame that are not the graph's background";

  // Space, after the resize, leaves the graph for the worksheet as it was,
  // at its own size in the middle of the window.
  std::ofstream(r.gate()) << "";
  ASSERT_TRUE(e2eWaitForFile(r.dir.file("after.txt"))) << "Space did not leave the graph";
  const Shot back = readPng(r.dir.file("after.png"));
  EXPECT_EQ(back.width, fb.width) << "the screen did not get its own size back";
  EXPECT_EQ(back.height, fb.height);
  const int ox = w.x + (800 - back.width) / 2, oy = w.y + (600 - back.height) / 2;
  EXPECT_TRUE(xvfbWaitPicture(
      xd, [&](const XwdPicture& p) { return shows(p, back, ox, oy, 1); }, 60000))
      << "the worksheet is not shown in the middle of the window";
  ASSERT_EQ(r.finish().status, 0) << r.result.err;
  // The worksheet's frame and cells as before the graph (the menu below is
  // the one the graph's command goes back to).
  auto sheet = [](const std::string& dump) { return dump.substr(0, dump.find("\xE2\x95\x9D") + 3); };
  const std::string after = e2eSlurp(r.dir.file("after.txt"));
  EXPECT_EQ(sheet(after), sheet(e2eSlurp(r.dir.file("sheet.txt"))));
  EXPECT_NE(after.find("SYSTEM:"), std::string::npos) << after;
}

}  // namespace window_sizes_test
