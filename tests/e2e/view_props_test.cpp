// The item options sheet from the view designer's menu: in a new view over
// "cust" with [name] placed, Create Item "total" as a field of cust opens the
// sheet with the default lines; space makes it a number, the options switch
// shows every line, F9 on the display format shows its help box and Enter
// takes it away cell for cell, and F10 makes the item. Headless, in a text
// terminal (tmux) and in a window (Xvfb), one run each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace view_props_test {

bool makeCust(const std::string& folder) {
  DbHandle* h = e2eDbCreate(folder + "/cust",
                            {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}});
  return h && e2eDbFinish(h, true, true);
}

std::string keysFor(const std::string& folder) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/orders\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "f\n{idle}\na\n{idle}\n" + folder + "/cust\n{Enter}\n{idle}\n"
         "{Down}\n{Right}\n{Right}\n{idle}\nf\n{idle}\nf\n{idle}\n[name]\n{Enter}\n{idle}\n"
         // Create Item "total", a field of cust, two rows below.
         "{Down}\n{Down}\n{idle}\nc\n{idle}\ni\n{idle}\ntotal\n{Enter}\n{idle}\nf\n{idle}\ncust\n{Enter}\n{idle}\n"
         "{dump " + folder + "/sheet.txt}\n"
         // A number; every option; down to the display format.
         "{Right}\n{idle}\n{Down}\n{Down}\n{Down}\n{idle}\n{Right}\n{idle}\n{dump " + folder + "/custom.txt}\n"
         "{Down}\n{Down}\n{Down}\n{Down}\n{Down}\n{Down}\n{idle}\n{dump " + folder + "/before.txt}\n"
         "{F9}\n{idle}\n{dump " + folder + "/help.txt}\n"
         "{Enter}\n{idle}\n{dump " + folder + "/after.txt}\n"
         "{F10}\n{idle}\n{Right}\n{Left}\n{idle}\n{dump " + folder + "/made.txt}\n"
         "{Esc}\n{idle}\n{quit}\n";
}

bool has(const std::string& screen, const std::string& what) { return screen.find(what) != std::string::npos; }

void check(const std::string& folder) {
  // The default lines only, the title naming the field.
  const std::string sheet = e2eSlurp(folder + "/sheet.txt");
  EXPECT_TRUE(has(sheet, "Options of cust.total")) << sheet;
  for (const char* shown : {"Type", "Width", "Label", "Options", "Default", "Custom", "Name"})
    EXPECT_TRUE(has(sheet, shown)) << shown << "\n" << sheet;
  EXPECT_FALSE(has(sheet, "Display format")) << sheet;
  EXPECT_FALSE(has(sheet, "Label colours")) << sheet;

  // Custom: the other lines appear.
  const std::string custom = e2eSlurp(folder + "/custom.txt");
  for (const char* shown : {"Label colours", "Value colours", "Display format", "Input mask", "Initial value"})
    EXPECT_TRUE(has(custom, shown)) << shown << "\n" << custom;

  // The help box over the top rows, and the same rows back after it.
  const std::string help = e2eSlurp(folder + "/help.txt");
  EXPECT_TRUE(has(help, "Display formats")) << help;
  EXPECT_TRUE(has(help, "A digit: the decimal places")) << help;
  EXPECT_TRUE(has(help, "Empty: the value is shown as it was typed")) << help;
  const std::vector<std::string> before = e2eLines(e2eSlurp(folder + "/before.txt"));
  const std::vector<std::string> after = e2eLines(e2eSlurp(folder + "/after.txt"));
  ASSERT_GE(before.size(), 12u);
  ASSERT_GE(after.size(), 12u);
  for (size_t r = 0; r < 11; ++r) EXPECT_EQ(after[r], before[r]) << "row " << r;
  EXPECT_FALSE(has(e2eSlurp(folder + "/after.txt"), "Display formats"));

  // F10: the number item stands at the cursor and the status line says so.
  const std::vector<std::string> made = e2eLines(e2eSlurp(folder + "/made.txt"));
  ASSERT_GE(made.size(), 24u);
  bool placed = false;
  for (const std::string& row : made) placed = placed || has(row, "total ________");
  EXPECT_TRUE(placed) << e2eSlurp(folder + "/made.txt");
  EXPECT_EQ(made[23].find("(cust) Number:"), 0u) << made[23];
}

TEST(ViewProps, TheOptionsSheetOfANewFieldFromTheMenu) {
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

TEST(ViewProps, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRunTmux({}, {}, keysFor(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

TEST(ViewProps, TheSameInAWindow) {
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

}  // namespace view_props_test
