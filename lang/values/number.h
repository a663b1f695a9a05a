// Number helpers of the whole program: comparison with a tolerance, reading
// numbers with the configured decimal separator, rounding to decimals, general
// format. mathParseNumber may change the text for a moment and puts it back.
#pragma once
#include <cstddef>
#include "core/str.h"  // mathIsInf
#include <cstdint>
#include <cstring>

struct CalcValue;

extern char mathDecimalSep;       // '.' (default) or ','
extern const char* mathParseEnd;  // after the last number read

// Compares the number of the cell with the number of the cell above it.
int mathCompare(const CalcValue* cell);
// The same on two doubles: equal when they share the exponent field and differ
// by less than 2^-44 of it.
inline int mathCompareNum(double a, double b) {
  double d = a - b;
  uint64_t ba, bb, bd;
  std::memcpy(&ba, &a, 8);
  std::memcpy(&bb, &b, 8);
  std::memcpy(&bd, &d, 8);
  unsigned ea = static_cast<unsigned>(ba >> 48) & 0x7FF0u;
  if (ea == (static_cast<unsigned>(bb >> 48) & 0x7FF0u) &&
      static_cast<int>(ea) - static_cast<int>(static_cast<unsigned>(bd >> 48) & 0x7FF0u) > 704)
    return 0;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}
double mathParseNumber(char* text);
double mathRoundDecimals(double x, double n);
// x in general format ("%.*g" with precision significant digits, a last
// character that is no digit dropped, the configured decimal separator) into
// a buffer of size bytes: the precision is lowered as far as needed for the
// whole text, exponent included, to fit. mathFormatG takes MATH_G_SIZE bytes.
enum { MATH_G_SIZE = 64 };
char* mathFormatGTo(double x, char* buffer, size_t size, int precision);
char* mathFormatG(double x, char* buffer, int precision);
void mathLocalDecimal(char* text);
