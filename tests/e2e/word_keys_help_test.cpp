// The word processor's key pages on the bottom row say what the keys do
// here: Home and End go to the window's top and bottom row, Ctrl+Left and
// Ctrl+Right to the ends of the line, Ctrl+Home and Ctrl+End to the ends of
// the text. The keys are pressed as the pages name them, the document is
// saved as plain text and Python reads the line back. Headless and in tmux.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/shell_out.h"
#include "tmux_support.h"

namespace word_keys_help_test {

const char* const kKeys =
    "{idle}\nw\n{Enter}\n{idle}\nHello world\n{idle}\n"
    "{F2}\n{idle}\n{dump @/page2.txt}\n{F2}\n{idle}\n{dump @/page3.txt}\n"
    "{Ctrl+Left}\nX\n{Ctrl+Right}\nY\n{idle}\n"
    // Plain text, saved under a name of its own.
    "{Esc}\n{idle}\nk\n{idle}\nt\n{idle}\nw\n{idle}\n@/k.txt\n{Enter}\n{idle}\n{quit}\n";

// The file's lines with their ends and blanks stripped, as Python reads it.
std::string pythonLines(const std::string& path) {
  return shellOut("python3 -c 'import sys; print(\"|\".join(l.strip() for l in open(sys.argv[1], "
                   "encoding=\"cp1252\").read().replace(\"\\x1a\", \"\").splitlines() if l.strip()))' " +
                   path + " 2>&1");
}

void checkRun(E2eDisplay d) {
  E2eDir dir;
  const std::string keys = e2eInFolder(kKeys, dir.path);
  E2eResult r = d == TMUX ? e2eRunTmux({}, {}, keys, dir) : e2eRun({}, {{"KORVE", ""}}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page2 = e2eSlurp(dir.file("page2.txt")), page3 = e2eSlurp(dir.file("page3.txt"));
  for (const char* text : {"Home Window top", "End Window bottom", "Ctrl+Home Text start"})
    EXPECT_NE(page2.find(text), std::string::npos) << text << "\n" << page2;
  for (const char* text : {"Ctrl+Left Line start", "Ctrl+Right Line end", "Ctrl+End Text end"})
    EXPECT_NE(page3.find(text), std::string::npos) << text << "\n" << page3;
  EXPECT_EQ(pythonLines(dir.file("k.txt")), "XHello worldY\n");
}

TEST(WordKeysHelp, ThePagesNameWhatTheKeysDo) { checkRun(HEADLESS); }

TEST(WordKeysHelp, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  checkRun(TMUX);
}

}  // namespace word_keys_help_test
