// The document's language from the menu: text typed in the word processor,
// the language set to French or German in the document options (documents,
// options: the language choice moved on from American English), the document
// written and the program left. A second run loads the document and lists
// its unknown words; the list is what hunspell rejects in the same text with
// its dictionary of that language, so the document kept its language and the
// check reached that language's lexicon and rules (a French text of everyday
// elided, inverted and imperative forms lists nothing). The list is UTF-8: the
// misspelt "d\xc3\xa9veloppment" reads back as typed. The first run plays alike
// headless, in a tmux pane and in a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/xvfb.h"
#include "tmux_support.h"

namespace word_language_test {

struct LanguageCase {
  const char* name;
  int choice;         // places after American English on the options sheet
  const char* dict;   // hunspell's dictionary
  const char* text;   // typed: words of the language, two misspelt, one English
  const char* kept;   // a word the written file holds as typed
  std::vector<std::string> rejected;
  friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }
};

const LanguageCase kCases[] = {
    {"french", 2, "fr_FR",
     "Le petit chat noir dort dans la maison de mon fr\xc3\xa8re. Il mangge une pomme rouje et le kitchen du voisin. "
     "Le d\xc3\xa9veloppment est lent.",
     "maison", {"mangge", "rouje", "kitchen", "d\xc3\xa9veloppment"}},
    // The everyday forms of French: elided and inverted verb forms, an
    // apostrophe that is no elision, imperatives with their pronouns, a word
    // of the fullest two-letter group. None is listed.
    {"french_everyday", 2, "fr_FR",
     "Il n'est pas l\xc3\xa0, mais j'ai vu qu'il s'\xc3\xa9" "crit aujourd'hui ainsi. Copiez-le, placez-vous ici et "
     "ex\xc3\xa9" "cutez-y le d\xc3\xa9veloppement. Ils n'ont rien dit, n'importe quoi, s'il vous pla\xc3\xaet.",
     "aujourd'hui", {}},
    {"german", 3, "de_DE",
     "Der kleine Hund schl\xc3\xa4" "ft im Haus meiner Mutter. Er isst einen roten Apfl und eine Birnne im kitchen meiner Tante.", "Mutter",
     {"Apfl", "Birnne", "kitchen"}},
};

// Typed text; documents, twelve words on: the options of this document; two
// rows down to the language, the choice moved on; kept (F10) and written
// (the menu's write) as @/saved; the program left.
std::string firstKeys(const LanguageCase& c) {
  return std::string("{idle}\nw\n{idle}\n") + c.text + "\n{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 12) +
         "{Enter}\n{idle}\n{Down}\n{Down}\n" + e2eRepeat("{Space}", c.choice) + "{idle}\n{dump @/options.txt}\n{F10}\n{idle}\n" +
         "w\n{idle}\n@/saved\n{Enter}\n{idle}\n{dump @/written.txt}\n{quit}\n";
}

// The second run: the loaded document's unknown words listed into @/list.txt.
const char* const kListKeys =
    "{idle}\n{dump @/shown.txt}\n{Esc}\n{idle}\nd\n{idle}\nt\n{idle}\ns\n{idle}\nl\n{idle}\n{F8}\n{idle}\n"
    "@/list.txt\n{Enter}\n{idle}\n{quit}\n";

// The words of a list file (lines "s1.1.2.5    word").
std::vector<std::string> listedWords(const std::string& file) {
  std::vector<std::string> out;
  for (std::string l : e2eLines(file)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > 12 && l[0] == 's') out.push_back(l.substr(12));
  }
  return out;
}

std::vector<std::string> hunspellRejects(const E2eDir& dir, const LanguageCase& c) {
  dir.write("text.txt", std::string(c.text) + "\n");
  FILE* p = popen(("hunspell -d " + std::string(c.dict) + " -i utf-8 -l < '" + dir.file("text.txt") + "'").c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return e2eLines(out);
}

// One whole job: typed, language set, written; loaded again and listed.
// Returns the listed words.
std::vector<std::string> playCase(const LanguageCase& c, E2eDisplay how, int xDisplay) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  const E2eResult run = e2eRunIn(how, xDisplay, dir, {{"KORVE", dir.path}}, e2eInFolder(firstKeys(c), dir.path), 90);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(e2eSlurp(dir.file("options.txt")).find("Language  American English"), std::string::npos)
      << e2eSlurp(dir.file("options.txt"));
  EXPECT_NE(e2eSlurp(dir.file("saved.doc")).find(c.kept), std::string::npos) << "the document was not written";
  const E2eResult again = e2eRun({"word", "-aload \"" + dir.file("saved.doc") + "\""}, {{"KORVE", dir.path}},
                                 e2eInFolder(kListKeys, dir.path), 90);
  EXPECT_EQ(again.status, 0) << again.err;
  const std::string list = e2eSlurp(dir.file("list.txt"));
  EXPECT_NE(list.find("Words listed:      " + std::to_string(c.rejected.size())), std::string::npos) << list;
  // A new text file for people: UTF-8 that iconv reads without a fault.
  EXPECT_EQ(std::system(("iconv -f utf-8 -t utf-16 '" + dir.file("list.txt") + "' > /dev/null").c_str()), 0) << list;
  const std::vector<std::string> ours = listedWords(list);
  EXPECT_EQ(ours, hunspellRejects(dir, c)) << list;
  return ours;
}

class WordLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(WordLanguage, TheCheckFollowsTheLanguageSetInTheOptions) {
  if (!std::ifstream("/usr/bin/hunspell") || !std::ifstream(std::string("/usr/share/hunspell/") + GetParam().dict + ".dic"))
    KORVE_MISSING("needs hunspell, hunspell-fr and hunspell-de-de");
  EXPECT_EQ(playCase(GetParam(), HEADLESS, 0), GetParam().rejected);
}

INSTANTIATE_TEST_SUITE_P(Languages, WordLanguage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& i) { return std::string(i.param.name); });

TEST(WordLanguageRun, PlaysAlikeInATmuxPaneAndAWindow) {
  const LanguageCase& c = kCases[0];
  if (!std::ifstream("/usr/bin/hunspell") || !std::ifstream(std::string("/usr/share/hunspell/") + c.dict + ".dic"))
    KORVE_MISSING("needs hunspell and hunspell-fr");
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    EXPECT_EQ(playCase(c, TMUX, 0), c.rejected);
  }
  Xvfb x;
  if (xvfbOnPath("Xvfb") && x.start()) {
    SCOPED_TRACE("window");
    EXPECT_EQ(playCase(c, WINDOW, x.display), c.rejected);
  } else {
    needLeftOut("Xvfb (package xvfb)", "the window run");
  }
}

}  // namespace word_language_test
