// The text editor's caret stands where the status line says: on the line and
// column being typed, after typing and after moving, in a text terminal (the
// terminal's own cursor) and in a window (the caret bar of the picture).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "../common/need_tool.h"
#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace editor_caret_test {

// The editor's frame takes the top row and its left column: line 1, column 1
// of the text is the terminal's cell x 1, y 1 (0-based).
struct Place {
  const char* keys;    // tmux send-keys arguments
  const char* status;  // the status line's words once the keys have acted
  int x, y;            // the cursor's 0-based cell
};

TEST(EditorCaret, TheTerminalCursorIsOnTheLineAndColumnTyped) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  dir.write("two.txt", "one\r\ntwo\r\n");
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  TmuxRun t(env);
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("o", "Editor")) << t.text();
  ASSERT_TRUE(t.press("e", "Folder:")) << t.text();
  t.keys("-l '" + dir.file("two.txt") + "'");
  ASSERT_TRUE(t.press("Enter", "Text editor")) << t.text();
  const Place steps[] = {
      {"-l 'Added words'", "Line: 1        Column: 12", 12, 1},
      {"Down", "Line: 2        Column: 4", 4, 2},
      {"Left", "Line: 2        Column: 3", 3, 2},
      {"Home", "Line: 1        Column: 1", 1, 1},  // the window's first line
  };
  for (const Place& p : steps) {
    SCOPED_TRACE(p.keys);
    ASSERT_TRUE(t.press(p.keys, p.status)) << t.text();
    // The cursor goes out with the same screen update as the status line,
    // which tmux may take in two reads.
    EXPECT_TRUE(t.waitCursor(p.x, p.y)) << t.cursor().first << "," << t.cursor().second << "\n" << t.text();
  }
  ASSERT_TRUE(t.press("F10", "MAIN MENU")) << t.text();
  EXPECT_EQ(e2eSlurp(dir.file("two.txt")).substr(0, 19), "Added wordsone\r\ntwo");
}

// The caret's pixels: those that the picture `with` shows darker than
// `without` (the bar inverts the light page; the other picture's bar is
// lighter here) inside the editor's text rows (the status line's words differ
// too and are left out). Their cell, 1-based {col, row}, from the cell size.
int light(uint32_t rgb) { return static_cast<int>((rgb >> 16) + ((rgb >> 8) & 255) + (rgb & 255)); }

std::pair<int, int> caretCell(const Shot& with, const Shot& without, int rows, int cols) {
  const int ch = with.height / rows, cw = with.width / cols;
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < 20 * ch && y < with.height; ++y)
    for (int x = 0; x < with.width; ++x)
      if (light(with.at(x, y)) + 100 < light(without.at(x, y))) sx += x, sy += y, ++n;
  if (n == 0) return {0, 0};
  return {static_cast<int>(sx / n / cw) + 1, static_cast<int>(sy / n / ch) + 1};
}

// In a window and in the headless picture: the caret after typing on line 1
// and after Down on line 2, told apart by the two pictures' difference.
void caretInPictures(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  dir.write("two.txt", "one\r\ntwo\r\n");
  const std::string keys = "{idle}\n{Alt+X}\n{idle}\noptions editor \"" + dir.file("two.txt") +
                           "\"\n{Enter}\n{idle}\nAdded words\n{idle}\n{png " + dir.file("line1.png") +
                           "}\n{Down}\n{idle}\n{png " + dir.file("line2.png") + "}\n{dump " + dir.file("dump.txt") +
                           "}\n{F10}\n{idle}\n{quit}\n";
  E2eResult r = e2eRunIn(d, xDisplay, dir, {{"KORVE", ""}}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(e2eSlurp(dir.file("dump.txt")).find("Line: 2        Column: 4"), std::string::npos)
      << e2eSlurp(dir.file("dump.txt"));
  Shot one = readPng(dir.file("line1.png")), two = readPng(dir.file("line2.png"));
  ASSERT_GT(one.width, 0);
  ASSERT_EQ(one.width, two.width);
  ASSERT_EQ(one.height, two.height);
  // Column 12 of line 1 is the screen's row 2 (under the frame row) and
  // column 13 (after the frame column); the bar stands at the cell's left.
  EXPECT_EQ(caretCell(one, two, 25, 80), (std::pair<int, int>{13, 2}));
  EXPECT_EQ(caretCell(two, one, 25, 80), (std::pair<int, int>{5, 3}));
  EXPECT_EQ(e2eSlurp(dir.file("two.txt")).substr(0, 19), "Added wordsone\r\ntwo");
}

TEST(EditorCaret, TheCaretBarIsOnTheLineTypedInPictures) {
  {
    SCOPED_TRACE("headless");
    caretInPictures(HEADLESS, 0);
  }
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  caretInPictures(WINDOW, x.display);
}

}  // namespace editor_caret_test
