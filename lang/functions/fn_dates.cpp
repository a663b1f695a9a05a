// Date and time opcodes: today and now, adding days, months and years, parts
// of dates and times, dates as text, time arithmetic and totals, times from
// numbers and texts. A date given as text comes back as text (pattern 1 when
// the text named its month in letters, else pattern 2); a number as a number.
#include "lang/functions/fn_dates.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/value.h"

enum : int { DT_DATE_ARGS_BAD = 3, DT_BAD_DATE = 22, DT_BAD_TIME = 23, DT_NOT_DATE_OR_TIME = 21,
             DT_DATE_NA = 26 };

static int16_t dtField(long v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// A double cut to the range of a 32-bit count (dates and minutes beyond it are
// nonsense either way, and the conversion must not be undefined).
static long dtWhole(double x) {
  if (!(x == x)) return 0;
  if (x > 2147483647.0) return 2147483647L;
  if (x < -2147483648.0) return -2147483647L - 1;
  return static_cast<long>(std::trunc(x));
}

// A time text: one the reader takes and that holds a digit. The reader reads
// a text with no digits ("x", "") as midnight, which would answer a wrong kind
// of argument as if it were a time.
static int dtParseTime(const char* text) {
  if (!text || !strpbrk(text, "0123456789")) return 0;
  return calcParseTime(text);
}

int calcArgDate(int n) {
  calcDateTextKind = 0;
  if (calcTop->type == CV_ERROR) {
    if (n > 1) calcArgsNum(n);
    return 0;
  }
  if (n < 2) {
    if (calcIsText(calcTop)) {
      calcParseDate(calcTop->v.str.ptr);
      calcCellRelease();
    } else if (calcArgNum()) {
      calcSerialToDate(dtWhole(calcArgs[1]));
    } else {
      calcSetError(DT_DATE_NA);
      return 0;
    }
  } else {
    calcDateTextKind = 2;
    if (n != 3) {
      calcSetError(DT_DATE_ARGS_BAD);
      calcArgsNum(n);
      return 0;
    }
    // A failed fetch leaves its not-available or error cell as the result;
    // the date fields are not touched.
    if (!calcArgsInt(3)) return 0;
    calcDt.year = dtField(calcWidenYear(calcArgInts[1]));
    calcDt.month = dtField(calcArgInts[2]);
    calcDt.day = dtField(calcArgInts[3]);
  }
  calcValidateDate();
  return calcTop->type != CV_ERROR;
}

int calcValidateDate() {
  if (calcDateValid()) return 1;
  if (calcTop) calcSetError(DT_BAD_DATE);
  return 0;
}

int calcValidateTime() {
  if (calcTimeValid()) return 1;
  if (calcTop) calcSetError(DT_BAD_TIME);
  return 0;
}

static void dtResultText(const char* text) {
  calcCellRelease();
  if (!calcSetString(text)) calcSetError(CE_MEMORY);
}

static void dtResultNumber(double x) {
  calcCellRelease();
  calcSetNumber(x);
}

// The date fields as the text result of a date given as text.
static void dtDateText() {
  char out[CALC_DATE_TEXT_MAX];
  if (calcDateTextKind == 1) calcFormatDatePref1(out);
  else calcFormatDatePref2(out);
  dtResultText(out);
}

// ---- today and now ------------------------------------------------------------------

// 111: today's date; text (pattern 2), or the serial number with the modifier.
static void fnToday(FnCall& c) {
  char out[CALC_DATE_TEXT_MAX];
  calcTodayText(out);
  calcPush();
  if (c.at) calcSetNumber(static_cast<double>(calcDateToSerial()));
  else dtResultText(out);
}

// 232: the date and time now as one number.
static void fnNow(FnCall&) {
  calcClockDate();
  int day = calcDt.day;
  calcClockTime();
  if (calcDt.hour == 0) {
    calcClockDate();
    if (calcDt.day != day) calcClockTime();  // midnight passed between the readings
  }
  calcPush();
  double fraction = calcTimeToDayFraction();
  calcDt.year = dtField(calcWidenYear(calcDt.year));
  calcSetNumber(fraction + static_cast<double>(calcDateToSerial()));
}

// 136: the clock's time on the 24-hour clock.
static void fnClockText(FnCall&) {
  char out[16];
  calcClockTime();
  calcFormatTime24(out);
  calcPush();
  dtResultText(out);
}

// 137: the clock's time as text; with the 255 marker (hour, minute, second)
// the day fraction of those, not validated.
static void fnTime(FnCall& c) {
  if (!c.marked) {
    char out[16];
    calcNowTimeText(out);
    calcPush();
    return dtResultText(out);
  }
  if (calcDepth() < 3) {
    c.bad = 1;
    return;
  }
  if (!calcArgsInt(3)) return;
  calcDt.hour = dtField(calcArgInts[1]);
  calcDt.minute = dtField(calcArgInts[2]);
  calcDt.second = dtField(calcArgInts[3]);
  calcDt.hundredths = calcDt.year = calcDt.month = calcDt.day = 0;
  // The parts are whole numbers of any size: 86399 seconds is one second
  // before midnight and 40000 minutes is more than a day, as 25 hours is.
  double seconds = std::trunc(calcArgs[1]) * 3600.0 + std::trunc(calcArgs[2]) * 60.0 +
                   std::trunc(calcArgs[3]);
  calcSetNumber(seconds / 86400.0);
}

// ---- date arithmetic ------------------------------------------------------------------

// 113 days, 114 months, 115 years added to a date.
static void fnDateAdd(FnCall& c) {
  if (!calcArgNum()) {
    calcArgsNum(2);
    return;
  }
  long n = dtWhole(calcArgs[1]);
  calcPop();
  bool wasText = calcIsText(calcTop);
  if (!calcArgDate(1)) return;
  // One rule for days, months and years: a date carried past the calendar's
  // years is the date error (the day count is checked before it is turned
  // into a date, whose year would wrap).
  if (c.code == 113) {
    long serial = calcDateToSerial() + n;
    calcDt.year = 9999, calcDt.month = 12, calcDt.day = 31;
    long last = calcDateToSerial();
    calcDt.year = 100, calcDt.month = 1, calcDt.day = 1;
    long first = calcDateToSerial();
    if (serial < first || serial > last) {
      calcSetError(DT_BAD_DATE);
      return;
    }
    calcSerialToDate(serial);
  } else if (c.code == 114) {
    long m = calcDt.month + n, y = calcDt.year;
    if (m > 0) {
      y += (m - 1) / 12;
      m -= 12 * ((m - 1) / 12);
    } else {
      long q = -m / 12;
      y -= q + 1;
      m = 12 * q + m + 12;
    }
    calcDt.year = dtField(y);
    calcDt.month = static_cast<int16_t>(m);
    int len = 31;
    static const int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    len = days[m] + (m == 2 && calcIsLeapYear());
    if (calcDt.day > len) calcDt.day = static_cast<int16_t>(len);
  } else {
    calcDt.year = dtField(calcDt.year + n);
    if (calcDt.month == 2 && calcDt.day == 29 && !calcIsLeapYear()) calcDt.month = 3, calcDt.day = 1;
  }
  if (!calcValidateDate()) return;
  if (wasText) dtDateText();
  else dtResultNumber(static_cast<double>(calcDateToSerial()));
}

// 122-124, 219 serial number; 125 day; 126 month; 127 year (two digits for
// the 1900s with the modifier).
static void fnDatePart(FnCall& c) {
  if (!calcArgDate(c.code == 219 ? 1 : c.count)) return;
  double x;
  switch (c.code) {
    case 125: x = calcDt.day; break;
    case 126: x = calcDt.month; break;
    case 127:
      x = calcDt.year;
      if (c.at == 1 && calcDt.year >= 1900 && calcDt.year <= 1999) x -= 1900;
      break;
    default: x = static_cast<double>(calcDateToSerial()); break;
  }
  dtResultNumber(x);
}

// 116 "month day, year", 117 weekday, 118 month, 119-121 preference patterns.
static void fnDateText(FnCall& c) {
  if (!calcArgDate(c.count)) return;
  char out[CALC_DATE_TEXT_MAX];
  int m = calcDt.month;
  const char* month = calcMonthName(m);
  switch (c.code) {
    case 116: {
      int y = calcDt.year < 100 ? calcWidenYear(calcDt.year) : calcDt.year;
      snprintf(out, sizeof out, "%.99s %d, %d", month, calcDt.day, y);
      break;
    }
    case 117: {
      long s = calcDateToSerial();
      snprintf(out, sizeof out, "%.99s", calcWeekdayName(static_cast<int>(((s + 693959) % 7 + 7) % 7)));
      break;
    }
    case 118: snprintf(out, sizeof out, "%.99s", month); break;
    case 119: calcFormatDatePref1(out); break;
    case 120: calcFormatDatePref2(out); break;
    default: calcFormatDatePref3(out); break;
  }
  dtResultText(out);
}

// ---- time arithmetic ----------------------------------------------------------------

// 128-130 (base, amount): hours, minutes or seconds added; 131-133 (value
// [, second value]): total whole hours, minutes or seconds.
static void fnTimeArith(FnCall& c) {
  int units = c.code <= 130;
  int which = units ? c.code - 128 : c.code - 131;  // 0 hours, 1 minutes, 2 seconds
  int addend = units || c.count == 2;
  static const double perDay[3] = {24.0, 1440.0, 86400.0};
  double amount = 0;
  if (addend) {
    if (calcIsText(calcTop)) {
      if (!dtParseTime(calcTop->v.str.ptr)) {
        calcArgsNum(2);
        return calcSetError(DT_BAD_TIME);
      }
      if (units) {
        if (which != 0) calcDt.hour = 0;
        if (which != 1) calcDt.minute = 0;
        if (which != 2) calcDt.second = 0;
      }
      amount = calcTimeToDayFraction();
      calcCellRelease();
    } else {
      if (!calcArgNum()) {
        calcArgsNum(2);
        return;
      }
      amount = units ? calcArgs[1] / perDay[which] : calcArgs[1];
    }
    calcPop();
  }
  double base;
  int isText = calcIsText(calcTop), isDate = 0;
  if (isText) {
    const char* t = calcTop->v.str.ptr;
    if (!strchr(t, ':')) {
      if (calcParseDate(t)) isDate = 1;
      else if (!units && addend) return calcSetError(DT_NOT_DATE_OR_TIME);
    }
    if (isDate) {
      base = static_cast<double>(calcDateToSerial());
    } else {
      if (!dtParseTime(t)) return calcSetError(DT_BAD_TIME);
      base = calcTimeToDayFraction();
    }
  } else {
    if (!calcArgNum()) return;
    base = calcArgs[1];
  }
  if (addend) base += amount;
  // Whole hours, minutes or seconds, rounded to the nearest on both sides of
  // zero (half away from it): -0.75 of a day is -18 hours, not -17.
  if (!units) return dtResultNumber(calcRounded(base * perDay[which]));
  if (!isText) return dtResultNumber(base);
  char out[CALC_DATE_TEXT_MAX];
  if (isDate) {
    calcSerialToDate(dtWhole(base));
    if (calcDateTextKind == 1) calcFormatDatePref1(out);
    else calcFormatDatePref2(out);
  } else {
    calcTimeFromFraction(base);
    if (calcTime12Flag) calcFormatTime12(out);
    else calcFormatTime24(out);
  }
  dtResultText(out);
}

// 215 hour, 216 minute, 217 second of a day fraction.
static void fnTimePart(FnCall& c) {
  if (!calcArgNum()) return;
  calcTimeFromFraction(calcArgs[1]);
  int v = c.code == 215 ? calcDt.hour : c.code == 216 ? calcDt.minute : calcDt.second;
  calcSetNumber(v);
}

// 134 (12-hour) and 135 (24-hour): a number of minutes as time text. A
// negative count is written as the time of its size with a leading minus
// ("-00:30:00"), never with a minus inside a field. Only the time of day is
// written, so the count is taken modulo a day before it becomes a whole
// number: a count past 32 bits keeps its clock time.
static void fnMinutesText(FnCall& c) {
  if (!calcArgNum()) return;
  long k = dtWhole(std::fmod(calcRounded(calcArgs[1]), 1440.0));
  bool negative = k < 0;
  if (negative) k = -k;
  calcDt.hour = static_cast<int16_t>((k / 60) % 24);
  calcDt.minute = static_cast<int16_t>(k % 60);
  calcDt.second = 0;
  char out[17];
  out[0] = '-';
  if (c.code == 134) calcFormatTime12(out + negative);
  else calcFormatTime24(out + negative);
  dtResultText(out);
}

// 220 (t): the day fraction of a time text.
// A number is no time text: it gives the time error, not midnight.
static void fnTimeValue(FnCall&) {
  if (!calcArgStr()) return;
  if (!calcIsText(calcTop) || !dtParseTime(calcText1)) return calcSetError(DT_BAD_TIME);
  calcDt.year = calcDt.month = calcDt.day = 0;
  dtResultNumber(calcTimeToDayFraction());
}

void fnRegisterDates() {
  static const FnEntry rows[] = {
      {111, FN_AT, 0, fnToday},                              // today
      {113, 0, 2, fnDateAdd},                                // date plus days
      {114, 0, 2, fnDateAdd},                                // date plus months
      {115, 0, 2, fnDateAdd},                                // date plus years
      {116, FN_COUNT, FN_ARGS_COUNT, fnDateText},            // "month day, year"
      {117, FN_COUNT, FN_ARGS_COUNT, fnDateText},            // weekday name
      {118, FN_COUNT, FN_ARGS_COUNT, fnDateText},            // month name
      {119, FN_COUNT, FN_ARGS_COUNT, fnDateText},            // date in pattern 1
      {120, FN_COUNT, FN_ARGS_COUNT, fnDateText},            // date in pattern 2
      {121, FN_COUNT, FN_ARGS_COUNT, fnDateText},            // date in pattern 3
      {122, FN_COUNT, FN_ARGS_COUNT, fnDatePart},            // serial number
      {123, FN_COUNT, FN_ARGS_COUNT, fnDatePart},            // serial number
      {124, FN_COUNT, FN_ARGS_COUNT, fnDatePart},            // serial number
      {125, FN_COUNT, FN_ARGS_COUNT, fnDatePart},            // day
      {126, FN_COUNT, FN_ARGS_COUNT, fnDatePart},            // month
      {127, FN_AT | FN_COUNT, FN_ARGS_COUNT, fnDatePart},    // year
      {128, 0, 2, fnTimeArith},                              // time plus hours
      {129, 0, 2, fnTimeArith},                              // time plus minutes
      {130, 0, 2, fnTimeArith},                              // time plus seconds
      {131, FN_COUNT, FN_ARGS_COUNT, fnTimeArith},           // total hours
      {132, FN_COUNT, FN_ARGS_COUNT, fnTimeArith},           // total minutes
      {133, FN_COUNT, FN_ARGS_COUNT, fnTimeArith},           // total seconds
      {134, 0, 1, fnMinutesText},                            // minutes as 12-hour time
      {135, 0, 1, fnMinutesText},                            // minutes as 24-hour time
      {136, 0, 0, fnClockText},                              // clock time, 24 hours
      {137, FN_MARK, FN_ARGS_SELF, fnTime},                  // clock time / time of h, m, s
      {215, 0, 1, fnTimePart},                               // hour
      {216, 0, 1, fnTimePart},                               // minute
      {217, 0, 1, fnTimePart},                               // second
      {219, 0, 1, fnDatePart},                               // serial number of a date
      {220, 0, 1, fnTimeValue},                              // day fraction of a time text
      {232, 0, 0, fnNow},                                    // now
  };
  fnRegister(rows, std::size(rows));
}
