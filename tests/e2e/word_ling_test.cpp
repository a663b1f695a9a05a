// The linguistic tools from the menu, in the default look, with the real
// language-1 engines (spelling and the thesaurus switched on in a copy of the
// preferences): a spelling check replaces two words typed in the dialog and
// adds a third to a new user dictionary, the thesaurus replaces a word by
// its first meaning, the document is saved and the program left. A second
// run loads the document and lists its unknown words: none, since the user
// dictionary knows the added word. The first run plays alike headless, in a
// pseudo terminal, in a tmux pane and in a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "run_support.h"
#include "tests/common/xvfb.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace word_ling_test {

// Typed text; check (documents tools spelling check, whole document): the
// suggestions shown and hidden again (F8, @/buttons.txt between); "Teh" and
// "teh" replaced by typed words, "Zorblax" added to @/mine (made on
// request); the summary box; the thesaurus on "happy" at the document start
// (F5: the word), F3 takes its first meaning; save (word 8 of the menu line,
// 17 words round from Documents) as @/saved; quit program.
const char* const kKeys =
    "{idle}\nw\n{idle}\nhappy days. Teh cat sat on teh mat. Zorblax is here.\n{idle}\n{Ctrl+Home}\n{idle}\n"
    "{Esc}\n{idle}\nd\n{idle}\nt\n{idle}\ns\n{idle}\nc\n{idle}\n{F8}\n{idle}\n"
    "{F8}\n{idle}\n{dump @/buttons.txt}\n{F8}\n{idle}\n"
    "The\n{Enter}\n{idle}\nthe\n{Enter}\n{idle}\n{F5}\n{idle}\n@/mine\n{Enter}\n{idle}\ny\n{idle}\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{Ctrl+Home}\n{idle}\n{Esc}\n{idle}\nd\n{idle}\nt\n{idle}\nt\n{idle}\n{F5}\n{idle}\n"
    "{dump @/meanings.txt}\n{F3}\n{idle}\n{dump @/dump.txt}\n"
    "{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n"
    "{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{idle}\n{Enter}\n{idle}\n@/saved\n{Enter}\n{idle}\nq\n{idle}\np\n";

// The second run: the loaded document's unknown words listed into @/list.txt.
const char* const kListKeys =
    "{idle}\n{dump @/shown.txt}\n{Esc}\n{idle}\nd\n{idle}\nt\n{idle}\ns\n{idle}\nl\n{idle}\n{F8}\n{idle}\n"
    "@/list.txt\n{Enter}\n{idle}\n{quit}\n";

// A copy of the installation as shipped: with the dictionaries installed,
// spelling (option 22) and the thesaurus (option 25) are on in the word
// processor's preferences.
void installWithEngines(const E2eDir& dir) {
  e2eCopyInstallation(dir);
  const std::string s = e2eSlurp(dir.file("zqsys/wppref.def"));
  for (const char* key : {"m[22]", "m[25]"}) {
    const size_t at = s.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_EQ(s[s.find('\n', at) + 1], '1') << key;
  }
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

struct Played {
  E2eResult run;
  std::string dump, meanings, saved, dict, buttons;
};

Played play(E2eDisplay how, int xDisplay) {
  E2eDir dir;
  Played p;
  installWithEngines(dir);
  std::map<std::string, std::string> env = {{"KORVE", dir.path}};
  const std::string keys = e2eInFolder(kKeys, dir.path);
  if (how == TERMINAL) {
    p.run = e2eRunTerminal({}, env, keys, 90);
  } else if (how == TMUX) {
    p.run = e2eRunTmux({}, env, keys, dir);
  } else {
    if (how == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    p.run = e2eRun({}, env, keys, 90);
  }
  p.dump = e2eSlurp(dir.file("dump.txt"));
  p.meanings = e2eSlurp(dir.file("meanings.txt"));
  p.buttons = e2eSlurp(dir.file("buttons.txt"));
  p.saved = e2eSlurp(dir.file("saved.doc"));
  p.dict = e2eSlurp(dir.file("mine.udc"));
  if (how == HEADLESS) {
    // The saved document loads again and holds no unknown word.
    E2eResult r = e2eRun({"word", "-aload \"" + dir.file("saved.doc") + "\""}, {{"KORVE", dir.path}},
                         e2eInFolder(kListKeys, dir.path), 90);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
    EXPECT_TRUE(hasLine(shown, "blessed days. The cat sat on the mat. Zorblax is here.")) << e2eSlurp(dir.file("shown.txt"));
    const std::vector<std::string> list = e2eLines(e2eSlurp(dir.file("list.txt")));
    EXPECT_TRUE(hasLine(list, "Words listed:      0")) << e2eSlurp(dir.file("list.txt"));
    EXPECT_FALSE(hasLine(list, "Zorblax"));
  }
  return p;
}

TEST(WordLingRun, CheckReplaceAddLookUpSaveAndReload) {
  const Played h = play(HEADLESS, 0);
  ASSERT_EQ(h.run.status, 0) << h.run.err;
  const std::vector<std::string> dump = e2eLines(h.dump);
  EXPECT_TRUE(hasLine(dump, "blessed days. The cat sat on the mat. Zorblax is here.")) << h.dump;
  // The meanings of "happy" as the thesaurus lists them, in order.
  EXPECT_TRUE(hasLine(e2eLines(h.meanings), "blessed            felicitous         glad               well-chosen"))
      << h.meanings;
  EXPECT_NE(h.saved.find("blessed"), std::string::npos);
  EXPECT_EQ(h.dict.substr(0, 7), "Zorblax");
  // With the suggestions shown, the dialog's second button row holds its own
  // two buttons and nothing of the page before it.
  const std::vector<std::string> buttons = e2eLines(h.buttons);
  ASSERT_FALSE(buttons.empty()) << h.buttons;
  const std::string& last = buttons.back();
  EXPECT_EQ(last.rfind("Skip Replace ", 0), 0u) << h.buttons;
  EXPECT_EQ(last.find("ons"), std::string::npos) << last;
}

TEST(WordLingRun, PlaysAlikeInATerminalATmuxPaneAndAWindow) {
  const Played h = play(HEADLESS, 0);
  ASSERT_EQ(h.run.status, 0) << h.run.err;
  ASSERT_FALSE(h.dump.empty());
  auto same = [&](const Played& o) {
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.dump, h.dump);
    EXPECT_EQ(o.buttons, h.buttons);
    EXPECT_EQ(o.saved.empty(), h.saved.empty());
    EXPECT_EQ(o.dict, h.dict);
  };
  {
    SCOPED_TRACE("terminal");
    same(play(TERMINAL, 0));
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    same(play(TMUX, 0));
  }
  Xvfb x;
  if (xvfbOnPath("Xvfb") && x.start()) {
    SCOPED_TRACE("window");
    same(play(WINDOW, x.display));
  } else {
    needLeftOut("Xvfb (package xvfb)", "the window run");
  }
}

// List mode over a text of language-1 words lists exactly the words that
// hunspell (Debian's en_US dictionary) rejects in the same text.
TEST(WordLingRun, ListModeAgreesWithHunspell) {
  if (!std::ifstream("/usr/share/hunspell/en_US.dic") || !std::ifstream("/usr/bin/hunspell"))
    KORVE_MISSING("needs hunspell and hunspell-en-us");
  E2eDir dir;
  installWithEngines(dir);
  dir.write("fix.txt",
            "The quick brown fox jumps over the lazy dog.\r\n"
            "Speling mistakes are commn in drafts, but a carefull writer finds them.\r\n"
            "Another line with recieve and definately wrong words; numbers like 12.50 pass.\r\n"
            "It's a well-known fact that wierd spellings slip through.\r\n");
  const std::string keys = "{idle}\n{Esc}\n{idle}\nd\n{idle}\nt\n{idle}\ns\n{idle}\nl\n{idle}\n{F8}\n{idle}\n" +
                           dir.file("list.txt") + "\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({"word", "-aload \"" + dir.file("fix.txt") + "\""}, {{"KORVE", dir.path}}, keys, 90);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ours;
  for (std::string l : e2eLines(e2eSlurp(dir.file("list.txt")))) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > 12 && l[0] == 's') ours.push_back(l.substr(12));
  }
  FILE* p = popen(("hunspell -d en_US -l < " + dir.file("fix.txt")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  EXPECT_EQ(ours, e2eLines(out));
  EXPECT_EQ(ours, std::vector<std::string>({"Speling", "commn", "carefull", "recieve", "definately", "wierd"}));
}

}  // namespace word_ling_test
