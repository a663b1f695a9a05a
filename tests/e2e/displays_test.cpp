// The same key scripts in the three displays: headless, a text terminal (a
// pseudo terminal of 80x25) and a window (on a private X server, when Xvfb is
// installed). Each run must end in order and leave the same screen text as the
// headless run, and what it saved must be the same file.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "word_script.h"

namespace displays_test {

// The clock that title and status rows show moves between runs.
std::string withoutClock(const std::string& text) {
  static const std::regex clock("[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AaPp][Mm])?");
  return std::regex_replace(text, clock, "<clock>");
}

struct Script {
  const char* what;
  std::vector<std::string> args;
  // The keys; "@" stands for the run's folder. The script dumps the screen to
  // @/dump.txt and may save @/saved.txt.
  const char* keys;
};

// Sixty lines typed: the row where the first page ends shows in the window.
std::string pagesKeys() {
  std::string keys = "{idle}\nw\n{idle}\n";
  for (int i = 1; i <= 60; ++i) keys += "Line " + std::to_string(i) + "\n{Enter}\n";
  return keys + "{idle}\n{dump @/dump.txt}\n{quit}\n";
}
const std::string kPagesKeys = pagesKeys();

const Script kScripts[] = {
    {"the main menu, its command line and leaving", {},
     "{idle}\n{Alt+X}\n{idle}\n{Esc}\n{idle}\n{dump @/dump.txt}\nl\n{Enter}\n"},
    {"the text editor: typing, a block and saving", {},
     "{idle}\n{Alt+X}\n{idle}\noptions editor \"@/saved.txt\"\n{Enter}\n{idle}\nfirst line\n{Enter}\nsecond"
     "\n{Home}\n{idle}\n{dump @/dump.txt}\n{F10}\n{idle}\n{quit}\n"},
    {"the spreadsheet: a formula over two typed cells", {"-ob"},
     "{idle}\ns\n{Enter}\n{idle}\n=R1C2+1\n{Enter}\n{idle}\n{Right}\n{idle}\n2\n{Enter}\n{idle}\n{Left}\n{idle}\n"
     "{dump @/dump.txt}\n{quit}\n"},
    {"the word processor's window and its command words", {"-ob"},
     "{idle}\nw\n{idle}\n{Esc}\n{idle}\n{dump @/dump.txt}\n{Esc}\n{idle}\n{quit}\n"},
    {"the word processor: typing, moving and deleting", {"-ob"}, kWordTypingKeys},
    {"the word processor in the default look: find and replace from the command words", {}, kWordFindKeys},
    {"the database's window, split and zoomed", {"-ob"},
     "{idle}\nd\n{Enter}\n{idle}\nw\n{idle}\ns\n{idle}\nr\n{idle}\n12\n{Enter}\n{idle}\nw\n{idle}\nz\n{idle}\n"
     "{dump @/dump.txt}\nq\n{idle}\nm\n{idle}\n{quit}\n"},
    {"the spreadsheet in the default look: a long label, a number beside it, a sum over offsets", {},
     "{idle}\ns\n{Enter}\n{idle}\ntwenty-four characters!!\n{Enter}\n{idle}\n{Right}\n{idle}\n7\n{Down}\n{idle}\n"
     "=sum(R[-1]C:R[-1]C1)*2\n{Enter}\n{idle}\n{dump @/dump.txt}\n{quit}\n"},
    {"the spreadsheet's window, split in two", {"-ob"},
     "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\ng\n{idle}\nR10C1\n{Enter}\n{idle}\nw\n{idle}\ns\n{idle}\na\n{idle}\n"
     "{dump @/dump.txt}\n{quit}\n"},
};

struct Outcome {
  E2eResult run;
  std::string dump, saved;
};


Outcome play(const Script& s, E2eDisplay d, int xDisplay) {
  E2eDir dir;
  std::string keys = e2eInFolder(s.keys, dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  Outcome o;
  if (d == TERMINAL) {
    o.run = e2eRunTerminal(s.args, env, keys, 60);
  } else {
    if (d == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    o.run = e2eRun(s.args, env, keys, 60);
  }
  o.dump = withoutClock(e2eSlurp(dir.file("dump.txt")));
  o.saved = e2eSlurp(dir.file("saved.txt"));
  return o;
}

void expectSame(const Outcome& headless, const Outcome& other) {
  EXPECT_EQ(other.run.status, 0) << other.run.err;
  EXPECT_FALSE(other.dump.empty()) << other.run.err;
  EXPECT_EQ(other.dump, headless.dump);
  EXPECT_EQ(other.saved, headless.saved);
}

// Each script headless, then in a terminal and in a window, compared.
void playAlike(const Script* scripts, size_t n) {
  Xvfb x;
  bool window = xvfbOnPath("Xvfb") && x.start();
  if (!window) needLeftOut("Xvfb (package xvfb)", "the window runs");
  for (size_t i = 0; i < n; ++i) {
    const Script& s = scripts[i];
    SCOPED_TRACE(s.what);
    Outcome headless = play(s, HEADLESS, 0);
    ASSERT_EQ(headless.run.status, 0) << headless.run.err;
    ASSERT_FALSE(headless.dump.empty());
    {
      SCOPED_TRACE("terminal");
      expectSame(headless, play(s, TERMINAL, 0));
    }
    if (window) {
      SCOPED_TRACE("window");
      expectSame(headless, play(s, WINDOW, x.display));
    }
  }
}

TEST(Displays, AScriptPlaysAlikeInATerminalAndAWindow) { playAlike(kScripts, std::size(kScripts)); }

// A test of its own, so that its sixty lines in three displays run in a shard
// of their own.
TEST(Displays, PagesSettledWhileTypingPlayAlike) {
  const Script pages[] = {{"the word processor in the default look: pages settled while typing", {}, kPagesKeys.c_str()}};
  playAlike(pages, std::size(pages));
}

// The worksheet files' commands, on their own (a test of its own keeps each
// run of tests short).
const Script kWorksheetScripts[] = {
    // "worksheet" is four steps right in the command menu, and stays chosen
    // when the menu comes back after a command.
    {"the spreadsheet in the default look: a worksheet saved, closed and loaded again", {},
     "{idle}\ns\n{Enter}\n{idle}\n1.5\n{Right}\n{idle}\n\"abc\n{Right}\n{idle}\n=R1C1*2\n{Enter}\n{idle}\n"
     "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ns\n{idle}\n@/t\n{Enter}\n{idle}\n{Enter}\n{idle}\nc\n{idle}\n{Enter}\n{idle}\n"
     "{Enter}\n{idle}\nl\n{idle}\n@/t\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/dump.txt}\n{quit}\n"},
};

// The word processor's block commands, on their own.
TEST(Displays, BlockCommandsPlayAlike) {
  const Script blocks[] = {{"the word processor in the default look: copy, paste and delete a block", {}, kWordBlockKeys}};
  playAlike(blocks, std::size(blocks));
}

TEST(Displays, TableCommandsPlayAlike) {
  const Script tables[] = {{"the word processor in the default look: define, fill and change a table", {}, kWordTableKeys}};
  playAlike(tables, std::size(tables));
}

TEST(Displays, WindowCommandsPlayAlike) {
  const Script windows[] = {{"the word processor in the default look: split, mark, goto, hide and view", {}, kWordWindowKeys}};
  playAlike(windows, std::size(windows));
}

TEST(Displays, RulerBoldKeepAndSortPlayAlike) {
  const Script rulers[] = {{"the word processor in the default look: ruler, bold, keep together and sort", {}, kWordRulerKeys}};
  playAlike(rulers, std::size(rulers));
}

TEST(Displays, IndexAndContentsPlayAlike) {
  const Script index[] = {{"the word processor in the default look: index entries, headings, both generated", {},
                           kWordIndexKeys}};
  playAlike(index, std::size(index));
}

TEST(Displays, WorksheetFilesPlayAlikeInATerminalAndAWindow) {
  playAlike(kWorksheetScripts, std::size(kWorksheetScripts));
}

}  // namespace displays_test
