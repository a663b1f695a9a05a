// The word processor from the main menu to a computed result: an
// earlier-format document (written by tests/wp/data/make_early_doc.py) loaded
// from the command menu, a procedure that reads the paragraph at the cursor
// and writes it back in capitals, a column of two numbers added up by block
// compute column, its answer read on the message row and typed with Ctrl+R
// (the word processor's key for the result key: Ctrl+K, which gives it
// elsewhere, closes a field here); the same column added up from the command
// menu, whose answer stays on the message row when the menu comes back; and
// F1 in the text, which opens the word processor's help. Headless, in a tmux
// pane and in a window under Xvfb; the screens match reviewed dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace word_compute_test {

// The procedure's source, compiled from the word processor's command line
// (the document functions exist only there): the paragraph at the cursor is
// read without its fonts and without moving the cursor; its closing
// paragraph escape is cut off before the text is put in capitals and given
// back, so that the capitals make a paragraph of their own in front of it.
const char* const kCapitalsSource =
    "shared t\r\n"
    "t = docpeek(-1, 0)\r\n"
    "docinsert(upper(left(t, len(t) - 2)) | \"~p\")\r\n";

// A screen without what differs from run to run: the clock and the run's
// folder (as "@", the key script's own sign for it).
std::string ownDump(const std::string& text, const std::string& folder) {
  static const std::regex clock("[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AaPp][Mm])?");
  std::string out = std::regex_replace(text, clock, "<clock>");
  for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at + 1))
    out.replace(at, folder.size(), "@");
  return out;
}

// From the main menu into the word processor; F1 in the new text and Escape
// from the help (the screens to @/text.txt, @/help.txt, @/back.txt); the command menu's Load (word 7
// from Font) with the fixture; the procedure compiled and run from the
// command line; two numbers typed after the last line; the column block over them added
// up (it ends before the cursor's column: two Rights and a Down take both
// digits of both lines; the screen then to @/answer.txt); the cursor to the
// end and Ctrl+R pressed there; then, on the two numbers again (Up Up and to
// the line's start), Block Arithmetic Column from the menu over both digits
// of both lines (Right, Down), the screen to @/menu.txt.
std::string computeKeys() {
  return "{idle}\nw\n{idle}\n{dump @/text.txt}\n{F1}\n{idle}\n{dump @/help.txt}\n{Esc}\n{idle}\n"
         "{dump @/back.txt}\n{Esc}\n{idle}\n" + e2eRepeat("{Space}\n", 7) +
         "{Enter}\n{idle}\n@/full.doc\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Ctrl+Home}\n{idle}\n"
         "{Alt+X}\n{idle}\nprocedures compile \"@/caps\"\n{Enter}\n{idle}\n"
         "{Alt+X}\n{idle}\nprocedure \"@/caps\" in-memory\n{Enter}\n{idle}\n"
         "{Ctrl+Home}\n{idle}\n{dump @/caps.txt}\n"
         "{Ctrl+End}\n{idle}\n{Enter}\n12\n{Enter}\n30\n{Enter}\n{idle}\n{Up}\n{Up}\n{idle}\n"
         "{Alt+X}\n{idle}\nblock arithmetic column\n{Enter}\n{idle}\n"
         "{Right}\n{Right}\n{Down}\n{idle}\n{Enter}\n{idle}\n{dump @/answer.txt}\n"
         "{Ctrl+End}\n{idle}\n{Ctrl+R}\n{idle}\n{dump @/computed.txt}\n"
         "{Up}\n{Up}\n{Ctrl+Left}\n{idle}\n{Esc}\n{idle}\nb\n{idle}\na\n{idle}\nc\n{idle}\n"
         "{Right}\n{Down}\n{idle}\n{Enter}\n{idle}\n{dump @/menu.txt}\n{quit}\n";
}

struct Outcome {
  E2eResult run;
  std::string caps, computed, answer, menu, text, help, back;
};

Outcome play(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  Outcome o;
  if (std::system(("python3 " KORVE_SOURCE_ROOT "/tests/wp/data/make_early_doc.py " + dir.path).c_str()) != 0) {
    ADD_FAILURE() << "the document writer failed";
    return o;
  }
  dir.write("caps.pf2", kCapitalsSource);
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  const std::string keys = e2eInFolder(computeKeys(), dir.path);
  if (d == TMUX) {
    o.run = e2eRunTmux({}, env, keys, dir);
  } else {
    if (d == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    o.run = e2eRun({}, env, keys, 90);
  }
  o.caps = ownDump(e2eSlurp(dir.file("caps.txt")), dir.path);
  o.computed = ownDump(e2eSlurp(dir.file("computed.txt")), dir.path);
  o.answer = ownDump(e2eSlurp(dir.file("answer.txt")), dir.path);
  o.menu = ownDump(e2eSlurp(dir.file("menu.txt")), dir.path);
  o.text = ownDump(e2eSlurp(dir.file("text.txt")), dir.path);
  o.help = ownDump(e2eSlurp(dir.file("help.txt")), dir.path);
  o.back = ownDump(e2eSlurp(dir.file("back.txt")), dir.path);
  return o;
}

void expectGolden(const std::string& name, const std::string& dump) {
  const std::string golden = std::string(KORVE_TEST_DATA) + "/" + name;
  if (std::getenv("KORVE_GOLDEN_WRITE")) std::ofstream(golden, std::ios::binary) << dump;
  EXPECT_EQ(dump, e2eSlurp(golden)) << name;
}

TEST(WordComputeRun, LoadCapitalsComputeAndTheResultKeyPlayAlike) {
  const Outcome h = play(HEADLESS, 0);
  ASSERT_EQ(h.run.status, 0) << h.run.err;
  EXPECT_NE(h.caps.find("INTRO IN FONT ONE"), std::string::npos) << h.caps;
  EXPECT_NE(h.caps.find("Intro in font one"), std::string::npos) << h.caps;
  EXPECT_NE(h.computed.find("42"), std::string::npos) << h.computed;
  // The answer stood on the message row before it was typed.
  EXPECT_NE(h.answer.find("Result: 42 "), std::string::npos) << h.answer;
  // From the menu: the answer stands on the message row, the menu line below it.
  {
    const std::vector<std::string> rows = e2eLines(h.menu);
    size_t at = 0;
    while (at < rows.size() && rows[at].rfind("Result: 42 ", 0) != 0) ++at;
    ASSERT_LT(at + 1, rows.size()) << h.menu;
    EXPECT_NE(rows[at + 1].find("Font  Next  Replace"), std::string::npos) << h.menu;
  }
  // F1 in the text: the word processor's own topic; Escape gives the text
  // back as it was.
  EXPECT_NE(h.help.find("The word processor"), std::string::npos) << h.help;
  EXPECT_NE(h.help.find("Type your text"), std::string::npos) << h.help;
  EXPECT_EQ(h.back, h.text);
  expectGolden("word_compute_caps.txt", h.caps);
  expectGolden("word_compute_result.txt", h.computed);
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    const Outcome t = play(TMUX, 0);
    EXPECT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.caps, h.caps);
    EXPECT_EQ(t.computed, h.computed);
    EXPECT_EQ(t.answer, h.answer);
    EXPECT_EQ(t.menu, h.menu);
    EXPECT_EQ(t.help, h.help);
    EXPECT_EQ(t.back, h.back);
  } else {
    needLeftOut("tmux (package tmux)", "the terminal run");
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  const Outcome w = play(WINDOW, x.display);
  EXPECT_EQ(w.run.status, 0) << w.run.err;
  EXPECT_EQ(w.caps, h.caps);
  EXPECT_EQ(w.computed, h.computed);
  EXPECT_EQ(w.answer, h.answer);
  EXPECT_EQ(w.menu, h.menu);
  EXPECT_EQ(w.help, h.help);
  EXPECT_EQ(w.back, h.back);
}

}  // namespace word_compute_test
