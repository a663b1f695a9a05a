// The view designer from the main menu: into the database, the define
// command for a new view "orders" opens the designer, whose status row, menu
// row and cursor display show; the cursor keys move the cursor; a database
// with a standard view is added; Escape asks question 1199, and "yes" leaves
// back to the database window with the new view file gone.
// Headless, in a text terminal (tmux) and in a window (Xvfb), one run each.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace view_design_test {

// The database "cust" with its standard view, in the folder.
bool makeCust(const std::string& folder) {
  DbHandle* h = e2eDbCreate(folder + "/cust", {{"CODE", DB_T_TEXT, 10}, {"NAME", DB_T_TEXT, 20}});
  return h && e2eDbFinish(h, true, true);
}

std::string keysFor(const std::string& folder) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/orders\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "{dump " + folder + "/opened.txt}\n"
         "{Down}{Down}{Right}{Right}{Right}\n{idle}\n{dump " + folder + "/moved.txt}\n"
         "f\n{idle}\na\n{idle}\n" + folder + "/cust\n{Enter}\n{idle}\n{dump " + folder + "/added.txt}\n"
         "{Esc}\n{idle}\n{dump " + folder + "/asked.txt}\ny\n{idle}\n{dump " + folder + "/left.txt}\n"
         "v\n{idle}\n{dump " + folder + "/after.txt}\n{quit}\n";
}

std::vector<std::string> rows(const std::string& dump) { return e2eLines(dump); }

// The menu row of an 80 x 25 screen (row 24).
std::string menuRow(const std::string& dump) {
  const std::vector<std::string> r = rows(dump);
  return r.size() >= 24 ? r[23] : std::string();
}

void show(const std::string& what, const std::string& dump) {
  const std::vector<std::string> r = rows(dump);
  std::printf("%s:\n", what.c_str());
  for (size_t i = 0; i < r.size(); ++i) std::printf("%2zu|%s\n", i + 1, r[i].c_str());
}

void checkOpened(const std::string& folder, bool positions) {
  const std::string opened = e2eSlurp(folder + "/opened.txt");
  const std::string menu = menuRow(opened);
  EXPECT_EQ(menu.find("New view: add a database"), 0u) << opened;
  const size_t designer = menu.find("Designer");
  ASSERT_NE(designer, std::string::npos) << opened;
  if (positions) {
    EXPECT_EQ(designer, 80u - 8u - 1u - 1u) << menu;  // from the right column minus its length minus 1
    EXPECT_EQ(menu.find("Row 1"), 39u) << menu;       // from column 40
    EXPECT_NE(menu.find("Column 1"), std::string::npos) << menu;
  }
  const std::string moved = menuRow(e2eSlurp(folder + "/moved.txt"));
  EXPECT_NE(moved.find("Row 3"), std::string::npos) << moved;
  EXPECT_NE(moved.find("Column 4"), std::string::npos) << moved;
}

void checkLeft(const std::string& folder) {
  // The view changed (a database was added): Escape asks before it drops it.
  const std::string asked = e2eSlurp(folder + "/asked.txt");
  EXPECT_NE(asked.find("Leave the designer and drop the changes to orders"), std::string::npos) << asked;
  EXPECT_FALSE(std::filesystem::exists(folder + "/orders.vw"));
  const std::string left = e2eSlurp(folder + "/left.txt");
  EXPECT_EQ(menuRow(left).find("Designer"), std::string::npos) << left;
  // The module's own command words answer again.
  const std::string after = e2eSlurp(folder + "/after.txt");
  EXPECT_NE(after.find("Load  Standard  Define"), std::string::npos) << after;
  EXPECT_EQ(after.find("Replicate"), std::string::npos) << after;
}

TEST(ViewDesign, ANewViewIsLaidOutAndLeftFromTheMenu) {
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkOpened(dir.path, true);
  if (HasFailure())
    for (const char* f : {"opened", "moved", "added", "asked", "left", "after"}) show(f, e2eSlurp(dir.path + "/" + f + ".txt"));
  // The database was added: its file is in the view, so the designer stays.
  const std::string added = e2eSlurp(dir.path + "/added.txt");
  EXPECT_NE(menuRow(added).find("Designer"), std::string::npos) << added;
  EXPECT_EQ(r.err.find("cannot"), std::string::npos) << r.err;
  checkLeft(dir.path);
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/cust.db"));
}

TEST(ViewDesign, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRunTmux({}, {}, keysFor(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkOpened(dir.path, true);
  checkLeft(dir.path);
}

TEST(ViewDesign, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkOpened(dir.path, true);
  checkLeft(dir.path);
}


// Delete Item ... Field in the standard view of a database with records: the
// warning 1208 shows whole on its row; a key goes on, F10 keeps the view, and
// the python3 reader of the stored layout finds the records without the
// field. Headless, in a text terminal (tmux) and in a window (Xvfb).
std::string cutKeys(const std::string& folder) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\ns\n{idle}\n" + folder + "/stock\n{Enter}\n{idle}\n"
         "d\n{idle}\ni\n{idle}\nAMOUNT\n{Enter}\n{idle}\nf\n{idle}\n{dump " + folder + "/warned.txt}\n"
         "{Space}\n{idle}\n{dump " + folder + "/cut.txt}\n{F10}\n{idle}\n{dump " + folder + "/kept.txt}\n{quit}\n";
}

void cutCheck(const std::string& folder) {
  const std::string warned = e2eSlurp(folder + "/warned.txt");
  // The warning and the waiting prompt after it, once.
  const std::string text = "Shortening or retyping a field may cut or lose values. Press any key to go on.";
  std::string row;
  for (const std::string& r : e2eLines(warned))
    if (r.find("Shortening or retyping") != std::string::npos) row = r;
  ASSERT_FALSE(row.empty()) << warned;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  EXPECT_NE(row.find(text), std::string::npos) << row;
  EXPECT_EQ(row.find("Press"), row.rfind("Press")) << row;
  EXPECT_LE(row.size(), 79u) << row;
  EXPECT_EQ(e2eSlurp(folder + "/cut.txt").find("Shortening or retyping"), std::string::npos);
  int status = -1;
  const std::string out = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + folder + "/stock.db " + folder +
                                     "/stock.pix",
                                 &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("header 2 "), std::string::npos) << out;
  // One field is left: its state and its value alone on each record's line.
  EXPECT_NE(out.find(" 1 alpha\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" 1 beta\n"), std::string::npos) << out;
}

TEST(ViewDesignCut, DeletingAFieldWarnsWholeHeadless) {
  E2eDir dir;
  ASSERT_TRUE(e2eDbTextNumbers(dir.file("stock"), "CODE", "AMOUNT", {{"alpha", 1.5}, {"beta", 2.5}}));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, cutKeys(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  cutCheck(dir.path);
}

TEST(ViewDesignCut, DeletingAFieldWarnsWholeInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(e2eDbTextNumbers(dir.file("stock"), "CODE", "AMOUNT", {{"alpha", 1.5}, {"beta", 2.5}}));
  E2eResult r = e2eRunTmux({}, {}, cutKeys(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  cutCheck(dir.path);
}

TEST(ViewDesignCut, DeletingAFieldWarnsWholeInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(e2eDbTextNumbers(dir.file("stock"), "CODE", "AMOUNT", {{"alpha", 1.5}, {"beta", 2.5}}));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       cutKeys(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  cutCheck(dir.path);
}

}  // namespace view_design_test
