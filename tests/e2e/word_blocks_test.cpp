// The block commands from outside, in the default look: copy a block from
// the command words to a target, copy it into the buffer and paste the buffer
// at another place, delete a block; the screen shows all three. Headless, and
// in a tmux pane (the displays test plays the same script in a pseudo
// terminal and a window).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"
#include "word_script.h"
#include "tests/common/need_tool.h"

namespace word_blocks_test {

TEST(WordBlocksRun, CopyPasteAndDeleteFromTheCommandWords) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(kWordBlockKeys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> s = e2eLines(e2eSlurp(dir.file("dump.txt")));
  ASSERT_GE(s.size(), 25u) << r.err;
  EXPECT_NE(s[1].find("    beta gamma."), std::string::npos) << s[1];
  EXPECT_EQ(s[1].find("Alpha"), std::string::npos) << "deleted: " << s[1];
  EXPECT_NE(s[2].find("Alpha Second line here."), std::string::npos) << "copied to a place: " << s[2];
  EXPECT_NE(s[3].find("Alpha Third line."), std::string::npos) << "pasted from the buffer: " << s[3];
}

TEST(WordBlocksRun, TheSameInATmuxPane) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  TmuxRun t({{"KORVE", ""}}, 80, 25);
  // The menus at the message row and the prompts below them, whole.
  const std::string systemMenu = "SYSTEM:  Font  Next  Replace  Quit  System  Procedure  Help  Load  Write";
  const std::string blockMenu = "COMMAND:  Copy  Move  Delete  Take-Back  Bold  Underline  Letters  Sort";
  const std::string copyFrom = "Document Line Done Cancel B: the buffer  C: the clipboard";
  const std::string copyTo = "Here Cancel Buffer Clipboard";
  const std::string rights = "Right Right Right Right Right Right";
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("w", "Window 1")) << t.text();
  t.keys("-l 'Alpha beta gamma.'");
  t.keys("Enter");
  t.keys("-l 'Second line here.'");
  t.keys("Enter");
  ASSERT_TRUE(t.press("-l 'Third line.'", "Third line.")) << t.text();
  ASSERT_TRUE(t.press("C-Home", "Ln1    Col5 ")) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("b", 22, blockMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("c", 23, copyFrom)) << t.text();
  ASSERT_TRUE(t.press(rights, "Ln1    Col11 ")) << t.text();
  ASSERT_TRUE(t.pressRow("Enter", 22, copyTo)) << t.text();
  // The target prompt is a row of buttons, not their layout text.
  EXPECT_EQ(t.text().find("[[ENTER]"), std::string::npos) << t.text();
  ASSERT_TRUE(t.press("Down", "Ln2    Col5 ")) << t.text();
  ASSERT_TRUE(t.press("Enter", "Alpha Second")) << t.text();
  ASSERT_TRUE(t.pressRow("b", 22, blockMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("c", 23, copyFrom)) << t.text();
  ASSERT_TRUE(t.press(rights, "Ln2    Col11 ")) << t.text();
  ASSERT_TRUE(t.pressRow("Enter", 22, copyTo)) << t.text();
  ASSERT_TRUE(t.pressRow("b", 22, systemMenu)) << t.text();  // into the buffer
  ASSERT_TRUE(t.pressRow("b", 22, blockMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("c", 23, copyFrom)) << t.text();
  ASSERT_TRUE(t.pressRow("b", 23, "block copy []")) << t.text();  // from the buffer
  ASSERT_TRUE(t.press("Down Down", "Ln3    Col5 ")) << t.text();
  ASSERT_TRUE(t.press("Enter", "Alpha Third")) << t.text();
  ASSERT_TRUE(t.pressRow("b", 22, blockMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("d", 23, "Document Line Done Cancel R: the rest  P: the page")) << t.text();
  ASSERT_TRUE(t.press("Up Up", "Ln1    Col5 ")) << t.text();
  // F2 starts the block where the cursor stands and shows nothing; the
  // moves after it are taken after it.
  t.keys("F2");
  ASSERT_TRUE(t.press(rights, "Ln1    Col11 ")) << t.text();
  ASSERT_TRUE(t.press("Enter", "\u2551     beta gamma.")) << t.text();
  const std::vector<std::string> s = t.screen();
  ASSERT_GE(s.size(), 4u) << t.text();
  EXPECT_NE(s[2].find("Alpha Second line here."), std::string::npos) << t.text();
  EXPECT_NE(s[3].find("Alpha Third line."), std::string::npos) << t.text();
}

}  // namespace word_blocks_test
