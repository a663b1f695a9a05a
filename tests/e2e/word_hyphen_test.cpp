// Hyphenation a user sees: with hyphenation on in the preferences and a
// three-inch measure, a paragraph of long words typed into a new document
// shows hyphens at its line ends at once, and prints with the same breaks
// (read back by gs txtwrite); each break is one the installed US English
// patterns allow (pyphen, 2 letters before, 3 after). The same paragraph
// typed with hyphenation off and hyphenated by the menu's command breaks
// alike, and prints the same pages after it is saved and loaded again.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/xvfb.h"
#include "tmux_support.h"

namespace word_hyphen_test {

const char* const kParagraph =
    "The international organization of representatives considered characteristically uncharacteristic "
    "hyphenation recommendations internationally, notwithstanding extraordinarily incomprehensible "
    "administrative considerations regarding telecommunications infrastructure.";

// A copy of the installation whose word-processor preferences set
// hyphenation while lines are laid out (option 26: 1 yes, 2 no) and a right
// margin of 3.5 inches (3 inches of text after the half-inch left margin);
// printing goes to files.
void hyInstall(const E2eDir& dir, bool hyphenate) {
  e2eCopyInstallation(dir);
  std::string s = e2eSlurp(dir.file("zqsys/wppref.def"));
  const std::pair<std::string, std::string> edits[] = {
      {"m[26]Hyphenation while lines are laid out\n2\n",
       std::string("m[26]Hyphenation while lines are laid out\n") + (hyphenate ? "1" : "2") + "\n"},
      {"p[16]Right margin in inches\nc 6\n6.5\n", "p[16]Right margin in inches\nc 6\n3.5\n"},
  };
  for (const auto& [from, to] : edits) {
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
  }
  dir.write("zqsys/wppref.def", s);
  std::ofstream(dir.file("korve.ini")) << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
}

// Documents, hardcopy; the document "[]", final, one copy, "." to ".", into
// the file (a path under @/).
std::string hyPrintKeys(const std::string& file) {
  return "d\n{idle}\nh\n{idle}\nd\n{idle}\n[]\n{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n{Enter}\n{idle}\n.\n"
         "{Enter}\n{idle}\nf\n{idle}\n" +
         file + "\n{Enter}\n{idle}\n";
}

// The text rows of a screen dump's document window (between the frame's
// sides, trimmed), up to the first empty one; the paragraph mark dropped.
std::vector<std::string> hyWindowRows(const std::string& dump) {
  const std::string side = "\u2551", mark = "\u2666";
  std::vector<std::string> rows;
  for (const std::string& l : e2eLines(dump)) {
    if (l.rfind(side, 0) != 0) continue;
    std::string t = l.substr(side.size());
    const size_t end = t.rfind(side);
    if (end != std::string::npos) t.erase(end);
    const size_t m = t.find(mark);
    if (m != std::string::npos) t.erase(m, mark.size());
    const size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) break;
    rows.push_back(t.substr(a, t.find_last_not_of(' ') - a + 1));
  }
  return rows;
}

// The printed lines of a PostScript file as Ghostscript reads them, trimmed,
// empty ones left out.
std::vector<std::string> hyPrinted(const E2eDir& dir, const std::string& ps) {
  const std::string cmd = "cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -o '" + ps +
                          ".txt' '" + ps + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ps;
  std::vector<std::string> out;
  for (const std::string& l : e2eLines(e2eSlurp(dir.file(ps + ".txt")))) {
    const size_t a = l.find_first_not_of(" \r\f");
    if (a != std::string::npos) out.push_back(l.substr(a, l.find_last_not_of(" \r\f") - a + 1));
  }
  return out;
}

struct HyBreak {
  std::string word;  // the whole word, its punctuation dropped
  size_t before;     // letters before the hyphen
};

// The breaks of lines that hold the paragraph (no word of it has a hyphen of
// its own); a failure when the lines, joined again, are not the paragraph.
std::vector<HyBreak> hyBreaks(const std::vector<std::string>& lines) {
  std::string joined;
  std::vector<HyBreak> breaks;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (!l.empty() && l.back() == '-' && i + 1 < lines.size()) {
      const std::string head = l.substr(l.rfind(' ') + 1, l.size() - l.rfind(' ') - 2);
      std::string tail = lines[i + 1].substr(0, lines[i + 1].find(' '));
      while (!tail.empty() && !std::isalpha(static_cast<unsigned char>(tail.back()))) tail.pop_back();
      breaks.push_back({head + tail, head.size()});
      joined += l.substr(0, l.size() - 1);
    } else {
      joined += l + (i + 1 < lines.size() ? " " : "");
    }
  }
  EXPECT_EQ(joined, kParagraph);
  return breaks;
}

// Every break is one pyphen finds with the installed patterns.
void hyExpectAllowed(const E2eDir& dir, const std::vector<HyBreak>& breaks) {
  std::ostringstream words;
  for (const HyBreak& b : breaks) words << b.word << "\n";
  dir.write("broken.txt", words.str());
  dir.write("points.py",
            "import pyphen,sys\n"
            "d=pyphen.Pyphen(filename='/usr/share/hyphen/hyph_en_US.dic',left=2,right=3)\n"
            "for w in open(sys.argv[1]).read().split(): print(w, *d.positions(w))\n");
  const std::string cmd = "/usr/bin/python3 '" + dir.file("points.py") + "' '" + dir.file("broken.txt") + "' > '" +
                          dir.file("points.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::set<size_t>> allowed;
  for (const std::string& l : e2eLines(e2eSlurp(dir.file("points.txt")))) {
    std::istringstream f(l);
    std::string w;
    f >> w;
    for (size_t p; f >> p;) allowed[w].insert(p);
  }
  for (const HyBreak& b : breaks)
    EXPECT_TRUE(allowed[b.word].count(b.before)) << b.word.substr(0, b.before) << "-" << b.word.substr(b.before);
}

void hyNeedTools() {
  if (!std::ifstream("/usr/share/hyphen/hyph_en_US.dic") ||
      std::system("/usr/bin/python3 -c 'import pyphen' 2>/dev/null") != 0)
    KORVE_MISSING("needs hyphen-en-us and python3-pyphen");
  if (std::system("gs --version > /dev/null 2>&1") != 0) KORVE_MISSING("ghostscript");
}

// The paragraph typed with hyphenation on: the screen right after it, and
// its print.
void hyTypedShowsAndPrintsBreaks(E2eDisplay how, int xDisplay) {
  E2eDir dir;
  hyInstall(dir, true);
  const std::string keys = std::string("{idle}\nw\n{idle}\n") + kParagraph + "\n{idle}\n{dump @/typed.txt}\n{Esc}\n{idle}\n" +
                           hyPrintKeys("@/typed.ps") + "{quit}\n";
  const E2eResult run = e2eRunIn(how, xDisplay, dir, {{"KORVE", dir.path}}, e2eInFolder(keys, dir.path));
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string dump = e2eSlurp(dir.file("typed.txt"));
  const std::vector<std::string> shown = hyWindowRows(dump);
  const std::vector<HyBreak> breaks = hyBreaks(shown);
  bool uncharac = false;
  for (const HyBreak& b : breaks) uncharac = uncharac || b.word.substr(0, b.before) == "uncharac";
  EXPECT_TRUE(uncharac) << dump;
  EXPECT_GE(breaks.size(), 3u) << dump;
  hyExpectAllowed(dir, breaks);
  EXPECT_EQ(hyPrinted(dir, "typed.ps"), shown);
}

TEST(WordHyphen, ATypedParagraphBreaksAtItsLineEndsOnScreenAndInPrint) {
  hyNeedTools();
  {
    SCOPED_TRACE("headless");
    hyTypedShowsAndPrintsBreaks(HEADLESS, 0);
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    hyTypedShowsAndPrintsBreaks(TMUX, 0);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  hyTypedShowsAndPrintsBreaks(WINDOW, x.display);
}

// Typed with hyphenation off, the paragraph is hyphenated by documents, tools,
// hyphenate over the paragraph (F7) in the same run, printed and saved; a
// second run loads it and prints it again: the same lines, broken where the
// patterns allow.
TEST(WordHyphen, TheHyphenateCommandBreaksTextTypedInTheSessionAndTheBreaksSurviveASave) {
  hyNeedTools();
  E2eDir dir;
  hyInstall(dir, false);
  const std::string keys = std::string("{idle}\nw\n{idle}\n") + kParagraph + "\n{idle}\n{dump @/typed.txt}\n{Esc}\n{idle}\n" +
                           "d\n{idle}\nt\n{idle}\nh\n{idle}\n{F7}\n{idle}\n{dump @/hyphenated.txt}\n{Esc}\n{idle}\n{Esc}\n" +
                           "{idle}\n" + hyPrintKeys("@/before.ps") + "w\n{idle}\n@/saved\n{Enter}\n{idle}\n{quit}\n";
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}}, e2eInFolder(keys, dir.path), 90);
  ASSERT_EQ(run.status, 0) << run.err;
  // Typed with hyphenation off, no line ends in a hyphen.
  EXPECT_TRUE(hyBreaks(hyWindowRows(e2eSlurp(dir.file("typed.txt")))).empty()) << e2eSlurp(dir.file("typed.txt"));
  const std::vector<std::string> shown = hyWindowRows(e2eSlurp(dir.file("hyphenated.txt")));
  const std::vector<HyBreak> breaks = hyBreaks(shown);
  EXPECT_GE(breaks.size(), 3u) << e2eSlurp(dir.file("hyphenated.txt"));
  hyExpectAllowed(dir, breaks);
  const std::vector<std::string> before = hyPrinted(dir, "before.ps");
  EXPECT_EQ(before, shown);
  const E2eResult again = e2eRun({"word", "-aload \"" + dir.file("saved.doc") + "\""}, {{"KORVE", dir.path}},
                                 e2eInFolder("{idle}\n{Esc}\n{idle}\n" + hyPrintKeys("@/after.ps") + "{quit}\n", dir.path), 90);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(hyPrinted(dir, "after.ps"), before);
}

}  // namespace word_hyphen_test
