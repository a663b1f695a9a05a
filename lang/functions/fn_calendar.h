// The program's one calendar: serial day numbers (1 = 1 January 1900, 1900 not
// a leap year, proleptic Gregorian), day fractions, reading and writing dates
// and times as text. The routines work on the shared record calcDt. Serial
// numbers must stay exactly as here: stored files and formulas rely on them.
#pragma once
#include <cstddef>
#include <cstdint>

// Kind of the last date text read: 0 none, 1 month in letters, 2 numeric.
extern int calcDateTextKind;
// Set by calcParseTime when the text carried an am/pm mark.
extern int calcTime12Flag;

enum : int { CALC_DATE_TEXT_MAX = 255 };  // a date text: 254 characters and the 0

int calcIsLeapYear();                 // year field of calcDt
int calcWidenYear(int year);          // the century pivot rule
int calcDateValid();                  // 1: date fields valid or all 0
int calcTimeValid();                  // 1: hour 0-23, minute 0-59, second 0-59
long calcDateToSerial();
void calcSerialToDate(long n);
double calcTimeToDayFraction();

// Reading text. 0 means invalid: a date text fails as an invalid date (22),
// a time text as an invalid time (23); the caller raises the error.
int calcParseDate(const char* text);
int calcParseDateNumeric(const char* text);
int calcParseDateNamed(const char* text);
int calcParseTime(const char* text);

// Writing text into out (at least CALC_DATE_TEXT_MAX bytes); returns the length.
int calcFormatDate(char* out, const char* pattern);
// Month (1..12), short month and weekday (0 Sunday..6) names: the start-up
// date-name lists, or the built-in English names while those are absent.
const char* calcMonthName(int month);
const char* calcShortMonthName(int month);
const char* calcWeekdayName(int weekday);
int calcFormatDatePref1(char* out);
int calcFormatDatePref2(char* out);
int calcFormatDatePref3(char* out);
int calcFormatTime12(char* out);  // "hh:mm:ssA" / "P"; out of at least 16 bytes
int calcFormatTime24(char* out);
int calcTodayText(char* out);     // today's date into calcDt, pattern 2
int calcNowTimeText(char* out);   // the clock's time, 12 or 24 hours by preference

int calcPictureMatch(const char* text, const char* word, size_t n);
