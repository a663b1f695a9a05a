// The packed word lists: blocks written by the lexicon writer decode to the
// words it was given, with their tags and extra values, and the decoders stop
// at a block's end.
#include <gtest/gtest.h>

#include <cstring>

#include "lingo/packed.h"
#include "tests/lingo/lingo_support.h"

namespace packed_test {

using lingo_test::codesOf;
using lingo_test::LexView;

std::vector<lexw::Word> wordsFrom(const std::vector<std::pair<std::string, uint16_t>>& list) {
  std::vector<lexw::Word> words;
  for (const auto& [w, extra] : list) {
    lexw::Word x;
    x.codes = codesOf(w);
    x.extra = extra;
    words.push_back(x);
  }
  return words;
}

// Block 0 expanded: the rests of its words (codes after the first two).
std::vector<std::string> expandRests(const LexView& v, ExpandedBlock* blk) {
  const std::string key = v.keyText(0);
  std::memset(blk, 0, sizeof *blk);
  std::memcpy(blk->first, key.data(), key.size());
  const uint8_t target[] = {0};
  EXPECT_EQ(saExpandBlock(&v.coding, blk, v.block(0), target), -1);
  std::vector<std::string> rests;
  for (int i = 0; i < blk->count; ++i)
    rests.emplace_back(reinterpret_cast<const char*>(blk->text + blk->offs[i]), blk->offs[i + 1] - blk->offs[i] - 1);
  return rests;
}

TEST(LingoPacked, WordsDecodeWithTheirTagsIncludingAPrefixOfThePreviousWord) {
  // "accd"'s rest "CD" is a prefix of "abcde"'s rest "CDE": a prefix code
  // followed at once by the final code.
  const LexView v(lingo_test::makeLexiconOf(wordsFrom({{"abcde", 0}, {"accd", 0}, {"accde", 0}, {"bad", 0}})));
  static ExpandedBlock blk;
  const std::vector<std::string> rests = expandRests(v, &blk);
  ASSERT_EQ(rests.size(), 4u);
  EXPECT_EQ(rests[0], codesOf("abcde").substr(2));
  EXPECT_EQ(rests[1], codesOf("accd").substr(2));
  EXPECT_EQ(rests[2], codesOf("accde").substr(2));
  EXPECT_EQ(rests[3], codesOf("bad").substr(2));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blk.text[blk.offs[i + 1] - 1], v.coding.firstFinal) << i;
  // The first and last words, group bytes in front.
  EXPECT_STREQ(reinterpret_cast<const char*>(blk.first), codesOf("abcde").c_str());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.last + 2)), codesOf("bad").substr(2));
  // Against the last word (group bytes included): at or before it -1, after it -10.
  const std::string bad = codesOf("bad"), zebra = codesOf("zebra");
  const std::string key = v.keyText(0);
  for (const auto& [target, want] : {std::pair{bad, -1}, std::pair{zebra, -10}}) {
    std::memset(&blk, 0, sizeof blk);
    std::memcpy(blk.first, key.data(), key.size());
    std::memcpy(blk.last, bad.data(), 2);
    EXPECT_EQ(saExpandBlock(&v.coding, &blk, v.block(0), reinterpret_cast<const uint8_t*>(target.c_str())), want);
  }
}

TEST(LingoPacked, ExtraFieldsFollowTheWordLength) {
  // Rests of 1, 5 and 17 letters: no field, a 4-bit field, a 16-bit field.
  lexw::Options opt;
  opt.extraBits = true;
  const LexView v(lingo_test::makeLexiconOf(
      wordsFrom({{"abc", 0xFFFF}, {"abcdefg", 0xFFFF}, {"abcdefghijklmnopqrs", 0xBEEF}, {"bcd", 0x1}}), opt));
  static ExpandedBlock blk;
  const std::vector<std::string> rests = expandRests(v, &blk);
  ASSERT_EQ(rests.size(), 4u);
  EXPECT_EQ(blk.extra[0], 0);
  EXPECT_EQ(blk.extra[1], 0xF);
  EXPECT_EQ(blk.extra[2], 0xBEEF);
  EXPECT_EQ(blk.extra[3], 0);
  EXPECT_EQ(rests[3], codesOf("bcd").substr(2));
}

TEST(LingoPacked, ExpandFindSearchesStopsAndEndsAtTheZeroTail) {
  // Rests that share a first code: the search decodes whole words.
  const LexView v(lingo_test::makeLexiconOf(wordsFrom({{"abcde", 0}, {"abcef", 0}, {"abcfg", 0}})));
  uint8_t word[PACK_WORD_MAX];
  std::string key = v.keyText(0).substr(2);
  PackCoding c = v.coding;
  c.word = word;
  c.key = reinterpret_cast<uint8_t*>(key.data());
  auto find = [&](const std::string& rest, int stop) {
    uint8_t target[PACK_WORD_MAX] = {};
    std::memcpy(target, rest.data(), rest.size());
    return saExpandFind(&c, v.block(0), target, stop);
  };
  EXPECT_EQ(find(codesOf("abcef").substr(2), -1), 1);
  EXPECT_EQ(c.tag, v.coding.firstFinal);
  EXPECT_EQ(find(codesOf("abcea").substr(2), -1), -1);  // sorts before "abcef"
  EXPECT_EQ(find(std::string(1, static_cast<char>(v.coding.alpha - 1)), -1), -10);  // after all: the tail ends it
  EXPECT_EQ(find(codesOf("abcfg").substr(2), 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(word)), codesOf("abcde").substr(2));
  EXPECT_EQ(find("", 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(word)), codesOf("abcfg").substr(2));
}

TEST(LingoPacked, DamagedBlocksAreUnusableNotOverrun) {
  const LexView v(lingo_test::makeLexiconOf(wordsFrom({{"abcde", 0}, {"abdef", 0}})));
  static ExpandedBlock blk;
  std::vector<uint8_t> bytes(v.block(0), v.block(0) + v.blockSize);
  const uint8_t target[] = {1, 0};
  // All ones: letters past the alphabet name pairs that do not exist, or
  // words run past the buffers.
  std::vector<uint8_t> ones(bytes.size(), 0xFF);
  std::memset(&blk, 0, sizeof blk);
  EXPECT_EQ(saExpandBlock(&v.coding, &blk, ones.data(), target), PACK_DAMAGED);
  // A prefix code longer than the previous word: after the first word's
  // final code, the next six bits are set.
  std::vector<uint8_t> longPrefix(bytes.size(), 0);
  const int f = v.coding.firstFinal;
  longPrefix[0] = static_cast<uint8_t>(f);  // the first word ends at once
  longPrefix[1] = 0xFC;                     // prefix 31 after an empty word
  std::memset(&blk, 0, sizeof blk);
  EXPECT_EQ(saExpandBlock(&v.coding, &blk, longPrefix.data(), target), PACK_DAMAGED);
  // A word of 100 letters has no room in the word buffers.
  std::vector<uint8_t> longWord(bytes.size(), 0);
  long bit = 0;
  auto put = [&](unsigned value, int n) {
    for (int i = n - 1; i >= 0; --i, ++bit)
      if ((value >> i) & 1u) longWord[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(0x80u >> (bit % 8));
  };
  for (int i = 0; i < 100; ++i) put(21, 6);
  put(static_cast<unsigned>(f), 8);
  std::memset(&blk, 0, sizeof blk);
  EXPECT_EQ(saExpandBlock(&v.coding, &blk, longWord.data(), target), PACK_DAMAGED);
  // The same word of 80 letters fits.
  std::fill(longWord.begin(), longWord.end(), 0);
  bit = 0;
  for (int i = 0; i < 80; ++i) put(21, 6);
  put(static_cast<unsigned>(f), 8);
  std::memset(&blk, 0, sizeof blk);
  EXPECT_NE(saExpandBlock(&v.coding, &blk, longWord.data(), target), PACK_DAMAGED);
  EXPECT_EQ(blk.count, 1);
  EXPECT_EQ(blk.offs[1], 81);
}

TEST(LingoPacked, FindBytesSearchesAndCompares) {
  struct Case {
    const char* text;
    const char* pattern;
    int count, len, want;
  } cases[] = {
      {"x", "", 0, 0, 0},       {"", "", 0, 0, -1},       {"ac", "b", 0, 1, -2},    {"bc", "a", 0, 1, -1},
      {"abcabd", "abd", 0, 3, 3}, {"abc", "abc", 1, 3, 0},  {"abd", "abc", 1, 3, -1}, {"abb", "abc", 1, 3, -2},
      {"abcabd", "abd", 3, 3, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(saFindBytes(reinterpret_cast<const uint8_t*>(c.text), reinterpret_cast<const uint8_t*>(c.pattern),
                          c.count, c.len),
              c.want)
        << c.text << " / " << c.pattern;
  const uint8_t high[] = {0xE0, 0}, low[] = {0x20, 0};
  EXPECT_EQ(saFindBytes(high, low, 1, 1), -1);  // bytes compare unsigned
}

}  // namespace packed_test
