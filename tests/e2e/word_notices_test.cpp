// The word processor's notices that wait for a key, each reached from the
// command words as a user types it: the end of the mark review, the switch
// to plain text and a block ruler over table lines. The waiting row adds
// "Press any key to go on." itself, so each notice says it once and fits
// the row. The document is then written as plain text and Python reads it
// back. Headless, in tmux and in a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/shell_out.h"
#include "tmux_support.h"

namespace word_notices_test {

// Two lines and a table under them (grid define rows list, "Alpha" and
// "Beta" in its cells); a mark "spot" set at the start and reviewed (d m b:
// Enter goes past the only mark); a ruler from the first line to the
// table's end (typeset ruler block, down three lines; on the ruler the left
// margin, "[", moved five columns right); the kind
// switched to plain text; the text written as @/n.txt.
const char* const kKeys =
    "{idle}\nw\n{Enter}\n{idle}\nTitle line\n{Enter}\nText over the table.\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\ng\n{idle}\nd\n{idle}\nr\n{idle}\nl\n{idle}\n1-2 3-4\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
    "Alpha\n{Right}\nBeta\n{idle}\n"
    "{Ctrl+Home}\n{idle}\n{Esc}\n{idle}\nd\n{idle}\nm\n{idle}\ns\n{idle}\nspot\n{Enter}\n{idle}\n"
    "d\n{idle}\nm\n{idle}\nb\n{idle}\n{Enter}\n{idle}\n{dump @/marks.txt}\n{Space}\n{idle}\n"
    "t\n{idle}\nr\n{idle}\nb\n{idle}\n{Down}\n{Down}\n{Down}\n{idle}\n{Enter}\n{idle}\n"
    "{Ctrl+Left}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n[\n{idle}\n{Enter}\n{idle}\n"
    "{dump @/ruler.txt}\n{Space}\n{idle}\n"
    "k\n{idle}\ns\n{idle}\n{dump @/kind.txt}\n{Space}\n{idle}\n"
    "w\n{idle}\n@/n.txt\n{Enter}\n{idle}\n{quit}\n";

// The row of a screen dump that holds text, or "" when none does.
std::string rowWith(const std::string& screen, const std::string& text) {
  for (const std::string& row : e2eLines(screen))
    if (row.find(text) != std::string::npos) return row;
  return "";
}

size_t count(const std::string& row, const std::string& what) {
  size_t n = 0;
  for (size_t at = row.find(what); at != std::string::npos; at = row.find(what, at + 1)) ++n;
  return n;
}

void checkNotice(const std::string& dump, const std::string& notice) {
  SCOPED_TRACE(notice);
  const std::string row = rowWith(dump, notice);
  ASSERT_FALSE(row.empty()) << dump;
  EXPECT_EQ(count(row, "ress"), 1u) << row;
  EXPECT_NE(row.find("Press any key to go on."), std::string::npos) << row;
  const std::vector<std::u32string> cells = utf8Rows(row);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_LE(cells[0].size(), 79u) << row;
}

void checkRun(E2eDisplay d, int xDisplay = 0) {
  E2eDir dir;
  E2eResult r = e2eRunIn(d, xDisplay, dir, {{"KORVE", ""}}, e2eInFolder(kKeys, dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  checkNotice(e2eSlurp(dir.file("marks.txt")), "Those are all the marks.");
  checkNotice(e2eSlurp(dir.file("ruler.txt")), "Table lines keep their margins.");
  checkNotice(e2eSlurp(dir.file("kind.txt")), " is now a ");
  int status = -1;
  const std::string lines = pythonOut(
      "-c \"import sys; print('|'.join(l.strip() for l in open(sys.argv[1], encoding='cp1252').read().splitlines() "
      "if l.strip()))\" '" + dir.file("n.txt") + "'",
      &status);
  EXPECT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("Title line|Text over the table.|"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Alpha"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Beta"), std::string::npos) << lines;
}

TEST(WordNotices, EachSaysPressAKeyOnceAndFitsItsRow) { checkRun(HEADLESS); }

TEST(WordNotices, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  checkRun(TMUX);
}

TEST(WordNotices, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  checkRun(WINDOW, x.display);
}

}  // namespace word_notices_test
