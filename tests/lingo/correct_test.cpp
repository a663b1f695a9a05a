// Correction candidates: the ranked list, the similarity search over a
// lexicon's two-letter group, changes and swaps of the first letters, the
// display case, user-dictionary words, skeleton rules that never stop, and
// the installed US English lexicon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lingo/lingo_support.h"

namespace correct_test {

using lingo_test::LingoInstall;

// The candidates (Windows-1252 texts) for a typed word.
std::vector<std::string> coFor(const char* typed) {
  saScForgetWord();
  saScVerify(typed);
  int16_t n = -1;
  char** list = saScSuggest(&n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(list[i]);
  EXPECT_EQ(list[n], nullptr);
  return out;
}

// The value of a candidate in the last list, -1 when it is not there.
int coValueOf(const std::string& text) {
  const CorrCandidate* c = reinterpret_cast<const CorrCandidate*>(lingState.candidates);
  for (int i = 0; i < LING_CANDIDATES && c[i].text[0]; ++i)
    if (text == c[i].text) return c[i].score / 10;
  return -1;
}

TEST(LingoCandidates, TheListKeepsTheBestTwentyOnce) {
  CorrCandidate list[LING_CANDIDATES] = {};
  int n = 0;
  coInsert(list, 50, &n, "one", 1);
  EXPECT_EQ(n, 1);
  coInsert(list, 20, &n, "one", 1);
  EXPECT_EQ(list[0].score, 201) << "with one entry the second finding replaces it";
  coInsert(list, 80, &n, "two", 2);
  coInsert(list, 30, &n, "one", 1);
  EXPECT_EQ(list[1].score, 301) << "found twice: the higher value stays";
  coInsert(list, 10, &n, "one", 1);
  EXPECT_EQ(list[1].score, 301);
  coInsert(list, 150, &n, "top", 3);
  EXPECT_EQ(list[0].score, 993) << "values above 99 count as 99";
  for (int i = 0; n < LING_CANDIDATES; ++i) coInsert(list, 40 - i, &n, ("w" + std::to_string(i)).c_str(), 1);
  const int last = list[LING_CANDIDATES - 1].score / 10;
  coInsert(list, last, &n, "equal", 1);
  EXPECT_EQ(n, LING_CANDIDATES);
  for (const CorrCandidate& c : list) EXPECT_STRNE(c.text, "equal") << "not above the last: dropped";
  const std::string worst = list[LING_CANDIDATES - 1].text;
  coInsert(list, 60, &n, "better", 1);
  EXPECT_EQ(n, LING_CANDIDATES);
  EXPECT_STREQ(list[2].text, "better");
  for (const CorrCandidate& c : list) EXPECT_NE(worst, c.text) << "the worst dropped out";
  for (int i = 1; i < LING_CANDIDATES; ++i) EXPECT_GE(list[i - 1].score / 10, list[i].score / 10);
}

// A fixture lexicon: a few plain words, a long group "ba" whose first and
// last words lie many blocks apart, and words for the first-letter changes.
std::vector<std::string> coFixtureWords() {
  std::vector<std::string> w = {"letter", "later", "little", "house", "horse", "hose", "ijzer", "ink",
                                "bacq", "baqc", "baqcu", "bacqu"};
  for (char c = 'd'; c <= 'p'; ++c)
    for (char x = 'a'; x <= 'z'; ++x)
      for (char y : std::string("aeiou")) w.push_back(std::string("ba") + c + x + y + "nt");
  for (char x = 'a'; x <= 'z'; ++x) w.push_back(std::string("bat") + x);
  return w;
}

class LingoCorrections : public ::testing::Test {
 protected:
  LingoInstall inst;
  int16_t lang = 1;
  void open(int language) {
    lang = static_cast<int16_t>(language);
    const std::vector<uint8_t> lex = lingo_test::makeLexicon(coFixtureWords());
    inst.putLexicon("american", lex);
    inst.putLexicon("dutch", lex);
    ASSERT_EQ(saScInit(&lang), 1);
    ASSERT_EQ(saScOpen(), 0);
    ASSERT_GT(lingState.ver->blocks, 10) << "the group spans many blocks";
  }
};

TEST_F(LingoCorrections, FixedValuesOfTheSearches) {
  open(1);
  struct Case {
    const char* typed;
    const char* candidate;
    int value;
  } cases[] = {
      {"leter", "letter", 99},   // undoubled: the main search
      {"lettter", "letter", 99}, // doubled
      {"eltter", "letter", 96},  // the first two swapped: a changed-word search
      {"hrose", "horse", 98},    // second and third swapped
      {"hause", "house", 97},    // one of the first two changed
      {"Leter", "Letter", 99},   // the checked word's capital
      {"LETER", "LETTER", 99},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = coFor(c.typed);
    EXPECT_NE(std::find(got.begin(), got.end(), c.candidate), got.end()) << c.typed;
    EXPECT_EQ(coValueOf(c.candidate), c.value) << c.typed;
  }
}

TEST_F(LingoCorrections, ShortWordsSearchTheirWholeGroup) {
  open(1);
  // "baqc" lies many blocks after "bacq"; a word of four codes reaches it,
  // one of five is cut to the blocks around its own.
  std::vector<std::string> got = coFor("bacc");
  EXPECT_NE(std::find(got.begin(), got.end(), "baqc"), got.end());
  got = coFor("baccu");
  EXPECT_EQ(std::find(got.begin(), got.end(), "baqcu"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "bacqu"), got.end());
}

TEST_F(LingoCorrections, ListSizeLengthAndCase) {
  open(1);
  EXPECT_EQ(coFor("bat").size(), 20u) << "26 words resemble it";
  EXPECT_TRUE(coFor(std::string(40, 'l').c_str()).empty());
  EXPECT_FALSE(coFor(std::string(39, 'l').c_str()).size() > 20);
  // Mostly capitals: corrected in capitals; mostly small letters: not.
  std::vector<std::string> got = coFor("HOuSEs");
  EXPECT_NE(std::find(got.begin(), got.end(), "HOUSE"), got.end());
  got = coFor("hoUsse");
  EXPECT_NE(std::find(got.begin(), got.end(), "house"), got.end());
}

// Skeleton rules that never stop applying (one gives back its own pattern,
// one grows the word) end after their bound; the corrections still come.
TEST(LingoCorrectionSkeletons, RulesThatNeverStopAreBounded) {
  LingoInstall inst;
  const lexw::Language lang = lingo_test::languageWith("skeleton T T\nskeleton O OO\n");
  std::vector<lexw::Word> words;
  std::string error;
  ASSERT_TRUE(lexw::prepareWords(lang, {"letter", "later", "abcdefghijklmnop"}, &words, &error)) << error;
  inst.putLexicon("american", lingo_test::makeLexiconIn(lang, words));
  int16_t l = 1;
  ASSERT_EQ(saScInit(&l), 1);
  ASSERT_EQ(saScOpen(), 0);
  for (const char* w : {"LETER", "LOOT"}) {
    const std::string codes = lexw::encode(lang, w);
    uint8_t out[VE_WORD_SIZE + 8];
    const int n = coSkeleton(reinterpret_cast<const uint8_t*>(codes.data()), static_cast<int>(codes.size()), out);
    EXPECT_GT(n, 0) << w;
    EXPECT_LE(n, VE_WORD_SIZE) << w;
  }
  const std::vector<std::string> got = coFor("leter");
  EXPECT_NE(std::find(got.begin(), got.end(), "letter"), got.end());
}

TEST_F(LingoCorrections, DutchCandidatesWriteIJTogether) {
  open(8);
  const std::vector<std::string> got = coFor("Ijzr");
  EXPECT_NE(std::find(got.begin(), got.end(), "IJzer"), got.end());
}

TEST_F(LingoCorrections, UserWordsKeepTheirStoredSpelling) {
  open(1);
  const std::string dict = inst.root + "/mine";
  {
    std::ofstream out(dict + ".udc", std::ios::binary);
    out << "KorveLune\r\nhorsee\r\n\x1A";
  }
  ASSERT_EQ(saScAddUserDict(dict.c_str()), 0);
  ASSERT_EQ(saScAddWord(dict.c_str(), "Lettrine"), 0);
  std::vector<std::string> got = coFor("Korvelnue");
  EXPECT_NE(std::find(got.begin(), got.end(), "KorveLune"), got.end());
  got = coFor("Letrine");
  EXPECT_NE(std::find(got.begin(), got.end(), "Lettrine"), got.end()) << "from the memory list";
  // A swapped word found in a user dictionary: value 94.
  got = coFor("hrosee");
  EXPECT_EQ(coValueOf("horsee"), 94);
}

class LingoAmericanCorrections : public lingo_test::LingoAmericanInstalled {};

TEST_F(LingoAmericanCorrections, CommonMisspellingsFindTheirWord) {
  struct Case {
    const char* typed;
    const char* wanted;
  } cases[] = {
      {"recieve", "receive"}, {"seperate", "separate"}, {"occured", "occurred"}, {"definately", "definitely"},
      {"wierd", "weird"},     {"beleive", "believe"},   {"tommorrow", "tomorrow"}, {"Tuesdy", "Tuesday"},
      {"fonetic", "phonetic"},  {"nowledge", "knowledge"}, {"caf\xE8", "caf\xE9"},  {"BOSTN", "BOSTON"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = coFor(c.typed);
    EXPECT_LE(got.size(), 20u);
    EXPECT_NE(std::find(got.begin(), got.end(), c.wanted), got.end()) << c.typed;
  }
}

}  // namespace correct_test
