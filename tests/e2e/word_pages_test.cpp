// Pages while writing, end to end: sixty lines typed into a new document
// show the row where the first page ends and the status row's page number
// moves on; a footnote added from the command words; the document saved and
// loaded again brings its page break and its note back; the first note's
// message when the font of note numbers was freed. Headless here; the
// same keys in a terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_support.h"

namespace word_pages_test {

// Typed lines "Line 1" ... "Line n", each ended with Enter.
std::string typed(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "Line " + std::to_string(i) + "\n{Enter}\n";
  return out;
}

// The command words keep the last root word picked: from typeset (the 16th
// of 18) eleven steps go round to write.
std::string spaces(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "{Space}\n";
  return out;
}

int rowWith(const std::vector<std::string>& shown, const std::string& text) {
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

TEST(WordPagesRun, BreaksAndANoteSurviveASaveAndALoad) {
  E2eDir dir;
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  dir.write("keys.txt", "{idle}\nw\n{idle}\n" + typed(60) + "{idle}\n{dump " + dir.file("typed.txt") + "}\n" +
                            "{Ctrl+Home}\n{idle}\n{dump " + dir.file("top.txt") + "}\n" +
                            "{Esc}\n{idle}\nt\n{idle}\nf\n{idle}\na\n{idle}\nA note of ours\n{F10}\n{idle}\n" +
                            "{dump " + dir.file("noted.txt") + "}\n" + spaces(11) + "{Enter}\n{idle}\n" +
                            dir.file("pages") + "\n{Enter}\n{idle}\n{quit}\n");
  E2eResult r = e2eRun({}, env, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("typed.txt")));
  const std::vector<std::string> top = e2eLines(e2eSlurp(dir.file("top.txt")));
  ASSERT_GT(shown.size(), 24u);
  ASSERT_GT(top.size(), 24u);
  // The first page ends after line 54 (letter paper, one-inch margins, six
  // lines to the inch): a row between lines 54 and 55, and page 2 at the end.
  const int a = rowWith(shown, "Line 54"), b = rowWith(shown, "Line 55");
  ASSERT_GE(a, 0) << e2eSlurp(dir.file("typed.txt"));
  EXPECT_EQ(b, a + 2) << e2eSlurp(dir.file("typed.txt"));
  EXPECT_NE(shown[24].find("Pg2 "), std::string::npos) << shown[24];
  EXPECT_NE(top[24].find("Pg1 "), std::string::npos) << top[24];
  // The reference shows its number before the first line's text.
  const std::vector<std::string> noted = e2eLines(e2eSlurp(dir.file("noted.txt")));
  ASSERT_GT(noted.size(), 2u);
  EXPECT_NE(noted[1].find("1Line 1"), std::string::npos) << noted[1];
  EXPECT_NE(e2eSlurp(dir.file("pages.doc")).find("A note of ours"), std::string::npos);

  // Loaded again: the break and the note are back; the note's room at the
  // bottom of the first page (its separator and its line) moved the break
  // up two lines before the save.
  dir.write("keys.txt", "{idle}\n{Ctrl+End}\n{idle}\n{dump " + dir.file("loaded.txt") + "}\n{Ctrl+Home}\n{idle}\n{dump " +
                            dir.file("loadtop.txt") + "}\n{quit}\n");
  r = e2eRun({"word", "-aload \"" + dir.file("pages.doc") + "\""}, env, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> loaded = e2eLines(e2eSlurp(dir.file("loaded.txt")));
  ASSERT_GT(loaded.size(), 24u);
  const int c = rowWith(loaded, "Line 52"), d = rowWith(loaded, "Line 53");
  ASSERT_GE(c, 0) << e2eSlurp(dir.file("loaded.txt"));
  EXPECT_EQ(d, c + 2) << e2eSlurp(dir.file("loaded.txt"));
  EXPECT_NE(loaded[24].find("Sec1 "), std::string::npos) << loaded[24];
  EXPECT_NE(loaded[24].find("Pg2 "), std::string::npos) << loaded[24];
  const std::vector<std::string> loadtop = e2eLines(e2eSlurp(dir.file("loadtop.txt")));
  ASSERT_GT(loadtop.size(), 2u);
  EXPECT_NE(loadtop[1].find("1Line 1"), std::string::npos) << loadtop[1];
}

// The first note of a document: its numbers use font 1 (the options' first
// choice), which a new document defines for them. When the user has freed
// font 1 (font remove from-document, every unused font marked, before any
// note uses it), the note is still added from the command line and the
// message row names the missing font; without that the row stays quiet.
// Either way the message takes no key: the next one is typed after the
// reference.
TEST(WordPagesRun, AFirstNoteSaysWhenItsNumbersFontIsMissing) {
  const struct {
    const char* before;  // keys at the command words before the note
    bool warned;
  } cases[] = {{"", false}, {"f\n{idle}\nr\n{idle}\nf\n{idle}\n{F8}\n{Enter}\n{idle}\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    E2eDir dir;
    const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
    dir.write("keys.txt", "{idle}\nw\n{idle}\nHello there.\n{idle}\n{Esc}\n{idle}\n" + std::string(c.before) +
                              "{Esc}\n{idle}\n{Alt+X}\n{idle}\ntypeset footnote add\n{Enter}\n{idle}\nA note\n{F10}\n{idle}\n"
                              "{dump " + dir.file("noted.txt") + "}\nX\n{idle}\n{dump " + dir.file("after.txt") +
                              "}\n{quit}\n");
    const E2eResult r = e2eRun({}, env, "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> noted = e2eLines(e2eSlurp(dir.file("noted.txt")));
    const std::vector<std::string> after = e2eLines(e2eSlurp(dir.file("after.txt")));
    ASSERT_GT(noted.size(), 2u);
    ASSERT_GT(after.size(), 2u);
    EXPECT_NE(noted[1].find("Hello there.1"), std::string::npos) << noted[1];
    EXPECT_EQ(rowWith(noted, "Font 1 of footnote numbers is not defined") >= 0, c.warned) << e2eSlurp(dir.file("noted.txt"));
    EXPECT_NE(after[1].find("Hello there.1X"), std::string::npos) << e2eSlurp(dir.file("after.txt"));
  }
}

}  // namespace word_pages_test
