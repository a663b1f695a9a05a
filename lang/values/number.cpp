// Number helpers: tolerant comparison, reading with the configured decimal
// separator, rounding to decimals, general format. The comparison is by exponent
// field on purpose: values of different binary exponents are never "equal".
#include "lang/values/number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fmt.h"
#include "lang/values/lchars.h"
#include "lang/values/value.h"

char mathDecimalSep = '.';
const char* mathParseEnd;

int mathCompare(const CalcValue* cell) { return mathCompareNum(cell[0].v.num, cell[1].v.num); }

// Reads a decimal number with '.' as the separator: blanks, sign, digits, point,
// digits, exponent. No digits at all gives 0.0.
static double mathParseDot(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
  }
  if (!digits) {
    mathParseEnd = text;
    return 0.0;
  }
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  // The number's own characters are converted whole, however many digits or
  // leading zeros it has: a copy cut short would read another number. (The
  // copy keeps strtod from reading on into forms such as "0x" that are no
  // decimal number.)
  size_t n = static_cast<size_t>(p - start);
  mathParseEnd = p;
  char small[128];
  if (n < sizeof small) {
    std::memcpy(small, start, n);
    small[n] = 0;
    return std::strtod(small, nullptr);
  }
  std::string whole(start, n);
  return std::strtod(whole.c_str(), nullptr);
}

double mathParseNumber(char* text) {
  if (!text) return 0.0;
  if (mathDecimalSep == '.') return mathParseDot(text);
  char* dot = std::strchr(text, '.');
  char* comma = std::strchr(text, ',');
  if (dot) *dot = ',';
  if (comma) *comma = '.';
  double x = mathParseDot(text);
  if (dot) *dot = '.';
  if (comma) *comma = ',';
  return x;
}

double mathRoundDecimals(double x, double n) {
  if (x == 0.0) return 0.0;
  double given = x;
  // The fuzz lifts a value a few units of its last place so that 2.675 rounds
  // as written; at the largest numbers it would overflow, and they are whole
  // numbers with no fraction for it to help, so they are scaled as they are.
  double fuzzed = x * (1.0 + 5.0 * std::ldexp(1.0, -52));
  if (std::isfinite(fuzzed)) x = fuzzed;
  long k = (n > -1e9 && n < 1e9) ? static_cast<long>(n) : (n > 0 ? 400 : -400);
  unsigned long m = static_cast<unsigned long>(k < 0 ? -k : k);
  if (m > 400) m = 400;  // beyond this the power is infinite or 1 anyway
  // The power of ten from the library, within half a unit of its last place:
  // squaring and multiplying by ten piles up an error of several units at the
  // far ends (round(1.7976931348623157e308, -300) came out 12 units high).
  double p = std::pow(10.0, static_cast<double>(m));
  // More decimals than a double holds leave x as it is; more tens than it can
  // reach round it to 0 (the plain formula would give inf / inf, not a number).
  if (std::isinf(p)) return k > 0 ? given : 0.0;
  double w = k < 0 ? x / p : x * p;
  // A value too large to carry that many decimals (scaled, it has no fraction
  // left, or it overflows) has none to round: it comes back as it is.
  if (k > 0 && !(std::fabs(w) < 4503599627370496.0)) return given;  // 2^52
  if (!std::isfinite(w)) return given;
  // + 0.0: a small positive value rounds to 0, never to -0 (ceil(-0.2) is -0).
  double r = (w >= 0 ? std::ceil(w - 0.5) : std::floor(w + 0.5)) + 0.0;
  double out = k < 1 ? r * p : r / p;
  return std::isfinite(out) ? out : given;
}

// GCC 12 reports a possible cut in the snprintf calls below, but every result
// is checked and the precision lowered until the text fits.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
char* mathFormatGTo(double x, char* buffer, size_t size, int precision) {
  if (!buffer || size == 0) return buffer;
  // Infinity and not-a-number are written whole; a zero never has a minus.
  if (!std::isfinite(x)) {
    std::snprintf(buffer, size, "%s", std::isnan(x) ? "nan" : x < 0 ? "-inf" : "inf");
    return buffer;
  }
  if (x == 0.0) x = 0.0;
  // "%.*g" writes at most the digits and sign, point and exponent ("e-308"):
  // a precision that would not fit is lowered, so the text is never cut and
  // always reads back as the number it shows.
  int most = size > 9 ? static_cast<int>(size - 9) : 1;
  if (precision > most) precision = most;
  // The fast writer of the same text first; a text that does not fit goes
  // the printf way below.
  if (precision < 1 || fmtGeneralText(x, buffer, size, precision) < 0) {
    int n = std::snprintf(buffer, size, "%.*g", precision, x);
    while (n >= static_cast<int>(size) && precision > 1) n = std::snprintf(buffer, size, "%.*g", --precision, x);
  }
  size_t len = std::strlen(buffer);
  if (len && buffer[len - 1] == '.') buffer[len - 1] = 0;
  mathLocalDecimal(buffer);
  return buffer;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

char* mathFormatG(double x, char* buffer, int precision) { return mathFormatGTo(x, buffer, MATH_G_SIZE, precision); }

void mathLocalDecimal(char* text) {
  if (mathDecimalSep == '.') return;
  char* dot = std::strchr(text, '.');
  if (dot) *dot = mathDecimalSep;
}

