// The spreadsheet's command menu from the main menu, as a new user types it:
// each word is reached by its first letter (sheet, design, procedures,
// environment, leave, output, layouts, elevation ...), and the highlight moves
// along a menu line with the arrow keys. The worksheet is saved by letters and
// the file read back; headless, in a tmux pane and in a window.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../common/xvfb.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/shell_out.h"
#include "tmux_support.h"

namespace sheet_menu_words_test {

const char* const kToSheet = "{idle}\ns\n{Enter}\n{idle}\n";

// The screen in lower case with every run of blanks and line ends made one
// blank, so that words of a menu line read as one text.
std::string lower(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isspace(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

// Letters typed after Escape and what the screen then shows: the next menu
// line's words, or the prompt of the command reached.
struct ByLetters {
  const char* letters;  // one key a line
  const char* shown;    // lower case
};
const ByLetters kPaths[] = {
    {"s", "load merge save close rename password output"},
    {"s\no", "range fonts used expressions settings layouts"},
    {"s\no\nl", "new"},
    {"s\no\nr", "cells to print"},
    {"s\ng\nq\ne", "block of cells to draw"},
    {"s\ng\nq\ns", "block of cells to draw"},
    {"d\nf", "set cells define erase"},
    {"p", "record finish edit compile"},
    {"l", "menu words database communications program"},
    {"w", "split link unlink zoom titles"},
};

std::string letterKeys() {
  std::string k;
  int n = 0;
  for (const ByLetters& p : kPaths) {
    std::string typed = p.letters;
    k += "{Esc}\n{idle}\n";
    int levels = 0;
    for (size_t at = 0; at <= typed.size(); ++levels) {
      size_t end = typed.find('\n', at);
      if (end == std::string::npos) end = typed.size();
      k += typed.substr(at, end - at) + "\n{idle}\n";
      at = end + 1;
    }
    k += "{dump @/path" + std::to_string(n++) + ".txt}\n";
    // Back to the worksheet: Escape goes back one level, and once more
    // leaves the first one.
    k += e2eRepeat("{Esc}\n{idle}\n", levels + 1);
  }
  return k;
}

// Six times right from "text" in the quick graph menu is "elevation"; one
// left goes back to "scatter", Enter takes it. (A menu line starts on the
// word last chosen there, so this runs before the letters choose in it.)
const char* const kArrows =
    "{Esc}\n{idle}\ns\n{idle}\ng\n{idle}\nq\n{idle}\n"
    "{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{idle}\n{dump @/right.txt}\n"
    "{Left}\n{idle}\n{dump @/left.txt}\n{Enter}\n{idle}\n{dump @/taken.txt}\n"
    "{Esc}\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n";

// A label typed, the worksheet saved through "sheet save" and its cell
// written through "sheet export range ... comma-separated", all by letters
// (after a command the menu opens again at its first level).
const char* const kSave =
    "Hello\n{Enter}\n{idle}\n{Esc}\n{idle}\ns\n{idle}\ns\n{idle}\n@/t\n{Enter}\n{idle}\n"
    "s\n{idle}\ne\n{idle}\nr\n{idle}\nR1C1\n{Enter}\n{idle}\nc\n{idle}\n@/t.asc\n{Enter}\n{idle}\n";

// The first field of the first row of a comma-separated file, as Python's
// csv module reads it.
std::string csvFirst(const std::string& path) {
  return shellOut("python3 -c 'import csv,sys; print(next(csv.reader(open(sys.argv[1], encoding=\"cp1252\")))[0])' " +
                   path + " 2>&1");
}

void checkRun(E2eDisplay d, int xDisplay = 0) {
  E2eDir dir;
  const std::string keys = std::string(kToSheet) + kArrows + letterKeys() + kSave + "{quit}\n";
  E2eResult r = e2eRunIn(d, xDisplay, dir, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  int n = 0;
  for (const ByLetters& p : kPaths) {
    const std::string shown = lower(e2eSlurp(dir.file("path" + std::to_string(n++) + ".txt")));
    EXPECT_NE(shown.find(p.shown), std::string::npos) << p.letters << "\n" << shown;
  }
  // The description line follows the highlight.
  EXPECT_NE(e2eSlurp(dir.file("right.txt")).find("A surface over the block"), std::string::npos)
      << e2eSlurp(dir.file("right.txt"));
  EXPECT_NE(e2eSlurp(dir.file("left.txt")).find("Points of x and y values"), std::string::npos)
      << e2eSlurp(dir.file("left.txt"));
  EXPECT_NE(lower(e2eSlurp(dir.file("taken.txt"))).find("block of cells to draw"), std::string::npos)
      << e2eSlurp(dir.file("taken.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("t.ws")));
  ASSERT_TRUE(std::filesystem::exists(dir.file("t.asc")));
  EXPECT_EQ(csvFirst(dir.file("t.asc")), "Hello\n");
}

TEST(SheetMenuWords, EveryWordByItsLetterAndTheArrows) { checkRun(HEADLESS); }

TEST(SheetMenuWords, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  checkRun(TMUX);
}

TEST(SheetMenuWords, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  checkRun(WINDOW, x.display);
}

}  // namespace sheet_menu_words_test
