// Tables from outside, in the default look: a table defined from the command
// words on the column screen, text typed into two cells, a row inserted and
// a column moved with the range picker; the screen shows the table as
// edited. Headless and in a tmux pane; the displays test plays the same
// script in a pseudo terminal and a window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"
#include "word_script.h"
#include "tests/common/need_tool.h"

namespace word_tables_test {

TEST(WordTablesRun, DefineTypeInsertAndMoveFromTheCommandWords) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(kWordTableKeys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string all = e2eSlurp(dir.file("dump.txt"));
  const std::vector<std::string> s = e2eLines(all);
  ASSERT_GE(s.size(), 25u) << r.err;
  // The moved column: Beta now stands left of Alpha on one row.
  int row = -1;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].find("Beta") != std::string::npos) row = static_cast<int>(i);
  ASSERT_GE(row, 0) << all;
  const size_t beta = s[static_cast<size_t>(row)].find("Beta");
  const size_t alpha = s[static_cast<size_t>(row)].find("Alpha");
  ASSERT_NE(alpha, std::string::npos) << all;
  EXPECT_LT(beta, alpha) << all;
  EXPECT_EQ(alpha - beta, 20u) << "the old first column now starts two inches right: " << all;
  // The title stays above the table and the paragraph below it.
  EXPECT_NE(s[static_cast<size_t>(row - 1)].find("Title line"), std::string::npos) << all;
  bool below = false;
  for (size_t i = static_cast<size_t>(row) + 1; i < s.size(); ++i)
    if (s[i].find("Text under the table.") != std::string::npos) below = true;
  EXPECT_TRUE(below) << all;
}

TEST(WordTablesRun, TheSameInATmuxPane) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  TmuxRun t({{"KORVE", ""}}, 80, 25);
  const std::string systemMenu = "SYSTEM:  Font  Next  Replace  Quit  System  Procedure  Help  Load  Write";
  const std::string editMenu = "COMMAND:  Columns  Insert-Row  Widths  Delete  Move";
  // The table word: typeset opened by its letter, Escape back to it, two Spaces.
  auto tableWord = [&] {
    ASSERT_TRUE(t.pressRow("t", 22, "COMMAND:  Pages  Sections  Footnote  Numbering  Index  Contents  Ruler  Keep"))
        << t.text();
    ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
    ASSERT_TRUE(t.pressRow("Space Space", 25, "Make tables of columns and rows and change them")) << t.text();
    ASSERT_TRUE(t.pressRow("Enter", 22, "COMMAND:  Define  Edit  Spread  Remove")) << t.text();
  };
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("w", "Window 1")) << t.text();
  t.keys("-l 'Title line'");
  t.keys("Enter");
  ASSERT_TRUE(t.press("-l 'Text under the table.'", "the table.")) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
  ASSERT_NO_FATAL_FAILURE(tableWord());
  ASSERT_TRUE(t.pressRow("d", 22, "COMMAND:  Rows  Columns")) << t.text();
  ASSERT_TRUE(t.pressRow("r", 22, "COMMAND:  Screen  List")) << t.text();
  ASSERT_TRUE(t.press("s", "....1....")) << t.text();
  for (const char* k : {"1", "Enter", "2", "Enter", "3"}) t.keys(k);
  ASSERT_TRUE(t.press("Enter", "|....<----|---->....|....<....|")) << t.text();
  t.keys("4");
  ASSERT_TRUE(t.press("Enter", "|---->....|....<----|---->")) << t.text();
  ASSERT_TRUE(t.pressRow("F10", 22, systemMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 24, "Help More keys Commands Ins/Ovr Information")) << t.text();
  t.keys("-l Alpha");
  t.keys("Right");
  ASSERT_TRUE(t.press("-l Beta", "Beta")) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
  ASSERT_NO_FATAL_FAILURE(tableWord());
  ASSERT_TRUE(t.pressRow("e", 22, editMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("i", 22, systemMenu)) << t.text();
  ASSERT_NO_FATAL_FAILURE(tableWord());
  ASSERT_TRUE(t.pressRow("e", 22, editMenu)) << t.text();
  ASSERT_TRUE(t.press("m", "F4 columns")) << t.text();
  ASSERT_TRUE(t.press("F4", "F4 rows")) << t.text();
  // Right and F2 show nothing; the prompt Enter brings comes after them.
  t.keys("Right");
  t.keys("F2");
  ASSERT_TRUE(t.press("Enter", "choose the column")) << t.text();
  ASSERT_TRUE(t.press("Enter", "Beta                Alpha")) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 24, "Help More keys Commands Ins/Ovr Information")) << t.text();
}

}  // namespace word_tables_test
