// The function groups through compiled formula text: the compiler writes the
// modifier, marker and count bytes from the name entries, the evaluator reads
// them, the handlers compute.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fn_call_support.h"
#include "fn_names_support.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/value.h"

namespace {

// Names are loaded for each test and unloaded after it. The environment is reset on both sides, so
// the currency settings one test writes don't reach the next.
struct FnFormula : testing::Test {
  void SetUp() override {
    calcFnEnvReset();
    fnTestNamesLoad();
  }
  void TearDown() override {
    fnTestNamesUnload();
    calcFnEnvReset();
  }
};

// One formula and its expected result. type decides which of the other fields is compared: num for
// a number or an error, str for a string.
struct Case {
  const char* text;
  uint32_t type;
  double num;  // number, or error code
  const char* str;
};

void checkFormulas(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    FnOut r = fnEvalText(c.text);
    SCOPED_TRACE(c.text);
    // A failed ASSERT leaves only this helper: the later rows are skipped, but the calling test
    // goes on.
    ASSERT_EQ(r.bad, 0) << "compile error " << r.err;
    EXPECT_EQ(r.cells, 1);
    ASSERT_EQ(r.type, c.type);
    if (c.type == CV_NUMBER) {
      // The tolerance grows with the expected value: 1e-9 at 0, about 1.2e-6 at 1210.
      EXPECT_NEAR(r.num, c.num, 1e-9 * (1 + std::fabs(c.num)));
    }
    if (c.type == CV_ERROR) {
      EXPECT_EQ(r.err, static_cast<int>(c.num));
    }
    if (c.type == CV_STRING) {
      EXPECT_EQ(r.str, c.str);
    }
  }
}

TEST_F(FnFormula, Statistics) {
  // A text is skipped by avg (3 / 2 = 1.5) but counts as 0 in avga (3 / 3 = 1). The @ form of
  // count also takes the text and the na.
  const Case cases[] = {
      {"sum(1, \"t\", 2)", CV_NUMBER, 3, ""},
      {"avg(1, \"t\", 2)", CV_NUMBER, 1.5, ""},
      {"avga(1, \"t\", 2)", CV_NUMBER, 1, ""},
      {"std(5)", CV_ERROR, 18, ""},
      {"stdp(5)", CV_ERROR, 10, ""},
      {"stdp(2, 4)", CV_NUMBER, 1, ""},
      {"count(1, \"t\", na)", CV_NUMBER, 1, ""},
      {"@count(1, \"t\", na)", CV_NUMBER, 3, ""},
      {"sum(1, 2) + max(4, 9, 2)", CV_NUMBER, 12, ""},
  };
  checkFormulas(cases, std::size(cases));
}

TEST_F(FnFormula, FinanceAndGoalSeeking) {
  // @npv discounts the first flow too: 110 / 1.1 + 121 / 1.21 = 200. Plain npv leaves it whole:
  // 110 + 121 / 1.1 = 220.
  const Case cases[] = {
      {"fv1(1000, 2, 0.1)", CV_NUMBER, 1210, ""},
      {"pv1(1210, 2, 0.1)", CV_NUMBER, 1000, ""},
      {"pva(100, 3, 0)", CV_NUMBER, 300, ""},
      {"irr(0, -100, 110)", CV_NUMBER, 0.1, ""},
      {"@npv(0.1, 110, 121)", CV_NUMBER, 200, ""},
      {"npv(0.1, 110, 121)", CV_NUMBER, 220, ""},
      {"ddb(1000, 100, 5, 1)", CV_NUMBER, 400, ""},
      {"syd(1000, 100, 5, 1)", CV_NUMBER, 300, ""},
  };
  checkFormulas(cases, std::size(cases));
  FnOut root = fnEvalText("goal(1, 2, trial * trial)");
  ASSERT_EQ(root.type, CV_NUMBER);
  // The solver stops within a tolerance, so the root is compared at five decimals only.
  EXPECT_EQ(std::round(root.num * 1e5) / 1e5, 1.41421);
  // The product shows that evaluation goes on after the embedded expression ends.
  FnOut after = fnEvalText("goal(1, 2, trial * trial) * 10");
  EXPECT_NEAR(after.num, 14.1421, 1e-4);
}

TEST_F(FnFormula, DatesTextsAndKeys) {
  strcpy(calcFnPrefs.currency, "S");
  calcFnPrefs.currencyPrefix = 1;
  // calcDateToSerial takes its date from the shared calcDt, so each serial is saved before the
  // next date is set.
  calcDt = {2001, 2, 28, 0, 0, 0, 0};
  double feb28 = static_cast<double>(calcDateToSerial());
  calcDt = {2001, 3, 1, 0, 0, 0, 0};
  double mar1 = static_cast<double>(calcDateToSerial());
  // A month step from 31 January stops at 28 February, while a year step from 29 February moves on
  // to 1 March. Positions count from 1 in mid and find, but from 0 in @mid and replace: at 3, mid
  // gives "cd" and @mid "de".
  const Case cases[] = {
      {"addmonths(dateval(\"31/1/2001\"), 1)", CV_NUMBER, feb28, ""},
      {"addyears(dateval(\"29/2/2000\"), 1)", CV_NUMBER, mar1, ""},
      {"dateval(\"1/3/1900\")", CV_NUMBER, 60, ""},
      {"ampm(75)", CV_STRING, 0, "01:15:00A"},
      {"left(\"abcdef\", 2)", CV_STRING, 0, "ab"},
      {"right(\"abcdef\", 2)", CV_STRING, 0, "ef"},
      {"mid(\"abcdef\", 3, 2)", CV_STRING, 0, "cd"},
      {"@mid(\"abcdef\", 3, 2)", CV_STRING, 0, "de"},
      {"find(\"banana\", \"an\")", CV_NUMBER, 2, ""},
      {"find(\"banana\", \"an\", 3)", CV_NUMBER, 4, ""},
      {"replace(\"abcdef\", 1, 2, \"XY\")", CV_STRING, 0, "aXYdef"},
      {"currency(-12.5)", CV_STRING, 0, "(S12.50)"},
      {"general(1/3)", CV_STRING, 0, "0.333333333333"},
      {"soundkey(\"Smith\")", CV_NUMBER, 6488, ""},
      {"soundkey(\"Pfister\")", CV_NUMBER, 10323, ""},
  };
  checkFormulas(cases, std::size(cases));
}

}  // namespace
