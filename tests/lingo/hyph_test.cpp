// Hyphenation: the adapter's open codes and its lexicon points, the rule
// hyphenator on small rule images of our own, the user list's pages, and
// the US English points of the installed lexicon against python3-pyphen
// over the same patterns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/msg.h"
#include "lingo/hyph.h"
#include "lingo/spell.h"
#include "tests/lingo/lingo_support.h"
#include "tools/hyphbuild/hyphwrite.cpp"
#include "tests/common/need_tool.h"

namespace hyph_test {

using lingo_test::LingoInstall;

// A rule source with the plain Latin letters.
hyw::Source latinSource(int kind, int language) {
  hyw::Source s;
  s.kind = kind;
  s.language = language;
  s.maxLength = 60;
  s.minLength = 5;
  s.vowels = "aeiouy";
  s.consonants = "bcdfghjklmnpqrstvwxz";
  s.separators = "'-";
  s.vowelPairs[{'i', 'a'}] = 2;
  return s;
}

std::vector<uint8_t> imageOf(const hyw::Source& s) {
  std::vector<uint8_t> img;
  std::string error;
  EXPECT_TRUE(hyw::writeImage(s, &img, &error)) << error;
  return img;
}

std::vector<uint8_t> userListOf(const std::vector<std::pair<std::string, uint32_t>>& words) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(hyw::writeUserList(words, &out, &error)) << error;
  return out;
}

// An exception file of the sizes given (no words).
std::vector<uint8_t> exceptionFile(int s1, int c1, int s3, int c3, int endings = 0) {
  std::vector<uint8_t> f(256 + static_cast<size_t>(s1 + 2 * c1), 0);
  memPutShort(f.data() + 12, 30);
  memPutShort(f.data() + 22, static_cast<int16_t>(endings));
  memPutShort(f.data() + 24, static_cast<int16_t>(s1));
  memPutShort(f.data() + 26, static_cast<int16_t>(c1));
  memPutShort(f.data() + 28, static_cast<int16_t>(s3));
  memPutShort(f.data() + 30, static_cast<int16_t>(c3));
  memPutLong(f.data() + 36, static_cast<int32_t>(f.size()));
  f.resize(f.size() + static_cast<size_t>(s3 + 2 * c3), 0);
  return f;
}

void putFile(const LingoInstall& inst, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(inst.root + "/dicts/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string baseNameOf(int language) {
  char b[64];
  msgGetText(LING_MSG_BASE_NAME + language, b, sizeof b);
  return b;
}

// Installs a rule image (and an empty user list unless given) for a
// language and opens hyphenation for it.
int openRules(const LingoInstall& inst, int language, const std::vector<uint8_t>& image,
              const std::vector<uint8_t>& hud = userListOf({})) {
  const std::string base = baseNameOf(language);
  putFile(inst, base + ".hyp", image);
  putFile(inst, base + ".hud", hud);
  EXPECT_EQ(saSetLanguage(language), 1);
  EXPECT_EQ(saHyInit(), 1);
  int16_t flag = 1;
  return saHyOpen(&flag, nullptr);
}

// The points of a word (Windows-1252) as a list.
std::vector<int32_t> points(const char* word, int lexiconOnly = 0) {
  const int32_t* pv = saHyphenate(word, lexiconOnly);
  return std::vector<int32_t>(pv + 1, pv + 1 + pv[0]);
}

class HyphFixture : public ::testing::Test {
 protected:
  LingoInstall inst;
  void TearDown() override { saHyTerm(); }
};

using HyphAdapters = HyphFixture;
using HyphRuleImages = HyphFixture;

TEST_F(HyphAdapters, OpenCodes) {
  int16_t flag = 1;
  EXPECT_EQ(saHyOpen(&flag, nullptr), -3) << "not ready";
  ASSERT_EQ(saHyInit(), 1);
  EXPECT_EQ(saHyInit(), 1) << "ready already";
  EXPECT_EQ(saHyOpen(&flag, nullptr), -4) << "no language";
  ASSERT_EQ(saSetLanguage(9), 1);
  EXPECT_EQ(saHyOpen(&flag, nullptr), -18) << "no rule image";
  const std::string base = baseNameOf(9);
  putFile(inst, base + ".hyp", imageOf(latinSource(26, 9)));
  EXPECT_EQ(saHyOpen(&flag, nullptr), -22) << "no user list";
  putFile(inst, base + ".hud", std::vector<uint8_t>(100, 0));
  EXPECT_EQ(saHyOpen(&flag, nullptr), -23) << "a user list shorter than its index";
  putFile(inst, base + ".hud", userListOf({}));
  EXPECT_EQ(saHyOpen(&flag, nullptr), 0);
  EXPECT_EQ(lingState.hyLanguage, 9);
  EXPECT_EQ(saHyOpen(&flag, nullptr), 0) << "open already";
  EXPECT_EQ(flag, 1) << "only languages 1 and 2 start spelling";
  saHyClose();
  EXPECT_EQ(lingState.hyLanguage, 0);
}

// Damaged rule images and exception files: each opens with its code and
// leaves nothing open.
TEST_F(HyphAdapters, DamagedFilesGiveTheirCodes) {
  const std::vector<uint8_t> good = imageOf(latinSource(28, 7));
  struct Case {
    const char* what;
    int at;           // image offset changed (-1 none)
    int32_t value;    // 16-bit at at, or 32-bit for the trie offsets
    bool wide;
    std::vector<uint8_t> exc;  // the exception file (empty: none)
    int code;
  } cases[] = {
      {"consonant matrix past its area", 140, 23, false, exceptionFile(0, 0, 0, 1), -19},
      {"vowel table past its area", 142, 18, false, exceptionFile(0, 0, 0, 1), -19},
      {"trie offset past the image", 2276, 5000, true, exceptionFile(0, 0, 0, 1), -19},
      {"negative trie offset", 2284, -4, true, exceptionFile(0, 0, 0, 1), -19},
      {"root past its table", 1914 + 60 * 2 + 2, 4800, false, exceptionFile(0, 0, 0, 1), -19},
      {"restoration contexts past the image", 114, 900, false, exceptionFile(0, 0, 0, 1), -19},
      {"no exception file", -1, 0, false, {}, -20},
      {"section 1 over 400", -1, 0, false, exceptionFile(401, 0, 0, 1), -21},
      {"section 2 over 64", -1, 0, false, exceptionFile(0, 65, 0, 1), -21},
      {"section 3 over 2800", -1, 0, false, exceptionFile(0, 0, 2801, 1), -21},
      {"section 4 over 270", -1, 0, false, exceptionFile(0, 0, 0, 271), -21},
      {"ten ending entries", -1, 0, false, exceptionFile(0, 0, 0, 1, 10), -21},
      {"short header", -1, 0, false, std::vector<uint8_t>(100, 0), -21},
      {"sections past the end", -1, 0, false,
       [] {
         auto f = exceptionFile(40, 4, 100, 8);
         f.resize(f.size() - 20);
         return f;
       }(),
       -21},
      {"sound", -1, 0, false, exceptionFile(40, 4, 100, 8), 0},
  };
  const std::string base = baseNameOf(7);
  for (const Case& c : cases) {
    std::vector<uint8_t> img = good;
    if (c.at >= 0) {
      if (c.wide) memPutLong(img.data() + c.at, c.value);
      else memPutShort(img.data() + c.at, static_cast<int16_t>(c.value));
    }
    std::filesystem::remove(inst.root + "/dicts/" + base + ".exc");
    if (!c.exc.empty()) putFile(inst, base + ".exc", c.exc);
    EXPECT_EQ(openRules(inst, 7, img), c.code) << c.what;
    EXPECT_EQ(lingState.hyLanguage, c.code ? 0 : 7) << c.what;
    if (!c.code) {
      EXPECT_EQ(hyState()->excOpen, 1) << c.what;
    }
    saHyTerm();
  }
}

// The exception file goes by the language the rule image records, not by
// the one asked for.
TEST_F(HyphAdapters, ExceptionFileFollowsTheImagesLanguage) {
  putFile(inst, baseNameOf(9) + ".exc", exceptionFile(0, 0, 0, 1));
  ASSERT_EQ(openRules(inst, 9, imageOf(latinSource(28, 7))), 0);
  EXPECT_EQ(hyState()->excOpen, 1);
  saHyTerm();
  ASSERT_EQ(openRules(inst, 7, imageOf(latinSource(28, 9))), 0);
  EXPECT_EQ(hyState()->excOpen, 0);
}

// Rule images of the four kinds: words and the points expected (positions:
// the letter after which the word breaks).
TEST_F(HyphRuleImages, PointsByRule) {
  struct Case {
    int kind, language;
    const char* word;
    std::vector<int32_t> want;
  } cases[] = {
      // One consonant between vowels: the break comes before it.
      {26, 9, "banana", {1, 3}},
      {26, 9, "BANANA", {1, 3}},
      // Never fewer than two letters on either side.
      {26, 9, "abaca", {2}},
      {26, 9, "banania", {1, 3}},
      {26, 9, "bania", {1}},
      // Shorter than the minimum: no rule points.
      {26, 9, "lama", {}},
      // A hyphen is a point of its own (flag 0x1000); in kind 26 the word gets no other.
      {26, 9, "banana-banana", {6 | HYF_HYPHEN}},
      {27, 9, "banana-banana", {1, 3, 6 | HYF_HYPHEN, 8, 10}},
      // Leading punctuation counts in the positions.
      {26, 9, "\"banana", {2, 4}},
      // Kind 25: a silent final e gets no break before it.
      {25, 9, "parade", {1}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(openRules(inst, c.language, imageOf(latinSource(c.kind, c.language))), 0) << c.word;
    EXPECT_EQ(points(c.word), c.want) << c.word << " kind " << c.kind;
    saHyTerm();
  }
}

TEST_F(HyphRuleImages, AtMostNineteenPoints) {
  ASSERT_EQ(openRules(inst, 9, imageOf(latinSource(26, 9))), 0);
  std::string word;
  for (int i = 0; i < 24; ++i) word += "ba";
  const std::vector<int32_t> got = points(word.c_str());
  ASSERT_EQ(got.size(), 19u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<int32_t>(1 + 2 * i));
}

// Language 7 restores the third consonant of a compound joint that a
// context string confirms; the break after it carries 0x4000.
TEST_F(HyphRuleImages, RestoredConsonant) {
  hyw::Source s = latinSource(28, 7);
  s.restore.push_back({'f', {{"schi", 4}}});
  putFile(inst, baseNameOf(7) + ".exc", exceptionFile(0, 0, 0, 1));
  ASSERT_EQ(openRules(inst, 7, imageOf(s)), 0);
  EXPECT_EQ(points("schiffahrt"), (std::vector<int32_t>{5 | HYF_RESTORED}));
  // Without the context the doubled letter stays two, split between them.
  EXPECT_EQ(points("staffahrt"), (std::vector<int32_t>{3}));
}

// Kind 25 marks a compound part and goes on looking for another; the other
// kinds stop after one.
TEST_F(HyphRuleImages, CompoundParts) {
  for (int kind : {25, 26}) {
    hyw::Source s = latinSource(kind, 9);
    // The second part's flags ask for a point inside it, after "bo".
    s.tries[HT_COMPOUND] = {{"work", -1, 0}, {"book", -1, 2}, {"shop", -1, 0}};
    ASSERT_EQ(openRules(inst, 9, imageOf(s)), 0);
    const std::vector<int32_t> got = points("xaworkbookshopa");
    const std::set<int32_t> at(got.begin(), got.end());
    EXPECT_TRUE(at.count(5)) << "kind " << kind << ": the first part's end";
    EXPECT_EQ(at.count(7), kind == 25 ? 1u : 0u) << "kind " << kind << ": the second part's own point";
    saHyTerm();
  }
}

// A prefix and a suffix of the tries give points at their boundaries.
TEST_F(HyphRuleImages, AffixesGiveTheirPoints) {
  hyw::Source s = latinSource(25, 9);
  s.tries[HT_PREFIX] = {{"un", -1, 0}};
  s.tries[HT_SUFFIX] = {{"ness", -1, 0}};
  ASSERT_EQ(openRules(inst, 9, imageOf(s)), 0);
  const std::vector<int32_t> got = points("unkindness");
  const std::set<int32_t> at(got.begin(), got.end());
  EXPECT_TRUE(at.count(1)) << "after the prefix";
  EXPECT_TRUE(at.count(5)) << "before the suffix";
}

// Trie paths with no branch and no end on the way are written as tails (the
// letters in one run); an entry ending inside another's path, and paths that
// branch after it, are read as before: the longest entry that fits wins.
TEST_F(HyphRuleImages, TailsAndBranchesOfATrieReadAlike) {
  hyw::Source s = latinSource(25, 9);
  s.tries[HT_PREFIX] = {{"in", -1, 0}, {"inter", -1, 0}, {"intra", -1, 0}, {"counter", -1, 0}};
  ASSERT_EQ(openRules(inst, 9, imageOf(s)), 0);
  const struct {
    const char* word;
    int32_t point;  // after this letter (0-based)
  } cases[] = {{"interact", 4}, {"intravenous", 4}, {"indolent", 1}, {"counteract", 6}};
  for (const auto& c : cases) {
    const std::vector<int32_t> got = points(c.word);
    EXPECT_NE(std::find(got.begin(), got.end(), c.point), got.end()) << c.word;
  }
  // A tail that fits only in part gives nothing: "intrude" takes "in".
  const std::vector<int32_t> got = points("intrude");
  EXPECT_EQ(std::find(got.begin(), got.end(), 4), got.end());
}

// A compound part marks its letters from its first vowel on, so that no
// cluster around them breaks: only the points the part gives remain (after
// its last letter unless flag 0x40, one inside it by its extra position).
// This is how the rules keep a consonant between vowels whole.
TEST_F(HyphRuleImages, AMarkedPartKeepsTheLettersAroundItWhole) {
  const struct {
    int flags;  // -1: no part
    std::vector<int32_t> want;
  } cases[] = {{-1, {1, 3, 5}}, {0xC0, {}}, {0x80, {5}}, {0xC0 | 1, {3}}};
  for (const auto& c : cases) {
    hyw::Source s = latinSource(25, 9);
    if (c.flags >= 0) s.tries[HT_COMPOUND] = {{"ana", -1, c.flags}};
    ASSERT_EQ(openRules(inst, 9, imageOf(s)), 0);
    EXPECT_EQ(points("xobanalox"), c.want) << "flags " << c.flags;
    saHyTerm();
  }
}

// The tries may run on past the offsets into the string area, after what
// the restoration contexts take of it, up to the image's end: the contexts
// still restore, and an entry read from there gives its point. Contexts that
// leave too little room are refused by the builder.
TEST_F(HyphRuleImages, TriesRunOnPastTheContextsToTheImagesEnd) {
  hyw::Source s = latinSource(28, 7);
  s.restore.push_back({'f', {{"schi", 4}}});
  // Prefixes of 18 first letters and suffixes of 8 last ones, 12 of six
  // letters each: tables of about 1,530 and 680 bytes, more than the 3,900
  // bytes before the string area hold.
  for (char b = 'a'; b < 'a' + 12; ++b) {
    for (char a = 'a'; a < 'a' + 18; ++a) s.tries[HT_PREFIX].push_back({std::string{a, b, 'q', 'z', 'x', 'w'}, -1, 0});
    for (char a = 'a'; a < 'a' + 8; ++a) s.tries[HT_SUFFIX].push_back({std::string{'w', 'x', 'z', 'q', b, a}, -1, 0});
  }
  std::vector<uint8_t> img;
  std::string error;
  ASSERT_TRUE(hyw::writeImage(s, &img, &error)) << error;
  int past = 0;
  for (int i = 0; i < 10; ++i) past += memGetLong(img.data() + HI_TRIE_OFFS + 4 * i) + HI_TRIE_BASE >= HI_STRINGS + 5;
  EXPECT_GE(past, 1) << "a table lies after the contexts";
  putFile(inst, baseNameOf(7) + ".exc", exceptionFile(0, 0, 0, 1));
  ASSERT_EQ(openRules(inst, 7, img), 0);
  EXPECT_EQ(points("schiffahrt"), (std::vector<int32_t>{5 | HYF_RESTORED}));
  EXPECT_EQ(points("mbqzxwbolat"), (std::vector<int32_t>{5, 7}));
  EXPECT_EQ(points("bolawxzqba"), (std::vector<int32_t>{1, 3}));
  saHyTerm();
  s.restore.push_back({'l', {{std::string(400, 'a'), 4}}});
  EXPECT_FALSE(hyw::writeImage(s, &img, &error));
  EXPECT_NE(error.find("the tries take more than the image holds"), std::string::npos) << error;
}

// A user-list word is found on its page: the first word of a page on that
// page, not the one before; its mask's points come whatever the rules say.
TEST_F(HyphRuleImages, UserListPages) {
  std::vector<std::pair<std::string, uint32_t>> words;
  for (int i = 0; i < 150; ++i) {
    char w[32];
    std::snprintf(w, sizeof w, "wor%03dbanana", i);
    words.emplace_back(w, 1u << 5);
  }
  const std::vector<uint8_t> hud = userListOf(words);
  ASSERT_GE(hud.size(), 4u * 512) << "the list spans pages";
  ASSERT_EQ(openRules(inst, 9, imageOf(latinSource(26, 9)), hud), 0);
  int firstOnPage = 0;
  for (int page = 2; page <= 3; ++page) {
    // The first word of the page, from the page itself.
    const uint8_t* pg = hud.data() + 512 * page;
    const int len = pg[511 - pg[511]] - 4;
    const std::string first(reinterpret_cast<const char*>(pg), static_cast<size_t>(len));
    ASSERT_EQ(first.compare(0, 4, reinterpret_cast<const char*>(hud.data() + 4 * (page - 1)), 4), 0);
    EXPECT_EQ(points(first.c_str()), (std::vector<int32_t>{5})) << first;
    ++firstOnPage;
  }
  EXPECT_EQ(firstOnPage, 2);
  EXPECT_EQ(points("wor149banana"), (std::vector<int32_t>{5}));
  EXPECT_EQ(points("wor000banana"), (std::vector<int32_t>{5}));
  // Not in the list: the rules.
  EXPECT_EQ(points("wor150banana"), (std::vector<int32_t>{2, 7, 9}));
}

// A page whose entry lengths run past it ends the lookup: the rules decide.
TEST_F(HyphRuleImages, DamagedUserListPage) {
  std::vector<uint8_t> hud = userListOf({{"banana", 1u << 2}});
  EXPECT_EQ(hud[512 + 511], 1);
  hud[512 + 510] = 250;  // the entry's length past the page
  ASSERT_EQ(openRules(inst, 9, imageOf(latinSource(26, 9)), hud), 0);
  EXPECT_EQ(points("banana"), (std::vector<int32_t>{1, 3}));
}

// The exception file of language 7: a whole word gives its points and
// nothing else; a form reached through a kind-2 ending entry also breaks
// before the ending; a stem entry gives the stem's points and the rules do
// the rest.
TEST_F(HyphRuleImages, ExceptionEntries) {
  hyw::ExcSource ex;
  ex.alphabet = "ab+cdefghijklmnopqrstuvwxyz";
  ex.endings = {{"", "", 0}, {"en", "", 2}};
  ex.words = {{"abcdef", 1u << 2}, {"banan+", 1u << 1}};
  for (int i = 0; i < 60; ++i) ex.words.push_back({"zz" + std::string(1, static_cast<char>('a' + i % 26)) +
                                                       std::string(static_cast<size_t>(i / 26 + 1), 'q') + "tuv",
                                                   1u << 3});
  std::vector<uint8_t> exc;
  std::string error;
  ASSERT_TRUE(hyw::writeExceptions(ex, &exc, &error)) << error;
  ASSERT_GT(exc.size(), 2u * 256) << "words over more than one block";
  putFile(inst, baseNameOf(7) + ".exc", exc);
  ASSERT_EQ(openRules(inst, 7, imageOf(latinSource(28, 7))), 0);
  EXPECT_EQ(points("abcdef"), (std::vector<int32_t>{2}));
  EXPECT_EQ(points("abcdefen"), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(points("bananarama"), (std::vector<int32_t>{1, 5, 7}));
  EXPECT_EQ(points("zzkqqtuv"), (std::vector<int32_t>{3})) << "a word of a later block";
  // Not an exception: the rules.
  EXPECT_EQ(points("abacadabra"), (std::vector<int32_t>{2, 4, 7}));
}

// ---- language 1 through the spelling lexicon ----

class HyphLexicon : public ::testing::Test {
 protected:
  LingoInstall inst;
  void TearDown() override { saHyTerm(); }
  // A lexicon of the given words with their masks, the rule image of
  // language 1 and an empty user list.
  void install(const std::vector<std::pair<std::string, uint16_t>>& masks) {
    std::vector<std::string> lines;
    for (const auto& m : masks) lines.push_back(m.first);
    std::vector<lexw::Word> words = lingo_test::wordsOf(lines);
    for (lexw::Word& w : words)
      for (const auto& m : masks)
        if (lingo_test::codesOf(m.first) == w.codes) w.extra = m.second;
    lexw::Options opt;
    opt.extraBits = true;
    inst.putLexicon("american", lingo_test::makeLexiconOf(words, opt));
    putFile(inst, "american.hyp", imageOf(latinSource(25, 1)));
    putFile(inst, "american.hud", userListOf({}));
  }
};

TEST_F(HyphLexicon, LanguageOneStartsSpellingAndTakesTheLexiconsPoints) {
  // "fantastic": points after "fan" (2) and "tas" (5): bits 9 - 3 - p.
  install({{"fantastic", (1u << 4) | (1u << 1)}, {"well-known", 1u << 4}, {"orange", 0}, {"cabana", 0},
           {"parade", 1}});
  ASSERT_EQ(saHyInit(), 1);
  ASSERT_EQ(saSetLanguage(1), 1);
  int16_t flag = 1, lang1 = 1;
  ASSERT_EQ(saHyOpen(&flag, &lang1), 0);
  EXPECT_EQ(flag, 0) << "spelling was started here";
  EXPECT_EQ(lingState.spellReady, 1);
  EXPECT_EQ(lingState.lexLanguage, 1);
  EXPECT_EQ(points("fantastic"), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(points("Fantastic", 1), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(points("(fantastic)"), (std::vector<int32_t>{3, 6})) << "the word's offset is added";
  // A point before a hyphen the word has already.
  EXPECT_EQ(points("well-known", 1), (std::vector<int32_t>{3 | HYF_HYPHEN}));
  // Not in the lexicon, or without points: nothing with the lexicon-only
  // flag, else the rules.
  EXPECT_TRUE(points("banana", 1).empty());
  EXPECT_TRUE(points("orange", 1).empty());
  // The rules of language 1 leave three letters after a break: "ba-nana",
  // not "bana-na".
  EXPECT_EQ(points("banana"), (std::vector<int32_t>{1}));
  // "cabana" has no mask: the rules break it. "parade" is marked whole: the
  // rules would break it ("pa-rade"), the lexicon keeps it unbroken.
  EXPECT_EQ(points("cabana"), (std::vector<int32_t>{1}));
  EXPECT_TRUE(points("parade").empty());
  EXPECT_TRUE(points("parade", 1).empty());
  // The spelling check's state is left as it was: no repetition, no mode.
  EXPECT_EQ(lingState.ver->hyphenMode, 0);
  EXPECT_EQ(saScVerify("fantastic")->code, 0);
  // A second open with spelling ready keeps the caller's flag.
  saHyClose();
  flag = 1;
  ASSERT_EQ(saHyOpen(&flag, &lang1), 0);
  EXPECT_EQ(flag, 1);
}

// Suffix breaks of forms found through the ending rules: a word of class 11
// in "ly" breaks 3 before its end unless a b comes before the "ly"; classes
// 2 to 4 in "ing" 4 before, classes 5 to 8 5 before. A word found whole gets
// none. Bit 0 alone marks a word the lexicon keeps unbroken (it is never a
// point: it would leave two letters after the break).
TEST_F(HyphLexicon, SuffixBreaksOfFormsFoundByTheirEndings) {
  const lexw::Language lang = lingo_test::languageWith(R"(
rule LY _ group=1
rule ING _ group=1
final Y 0-0
final G 1-1
range 1 0-15
)");
  struct W {
    const char* text;
    int cls;
    uint16_t mask;
  } list[] = {{"QUICK", 11, 1u << 1}, {"CRUMB", 11, 1u << 1}, {"HUMB", 11, 1u << 0}, {"JUMP", 3, 1u << 0},
              {"RUNN", 6, 1u << 0},   {"SWEETLY", 11, 1u << 1}, {"SQUARE", 11, 1u << 0}};
  std::vector<lexw::Word> words;
  for (const W& w : list) words.push_back({lexw::encode(lang, w.text), w.cls, w.mask});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  lexw::Options opt;
  opt.extraBits = true;
  inst.putLexicon("american", lingo_test::makeLexiconIn(lang, words, opt));
  putFile(inst, "american.hyp", imageOf(latinSource(25, 1)));
  putFile(inst, "american.hud", userListOf({}));
  ASSERT_EQ(saHyInit(), 1);
  ASSERT_EQ(saSetLanguage(1), 1);
  int16_t flag = 1, lang1 = 1;
  ASSERT_EQ(saHyOpen(&flag, &lang1), 0);
  struct Case {
    const char* word;
    std::vector<int32_t> want;
  } cases[] = {
      {"quickly", {1, 4}}, {"QUICKLY", {1, 4}}, {"crumbly", {1}}, {"sweetly", {3}}, {"quick", {1}},
      // Stems kept whole (no four-letter word has a break): only the
      // ending's break, none before "bly".
      {"humbly", {}},      {"jumping", {3}},    {"running", {2}},  {"square", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(points(c.word, 1), c.want) << c.word;
    EXPECT_EQ(points(c.word, 0), c.want) << c.word << " without the lexicon-only flag";
  }
}

// The build's US English lexicon: for every listed word of 2 to 19 plain
// letters, the lexicon's points are exactly those pyphen finds with the same
// patterns (at least 2 letters before a break, 3 after it). For the words
// the lexicon does not hold, the rule hyphenator's agreement is printed.
TEST(HyphAmerican, LexiconPointsMatchPyphen) {
  const char* dic = "/usr/share/hyphen/hyph_en_US.dic";
  const std::string lex = KORVE_BUILD_ROOT "/dicts/american.lex";
  if (!std::filesystem::exists(dic) || !std::filesystem::exists(lex) ||
      std::system("/usr/bin/python3 -c 'import pyphen' 2>/dev/null") != 0)
    KORVE_MISSING("needs hyphen-en-us, python3-pyphen and the build's american.lex");
  LingoInstall inst;
  for (const char* ext : {".lex", ".hyp", ".hud"})
    std::filesystem::copy_file(KORVE_BUILD_ROOT "/dicts/american" + std::string(ext),
                               inst.root + "/dicts/american" + ext);
  const std::string listPath = inst.root + "/words.txt", refPath = inst.root + "/ref.txt";
  {
    std::ifstream in("/usr/share/dict/american-english");
    std::ofstream out(listPath);
    for (std::string w; std::getline(in, w);) {
      bool plain = w.size() >= 2 && w.size() <= 19;
      for (size_t i = 0; i < w.size() && plain; ++i)
        plain = (w[i] >= 'a' && w[i] <= 'z') || (i == 0 && w[i] >= 'A' && w[i] <= 'Z');
      if (plain) out << w << '\n';
    }
  }
  const std::string script =
      "import pyphen,sys\n"
      "d=pyphen.Pyphen(filename='" + std::string(dic) + "',left=2,right=3)\n"
      "o=open(sys.argv[2],'w')\n"
      "for w in open(sys.argv[1]).read().split():\n"
      "  o.write(' '.join([w]+[str(p-1) for p in d.positions(w)])+'\\n')\n";
  const std::string scriptPath = inst.root + "/ref.py";
  std::ofstream(scriptPath) << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + scriptPath + " " + listPath + " " + refPath).c_str()), 0);
  int16_t lang1 = 1, flag = 1;
  ASSERT_EQ(saHyInit(), 1);
  ASSERT_EQ(saSetLanguage(1), 1);
  ASSERT_EQ(saHyOpen(&flag, &lang1), 0);
  std::ifstream ref(refPath);
  long words = 0, differ = 0, lower = 0, lowerDiffer = 0;
  for (std::string line; std::getline(ref, line);) {
    std::istringstream f(line);
    std::string w;
    f >> w;
    std::vector<int32_t> want;
    for (int p; f >> p;) want.push_back(p);
    ++words;
    const std::vector<int32_t> got = points(w.c_str(), 1);
    if (got != want && ++differ <= 10) ADD_FAILURE() << w << ": " << got.size() << " points, pyphen " << want.size();
    // Without the lexicon-only flag too: a listed word the patterns leave
    // whole stays whole, the rules never see it.
    if (w.size() >= 4 && w.size() <= 14 && w[0] >= 'a' && w[0] <= 'z') {
      ++lower;
      const std::vector<int32_t> all = points(w.c_str(), 0);
      if (all != want && ++lowerDiffer <= 10)
        ADD_FAILURE() << w << " (rules allowed): " << all.size() << " points, pyphen " << want.size();
    }
  }
  EXPECT_GT(words, 60000);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(lower, 60000);
  EXPECT_EQ(lowerDiffer, 0);
  std::printf("lexicon against the patterns: %ld of %ld lower-case words of 4 to 14 letters differ\n", lowerDiffer,
              lower);
  // The rules alone, on the same words (no goal).
  long found = 0, extra = 0, total = 0;
  std::ifstream ref2(refPath);
  for (std::string line; std::getline(ref2, line);) {
    std::istringstream f(line);
    std::string w;
    f >> w;
    std::set<int32_t> want;
    for (int p; f >> p;) want.insert(p);
    int32_t pv[HY_POINTS];
    hyHyphenate(w.c_str(), pv);
    for (int i = 1; i <= pv[0]; ++i) (want.count(pv[i] & 0xFF) ? found : extra)++;
    total += static_cast<long>(want.size());
  }
  std::printf("rule hyphenator against the patterns: %ld of %ld points found, %ld extra\n", found, total, extra);
}

}  // namespace hyph_test

namespace hyph_test {

// The lower-case forms of a..z letters, from min to max letters, that
// hunspell's en_US affixes make from its stems (unmunch) and that neither
// wamerican nor the stems themselves list in any case: words the US lexicon
// does not hold. Sorted.
std::vector<std::string> hyUnlistedForms(size_t min, size_t max) {
  const auto lower = [](std::string w) {
    for (char& c : w)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return w;
  };
  std::set<std::string> listed;
  {
    std::ifstream in("/usr/share/dict/american-english");
    for (std::string w; std::getline(in, w);) listed.insert(lower(w));
    std::ifstream hs("/usr/share/hunspell/en_US.dic");
    std::string count;
    std::getline(hs, count);
    for (std::string w; std::getline(hs, w);) listed.insert(lower(w.substr(0, w.find_first_of("/ \t\r"))));
  }
  std::set<std::string> forms;
  FILE* p = popen("unmunch /usr/share/hunspell/en_US.dic /usr/share/hunspell/en_US.aff 2>/dev/null", "r");
  if (!p) return {};
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string w(buf);
    while (!w.empty() && (w.back() == '\n' || w.back() == '\r')) w.pop_back();
    bool plain = w.size() >= min && w.size() <= max;
    for (char c : w) plain = plain && c >= 'a' && c <= 'z';
    if (plain && !listed.count(w)) forms.insert(w);
  }
  pclose(p);
  return std::vector<std::string>(forms.begin(), forms.end());
}

// The rule hyphenator of the build's US English image on words the lexicon
// does not hold: 2,000 lower-case forms that hunspell's en_US affixes make
// (unmunch) from its stems and that neither wamerican nor those stems list,
// picked by a fixed-start pseudo-random walk, against pyphen's points over
// the same patterns (at least 2 letters before a break, 3 after it). It
// never breaks closer to the ends than that. What a reader sees is held: of
// the breaks a line end takes (the last that fits, at every room from 4
// letters to one less than the word, 3 letters on each side), at most 12 %
// lie where the patterns do not break (10.9 %; the image tuned for whole
// words made 23 %, the one without entries that keep letters whole 14.9 %);
// and of the line ends where the patterns allow a break, the rules still
// make a right one at half of them (53.6 %).
TEST(HyphAmerican, RulesOnWordsOutsideTheList) {
  const char* dic = "/usr/share/hyphen/hyph_en_US.dic";
  const char* hun = "/usr/share/hunspell/en_US.dic";
  const std::string hyp = KORVE_BUILD_ROOT "/dicts/american.hyp";
  if (!std::filesystem::exists(dic) || !std::filesystem::exists(hyp))
    KORVE_MISSING("needs hyphen-en-us and the build's american.hyp");
  if (!std::filesystem::exists(hun)) KORVE_MISSING("hunspell-en-us");
  if (access("/usr/bin/unmunch", X_OK)) KORVE_MISSING("hunspell-tools");
  if (std::system("/usr/bin/python3 -c 'import pyphen' 2>/dev/null") != 0) KORVE_MISSING("python3-pyphen");
  const std::vector<std::string> pool = hyUnlistedForms(5, 19);
  ASSERT_GT(pool.size(), 5000u);
  std::vector<std::string> sample;
  uint32_t x = 2463534242u;  // xorshift32, a fixed start: the same words every run
  std::set<size_t> taken;
  while (sample.size() < 2000) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    const size_t i = x % pool.size();
    if (taken.insert(i).second) sample.push_back(pool[i]);
  }
  LingoInstall inst;
  const std::string listPath = inst.root + "/words.txt", refPath = inst.root + "/ref.txt";
  {
    std::ofstream out(listPath);
    for (const std::string& w : sample) out << w << '\n';
  }
  const std::string script =
      "import pyphen,sys\n"
      "d=pyphen.Pyphen(filename='" + std::string(dic) + "',left=2,right=3)\n"
      "o=open(sys.argv[2],'w')\n"
      "for w in open(sys.argv[1]).read().split():\n"
      "  o.write(' '.join([w]+[str(p-1) for p in d.positions(w)])+'\\n')\n";
  const std::string scriptPath = inst.root + "/ref.py";
  std::ofstream(scriptPath) << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + scriptPath + " " + listPath + " " + refPath).c_str()), 0);
  for (const char* ext : {".lex", ".hyp", ".hud"})
    std::filesystem::copy_file(KORVE_BUILD_ROOT "/dicts/american" + std::string(ext),
                               inst.root + "/dicts/american" + ext);
  int16_t flag = 1, lang1 = 1;
  ASSERT_EQ(saSetLanguage(1), 1);
  ASSERT_EQ(saHyInit(), 1);
  ASSERT_EQ(saHyOpen(&flag, &lang1), 0);
  std::ifstream ref(refPath);
  long words = 0, agree = 0, tooNear = 0, made = 0, wrong = 0, allowed = 0, kept = 0;
  for (std::string line; std::getline(ref, line);) {
    std::istringstream f(line);
    std::string w;
    f >> w;
    std::vector<int32_t> want;
    for (int p; f >> p;) want.push_back(p);
    int32_t pv[HY_POINTS];
    hyHyphenate(w.c_str(), pv);
    std::vector<int32_t> got;
    for (int i = 1; i <= pv[0]; ++i) {
      const int p = pv[i] & 0xFF;
      got.push_back(p);
      if ((p < 1 || p > static_cast<int>(w.size()) - 4) && ++tooNear <= 10) ADD_FAILURE() << w << " breaks after " << p + 1;
    }
    ++words;
    agree += got == want;
    // Points are letters before the break less one; a line end keeps 3 on each side.
    const int n = static_cast<int>(w.size());
    for (int room = 4; room < n; ++room) {
      auto fits = [&](int p) { return p + 1 >= 3 && n - p - 1 >= 3 && p + 2 <= room; };
      int pick = -1;
      for (int p : got)
        if (fits(p)) pick = p;
      const bool right = pick >= 0 && std::find(want.begin(), want.end(), pick) != want.end();
      const bool may = std::any_of(want.begin(), want.end(), fits);
      allowed += may;
      kept += may && right;
      if (pick < 0) continue;
      ++made;
      wrong += !right;
    }
  }
  saHyTerm();
  EXPECT_EQ(words, 2000);
  EXPECT_EQ(tooNear, 0);
  const double agreeShare = static_cast<double>(agree) / static_cast<double>(words);
  const double wrongShare = made ? static_cast<double>(wrong) / static_cast<double>(made) : 1.0;
  const double keptShare = allowed ? static_cast<double>(kept) / static_cast<double>(allowed) : 0.0;
  std::printf("rule hyphenator on 2000 words the lexicon does not hold: %ld agree with the patterns (%.1f %%); of "
              "%ld breaks at line ends %ld (%.1f %%) where the patterns do not break; of %ld line ends the patterns "
              "would break, %ld (%.1f %%) get a right break\n",
              agree, 100.0 * agreeShare, made, wrong, 100.0 * wrongShare, allowed, kept, 100.0 * keptShare);
  EXPECT_LE(wrongShare, 0.12);
  EXPECT_GE(keptShare, 0.50);
  EXPECT_GT(made, 4500);
}

}  // namespace hyph_test

void hySetState(HyphState* hs);

namespace hyph_test {

// What the builder prints of a rule image: the figures of the words it was
// asked to check.
struct BuilderFigures {
  long words = -1, made = -1, wrong = -1, allowed = -1, missed = -1;
};

// Runs the builder on the US English rule source, tuned on the word list
// given and checked on the check list; false when it fails or prints no
// figures.
bool runHyphBuild(const std::string& dir, const std::string& words, const std::string& check,
                  const std::string& more, BuilderFigures* f) {
  const std::string out = dir + "/build.txt";
  const std::string cmd = "'" KORVE_BUILD_ROOT "/tools/hyphbuild/hyphbuild' '" KORVE_SOURCE_ROOT
                          "/resources/dicts/american-hyp.txt' '" + dir + "/out.hyp' '" + dir +
                          "/out.hud' --patterns /usr/share/hyphen/hyph_en_US.dic --words '" + words + "' --check '" +
                          check + "' " + more + " >'" + out + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    double a, b;
    if (std::sscanf(line.c_str(),
                    "hyphbuild: on %ld words of the check list, of the %ld breaks the rules make at line ends %ld "
                    "(%lf %%) are wrong; of the %ld line ends the patterns would break, %ld (%lf %%) are missed",
                    &f->words, &f->made, &f->wrong, &a, &f->allowed, &f->missed, &b) == 7)
      return true;
  }
  return false;
}

// The builder tunes its rule image on one list and prints what the rules do
// on words it was not tuned on (here the forty unlisted words of the word
// processor's line-end check): of the breaks a line end takes (the last rule
// break that fits, at every room from 4 letters to one less than the word, 3
// letters kept on each side), the share where the patterns do not break, and
// of the line ends where the patterns allow a break, the share the rules
// leave without a right one. Both are counted again here from the image it
// wrote and pyphen's points. The entries that keep letters whole, judged at
// a higher cost of a wrong break, let fewer wrong breaks through and miss
// more.
TEST(HyphBuilder, PrintsTheLineEndFiguresOfTheWordsItChecks) {
  if (!std::filesystem::exists("/usr/share/hyphen/hyph_en_US.dic")) KORVE_MISSING("hyphen-en-us");
  if (!std::filesystem::exists("/usr/share/dict/american-english")) KORVE_MISSING("wamerican");
  LingoInstall inst;
  // Tuned on every tenth word of the system's list: a fixed sample, quick to
  // run.
  const std::string words = inst.root + "/words.txt", check = inst.root + "/check.txt";
  {
    std::ifstream in("/usr/share/dict/american-english");
    std::ofstream out(words);
    int k = 0;
    for (std::string w; std::getline(in, w);)
      if (++k % 10 == 0) out << w << '\n';
  }
  std::vector<std::pair<std::string, std::vector<int>>> table;
  {
    std::ifstream in(KORVE_SOURCE_ROOT "/tests/wp/data/hyphen_unlisted.txt");
    std::ofstream out(check);
    for (std::string row; std::getline(in, row);) {
      std::istringstream f(row);
      std::string w;
      f >> w;
      std::vector<int> pts;
      for (int p; f >> p;) pts.push_back(p);
      table.emplace_back(w, pts);
      out << w << '\n';
    }
  }
  ASSERT_EQ(table.size(), 40u);
  BuilderFigures strict, tuned;
  ASSERT_TRUE(runHyphBuild(inst.root, words, check, "--part-cost 8", &strict));
  ASSERT_TRUE(runHyphBuild(inst.root, words, check, "", &tuned));
  // The figures of the image written last, counted here.
  std::ifstream img(inst.root + "/out.hyp", std::ios::binary);
  static HyphState hs;
  img.read(reinterpret_cast<char*>(hs.image), sizeof hs.image);
  hs.imageLen = static_cast<int32_t>(img.gcount());
  hs.excFile.handle = -1;
  hs.hudFile.handle = -1;
  ASSERT_EQ(hyCheckImage(&hs), 0);
  hySetState(&hs);
  BuilderFigures mine{0, 0, 0, 0, 0};
  for (const auto& [w, pts] : table) {
    int32_t pv[HY_POINTS];
    hyHyphenate(w.c_str(), pv);
    const int n = static_cast<int>(w.size());
    ++mine.words;
    for (int room = 4; room < n; ++room) {
      auto fits = [&](int p) { return p >= 3 && n - p >= 3 && p + 1 <= room; };
      int pick = 0;
      for (int i = 1; i <= pv[0]; ++i)
        if (fits((pv[i] & 0xFF) + 1)) pick = (pv[i] & 0xFF) + 1;
      const bool may = std::any_of(pts.begin(), pts.end(), fits);
      const bool right = pick && std::find(pts.begin(), pts.end(), pick) != pts.end();
      mine.made += pick != 0;
      mine.wrong += pick && !right;
      mine.allowed += may;
      mine.missed += may && !right;
    }
  }
  hySetState(nullptr);
  EXPECT_EQ(tuned.words, 40);
  EXPECT_EQ(tuned.made, mine.made);
  EXPECT_EQ(tuned.wrong, mine.wrong);
  EXPECT_EQ(tuned.allowed, mine.allowed);
  EXPECT_EQ(tuned.missed, mine.missed);
  std::printf("builder on 40 unlisted words, tuned on a tenth of the list: wrong %ld of %ld, missed %ld of %ld; "
              "keep-whole entries at twice the cost: wrong %ld of %ld, missed %ld of %ld\n",
              tuned.wrong, tuned.made, tuned.missed, tuned.allowed, strict.wrong, strict.made, strict.missed,
              strict.allowed);
  EXPECT_GT(tuned.made, 0);
  EXPECT_LT(strict.wrong * tuned.made, tuned.wrong * strict.made) << "a higher part cost, fewer wrong breaks";
  EXPECT_GE(strict.missed, tuned.missed);
}

}  // namespace hyph_test
