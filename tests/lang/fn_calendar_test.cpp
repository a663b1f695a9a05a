// The calendar: serial day numbers both ways, date and time text read and
// written, the century pivot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"

namespace {

// Checks the calendar functions, which share one record, calcDt, instead of passing dates and
// times as arguments. A test fills calcDt by hand (setDate does the date part) or lets a parser or
// a serial number fill it, then compares the fields, the return value or the text written. Because
// calcDt keeps its contents between calls, the order of calls within a case matters.
void setDate(int y, int m, int d) {
  calcDt.year = static_cast<int16_t>(y);
  calcDt.month = static_cast<int16_t>(m);
  calcDt.day = static_cast<int16_t>(d);
}

// Some tests change calcFnPrefs or calcFnHooks; the reset on both sides is there to keep such
// changes out of other tests.
struct CalendarTest : ::testing::Test {
  void SetUp() override { calcFnEnvReset(); }
  void TearDown() override { calcFnEnvReset(); }
};

TEST_F(CalendarTest, SerialNumbersOfKnownDays) {
  // Day 1 is 1 January 1900 and 28 February is 31 + 28 = 59. 1 March follows as 60, so 1900 has no
  // 29 February here. Days before 31 December 1899, which is 0, are negative.
  struct Case { int y, m, d; long serial; } cases[] = {
      {1900, 1, 1, 1}, {1900, 2, 28, 59}, {1900, 3, 1, 60}, {2000, 1, 1, 36525},
      {2000, 2, 29, 36585 - 1}, {2000, 3, 1, 36585}, {1899, 12, 31, 0}, {100, 1, 1, -657435},
  };
  for (const Case& c : cases) {
    setDate(c.y, c.m, c.d);
    EXPECT_EQ(calcDateToSerial(), c.serial) << c.y << "-" << c.m << "-" << c.d;
    calcSerialToDate(c.serial);
    EXPECT_EQ(calcDt.year, c.y) << c.serial;
    EXPECT_EQ(calcDt.month, c.m) << c.serial;
    EXPECT_EQ(calcDt.day, c.d) << c.serial;
  }
}

// Keeps its own year, month and day in step with the serial number, so both conversions are
// checked against a separate count and not just against each other. The assertions are fatal so
// that one wrong day does not produce millions of failures.
TEST_F(CalendarTest, EveryDayFromYear100To9999RoundTrips) {
  setDate(100, 1, 1);
  long first = calcDateToSerial();
  setDate(9999, 12, 31);
  long last = calcDateToSerial();
  int y = 100, m = 1, d = 1;
  for (long s = first; s <= last; ++s) {
    calcSerialToDate(s);
    ASSERT_EQ(calcDt.year, y) << s;
    ASSERT_EQ(calcDt.month, m) << s;
    ASSERT_EQ(calcDt.day, d) << s;
    ASSERT_EQ(calcDateValid(), 1) << s;
    // Reads the date that calcSerialToDate has just left in calcDt, which closes the round trip.
    ASSERT_EQ(calcDateToSerial(), s);
    // The leap test adds 1 or 0 to 28: 1900 gives 28, 2000 gives 29.
    int len = (m == 2) ? 28 + ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)
                       : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
    if (++d > len) {
      d = 1;
      if (++m > 12) m = 1, ++y;
    }
  }
  // The step after 31 December 9999 lands on 1 January 10000, so the serial range held exactly as
  // many days as the count.
  EXPECT_EQ(y, 10000);
}

TEST_F(CalendarTest, Validation) {
  // Years run from 100 to 9999. The date of all zeros is valid, but a zero day in a real month is
  // not.
  struct Case { int y, m, d, valid; } cases[] = {
      {1900, 2, 29, 0}, {2000, 2, 29, 1}, {99, 1, 1, 0}, {0, 0, 0, 1}, {2001, 13, 1, 0},
      {2001, 4, 31, 0}, {2001, 4, 30, 1}, {10000, 1, 1, 0}, {2001, 1, 0, 0},
  };
  for (const Case& c : cases) {
    setDate(c.y, c.m, c.d);
    EXPECT_EQ(calcDateValid(), c.valid) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(CalendarTest, ReadsDateTexts) {
  // Order 1 reads month first, 2 day first, 3 year first. The pivot lies at 5: year 4 becomes 2004
  // and year 5 becomes 1905. The kind is 1 when the month is written as a word and 2 for figures
  // alone. A rejected text still leaves what was read in calcDt, with month 0 for an unknown name.
  struct Case { int order; const char* text; int ok, y, m, d, kind; } cases[] = {
      {2, "3/4/5", 1, 1905, 4, 3, 2},
      {1, "3/4/5", 1, 1905, 3, 4, 2},
      {3, "3/4/5", 1, 2003, 4, 5, 2},
      {2, "3/4/4", 1, 2004, 4, 3, 2},     // below the pivot: 2000s
      {2, "12 mar 98", 1, 1998, 3, 12, 1},
      {2, "mar 12, 98", 1, 1998, 3, 12, 1},
      {2, "12 MAR 1998", 1, 1998, 3, 12, 1},
      {2, "36525", 1, 2000, 1, 1, 2},     // digits only: a serial number
      {2, "31/2/2001", 0, 2001, 2, 31, 2},
      {2, "12 xyz 98", 0, 1998, 0, 12, 1},  // no month name
  };
  for (const Case& c : cases) {
    calcFnPrefs.dateOrder = c.order;
    EXPECT_EQ(calcParseDate(c.text), c.ok) << c.text;
    EXPECT_EQ(calcDt.year, c.y) << c.text;
    EXPECT_EQ(calcDt.month, c.m) << c.text;
    EXPECT_EQ(calcDt.day, c.d) << c.text;
    EXPECT_EQ(calcDateTextKind, c.kind) << c.text;
  }
}

TEST_F(CalendarTest, ReadsTimeTexts) {
  // The pm rule adds 12 before the range check, so "13pm" fails with 25 left in the hour. 12am
  // becomes 0 and 12pm stays 12. The flag reports a 12-hour mark even when the time is rejected.
  struct Case { const char* text; int ok, h, m, s, flag12; } cases[] = {
      {"1:30pm", 1, 13, 30, 0, 1}, {"12am", 1, 0, 0, 0, 1},     {"12pm", 1, 12, 0, 0, 1},
      {"24:00", 0, 24, 0, 0, 0},   {"13pm", 0, 25, 0, 0, 1},    {"10:20:30", 1, 10, 20, 30, 0},
      {" 7 : 05 AM", 1, 7, 5, 0, 1}, {"23:60", 0, 23, 60, 0, 0}, {"9:15:07 p", 1, 21, 15, 7, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calcParseTime(c.text), c.ok) << c.text;
    EXPECT_EQ(calcDt.hour, c.h) << c.text;
    EXPECT_EQ(calcDt.minute, c.m) << c.text;
    EXPECT_EQ(calcDt.second, c.s) << c.text;
    EXPECT_EQ(calcTime12Flag, c.flag12) << c.text;
  }
  // The parsed time stays in calcDt, where the next call finds it: 18 / 24 = 0.75.
  calcParseTime("18:00");
  EXPECT_DOUBLE_EQ(calcTimeToDayFraction(), 0.75);
}

TEST_F(CalendarTest, WritesTimes) {
  char out[16];
  // Hour 0 is written as 12 with A, and 13 as 01 with P.
  struct Case { int h, m, s; const char* t12; const char* t24; } cases[] = {
      {0, 5, 9, "12:05:09A", "00:05:09"},
      {13, 0, 0, "01:00:00P", "13:00:00"},
      {12, 30, 0, "12:30:00P", "12:30:00"},
  };
  for (const Case& c : cases) {
    calcDt.hour = static_cast<int16_t>(c.h);
    calcDt.minute = static_cast<int16_t>(c.m);
    calcDt.second = static_cast<int16_t>(c.s);
    calcFormatTime12(out);
    EXPECT_STREQ(out, c.t12);
    calcFormatTime24(out);
    EXPECT_STREQ(out, c.t24);
  }
}

TEST_F(CalendarTest, WritesDatesByPicture) {
  char out[CALC_DATE_TEXT_MAX];
  setDate(2001, 3, 4);  // a Sunday
  // The number of letters sets the width: for 2001, yyyy gives 2001, yy gives 01 and y gives 1. A
  // backslash at the very end has nothing to escape and is written itself.
  struct Case { const char* pattern; const char* text; } cases[] = {
      {"dd/mm/yyyy", "04/03/2001"},
      {"d.m.yy", "4.3.01"},
      {"weekday, month d, yyyy", "Sunday, March 4, 2001"},
      {"wkd d mon y", "Sun 4 Mar 1"},
      {"\\d\\a\\y d", "day 4"},  // a backslash writes the next character itself
      {"yyyy\\", "2001\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calcFormatDate(out, c.pattern), static_cast<int>(strlen(c.text)));
    EXPECT_STREQ(out, c.text) << c.pattern;
  }
}

TEST_F(CalendarTest, PictureWordsComeFromTheMessageAndOutputIsCapped) {
  // Supplies other picture words and answers null for every other message number. The lower-case
  // pattern below still matches these capitals.
  calcFnHooks.message = [](int n) -> const char* {
    return n == CALC_MSG_PICTURE_WORDS ? "TT MM JJJJ JJ MONAT MON TAG TG T M J" : nullptr;
  };
  char out[CALC_DATE_TEXT_MAX];
  setDate(2001, 3, 4);
  calcFormatDate(out, "tt.mm.jjjj");
  EXPECT_STREQ(out, "04.03.2001");
  std::string longPattern(400, 'x');
  longPattern += "monat";
  // The 400 plain characters alone exceed the limit, so the text stops at 254 and the month name
  // never appears.
  EXPECT_EQ(calcFormatDate(out, longPattern.c_str()), 254);
  EXPECT_EQ(strlen(out), 254u);
}

TEST_F(CalendarTest, DayFractionToTime) {
  // Rounds to the nearest second: 0.99999 of 86400 is 86399.1, giving 23:59:59, while 0.999999 is
  // 86399.9, which rounds up to a full day and wraps to 0:00:00. Whole days are ignored.
  struct Case { double x; int h, m, s; } cases[] = {
      {0.5, 12, 0, 0}, {0.99999, 23, 59, 59}, {0.999999, 0, 0, 0}, {36525.75, 18, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calcTimeFromFraction(c.x), c.h) << c.x;
    EXPECT_EQ(calcDt.minute, c.m) << c.x;
    EXPECT_EQ(calcDt.second, c.s) << c.x;
  }
}

}  // namespace
