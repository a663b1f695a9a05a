// Counts, lengths, starts and time parts past 16 bits, zeros and infinities
// written as text, and rounding at the largest numbers. Every expected value
// was computed by python3, not by this program:
//   left t[:max(n,0)], right t[len(t)-n:] (n > 0), mid t[s-1:s-1+n] (s held at 1),
//   find t.find(u, s-1) + 1, rept len((t * n)[:1000]), time (h*3600+m*60+s)/86400,
//   "%g" / "%.2f" for the texts, round(x, n) for rounding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"

namespace {

class FnLimits : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
  void TearDown() override { coreFresh(); }
};

std::string textOf(const std::string& formula) {
  EvalOut o = evalText(formula.c_str());
  EXPECT_EQ(o.type, CV_STRING) << formula << ": error " << o.err;
  return o.str;
}

double numberOf(const std::string& formula) {
  EvalOut o = evalText(formula.c_str());
  EXPECT_EQ(o.type, CV_NUMBER) << formula << ": error " << o.err;
  return o.num;
}

// Each row: a count n at or beside a limit, then what python gives for
// left("abc", n), right("abc", n), mid("abcdef", n, 2), mid("abcdef", 2, n),
// find("banana", "a", n), the length of rept("ab", n) and the three time forms.
// The old 16-bit cut gave left("abc", 40000) "", mid("abcdef", 65538, 2) "bc",
// find(..., 65539) 4, time(0, 0, 86399) 0.2415 and time(0, 40000, 0) < 0.
TEST_F(FnLimits, CountsAndStartsKeepTheirValue) {
  struct Row {
    const char* n;
    const char *left, *right, *midStart, *midLength;
    double find, reptLength;
    double timeS, timeM, timeH;
  };
  const Row rows[] = {
      {"-1", "", "", "ab", "", 2, 0, -1.1574074074074073e-05, -0.0006944444444444445, -0.041666666666666664},
      {"0", "", "", "ab", "", 2, 0, 0, 0, 0},
      {"1", "a", "c", "ab", "b", 2, 2, 1.1574074074074073e-05, 0.0006944444444444445, 0.041666666666666664},
      {"3", "abc", "abc", "cd", "bcd", 4, 6, 3.472222222222222e-05, 0.0020833333333333333, 0.125},
      {"32767", "abc", "abc", "", "bcdef", 0, 1000, 0.3792476851851852, 22.75486111111111, 1365.2916666666667},
      {"32768", "abc", "abc", "", "bcdef", 0, 1000, 0.37925925925925924, 22.755555555555556, 1365.3333333333333},
      {"40000", "abc", "abc", "", "bcdef", 0, 1000, 0.46296296296296297, 27.77777777777778, 1666.6666666666667},
      {"65535", "abc", "abc", "", "bcdef", 0, 1000, 0.7585069444444444, 45.510416666666664, 2730.625},
      {"65536", "abc", "abc", "", "bcdef", 0, 1000, 0.7585185185185185, 45.51111111111111, 2730.6666666666665},
      {"65537", "abc", "abc", "", "bcdef", 0, 1000, 0.7585300925925926, 45.511805555555554, 2730.7083333333335},
      {"65538", "abc", "abc", "", "bcdef", 0, 1000, 0.7585416666666667, 45.5125, 2730.75},
      {"65539", "abc", "abc", "", "bcdef", 0, 1000, 0.7585532407407407, 45.513194444444444, 2730.7916666666665},
      {"86399", "abc", "abc", "", "bcdef", 0, 1000, 0.999988425925926, 59.99930555555556, 3599.9583333333335},
      {"2147483647", "abc", "abc", "", "bcdef", 0, 1000, 24855.13480324074, 1491308.0881944445, 89478485.29166667},
      {"2147483648", "abc", "abc", "", "bcdef", 0, 1000, 24855.134814814814, 1491308.088888889, 89478485.33333333},
      {"2147483649", "abc", "abc", "", "bcdef", 0, 1000, 24855.13482638889, 1491308.0895833333, 89478485.375},
      {"-65537", "", "", "ab", "", 2, 0, -0.7585300925925926, -45.511805555555554, -2730.7083333333335},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    std::string n = r.n;
    EXPECT_EQ(textOf("left(\"abc\", " + n + ")"), r.left);
    EXPECT_EQ(textOf("right(\"abc\", " + n + ")"), r.right);
    EXPECT_EQ(textOf("mid(\"abcdef\", " + n + ", 2)"), r.midStart);
    EXPECT_EQ(textOf("mid(\"abcdef\", 2, " + n + ")"), r.midLength);
    EXPECT_EQ(numberOf("find(\"banana\", \"a\", " + n + ")"), r.find);
    EXPECT_EQ(numberOf("len(rept(\"ab\", " + n + "))"), r.reptLength);
    EXPECT_DOUBLE_EQ(numberOf("time(0, 0, " + n + ")"), r.timeS);
    EXPECT_DOUBLE_EQ(numberOf("time(0, " + n + ", 0)"), r.timeM);
    EXPECT_DOUBLE_EQ(numberOf("time(" + n + ", 0, 0)"), r.timeH);
  }
}

// An exact zero is written without a minus wherever it came from (int(-0.5)
// is -0 in the machine); infinity and not-a-number are written whole.
TEST_F(FnLimits, ZerosAndInfinitiesAsText) {
  struct Case {
    const char* formula;
    const char* want;  // python3 "%g" % abs-zero, "%.2f"; float('inf') as "inf"
  };
  const Case cases[] = {
      {"str(int(-0.5))", "0"},
      {"str(-0.5 * 0)", "0"},
      {"fixed(int(-0.5), 2)", "0.00"},
      {"fixed(-0.5 * 0, 0)", "0"},
      {"str(1e308 * 10)", "inf"},
      {"str(-1e308 * 10)", "-inf"},
      {"str(1e308 * 10 - 1e308 * 10)", "nan"},
      {"fixed(1e308 * 10, 2)", "inf"},
      {"fixed(1e308 * 10 - 1e308 * 10, 2)", "nan"},
      {"str(-0.25)", "-0.25"},
      {"str(10)", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(textOf(c.formula), c.want);
  }
  std::string money = textOf("currency(int(-0.5))");
  EXPECT_EQ(money.find('-'), std::string::npos) << money;
  EXPECT_EQ(money.find('('), std::string::npos) << money;
}

// The largest finite numbers round like any other: the lift that makes 2.675
// round up overflowed there and left them unrounded.
TEST_F(FnLimits, RoundingTheLargestNumbers) {
  struct Case {
    const char* formula;
    double want;  // python3 round(x, n)
  };
  const Case cases[] = {
      {"round(1.7976931348623157e308, -300)", 1.79769313e+308},
      {"round(-1.7976931348623157e308, -300)", -1.79769313e+308},
      {"round(1.7976931348623157e308, 0)", DBL_MAX},
      {"round(1.7976931348623157e308, 5)", DBL_MAX},
      {"round(1.7e308, -307)", 1.7e308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_DOUBLE_EQ(numberOf(c.formula), c.want);
  }
}

}  // namespace
