// Item properties in the view designer from the menu: in a new view over
// "cust" with name, city, amount and total placed, Create Formula gives total
// the calculation [amount]*2 worked out always (the status line names the
// formula and its kind), Create Condition gives amount a colour condition
// [amount]>100 with the pair 15,1 on its sheet (the status line adds the
// conditions) and Create Aid List gives city the choices north;south. F10
// ends the definition, and the view file read back holds the three.
// Headless, in a text terminal (tmux) and in a window (Xvfb), one run each.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace view_calc_test {

bool makeCust(const std::string& folder) {
  DbHandle* h = e2eDbCreate(folder + "/cust", {{"NAME", DB_T_TEXT, 20},
                                               {"CITY", DB_T_TEXT, 15},
                                               {"AMOUNT", DB_T_NUMBER, 8},
                                               {"TOTAL", DB_T_NUMBER, 8}});
  return h && e2eDbFinish(h, true, true);
}

// Places a field at the cursor with Files Field.
std::string place(const std::string& field) { return "f\n{idle}\nf\n{idle}\n" + field + "\n{Enter}\n{idle}\n"; }

std::string keysFor(const std::string& folder) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/orders\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "f\n{idle}\na\n{idle}\n" + folder + "/cust\n{Enter}\n{idle}\n"
         // name, city, amount and total at rows 2, 4, 6 and 8 of column 3.
         "{Down}\n{Right}\n{Right}\n{idle}\n" + place("[name]") + "{Down}\n{Down}\n{idle}\n" + place("[city]") +
         "{Down}\n{Down}\n{idle}\n" + place("[amount]") + "{Down}\n{Down}\n{idle}\n" + place("[total]") +
         // The formula of total, typed in the expression editor.
         "c\n{idle}\nf\n{idle}\ntotal\n{Enter}\n{idle}\na\n{idle}\n[amount]*2\n{F10}\n{idle}\n"
         "{Right}\n{Left}\n{idle}\n{dump " + folder + "/formula.txt}\n"
         // A colour condition on amount, two rows up.
         "{Up}\n{Up}\n{idle}\nc\n{idle}\nc\n{idle}\namount\n{Enter}\n{idle}\n{dump " + folder + "/sheet.txt}\n"
         "{Down}\n[amount]>100\n{Enter}\n{Down}\n15,1\n{Enter}\n{F10}\n{idle}\n"
         "{Right}\n{Left}\n{idle}\n{dump " + folder + "/condition.txt}\n"
         // A list of choices on city, two rows further up.
         "{Up}\n{Up}\n{idle}\nc\n{idle}\na\n{idle}\ncity\n{Enter}\n{idle}\nl\n{idle}\n"
         "north;south\n{F10}\n{idle}\n"
         "{Right}\n{Left}\n{idle}\n{dump " + folder + "/list.txt}\n"
         "{F10}\n{idle}\n{quit}\n";
}

// The menu row of an 80 x 25 screen (row 24).
std::string menuRow(const std::string& dump) {
  const std::vector<std::string> r = e2eLines(dump);
  return r.size() >= 24 ? r[23] : std::string();
}

void check(const std::string& folder) {
  const std::string formula = e2eSlurp(folder + "/formula.txt");
  EXPECT_EQ(menuRow(formula).find("(cust) Number:8 Formula always"), 0u) << formula;

  // The sheet is titled with the item's name and shows the colour line of
  // the first kind.
  const std::string sheet = e2eSlurp(folder + "/sheet.txt");
  EXPECT_NE(sheet.find("Conditions of AMOUNT"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("Colours"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("Jump to item"), std::string::npos) << sheet;

  const std::string condition = e2eSlurp(folder + "/condition.txt");
  const std::string row = menuRow(condition);
  EXPECT_EQ(row.find("(cust) Number:8"), 0u) << condition;
  EXPECT_NE(row.find("Conditions"), std::string::npos) << condition;
  EXPECT_EQ(condition.find("Conditions of AMOUNT"), std::string::npos) << condition;  // the sheet is gone

  const std::string list = e2eSlurp(folder + "/list.txt");
  EXPECT_EQ(menuRow(list).find("(cust) Text:15 Aid list"), 0u) << list;
  // The stored view: the formula of total reads [amount], amount's colour
  // condition holds the pair 15,1 and city's choices are exactly the text typed.
  int status = -1;
  const std::string out = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/view_read.py " + folder + "/orders.vw", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("5b616d6f756e745d"), std::string::npos) << out;  // [amount]
  EXPECT_NE(out.find("cond 0 "), std::string::npos) << out;
  EXPECT_NE(out.find(" 31 "), std::string::npos) << out;  // 15,1
  std::string choices;
  for (const std::string& line : e2eLines(out))
    if (line.rfind("expr 24,", 0) == 0) choices = line.substr(line.rfind(' ') + 1);
  EXPECT_EQ(choices, "6e6f7274683b736f757468") << out;  // "north;south", nothing before or after
}

TEST(ViewCalc, AFormulaAConditionAndAChoiceListFromTheMenu) {
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

TEST(ViewCalc, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRunTmux({}, {}, keysFor(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

TEST(ViewCalc, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

}  // namespace view_calc_test
