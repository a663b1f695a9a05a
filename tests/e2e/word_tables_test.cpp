// Tables from outside, in the default look: a table defined from the command
// words on the column screen, text typed into two cells, a row inserted and
// a column moved with the range picker; the screen shows the table as
// edited. Headless here; the displays test plays the same script in a
// terminal and a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_support.h"
#include "word_script.h"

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

}  // namespace word_tables_test
