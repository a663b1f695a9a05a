// The verifier's ending rules on a fixture lexicon whose language table the
// builder makes from rule lines: endings, variants, all-capitals rules,
// continuation rules and the class check; then language tables whose
// numbers point outside their sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tests/lingo/lingo_support.h"

namespace endings_test {

using lingo_test::check;
using lingo_test::LingoInstall;

// Rules by number (from 0): the final letter's range names them.
const char* const kEndRules = R"(
rule S _ group=1
rule XAM _ group=1
rule AM BE group=1
rule ED _ group=1 variants=1-1
rule ER _ kind=12 next=6 group=1
rule ER E group=1
rule OR _ kind=12 group=1
rule OR E group=1
rule LY _ group=2 variants=2-3
rule EN _ group=1 variants=4-4
variant I XY group=1
variant I _ group=2
variant I Y group=2
variant X KS group=1 value=8
final S 0-0
final M 1-2
final D 3-3
final R 4-7
final Y 8-8
final N 9-9
range 1 0-0
range 2 0-0
)";

std::vector<lexw::Word> endWords(const lexw::Language& lang) {
  struct W {
    const char* text;
    int cls;
  } list[] = {{"dog", 0},   {"be", 0},    {"abcdefghijklmnop", 0},    {"xy", 0},    {"axy", 0},   {"test", 0},
              {"teste", 0}, {"happ", 3},  {"happy", 0}, {"snapp", 3}, {"boks", 0}};
  std::vector<lexw::Word> words;
  for (const W& w : list) {
    std::string upper = w.text;
    for (char& c : upper) c = static_cast<char>(c - 32);
    words.push_back({lexw::encode(lang, upper), w.cls, 0});
  }
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  return words;
}

class LingoEndings : public ::testing::Test {
 protected:
  LingoInstall inst;
  int16_t lang1 = 1;
  void SetUp() override {
    const lexw::Language lang = lingo_test::languageWith(kEndRules);
    inst.putLexicon("american", lingo_test::makeLexiconIn(lang, endWords(lang)));
    ASSERT_EQ(saScInit(&lang1), 1);
    ASSERT_EQ(saScOpen(), 0);
  }
};

TEST_F(LingoEndings, RulesVariantsAndClassChecks) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"dogs", 0},       {"dogz", -500},     // the ending cut, the stem found
      {"am", 0},                             // the ending is the whole word; a longer one is passed over
      {"aied", 0},       {"ied", -500},      // a variant only in a word longer than its text and ending
      {"tester", 0},     {"Tester", 0},      // all-capitals rule refused: its next rule
      {"TESTER", 0},     {"testor", -500},   // ... with no next rule the analysis ends
      {"TESTOR", 0},     {"happily", 0},     // a refused class: the next variant
      {"snappily", -500},                    // refused, and no other form found
      {"BOXEN", 0},      {"Boxen", -500},    // a variant for words in capitals only
  };
  // The second round finds the stems among the frequent words.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text << " round " << round;
}

TEST(LingoEndingTables, NumbersOutsideTheirSectionsAreRefused) {
  LingoInstall inst;
  const lexw::Language lang = lingo_test::languageWith(kEndRules);
  const std::vector<uint8_t> good = lingo_test::makeLexiconIn(lang, endWords(lang));
  const size_t table = good.size() - LEX_LANG_TABLE_SIZE;
  struct Patch {
    int at;
    int value;
  } patches[] = {
      {LT_RULES + 21 * 3 + 16, 56},            // a variant past the table
      {LT_RULES + 21 * 3 + 15, 2},             // first variant after the last
      {LT_RULES + 21 * 0 + 14, 81},            // a next rule past the table
      {LT_RULES + 21 * 0 + 18, 28},            // a rewrite past the table
      {LT_VARIANTS + 20, 7},                   // an ending set past the table
      {LT_FINAL_RULES + 1, 80},                // a final's rule past the table
      {LT_BARRED + 1, 9},                      // a barred record: length
      {6, 78},                                 // spelling pairs
      {10, 36},                                // skeleton rules
      {10262, 51},                             // spelling entries
      {7878 + 9, 5},                           // a pair's text length
      {8725 + 10, 6},                          // a skeleton replacement's length
      {10143, 161},                            // ending rules of a result code
      {7078, 21},                              // a final ending past its section
      {LT_STEM_RECORDS + 1, 0},                // a stem change's replacement before its area
      {LT_STEM_RECORDS + 1, 200},              // ... or running past it
      {LT_STEM_RECORDS + 2, 11},               // ... or longer than a stem change takes
      {LT_ELISION + 6, 35},                    // an elision letter outside every alphabet
  };
  int16_t lang1 = 1;
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    if (p.at == LT_BARRED + 1) bad[table + LT_BARRED] = 1;
    bad[table + LT_STEM_RECORDS + 1] = 1;  // a replacement of two codes at the area's start
    bad[table + LT_STEM_RECORDS + 2] = 2;
    if (p.at == 10262 || p.at == 6 || p.at == 10) memPutShort(bad.data() + table + p.at, p.value);
    else bad[table + static_cast<size_t>(p.at)] = static_cast<uint8_t>(p.value);
    inst.putLexicon("american", bad);
    ASSERT_EQ(saScInit(&lang1), 1);
    EXPECT_EQ(saScOpen(), -6) << p.at;
    lingo_test::lingoReset();
    lingSetWorkName(inst.workName);
  }
  inst.putLexicon("american", good);
  ASSERT_EQ(saScInit(&lang1), 1);
  EXPECT_EQ(saScOpen(), 0);
}

TEST(LingoEndingSource, TheBuilderRefusesWhatPointsOutside) {
  const char* bad[] = {
      "rule S _ next=2",                 // a next rule that is not given
      "rule S _ variants=1-2\nvariant I _",
      "rule S _ rewrites=1-1",
      "rule S _\nfinal S 0-1",
      "rule ABCDEFGH _",                 // an ending of 8 letters
      "variant I _ set=0 value=10",      // an ending set that is not given
      "range 1 0-0\nrange 1 1-1\nrange 2 0-0",  // group 1's second range on group 2's slot
      "pair ABCDE F",
      "skeleton AB CDEFGH",
      "spell A a 1",
      "joint ABCDEFG",                   // a joint of 7 letters
      "joint S\njoint T\njoint E\njoint N",  // a fourth joint
      "stem-change ING 0 ANG",           // a mask of no ending
      "stem-change ING 128 ANG",
      "stem-change ING 16",              // no stem text
      "stem-change ABCDEFGHIJK 16 A",    // a replacement of 11 letters
      "stem-change I 16 ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK "
      "ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK "
      "ABCDEFGHIJK ABCDEFGHIJK ABCDEFGHIJK",  // stem texts past their area
      "elision AEIO",                    // fewer than five elision letters
      "elision HAEIOUXY",                // more than seven
  };
  for (const char* extra : bad) {
    std::string source = "accent \xC3\xA9 E 1 lower\n";
    source += extra;
    lexw::Language lang;
    std::string error;
    std::vector<uint8_t> table;
    const bool parsed = lexw::parseLanguage(source, &lang, &error);
    const bool written = parsed && lexw::languageTable(lang, &table, &error);
    EXPECT_FALSE(written) << extra;
    EXPECT_FALSE(error.empty()) << extra;
  }
}

}  // namespace endings_test
