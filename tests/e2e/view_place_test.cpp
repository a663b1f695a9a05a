// Placing in the view designer from the menu: in a new view over "cust", the
// Files Field command places [name] at row 2, column 3 (its label and a
// placeholder of 20 underscores; the status line names the file, the type
// and the size), Create Note types two lines at the cursor, and Create Box
// Single marks a box of 3 rows and 6 columns with the arrow keys. Headless,
// in a text terminal (tmux) and in a window (Xvfb), one run each.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace view_place_test {

bool makeCust(const std::string& folder) {
  DbHandle* h = e2eDbCreate(folder + "/cust",
                            {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}});
  return h && e2eDbFinish(h, true, true);
}

std::string keysFor(const std::string& folder) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/orders\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "f\n{idle}\na\n{idle}\n" + folder + "/cust\n{Enter}\n{idle}\n"
         // The field at row 2, column 3; a move off and back shows what is there.
         "{Down}\n{Right}\n{Right}\n{idle}\nf\n{idle}\nf\n{idle}\n[name]\n{Enter}\n{idle}\n"
         "{Right}\n{Left}\n{idle}\n{dump " + folder + "/placed.txt}\n"
         // A note of two lines at row 5.
         "{Down}\n{Down}\n{Down}\n{idle}\nc\n{idle}\nn\n{idle}\n-1\n{Enter}\n{idle}\n"
         "ab\n{Enter}\ncde\n{F10}\n{idle}\n{dump " + folder + "/note.txt}\n"
         // A box from row 8.
         "{Down}\n{Down}\n{Down}\n{idle}\nc\n{idle}\nb\n{idle}\ns\n{idle}\n-1\n{Enter}\n{idle}\n"
         "{Down}\n{Down}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{Enter}\n{idle}\n"
         "{dump " + folder + "/box.txt}\n"
         "{Esc}\n{idle}\ny\n{idle}\n{quit}\n";  // question 1199: yes
}

// The single line set as code page 437's box characters read them.
std::string cp437(const char* bytes) {
  std::string cmd = std::string("printf '") + bytes + "' | iconv -f CP437 -t UTF-8";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[64] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n);
}

// Row and byte column of the first line holding what.
bool find(const std::vector<std::string>& rows, const std::string& what, size_t* row, size_t* col) {
  for (size_t r = 0; r < rows.size(); ++r)
    if (size_t c = rows[r].find(what); c != std::string::npos) {
      *row = r;
      *col = c;
      return true;
    }
  return false;
}

void check(const std::string& folder) {
  const std::string placed = e2eSlurp(folder + "/placed.txt");
  std::vector<std::string> rows = e2eLines(placed);
  size_t row = 0, col = 0;
  ASSERT_TRUE(find(rows, "NAME " + std::string(20, '_'), &row, &col)) << placed;
  EXPECT_EQ(rows[row].find(std::string(21, '_')), std::string::npos) << placed;
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[23].find("(cust) Text:20"), 0u) << rows[23];
  EXPECT_NE(rows[23].find("Designer"), std::string::npos) << rows[23];

  // The note at the cursor three rows below, same column.
  const std::string note = e2eSlurp(folder + "/note.txt");
  rows = e2eLines(note);
  ASSERT_GT(rows.size(), row + 4) << note;
  EXPECT_EQ(rows[row + 3].substr(col, 3), "ab ") << note;
  EXPECT_EQ(rows[row + 4].substr(col, 3), "cde") << note;

  // The box three rows further down: 3 rows of 6 columns.
  const std::string box = e2eSlurp(folder + "/box.txt");
  rows = e2eLines(box);
  ASSERT_GT(rows.size(), row + 8) << box;
  const std::string top = cp437("\\332\\304\\304\\304\\304\\277");
  const std::string mid = cp437("\\263    \\263");
  const std::string bottom = cp437("\\300\\304\\304\\304\\304\\331");
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(rows[row + 6].substr(col, top.size()), top) << box;
  EXPECT_EQ(rows[row + 7].substr(col, mid.size()), mid) << box;
  EXPECT_EQ(rows[row + 8].substr(col, bottom.size()), bottom) << box;
  EXPECT_FALSE(std::filesystem::exists(folder + "/orders.vw"));  // the definition was left
}

TEST(ViewPlace, AFieldATextAndABoxArePlacedFromTheMenu) {
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

TEST(ViewPlace, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRunTmux({}, {}, keysFor(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

TEST(ViewPlace, TheSameInAWindow) {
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

}  // namespace view_place_test
