// Procedures that draw, run from the main menu in the default look: the
// screen output with figures, a capture saved as a BMP file, converted into a
// metafile and placed; the graphics functions read back through a file; the
// run's end closes the output. Headless (the picture equals the reviewed one),
// in a window under Xvfb (the same files), and in a terminal, where pictures
// do not show and opening the screen says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "graph_pictures_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace draw_run_test {
std::string typed(const std::string& line) { return "{Alt+X}\n{idle}\n{F8}\n" + line + "\n{Enter}\n{idle}\n"; }

std::string compileAndRun(const std::string& base) {
  return typed("procedures compile \"" + base + "\"") + typed("run \"" + base + "\" in-memory");
}

// The drawing procedure; @ is the test's folder.
std::string drawing(const std::string& at) {
  std::string s =
      "shared img\n"
      "channel open \"@/values\" into 1\n"
      "draw open screen\n"
      "draw colour 12\n"
      "draw filled rectangle 10 10 60 40\n"
      "draw colour 9\n"
      "draw line 0 0 100 100\n"
      "draw line-width 3\n"
      "draw ellipse 70 10 130 50\n"
      "draw colour 10\n"
      "draw fill-style 5\n"
      "draw filled pie 140 10 200 60 0 900\n"
      "draw colour 14\n"
      "draw text 10 90 \"Drawn\"\n"
      "draw image capture img 0 0 99 99\n"
      "draw image save img \"@/cap.bmp\"\n"
      "draw convert to-metafile \"@/cap.bmp\" \"@/cap.cgm\"\n"
      "draw picture \"@/cap.cgm\" 220 0 319 99\n"
      "channel write 1 line str(drawstate)\n"
      "channel write 1 line str(winx2 + 1)\n"
      "channel write 1 line str(nearcolour(rgb(1, 0, 0)))\n"
      "channel write 1 line str(pixel(35, winy2 - 25))\n"
      "channel write 1 line str(gridpos(4, gridpos(0)))\n"
      "channel write 1 line str(imageinfo(0, img)) | \" \" | str(imageinfo(1, img))\n"
      "channel close 1\n"
      "await-key \"Drawn\"\n";
  for (size_t i; (i = s.find('@')) != std::string::npos;) s.replace(i, 1, at);
  return s;
}

// A second run finds the output closed.
std::string after(const std::string& at) {
  return "channel open \"" + at + "/closed\" into 1\nchannel write 1 line str(drawstate)\nchannel close 1\n";
}

E2eResult playIn(E2eDisplay d, const E2eDir& dir, int display = 0) {
  dir.write("d.pf0", drawing(dir.path));
  dir.write("e.pf0", after(dir.path));
  // The picture is taken while the procedure waits for a key at its end.
  std::string keys = "{idle}\n" + compileAndRun(dir.file("d")) + "{png " + dir.file("drawn.png") + "}\n{Enter}\n{idle}\n" +
                     compileAndRun(dir.file("e")) + "{quit}\n";
  std::map<std::string, std::string> env;
  if (d == WINDOW) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(display);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  return e2eRun({}, env, keys, 90);
}

void checkFiles(const E2eDir& dir) {
  // drawstate 2 (the screen); the drawing area's width; red is screen colour
  // 12; the filled rectangle's pixel reads back as red; column 1 at the grid;
  // the capture's height and width.
  const std::string values = e2eSlurp(dir.file("values"));
  std::vector<std::string> v = e2eLines(values);
  for (std::string& line : v)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  ASSERT_EQ(v.size(), 6u) << values;
  EXPECT_EQ(v[0], "2");
  EXPECT_GT(std::atoi(v[1].c_str()), 300);
  EXPECT_EQ(v[2], "12");
  EXPECT_EQ(v[4], "1");
  EXPECT_EQ(v[5], "100 100") << "the captured image's size, read through its variable";
  EXPECT_EQ(e2eSlurp(dir.file("closed")), "0\r\n");
  // The capture: a 100 x 100 BMP that the outside readers take.
  const std::string bmp = e2eSlurp(dir.file("cap.bmp"));
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  if (std::system("command -v identify >/dev/null 2>&1") == 0) {
    std::string cmd = "identify -format '%w %h' '" + dir.file("cap.bmp") + "' >'" + dir.file("id.txt") + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(e2eSlurp(dir.file("id.txt")), "100 100");
  }
  EXPECT_GT(e2eSlurp(dir.file("cap.cgm")).size(), 200u);
}

TEST(DrawRun, AProcedureDrawsCapturesConvertsAndPlaces) {
  E2eDir dir;
  E2eResult r = playIn(HEADLESS, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkFiles(dir);
  e2eKeepForReview(dir.file("drawn.png"), "draw_procedure.png");
  const Shot drawn = readPng(dir.file("drawn.png"));
  const Shot golden = readPng(KORVE_TEST_DATA "/draw_procedure.png");
  ASSERT_EQ(drawn.width, golden.width);
  ASSERT_EQ(drawn.height, golden.height);
  // Below the title row, which shows the day and the date.
  const size_t from = static_cast<size_t>(16 * drawn.width * 3);
  ASSERT_EQ(drawn.rgb.size(), golden.rgb.size());
  EXPECT_TRUE(std::equal(drawn.rgb.begin() + static_cast<long>(from), drawn.rgb.end(), golden.rgb.begin() + static_cast<long>(from)))
      << "the drawing differs from the reviewed picture";
}

TEST(DrawRun, InAWindowTheSameFiles) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  E2eResult r = playIn(WINDOW, dir, x.display);
  ASSERT_EQ(r.status, 0) << r.err;
  checkFiles(dir);
}

// A text terminal shows no pictures: opening the screen output says so, and
// the procedure goes on to its next statement.
void terminalSays(E2eDisplay d) {
  E2eDir dir;
  dir.write("t.pf0", "draw open screen\nchannel open \"" + dir.file("went") + "\" into 1\nchannel write 1 line str(drawstate)\nchannel close 1\n");
  std::string keys = "{idle}\n" + compileAndRun(dir.file("t")) + "{dump " + dir.file("said.txt") + "}\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = d == TMUX ? e2eRunTmux({}, {}, keys, dir) : e2eRunTerminal({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(e2eSlurp(dir.file("said.txt")).find("Pictures cannot be shown on this screen"), std::string::npos)
      << e2eSlurp(dir.file("said.txt"));
  EXPECT_EQ(e2eSlurp(dir.file("went")), "0\r\n");
}

TEST(DrawRun, InATerminalTheScreenOutputIsRefused) { terminalSays(TERMINAL); }

TEST(DrawRun, InTmuxTheScreenOutputIsRefused) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  terminalSays(TMUX);
}
}  // namespace draw_run_test
