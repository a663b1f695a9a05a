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
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  auto rights = [&](int n) {
    for (int i = 0; i < n; ++i) t.keys("Right");
    pause();
  };
  t.keys("w");
  ASSERT_TRUE(t.waitFor("Window 1")) << t.text();
  t.keys("-l 'Alpha beta gamma.'");
  t.keys("Enter");
  t.keys("-l 'Second line here.'");
  t.keys("Enter");
  t.keys("-l 'Third line.'");
  ASSERT_TRUE(t.waitFor("Third line.")) << t.text();
  t.keys("C-Home");
  pause();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Block")) << t.text();
  t.keys("b");
  ASSERT_TRUE(t.waitFor("Copy")) << t.text();
  t.keys("c");
  ASSERT_TRUE(t.waitFor("the clipboard")) << t.text();
  rights(6);
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Clipboard")) << t.text();
  // The target prompt is a row of buttons, not their layout text.
  EXPECT_EQ(t.text().find("[[ENTER]"), std::string::npos) << t.text();
  t.keys("Down");
  pause();
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Alpha Second")) << t.text();
  t.keys("b");
  pause();
  t.keys("c");
  ASSERT_TRUE(t.waitFor("the clipboard")) << t.text();
  rights(6);
  t.keys("Enter");
  pause();
  t.keys("b");
  pause();
  t.keys("b");
  pause();
  t.keys("c");
  ASSERT_TRUE(t.waitFor("the clipboard")) << t.text();
  t.keys("b");
  pause();
  t.keys("Down");
  t.keys("Down");
  pause();
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Alpha Third")) << t.text();
  t.keys("b");
  pause();
  t.keys("d");
  pause();
  t.keys("Up");
  t.keys("Up");
  t.keys("F2");
  rights(6);
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("    beta gamma.")) << t.text();
  const std::vector<std::string> s = t.screen();
  ASSERT_GE(s.size(), 4u) << t.text();
  EXPECT_NE(s[2].find("Alpha Second line here."), std::string::npos) << t.text();
  EXPECT_NE(s[3].find("Alpha Third line."), std::string::npos) << t.text();
}

}  // namespace word_blocks_test
