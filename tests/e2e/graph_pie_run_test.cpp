// Pies and polar charts from the spreadsheet's menu in the default look: a
// three-slice pie as a quick graph, the same slices as a cylinder at
// elevation 30 and a polar rose r = 5 + 3 sin 5t from graph definitions
// written beside the worksheet, shown with the graph command and written as
// metafiles that LibreOffice reads. Headless against reviewed pictures; in a
// pseudo terminal and in tmux the write command makes the same files; in a
// window under Xvfb the pictures are the headless ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "graph_pictures_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace graph_pie_run_test {

// Business (1): type 11 at elevation 30 over the data R1C4:R1C6, a slice
// for each cell.
std::string pie3dDefinition() {
  E2eGraphDefinition d(1);
  d.value(300, 11).value(1436, 30).text(501, "R1C4:R1C6");
  for (int s = 1; s <= 3; ++s) d.group(5100, s).text(401, "R1C" + std::to_string(s + 3));
  return d.bytes;
}
// Scientific (3): type 17 over the data R1C1:R37C2, lines of one point;
// one series, smoothed, a solid line in palette colour 1, radius R1C1:R37C1,
// angle R1C2:R37C2.
std::string roseDefinition() {
  E2eGraphDefinition d(3);
  d.value(300, 17).text(501, "R1C1:R37C2").real(1216, 1.0);
  d.group(5100, 1).value(102, 1).value(515, 1).value(406, 1).text(401, "R1C1:R37C1").text(411, "R1C2:R37C2");
  return d.bytes;
}

const char* const kMenu = "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n";
// After a command the menu stays open where it was.
const char* const kAgain = "{Enter}\n{idle}\n";
// The rose: radii down R1C1:R37C1, the angles 0 to 360 degrees in steps of
// 10 (in radians) down R1C2:R37C2; then 10, 25 and 15 across R1C4:R1C6 for
// the pies.
std::string cells() {
  std::string radii, angles;
  char cell[40];
  for (int j = 0; j <= 36; ++j) {
    const double t = j * 10 * M_PI / 180;
    std::snprintf(cell, sizeof cell, "%.10g\n{Down}\n{idle}\n", 5 + 3 * std::sin(5 * t));
    radii += cell;
    std::snprintf(cell, sizeof cell, "%.10g\n{Down}\n{idle}\n", t);
    angles += cell;
  }
  return radii + "{Ctrl+Home}\n{idle}\n{Right}\n{idle}\n" + angles +
         "{Ctrl+Home}\n{idle}\n{Right}{Right}{Right}\n{idle}\n10\n{Right}\n{idle}\n25\n{Right}\n{idle}\n15\n{Enter}\n{idle}\n";
}
std::string show(const char* menu, const std::string& file, const std::string& png) {
  return std::string(menu) + "g\n{idle}\ns\n{idle}\n" + file + "\n{Enter}\n{idle}\n{png @/" + png + "}\n{Space}\n{idle}\n";
}
std::string write(const char* menu, const std::string& file) {
  return std::string(menu) + "g\n{idle}\nw\n{idle}\n" + file + "\n{Enter}\n{idle}\nn\n{idle}\n";
}
// The quick pie of R1C4:R1C6, one series a column; then written.
std::string quickPie() {
  return std::string(kMenu) + "g\n{idle}\nq\n{idle}\np\n{idle}\nR1C4:R1C6\n{Enter}\n{idle}\nc\n{idle}\n{png @/pie.png}\n"
                              "{Space}\n{idle}\n" + write(kAgain, "quick.gdq");
}

struct Outcome {
  E2eResult run;
  E2eDir dir;
};

void play(Outcome& r, const std::string& keys, E2eDisplay d, int xDisplay = 0, const std::string& ini = "") {
  if (!ini.empty()) r.dir.write("korve.ini", ini);
  r.dir.write("pie3d.gdb", pie3dDefinition());
  r.dir.write("rose.gds", roseDefinition());
  const std::string all = "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(keys, r.dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(r.dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << r.dir.path;
    return;
  }
  switch (d) {
    case HEADLESS: r.run = e2eRun({}, env, all, 120); break;
    case TERMINAL: r.run = e2eRunTerminal({}, env, all, 120); break;
    case TMUX: r.run = e2eRunTmux({}, env, all, r.dir); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      r.run = e2eRun({}, env, all, 120);
      break;
  }
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
}

// Everything in one run: the pictures (when asked) and the metafiles.
std::string keys(bool pictures) {
  if (!pictures) return cells() + write(kMenu, "pie3d.gdb") + write(kAgain, "rose.gds") + "{quit}\n";
  return cells() + quickPie() + show(kAgain, "pie3d.gdb", "pie3d.png") + write(kAgain, "pie3d.gdb") +
         show(kAgain, "rose.gds", "rose.png") + write(kAgain, "rose.gds") + "{quit}\n";
}

TEST(GraphPieRun, PiesAndARoseShownAndWrittenFromTheMenu) {
  Outcome o;
  play(o, keys(true), HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  e2eSamePicture(o.dir.file("pie.png"), "graph_pie_flat.png");
  e2eSamePicture(o.dir.file("pie3d.png"), "graph_pie_3d.png");
  e2eSamePicture(o.dir.file("rose.png"), "graph_polar_rose.png");
  const std::vector<std::string> cgms = {"quick.cgm", "pie3d.cgm", "rose.cgm"};
  for (const std::string& c : cgms) ASSERT_GT(e2eSlurp(o.dir.file(c)).size(), 100u) << c;
  if (e2eOutsideReaders()) {
    const std::vector<long> ink = e2eMetafileInk(o.dir, cgms);
    for (size_t i = 0; i < cgms.size(); ++i) EXPECT_GT(ink[i], 50) << cgms[i];
  }
}

// Where pictures cannot be shown the write command still makes the
// metafiles, byte for byte those of the headless run.
void writesTheSameFiles(E2eDisplay d) {
  Outcome h, t;
  play(h, keys(false), HEADLESS);
  play(t, keys(false), d);
  EXPECT_EQ(h.run.status, 0) << h.run.err;
  EXPECT_EQ(t.run.status, 0) << t.run.err;
  for (const char* cgm : {"pie3d.cgm", "rose.cgm"}) {
    const std::string want = e2eSlurp(h.dir.file(cgm));
    ASSERT_GT(want.size(), 100u) << cgm;
    EXPECT_TRUE(e2eSlurp(t.dir.file(cgm)) == want) << cgm;
  }
}

TEST(GraphPieRun, InATerminalTheWriteCommandMakesTheSameFiles) { writesTheSameFiles(TERMINAL); }

TEST(GraphPieRun, InTmuxTheWriteCommandMakesTheSameFiles) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  writesTheSameFiles(TMUX);
}

TEST(GraphPieRun, InAWindowThePicturesAreTheHeadlessOnes) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  Outcome h, w;
  play(h, keys(true), HEADLESS);
  play(w, keys(true), WINDOW, x.display);
  ASSERT_EQ(h.run.status, 0) << h.run.err;
  ASSERT_EQ(w.run.status, 0) << w.run.err;
  for (const char* png : {"pie.png", "pie3d.png", "rose.png"})
    EXPECT_TRUE(readPng(h.dir.file(png)).rgb == readPng(w.dir.file(png)).rgb) << png;
}

// Width over height of the polar chart's outer circle: the bounding box of
// the largest connected set of dark pixels (the circles and the spokes meet;
// labels outside stand apart). The box's left edge in *left when asked.
double outerCircleShape(const Shot& s, int* left = nullptr) {
  auto dark = [&](int x, int y) {
    uint32_t c = s.at(x, y);
    return ((c >> 16) & 0xFF) < 90 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) < 90;
  };
  std::vector<uint8_t> seen(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
  long best = 0;
  double shape = 0;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
      if (seen[at] || !dark(x, y)) continue;
      int x0 = x, x1 = x, y0 = y, y1 = y;
      long count = 0;
      stack.assign(1, {x, y});
      seen[at] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        ++count;
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) continue;
            size_t j = static_cast<size_t>(ny) * static_cast<size_t>(s.width) + static_cast<size_t>(nx);
            if (seen[j] || !dark(nx, ny)) continue;
            seen[j] = 1;
            stack.push_back({nx, ny});
          }
      }
      if (count > best) {
        best = count, shape = double(x1 - x0 + 1) / double(y1 - y0 + 1);
        if (left) *left = x0;
      }
    }
  return shape;
}

// The rose's outer circle is round at 80 x 25 and in a 100 x 40 window,
// headless and in a window.
TEST(GraphPieRun, APolarChartIsRoundOnEveryWindowShape) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  const std::string rose = cells() + show(kMenu, "rose.gds", "rose.png") + "{quit}\n";
  for (const char* ini : {"", "[Configuration]\nColumns=100\nRows=40\n"}) {
    for (bool inWindow : {false, true}) {
      SCOPED_TRACE(std::string(ini[0] ? "100 x 40" : "80 x 25") + (inWindow ? " in a window" : " headless"));
      Outcome o;
      play(o, rose, inWindow ? WINDOW : HEADLESS, x.display, ini);
      ASSERT_EQ(o.run.status, 0) << o.run.err;
      const Shot shot = readPng(o.dir.file("rose.png"));
      ASSERT_EQ(shot.width, ini[0] ? 700 : 560);
      EXPECT_NEAR(outerCircleShape(shot), 1.0, 0.02);
    }
  }
}

// The rose written as a metafile by the spreadsheet, put in a document beside
// a paragraph and shown on the whole screen by the word processor: its outer
// circle is round at 80 x 25 and in a 100 x 40 window, headless and in a
// window.
TEST(GraphPieRun, TheWordProcessorShowsTheRosesMetafileRound) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  const std::string word =
      "{idle}\nw\n{idle}\nA rose stands beside this line.\n{idle}\n{Ctrl+Home}\n{idle}\n"
      "{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ni\n{idle}\nrose\n{Enter}\n{idle}\nb\n{idle}\nr\n{idle}\n{Esc}\n{idle}\n"
      "{dump @/beside.txt}\n{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ns\n{idle}\nh\n{idle}\n{png @/shown.png}\n"
      "{Space}\n{idle}\n{quit}\n";
  for (const char* ini : {"", "[Configuration]\nColumns=100\nRows=40\n"}) {
    for (bool inWindow : {false, true}) {
      SCOPED_TRACE(std::string(ini[0] ? "100 x 40" : "80 x 25") + (inWindow ? " in a window" : " headless"));
      Outcome o;
      play(o, keys(false), HEADLESS, 0, ini);
      ASSERT_EQ(o.run.status, 0) << o.run.err;
      ASSERT_GT(e2eSlurp(o.dir.file("rose.cgm")).size(), 100u);
      char here[4096];
      ASSERT_TRUE(getcwd(here, sizeof here) && chdir(o.dir.path.c_str()) == 0);
      std::map<std::string, std::string> env = {{"KORVE", ""}};
      if (inWindow) {
        env["KORVE_DISPLAY"] = "window";
        env["DISPLAY"] = ":" + std::to_string(x.display);
        env["SDL_VIDEODRIVER"] = "x11";
      }
      const E2eResult r = e2eRun({}, env, e2eInFolder(word, o.dir.path), 120);
          ASSERT_EQ(chdir(here), 0);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string beside = e2eSlurp(o.dir.file("beside.txt"));
      ASSERT_NE(beside.find("rose.cgm"), std::string::npos) << beside;
      const Shot shot = readPng(o.dir.file("shown.png"));
      ASSERT_EQ(shot.width, ini[0] ? 700 : 560);
      int left = 0;
      EXPECT_NEAR(outerCircleShape(shot, &left), 1.0, 0.02);
      // Nothing stands left of the circle (the chart's labels are inside it
      // and its legend at the right): not the document's caret either.
      long dark = 0;
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x + 2 < left; ++x) {
          const uint32_t c = shot.at(x, y);
          dark += ((c >> 16) & 0xFF) < 90 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) < 90;
        }
      EXPECT_EQ(dark, 0) << "left of x " << left;
    }
  }
}

}  // namespace graph_pie_run_test
