// The function library's preferences, names, hooks and clock fallbacks.
// Everything here starts at a plain default so the library works (and tests
// run) before start-up has loaded the real texts and preferences.
#include "lang/functions/fn_env.h"

#include "core/chartab.h"
#include "core/timer.h"

#include <cmath>
#include <cstring>

// Supplies the function library with its date-time record, name tables, preferences and
// replaceable hooks, plus helpers for time, rounding and characters. The clock helpers read
// through calcFnHooks.clock and write only their own part of calcDt, so a caller needing date and
// time calls both. calcFnEnvReset restores names, hooks and preferences but leaves calcDt as it
// stands.
DateTime& calcDt = sysDateTime;

// Kept apart from the public tables because those get overwritten; calcFnEnvReset copies from
// here.
static const char* const fnMonthDefault[13] = {
    "", "January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"};
static const char* const fnShortMonthDefault[13] = {
    "", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char* const fnWeekdayDefault[7] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

const char* calcMonthNames[13] = {
    "", "January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"};
const char* calcShortMonthNames[13] = {
    "", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* calcWeekdayNames[7] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

static const char* fnNoMessage(int) { return nullptr; }

// The program's wall clock (a test clock governs it too).
static void fnClockLocal(CalcDateTime* out) {
  TimerClock t;
  sysClock.wall(&t);
  out->year = static_cast<int16_t>(t.year);
  out->month = static_cast<int16_t>(t.month);
  out->day = static_cast<int16_t>(t.day);
  out->hour = static_cast<int16_t>(t.hour);
  out->minute = static_cast<int16_t>(t.minute);
  out->second = static_cast<int16_t>(t.second);
  out->hundredths = 0;
}

static constexpr CalcFnPrefs fnPrefsDefault = {
    2, 0, 1905, {"d month yyyy", "dd/mm/yyyy", "yyyy-mm-dd"}, "$", 1};

CalcFnPrefs calcFnPrefs = fnPrefsDefault;
CalcFnHooks calcFnHooks = {fnNoMessage, fnClockLocal};

void calcFnEnvReset() {
  // Copies the pointers, not the texts; whatever the old entries pointed at is not freed.
  memcpy(calcMonthNames, fnMonthDefault, sizeof calcMonthNames);
  memcpy(calcShortMonthNames, fnShortMonthDefault, sizeof calcShortMonthNames);
  memcpy(calcWeekdayNames, fnWeekdayDefault, sizeof calcWeekdayNames);
  calcFnHooks.message = fnNoMessage;
  calcFnHooks.clock = fnClockLocal;
  calcFnPrefs = fnPrefsDefault;
}

void calcClockDate() {
  CalcDateTime now;
  calcFnHooks.clock(&now);
  calcDt.year = now.year;
  calcDt.month = now.month;
  calcDt.day = now.day;
}

int calcClockTime() {
  CalcDateTime now;
  calcFnHooks.clock(&now);
  calcDt.hour = now.hour;
  calcDt.minute = now.minute;
  calcDt.second = now.second;
  calcDt.hundredths = 0;
  return calcDt.hour;
}

int calcTimeFromFraction(double x) {
  // Half a second is added so that the later truncation rounds: 0.999999 is 86399.91 s, which
  // passes midnight and gives 00:00:00. The date fields do not move with it.
  x += 0.5 / 86400.0;
  // floor keeps the fraction non-negative for negative x: -0.25 gives 0.75, so 18:00:00.
  double f = x - std::floor(x);
  // An infinite or NaN x makes f NaN, whose conversion to long is undefined; such input becomes
  // midnight.
  long t = std::isfinite(f) ? static_cast<long>(f * 86400.0) : 0;
  // For x a hair below a whole number the subtraction can round f up to 1.0, which would give hour
  // 24.
  if (t < 0 || t >= 86400) t = 0;
  calcDt.second = static_cast<int16_t>(t % 60);
  t /= 60;
  calcDt.minute = static_cast<int16_t>(t % 60);
  calcDt.hour = static_cast<int16_t>(t / 60);
  calcDt.hundredths = 0;
  return calcDt.hour;
}

// Negatives are mirrored because floor(x + 0.5) alone takes -2.5 to -2 instead of -3.
double calcRounded(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

int calcIsLetter(unsigned char c) {
  // The unsigned parameter keeps the index within 0..255 for bytes above 127.
  if (chrClassTable) return (chrClassTable[c] & CHR_LETTER) != 0;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int calcIsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char calcLowerChar(unsigned char c) {
  if (chrLowerMap) return chrLowerMap[c];
  // Without a map, bytes above 127 come back unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

unsigned char calcUpperChar(unsigned char c) {
  if (chrUpperMap) return chrUpperMap[c];
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
