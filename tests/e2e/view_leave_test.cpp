// Leaving a new view definition with Escape: the question names the view and
// says that its changes go. "n" keeps the designer with its new database;
// Escape again and "y" drop it all, and no file of the view or the database
// is left on disk. Headless, in a text terminal (tmux) and in a window (Xvfb).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/xvfb.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace view_leave_test {

std::string leaveKeys(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/x\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "c\n{idle}\nd\n{idle}\n" + folder + "/d\n{Enter}\n{idle}\no\n{idle}\nr\n{idle}\no\n{idle}\n" +
         dump("made") + "{Esc}\n{idle}\n" + dump("asked") + "n\n{idle}\n" + dump("kept") +
         "{Esc}\n{idle}\ny\n{idle}\n" + dump("left") + "{quit}\n";
}

void leaveCheck(const std::string& folder) {
  const std::string asked = e2eSlurp(folder + "/asked.txt");
  size_t at = asked.find("Leave the designer and drop the changes to x");
  ASSERT_NE(at, std::string::npos) << asked;
  size_t lineStart = asked.rfind('\n', at);
  size_t lineEnd = asked.find('\n', at);
  std::string row = asked.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                 (lineEnd == std::string::npos ? asked.size() : lineEnd) -
                                     (lineStart == std::string::npos ? 0 : lineStart + 1));
  // The answer letters stand on the same row (the question row spaces them).
  std::string packed;
  for (char c : row)
    if (c != ' ') packed += c;
  EXPECT_NE(packed.find("(Y/N)"), std::string::npos) << row;
  EXPECT_LE(row.size(), 80u) << row;
  // "n" goes on designing: the question is gone and the new database is still there.
  const std::string kept = e2eSlurp(folder + "/kept.txt");
  EXPECT_EQ(kept.find("Leave the designer"), std::string::npos) << kept;
  EXPECT_EQ(kept, e2eSlurp(folder + "/made.txt"));
  for (const char* f : {"x.vw", "d.db", "d.pix"}) EXPECT_FALSE(std::filesystem::exists(folder + "/" + f)) << f;
}

TEST(ViewLeave, EscapeNamesTheViewAndYesDropsIt) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, leaveKeys(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  leaveCheck(dir.path);
}

TEST(ViewLeave, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  E2eResult r = e2eRunTmux({}, {}, leaveKeys(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  leaveCheck(dir.path);
}

TEST(ViewLeave, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       leaveKeys(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  leaveCheck(dir.path);
}

}  // namespace view_leave_test
