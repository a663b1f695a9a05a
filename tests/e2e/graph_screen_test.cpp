// Graph pictures as the screen shows them, measured in the PNG the key script
// writes: every legend entry and the whole legend box of quick bar graphs of
// 2 to 12 series (also with the worksheet scrolled), headless and in a window
// under Xvfb, which must show the same pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "graph_pictures_support.h"
#include "run_support.h"
#include "tests/common/shell_out.h"
#include "tests/common/need_tool.h"

namespace graph_screen_test {

// Runs a key script from the worksheet in a folder of its own (the program
// keeps quick.gdq in its current folder); optional korve.ini text sets the
// window's size.
E2eResult play(const std::string& keys, const E2eDir& dir, bool window, int xDisplay, const std::string& ini = "") {
  if (!ini.empty()) dir.write("korve.ini", ini);
  std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", dir.file("config")}};
  if (window) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  char here[4096];
  E2eResult r;
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return r;
  }
  r = e2eRun({}, env, "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(keys, dir.path), 180);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  return r;
}

const char* const kNames[12] = {"North", "South", "East", "West", "Ann", "Bob",
                                "Cy",    "Dee",   "Eve",  "Fay",  "Gus", "Hal"};
const char* const kMonths[3] = {"Jan", "Feb", "Mar"};

// A block typed into R1C1:R4C13: the corner empty, twelve series names across
// the top, three months down the side, numbers of 50 and more (tall bars).
std::string typedBlock() {
  std::string k;
  const std::string back = "{Down}\n{idle}\n" + e2eRepeat("{Left}", 12) + "\n{idle}\n";
  for (int c = 0; c < 12; ++c) k += std::string("{Right}\n{idle}\n") + kNames[c] + "\n";
  k += back;
  for (int r = 0; r < 3; ++r) {
    k += std::string(kMonths[r]) + "\n";
    for (int c = 0; c < 12; ++c) k += "{Right}\n{idle}\n" + std::to_string(50 + 3 * c + 7 * r) + "\n";
    k += back;
  }
  return k;
}

// The menu from the worksheet: after a cell entry, or after a picture (which
// leaves the menu up).
const char* const kMenuFromEntry = "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n";
const char* const kMenuAgain = "{Enter}\n{idle}\n";

// The quick bar graph of the first n series, series in columns; its picture.
std::string quickBars(const char* menu, int n, const std::string& png) {
  return std::string(menu) + "g\n{idle}\nq\n{idle}\nb\n{idle}\nR1C1:R4C" + std::to_string(n + 1) +
         "\n{Enter}\n{idle}\nc\n{idle}\n{png @/" + png + "}\n{Space}\n{idle}\n";
}

bool white(uint32_t c) { return c == 0xFFFFFF; }
bool dark(uint32_t c) { return ((c >> 16) & 0xFF) < 90 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) < 90; }

struct Box {
  int x0, y0, x1, y1;  // inclusive
  uint32_t colour;
};

// Legend swatches: filled squares of one colour (neither white nor dark) of 5
// to 30 pixels a side, found as connected areas of their colour.
std::vector<Box> swatches(const Shot& s) {
  std::vector<Box> out;
  std::vector<uint8_t> seen(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
      uint32_t c = s.at(x, y);
      if (seen[at] || white(c) || dark(c)) continue;
      Box b{x, y, x, y, c};
      long count = 0;
      stack.assign(1, {x, y});
      seen[at] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        ++count;
        b.x0 = std::min(b.x0, px), b.x1 = std::max(b.x1, px), b.y0 = std::min(b.y0, py), b.y1 = std::max(b.y1, py);
        const int nx[4] = {px + 1, px - 1, px, px}, ny[4] = {py, py, py + 1, py - 1};
        for (int i = 0; i < 4; ++i) {
          if (nx[i] < 0 || ny[i] < 0 || nx[i] >= s.width || ny[i] >= s.height) continue;
          size_t j = static_cast<size_t>(ny[i]) * static_cast<size_t>(s.width) + static_cast<size_t>(nx[i]);
          if (seen[j] || s.at(nx[i], ny[i]) != c) continue;
          seen[j] = 1;
          stack.push_back({nx[i], ny[i]});
        }
      }
      int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
      if (w >= 5 && h >= 5 && w <= 30 && h <= 30 && std::abs(w - h) <= 3 && count * 10 >= long(w) * h * 9)
        out.push_back(b);
    }
  return out;
}

// What a person sees of the legend: one swatch per series, a name beside each
// (ink right of it on its rows), and a box closed on all four sides around
// them.
void wholeLegend(const Shot& s, int series, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_GT(s.width, 0);
  std::vector<Box> sw = swatches(s);
  ASSERT_EQ(static_cast<int>(sw.size()), series);
  Box all = sw[0];
  for (const Box& b : sw) {
    all.x0 = std::min(all.x0, b.x0), all.y0 = std::min(all.y0, b.y0);
    all.x1 = std::max(all.x1, b.x1), all.y1 = std::max(all.y1, b.y1);
  }
  for (const Box& b : sw) {
    int ink = 0;
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x1 + 2; x < std::min(s.width, b.x1 + 40); ++x) ink += dark(s.at(x, y));
    EXPECT_GT(ink, 4) << "no name beside the swatch at " << b.x0 << "," << b.y0;
  }
  // The box's edges: a dark pixel beyond the swatches in each direction,
  // looked for along the swatches' middle lines.
  const int mx = (all.x0 + all.x1) / 2, my = (sw[0].y0 + sw[0].y1) / 2;
  auto darkOn = [&](int x, int y, int dx, int dy) {
    for (x += dx, y += dy; x >= 0 && y >= 0 && x < s.width && y < s.height; x += dx, y += dy)
      if (dark(s.at(x, y))) return true;
    return false;
  };
  EXPECT_TRUE(darkOn(mx, all.y0 - 2, 0, -1)) << "the legend box has no top edge";
  EXPECT_TRUE(darkOn(mx, all.y1 + 2, 0, 1)) << "the legend box has no bottom edge";
  EXPECT_TRUE(darkOn(all.x0 - 2, my, -1, 0)) << "the legend box has no left edge";
  // Right: past the name.
  int x = all.x1 + 2;
  while (x < s.width && !white(s.at(x, my)) ) ++x;
  int lastInk = x;
  for (int k = x; k < s.width && k < lastInk + 20; ++k)
    if (!white(s.at(k, my))) lastInk = k;
  EXPECT_LT(lastInk + 1, s.width) << "the legend box has no right edge";
}

const int kSeries[] = {2, 3, 4, 6, 12};

std::string legendKeys() {
  // First with the worksheet scrolled to the right: the four-series graph.
  std::string k = typedBlock() + e2eRepeat("{Right}\n", 24) + "{idle}\n{dump @/scrolled.txt}\n" +
                  quickBars(kMenuFromEntry, 4, "scrolled.png");
  for (int n : kSeries) k += quickBars(kMenuAgain, n, "bars" + std::to_string(n) + ".png");
  return k + "{quit}\n";
}

void everyLegendWhole(const E2eDir& dir) {
  for (int n : kSeries) wholeLegend(readPng(dir.file("bars" + std::to_string(n) + ".png")), n, std::to_string(n) + " series");
  // The columns' heading of the scrolled worksheet starts past column 1.
  EXPECT_EQ(e2eSlurp(dir.file("scrolled.txt")).find("        1        2"), std::string::npos);
  wholeLegend(readPng(dir.file("scrolled.png")), 4, "4 series, worksheet scrolled");
}

TEST(GraphScreen, EveryLegendEntryAndTheWholeBoxShow) {
  E2eDir dir;
  E2eResult r = play(legendKeys(), dir, false, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  everyLegendWhole(dir);
}

TEST(GraphScreen, InAWindowTheLegendsAreTheHeadlessOnes) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir hd, wd;
  E2eResult h = play(legendKeys(), hd, false, 0);
  ASSERT_EQ(h.status, 0) << h.err;
  E2eResult w = play(legendKeys(), wd, true, x.display);
  ASSERT_EQ(w.status, 0) << w.err;
  everyLegendWhole(wd);
  for (const char* png : {"bars4.png", "bars12.png", "scrolled.png"})
    EXPECT_TRUE(readPng(hd.file(png)).rgb == readPng(wd.file(png)).rgb) << png;
}

// Keys typed ahead while a chart is drawn into a metafile (the graph menu's
// write, after its outline question): the drawing's break check takes
// Escape, and the write is given up with no file left; any other key waits
// its turn and the file is the one written with nothing typed ahead.
std::string writeKeys(const std::string& ahead) {
  return typedBlock() + kMenuFromEntry + "g\n{idle}\nq\n{idle}\nb\n{idle}\nR1C1:R4C5\n{Enter}\n{idle}\nc\n{idle}\n" +
         "{Space}\n{idle}\n" + kMenuAgain + "g\n{idle}\nw\n{idle}\nquick.gdq\n{Enter}\n{idle}\nn" + ahead +
         "\n{idle}\n{dump @/after.txt}\n{quit}\n";
}

TEST(GraphScreen, EscapeTypedAheadCancelsTheDrawingAndOtherKeysWait) {
  E2eDir plain, other, escape;
  E2eResult r = play(writeKeys(""), plain, false, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string whole = e2eSlurp(plain.file("quick.cgm"));
  ASSERT_GT(whole.size(), 500u);
  for (const char* name : {"North", "South", "East", "West"})
    EXPECT_NE(whole.find(name), std::string::npos) << "the legend names " << name;
  r = play(writeKeys("{ahead Right}"), other, false, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(e2eSlurp(other.file("quick.cgm")) == whole) << "a key typed ahead changed the picture";
  r = play(writeKeys("{ahead Esc}"), escape, false, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(escape.file("quick.cgm"))) << "Escape typed ahead did not cancel the write";
  EXPECT_NE(e2eSlurp(escape.file("after.txt")).find("SYSTEM:"), std::string::npos) << "the menu is back";
}

// The quick pie of four numbers typed into a row (series in columns).
std::string pieKeys() {
  return "1\n{Right}\n{idle}\n2\n{Right}\n{idle}\n3\n{Right}\n{idle}\n4\n{Enter}\n{idle}\n" +
         std::string(kMenuFromEntry) +
         "g\n{idle}\nq\n{idle}\np\n{idle}\nR1C1:R1C4\n{Enter}\n{idle}\nc\n{idle}\n{png @/pie.png}\n{Space}\n{idle}\n{quit}\n";
}

// Width over height of the pie: the first run of columns, from the left,
// that hold the slices' colours (the legend stands apart on the right).
double pieShape(const Shot& s) {
  auto coloured = [&](int x, int y) { return !white(s.at(x, y)) && !dark(s.at(x, y)); };
  int x0 = -1, x1 = -1, y0 = s.height, y1 = -1;
  for (int x = 0; x < s.width; ++x) {
    bool any = false;
    for (int y = 0; y < s.height; ++y)
      if (coloured(x, y)) {
        any = true;
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    if (any && x0 < 0) x0 = x;
    if (any) x1 = x;
    if (!any && x0 >= 0) break;
  }
  if (x0 < 0 || y1 < y0) return 0;
  return double(x1 - x0 + 1) / double(y1 - y0 + 1);
}

// The pie is round at 80 x 25 (560 pixels wide) and in a 100 x 40 window,
// headless and in a window: the screen's physical size follows its pixels.
TEST(GraphScreen, APieIsRoundOnEveryWindowShape) {
  Xvfb x;
  const bool window = xvfbOnPath("Xvfb") && x.start();
  if (!window) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  for (const char* ini : {"", "[Configuration]\nColumns=100\nRows=40\n"}) {
    for (bool inWindow : {false, true}) {
      SCOPED_TRACE(std::string(ini[0] ? "100 x 40" : "80 x 25") + (inWindow ? " in a window" : " headless"));
      E2eDir dir;
      E2eResult r = play(pieKeys(), dir, inWindow, x.display, ini);
      ASSERT_EQ(r.status, 0) << r.err;
      const Shot shot = readPng(dir.file("pie.png"));
      EXPECT_EQ(shot.width, ini[0] ? 700 : 560);
      EXPECT_NEAR(pieShape(shot), 1.0, 0.02);
    }
  }
}

// Dark pixels joined at edges or corners: one letter of a small text.
std::vector<Box> darkParts(const Shot& s, int x0, int y0, int x1, int y1) {
  std::vector<Box> out;
  std::vector<uint8_t> seen(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
  std::vector<std::pair<int, int>> stack;
  for (int y = std::max(0, y0); y <= std::min(y1, s.height - 1); ++y)
    for (int x = std::max(0, x0); x <= std::min(x1, s.width - 1); ++x) {
      size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
      if (seen[at] || !dark(s.at(x, y))) continue;
      Box b{x, y, x, y, 0};
      stack.assign(1, {x, y});
      seen[at] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        b.x0 = std::min(b.x0, px), b.x1 = std::max(b.x1, px), b.y0 = std::min(b.y0, py), b.y1 = std::max(b.y1, py);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = px + dx, ny = py + dy;
            if (nx < x0 || ny < y0 || nx > x1 || ny > y1 || nx >= s.width || ny >= s.height) continue;
            size_t j = static_cast<size_t>(ny) * static_cast<size_t>(s.width) + static_cast<size_t>(nx);
            if (seen[j] || !dark(s.at(nx, ny))) continue;
            seen[j] = 1;
            stack.push_back({nx, ny});
          }
      }
      out.push_back(b);
    }
  std::sort(out.begin(), out.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  return out;
}

// Background pixels inside a letter's box that no path of non-ink pixels
// joins to the box's edge: the letter's hole as a person sees it. A box wider
// than it is tall holds two letters run together (their gap would count as a
// hole), which is a fault of its own: -1.
int holePixels(const Shot& s, const Box& b) {
  if (b.x1 - b.x0 > b.y1 - b.y0) return -1;
  const int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
  std::vector<uint8_t> open(static_cast<size_t>(w * h));
  std::vector<std::pair<int, int>> stack;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    size_t at = static_cast<size_t>(y * w + x);
    if (open[at] || dark(s.at(b.x0 + x, b.y0 + y))) return;
    open[at] = 1;
    stack.push_back({x, y});
  };
  for (int x = 0; x < w; ++x) push(x, 0), push(x, h - 1);
  for (int y = 0; y < h; ++y) push(0, y), push(w - 1, y);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    push(x + 1, y), push(x - 1, y), push(x, y + 1), push(x, y - 1);
  }
  int holes = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      holes += !open[static_cast<size_t>(y * w + x)] && white(s.at(b.x0 + x, b.y0 + y));
  return holes;
}

// The letters of the word whose first letter is the first part found: parts
// of the list from there while the gap to the next stays below a space.
std::vector<Box> word(const std::vector<Box>& parts, size_t from) {
  std::vector<Box> w;
  for (size_t i = from; i < parts.size(); ++i) {
    if (!w.empty() && parts[i].x0 - w.back().x1 > 4) break;
    w.push_back(parts[i]);
  }
  return w;
}

// The default 10-point chart text of a quick bar graph at 80 x 25: the bowls
// of "o" (North), "a" (Jan, East) and "e" (Feb) stay open, headless and in a
// window.
TEST(GraphScreen, SmallLettersKeepTheirHoles) {
  Xvfb x;
  const bool window = xvfbOnPath("Xvfb") && x.start();
  if (!window) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  for (bool inWindow : {false, true}) {
    SCOPED_TRACE(inWindow ? "in a window" : "headless");
    E2eDir dir;
    E2eResult r = play(typedBlock() + quickBars(kMenuFromEntry, 4, "bars4.png") + "{quit}\n", dir, inWindow, x.display);
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot s = readPng(dir.file("bars4.png"));
    std::vector<Box> sw = swatches(s);
    ASSERT_EQ(sw.size(), 4u);
    std::sort(sw.begin(), sw.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
    // Legend names: the words right of the first and third swatches.
    auto nameBeside = [&](const Box& b) {
      return word(darkParts(s, b.x1 + 2, b.y0 - 4, b.x1 + 60, b.y1 + 4), 0);
    };
    const std::vector<Box> north = nameBeside(sw[0]), east = nameBeside(sw[2]);
    // Neighbours such as "rt" may touch; the first two letters stand apart.
    ASSERT_GE(north.size(), 4u) << "North";
    ASSERT_GE(east.size(), 3u) << "East";
    EXPECT_GT(holePixels(s, north[1]), 0) << "the o of North is filled";
    EXPECT_GT(holePixels(s, east[1]), 0) << "the a of East is filled";
    // Category names: below the lowest pixel of the bars' colours, right of
    // the first bar (the value axis's "0" stands left of it).
    int barsLeft = s.width, barsBottom = 0;
    for (int y = 0; y < s.height; ++y)
      for (int px = 0; px < sw[0].x0 - 4; ++px)
        for (const Box& b : sw)
          if (s.at(px, y) == b.colour) barsLeft = std::min(barsLeft, px), barsBottom = std::max(barsBottom, y);
    ASSERT_LT(barsLeft, s.width);
    std::vector<Box> below;
    for (const Box& b : darkParts(s, barsLeft, barsBottom + 2, sw[0].x0 - 4, barsBottom + 30))
      if (b.y0 > barsBottom + 3 && b.x1 - b.x0 < 15 && b.y1 - b.y0 < 20) below.push_back(b);
    const std::vector<Box> jan = word(below, 0);
    ASSERT_EQ(jan.size(), 3u) << "Jan";
    const std::vector<Box> feb = word(below, jan.size());
    ASSERT_EQ(feb.size(), 3u) << "Feb";
    EXPECT_GT(holePixels(s, jan[1]), 0) << "the a of Jan is filled";
    EXPECT_GT(holePixels(s, feb[1]), 0) << "the e of Feb is filled";
  }
}


// ---- the same picture on the screen and in the metafile

// A rectangle in fractions of the picture's width, from the picture's top
// left corner.
struct Place {
  double x0, y0, x1, y1;
};

// What the comparison measures: the plot frame, the legend box and the
// legend's symbols (top to bottom). Texts are left out: LibreOffice sets the
// metafile's texts aligned on their middle at their foot.
struct Layout {
  Place plot{}, legend{};
  std::vector<Place> symbols;
  std::string fault;  // empty when every part was found
};

// The layout of the picture that fills the rectangle (px, py, pw x ph) of the
// shot: the symbols are the legend's swatches; the legend box the first dark
// pixels around them, looked for along the empty row between the first two
// swatches and along a column between the box's left edge and the swatches;
// the plot frame's right edge the first dark column left of the legend box on
// that row, its top and bottom the ends of that column's dark run, its left
// edge the leftmost column dark over nine tenths of that height.
Layout layoutOf(const Shot& s, int px, int py, int pw) {
  Layout l;
  std::vector<Box> sw;
  for (const Box& b : swatches(s))
    if (b.x0 >= px && b.x1 < px + pw) sw.push_back(b);
  std::sort(sw.begin(), sw.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
  if (sw.size() < 2) {
    l.fault = "fewer than two legend symbols";
    return l;
  }
  auto place = [&](int x0, int y0, int x1, int y1) {
    return Place{double(x0 - px) / pw, double(y0 - py) / pw, double(x1 - px) / pw, double(y1 - py) / pw};
  };
  int left = sw[0].x0, right = sw[0].x1;
  for (const Box& b : sw) {
    left = std::min(left, b.x0), right = std::max(right, b.x1);
    l.symbols.push_back(place(b.x0, b.y0, b.x1, b.y1));
  }
  auto firstDark = [&](int x, int y, int dx, int dy) {
    for (x += dx, y += dy; x >= 0 && y >= 0 && x < s.width && y < s.height; x += dx, y += dy)
      if (dark(s.at(x, y))) return dx ? x : y;
    return -1;
  };
  const int row = (sw[0].y1 + sw[1].y0) / 2;
  const int boxLeft = firstDark(left, row, -1, 0), boxRight = firstDark(right, row, 1, 0);
  if (boxLeft < 0 || boxRight < 0) {
    l.fault = "the legend box has no left or right edge";
    return l;
  }
  const int column = (boxLeft + left) / 2;
  const int boxTop = firstDark(column, row, 0, -1), boxBottom = firstDark(column, row, 0, 1);
  if (boxTop < 0 || boxBottom < 0) {
    l.fault = "the legend box has no top or bottom edge";
    return l;
  }
  l.legend = place(boxLeft, boxTop, boxRight, boxBottom);
  const int plotRight = firstDark(boxLeft, row, -1, 0);
  if (plotRight < px + pw / 10) {
    l.fault = "no plot frame left of the legend";
    return l;
  }
  int top = row, bottom = row;
  while (top > 0 && dark(s.at(plotRight, top - 1))) --top;
  while (bottom + 1 < s.height && dark(s.at(plotRight, bottom + 1))) ++bottom;
  int plotLeft = -1;
  for (int x = px + pw / 50; x < plotRight && plotLeft < 0; ++x) {
    int ink = 0;
    for (int y = top; y <= bottom; ++y) ink += dark(s.at(x, y));
    if (ink * 10 >= (bottom - top + 1) * 9) plotLeft = x;
  }
  if (plotLeft < 0 || bottom - top < pw / 10) {
    l.fault = "the plot frame has no left edge";
    return l;
  }
  l.plot = place(plotLeft, top, plotRight, bottom);
  return l;
}

// Every part of the two layouts within 2 % of the picture's width.
void sameLayout(const Layout& screen, const Layout& metafile, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(screen.fault, "") << "on the screen";
  ASSERT_EQ(metafile.fault, "") << "in LibreOffice's rendering";
  auto near = [](const Place& a, const Place& b, const std::string& part) {
    EXPECT_NEAR(a.x0, b.x0, 0.02) << part << ": left edge";
    EXPECT_NEAR(a.y0, b.y0, 0.02) << part << ": top edge";
    EXPECT_NEAR(a.x1, b.x1, 0.02) << part << ": right edge";
    EXPECT_NEAR(a.y1, b.y1, 0.02) << part << ": bottom edge";
  };
  near(screen.plot, metafile.plot, "plot frame");
  near(screen.legend, metafile.legend, "legend box");
  ASSERT_EQ(screen.symbols.size(), metafile.symbols.size());
  for (size_t i = 0; i < screen.symbols.size(); ++i)
    near(screen.symbols[i], metafile.symbols[i], "legend symbol " + std::to_string(i + 1));
}

// The four-series quick bar graph on the screen, the same graph written as a
// metafile, and that metafile shown again by the graph command.
std::string samePictureKeys() {
  return typedBlock() + quickBars(kMenuFromEntry, 4, "drawn.png") + kMenuAgain +
         "g\n{idle}\nw\n{idle}\nquick.gdq\n{Enter}\n{idle}\nn\n{idle}\n" + kMenuAgain +
         "g\n{idle}\ns\n{idle}\nquick.cgm\n{Enter}\n{idle}\n{png @/shown.png}\n{Space}\n{idle}\n{quit}\n";
}

// The metafile read by LibreOffice and given a page of the picture's shape
// (page.fodp); that page's width over its height, 0 when a step failed.
double libreOfficePage(const E2eDir& dir, const std::string& cgm) {
  const std::string stem = cgm.substr(0, cgm.size() - 4);
  const std::string toFodp = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" +
                             dir.path + "/profile' --convert-to fodp " + cgm + " >soffice.log 2>&1";
  if (std::system(toFodp.c_str()) != 0) {
    ADD_FAILURE() << "LibreOffice did not read " << cgm << ": " << e2eSlurp(dir.file("soffice.log"));
    return 0;
  }
  int status = 0;
  const std::string page = pythonOut("'" KORVE_TEST_DATA "/fodp_page.py' '" + dir.file(cgm) + "' '" +
                                         dir.file(stem + ".fodp") + "' '" + dir.file("page.fodp") + "'",
                                     &status);
  double w = 0, h = 0;
  if (status != 0 || std::sscanf(page.c_str(), "%lf %lf", &w, &h) != 2 || w <= 0 || h <= 0) {
    ADD_FAILURE() << "no page of the picture's shape: " << page;
    return 0;
  }
  return w / h;
}

// LibreOffice's rendering of page.fodp, width pixels wide, without
// smoothing; an empty shot when a step failed.
Shot libreOfficeRendering(const E2eDir& dir, int width) {
  const std::string toPng = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" +
                            dir.path + "/profile' --convert-to pdf page.fodp >>soffice.log 2>&1 && " +
                            "pdftoppm -png -singlefile -aa no -aaVector no -scale-to-x " + std::to_string(width) +
                            " -scale-to-y -1 page.pdf page >>soffice.log 2>&1";
  if (std::system(toPng.c_str()) != 0) {
    ADD_FAILURE() << "no rendering of page.fodp: " << e2eSlurp(dir.file("soffice.log"));
    return {};
  }
  return readPng(dir.file("page.png"));
}

// The quick bar graph as the screen shows it and the metafile written of it,
// as LibreOffice renders that on a page of the picture's shape, agree: the
// screen's picture (the centred rectangle of the picture's shape), scaled to
// the rendering's width, has its plot frame, legend box and legend symbols
// within 2 % of the picture's width of the rendering's; so has the metafile
// shown again by the graph command. Headless and in a window, at 80 x 25 and
// in a 100 x 40 window (a shape far from the picture's).
TEST(GraphScreen, TheScreenShowsThePictureTheMetafileHolds) {
  if (!e2eOutsideReaders()) GTEST_SKIP() << "LibreOffice or pdftoppm is not installed";
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir first;
  E2eResult r = play(samePictureKeys(), first, false, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cgm = e2eSlurp(first.file("quick.cgm"));
  const double shape = libreOfficePage(first, "quick.cgm");
  ASSERT_GT(shape, 0);
  const Shot page = libreOfficeRendering(first, 480);
  ASSERT_EQ(page.width, 480);
  EXPECT_NEAR(double(page.width) / page.height, shape, 0.01) << "the page does not have the picture's shape";
  const Layout metafile = layoutOf(page, 0, 0, page.width);
  for (const char* ini : {"", "[Configuration]\nColumns=100\nRows=40\n"})
    for (bool inWindow : {false, true}) {
      const std::string what = std::string(ini[0] ? "100 x 40" : "80 x 25") + (inWindow ? " in a window" : " headless");
      E2eDir d;
      r = play(samePictureKeys(), d, inWindow, x.display, ini);
      ASSERT_EQ(r.status, 0) << what << r.err;
      EXPECT_TRUE(e2eSlurp(d.file("quick.cgm")) == cgm) << what << ": another metafile";
      for (const char* png : {"drawn.png", "shown.png"}) {
        const Shot s = readPng(d.file(png));
        ASSERT_EQ(s.width, ini[0] ? 700 : 560) << what;
        // The picture on the screen: the whole height, or the whole width
        // when the window is the narrower shape, centred.
        const int pw = std::min(s.width, int(s.height * shape + 0.5)), ph = int(pw / shape + 0.5);
        sameLayout(layoutOf(s, (s.width - pw) / 2, (s.height - ph) / 2, pw), metafile, what + ", " + png);
      }
    }
}

}  // namespace graph_screen_test
