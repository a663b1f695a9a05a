// Windows-1252 <-> UTF-8: every byte survives the round trip, the 0x80-0x9F
// range maps to its proper characters, and bad input or small buffers never
// overrun.
#include <gtest/gtest.h>

#include <string>

#include "core/cp1252.h"

TEST(Cp1252, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  char utf8[1024], back[300];
  ASSERT_GT(cpToUtf8(all.c_str(), utf8, sizeof utf8), 0);
  ASSERT_EQ(cpFromUtf8(utf8, back, sizeof back), 255);
  EXPECT_EQ(std::string(back), all);
}

TEST(Cp1252, HighRangeUsesTheCodePageCharacters) {
  struct {
    const char* in;
    const char* utf8;
  } cases[] = {
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x9F", "\xC5\xB8"},      // Y diaeresis
      {"\xE9", "\xC3\xA9"},      // e acute (as Latin-1)
      {"\x81", "\xC2\x81"},      // unassigned: the C1 control
      {"a\x93q\x94", "a\xE2\x80\x9Cq\xE2\x80\x9D"},
  };
  for (const auto& c : cases) {
    char out[32];
    cpToUtf8(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.utf8) << c.in;
  }
  EXPECT_EQ(cpToUnicode(0x8C), 0x0152u);
  EXPECT_EQ(cpFromUnicode(0x2122), 0x99);
  EXPECT_EQ(cpFromUnicode(0x4E2D), -1);
}

TEST(Cp1252, BadOrForeignUtf8BecomesQuestionMarks) {
  char out[32];
  EXPECT_EQ(cpFromUtf8("a\xFF" "b\xE4\xB8\xAD" "c\xC3", out, sizeof out), 6);
  EXPECT_STREQ(out, "a?b?c?");
  EXPECT_EQ(cpFromUtf8("\xC0\x80", out, sizeof out), 1);  // overlong NUL
  EXPECT_STREQ(out, "?");
}

TEST(Cp1252, ShortBuffersCutAtWholeCharacters) {
  char out[4];
  EXPECT_EQ(cpToUtf8("a\x80", out, sizeof out), -1);  // the euro sign needs 3 more
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(cpFromUtf8("abcd", out, sizeof out), -1);
  EXPECT_STREQ(out, "abc");
}
