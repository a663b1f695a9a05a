// Windows, marks, goto and hidden text from the command words, in the default
// look: the window is split by columns, a second document loaded into the new
// window, a mark set there, the other window sent to it by a place, a word of
// it hidden and the view turned round to show it again, then both documents
// closed: the first question answered by Escape (it stays), then "y" (saved),
// the other without saving. Headless, and in a tmux pane.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace word_windows_test {

// Menu letters: d documents; then g goto (w window, p place), w window (s
// split, c columns), m marks (s set), i invisible (h hide), v view (h hidden,
// t toggle), c close; l load at the root. The menu stays after a command.
const char* const kWindowKeys =
    "{idle}\nw\n{idle}\nAlpha beta gamma.\n{Enter}\nSecond line here.\n{idle}\n"
    "{Esc}\n{idle}\nd\n{idle}\nw\n{idle}\ns\n{idle}\nc\n{idle}\n{Tab}\n{Tab}\n{Tab}\n{idle}\n{Enter}\n{idle}\n"
    "{dump @/split.txt}\n"
    "d\n{idle}\ng\n{idle}\nw\n{idle}\n2\n{Enter}\n{idle}\n"
    "l\n{idle}\n@/second.txt\n{Enter}\n{idle}\n"
    "d\n{idle}\nm\n{idle}\ns\n{idle}\nspot\n{Enter}\n{idle}\n"
    "d\n{idle}\ng\n{idle}\nw\n{idle}\n1\n{Enter}\n{idle}\n"
    "d\n{idle}\ng\n{idle}\np\n{idle}\nsecond.spot\n{Enter}\n{idle}\n{dump @/goto.txt}\n"
    "d\n{idle}\ni\n{idle}\nh\n{idle}\n{F2}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{idle}\n{Enter}\n"
    "{idle}\n{dump @/hidden.txt}\n"
    "d\n{idle}\nv\n{idle}\nh\n{idle}\nt\n{idle}\n{dump @/shown.txt}\n"
    "d\n{idle}\nc\n{idle}\n{dump @/ask.txt}\n{Esc}\n{idle}\n{dump @/kept.txt}\n"
    "d\n{idle}\nc\n{idle}\ny\n{idle}\n{dump @/closed1.txt}\n"
    "d\n{idle}\nc\n{idle}\nn\n{idle}\n{dump @/closed2.txt}\n{quit}\n";

TEST(WordWindowsRun, SplitLoadMarkGotoHideViewClose) {
  E2eDir dir;
  dir.write("second.txt", "Second document text here.\r\nAnother line.\r\n");
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(kWindowKeys, dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto screen = [&](const char* name) { return e2eLines(e2eSlurp(dir.file(name))); };
  std::vector<std::string> s = screen("split.txt");
  ASSERT_GE(s.size(), 3u) << r.err;
  // Side by side: two frames on the top row, the text in both.
  EXPECT_NE(s[0].find("Window 1"), std::string::npos) << s[0];
  EXPECT_NE(s[0].find("Window 2"), std::string::npos) << s[0];
  EXPECT_GT(s[0].find("Window 2"), s[0].find("Window 1") + 20) << s[0];
  EXPECT_NE(s[1].rfind("Alpha beta gamma."), s[1].find("Alpha beta gamma.")) << "both windows show it: " << s[1];
  // The place "second.spot" shows the loaded document in window 1 too.
  s = screen("goto.txt");
  ASSERT_GE(s.size(), 3u);
  EXPECT_NE(s[1].find("Second document text here."), std::string::npos) << s[1];
  // Six characters hidden from the mark on, then shown again by the view.
  s = screen("hidden.txt");
  ASSERT_GE(s.size(), 3u);
  EXPECT_NE(s[1].find("Sdocument text here."), std::string::npos) << s[1];
  s = screen("shown.txt");
  ASSERT_GE(s.size(), 3u);
  EXPECT_NE(s[1].find("Second document text here."), std::string::npos) << s[1];
  // Closing a changed document asks first; both closed, an untitled one is left.
  const std::string ask = e2eSlurp(dir.file("ask.txt"));
  EXPECT_NE(ask.find("Save the changes to the text file before closing it?"), std::string::npos) << ask;
  // Escape keeps it open; the second time "y" saves it and closes it.
  s = screen("kept.txt");
  ASSERT_GE(s.size(), 3u);
  EXPECT_NE(s[1].find("Second document text here."), std::string::npos) << s[1];
  const std::string saved = e2eSlurp(dir.file("second.txt"));
  EXPECT_NE(saved.find("Second document text here.\r\n"), std::string::npos) << saved;
  s = screen("closed1.txt");
  ASSERT_GE(s.size(), 3u);
  EXPECT_NE(s[1].find("Alpha beta gamma."), std::string::npos) << s[1];
  const std::string last = e2eSlurp(dir.file("closed2.txt"));
  EXPECT_EQ(last.find("Alpha"), std::string::npos) << last;
  EXPECT_EQ(last.find("Second document"), std::string::npos) << last;
  EXPECT_NE(last.find("Window 2"), std::string::npos) << "the windows stay: " << last;
}

TEST(WordWindowsRun, TheSameInATmuxPane) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  dir.write("second.txt", "Second document text here.\r\nAnother line.\r\n");
  TmuxRun t({{"KORVE", ""}}, 80, 25);
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  auto letters = [&](const std::string& word) {
    for (char c : word) {
      t.keys(std::string("-l ") + c);
      pause();
    }
  };
  t.keys("w");
  ASSERT_TRUE(t.waitFor("Window 1")) << t.text();
  t.keys("-l 'Alpha beta gamma.'");
  ASSERT_TRUE(t.waitFor("gamma.")) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Documents")) << t.text();
  letters("dwsc");
  for (int i = 0; i < 3; ++i) t.keys("Tab");
  pause();
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Window 2")) << t.text();
  letters("dgw");
  t.keys("-l 2");
  t.keys("Enter");
  pause();
  letters("l");
  t.keys("-l '" + dir.file("second.txt") + "'");
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Another line.")) << t.text();
  letters("dms");
  t.keys("-l spot");
  t.keys("Enter");
  pause();
  letters("dgw");
  t.keys("-l 1");
  t.keys("Enter");
  pause();
  letters("dgp");
  t.keys("-l second.spot");
  t.keys("Enter");
  pause();
  letters("dih");
  t.keys("F2");
  for (int i = 0; i < 6; ++i) t.keys("Right");
  pause();
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Sdocument text here.")) << t.text();
  letters("dvht");
  ASSERT_TRUE(t.waitFor("Second document text here.                ")) << t.text();
  letters("dc");
  ASSERT_TRUE(t.waitFor("before closing it?")) << t.text();
  t.keys("-l n");
  ASSERT_TRUE(t.waitFor("Alpha beta gamma.")) << t.text();
  // The menu's button syntax never shows as text.
  EXPECT_EQ(t.text().find("[["), std::string::npos) << t.text();
}

}  // namespace word_windows_test
