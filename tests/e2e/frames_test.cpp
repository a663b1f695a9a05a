// Frames of the default look from outside. In the picture every frame line
// lies in the cells where the screen text shows it, with exactly the arms its
// character names: the word processor's window, the database's two windows
// and the main menu's box, in the headless framebuffer and in a window (on a
// private X server, when Xvfb is there). In a text terminal (tmux) the same
// windows show their single and double frames and their scroll bars.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../common/png_shot.h"
#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {

// Ink: a dark pixel (the frames of these screens are black on light grey).
bool dark(const Shot& shot, int x, int y) {
  if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return false;
  uint32_t c = shot.at(x, y);
  return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 300;
}

struct Arms {
  bool up, right, down, left;
  bool operator==(const Arms&) const = default;
};

// The arms and style of a box-drawing character; false for any other.
bool armsOf(char32_t ch, Arms* arms, bool* dbl) {
  struct Row {
    char32_t ch;
    Arms arms;
    bool dbl;
  };
  static const Row rows[] = {
      {U'─', {0, 1, 0, 1}, 0}, {U'│', {1, 0, 1, 0}, 0}, {U'┌', {0, 1, 1, 0}, 0}, {U'┐', {0, 0, 1, 1}, 0},
      {U'└', {1, 1, 0, 0}, 0}, {U'┘', {1, 0, 0, 1}, 0}, {U'├', {1, 1, 1, 0}, 0}, {U'┤', {1, 0, 1, 1}, 0},
      {U'┬', {0, 1, 1, 1}, 0}, {U'┴', {1, 1, 0, 1}, 0}, {U'┼', {1, 1, 1, 1}, 0},
      {U'═', {0, 1, 0, 1}, 1}, {U'║', {1, 0, 1, 0}, 1}, {U'╔', {0, 1, 1, 0}, 1}, {U'╗', {0, 0, 1, 1}, 1},
      {U'╚', {1, 1, 0, 0}, 1}, {U'╝', {1, 0, 0, 1}, 1}, {U'╠', {1, 1, 1, 0}, 1}, {U'╣', {1, 0, 1, 1}, 1},
      {U'╦', {0, 1, 1, 1}, 1}, {U'╩', {1, 1, 0, 1}, 1}, {U'╬', {1, 1, 1, 1}, 1},
  };
  for (const Row& r : rows)
    if (r.ch == ch) {
      *arms = r.arms;
      *dbl = r.dbl;
      return true;
    }
  return false;
}

// Cells (1-based, inclusive) the picture covers with something else (the
// scroll bars of the current window lie on its frame).
struct Area {
  int top, left, bottom, right;
};

// Every frame character of the screen text against the picture: its cell
// shows ink at the edges its arms reach (single lines through the cell's
// middle, double lines a third in from each side) and none at the others.
// Answers the number of frame cells checked.
int checkFrames(const Shot& shot, const std::string& dump, const std::vector<Area>& covered) {
  EXPECT_EQ(shot.width % 80, 0);
  EXPECT_EQ(shot.height % 25, 0);
  const int cw = shot.width / 80, ch = shot.height / 25;
  std::vector<std::u32string> rows = utf8Rows(dump);
  int checked = 0;
  for (int r = 1; r <= static_cast<int>(rows.size()) && r <= 25; ++r) {
    for (int c = 1; c <= static_cast<int>(rows[static_cast<size_t>(r - 1)].size()) && c <= 80; ++c) {
      Arms want{};
      bool dbl = false;
      if (!armsOf(rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)], &want, &dbl)) continue;
      bool skip = false;
      for (const Area& a : covered) skip = skip || (r >= a.top && r <= a.bottom && c >= a.left && c <= a.right);
      if (skip) continue;
      const int x = (c - 1) * cw, y = (r - 1) * ch;
      Arms got;
      if (!dbl) {
        got = {dark(shot, x + cw / 2, y), dark(shot, x + cw - 1, y + ch / 2), dark(shot, x + cw / 2, y + ch - 1),
               dark(shot, x, y + ch / 2)};
      } else {
        const int x1 = x + cw / 3, x2 = x + 2 * cw / 3, y1 = y + ch / 3, y2 = y + 2 * ch / 3;
        got = {dark(shot, x1, y) && dark(shot, x2, y), dark(shot, x + cw - 1, y1) && dark(shot, x + cw - 1, y2),
               dark(shot, x1, y + ch - 1) && dark(shot, x2, y + ch - 1), dark(shot, x, y1) && dark(shot, x, y2)};
      }
      EXPECT_TRUE(got == want) << "cell " << r << "," << c << " shows up " << got.up << " right " << got.right
                               << " down " << got.down << " left " << got.left;
      ++checked;
    }
  }
  return checked;
}

struct Corner {
  int row, col;
  char32_t ch;
};

struct FrameCase {
  const char* what;
  const char* keys;  // ends at the screen to look at
  std::vector<Area> covered;
  int atLeast;       // frame cells the screen text must show
  std::vector<Corner> corners;  // where the boxes lie
};

const FrameCase kFrameCases[] = {
    {"the word processor's window", "{idle}\nw\n{idle}\n", {{2, 80, 20, 80}, {21, 2, 21, 79}}, 80,
     {{1, 1, U'╔'}, {1, 80, U'╗'}, {21, 1, U'╚'}, {21, 80, U'╝'}}},
    {"the database's windows, split",
     "{idle}\nd\n{Enter}\n{idle}\nw\n{idle}\ns\n{idle}\nr\n{idle}\n12\n{Enter}\n{idle}\n",
     {{2, 80, 10, 80}, {11, 2, 11, 79}},
     200,
     {{1, 1, U'╔'}, {11, 1, U'╚'}, {11, 80, U'╝'}, {12, 1, U'┌'}, {12, 80, U'┐'}, {21, 1, U'└'}, {21, 80, U'┘'}}},
    {"the main menu's box", "{idle}\n", {}, 40, {{3, 4, U'╔'}, {3, 24, U'╗'}, {17, 4, U'╚'}, {17, 24, U'╝'}}},
};


void playFrames(const FrameCase& c, E2eDisplay d, int xDisplay) {
  E2eDir dir;
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  if (d == WINDOW) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  E2eResult r = e2eRun({}, env,
                       std::string(c.keys) + "{dump " + dir.file("dump.txt") + "}\n{png " + dir.file("shot.png") +
                           "}\n{quit}\n",
                       60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dump = e2eSlurp(dir.file("dump.txt"));
  Shot shot = readPng(dir.file("shot.png"));
  ASSERT_GT(shot.width, 0) << r.err;
  EXPECT_GE(checkFrames(shot, dump, c.covered), c.atLeast) << dump;
  std::vector<std::u32string> rows = utf8Rows(dump);
  for (const Corner& k : c.corners) {
    ASSERT_LE(k.row, static_cast<int>(rows.size())) << dump;
    const std::u32string& row = rows[static_cast<size_t>(k.row - 1)];
    EXPECT_TRUE(static_cast<int>(row.size()) >= k.col && row[static_cast<size_t>(k.col - 1)] == k.ch)
        << "corner " << k.row << "," << k.col << "\n" << dump;
  }
}

TEST(FramesRun, FrameLinesLieOnTheirCellsInThePicture) {
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(playFrames(c, HEADLESS, 0));
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window runs");
    return;
  }
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(std::string(c.what) + " in a window");
    ASSERT_NO_FATAL_FAILURE(playFrames(c, WINDOW, x.display));
  }
}

// In a text terminal: the word processor's window with its double frame and
// both scroll bars, then the database's two windows, the current one double
// and the other single.
TEST(FramesRun, FramesAndScrollBarsShowInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  TmuxRun t(env);
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("w", "Window 1")) << t.text();
  ASSERT_TRUE(t.waitFor("\u25BA")) << t.text();
  std::vector<std::string> s = t.screen();
  ASSERT_GE(s.size(), 22u) << t.text();
  EXPECT_EQ(tmuxCells(s[0], 1, 13), U"╔═ Window 1 ═") << t.text();
  EXPECT_EQ(tmuxCells(s[0], 80, 1), U"╗");
  for (int row = 2; row <= 20; ++row) EXPECT_EQ(tmuxCells(s[static_cast<size_t>(row - 1)], 1, 1), U"║") << row;
  EXPECT_EQ(tmuxCells(s[1], 80, 1), U"▲");       // the vertical bar on the right side
  EXPECT_EQ(tmuxCells(s[19], 80, 1), U"▼");
  EXPECT_EQ(tmuxCells(s[20], 1, 2), U"╚◄");      // the horizontal one on the bottom side
  EXPECT_EQ(tmuxCells(s[20], 79, 2), U"►╝");
  // Back to the main menu, into the database, and its window split in two.
  // The word processor's menu, its quit word, the main menu.
  ASSERT_TRUE(t.pressRow("Escape", 22, "SYSTEM:  Font  Next  Replace  Quit  System  Procedure  Help  Load  Write"))
      << t.text();
  ASSERT_TRUE(t.pressRow("q", 22, "COMMAND:  Main-Menu  Spreadsheet  Database  Communications  Program")) << t.text();
  ASSERT_TRUE(t.press("Enter", "MAIN MENU")) << t.text();
  ASSERT_TRUE(t.pressRow("d", 22, "SYSTEM:  Window  Record  Goto  View  Entry  Input  Key  Find  Sort  Definitions"))
      << t.text();
  ASSERT_TRUE(t.pressRow("w", 22, "COMMAND:  Split  Zoom  Close  Frame  Paint")) << t.text();
  ASSERT_TRUE(t.pressRow("s", 22, "COMMAND:  Rows  Columns")) << t.text();
  ASSERT_TRUE(t.pressRow("r", 22, "Screen row to divide at:")) << t.text();
  ASSERT_TRUE(t.press("1 2 Enter", "Window 2")) << t.text();
  s = t.screen();
  ASSERT_GE(s.size(), 21u) << t.text();
  EXPECT_EQ(tmuxCells(s[0], 1, 9), U"╔Window 1") << t.text();
  EXPECT_EQ(tmuxCells(s[10], 1, 1), U"╚");
  EXPECT_EQ(tmuxCells(s[11], 1, 9), U"┌Window 2") << t.text();
  EXPECT_EQ(tmuxCells(s[11], 80, 1), U"┐");
  for (int row = 13; row <= 20; ++row) EXPECT_EQ(tmuxCells(s[static_cast<size_t>(row - 1)], 80, 1), U"│") << row;
  EXPECT_EQ(tmuxCells(s[20], 1, 2), U"└─");
}

}  // namespace
