// Windows, marks, goto and hidden text from the command words, in the default
// look: the window is split by columns, a second document loaded into the new
// window, a mark set there, the other window sent to it by a place, a word of
// it hidden and the view turned round to show it again, then both documents
// closed: the first question answered by Escape (it stays), then "y" (saved),
// the other without saving. Headless, and in a tmux pane.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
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
  const std::string systemMenu = "SYSTEM:  Font  Next  Replace  Quit  System  Procedure  Help  Load  Write";
  const std::string documents = "COMMAND:  List  Goto  Window  View  Marks  Invisible  Tools  Close  New-Name";
  const std::string gotoMenu = "COMMAND:  Window  Mark  Place  Document";
  // Each word of the command menus by its letter, waiting for what it shows
  // at the message row.
  auto words = [&](std::initializer_list<std::pair<const char*, const char*>> steps) {
    for (const auto& [letter, shows] : steps)
      ASSERT_TRUE(t.pressRow(std::string("-l ") + letter, 22, shows)) << letter << "\n" << t.text();
  };
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("w", "Window 1")) << t.text();
  ASSERT_TRUE(t.press("-l 'Alpha beta gamma.'", "gamma.")) << t.text();
  ASSERT_TRUE(t.pressRow("Escape", 22, systemMenu)) << t.text();
  ASSERT_NO_FATAL_FAILURE(words({{"d", documents.c_str()},
                                 {"w", "COMMAND:  Split  Zoom  Close"},
                                 {"s", "COMMAND:  Rows  Columns  Footnotes"},
                                 {"c", "Split at column: Cancel arrows move the split"}}));
  ASSERT_TRUE(t.pressRow("Tab Tab Tab", 23, "54")) << t.text();
  ASSERT_TRUE(t.press("Enter", "Window 2")) << t.text();
  ASSERT_NO_FATAL_FAILURE(
      words({{"d", documents.c_str()}, {"g", gotoMenu.c_str()}, {"w", "Window number:"}, {"2", "Window number: 2"}}));
  ASSERT_TRUE(t.pressRow("Enter", 22, systemMenu)) << t.text();
  ASSERT_NO_FATAL_FAILURE(words({{"l", "Document or text file to load"}}));
  t.keys("-l '" + dir.file("second.txt") + "'");
  ASSERT_TRUE(t.press("Enter", "Another line.")) << t.text();
  ASSERT_NO_FATAL_FAILURE(
      words({{"d", documents.c_str()}, {"m", "COMMAND:  Set  Remove  Browse"}, {"s", "Name of the new mark:"}}));
  t.keys("-l spot");
  ASSERT_TRUE(t.pressRow("Enter", 22, systemMenu)) << t.text();
  ASSERT_NO_FATAL_FAILURE(
      words({{"d", documents.c_str()}, {"g", gotoMenu.c_str()}, {"w", "Window number:"}, {"1", "Window number: 1"}}));
  ASSERT_TRUE(t.pressRow("Enter", 22, systemMenu)) << t.text();
  ASSERT_NO_FATAL_FAILURE(words({{"d", documents.c_str()},
                                 {"g", gotoMenu.c_str()},
                                 {"p", "Place (document.section.page.line, or s2.p3.l4.c10):"}}));
  t.keys("-l second.spot");
  ASSERT_TRUE(t.press("Enter", "\u2551Second document text here.")) << t.text();
  ASSERT_NO_FATAL_FAILURE(words({{"d", documents.c_str()}, {"i", "COMMAND:  Hide  Show"}}));
  ASSERT_TRUE(t.pressRow("-l h", 23, "Document Line Done Cancel R: the rest  P: the page")) << t.text();
  // F2 starts the block and shows nothing; the moves after it come after it.
  t.keys("F2");
  ASSERT_TRUE(t.press("Right Right Right Right Right Right", "Ln1    Col7 ")) << t.text();
  ASSERT_TRUE(t.press("Enter", "Sdocument text here.")) << t.text();
  ASSERT_NO_FATAL_FAILURE(words({{"d", documents.c_str()},
                                 {"v", "COMMAND:  Frame  Hidden  Codes  Veiled  Index  Keep  Pairs  Breaks  Enters"},
                                 {"h", "COMMAND:  Toggle  On  Hide"}}));
  ASSERT_TRUE(t.press("-l t", "Second document text here.                ")) << t.text();
  ASSERT_NO_FATAL_FAILURE(words({{"d", documents.c_str()}}));
  ASSERT_TRUE(t.press("-l c", "before closing it?")) << t.text();
  ASSERT_TRUE(t.press("-l n", "Alpha beta gamma.")) << t.text();
  // The menu's button syntax never shows as text.
  EXPECT_EQ(t.text().find("[["), std::string::npos) << t.text();
}

}  // namespace word_windows_test
