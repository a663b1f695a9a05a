// Find and replace from outside, in the default look: the command words lead
// to find, whose pattern and option prompts come from the word processor,
// and to replace with its question before each replacement (Enter, a blank,
// Escape). Headless, and in a tmux pane (the displays test plays the same
// script in a pseudo terminal and a window).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"
#include "word_script.h"
#include "tests/common/need_tool.h"

namespace {

// The status row's line and column values ("Ln1 Col31").
std::string position(const std::vector<std::string>& screen) {
  if (screen.size() < 25) return "";
  const std::string& s = screen[24];
  const size_t ln = s.find("Ln"), col = s.find("Col");
  if (ln == std::string::npos || col == std::string::npos) return s;
  auto word = [&](size_t at) { return s.substr(at, s.find(' ', at) - at); };
  return word(ln) + " " + word(col);
}

TEST(WordFindRun, FindAndReplaceFromTheCommandWords) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(kWordFindKeys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  // The second "cat" of the first line: the page column of its first letter
  // (the text starts at column 5, "A cat" 26 characters in).
  const std::vector<std::string> found = e2eLines(e2eSlurp(dir.file("found.txt")));
  ASSERT_GE(found.size(), 25u) << r.err;
  EXPECT_EQ(position(found), "Ln1 Col31");
  EXPECT_NE(found[1].find("The cat sat on the mat. A cat ran."), std::string::npos) << found[1];
  // Replaced, skipped, and stopped at the third: the cursor stays on it.
  const std::vector<std::string> done = e2eLines(e2eSlurp(dir.file("dump.txt")));
  ASSERT_GE(done.size(), 25u);
  EXPECT_NE(done[1].find("The dog sat on the mat. A cat ran."), std::string::npos) << done[1];
  EXPECT_NE(done[2].find("The dog and the cat."), std::string::npos) << done[2];
  EXPECT_EQ(position(done), "Ln2 Col21");
  EXPECT_EQ(done[21], "") << "a stop shows no message";
}

TEST(WordFindRun, TheSameInATmuxPane) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  TmuxRun t({{"KORVE", ""}}, 80, 25);
  const std::string systemMenu = "SYSTEM:  Font  Next  Replace  Quit  System  Procedure  Help  Load  Write";
  const std::string textPrompt = "Take it New text Cancel or type a new text";
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("w", "Window 1")) << t.text();
  t.keys("-l 'The cat sat on the mat. A cat ran.'");
  t.keys("Enter");
  ASSERT_TRUE(t.press("-l 'The dog and the cat.'", "The dog and the cat.")) << t.text();
  ASSERT_TRUE(t.press("Up Home", "Ln1    Col5 ")) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("Space", 25, "Move to a text in the document")) << t.text();
  ASSERT_TRUE(t.pressRow("Enter", 22, textPrompt)) << t.text();
  ASSERT_TRUE(t.pressRow("c a t Enter", 22,
                         "Keep Cancel f b: direction  c: any case  w: words  t: from the top  m: block"))
      << t.text();
  ASSERT_TRUE(t.pressRow("2 Enter", 22, systemMenu)) << t.text();
  ASSERT_TRUE(t.press("Escape", "Ln1    Col31 ")) << t.text();
  EXPECT_EQ(position(t.screen()), "Ln1 Col31") << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("r", 24, "Find: cat")) << t.text();
  ASSERT_TRUE(t.pressRow("Enter", 24, "Replace with:")) << t.text();
  ASSERT_TRUE(t.pressRow("d o g Enter", 22,
                         "Keep Cancel f b: direction  c: any case  w: words  t: all  a: ask  m: block"))
      << t.text();
  ASSERT_TRUE(t.pressRow("t a Enter", 22, "Replace this? Yes Skip Stop")) << t.text();
  ASSERT_TRUE(t.waitFor("Ln1    Col9 ")) << t.text();
  ASSERT_TRUE(t.press("Enter", "The dog sat on the mat.")) << t.text();
  ASSERT_TRUE(t.waitFor("Ln1    Col31 ")) << t.text();
  ASSERT_TRUE(t.press("Space", "Ln2    Col21 ")) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 24, "Help More keys Commands Ins/Ovr Information")) << t.text();
  const std::vector<std::string> s = t.screen();
  ASSERT_GE(s.size(), 25u) << t.text();
  EXPECT_NE(s[1].find("The dog sat on the mat. A cat ran."), std::string::npos) << t.text();
  EXPECT_NE(s[2].find("The dog and the cat."), std::string::npos) << t.text();
  EXPECT_EQ(position(s), "Ln2 Col21") << t.text();
}

}  // namespace
