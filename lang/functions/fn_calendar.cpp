// Calendar arithmetic, date and time text for every module (database, views,
// reports, worksheet, documents). All routines work on calcDt. Dates are
// serial day numbers: 1 is 1 January 1900 and 1900 has no 29 February, so
// 1 March 1900 is day 60; never "fix" that towards other programs' numbering.
#include "lang/functions/fn_calendar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lang/functions/fn_env.h"
#include "supervisor/fti.h"

// Converts the shared record calcDt to and from serial day numbers, day fractions and text. The
// readers split a text with one static cursor, store the pieces clamped to 16 bits and, except for
// a digits-only date, end with a validity check. The writers format whatever calcDt holds without
// checking it, so the record must be filled and validated first. Record, cursor and the two flags
// below are shared, so each new read replaces the previous result, and a caller needing two dates
// must save the first.
int calcDateTextKind;
// Cleared again when a text has no mark. fnTimeArith reads it after parsing to write its result in
// the same 12 or 24 hour form, so no other time text may be parsed in between.
int calcTime12Flag;

// Days before month m (entry 0 is 0) and days per month (February not leap).
static const int calCumDays[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
static const int calMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Serial day 1 lies this many days after the day before 1 January of year 0.
enum : long { CAL_EPOCH = 693960 };

// Month and weekday names: the lists start-up fills from the date-name table;
// the built-in English names stand in only while those are absent.
static const char* calName(const char* loaded, const char* builtIn) {
  return sysDateNamesLoaded && loaded[0] ? loaded : builtIn;
}
// Month 0 or any other number outside 1 to 12 yields the empty text, so an unchecked record cannot
// index past the name lists.
const char* calcMonthName(int m) {
  return m >= 1 && m <= 12 ? calName(sysMonthNames[m], calcMonthNames[m]) : "";
}
const char* calcShortMonthName(int m) {
  return m >= 1 && m <= 12 ? calName(sysShortMonthNames[m], calcShortMonthNames[m]) : "";
}
const char* calcWeekdayName(int d) { return d >= 0 && d <= 6 ? calName(sysWeekdayNames[d], calcWeekdayNames[d]) : ""; }

static int calLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
static int calCum(int m) { return (m >= 0 && m <= 12) ? calCumDays[m] : 0; }
// Rounds towards minus infinity where plain division rounds towards zero: -1 over 146097 gives -1,
// not 0. calcSerialToDate needs this to keep the remainder non-negative for days before year 0.
static long calFloorDiv(long a, long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int calcIsLeapYear() { return calLeap(calcDt.year); }

// With a pivot of 30, year 29 becomes 2029 and 30 becomes 1930. The pivot is reduced to 0..99, so
// years of 100 and above pass unchanged and widening twice does no harm.
int calcWidenYear(int year) {
  int pivot = calcFnPrefs.centuryPivot % 100;
  if (pivot < 0) pivot = -pivot;
  if (year < pivot) year += 2000;
  if (year < 100) year += 1900;
  return year;
}

static int calMonthLength(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return calMonthDays[month] + (month == 2 && calLeap(year));
}

// The all-zero record passes as an empty date. The text "0/0/0" does not reach that case, because
// its year is widened to 1900 or 2000 first and month 0 then fails.
int calcDateValid() {
  const CalcDateTime& d = calcDt;
  if (d.year == 0 && d.month == 0 && d.day == 0) return 1;
  if (d.month < 1 || d.month > 12 || d.year < 100 || d.year > 9999) return 0;
  return d.day >= 1 && d.day <= calMonthLength(d.year, d.month);
}

int calcTimeValid() {
  const CalcDateTime& d = calcDt;
  return d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 && d.second >= 0 &&
         d.second <= 59;
}

// The divisions count the leap days of the years before y; the year's own leap day is added
// separately, from March on. For 29 February 2000 the sum is 730484 + 31 + 29 = 730544, giving
// serial 36584. The record is not validated here.
long calcDateToSerial() {
  long y = calcDt.year, m = calcDt.month, d = calcDt.day;
  // Truncating division, as the stored numbers were computed; only years of 1
  // and above are valid dates, where it equals floor division.
  long s = 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + calCum(static_cast<int>(m)) + d;
  if (m > 2 && calLeap(y)) s += 1;
  return s - CAL_EPOCH;
}

// Peels off 400-year cycles, centuries, four-year groups and single years until g is the
// zero-based day of the year. Serial 36584 gives a = 730544, five cycles and remainder 59, so g =
// 59 in leap year 2000, which is 29 February.
void calcSerialToDate(long n) {
  long a = n + CAL_EPOCH;
  long c = calFloorDiv(a, 146097);  // 400-year cycles
  a -= 146097 * c;
  long h = 0, e = 0, f = 0, g = 0;
  int leap = 1;
  bool plain = false;
  if (a >= 36525) {
    h = (a - 1) / 36524;  // centuries
    a -= 36524 * h;
    // Years such as 1900 to 1903 hold 1460 days, not 1461, so they are split into plain 365-day
    // years here. The general branch would treat the first of them as a leap year.
    if (a - 1 >= 0 && a - 1 < 1460) {  // first four years of a century without leap year
      f = (a - 1) / 365;
      g = a - 365 * f - 1;
      e = 0;
      leap = 0;
      plain = true;
    }
  }
  if (!plain) {
    e = a / 1461;  // four-year groups
    g = a - 1461 * e;
    f = 0;
    leap = 1;
    if (g >= 366) {
      f = (g - 1) / 365;
      g = g - 365 * f - 1;
      leap = 0;
    }
  }
  long year = f + 4 * e + 400 * c + 100 * h;
  int month = 12;
  while (month > 0) {
    // The leap day shifts only the starts of March and later, so the flag drops to 0 once the
    // search reaches February. The day calculation after the loop relies on that: with g = 59 it
    // computes 59 - 0 - 31 + 1 = 29.
    leap = leap && month > 2;
    if (calCumDays[month] + leap < g + 1) break;
    --month;
  }
  calcDt.year = static_cast<int16_t>(year);
  calcDt.month = static_cast<int16_t>(month);
  calcDt.day = static_cast<int16_t>(g - leap - calCum(month) + 1);
}

double calcTimeToDayFraction() {
  const CalcDateTime& d = calcDt;
  return (d.hour * 360000.0 + d.minute * 6000.0 + d.second * 100.0 + d.hundredths) / 8640000.0;
}

// ---- scanning -------------------------------------------------------------

// The scan cursor of the date and time readers.
static const char* calScan;

// Accumulates digits without overflow: values beyond the 32-bit range stick
// at its top (they are invalid dates and times either way).
static long calDigits() {
  long v = 0;
  while (calcIsDigitChar(static_cast<unsigned char>(*calScan))) {
    // Up to nine significant digits are kept exactly; a tenth makes the value stick at the top.
    if (v < 100000000L) v = v * 10 + (*calScan - '0');
    else v = 2147483647L;
    ++calScan;
  }
  return v;
}

// The signed integer at the cursor: blanks and tabs skipped, optional sign.
static long calScanInt() {
  while (*calScan == ' ' || *calScan == '\t') ++calScan;
  int neg = 0;
  if (*calScan == '-' || *calScan == '+') neg = *calScan++ == '-';
  long v = calDigits();
  return neg ? -v : v;
}

// The next whole number: every non-digit is skipped first (no sign is read).
static long calScanNextInt() {
  while (*calScan && !calcIsDigitChar(static_cast<unsigned char>(*calScan))) ++calScan;
  return calDigits();
}

// Clamping keeps an oversized number invalid; a bare cast would turn month 65537 into January.
static int16_t calField(long v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// One letter anywhere selects the named reader. Null or empty text counts as digits only and
// becomes serial 0, 31 December 1899. The serial path returns 1 without a validity check;
// calcArgDate makes that check itself.
int calcParseDate(const char* text) {
  if (!text) text = "";
  bool allDigits = true;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (calcIsLetter(c)) {
      calcDateTextKind = 1;
      return calcParseDateNamed(text);
    }
    if (!calcIsDigitChar(c)) allDigits = false;
  }
  calcDateTextKind = 2;
  if (!allDigits) return calcParseDateNumeric(text);
  // Digits only: a serial day number, taken as it stands.
  calScan = text;
  calcSerialToDate(calDigits());
  return 1;
}

// Only the first number may carry a sign; the later reads skip non-digits, so the dashes in
// "1-2-99" act as separators. A missing part reads as 0: a missing month or day fails validation,
// while a missing year is widened to 1900 or 2000.
int calcParseDateNumeric(const char* text) {
  calScan = text;
  long a = calScanInt();
  long b = calScanNextInt();
  long c = calScanNextInt();
  long y, m, d;
  switch (calcFnPrefs.dateOrder) {
    case 1: m = a, d = b, y = c; break;
    case 3: y = a, m = b, d = c; break;
    default: d = a, m = b, y = c; break;
  }
  calcDt.year = calField(calcWidenYear(static_cast<int>(calField(y))));
  calcDt.month = calField(m);
  calcDt.day = calField(d);
  return calcDateValid();
}

static int calEqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (!x || calcLowerChar(x) != calcLowerChar(y)) return 0;
  }
  return 1;
}

// Only the first letters in the text are compared with the short month names, so "March" matches
// "Mar". The first number is the day and the second the year, whatever dateOrder says. Without a
// match the month stays 0 and validation fails.
int calcParseDateNamed(const char* text) {
  const char* letter = text;
  while (*letter && !calcIsLetter(static_cast<unsigned char>(*letter))) ++letter;
  int month = 0;
  for (int m = 12; m >= 1; --m) {
    const char* name = calcShortMonthName(m);
    size_t n = name ? strlen(name) : 0;
    if (n && calEqualNoCase(letter, name, n)) {
      month = m;
      break;
    }
  }
  calScan = text;
  long d = calScanNextInt();
  long y = calScanNextInt();
  calcDt.year = calField(calcWidenYear(static_cast<int>(calField(y))));
  calcDt.month = static_cast<int16_t>(month);
  calcDt.day = calField(d);
  return calcDateValid();
}

static void calSkipBlanks() {
  while (*calScan == ' ' || *calScan == '\t') ++calScan;
}

int calcParseTime(const char* text) {
  calScan = text ? text : "";
  // Cleared first so that a short text such as "7" means 7:00:00 instead of keeping old minutes
  // and seconds.
  calcDt.hundredths = calcDt.second = calcDt.minute = 0;
  long hour = calScanInt();
  calSkipBlanks();
  if (*calScan == ':') {
    ++calScan;
    calcDt.minute = calField(calScanInt());
    calSkipBlanks();
    if (*calScan == ':') {
      ++calScan;
      calcDt.second = calField(calScanInt());
    }
    calSkipBlanks();
  }
  unsigned char c = calcLowerChar(static_cast<unsigned char>(*calScan));
  if (c == 'a' || c == 'p') {
    ++calScan;
    if (calcLowerChar(static_cast<unsigned char>(*calScan)) == 'm') ++calScan;
    calcTime12Flag = 1;
    // 12 am becomes 0, 12 pm stays 12 and 5 pm becomes 17. An hour above 12 with either mark also
    // gains 12, so "13 pm" becomes 25 and is rejected by calcTimeValid.
    if (c == 'a' && hour == 12) hour = 0;
    else if (hour > 12 || (c == 'p' && hour != 0 && hour != 12)) hour += 12;
  } else {
    calcTime12Flag = 0;
  }
  calcDt.hour = calField(hour);
  return calcTimeValid();
}

// ---- writing ----------------------------------------------------------------

enum : int { CAL_OUT_MAX = 254, CAL_WORDS = 11, CAL_NAME_MAX = 99 };

// Built-in picture words, used until the resource text is loaded.
static const char calWordsDefault[] = "dd mm yyyy yy month mon weekday wkd d m y";

int calcPictureMatch(const char* text, const char* word, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    if (!a || calcLowerChar(a) != calcLowerChar(static_cast<unsigned char>(word[i]))) return 0;
  }
  return 1;
}

// A word's position in the list selects its case in the switch, so a loaded list must keep the
// built-in order. Longer words come before their own prefixes: with "d" ahead of "dd", "dd" would
// print the day twice. Output is cut at 254 characters plus the terminator.
int calcFormatDate(char* out, const char* pattern) {
  const char* msg = calcFnHooks.message(CALC_MSG_PICTURE_WORDS);
  if (!msg || !*msg) msg = calWordsDefault;
  char words[CAL_WORDS][32] = {};
  {
    int w = 0;
    size_t k = 0;
    for (const char* p = msg; *p && w < CAL_WORDS; ++p) {
      if (*p == ' ') {
        ++w;
        k = 0;
      } else if (k + 1 < sizeof words[0]) {
        words[w][k++] = *p;
      }
    }
  }
  long s = calcDateToSerial();
  // 693959 is a multiple of 7, so serial 1 gives 1, Monday; the second modulo keeps negative
  // serials within 0..6.
  int weekday = static_cast<int>(((s + 693959) % 7 + 7) % 7);
  int len = 0;
  const char* p = pattern ? pattern : "";
  while (*p) {
    if (len >= CAL_OUT_MAX) break;
    char field[128];
    int flen = -1;
    for (int w = 0; w < CAL_WORDS; ++w) {
      size_t n = strlen(words[w]);
      if (!n || !calcPictureMatch(p, words[w], n)) continue;
      int m = calcDt.month;
      const char* name = nullptr;
      switch (w) {
        case 0: flen = snprintf(field, sizeof field, "%02d", calcDt.day); break;
        case 1: flen = snprintf(field, sizeof field, "%02d", m); break;
        case 2: flen = snprintf(field, sizeof field, "%d", calcWidenYear(calcDt.year)); break;
        case 3: flen = snprintf(field, sizeof field, "%02d", calcDt.year % 100); break;
        case 4: name = calcMonthName(m); break;
        case 5: name = calcShortMonthName(m); break;
        case 6:
        case 7: name = calcWeekdayName(weekday); break;
        case 8: flen = snprintf(field, sizeof field, "%d", calcDt.day); break;
        case 9: flen = snprintf(field, sizeof field, "%d", m); break;
        default: flen = snprintf(field, sizeof field, "%d", calcDt.year % 100); break;
      }
      if (flen < 0) {
        if (!name) name = "";
        flen = snprintf(field, sizeof field, "%.*s", w == 7 ? 3 : CAL_NAME_MAX, name);
      }
      if (flen > 0) field[0] = static_cast<char>(calcUpperChar(static_cast<unsigned char>(field[0])));
      p += n;
      break;
    }
    if (flen < 0) {
      // A backslash protects just the one character after it: in May, "\mm" gives "m5" with the
      // built-in words. A backslash ending the pattern is copied itself.
      if (*p == '\\' && p[1]) ++p;
      field[0] = *p++;
      flen = 1;
    }
    if (flen > static_cast<int>(sizeof field) - 1) flen = sizeof field - 1;
    int room = CAL_OUT_MAX - len;
    if (flen > room) {
      memcpy(out + len, field, room);
      len += room;
      break;
    }
    memcpy(out + len, field, flen);
    len += flen;
  }
  out[len] = 0;
  return len;
}

int calcFormatDatePref1(char* out) { return calcFormatDate(out, calcFnPrefs.datePattern[0]); }
int calcFormatDatePref2(char* out) { return calcFormatDate(out, calcFnPrefs.datePattern[1]); }
int calcFormatDatePref3(char* out) { return calcFormatDate(out, calcFnPrefs.datePattern[2]); }

// Hours 0 and 12 both print as 12, told apart by the A or P. The modulo 100 on minutes and seconds
// keeps even an unchecked record within the 16 bytes.
int calcFormatTime12(char* out) {
  int h = calcDt.hour % 12;
  if (h == 0) h = 12;
  return snprintf(out, 16, "%02d:%02d:%02d%c", h, calcDt.minute % 100, calcDt.second % 100,
                  calcDt.hour < 12 ? 'A' : 'P');
}

int calcFormatTime24(char* out) {
  return snprintf(out, 16, "%02d:%02d:%02d", calcDt.hour % 100, calcDt.minute % 100,
                  calcDt.second % 100);
}

// Leaves the widened year in calcDt; fnToday depends on this when it computes the serial number
// right after the call.
int calcTodayText(char* out) {
  calcClockDate();
  calcDt.year = calField(calcWidenYear(calcDt.year));
  return calcFormatDatePref2(out);
}

int calcNowTimeText(char* out) {
  calcClockTime();
  return calcFnPrefs.timeForm == 1 ? calcFormatTime12(out) : calcFormatTime24(out);
}
