// The services every module offers, reached from the word processor's command
// line in the default look: the text editor, the calculator, the file
// manager, a screen form, the user's own command word running its procedure,
// and a shell command. Each opens, and on leaving the document is shown again
// as it was, headless, in a pseudo terminal and in a tmux pane; the file a
// document was loaded from is saved again with Enter at the name, without the
// question.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../common/pf_writer.h"
#include "lang/expr/eval.h"
#include "lang/values/vars.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {

// A row of the framed window without its side lines and trailing blanks.
std::string inside(const std::string& row) {
  const std::string side = "║";
  std::string in = row;
  if (in.rfind(side, 0) == 0) in.erase(0, side.size());
  if (in.size() >= side.size() && in.compare(in.size() - side.size(), side.size(), side) == 0)
    in.erase(in.size() - side.size());
  while (!in.empty() && in.back() == ' ') in.pop_back();
  return in;
}

struct Service {
  const char* what;
  // Keys from the command line on ("@" the run's folder): they open the
  // service, dump @/in.txt while it is open and leave it.
  const char* keys;
  const char* shown;  // a text of the service's screen
  const char* file;   // a file the service writes ("" none) and a text in it
  const char* holds;
};

const Service kServices[] = {
    {"the text editor", "system editor \"@/notes.txt\"\n{Enter}\n{idle}\nfirst line\n{idle}\n{dump @/in.txt}\n{F10}\n",
     "first line", "notes.txt", "first line"},
    {"the calculator", "system calculator\n{Enter}\n{idle}\n{F2}\n{idle}\n12+30=\n{idle}\n{dump @/in.txt}\n{F2}\n{idle}\n{F10}\n",
     "42.00", "", ""},
    {"the file manager", "archive list \"@\"\n{Enter}\n{idle}\n{dump @/in.txt}\n{F10}\n", "note        txt", "", ""},
    {"a screen form", "masks design \"@/card\"\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n15\n{Enter}\n{idle}\n"
                      "{dump @/in.txt}\n{F10}\n",
     "Screen form: card", "", ""},
    {"the own word's procedure", "mine\n{Enter}\n{idle}\n{dump @/in.txt}\n", "Hello there", "trace.txt", "n = 1"},
    {"a shell command", "system os-shell command \"echo ran > '@/shell.txt'\"\n{Enter}\n{idle}\n{dump @/in.txt}\n", "Hello there",
     "shell.txt", "ran"},
};

// One run: the document loaded, the service opened and left, the screen
// dumped to @/back.txt.
struct Outcome {
  E2eResult run;
  std::string in, back;
};

Outcome play(const Service& s, const E2eDir& dir, E2eDisplay display) {
  dir.write("note.txt", "Hello there\nSecond line\n");
  // The own word of the word processor (module 2, slot 1) runs gold.rf2, one
  // statement that the trace file records.
  dir.write("own.mnu", e2eInFolder("2,1,mine,@/gold.rf2,Runs the gold procedure\n", dir.path));
  PfAsm a;
  a.say("1: n = 1").expr({OP_C1, OP_VARREF, VK_GLOBAL, 'n', 0, OP_ASSIGN, OP_END}).retNone();
  pfWriteFile(dir.file("gold.rf2"), pfBuildMain(a.finish(), PFH_SOURCE_TEXT));
  const std::string keys =
      e2eInFolder(std::string("{idle}\n{Alt+X}\n{idle}\n") + s.keys + "{idle}\n{dump @/back.txt}\n{quit}\n", dir.path);
  const std::vector<std::string> args = {"word", "-OM" + dir.file("own.mnu"), "-aload \"" + dir.file("note.txt") + "\""};
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"ZQDEBUGPF", dir.file("trace.txt")}};
  Outcome o;
  switch (display) {
    case HEADLESS: o.run = e2eRun(args, env, keys, 60); break;
    case TERMINAL: o.run = e2eRunTerminal(args, env, keys, 60); break;
    case TMUX: o.run = e2eRunTmux(args, env, keys, dir); break;
    case WINDOW: break;  // not played here
  }
  o.in = e2eSlurp(dir.file("in.txt"));
  o.back = e2eSlurp(dir.file("back.txt"));
  return o;
}

void playEach(E2eDisplay display) {
  for (const Service& s : kServices) {
    SCOPED_TRACE(s.what);
    E2eDir dir;
    const Outcome o = play(s, dir, display);
    ASSERT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_NE(o.in.find(s.shown), std::string::npos) << o.in;
    if (*s.file) {
      EXPECT_NE(e2eSlurp(dir.file(s.file)).find(s.holds), std::string::npos) << s.file;
    }
    // The document as the word processor shows it: its frame title, its
    // lines, the menu line and the status row, nothing of the service.
    const std::vector<std::string> back = e2eLines(o.back);
    ASSERT_GE(back.size(), 25u) << o.back;
    EXPECT_EQ(back[0].rfind("╔═ Window 1 ═", 0), 0u) << o.back;
    EXPECT_EQ(inside(back[1]), "Hello there") << o.back;
    EXPECT_EQ(inside(back[2]).rfind("Second line", 0), 0u) << o.back;
    for (size_t row = 3; row < 20; ++row) EXPECT_EQ(inside(back[row]), "") << row << "\n" << o.back;
    EXPECT_EQ(back[20].rfind("╚═", 0), 0u) << o.back;
    EXPECT_EQ(back[23], "Help More keys Commands Ins/Ovr Information") << o.back;
    EXPECT_EQ(back[24].rfind("Text:     note", 0), 0u) << o.back;
  }
}

TEST(WordShared, EachServiceOpensAndGivesTheDocumentBackHeadless) { playEach(HEADLESS); }
TEST(WordShared, EachServiceOpensAndGivesTheDocumentBackInATerminal) { playEach(TERMINAL); }
TEST(WordShared, EachServiceOpensAndGivesTheDocumentBackInTmux) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) KORVE_MISSING("tmux is not installed (package tmux)");
  playEach(TMUX);
}

// The word processor's command prompt: words that stop short of a command
// ("files") are not refused; the command line offers what may follow, and
// Escape goes back to its first words.
TEST(WordShared, ATypedLineThatStopsShortAsksForTheRest) {
  E2eDir dir;
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  E2eResult r = e2eRun({"word"}, env,
                       "{idle}\n{Alt+X}\n{idle}\narchive\n{Enter}\n{idle}\n{dump " + dir.file("files.txt") +
                           "}\n{Esc}\n{idle}\n{dump " + dir.file("back.txt") + "}\n{quit}\n",
                       60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string files = e2eSlurp(dir.file("files.txt")), back = e2eSlurp(dir.file("back.txt"));
  EXPECT_NE(files.find("Copy  List  Erase"), std::string::npos) << files;
  EXPECT_EQ(files.find("not known"), std::string::npos) << files;
  EXPECT_NE(back.find("Font  Next"), std::string::npos) << back;
}

// A document loaded by its full path and changed is saved with Enter at the
// name prompt (its own name) without the question about an existing file,
// and the file holds the change.
TEST(WordShared, TheOwnFileIsSavedWithoutTheQuestion) {
  E2eDir dir;
  dir.write("note.txt", "Hello there\nSecond line\n");
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  // Make it a document under an absolute name.
  E2eResult r = e2eRun({"word", "-aload \"" + dir.file("note.txt") + "\""}, env,
                       "{idle}\n{Alt+X}\n{idle}\nkind document\n{Enter}\n{idle}\n{Alt+X}\n{idle}\nwrite \"" +
                           dir.file("x") + "\"\n{Enter}\n{idle}\n{quit}\n",
                       60);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(e2eSlurp(dir.file("x.doc")).empty());
  // Load it by that name, type, save through the command words with Enter at
  // the name: the chooser, in the program's current folder, offers the file
  // itself by its short name.
  std::string keys = "{idle}\nQQQ\n{idle}\n{Esc}\n{idle}\n";
  for (int i = 0; i < 8; ++i) keys += "{Space}\n";  // the save word, eighth from the first
  keys += "{Enter}\n{idle}\n{Enter}\n{idle}\n" + std::string("{dump ") + dir.file("after.txt") + "}\n{quit}\n";
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  r = e2eRun({"word", "-aload \"" + dir.file("x.doc") + "\""}, env, keys, 60);
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = e2eSlurp(dir.file("after.txt"));
  EXPECT_EQ(after.find("Replace it?"), std::string::npos) << after;
  EXPECT_NE(e2eSlurp(dir.file("x.doc")).find("QQQ"), std::string::npos) << after;
}

}  // namespace
