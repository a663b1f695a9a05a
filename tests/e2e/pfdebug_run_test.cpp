// Screen statements and debugging in the real program: procedures started
// with "run" from the main menu draw a box, write a text and place a button
// whose click the procedure reads as a key; single step shows the statement on
// the menu row and asks before it; the break key asks to stop or pause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/pf_writer.h"
#include "pf_lines_support.h"
#include "run_support.h"

namespace {

std::string pfdebugRowOf(const std::string& screen, int row) {
  size_t at = 0;
  for (int r = 1; r < row && at != std::string::npos; ++r) {
    at = screen.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return "";
  size_t end = screen.find('\n', at);
  return screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The keys that run a procedure file of the work folder from the main menu.
std::string runKeys(const std::string& name) { return "{idle}\nr\n{idle}\n" + name + "\n{Enter}\n{idle}\ni\n{idle}\n"; }

TEST(PfDebugRun, BoxTextAndAButtonWhoseClickIsRead) {
  E2eDir dir;
  std::vector<std::string> lines = {
      "screen box 3 5 9 40 15 1",
      "screen write 5 8 15 1 \"Hello there\"",
      "button group-push 0 7",
      "button add 7 10 66 \"Go\"",
      "button draw all",
      // The key is read as the statement runs: the command line is compiled then.
      "command \"screen write 12 1 7 0 getkey()\"",
      "await-key \"done\"",
  };
  pfWriteFile(dir.file("show.rf0"), pfBuildMain(e2eSystemStatements(lines), PFH_SOURCE_TEXT));
  std::string keys = runKeys("show") + "{dump " + dir.file("drawn.txt") + "}\n{Click 7,11}\n{idle}\n{dump " +
                     dir.file("after.txt") + "}\n{Enter}\n{idle}\n{quit}\n";
  // The plain look (-ob) draws frames with line characters.
  E2eResult r = e2eRun({"-ob", "-d" + dir.path}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string drawn = e2eSlurp(dir.file("drawn.txt"));
  // The frame from column 5 (line characters take more than one byte).
  EXPECT_EQ(pfdebugRowOf(drawn, 3).find_first_not_of(' '), 4u) << drawn;
  EXPECT_EQ(pfdebugRowOf(drawn, 9).find_first_not_of(' '), 4u) << drawn;
  std::string text = pfdebugRowOf(drawn, 5);
  EXPECT_EQ(text.find_first_not_of(' '), 4u) << drawn;
  EXPECT_NE(text.find("  Hello there"), std::string::npos) << drawn;
  EXPECT_NE(pfdebugRowOf(drawn, 7).find("    Go"), std::string::npos) << drawn;
  std::string after = e2eSlurp(dir.file("after.txt"));
  EXPECT_EQ(pfdebugRowOf(after, 12).rfind("66", 0), 0u) << after;
}

TEST(PfDebugRun, SingleStepShowsTheStatementAndAsks) {
  E2eDir dir;
  std::vector<std::string> lines = {"single-step on", "screen write 5 1 7 0 \"stepped\"", "await-key \"end\""};
  pfWriteFile(dir.file("step.rf0"), pfBuildMain(e2eSystemStatements(lines), PFH_SOURCE_TEXT));
  std::string keys = runKeys("step") + "{dump " + dir.file("asked.txt") + "}\ny\n{idle}\n{dump " +
                     dir.file("ran.txt") + "}\n{quit}\n";
  E2eResult r = e2eRun({"-d" + dir.path}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string asked = e2eSlurp(dir.file("asked.txt"));
  EXPECT_NE(pfdebugRowOf(asked, 24).find("1: screen write"), std::string::npos) << asked;  // the menu row
  EXPECT_NE(pfdebugRowOf(asked, 22).find("Run this statement"), std::string::npos) << asked;  // the message row
  EXPECT_EQ(pfdebugRowOf(asked, 5).find("stepped"), std::string::npos) << asked;
  EXPECT_EQ(pfdebugRowOf(e2eSlurp(dir.file("ran.txt")), 5).rfind("stepped", 0), 0u);
}

TEST(PfDebugRun, BreakKeyAsksBeforeTheNextStatement) {
  E2eDir dir;
  std::vector<std::string> lines = {"break-key on", "await-key \"press\"", "screen write 5 1 7 0 \"went on\"",
                                    "await-key \"end\""};
  pfWriteFile(dir.file("brk.rf0"), pfBuildMain(e2eSystemStatements(lines), PFH_SOURCE_TEXT));
  std::string keys = runKeys("brk") + "{Ctrl+Z}\n{idle}\n{dump " + dir.file("asked.txt") + "}\n{Esc}\n{idle}\n{dump " +
                     dir.file("after.txt") + "}\n{quit}\n";
  E2eResult r = e2eRun({"-d" + dir.path}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string asked = e2eSlurp(dir.file("asked.txt"));
  EXPECT_NE(pfdebugRowOf(asked, 22).find("Stop it or pause it"), std::string::npos) << asked;
  EXPECT_EQ(pfdebugRowOf(e2eSlurp(dir.file("after.txt")), 5).rfind("went on", 0), 0u);
}

}  // namespace
