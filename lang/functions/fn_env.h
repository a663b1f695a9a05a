// What the function library takes from the rest of the program: the shared
// date-time record, the user's number and date preferences, the month and
// weekday names, message texts and the clock. Each starts at a plain fallback;
// start-up (and the owning layers) overwrite them. Callers never cache them.
#pragma once
#include <cstdint>

#include "core/timer.h"

// The shared date-time record of the core (seven signed 16-bit fields): the
// calendar routines read and write it instead of taking arguments, and the
// file services leave a file's date in it.
using CalcDateTime = DateTime;
extern DateTime& calcDt;

// Preferences the functions read (set from the system preferences at start-up;
// the decimal separator is mathDecimalSep of the number helpers).
struct CalcFnPrefs {
  int dateOrder;             // numeric date input: 1 m-d-y, 2 d-m-y, 3 y-m-d
  int timeForm;              // 1: 12-hour clock
  int centuryPivot;          // a year; only its last two digits count
  char datePattern[3][64];   // date patterns 1, 2 and 3 (picture words)
  char currency[16];         // currency symbol
  int currencyPrefix;        // 1: symbol before the number
};
extern CalcFnPrefs calcFnPrefs;

// Month names (1..12, entry 0 empty), short month names and weekday names
// (0 Sunday). Start-up points them at the loaded string table.
extern const char* calcMonthNames[13];
extern const char* calcShortMonthNames[13];
extern const char* calcWeekdayNames[7];

// Message numbers the library reads.
enum : int {
  CALC_MSG_PICTURE_WORDS = 32809,  // eleven date picture words, blank separated
  CALC_MSG_REF_LETTERS = 32815,    // row letter, column letter of reference text
};

// Hooks filled by upper layers; fallbacks: no message (built-in texts), the C
// library's local time.
struct CalcFnHooks {
  const char* (*message)(int number);  // text of a message, or null
  void (*clock)(CalcDateTime* out);    // all seven fields from the clock
};
extern CalcFnHooks calcFnHooks;

// Puts the fallbacks back into the hooks and the preferences.
void calcFnEnvReset();

// Clock services on calcDt (the clock has whole seconds: hundredths become 0).
// They mirror the core's date services and go to them once those are linked in.
void calcClockDate();                  // year, month, day
int calcClockTime();                   // hour, minute, second; returns the hour
int calcTimeFromFraction(double x);    // time fields from the fraction of x,
                                       // rounded to the second; returns the hour
double calcRounded(double x);          // nearest whole number, halves away from 0

// Character classes and case through the loaded character tables; before they
// are loaded, plain ASCII rules.
int calcIsLetter(unsigned char c);
int calcIsDigitChar(unsigned char c);
unsigned char calcLowerChar(unsigned char c);
unsigned char calcUpperChar(unsigned char c);
