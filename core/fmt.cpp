// Number display formats for every module: format text to word, double to text,
// text into a field. Texts are built in a local buffer bounded by FMT_TEXT_MAX and
// only then copied or justified into the caller's buffer, so a huge value or a
// long currency text can never run past what the caller was promised.
#include "core/fmt.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/chartab.h"

FmtPrefs fmtPrefs = {'.', ',', "$", 0, {}};
uint16_t fmtLastAlign = FMT_LEFT;

// Our own format letters, by position: Left, Right, Centre, Parentheses, B (cr
// and db both), N (cr after negatives), F (star fill), Z (zero empty), M (money),
// %, E (exponent), H (histogram bar), S (separators), D (date), T (time).
static const char fmtDefaultLetters[] = "LRCPBNFZM%EHSDT";

void fmtPrefsReset() {
  std::memset(&fmtPrefs, 0, sizeof fmtPrefs);
  fmtPrefs.decimalSep = '.';
  fmtPrefs.thousandsSep = ',';
  std::strcpy(fmtPrefs.currency, "$");
  fmtPrefs.currencyAfter = 0;
}

// --- Fallbacks of the hooks -------------------------------------------------

static const char* fmtMsgTextFallback(int) { return nullptr; }

// Rounds to `places` decimals, halves away from zero. The value is first raised
// by five units in the last place so that a half written in decimal (1.005) that
// the double holds just below the half still rounds up.
static double fmtRoundFallback(double v, int places) {
  if (v == 0.0 || !std::isfinite(v)) return v;
  double x = v * (1.0 + 5.0 * std::ldexp(1.0, -52));
  int m = places < 0 ? -places : places;
  if (m > 308) return places < 0 ? 0.0 : v;
  double p = std::pow(10.0, m);
  double w = places < 0 ? x / p : x * p;
  if (std::fabs(w) >= 4503599627370496.0) return v;  // 2^52: no fraction left to round
  double r = w >= 0 ? std::ceil(w - 0.5) : std::floor(w + 0.5);
  return (places < 0 ? r * p : r / p) + 0.0;  // never -0.0
}

// "%.*g" of a value that is a short decimal, written without the general
// double writer: the first d (0 up to precision + 3) for which |v| times 10^d
// comes out whole and below 10^precision gives the decimal m / 10^d. With at
// most 14 digits the double lies far closer to that decimal than half a unit
// of its last digit, so it is the value rounded to the precision; from 1e-4 up
// "%g" writes it in plain notation without trailing zeros. -1 for any other
// value (zero, very small or large, more digits), left to the general writer.
static int fmtShortDecimal(double v, char* buf, size_t size, int precision) {
  static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                  1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  constexpr int kMostDigits = 14;
  if (precision > kMostDigits || size < 24) return -1;
  const double a = std::fabs(v);
  if (!(a >= 1e-4 && a < 1e14)) return -1;  // also NaN
  const double limit = kPow10[precision];
  int d = 0;
  double m = a;
  for (;;) {
    if (m >= limit) return -1;
    if (m == static_cast<double>(static_cast<int64_t>(m))) break;  // below 1e14 here
    if (++d > precision + 3) return -1;
    m = a * kPow10[d];
  }
  // Written from the right: the d fraction digits without their trailing
  // zeros, the point when any are left, the whole part, the sign.
  uint64_t w = static_cast<uint64_t>(m);
  int frac = d;
  while (frac > 0 && w % 10 == 0) {
    w /= 10;
    --frac;
  }
  char text[32];
  char* const end = text + sizeof text;
  char* p = end;
  for (int i = 0; i < frac; ++i, w /= 10) *--p = static_cast<char>('0' + w % 10);
  if (frac > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w);
  if (v < 0) *--p = '-';
  const size_t n = static_cast<size_t>(end - p);
  std::memcpy(buf, p, n);
  buf[n] = 0;
  return static_cast<int>(n);
}

int fmtGeneralText(double v, char* buf, size_t size, int precision) {
  if (!buf || size == 0) return -1;
  if (precision < 0) precision = 6;
  if (precision == 0) precision = 1;
  const int quick = fmtShortDecimal(v, buf, size, precision);
  if (quick >= 0) return quick;
  const std::to_chars_result r = std::to_chars(buf, buf + size - 1, v, std::chars_format::general, precision);
  if (r.ec != std::errc()) {
    buf[0] = 0;
    return -1;
  }
  *r.ptr = 0;
  return static_cast<int>(r.ptr - buf);
}

static void fmtFormatGFallback(double v, char* buf, int digits) {
  if (!std::isfinite(v)) {
    std::strcpy(buf, "*");
    return;
  }
  int n = fmtGeneralText(v, buf, FMT_BUF_SIZE, digits);
  if (n <= 0) {
    std::strcpy(buf, "*");
    return;
  }
  if (buf[n - 1] < '0' || buf[n - 1] > '9') buf[--n] = 0;
  if (char* dot = std::strchr(buf, '.')) *dot = fmtPrefs.decimalSep;
}

// Year, month and day of a serial day number (1 is 1 January 1900, proleptic
// Gregorian calendar), through the days counted from 1 March of year 0.
static void fmtSerialToDate(long serial, int* y, int* m, int* d) {
  long z = serial + 693900;  // days since 0000-03-01
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// Dates as year-month-day (the preferences' patterns need the evaluator's date
// pictures), times as the evaluator writes them: hh:mm:ss, with A or P on the
// 12-hour clock. Day numbers outside years 1-9999 give "*".
static int fmtDateTimeFallback(char* buf, double v, int kind) {
  if (!std::isfinite(v) || v < -693594.0 || v >= 2958465.0) return std::snprintf(buf, FMT_BUF_SIZE, "*");
  if (kind == FMT_K_TIME12 || kind == FMT_K_TIME24) {
    double x = v + 0.5 / 86400.0;
    long t = static_cast<long>((x - std::floor(x)) * 86400.0);
    int sec = static_cast<int>(t % 60), min = static_cast<int>(t / 60 % 60), hour = static_cast<int>(t / 3600);
    if (kind == FMT_K_TIME24) return std::snprintf(buf, FMT_BUF_SIZE, "%02d:%02d:%02d", hour, min, sec);
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return std::snprintf(buf, FMT_BUF_SIZE, "%02d:%02d:%02d%c", h12, min, sec, hour < 12 ? 'A' : 'P');
  }
  int y, m, d;
  fmtSerialToDate(static_cast<long>(std::floor(v)), &y, &m, &d);
  return std::snprintf(buf, FMT_BUF_SIZE, "%04d-%02d-%02d", y, m, d);
}

FmtHooks fmtHooks = {fmtMsgTextFallback, fmtRoundFallback, fmtFormatGFallback, fmtDateTimeFallback};

void fmtHooksReset() {
  fmtHooks = {fmtMsgTextFallback, fmtRoundFallback, fmtFormatGFallback, fmtDateTimeFallback};
}

// --- Letters and the parser -------------------------------------------------

const char* fmtLetters() {
  const char* t = fmtHooks.msgText(FMT_LETTERS_MSG);
  if (t && std::strlen(t) >= FMT_LETTER_COUNT) return t;
  return fmtDefaultLetters;
}

static unsigned char fmtUpper(unsigned char c) {
  if (chrUpperMap) return chrUpperMap[c];
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

static bool fmtIsDigit(char c) { return c >= '0' && c <= '9'; }

// Position 1-15 of `c` among the letters, ignoring case; 0 when it is none.
static int fmtLetterIndex(const char* letters, char c) {
  unsigned char u = fmtUpper(static_cast<unsigned char>(c));
  for (int k = 0; k < FMT_LETTER_COUNT; ++k)
    if (fmtUpper(static_cast<unsigned char>(letters[k])) == u) return k + 1;
  return 0;
}

// Reads a run of digits at *p (advancing it): its value, capped at 9999 so that
// a long run cannot overflow, and its length.
static int fmtDigitRun(const char** p, int* len) {
  int v = 0, n = 0;
  for (; fmtIsDigit(**p); ++*p, ++n) {
    v = v * 10 + (**p - '0');
    if (v > 9999) v = 9999;
  }
  *len = n;
  return v;
}

enum FmtLetterKind { FL_ALIGN, FL_SIGN, FL_BIT, FL_KIND, FL_DATE, FL_TIME };

// What each letter does, by position.
static const struct {
  uint8_t what;
  uint16_t bits;  // alignment, sign style, flag bit or kind
} fmtLetterTable[FMT_LETTER_COUNT] = {
    {FL_ALIGN, FMT_LEFT},          // 1 left, may take a width
    {FL_ALIGN, FMT_RIGHT},         // 2 right, may take a width
    {FL_ALIGN, FMT_CENTRE},        // 3 centred, may take a width
    {FL_SIGN, FMT_SIGN_PAREN},     // 4 negatives in parentheses
    {FL_SIGN, FMT_SIGN_CRDB},      // 5 "cr" and "db"
    {FL_SIGN, FMT_SIGN_CR},        // 6 "cr" after negatives
    {FL_BIT, FMT_STARFILL},        // 7 "*" fill
    {FL_BIT, FMT_ZEROEMPTY},       // 8 zero shows empty
    {FL_KIND, FMT_K_CURRENCY},     // 9 currency
    {FL_KIND, FMT_K_PERCENT},      // 10 percent
    {FL_KIND, FMT_K_SCIENTIFIC},   // 11 scientific
    {FL_KIND, FMT_K_BAR},          // 12 bar
    {FL_BIT, FMT_THOUSANDS},       // 13 thousands separators
    {FL_DATE, FMT_K_DATE1},        // 14 then 1, 2 or 3: date pattern
    {FL_TIME, FMT_K_TIME12},       // 15 then 1 or 2: 12- or 24-hour time
};

int fmtParseSpec(const char* text, uint16_t* word, const char** rest) {
  if (rest) *rest = nullptr;
  if (!text || !word) return -1;
  const char* letters = fmtLetters();
  unsigned w = 0;
  int width = 0, places = -1, len;
  bool kindGiven = false;
  const char* stop = nullptr;
  for (const char* p = text; *p && !stop;) {
    if (fmtIsDigit(*p)) {
      // Decimal places: one digit, or two digits making 10 to 15 (a leading 0
      // just means the digit after it).
      int v = fmtDigitRun(&p, &len);
      if (len > 2 || v > 15) return -1;
      places = v;
      continue;
    }
    int k = fmtLetterIndex(letters, *p++);
    if (!k) return -1;
    uint16_t bits = fmtLetterTable[k - 1].bits;
    switch (fmtLetterTable[k - 1].what) {
      case FL_ALIGN:
        w = (w & ~FMT_ALIGN) | bits;
        if (fmtIsDigit(*p)) {
          width = fmtDigitRun(&p, &len);
          if (width > 255) return -1;
        }
        break;
      case FL_SIGN:
        w = (w & ~FMT_SIGN) | bits;
        break;
      case FL_BIT:
        w |= bits;
        break;
      case FL_KIND:
        w = (w & ~FMT_KIND) | (bits << 4);
        kindGiven = true;
        break;
      case FL_DATE:
        if (*p >= '1' && *p <= '3') {
          w = (w & ~FMT_KIND) | ((bits + (*p++ - '1')) << 4);
          kindGiven = true;
        } else {
          stop = p;  // a date picture of the caller's follows
        }
        break;
      case FL_TIME:
        if (*p != '1' && *p != '2') return -1;
        w = (w & ~FMT_KIND) | ((bits + (*p++ - '1')) << 4);
        kindGiven = true;
        break;
    }
  }
  if (places >= 0) {
    w = (w & ~FMT_PLACES) | static_cast<unsigned>(places);
    if (!kindGiven) w = (w & ~FMT_KIND) | (FMT_K_FIXED << 4);
  }
  if ((w & FMT_SIGN) && !(w & FMT_KIND)) return -1;
  *word = static_cast<uint16_t>(w);
  if (rest) *rest = stop;
  return width;
}

// --- The formatter ------------------------------------------------------------

// 1 when the magnitude is too large for fixed notation: the top 16 bits of the
// double without the sign exceed 0x42A0 (at least 17 * 2^39); also inf and NaN.
static int fmtBigExp(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return ((bits >> 48) & 0x7FFF) > 0x42A0;
}

// A text under construction, never longer than FMT_TEXT_MAX.
struct FmtText {
  char s[FMT_BUF_SIZE];
  int n;
};

static void fmtAdd(FmtText* t, const char* s, int len) {
  if (len > FMT_TEXT_MAX - t->n) len = FMT_TEXT_MAX - t->n;
  if (len <= 0) return;
  std::memcpy(t->s + t->n, s, len);
  t->n += len;
  t->s[t->n] = 0;
}
static void fmtAdd(FmtText* t, const char* s) { fmtAdd(t, s, static_cast<int>(std::strlen(s))); }
static void fmtRepeat(FmtText* t, char c, int count) {
  for (int i = 0; i < count && t->n < FMT_TEXT_MAX; ++i) t->s[t->n++] = c;
  t->s[t->n] = 0;
}

// Digits of the magnitude `a` with d places, the preferences' decimal separator
// and, with `group`, the thousands separator in the leading run of integer digits.
// Returns 1 when the digits hold something other than 0.
static int fmtDigits(char* out, double a, int d, bool expo, bool group) {
  char raw[FMT_BUF_SIZE];
  int n = std::snprintf(raw, sizeof raw, expo ? "%.*e" : "%.*f", d, a);
  if (n < 0 || n >= static_cast<int>(sizeof raw)) n = 0;
  raw[n] = 0;
  int run = 0;
  while (fmtIsDigit(raw[run])) ++run;
  int o = 0, nonZero = 0;
  bool inExponent = false;
  for (int i = 0; i < n; ++i) {
    char c = raw[i];
    if (c == 'e') inExponent = true;
    if (c >= '1' && c <= '9' && !inExponent) nonZero = 1;
    if (group && i > 0 && i < run && (run - i) % 3 == 0) out[o++] = fmtPrefs.thousandsSep;
    out[o++] = c == '.' ? fmtPrefs.decimalSep : c;
  }
  out[o] = 0;
  return nonZero;
}

// Kinds 1-9. Returns the number of trailing fill characters that right alignment
// adds, or -1 when the zero-empty rule gave an empty text.
static int fmtFixedKinds(FmtText* t, double v, unsigned word) {
  int kind = (word & FMT_KIND) >> 4, d = word & FMT_PLACES;
  unsigned sign = word & FMT_SIGN;
  bool neg = v < 0;
  double a = std::fabs(v);
  if (kind == FMT_K_PERCENT) a *= 100.0;
  if (kind != FMT_K_SCIENTIFIC) {
    double r = fmtHooks.roundDecimals(a, d);
    if (std::isfinite(r)) a = std::fabs(r);
  }
  if (!std::isfinite(a)) {
    fmtAdd(t, "*");  // no digits can show it
    return 0;
  }
  bool expo = kind == FMT_K_SCIENTIFIC || fmtBigExp(a);
  char digits[2 * FMT_BUF_SIZE];
  // A value that shows as nothing but zeros is zero: never "-0.00", and empty
  // with the zero-empty bit.
  if (!fmtDigits(digits, a, d, expo, word & FMT_THOUSANDS)) {
    if (word & FMT_ZEROEMPTY) return -1;
    neg = false;
  }
  const char* suffix = "";
  if (sign == FMT_SIGN_CR && neg) suffix = "cr";
  if (sign == FMT_SIGN_CRDB) suffix = neg ? "cr" : "db";
  if (sign == FMT_SIGN_PAREN && neg) suffix = ")";
  if (neg && sign == 0) fmtAdd(t, "-");
  if (neg && sign == FMT_SIGN_PAREN) fmtAdd(t, "(");
  bool currency = kind == FMT_K_CURRENCY;
  int curLen = static_cast<int>(strnlen(fmtPrefs.currency, sizeof fmtPrefs.currency - 1));
  if (currency && !fmtPrefs.currencyAfter) fmtAdd(t, fmtPrefs.currency, curLen);
  fmtAdd(t, digits);
  if (currency && fmtPrefs.currencyAfter) fmtAdd(t, fmtPrefs.currency, curLen);
  if (kind == FMT_K_PERCENT) fmtAdd(t, "%");
  fmtAdd(t, suffix);
  if (sign == FMT_SIGN_CR && !neg) return 2;  // as wide as "cr"
  if (*suffix || kind == FMT_K_PERCENT || (currency && fmtPrefs.currencyAfter && curLen)) return 0;
  return 1;
}

int fmtGeneralFit(char* buf, double v, int width) {
  FmtText t;
  t.n = 0;
  t.s[0] = 0;
  if (width > FMT_TEXT_MAX) width = FMT_TEXT_MAX;
  char tmp[FMT_BUF_SIZE];
  // Fewer digits than the field minus one must be tried: one third is
  // "0.3333333" in nine characters, which width - 1 digits would never fit.
  for (int digits = width > 0 && width < 15 ? width : 15; digits >= 1; --digits) {
    tmp[0] = 0;
    fmtHooks.formatG(v, tmp, digits);
    tmp[FMT_TEXT_MAX] = 0;
    if (tmp[0] == '*') {  // the writer cannot show it at all: one "*" more
      fmtAdd(&t, tmp);
      fmtAdd(&t, "*");
      break;
    }
    if (width <= 0 || static_cast<int>(std::strlen(tmp)) <= width) {
      fmtAdd(&t, tmp);
      break;
    }
  }
  if (!t.n) fmtRepeat(&t, '*', width);
  std::memcpy(buf, t.s, static_cast<size_t>(t.n) + 1);
  return t.n;
}

char* fmtNumber(char* buf, double v, unsigned word, int width) {
  FmtText t;
  t.n = 0;
  t.s[0] = 0;
  v += 0.0;  // -0.0 becomes 0.0
  int kind = (word & FMT_KIND) >> 4;
  const bool right = (word & FMT_ALIGN) == FMT_RIGHT;
  int trail = 1;       // fill characters after the text under right alignment
  bool stars = false;  // nothing fits the field: it shows "*" signs
  if (kind >= FMT_K_DATE1 && kind != FMT_K_BAR) {
    char tmp[FMT_BUF_SIZE];
    tmp[0] = 0;
    if (fmtHooks.dateTime(tmp, v, kind) < 0) tmp[0] = 0;
    tmp[FMT_TEXT_MAX] = 0;
    fmtAdd(&t, tmp);
  } else if (kind == FMT_K_BAR) {
    // k = v truncated; NaN and magnitudes that no row can show count as too many.
    long k = std::fabs(v) < 1e6 ? static_cast<long>(v) : 100000;
    long count = k == 0 ? 1 : (k < 0 ? -k : k);
    long limit = width > 0 && width < FMT_TEXT_MAX ? width : FMT_TEXT_MAX;
    if (count > limit)
      fmtRepeat(&t, '*', static_cast<int>(limit));
    else
      fmtRepeat(&t, k > 0 ? '+' : (k < 0 ? '-' : '.'), static_cast<int>(count));
  } else if ((word & FMT_ZEROEMPTY) && v == 0.0) {
    trail = 0;
  } else if (kind == FMT_K_GENERAL) {
    // Under right alignment the blank after the number is part of its field,
    // so the digits are rounded to what fits before it.
    t.n = fmtGeneralFit(t.s, v, width > 0 && right ? width - 1 : width);
    if (t.s[0] == '*') {
      trail = 0;
      // Nothing fits: "*" signs, as with any other format.
      stars = width > 0;
    }
  } else {
    trail = fmtFixedKinds(&t, v, word);
    if (trail < 0) {
      t.n = 0;
      t.s[0] = 0;
      trail = 0;
    }
  }
  // The fill after a right-aligned number keeps it off the column to its
  // right: a text that fits only without it shows as "*" signs, which keep
  // the blank after them too (a field of one character has no room for it).
  const char fill = (word & FMT_STARFILL) ? '*' : ' ';
  if (right) fmtRepeat(&t, fill, trail);
  if (width > 0 && (stars || t.n > width)) {
    t.n = 0;
    fmtRepeat(&t, '*', right && width > 1 ? width - 1 : width);
    if (right && width > 1) fmtRepeat(&t, fill, 1);
  }
  if (width > 0) return fmtJustify(buf, t.s, t.n, word, width);
  std::memcpy(buf, t.s, t.n + 1);
  return buf;
}

char* fmtJustify(char* buf, const char* text, int len, unsigned word, int n) {
  if (n < 0) return buf;
  if (len < 0 || !text) len = 0;
  unsigned align = word & FMT_ALIGN;
  if (align == 0) align = FMT_LEFT;
  fmtLastAlign = static_cast<uint16_t>(align);
  if (len > n) {
    std::memset(buf, '*', n);
  } else {
    int off = align == FMT_RIGHT ? n - len : (align == FMT_CENTRE ? (n - len) / 2 : 0);
    char fill = (word & FMT_STARFILL) ? '*' : ' ';
    std::memmove(buf + off, text, len);  // first, since the text may lie in buf
    std::memset(buf, fill, off);
    std::memset(buf + off + len, fill, n - off - len);
  }
  buf[n] = 0;
  return buf;
}
