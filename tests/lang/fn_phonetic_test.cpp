// The phonetic key: initials, digraphs, consonant groups and runs.
#include <gtest/gtest.h>

#include "fn_call_support.h"
#include "lang/functions/fn_phonetic.h"
#include "lang/values/value.h"

namespace {

TEST(FnPhonetic, Keys) {
  struct Case { const char* text; int key; } cases[] = {
      {"Smith", 6488},   {"Smyth", 6488},   {"Schmidt", 6315}, {"Thomas", 8528},
      {"THOMAS", 8016},  {"Lloyd", 15640},  {"Pfister", 10323}, {"", 0},
      {"12-34", 0},      {"  smith", 6488}, {"Ab", 4 * 512 + 1 * 64},  // digits stay 0 at the end
      {"Tamamam", 15 * 512 + 5 * 64 + 5 * 8 + 5},  // the same group after a vowel counts again
      {"Dzcs", 25 * 512 + 2 * 64},                 // one run of group 2
  };
  for (const Case& c : cases) EXPECT_EQ(phoneticKey(c.text), c.key) << c.text;
}

TEST(FnPhonetic, Opcode) {
  FnOut r = fnRunOp(256 + 12, {"Smith"});
  EXPECT_EQ(r.type, CV_NUMBER);
  EXPECT_EQ(r.num, 6488);
  EXPECT_EQ(fnRunOp(256 + 12, {42}).num, 0);  // a number reads as the empty text
  EXPECT_EQ(fnRunOp(256 + 12, {fnNa()}).type, CV_NA);
}

}  // namespace
