// The installed resource file as built from resources/res: it opens through
// the program's reader, and its tables agree with Windows-1252 and with what
// the program's own code relies on (pair table of the fold values, message
// records found by position, paper and symbol-set layouts).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/mem.h"
#include "core/res.h"

namespace {

// Loads the items of the built file once for every test of this file.
class KpRes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rf = resOpen(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
    ASSERT_NE(rf, nullptr) << "the build writes resource/kp_res.qrf";
    for (int item : {4, 5, 6, 7, 8, 9, 11, 12, 16}) counts[item] = resGet(&items[item], rf, item);
    EXPECT_EQ(resClose(rf), 1);
  }
  void SetUp() override {
    for (int item : {4, 5, 6, 7, 8, 9, 11, 12, 16}) ASSERT_NE(items[item], nullptr) << "item " << item;
  }
  static void TearDownTestSuite() {
    for (auto& p : items) memFree(&p);
  }
  static uint16_t cls(int c) { return memGetUShort(items[5] + 2 * c); }
  static uint8_t digit(int c) { return items[6][c]; }
  static uint8_t fold(int c) { return items[7][c]; }
  static uint8_t upper(int c) { return items[8][c]; }
  static uint8_t lower(int c) { return items[9][c]; }

  static ResFile* rf;
  static uint8_t* items[100];
  static int counts[100];
};
ResFile* KpRes::rf;
uint8_t* KpRes::items[100];
int KpRes::counts[100];

}  // namespace

TEST_F(KpRes, StartUpItemsArePresentWithTheirSizes) {
  struct {
    int item, count;
  } expect[] = {{4, 256}, {5, 256}, {6, 256}, {7, 256}, {8, 256}, {9, 256}, {12, 18}, {16, 33}};
  for (const auto& e : expect) EXPECT_EQ(counts[e.item], e.count) << "item " << e.item;
  EXPECT_GE(counts[11], 10);  // message records 35768..35777 at least
}

TEST_F(KpRes, CaseMapsFollowWindows1252) {
  struct {
    int lower, upper;
  } pairs[] = {
      {'a', 'A'}, {'z', 'Z'}, {0xE9, 0xC9}, {0xE0, 0xC0}, {0xF1, 0xD1}, {0xFE, 0xDE},
      {0xFF, 0x9F}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xE6, 0xC6}, {0xF8, 0xD8},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(upper(p.lower), p.upper) << std::hex << p.lower;
    EXPECT_EQ(lower(p.upper), p.lower) << std::hex << p.upper;
    EXPECT_EQ(cls(p.lower) & CHR_LETTER, CHR_LOWER) << std::hex << p.lower;
    EXPECT_EQ(cls(p.upper) & CHR_LETTER, CHR_UPPER) << std::hex << p.upper;
  }
  // Lower-case letters without a single upper case keep their code.
  for (int c : {0xDF, 0xB5, 0x83, 0xAA, 0xBA}) {
    EXPECT_EQ(upper(c), c) << std::hex << c;
    EXPECT_EQ(cls(c) & CHR_LETTER, CHR_LOWER) << std::hex << c;
  }
  // Everything else maps to itself; every letter's case change goes back.
  for (int c = 0; c < 256; ++c) {
    if (!(cls(c) & CHR_LETTER)) {
      EXPECT_EQ(upper(c), c) << std::hex << c;
      EXPECT_EQ(lower(c), c) << std::hex << c;
    } else if (upper(c) != c) {
      EXPECT_EQ(lower(upper(c)), c) << std::hex << c;
    }
  }
}

TEST_F(KpRes, ClassWordsAndDigitValues) {
  for (int c = '0'; c <= '9'; ++c) {
    EXPECT_TRUE(cls(c) & CHR_DIGIT) << char(c);
    EXPECT_EQ(digit(c), c - '0');
  }
  for (int c : {0x41, 0x46, 0x61, 0x66}) {
    EXPECT_TRUE(cls(c) & CHR_XDIGIT) << char(c);
    EXPECT_FALSE(cls(c) & CHR_DIGIT) << char(c);
    EXPECT_EQ(digit(c), (c & 0x0F) + 9);
  }
  EXPECT_FALSE(cls('G') & CHR_XDIGIT);
  EXPECT_FALSE(cls(0xB2) & CHR_DIGIT);  // superscript two is no digit
  EXPECT_EQ(cls('7') & 0x0200, 0x0200);  // octal digits
  EXPECT_EQ(cls('8') & 0x0200, 0);
  for (int c : {0x20, 0x09, 0xA0}) EXPECT_TRUE(cls(c) & CHR_BLANK) << c;
  // Typeable characters (0x4001): letters, digits, signs and the space (a field
  // takes it), not the other blanks or controls.
  for (int c : {0x41, 0x7A, 0x35, 0x21, 0x5F, 0xE9, 0x80, 0x20}) EXPECT_TRUE(cls(c) & 0x4001) << c;
  for (int c : {0x00, 0x09, 0x1B, 0x7F, 0xA0, 0x81}) EXPECT_FALSE(cls(c) & 0x4001) << c;
  EXPECT_TRUE(cls('_') & 0x8006);  // may begin a name
  EXPECT_FALSE(cls('5') & 0x8006);
  EXPECT_EQ(cls(0x80) & 0x4001, cls('$') & 0x4001);  // currency signs class like "$"
}

// The program's pair table holds (0x0C, e), (0x1A, e), (0x1E, s), (0x11, i),
// (0x11, l), (0x20, e): the fold values of a, o, s, f and u are fixed by it.
TEST_F(KpRes, FoldValuesFitTheProgramsPairTable) {
  EXPECT_EQ(fold('a'), 0x0C);
  EXPECT_EQ(fold('o'), 0x1A);
  EXPECT_EQ(fold('s'), 0x1E);
  EXPECT_EQ(fold('f'), 0x11);
  EXPECT_EQ(fold('u'), 0x20);
  EXPECT_EQ(fold(0xE6), 0x80);  // ae
  EXPECT_EQ(fold(0xC6), 0x80);
  EXPECT_EQ(fold(0x9C), 0x81);  // oe
  EXPECT_EQ(fold(0xDF), 0x82);  // sharp s: ss
  for (int c = 0; c < 256; ++c) {
    if (cls(c) & CHR_LETTER) {
      EXPECT_EQ(fold(upper(c)), fold(lower(c))) << std::hex << c;
    }
    if (fold(c) & 0x80) {
      EXPECT_LE(fold(c) & 0x7F, 5) << std::hex << c;
    }
  }
  EXPECT_EQ(fold(0xE9), fold('e'));
  EXPECT_NE(fold('!'), fold('?'));
}

TEST_F(KpRes, MessageRecordsAreNumberedByPositionAndTerminated) {
  std::set<int> kinds = {0, 1, 4, 6, 7};
  for (int i = 0; i < counts[11]; ++i) {
    const uint8_t* r = items[11] + 100 * i;
    EXPECT_EQ(memGetUShort(r), 35768 + i);
    int len = memGetUShort(r + 2);
    EXPECT_LE(len, 79) << i;
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(r + 8)), static_cast<size_t>(len)) << i;
    EXPECT_EQ(memGetLong(r + 4), 0) << i;
    EXPECT_TRUE(kinds.count(r[88])) << i;
  }
  for (int n : {35768, 35770, 35771, 35772, 35774, 35777})
    EXPECT_GT(memGetUShort(items[11] + 100 * (n - 35768) + 2), 0) << n;
}

TEST_F(KpRes, PaperTableEndsWithTheCustomSize) {
  std::set<int> codes;
  for (int i = 0; i < 18; ++i) {
    const uint8_t* r = items[12] + 24 * i;
    int code = memGetUShort(r + 16);
    EXPECT_TRUE(codes.insert(code).second) << code;
    EXPECT_EQ(memGetUShort(r + 18), 0);
    if (i < 17) {
      EXPECT_GT(memGetDouble(r), 0.0);
      EXPECT_GE(memGetDouble(r + 8), memGetDouble(r));  // portrait
      EXPECT_NE(code, 255);
    } else {
      EXPECT_EQ(code, 255);
    }
  }
  EXPECT_EQ(memGetUShort(items[12] + 16), 1);  // entry 1: Letter, the default size
  EXPECT_EQ(memGetDouble(items[12]), 8.5);
  EXPECT_EQ(memGetDouble(items[12] + 8), 11.0);
}

TEST_F(KpRes, SymbolSetsHoldCodeNAtEntryN) {
  for (int i = 0; i < 33; ++i) {
    const uint8_t* r = items[16] + 22 * i;
    EXPECT_EQ(memGetUShort(r), i);
    size_t len = strnlen(reinterpret_cast<const char*>(r + 2), 20);
    EXPECT_GT(len, 0u) << i;
    EXPECT_LT(len, 20u) << i;
    EXPECT_EQ(std::memchr(r + 2, ' ', len), nullptr) << i;
  }
}

TEST_F(KpRes, CipherTableIsAPermutation) {
  std::set<int> seen(items[4], items[4] + 256);
  EXPECT_EQ(seen.size(), 256u);
}
