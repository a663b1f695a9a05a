// Function results as a spreadsheet user checks them against a reference: texts
// of numbers that read back as the number, rounding that never overflows,
// variance that stays right for large nearly equal values, an internal rate of
// return that says "no answer" instead of a number it never reached, and times
// of negative values. Expected values come from python3 (printf-style "%g"
// and "%f", statistics.variance and stdev, a 200-step bisection for the rates);
// each row notes the faulty result the old forms gave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core_support.h"
#include "fn_call_support.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"

namespace {

class FnResults : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
  void TearDown() override { coreFresh(); }
};

TEST_F(FnResults, NumbersAsTextReadBackAsTheNumber) {
  struct Case {
    const char* text;
    const char* want;  // python3: "%.*g" % (p, x), or "%.*f" % (d, x)
  };
  const Case cases[] = {
      // 60 significant digits of 1e300 need 66 characters: the exponent used
      // to be cut off with the 64-byte buffer, reading back as 1.0000...
      {"str(1e300, 60)", "1.00000000000000005250476025520442024870446858110815915491585e+300"},
      {"str(123456789.125e-250, 30)", "1.23456789125000003050224501888e-242"},
      {"str(1/3, 17)", "0.33333333333333331"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    ASSERT_EQ(o.type, CV_STRING) << "error " << o.err;
    EXPECT_EQ(o.str, c.want);
  }
  // Any precision: the whole text within the 1023 characters of a result, and
  // it reads back as the same number.
  for (const char* text : {"str(1.5e-300, 500)", "str(-2.5e300, 1000)"}) {
    SCOPED_TRACE(text);
    EvalOut o = evalText(text);
    ASSERT_EQ(o.type, CV_STRING) << "error " << o.err;
    EXPECT_LE(o.str.size(), 1023u);
    EXPECT_EQ(std::strtod(o.str.c_str(), nullptr), text[4] == '-' ? -2.5e300 : 1.5e-300) << o.str;
  }
  // Decimals up to what the result holds: 400 of them (340 was the old cap).
  EvalOut third = evalText("fixed(1/3, 400)");
  ASSERT_EQ(third.type, CV_STRING);
  EXPECT_EQ(third.str.size(), 402u);
  EXPECT_EQ(third.str.substr(0, 20), "0.333333333333333314");
  EvalOut wide = evalText("fixed(2.5, 5000)");  // as many as 1023 characters hold
  ASSERT_EQ(wide.type, CV_STRING);
  EXPECT_EQ(wide.str.size(), 1023u);
  EXPECT_EQ(wide.str.substr(0, 4), "2.50");
}

TEST_F(FnResults, RoundingNeverOverflows) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"round(2.5e300, 5)", 2.5e300},   // 2.5e305 is beyond a double: the value as it was (was inf)
      {"round(-1e308, 20)", -1e308},
      {"round(1.7e308, -308)", 1.7e308},  // 2e308 would overflow: unchanged
      {"round(2.345, 2)", 2.35},
      {"round(1234.5, -2)", 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    ASSERT_EQ(o.type, CV_NUMBER) << "error " << o.err;
    EXPECT_DOUBLE_EQ(o.num, c.want);
  }
}

// A small value rounded to no decimals is 0, not -0: a spreadsheet shows
// "0" and "$0.00" (LibreOffice: ROUND(0.3;0) is 0, TEXT of it "0").
TEST_F(FnResults, RoundingASmallValueGivesZeroWithoutASign) {
  for (const char* text : {"round(0.3, 0)", "round(0.04, 1)", "round(-0.3, 0)", "round(0.004, 2)"}) {
    SCOPED_TRACE(text);
    EvalOut o = evalText(text);
    ASSERT_EQ(o.type, CV_NUMBER);
    EXPECT_EQ(o.num, 0.0);
    EXPECT_FALSE(std::signbit(o.num));
  }
  EXPECT_EQ(evalText("str(round(0.3, 0))").str, "0");
  EvalOut money = evalText("currency(round(0.004, 2))");
  ASSERT_EQ(money.type, CV_STRING);
  EXPECT_EQ(money.str.find('-'), std::string::npos) << money.str;
}

TEST_F(FnResults, SpreadOfNearlyEqualAndEqualValues) {
  struct Case {
    const char* text;
    double want;  // python3 statistics
  };
  const Case cases[] = {
      // large values close together: the sum-of-squares form gave -170.67
      {"var(1e9+4, 1e9+7, 1e9+13, 1e9+16)", 30.0},
      {"@var(1e9+4, 1e9+7, 1e9+13, 1e9+16)", 22.5},
      {"stdev(1e9+4, 1e9+7, 1e9+13, 1e9+16)", 5.477225575051661},
      {"stdevp(1e9+4, 1e9+7, 1e9+13, 1e9+16)", 4.743416490252569},
      // equal values: exactly 0 (the old form gave the root of -1.7e-18, not a number)
      {"stdev(0.1, 0.1, 0.1)", 0.0},
      {"var(1e15+0.5, 1e15+0.5, 1e15+0.5)", 0.0},
      {"stdev(2, 4)", std::sqrt(2.0)},
      {"stdevp(2, 4)", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    ASSERT_EQ(o.type, CV_NUMBER) << "error " << o.err;
    EXPECT_NEAR(o.num, c.want, 1e-12 * std::fmax(1.0, c.want));
  }
}

TEST_F(FnResults, RateOfReturnIsAnAnswerOrNone) {
  struct Case {
    const char* text;
    double want;  // NAN: error 30, no answer
  };
  const Case cases[] = {
      {"irr(0.1, -100, 50, 60)", 0.06394102980498528},
      {"irr(0.1, -1000, 300, 400, 500)", 0.08896339469335002},
      {"irr(0, -100, 110)", 0.1},
      // no sign change: the solver ran off to 9.06e27 and gave it as the rate
      {"irr(0.1, 100, 100)", NAN},
      // one flow: the same value at every rate, which stalled into "0"
      {"irr(0.1, 5)", NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    if (std::isnan(c.want)) {
      EXPECT_EQ(o.type, CV_ERROR) << o.num;
      EXPECT_EQ(o.err, 30);
    } else {
      ASSERT_EQ(o.type, CV_NUMBER) << "error " << o.err;
      EXPECT_NEAR(o.num, c.want, 1e-7);
    }
  }
  // The rate solver keeps its tolerance on a plain case.
  EvalOut r = evalText("rate(1000, 250, 4)");
  ASSERT_EQ(r.type, CV_NUMBER);
  EXPECT_NEAR(r.num, 0, 1e-6);
}

TEST_F(FnResults, TimesOfNegativeValues) {
  struct Case {
    const char* text;
    double num;        // for numbers
    const char* str;   // for texts (null: a number)
  };
  const Case cases[] = {
      {"hours(-0.75)", -18, nullptr},          // was -17: +0.5 then toward zero
      {"hours(0.75)", 18, nullptr},
      {"minutes(-1.5/1440)", -2, nullptr},     // half away from zero on both sides
      {"minutes(1.5/1440)", 2, nullptr},
      {"mintotime24(-30)", 0, "-00:30:00"},    // was "00:-30:00"
      {"mintotime24(-1530)", 0, "-01:30:00"},  // 25.5 hours: the day wraps as for positive counts
      {"mintotime(-90)", 0, "-01:30:00A"},
      {"mintotime24(90)", 0, "01:30:00"},
      {"mintotime(75)", 0, "01:15:00A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    if (c.str) {
      ASSERT_EQ(o.type, CV_STRING) << "error " << o.err;
      EXPECT_EQ(o.str, c.str);
    } else {
      ASSERT_EQ(o.type, CV_NUMBER) << "error " << o.err;
      EXPECT_EQ(o.num, c.num);
    }
  }
}

// Arguments at the edges of what each function takes: a divisor that counts as
// 0, a rate at which nothing grows, a number text longer than any buffer, codes
// and minute counts past 32 bits. Each row names the wrong result it gave.
TEST_F(FnResults, ArgumentsAtTheirEdges) {
  struct Case {
    const char* text;
    double num;       // for numbers
    const char* str;  // for texts (null: a number, or the error below)
    int err;          // for errors
  };
  const Case cases[] = {
      {"mod(7, \"x\")", 7, nullptr, 0},    // was not a number: fmod(7, 0)
      {"mod(-7, \"3\")", -7, nullptr, 0},  // a text divisor counts as 0
      {"mod(7, 0)", 7, nullptr, 0},
      {"mod(-7, 3)", -1, nullptr, 0},
      {"periods(-1, 2, 1)", 0, nullptr, 18},  // was 0 (-0 periods)
      {"periods(-1.5, 2, 1)", 0, nullptr, 18},
      {"periods(-0.5, 2, 1)", -1, nullptr, 0},
      {"value(rept(\"0\", 400) | \"7\")", 7, nullptr, 0},  // was 0: the text was cut at 399
      {"value(rept(\"0\", 999) | \"7\")", 7, nullptr, 0},
      {"value(rept(\"0\", 398) | \"7\")", 7, nullptr, 0},
      {"value(\"1\" | rept(\"0\", 398) | \"e-300\")", 1e98, nullptr, 0},  // was inf
      {"code(char(4294967361))", 65, nullptr, 0},  // was 255: the code held at 2^31-1 first
      {"code(char(-23))", 233, nullptr, 0},
      {"code(char(321))", 65, nullptr, 0},
      {"mintotime24(2147483648)", 0, "02:08:00", 0},  // was 02:07:00: the count held at 2^31-1
      {"mintotime24(1e15)", 0, "10:40:00", 0},         // 1e15 mod 1440 = 640
      {"mintotime24(-30)", 0, "-00:30:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    if (c.err) {
      ASSERT_EQ(o.type, CV_ERROR) << o.num;
      EXPECT_EQ(o.err, c.err);
    } else if (c.str) {
      ASSERT_EQ(o.type, CV_STRING) << "error " << o.err;
      EXPECT_EQ(o.str, c.str);
    } else {
      ASSERT_EQ(o.type, CV_NUMBER) << "error " << o.err;
      EXPECT_DOUBLE_EQ(o.num, c.num);
    }
  }
  // An empty cell as the divisor (a blank argument) counts as 0 as well, and a
  // not-available or error divisor is still the result.
  FnOut blank = fnRunOp(59, {7, fnBlank()});
  ASSERT_EQ(blank.type, CV_NUMBER);
  EXPECT_EQ(blank.num, 7);
  EXPECT_EQ(blank.cells, 1);
  EXPECT_EQ(fnRunOp(59, {7, fnNa()}).type, CV_NA);
  FnOut err = fnRunOp(59, {7, fnErr(11)});
  ASSERT_EQ(err.type, CV_ERROR);
  EXPECT_EQ(err.err, 11);
}

}  // namespace

