// Number helpers: the exponent-field comparison, rounding with the fuzz factor,
// reading and writing with the configured decimal separator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lang/values/number.h"
#include "lang/values/value.h"

namespace {

TEST(Number, CompareWithinTheLastBits) {
  EXPECT_EQ(mathCompareNum(1.0, 1.0 + std::ldexp(1.0, -50)), 0);
  EXPECT_EQ(mathCompareNum(1.0, 1.0 + std::ldexp(1.0, -40)), -1);
  EXPECT_EQ(mathCompareNum(1.0, 0.9999999999999999), 1) << "another exponent: never equal";
  EXPECT_EQ(mathCompareNum(2.0, 1.0), 1);
  CalcValue cells[2];
  cells[0].type = cells[1].type = CV_NUMBER;
  cells[0].v.num = 1.0;
  cells[1].v.num = 1.0 + std::ldexp(1.0, -50);
  EXPECT_EQ(mathCompare(cells), 0);
}

TEST(Number, RoundDecimals) {
  const struct { double x, n, want; } cases[] = {
    {2.5, 0, 3}, {-2.5, 0, -3}, {1.005, 2, 1.01}, {1234, -2, 1200}, {0.0, 3, 0},
    {-1234.5678, 3, -1234.568}, {15, -1, 20}, {1e300, 400, 1e300},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(mathRoundDecimals(c.x, c.n), c.want) << c.x << " " << c.n;
}

TEST(Number, ParseAndFormatWithTheSeparator) {
  char text[] = "1,5";
  EXPECT_EQ(mathParseNumber(text), 1.0);
  mathDecimalSep = ',';
  EXPECT_EQ(mathParseNumber(text), 1.5);
  EXPECT_STREQ(text, "1,5");
  char buf[64];
  EXPECT_STREQ(mathFormatG(0.5, buf, 12), "0,5");
  mathDecimalSep = '.';
  EXPECT_STREQ(mathFormatG(1e20, buf, 12), "1e+20");
  char exp[] = "  -2.5e3xyz";
  EXPECT_EQ(mathParseNumber(exp), -2500);
  EXPECT_EQ(*mathParseEnd, 'x');
  EXPECT_EQ(mathParseNumber(nullptr), 0.0);
  char none[] = "abc";
  EXPECT_EQ(mathParseNumber(none), 0.0);
}

}  // namespace
