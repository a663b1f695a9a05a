// Date and time opcodes: date arithmetic, parts and texts of dates, time
// arithmetic and totals, times from numbers and texts, the clock functions.
#include <gtest/gtest.h>

#include <cstring>

#include "fn_call_support.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/value.h"

namespace {

// One row of a test table. The expected type decides which field counts: text is compared for a
// string, num for a number or an error code, and neither for CV_NA, where the type alone must
// match.
struct DateCase {
  int code;
  FnForm form;
  // The list does not own its elements. They live as long as the table that was brace-initialised
  // with them, so a copied row must not outlast its table.
  std::initializer_list<FnArg> args;
  uint32_t type;
  const char* text;
  double num;  // number or error code
};

// Sets the modifier byte and leaves count at -1. For opcode 127, at(1) turns 1985 into 85 but
// keeps 2001 whole, while at(0) gives 1985.
FnForm at(int b) {
  FnForm f;
  f.at = b;
  return f;
}
FnForm marked() {
  FnForm f;
  f.marked = 1;
  return f;
}

struct FnDates : testing::Test {
  void SetUp() override {
    calcFnEnvReset();
    // Expected texts depend on these two patterns: a day added to "31 jan 2001" comes back in the
    // first, to "31/1/2001" in the second.
    strcpy(calcFnPrefs.datePattern[0], "d mon yyyy");
    strcpy(calcFnPrefs.datePattern[1], "dd/mm/yyyy");
  }
  // ClockFunctions leaves its clock hook and timeForm set, and this reset is the only cleanup that
  // follows it.
  void TearDown() override { calcFnEnvReset(); }
  void check(const DateCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const DateCase& c = cases[i];
      SCOPED_TRACE(testing::Message() << "case " << i << ", opcode " << c.code);
      FnOut r = fnRunOp(c.code, c.args, c.form);
      EXPECT_EQ(r.cells, 1);
      // A wrong type ends the whole table here, because the value fields would then mean nothing;
      // the other mismatches let the loop go on.
      ASSERT_EQ(r.type, c.type);
      if (c.type == CV_STRING) { EXPECT_EQ(r.str, c.text); }
      // Times are fractions of a day, so 1e-9 allows less than a tenth of a millisecond.
      if (c.type == CV_NUMBER) { EXPECT_NEAR(r.num, c.num, 1e-9); }
      if (c.type == CV_ERROR) { EXPECT_EQ(r.err, static_cast<int>(c.num)); }
    }
  }
};

// Goes through the shared calcDt and overwrites it. Serial 36525 is 1 January 2000, and 36585,
// sixty days on (31 + 29), is 1 March.
long serialOf(int y, int m, int d) {
  calcDt.year = static_cast<int16_t>(y);
  calcDt.month = static_cast<int16_t>(m);
  calcDt.day = static_cast<int16_t>(d);
  return calcDateToSerial();
}

// Opcodes 113, 114 and 115 add days, months and years. A month step stops at the end of a shorter
// month (31 January to 28 February), but a year step from 29 February 2000 runs on to 1 March
// 2001. A not-available base gives error 26, a not-available amount stays not available.
TEST_F(FnDates, DateArithmetic) {
  // Kept as double because FnArg takes double or int, and a long would be ambiguous between them;
  // the casts in the table serve the same end.
  const double jan31 = serialOf(2001, 1, 31), jan15 = serialOf(2001, 1, 15);
  const DateCase cases[] = {
      {114, {}, {jan31, 1}, CV_NUMBER, "", static_cast<double>(serialOf(2001, 2, 28))},
      {114, {}, {static_cast<double>(serialOf(2000, 1, 31)), 1}, CV_NUMBER, "",
       static_cast<double>(serialOf(2000, 2, 29))},
      {114, {}, {jan15, -1}, CV_NUMBER, "", static_cast<double>(serialOf(2000, 12, 15))},
      {114, {}, {jan15, -13}, CV_NUMBER, "", static_cast<double>(serialOf(1999, 12, 15))},
      {114, {}, {jan15, 12}, CV_NUMBER, "", static_cast<double>(serialOf(2002, 1, 15))},
      {115, {}, {static_cast<double>(serialOf(2000, 2, 29)), 1}, CV_NUMBER, "",
       static_cast<double>(serialOf(2001, 3, 1))},
      {115, {}, {static_cast<double>(serialOf(2000, 2, 29)), 4}, CV_NUMBER, "",
       static_cast<double>(serialOf(2004, 2, 29))},
      {113, {}, {jan31 + 0.75, 1.9}, CV_NUMBER, "", jan31 + 1},  // fraction and amount cut
      {113, {}, {"31 jan 2001", 1}, CV_STRING, "1 Feb 2001", 0},  // month in letters: pattern 1
      {113, {}, {"31/1/2001", 1}, CV_STRING, "01/02/2001", 0},    // numeric: pattern 2
      {114, {}, {"31/2/2001", 1}, CV_ERROR, "", 22},
      {114, {}, {fnNa(), 1}, CV_ERROR, "", 26},
      {114, {}, {jan31, fnNa()}, CV_NA, "", 0},
      {114, {}, {fnErr(11), 1}, CV_ERROR, "", 11},
      // Past the last year of the calendar, by days, months or years alike:
      // the date error (days used to wrap to a year before 1900).
      {113, {}, {static_cast<double>(serialOf(9999, 12, 30)), 1}, CV_NUMBER, "",
       static_cast<double>(serialOf(9999, 12, 31))},
      {113, {}, {static_cast<double>(serialOf(9999, 12, 31)), 1}, CV_ERROR, "", 22},
      {113, {}, {jan31, 3e7}, CV_ERROR, "", 22},
      {113, {}, {jan31, -1e6}, CV_ERROR, "", 22},
      {114, {}, {static_cast<double>(serialOf(9999, 12, 15)), 1}, CV_ERROR, "", 22},
      {115, {}, {static_cast<double>(serialOf(9999, 1, 1)), 1}, CV_ERROR, "", 22},
      {115, {}, {jan31, 40000}, CV_ERROR, "", 22},
  };
  check(cases, std::size(cases));
}

TEST_F(FnDates, PartsAndTextsOfDates) {
  FnForm three;
  // Spells out the count byte. The row with two arguments leaves it at -1, so the handler is told
  // 2 and answers error 3.
  three.count = 3;
  const DateCase cases[] = {
      {127, at(1), {static_cast<double>(serialOf(1985, 6, 1))}, CV_NUMBER, "", 85},
      {127, at(1), {static_cast<double>(serialOf(2001, 6, 1))}, CV_NUMBER, "", 2001},
      {127, at(0), {static_cast<double>(serialOf(1985, 6, 1))}, CV_NUMBER, "", 1985},
      {125, {}, {"12 mar 98"}, CV_NUMBER, "", 12},
      {126, {}, {"12 mar 98"}, CV_NUMBER, "", 3},
      {122, three, {2000, 1, 1}, CV_NUMBER, "", 36525},
      {122, three, {0, 1, 1}, CV_NUMBER, "", 36525},  // two-digit years widened
      {122, three, {2000, 2, 30}, CV_ERROR, "", 22},
      {122, three, {2000, fnNa(), 1}, CV_NA, "", 0},
      {122, three, {2000, 1, fnErr(11)}, CV_ERROR, "", 11},  // merged into one cell
      {122, three, {fnErr(12), 1, fnErr(11)}, CV_ERROR, "", 12},
      {219, {}, {36525.9}, CV_NUMBER, "", 36525},
      {122, {}, {2000, 1}, CV_ERROR, "", 3},  // two date arguments
      {117, {}, {1}, CV_STRING, "Monday", 0},
      {118, {}, {36585}, CV_STRING, "March", 0},
      {116, {}, {36585}, CV_STRING, "March 1, 2000", 0},
      {119, {}, {36585}, CV_STRING, "1 Mar 2000", 0},
      {120, {}, {36585}, CV_STRING, "01/03/2000", 0},
  };
  check(cases, std::size(cases));
}

// A time base wraps at midnight: 10:30 plus 16 hours is 26:30, shown as 02:30:00. Totals convert
// the whole value instead: "6:20" is 380 minutes and 0.5 is 720, together 1100.
TEST_F(FnDates, TimeArithmeticAndTotals) {
  FnForm two;
  two.count = 2;
  const DateCase cases[] = {
      {128, {}, {"10:30", 2}, CV_STRING, "12:30:00", 0},
      {128, {}, {"10:30", 16}, CV_STRING, "02:30:00", 0},
      {128, {}, {"10:30am", 2}, CV_STRING, "12:30:00P", 0},
      {129, {}, {"10:30", "0:45"}, CV_STRING, "11:15:00", 0},  // only the minutes of the text
      {128, {}, {"10:30", "2:45"}, CV_STRING, "12:30:00", 0},  // only the hours
      {130, {}, {0.5, 30}, CV_NUMBER, "", 0.5 + 30 / 86400.0},
      {128, {}, {"10:30", "25:00"}, CV_ERROR, "", 23},
      {128, {}, {"31/1/2001", 24}, CV_STRING, "01/02/2001", 0},  // a date base stays a date
      {131, {}, {0.75}, CV_NUMBER, "", 18},
      {133, {}, {1 / 86400.0}, CV_NUMBER, "", 1},
      {131, {}, {"6:20"}, CV_NUMBER, "", 6},
      {132, two, {"6:20", 0.5}, CV_NUMBER, "", 380 + 720},
      {131, two, {"xyz", 1}, CV_ERROR, "", 21},
      {131, {}, {"9:99"}, CV_ERROR, "", 23},
      {131, {}, {fnNa()}, CV_NA, "", 0},
  };
  check(cases, std::size(cases));
}

// Opcode 135 takes minutes, rounds them and wraps by day: 1500 is 25 hours, hence 01:00:00, and
// 59.5 becomes 60. The marked form of 137 does not wrap and gives 25/24 as a number.
TEST_F(FnDates, TimesFromNumbersAndTexts) {
  const DateCase cases[] = {
      {134, {}, {75}, CV_STRING, "01:15:00A", 0},
      {135, {}, {1500}, CV_STRING, "01:00:00", 0},
      {135, {}, {59.5}, CV_STRING, "01:00:00", 0},
      {137, marked(), {25, 0, 0}, CV_NUMBER, "", 25.0 / 24},
      {215, {}, {0.5}, CV_NUMBER, "", 12},
      {216, {}, {0.5 + 61 / 1440.0}, CV_NUMBER, "", 1},
      {217, {}, {7 / 86400.0}, CV_NUMBER, "", 7},
      {215, {}, {fnNa()}, CV_NA, "", 0},
      {220, {}, {"6:00pm"}, CV_NUMBER, "", 0.75},
      {220, {}, {"24:00"}, CV_ERROR, "", 23},
  };
  check(cases, std::size(cases));
}

// At namespace scope so that the clock lambda can count its readings without a capture.
int clockReads;

TEST_F(FnDates, ClockFunctions) {
  // Second reading: the date still says 31 December but the hour is 0: the
  // date is read again and, having changed, the time too.
  clockReads = 0;
  // Later readings all give the new year, so the test does not depend on how many follow the
  // second.
  calcFnHooks.clock = [](CalcDateTime* out) {
    ++clockReads;
    if (clockReads == 1) *out = CalcDateTime{2000, 12, 31, 23, 59, 59, 0};
    else if (clockReads == 2) *out = CalcDateTime{2000, 12, 31, 0, 0, 1, 0};
    else *out = CalcDateTime{2001, 1, 1, 0, 0, 2, 0};
  };
  FnOut now = fnRunOp(232, {});
  EXPECT_EQ(now.type, CV_NUMBER);
  // Keeping the old date with the new hour would come out almost a full day too low.
  EXPECT_NEAR(now.num, serialOf(2001, 1, 1) + 2 / 86400.0, 1e-9);
  // A clock that stands still, so the results below do not depend on the number of readings.
  calcFnHooks.clock = [](CalcDateTime* out) { *out = CalcDateTime{2000, 1, 1, 13, 5, 9, 0}; };
  EXPECT_DOUBLE_EQ(fnRunOp(111, {}, at(1)).num, 36525);
  EXPECT_EQ(fnRunOp(111, {}).str, "01/01/2000");
  EXPECT_EQ(fnRunOp(136, {}).str, "13:05:09");
  EXPECT_EQ(fnRunOp(137, {}).str, "13:05:09");
  // Set last, since the checks above expect the 24-hour form; now 13:05:09 reads 01:05:09P.
  calcFnPrefs.timeForm = 1;
  EXPECT_EQ(fnRunOp(137, {}).str, "01:05:09P");
}

}  // namespace
