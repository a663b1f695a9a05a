// Text opcodes: parts, searching, replacing, repetition, case, numbers as text,
// currency, reference text and display formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fn_call_support.h"
#include "lang/functions/fn_env.h"
#include "lang/functions/fn_text.h"
#include "lang/values/number.h"
#include "lang/values/value.h"

namespace {

// One row is one opcode call and its expected result. Only the field that fits type is compared:
// text for CV_STRING, num for CV_NUMBER and CV_ERROR, neither for CV_NA. args merely refers to an
// array that lives as long as the table declared with it, so keep rows in a named local array.
struct TextCase {
  int code;
  FnForm form;
  std::initializer_list<FnArg> args;
  uint32_t type;
  const char* text;  // expected text
  double num;        // expected number or error code
};

// With 153 the mark turns the start from a 1-based position into a number of characters to skip:
// "abcdef", 3, 2 gives "cd" unmarked and "de" marked.
FnForm mark() {
  FnForm f;
  f.marked = 1;
  return f;
}

void checkCases(const TextCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const TextCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ", opcode " << c.code);
    FnOut r = fnRunOp(c.code, c.args, c.form);
    EXPECT_EQ(r.cells, 1);
    // The value checks below are picked by the expected type, so a wrong type stops here. The
    // ASSERT leaves only this helper: the remaining rows are not run, but the calling test goes
    // on.
    ASSERT_EQ(r.type, c.type);
    if (c.type == CV_STRING) { EXPECT_EQ(r.str, c.text); }
    if (c.type == CV_NUMBER) { EXPECT_DOUBLE_EQ(r.num, c.num); }
    if (c.type == CV_ERROR) { EXPECT_EQ(r.err, static_cast<int>(c.num)); }
  }
}

// Out-of-range positions and counts are clamped, not refused: start 0 acts as 1, a start past the
// end or a negative count gives the empty text. Codes wrap at 256, so 321 gives 65, "A".
TEST(FnText, PartsOfTexts) {
  const TextCase cases[] = {
      {144, {}, {"abcdef", 2}, CV_STRING, "ab", 0},
      {145, {}, {"abcdef", 2}, CV_STRING, "ef", 0},
      {153, {}, {"abcdef", 3, 2}, CV_STRING, "cd", 0},
      {153, mark(), {"abcdef", 3, 2}, CV_STRING, "de", 0},
      {153, {}, {"abcdef", 3}, CV_STRING, "cdef", 0},
      {144, {}, {"abc", 10}, CV_STRING, "abc", 0},
      {145, {}, {"abc", -1}, CV_STRING, "", 0},
      {153, {}, {"abc", 0, 2}, CV_STRING, "ab", 0},
      {153, {}, {"abc", 9, 2}, CV_STRING, "", 0},
      {144, {}, {"", 3}, CV_STRING, "", 0},
      {144, {}, {fnNa(), 3}, CV_NA, "", 0},
      {144, {}, {"abc", fnErr(11)}, CV_ERROR, "", 11},
      {146, {}, {"abcdef"}, CV_NUMBER, "", 6},
      {146, {}, {12}, CV_NUMBER, "", 0},  // a number reads as the empty text
      {142, {}, {"Abc"}, CV_NUMBER, "", 65},
      {142, {}, {""}, CV_NUMBER, "", 0},
      {143, {}, {321}, CV_STRING, "A", 0},
      {143, {}, {0}, CV_STRING, "", 0},
      {152, {}, {"ab", 3}, CV_STRING, "ababab", 0},
      {152, {}, {"ab", 0}, CV_STRING, "", 0},
      {152, {}, {"ab", -2}, CV_STRING, "", 0},
  };
  checkCases(cases, std::size(cases));
  FnOut big = fnRunOp(152, {"abc", 5000});
  // 5000 copies would need 15000 characters. The result stops at 1000, in the middle of a copy
  // (333 whole ones and one more letter), so the limit counts characters, not repetitions.
  EXPECT_EQ(big.str.size(), 1000u);
}

// The two searches differ in argument order, base and failure. 154 takes the text first, counts
// from 1 and answers 0 when nothing is found; 218 takes the pattern first, counts from 0 and gives
// error 18. The replacement 224 also counts from 0: offset 1, length 2 drops "bc" from "abcdef".
TEST(FnText, SearchCompareReplace) {
  const TextCase cases[] = {
      {154, {}, {"banana", "an"}, CV_NUMBER, "", 2},
      {154, {}, {"banana", "an", 3}, CV_NUMBER, "", 4},
      {154, {}, {"banana", "x"}, CV_NUMBER, "", 0},
      {154, {}, {"banana", ""}, CV_NUMBER, "", 0},
      {154, {}, {"banana", "an", 9}, CV_NUMBER, "", 0},
      {154, {}, {"banana", "ba", -4}, CV_NUMBER, "", 1},
      {218, {}, {"an", "banana", 0}, CV_NUMBER, "", 1},
      {218, {}, {"an", "banana", 2}, CV_NUMBER, "", 3},
      {218, {}, {"x", "banana", 0}, CV_ERROR, "", 18},
      {218, {}, {"an", "banana", -1}, CV_ERROR, "", 18},
      {218, {}, {"an", "banana", 6}, CV_ERROR, "", 18},
      {208, {}, {"abc", "abd"}, CV_NUMBER, "", -1},
      {208, {}, {"abc", "abc"}, CV_NUMBER, "", 0},
      {208, {}, {"b", "abc"}, CV_NUMBER, "", 1},
      {224, {}, {"abcdef", 1, 2, "XY"}, CV_STRING, "aXYdef", 0},
      {224, {}, {"abc", 5, 1, "Z"}, CV_STRING, "abcZ", 0},
      {224, {}, {"abc", -3, 1, "Z"}, CV_STRING, "Zbc", 0},
      {224, {}, {"abc", 1, 1, fnErr(11)}, CV_ERROR, "", 11},
  };
  checkCases(cases, std::size(cases));
}

TEST(FnText, CaseAndBlanks) {
  const TextCase cases[] = {
      {148, {}, {"  a   b  c "}, CV_STRING, "a b c", 0},
      {149, {}, {"hELLO wORLD-wide"}, CV_STRING, "Hello World-Wide", 0},
      {150, {}, {"abC1"}, CV_STRING, "ABC1", 0},
      {151, {}, {"AbC1"}, CV_STRING, "abc1", 0},
  };
  checkCases(cases, std::size(cases));
}

// The decimal separator and the function settings are globals, so they are put back after each
// test, even one that failed, or later tests would format differently.
struct FnTextNumbers : testing::Test {
  void TearDown() override {
    mathDecimalSep = '.';
    calcFnEnvReset();
  }
};

TEST_F(FnTextNumbers, NumbersAsTextAndBack) {
  const TextCase cases[] = {
      {92, {}, {3.14159, 2}, CV_STRING, "3.14", 0},
      {92, {}, {1, -1}, CV_ERROR, "", 18},
      {92, {}, {1, std::nan("")}, CV_ERROR, "", 18},  // a NaN count is a bad argument, not a cast
      {147, {}, {1.0 / 3}, CV_STRING, "0.333333333333", 0},
      {147, {}, {2.0 / 3, 3}, CV_STRING, "0.667", 0},
      {147, {}, {"text"}, CV_STRING, "text", 0},
      {110, {}, {"  12.5abc"}, CV_NUMBER, "", 12.5},
      {110, {}, {7}, CV_NUMBER, "", 0},
      {234, {}, {7}, CV_NUMBER, "", 7},
      {234, {}, {"-3e2"}, CV_NUMBER, "", -300},
  };
  checkCases(cases, std::size(cases));
  // The separator works in both directions: 92 writes it and 110 reads it.
  mathDecimalSep = ',';
  EXPECT_EQ(fnRunOp(92, {3.14159, 2}).str, "3,14");
  EXPECT_DOUBLE_EQ(fnRunOp(110, {"1,5"}).num, 1.5);
}

TEST_F(FnTextNumbers, Currency) {
  // A negative amount is shown by parentheses instead of a minus sign, and a prefixed currency
  // text goes inside them.
  strcpy(calcFnPrefs.currency, "S");
  calcFnPrefs.currencyPrefix = 1;
  EXPECT_EQ(fnRunOp(155, {-12.5}).str, "(S12.50)");
  EXPECT_EQ(fnRunOp(155, {3}).str, "S3.00");
  calcFnPrefs.currencyPrefix = 0;
  EXPECT_EQ(fnRunOp(155, {3}).str, "3.00S");
}

// 184 takes both rows, then both columns, and writes a pair of equal bounds once: 2, 2 becomes C2.
// Bit 0x8000 marks a relative reference, written in brackets.
TEST(FnText, ReferenceText) {
  EXPECT_EQ(fnRunOp(184, {5, 7, 2, 2}).str, "R5:7C2");
  EXPECT_EQ(fnRunOp(183, {5, 2}).str, "R5C2");
  EXPECT_EQ(fnRunOp(184, {0x8000 | 3, 0x8000 | 3, 1, 4}).str, "R[3]C1:4");
  // The first letter of the message replaces R and the second replaces C. This test has no
  // fixture, so it must remove the hook itself at the end.
  calcFnHooks.message = [](int n) -> const char* { return n == 32815 ? "ZS" : nullptr; };
  EXPECT_EQ(fnRunOp(183, {1, 1}).str, "Z1S1");
  calcFnEnvReset();
}

TEST(FnText, DisplayFormats) {
  // Through a stand-in format service: word 0x10 | decimals is fixed, "d..."
  // makes a date picture.
  calcFmtHooks.parseSpec = [](char* text, int* word, char** picture) -> int {
    *picture = nullptr;
    *word = 0;
    // "f2" becomes 0x12: fixed, two decimals.
    if (text[0] == 'f') *word = 0x10 | (text[1] - '0');
    else if (text[0] == 't') *word = 0xE0;
    else if (text[0] == 'D') *word = 0xA0;
    else if (text[0] == 'p') *picture = text + 1;
    else if (text[0] == '?') return -1;
    // The result is the default width, 6 for any nonzero word, as || binds tighter than ?:. A
    // picture or an unknown specification leaves the word at 0 and returns 0.
    return (*word & 0xF0) || (*word & 0x0F) ? 6 : 0;
  };
  // Times and dates arrive as plain numbers with no decimals in their word: "18:00" is 0.75 of a
  // day and prints as 1, padded to six places.
  calcFmtHooks.number = [](char* out, int size, double x, int word, int width) {
    snprintf(out, size, "%*.*f", width, word & 0x0F, x);
  };
  const TextCase cases[] = {
      {211, {}, {2.5, "f2"}, CV_STRING, "  2.50", 0},
      {211, {}, {2.5, "f1", 8}, CV_STRING, "     2.5", 0},
      {211, {}, {"18:00", "t"}, CV_STRING, "     1", 0},
      {211, {}, {"25:00", "t"}, CV_ERROR, "", 23},
      {211, {}, {"1/1/2000", "D"}, CV_STRING, " 36525", 0},
      {211, {}, {36525, "pdd.mm.yyyy"}, CV_STRING, "01.01.2000", 0},
      {211, {}, {"2/3/2001", "pyyyy-mm-dd"}, CV_STRING, "2001-03-02", 0},
      {211, {}, {"31/2/2001", "pyyyy"}, CV_ERROR, "", 22},
      {211, {}, {"abc", "x"}, CV_STRING, "abc", 0},
      {211, {}, {2.5, "?"}, CV_ERROR, "", 18},
      {211, {}, {2.5, 7}, CV_ERROR, "", 18},
      {211, {}, {2.5, "f2", 600}, CV_ERROR, "", 18},
  };
  checkCases(cases, std::size(cases));
  calcFmtHooksReset();
  // Without stand-ins the core's number formats write the text.
  EXPECT_EQ(fnRunOp(211, {0.25, "2"}).str, "0.25");
  // The percent format scales by 100 before it applies its one decimal.
  EXPECT_EQ(fnRunOp(211, {0.125, "%1"}).str, "12.5%");
  EXPECT_EQ(fnRunOp(211, {0.25, "anything"}).type, CV_ERROR);
}

// A backslash marks the end of the surname; without one the text is swapped at the blank, and a
// single word stays as it is.
TEST(FnText, NameReordering) {
  EXPECT_EQ(fnRunOp(182, {"Smith\\John"}).str, "John Smith");
  EXPECT_EQ(fnRunOp(182, {"John Smith"}).str, "Smith John");
  EXPECT_EQ(fnRunOp(182, {"Cher"}).str, "Cher");
}

}  // namespace

namespace {

// Here the form comes from bytes after the opcode. For 153 a leading 255 sets the mark and the
// argument count follows it; without 255 the first byte is the count. 144 and 145 have a fixed
// number of arguments and take no byte.
TEST(FnText, FormBytesThroughTheEvaluator) {
  struct Case { FnCode code; const char* want; } cases[] = {
      {FnCode().str("abcdef").num(3).num(2).op({153, 255, 3}).end(), "de"},
      {FnCode().str("abcdef").num(3).op({153, 2}).end(), "cdef"},
      {FnCode().str("abcdef").num(2).op({144}).end(), "ab"},
      {FnCode().str("abcdef").num(2).op({145}).end(), "ef"},
      {FnCode().num(1.0 / 3).op({147, 1}).end(), "0.333333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(fnEvalCode(c.code).str, c.want);
  FnOut pos = fnEvalCode(FnCode().str("banana").str("an").num(3).op({154, 3}).end());
  EXPECT_DOUBLE_EQ(pos.num, 4);
}

}  // namespace
