// Field recalculation: expression text to the text of its value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fn_call_support.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_recalc.h"
#include "lang/values/number.h"
#include "lang/values/value.h"

namespace {

struct FnRecalc : testing::Test {
  void SetUp() override { fnStackFresh(); }
  void TearDown() override {
    mathDecimalSep = '.';
    calcStacksReset();
  }
};

TEST_F(FnRecalc, ExpressionsToText) {
  struct Case { const char* expr; int precision, size, result; const char* text; } cases[] = {
      {"1/4", 2, 99, 1, "0.25"},
      {"1/4", -1, 99, 1, "0.25"},
      {"2/3", 3, 99, 1, "0.667"},
      {"1/3", -1, 99, 1, "0.333333333333"},
      {"\"abcdef\"", -1, 3, 1, "abc"},  // a text longer than the size is cut
      {"1/4", 2, 2, 1, "0."},
      {"", 2, 99, 0, ""},               // no code
      {"1 +* 2", 2, 99, 0, ""},         // does not compile
      {"(1", 2, 99, 0, ""},
  };
  for (const Case& c : cases) {
    char out[128];
    memset(out, 'x', sizeof out);
    CalcValue* before = calcTop;
    EXPECT_EQ(recalcFieldExpr(c.expr, out, c.size, c.precision), c.result) << c.expr;
    EXPECT_STREQ(out, c.text) << c.expr;
    EXPECT_EQ(calcTop, before) << c.expr;  // the result cell was popped
  }
  mathDecimalSep = ',';
  char out[100];
  recalcFieldExpr("1/4", out, 99, 2);
  EXPECT_STREQ(out, "0,25");
}

TEST_F(FnRecalc, ErrorsGiveEmptyTextAndKeepTheirCode) {
  char out[100] = "old";
  calcDivZeroError = 1;
  EXPECT_EQ(recalcFieldExpr("1/0", out, 99, 2), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(calcLastError, 11);
  calcDivZeroError = 0;
  // A set error code empties the text even of a good value.
  calcPushNumber(5);
  calcLastError = 7;
  recalcResultText(out, 99, 2);
  EXPECT_STREQ(out, "");
  calcLastError = 0;
  recalcResultText(out, 99, 2);
  EXPECT_STREQ(out, "5.00");
  calcTop->type = CV_NA;
  recalcResultText(out, 99, 2);
  EXPECT_STREQ(out, "");
  calcPop();
  calcLastError = 0;
}

}  // namespace
