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
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  // The table word: typeset opened by its letter, Escape back to it, two Spaces.
  auto tableWord = [&] {
    t.keys("t");
    ASSERT_TRUE(t.waitFor("Sections")) << t.text();
    t.keys("Escape");
    pause();
    t.keys("Space");
    t.keys("Space");
    pause();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Remove")) << t.text();
  };
  t.keys("w");
  ASSERT_TRUE(t.waitFor("Window 1")) << t.text();
  t.keys("-l 'Title line'");
  t.keys("Enter");
  t.keys("-l 'Text under the table.'");
  ASSERT_TRUE(t.waitFor("the table.")) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Block")) << t.text();
  tableWord();
  t.keys("d");
  ASSERT_TRUE(t.waitFor("Columns")) << t.text();
  t.keys("r");
  ASSERT_TRUE(t.waitFor("Screen")) << t.text();
  t.keys("s");
  ASSERT_TRUE(t.waitFor("....1....")) << t.text();
  for (const char* k : {"1", "Enter", "2", "Enter", "3", "Enter", "4", "Enter"}) t.keys(k);
  ASSERT_TRUE(t.waitFor("|---->....|....<----|---->")) << t.text();
  t.keys("F10");
  pause();
  t.keys("Escape");
  pause();
  t.keys("-l Alpha");
  t.keys("Right");
  t.keys("-l Beta");
  ASSERT_TRUE(t.waitFor("Beta")) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Block")) << t.text();
  tableWord();
  t.keys("e");
  ASSERT_TRUE(t.waitFor("Insert-Row")) << t.text();
  t.keys("i");
  pause();
  tableWord();
  t.keys("e");
  ASSERT_TRUE(t.waitFor("Insert-Row")) << t.text();
  t.keys("m");
  ASSERT_TRUE(t.waitFor("F4 columns")) << t.text();
  t.keys("F4");
  ASSERT_TRUE(t.waitFor("F4 rows")) << t.text();
  t.keys("Right");
  pause();
  t.keys("F2");
  pause();
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("choose the column")) << t.text();
  t.keys("Enter");
  pause();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Beta                Alpha")) << t.text();
}

}  // namespace word_tables_test
