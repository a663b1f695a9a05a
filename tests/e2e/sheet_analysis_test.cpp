// The sort, matrix and regression commands reached from the spreadsheet's
// menu in the default look: values typed into cells, then a sort by column 1
// descending, an inverse and a regression with its table, each checked on
// the screen. The script runs headless; the same script then plays alike in
// a pseudo terminal, in a tmux pane and in a window under Xvfb.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace sheet_analysis_test {

// The keys that type a column of cells from the cursor down ("" skips a
// cell), then go back to the first cell.
std::string analysisColumn(const std::vector<std::string>& cells) {
  std::string k;
  for (const std::string& c : cells) {
    if (!c.empty()) k += c + "\n";
    k += "{Down}\n{idle}\n";
  }
  return k + "{Ctrl+Home}\n{idle}\n";
}

// Column 1: 3, 1, 2 to sort; 4 and 2 of the matrix; the regression's y
// under its title. Column 2: a, b, c; 7 and 6; the regressor under its title.
std::string analysisKeys() {
  std::vector<std::string> c1 = {"3", "1", "2", "", "4", "2", "", "", "", "sales"};
  std::vector<std::string> c2 = {"a", "b", "c", "", "7", "6", "", "", "", "price"};
  const char* ys[] = {"3.1", "4.9", "7.2", "9.1", "10.8", "13.2", "15", "17.1", "18.9", "21.2", "23", "24.8"};
  for (int i = 0; i < 12; ++i) {
    c1.push_back(ys[i]);
    c2.push_back(std::to_string(i + 1));
  }
  std::string k = analysisColumn(c1) + "{Right}\n{idle}\n" + analysisColumn(c2);
  k += "{Esc}\n{idle}\nb\n{idle}\ns\n{idle}\nr\n{idle}\nd\n{idle}\nR1C1:R3C2\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n"
       "{dump @/sorted.txt}\n";
  k += "b\n{idle}\nl\n{idle}\ni\n{idle}\nR5C1:R6C2\n{Enter}\n{idle}\nR8C1\n{Enter}\n{idle}\n{dump @/inverse.txt}\n";
  k += "b\n{idle}\nl\n{idle}\nl\n{idle}\nt\n{idle}\nR10C1:R22C2\n{Enter}\n{idle}\nR1C3\n{Enter}\n{idle}\nR24C1\n{Enter}\n{idle}\n"
       "{dump @/table.txt}\n{quit}\n";
  return k;
}

const std::vector<const char*> kAnalysisDumps = {"sorted", "inverse", "table"};

std::string analysisWithoutClock(const std::string& text) {
  static const std::regex clock("[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AaPp][Mm])?");
  return std::regex_replace(text, clock, "<clock>");
}

struct AnalysisOutcome {
  E2eResult run;
  std::map<std::string, std::string> dumps;
};

AnalysisOutcome analysisPlay(const E2eDir& dir, E2eDisplay d, int xDisplay = 0) {
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(analysisKeys(), dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  AnalysisOutcome o;
  switch (d) {
    case HEADLESS: o.run = e2eRun({}, env, keys, 120); break;
    case TERMINAL: o.run = e2eRunTerminal({}, env, keys, 120); break;
    case TMUX: o.run = e2eRunTmux({}, env, keys, dir); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      o.run = e2eRun({}, env, keys, 120);
      break;
  }
  for (const char* name : kAnalysisDumps)
    o.dumps[name] = analysisWithoutClock(e2eSlurp(dir.file(std::string(name) + ".txt")));
  return o;
}

// Sheet cell (row, col) as shown on the screen: row 1 on screen row 3,
// columns nine characters wide from screen column 6.
std::string analysisCell(const std::string& screen, int row, int col) {
  std::string c = utf8Cells(utf8Rows(screen), row + 2, 6 + (col - 1) * 9, 14 + (col - 1) * 9);
  size_t a = c.find_first_not_of(' '), b = c.find_last_not_of(' ');
  return a == std::string::npos ? "" : c.substr(a, b - a + 1);
}

TEST(SheetAnalysis, SortInverseAndRegressionFromTheMenus) {
  E2eDir dir;
  AnalysisOutcome o = analysisPlay(dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const std::string& s = o.dumps["sorted"];
  EXPECT_EQ(analysisCell(s, 1, 1) + analysisCell(s, 1, 2), "3a") << s;
  EXPECT_EQ(analysisCell(s, 2, 1) + analysisCell(s, 2, 2), "2c") << s;
  EXPECT_EQ(analysisCell(s, 3, 1) + analysisCell(s, 3, 2), "1b") << s;
  const std::string& inv = o.dumps["inverse"];
  EXPECT_EQ(analysisCell(inv, 8, 1), "0.6") << inv;
  EXPECT_EQ(analysisCell(inv, 8, 2), "-0.7") << inv;
  EXPECT_EQ(analysisCell(inv, 9, 1), "-0.2") << inv;
  EXPECT_EQ(analysisCell(inv, 9, 2), "0.4") << inv;
  // The table from R1C3: the titles of the data label it (y in its third
  // column, the regressor under the intercept).
  const std::string& t = o.dumps["table"];
  auto row = [&](int sheetRow) { return utf8Cells(utf8Rows(t), sheetRow + 2, 1, 80); };
  EXPECT_NE(row(1).find("Multiple linear regression"), std::string::npos) << t;
  EXPECT_EQ(analysisCell(t, 3, 5), "sales") << t;
  EXPECT_NE(row(8).find("Intercept"), std::string::npos) << t;
  EXPECT_NE(row(9).find("price"), std::string::npos) << t;
}

// The script leaves the same screens in a text terminal, in a tmux pane and
// in a window as headless.
void analysisPlaysAlike(E2eDisplay d, int xDisplay = 0) {
  E2eDir hd, dir;
  AnalysisOutcome headless = analysisPlay(hd, HEADLESS);
  ASSERT_EQ(headless.run.status, 0) << headless.run.err;
  AnalysisOutcome other = analysisPlay(dir, d, xDisplay);
  EXPECT_EQ(other.run.status, 0) << other.run.err;
  for (const auto& [dump, text] : headless.dumps) {
    EXPECT_FALSE(other.dumps[dump].empty()) << dump << "\n" << other.run.err;
    EXPECT_EQ(other.dumps[dump], text) << dump;
  }
}

TEST(SheetAnalysis, PlaysAlikeInATerminal) { analysisPlaysAlike(TERMINAL); }

TEST(SheetAnalysis, PlaysAlikeInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  analysisPlaysAlike(TMUX);
}

TEST(SheetAnalysis, PlaysAlikeInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  analysisPlaysAlike(WINDOW, x.display);
}

}  // namespace sheet_analysis_test
