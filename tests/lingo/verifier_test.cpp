// The verifier through the spelling adapter: trimming, case classes,
// repetitions, numbers, hyphenated words, the ignore and replacement lists,
// the conversion from the program's text; then the installed US English
// lexicon against its own word list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/cp1252.h"
#include "tests/lingo/lingo_support.h"
#include "tests/common/need_tool.h"

namespace verifier_test {

using lingo_test::check;
using lingo_test::LingoInstall;

class LingoVerifier : public ::testing::Test {
 protected:
  LingoInstall inst;
  int16_t lang1 = 1;
  void SetUp() override {
    inst.putLexicon("american", lingo_test::makeLexicon(lingo_test::dataLines("small.txt")));
    ASSERT_EQ(saScInit(&lang1), 1);
    ASSERT_EQ(saScOpen(), 0);
  }
};

TEST_F(LingoVerifier, CaseClassesOfListedWords) {
  struct Case {
    const char* text;  // Windows-1252
    int code;
  } cases[] = {
      {"house", 0},      {"House", 0},       {"HOUSE", 0},        {"hOUSE", -41},    {"HoUse", -41},
      {"Boston", 0},     {"BOSTON", 0},      {"boston", -30},     {"Boston's", 0},   {"boston's", -30},
      {"NASA", 0},       {"Nasa", -1},       {"nasa", -1},        {"NASA's", 0},     {"McDonald", -41},
      {"MCDONALD", 0},   {"Mcdonald", -1},   {"O'Brien", 0},      {"O\x92" "Brien", 0}, {"o'brien", -30},
      {"rose", 0},       {"Rose", 0},        {"caf\xE9", 0},      {"CAF\xC9S", 0},   {"cafe", -500},
      {"caf\xE8", -500}, {"hoose", -500},    {"I", 0},            {"x", 0},          {"dog's", 0},
      {"a\x80" "b", -40}, {"ab1", -40},      {"ab7", -40},        {"1990", 0},       {"$12.50", 0},
      {"word.", 0},      {"(word),", 0},     {"well-known", 0},   {"well-knwn", -50}, {"wel-known", -50},
      {"Well-Known", 0}, {"well/known", 0},  {"...", 0},          {"", 0},             {"houses-words", 0},
      {"houses-wordss", -50},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

TEST_F(LingoVerifier, OffsetsTrailingCountsAndRepetitions) {
  saScForgetWord();
  SpellCheckResult r = *saScVerify("(word),");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.offset, 1);
  EXPECT_EQ(r.trailing, 2);
  r = *saScVerify("word");
  EXPECT_EQ(r.code, -19);
  EXPECT_EQ(r.offset, 0);
  EXPECT_EQ(r.trailing, 0);
  char last[VE_WORD_SIZE];
  EXPECT_STREQ(saScLastWord(last), "word");
  // A repeated number is not a repetition; punctuation alone is all offset.
  EXPECT_EQ(saScVerify("1990")->code, 0);
  EXPECT_EQ(saScVerify("1990")->code, 0);
  r = *saScVerify("--;");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.offset, 3);
  EXPECT_EQ(r.trailing, 0);
  // The typographic quotes are punctuation too; an accented word converts back.
  r = *saScVerify("\x93" "caf\xE9\x94");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.offset, 1);
  EXPECT_EQ(r.trailing, 1);
  EXPECT_STREQ(saScLastWord(last), "caf\xE9");
}

TEST_F(LingoVerifier, LongWordsAreRefusedWhole) {
  const std::string longest(lingState.ver->maxWord, 'e');
  EXPECT_EQ(check(longest.c_str()).code, -500);
  EXPECT_EQ(check((longest + "e").c_str()).code, -5);
  const std::string huge(300, 'e');
  const SpellCheckResult r = check(("\"" + huge + "\"").c_str());
  EXPECT_EQ(r.code, -5);
  EXPECT_EQ(r.offset, 1);
  EXPECT_EQ(r.trailing, 1);
}

TEST_F(LingoVerifier, IgnoredWordsAreAcceptedOnceStoredAndTheListFills) {
  EXPECT_EQ(check("hoose").code, -500);
  EXPECT_EQ(saScIgnore(), 0);
  EXPECT_EQ(saScIgnore(), 0);
  EXPECT_EQ(std::string(lingState.ver->ignore), "hoose");
  EXPECT_EQ(static_cast<uint8_t>(lingState.ver->ignore[6]), 0xFF);  // stored once
  EXPECT_EQ(check("hoose").code, 0);
  EXPECT_EQ(check("Hoose").code, -500);  // ignored as typed
  // Fill the list with words of 7 letters (8 bytes each).
  ASSERT_EQ(lingState.ver->maxWord, 8);
  int added = 1;
  for (int i = 0; i < 100; ++i) {
    std::string w(7, static_cast<char>('a' + i % 26));
    w[0] = static_cast<char>('a' + i / 26);
    check(w.c_str());
    const int r = saScIgnore();
    if (r == -16) break;
    ASSERT_EQ(r, 0);
    ++added;
  }
  EXPECT_EQ(added, 62);  // the 62nd word would reach the area's last byte
  // The saved dictionaries clear the list; flag 4 keeps it.
  EXPECT_EQ(saScSaveUserDict(2 | 4), 0);
  EXPECT_EQ(check("hoose").code, 0);
  EXPECT_EQ(saScSaveUserDict(0), 0);
  EXPECT_EQ(check("hoose").code, -500);
  // A word as long as the lexicon's longest is not taken.
  const std::string longest(lingState.ver->maxWord, 'q');
  check(longest.c_str());
  EXPECT_EQ(saScIgnore(), -5);
}

TEST_F(LingoVerifier, ReplacementsFillToExactly999Bytes) {
  check("teh");
  EXPECT_EQ(saScAddReplacement("the"), 0);  // 8 bytes
  char buf[VE_REPL_SIZE];
  ASSERT_NE(saScFindReplacement(buf), nullptr);
  EXPECT_STREQ(buf, "the");
  check("hoose");
  EXPECT_EQ(saScFindReplacement(buf), nullptr);
  // 8 used; "hoose" and its terminator 6; a replacement of 984 characters
  // and its terminator bring the count to 999.
  const std::string fits(984, 'x');
  EXPECT_EQ(saScAddReplacement((fits + "x").c_str()), -17);
  EXPECT_EQ(saScAddReplacement(fits.c_str()), 0);
  EXPECT_EQ(lingState.ver->replUsed, 999);
  ASSERT_NE(saScFindReplacement(buf), nullptr);
  EXPECT_EQ(std::string(buf), fits);
}

TEST_F(LingoVerifier, CloseSavesAndALaterOpenStartsAgain) {
  check("hoose");
  ASSERT_EQ(saScIgnore(), 0);
  const std::string work = inst.workName;
  EXPECT_EQ(saScClose(), 0);
  EXPECT_EQ(lingState.lexLanguage, 0);
  EXPECT_FALSE(std::ifstream(work).good());  // the work file is gone
  ASSERT_EQ(saScOpen(), 0);
  EXPECT_EQ(check("hoose").code, -500);
  EXPECT_EQ(check("house").code, 0);
}

// ---- the installed lexicon of language 1 ----

class LingoAmerican : public lingo_test::LingoAmericanInstalled {};

// The Windows-1252 form of a UTF-8 word.
std::string ansiOf(const std::string& utf8) {
  char out[256];
  EXPECT_GE(cpFromUtf8(utf8.c_str(), out, sizeof out), 0);
  return out;
}

// Every listed word is accepted, except forms with a capital after the first
// letter that are not all capitals: irregular piece by piece they give -41;
// regular piece by piece (AC's beside Ac's) they give what the lower case gives.
TEST_F(LingoAmerican, EveryListedWordIsAcceptedUnlessItsCapitalsAreIrregular) {
  std::ifstream list("/usr/share/dict/american-english");
  ASSERT_TRUE(list.good());
  struct Form {
    std::string word, folded;
    int cc, whole;
  };
  std::vector<Form> forms;
  std::map<std::string, std::pair<int, int>> ranks;  // folded: regular forms, forms irregular taken whole
  for (std::string w; std::getline(list, w);) {
    Form f{w, "", 0, 0};
    std::string error;
    ASSERT_TRUE(lexw::foldListed(lingo_test::language1(), w, &f.folded, &f.cc, &error, &f.whole)) << error;
    auto& r = ranks.try_emplace(f.folded, 3, 3).first->second;
    int& slot = f.whole == -41 ? r.second : r.first;
    slot = std::min(slot, lexw::classRank(f.cc));
    forms.push_back(f);
  }
  long words = 0, irregular = 0;
  for (const Form& f : forms) {
    ++words;
    // A form irregular piece by piece: -41. Otherwise accepted, unless the
    // word has regular forms that need more capitals than this one has.
    const auto& r = ranks[f.folded];
    const int stored = r.first < 3 ? r.first : r.second;
    int want = 0;
    if (f.cc == -41) want = -41;
    else if (f.folded.size() >= 2 && lexw::classRank(f.cc) < stored) want = stored == 1 ? -30 : -1;
    if (want) ++irregular;
    if (want && f.whole != -41) ADD_FAILURE() << f.word << " is regular but not accepted";
    const int got = check(ansiOf(f.word).c_str()).code;
    if (got != want) ADD_FAILURE() << f.word << ": " << got << ", expected " << want;
  }
  EXPECT_EQ(words, 104334);
  EXPECT_GT(irregular, 0);
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"HOUSE", 0}, {"boston", -30}, {"Nasa", -1}, {"O'Brien", 0}, {"qwxzt", -500},
      {"well-known", 0}, {"well-knwn", -50},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
  // A word longer than the longest stored one.
  const std::string tooLong(static_cast<size_t>(lingState.ver->maxWord) + 1, 'A');
  EXPECT_EQ(check(tooLong.c_str()).code, -5) << tooLong;
}

}  // namespace verifier_test

namespace verifier_test {

// The command-line checker: words cut at blanks, the rejected ones with their codes.
TEST(LingoChecker, PrintsTheWordsItDoesNotAccept) {
  const std::string program = KORVE_BUILD_ROOT "/bin/korvespell";
  if (!std::ifstream(KORVE_BUILD_ROOT "/dicts/american.lex") || !std::ifstream(program))
    KORVE_MISSING("no installed lexicon or checker (the build makes it from package wamerican)");
  char tmpl[] = "/tmp/kvcheckerXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  {
    std::ofstream text(dir + "/text.txt");
    text << "The quick brown fox jumpd over\nthe the lazy dog. NASA sent McDonald to boston,\n"
            "Nasa and caf\xC3\xA9 well-known 1990 1990 ab1.\n";
  }
  const std::string cmd = "XDG_RUNTIME_DIR=" + dir + " " + program + " -u -c < " + dir + "/text.txt";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(out, "-500 jumpd\n-19 the\n-41 McDonald\n-30 boston,\n-1 Nasa\n-40 ab1.\n");
  // With -s the candidates follow, best first, in UTF-8.
  const std::string suggest = "echo 'jumpd Fabergee' | XDG_RUNTIME_DIR=" + dir + " " + program + " -u -s";
  out.clear();
  if (FILE* p = popen(suggest.c_str(), "r")) {
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(out.rfind("jumpd: jump, jumped", 0), 0u) << out;
  EXPECT_NE(out.find("\nFabergee: Faberge, Faberg\xC3\xA9,"), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}

}  // namespace verifier_test
