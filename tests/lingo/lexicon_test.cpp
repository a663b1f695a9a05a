// The adapter layer's languages and open states, the lexicon loader's checks
// and the block lookup: which blocks a lookup reads and that running numbers
// across the 16-bit wrap still find every word.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/msg.h"
#include "supervisor/keys/msgshow.h"
#include "tests/lingo/lingo_support.h"

namespace lexicon_test {

using lingo_test::codesOf;
using lingo_test::LingoInstall;
using lingo_test::lingoReset;

class LingoLexicon : public ::testing::Test {
 protected:
  LingoInstall inst;
  std::vector<uint8_t> small = lingo_test::makeLexicon(lingo_test::dataLines("small.txt"));
  int16_t lang1 = 1;

  int openWith(const std::vector<uint8_t>& bytes) {
    inst.putLexicon("american", bytes);
    EXPECT_EQ(saScInit(&lang1), 1);
    return saScOpen();
  }
  // The lexicon's tag of a typed word, or -1.
  static int find(const std::string& word) {
    std::string c = codesOf(word);
    uint8_t buf[VE_WORD_SIZE + 2] = {};
    std::memcpy(buf, c.data(), c.size());
    return veLexFind(buf, static_cast<int>(c.size()));
  }
};

TEST_F(LingoLexicon, LanguagesOutsideOneToThirteenAreRefused) {
  ASSERT_EQ(saSetLanguage(3), 1);
  EXPECT_STREQ(lingState.baseName, msgGetText(1159, nullptr));
  EXPECT_EQ(std::string(inst.workName), std::string(lingState.baseName) + ".VUD");
  for (int bad : {0, 14, -1}) {
    const int errors = msgErrorCount;
    EXPECT_EQ(saSetLanguage(bad), 0) << bad;
    EXPECT_EQ(msgErrorCount, errors + 1) << bad;
    EXPECT_STREQ(msgLastError, msgGetText(LING_MSG_BAD_LANGUAGE, nullptr));
    EXPECT_EQ(lingState.language, 3);
  }
  // The same language again changes nothing, not even the work-file name.
  std::strcpy(inst.workName, "kept");
  EXPECT_EQ(saSetLanguage(3), 1);
  EXPECT_STREQ(inst.workName, "kept");
}

TEST_F(LingoLexicon, OpenStatesAndTheirCodes) {
  EXPECT_EQ(saScOpen(), -1);  // not initialised
  EXPECT_EQ(saScInit(nullptr), 1);  // default language 0: no language
  EXPECT_EQ(saScOpen(), -4);
  lingoReset();
  lingSetWorkName(inst.workName);
  EXPECT_EQ(saScInit(&lang1), 1);
  EXPECT_EQ(saScOpen(), -5);  // no lexicon
  inst.putLexicon("american", small);
  ASSERT_EQ(saScOpen(), 0);
  EXPECT_EQ(lingState.lexLanguage, 1);
  // A work file was made in the temporary folder.
  EXPECT_TRUE(fileInTempDir(inst.workName)) << inst.workName;
  // Opened again for the same language: the files are not touched.
  std::filesystem::rename(inst.dictPath("american"), inst.dictPath("moved"));
  EXPECT_EQ(saScOpen(), 0);
  EXPECT_GE(find("house"), 0);
}

TEST_F(LingoLexicon, OpeningAnotherLanguageClosesTheFirst) {
  inst.putLexicon("british", lingo_test::makeLexicon({"colour", "honour"}));
  ASSERT_EQ(openWith(small), 0);
  EXPECT_GE(find("house"), 0);
  ASSERT_EQ(saSetLanguage(2), 1);
  EXPECT_GE(find("house"), 0);  // still the open lexicon until the next open
  ASSERT_EQ(saScOpen(), 0);
  EXPECT_EQ(lingState.lexLanguage, 2);
  EXPECT_LT(find("house"), 0);
  EXPECT_GE(find("colour"), 0);
  // The missing lexicon of a third language leaves none open.
  ASSERT_EQ(saSetLanguage(5), 1);
  EXPECT_EQ(saScOpen(), -5);
  EXPECT_EQ(lingState.lexLanguage, 0);
}

TEST_F(LingoLexicon, DamagedHeadersAreRefusedOnLoad) {
  const lingo_test::LexView v(small);
  const long resident = memGetLong(small.data() + 20);
  const long langTable = static_cast<long>(small.size()) - LEX_LANG_TABLE_SIZE;
  struct Case {
    const char* what;
    long at;
    int value;  // 16-bit, or -1000 - byte for a byte
  } cases[] = {
      {"alphabet of 36", 12, 36},
      {"alphabet of 0", 12, 0},
      {"block index of 1", 14, 1},
      {"block of 515 bytes", 46, 515},
      {"suffix pool of 601", 24, 601},
      {"pair table of 52", 30, 52},
      {"frequent-word capacity 1001", 36, 1001},
      {"pool over 8000 bytes", 48, 9},
      {"links over their buffer", 42, 1},
      {"frequent words E not below K", 64, 1000},
      {"pool bytes P not below K x bytes", 66, 8000},
      {"maximum word of 82", 44, 82},
      {"first final code not a multiple of 4", 52, 242},
      {"first final code below 4A", 52, 4},
      {"prefix width 7", 40, 7},
      {"user area of 501", 34, 501},
      {"resident part past the end", 20, 0x7FFF},
      {"skip index past the links", 62, 1200},
      {"a chain link past the words", resident + 2L * v.coding.alpha * v.coding.alpha + 6L * v.blocks + static_cast<long>(v.pairs.size()) + 1 +
                                          1000 + 2000, 7},
      {"27 accented letters", langTable + LT_ACCENT_COUNT, -1000 - 27},
      {"4 compound joints", langTable + LT_JOINT_COUNT, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = small;
    if (c.at == 20) memPutLong(bad.data() + 20, static_cast<int64_t>(bad.size()) + 10);
    else if (c.value <= -1000) bad[static_cast<size_t>(c.at)] = static_cast<uint8_t>(-1000 - c.value);
    else memPutShort(bad.data() + c.at, c.value);
    lingoReset();
    lingSetWorkName(inst.workName);
    EXPECT_EQ(openWith(bad), -6) << c.what;
    EXPECT_EQ(lingState.lexLanguage, 0) << c.what;
  }
  // A file cut inside the resident part.
  std::vector<uint8_t> cut(small.begin(), small.begin() + (resident + 100));
  lingoReset();
  lingSetWorkName(inst.workName);
  EXPECT_EQ(openWith(cut), -6);
  // The intact file still opens.
  lingoReset();
  lingSetWorkName(inst.workName);
  EXPECT_EQ(openWith(small), 0);
}

// A list of some hundred words over several blocks of 196 bytes.
std::vector<std::string> manyWords(int n) {
  std::vector<std::string> words;
  const char* vowels = "aeiou";
  for (int i = 0; words.size() < static_cast<size_t>(n); ++i) {
    std::string w;
    int k = i;
    w += static_cast<char>('b' + k % 20);
    k /= 20;
    w += vowels[k % 5];
    k /= 5;
    w += static_cast<char>('b' + k % 20);
    k /= 20;
    w += vowels[k % 5];
    k /= 5;
    w += static_cast<char>('b' + k % 20);
    k /= 20;
    if (k) w += static_cast<char>('a' + k % 26);
    words.push_back(w);
  }
  return words;
}

TEST_F(LingoLexicon, LookupReadsOnlyTheBlockThatMayHoldTheWord) {
  lexw::Options opt;
  opt.blockSize = 196;
  const std::vector<lexw::Word> words = lingo_test::wordsOf(manyWords(600));
  const std::vector<uint8_t> file = lingo_test::makeLexiconOf(words, opt);
  const lingo_test::LexView v(file);
  ASSERT_GE(v.blocks, 5);
  ASSERT_EQ(openWith(file), 0);
  auto typed = [&](size_t k) {  // word k of the sorted list, as letters
    std::string s;
    for (char c : words[k].codes) s += static_cast<char>(c - v.coding.alpha + 91 + 32);
    return s;
  };
  // A word before every block key: searched in block 0 only.
  lexBlockReads = 0;
  EXPECT_LT(find("aardvark"), 0);
  EXPECT_EQ(lexBlockReads, 1);
  EXPECT_EQ(lingState.block->block, 0);
  // The first word of block 2: block 1 answers that it sorts after its last word.
  lingState.block->loaded = 0;
  lexBlockReads = 0;
  EXPECT_GE(find(typed(v.nums[2])), 0);
  EXPECT_EQ(lexBlockReads, 2);
  EXPECT_EQ(lingState.block->block, 2);
  // A word after every word: the last block is searched, the end entry never read.
  // (block N-2 answers that the word sorts after its last word; the lookup
  // ends there with one read).
  lexBlockReads = 0;
  EXPECT_LT(find("zzzzz"), 0);
  EXPECT_EQ(lexBlockReads, 1);
  EXPECT_EQ(lingState.block->loaded, 0);
  // A bigram with no words in its block: an empty range, no search.
  lingState.block->loaded = 0;
  EXPECT_GE(find(typed(v.nums[1])), 0);
  const std::string gap = typed(v.nums[1]).substr(0, 1) + "z" + "bab";
  EXPECT_LT(find(gap), 0);
  EXPECT_TRUE(lingState.block->state & 1);
  // Every word is found, in order and shuffled.
  for (size_t k = 0; k < words.size(); ++k) ASSERT_GE(find(typed(k)), 0) << typed(k);
  for (size_t k = 0; k < words.size(); k += 7) ASSERT_GE(find(typed((k * 389) % words.size())), 0);
}

TEST_F(LingoLexicon, RunningNumbersAcrossTheWrapFindEveryWord) {
  // 70,000 words: a block holds the numbers on both sides of 65535.
  const std::vector<lexw::Word> words = lingo_test::wordsOf(manyWords(70000));
  const std::vector<uint8_t> file = lingo_test::makeLexiconOf(words);
  const lingo_test::LexView v(file);
  int wrap = -1;
  for (int b = 0; b + 1 < v.blocks; ++b)
    if (v.nums[b] > v.nums[b + 1]) wrap = b;
  ASSERT_GE(wrap, 0);
  ASSERT_EQ(openWith(file), 0);
  auto typed = [&](size_t k) {
    std::string s;
    for (char c : words[k].codes) s += static_cast<char>(c - v.coding.alpha + 91 + 32);
    return s;
  };
  // Every word of the blocks around the wrap, and a sample of all.
  const size_t from = static_cast<size_t>(v.nums[wrap > 2 ? wrap - 2 : 0]);
  for (size_t k = from; k < from + 2000 && k < words.size(); ++k) ASSERT_GE(find(typed(k)), 0) << typed(k);
  for (size_t k = 0; k < words.size(); k += 97) ASSERT_GE(find(typed(k)), 0) << typed(k);
  // Words that are not there, beside words that are.
  for (size_t k = from; k < from + 2000 && k < words.size(); k += 13) {
    const std::string missing = typed(k) + "q";
    EXPECT_LT(find(missing), 0) << missing;
  }
}

// The fullest two-letter group the writer takes, between two other groups:
// the words of its last block (which also holds the next group's first words)
// are found. With 14,999 words in the group the last block's end lay more than
// 15,000 numbers after the group's first word, the loader took the group's
// own number as after the block, and the group's last hundred words were not
// found.
TEST_F(LingoLexicon, TheFullestGroupFindsItsLastWords) {
  std::vector<std::string> lines = {"dab", "dabs", "dab's"};
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; static_cast<int>(lines.size()) < lexw::kGroupLimit - 1 + 3; ++i)
    lines.push_back(std::string("de") + letters[i / 676 % 26] + letters[i / 26 % 26] + letters[i % 26]);
  for (const char* w : {"dia", "dial", "dials", "die", "dies", "diet"}) lines.push_back(w);
  std::vector<lexw::Word> words = lingo_test::wordsOf(lines);
  std::string error;
  std::vector<uint8_t> refused;
  std::vector<std::string> more = lines;
  more.push_back("dezzzz");
  EXPECT_FALSE(lexw::write(lingo_test::language1(), lingo_test::wordsOf(more), {}, &refused, &error));
  EXPECT_NE(error.find("two-letter group"), std::string::npos) << error;
  ASSERT_EQ(openWith(lingo_test::makeLexiconOf(words)), 0);
  for (const std::string& w : lines) {
    if (w.size() > 1 && w.find('\'') == std::string::npos) {
      ASSERT_GE(find(w), 0) << w;
    }
  }
  EXPECT_LT(find("dezzzz"), 0);
  EXPECT_LT(find("dib"), 0);
}

// An over-full group is cut to fit: the words with the spare endings go
// first, in the order the endings are listed, then the longest; the words
// kept keep their order, and the other groups are left whole.
TEST(LingoLexiconBuild, AnOverFullGroupLosesItsSpareFormsFirst) {
  const lexw::Language lang = lingo_test::languageWith("spare ASSIONS ERIONS");
  std::vector<std::string> lines = {"ab", "abc"};
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < lexw::kGroupLimit + 20; ++i) {
    std::string stem = std::string("de") + letters[i / 676 % 26] + letters[i / 26 % 26] + letters[i % 26];
    lines.push_back(stem);
    if (i < 8) lines.push_back(stem + "assions");
    if (i < 8) lines.push_back(stem + "erions");
  }
  lines.push_back("dezzzzzzzzzzzz");  // the longest word
  lines.push_back("zu");
  std::vector<lexw::Word> words;
  std::string error;
  ASSERT_TRUE(lexw::prepareWords(lang, lines, &words, &error)) << error;
  const size_t had = words.size();
  const std::vector<lexw::GroupCut> cuts = lexw::fitGroups(lang, &words);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].group, "DE");
  EXPECT_EQ(cuts[0].had, lexw::kGroupLimit + 20 + 16 + 1);
  EXPECT_EQ(cuts[0].left, 20 + 16 + 1 + 1);
  EXPECT_EQ(words.size(), had - static_cast<size_t>(cuts[0].left));
  std::set<std::string> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    kept.insert(words[i].codes);
    if (i) {
      EXPECT_LT(words[i - 1].codes, words[i].codes);
    }
  }
  const auto has = [&](const char* w) { return kept.count(codesOf(w)) != 0; };
  for (const char* w : {"deaaaassions", "deaahassions", "deaaaerions", "deaaherions", "dezzzzzzzzzzzz"})
    EXPECT_FALSE(has(w)) << w;
  EXPECT_TRUE(has("ab") && has("abc") && has("zu") && has("deaaa"));
  std::vector<uint8_t> file;
  EXPECT_TRUE(lexw::write(lang, words, {}, &file, &error)) << error;
}

}  // namespace lexicon_test
