// Display formats: the parser's letters, digits and widths, the formatter's kinds,
// signs, separators and alignment fill, and the justifier. The letters here are
// the built-in ones (message 32812 is not loaded) unless a test installs its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/fmt.h"

namespace {

class Fmt : public ::testing::Test {
 protected:
  void SetUp() override {
    fmtPrefsReset();
    fmtHooksReset();
  }
  void TearDown() override {
    fmtPrefsReset();
    fmtHooksReset();
  }
};

std::string num(double v, unsigned word, int width = 0) {
  char buf[FMT_BUF_SIZE + 64];
  std::memset(buf, 'X', sizeof buf);
  fmtNumber(buf, v, word, width);
  return buf;
}

}  // namespace

TEST_F(Fmt, ParsesLettersDigitsAndWidths) {
  static const struct {
    const char* text;
    int width;
    unsigned word;
  } cases[] = {
      {"2", 0, 0x0012},       // places alone make the kind fixed
      {"2R12", 12, 0x8012},   // right, width 12
      {"R122", 122, 0x8000},  // every digit after an alignment letter is the width
      {"r255", 255, 0x8000},  // letters ignore case; 255 is the widest field
      {"C20", 20, 0xC000},
      {"LR", 0, 0x8000},      // a later alignment replaces the earlier one
      {"P2", 0, 0x1812},      // parentheses need a kind, here fixed
      {"PN2", 0, 0x0812},     // a later sign style replaces the earlier one
      {"B2", 0, 0x1012},
      {"12", 0, 0x001C},      // two digits: 10 to 15 places
      {"15", 0, 0x001F},
      {"05", 0, 0x0015},      // a leading 0 is just a leading 0
      {"%1", 0, 0x0041},
      {"M2S", 0, 0x0132},     // currency, 2 places, thousands
      {"E3", 0, 0x0023},
      {"ME%", 0, 0x0040},     // the last kind letter wins
      {"H", 0, 0x00D0},
      {"FZ", 0, 0x0600},
      {"D1", 0, 0x00A0},
      {"d3", 0, 0x00C0},
      {"T1", 0, 0x00E0},
      {"T2R8", 8, 0x80F0},
      {"", 0, 0x0000},
  };
  for (const auto& c : cases) {
    uint16_t w = 0xBEEF;
    const char* rest = "not cleared";
    EXPECT_EQ(fmtParseSpec(c.text, &w, &rest), c.width) << c.text;
    EXPECT_EQ(w, c.word) << c.text;
    EXPECT_EQ(rest, nullptr) << c.text;
  }
}

TEST_F(Fmt, RejectsBadFormatsAndKeepsTheWord) {
  static const char* const bad[] = {
      "P",     // sign style without a kind
      "PDx",   // the same, parsing stopped at a date picture
      "R300",  // width above 255
      "R99999999999",
      "16",    // 16-19 places do not fit the word
      "123",   // a run of three digits
      "T",     // time letter needs 1 or 2
      "T3",
      "?",     // not a letter of the format language
      "2 R",   // nor is a blank
  };
  for (const char* text : bad) {
    uint16_t w = 0xBEEF;
    EXPECT_EQ(fmtParseSpec(text, &w, nullptr), -1) << text;
    EXPECT_EQ(w, 0xBEEF) << text;
  }
}

TEST_F(Fmt, DateLetterWithoutDigitStopsAtThePicture) {
  uint16_t w = 0xBEEF;
  const char* rest = nullptr;
  const char* text = "R10Ddd/mm/yy";
  EXPECT_EQ(fmtParseSpec(text, &w, &rest), 10);
  EXPECT_EQ(w, 0x8000);  // kind 0: the caller formats the picture
  EXPECT_EQ(rest, text + 4);
  // At the very end the picture is empty: still a success, the rest at the end.
  EXPECT_EQ(fmtParseSpec("D", &w, &rest), 0);
  EXPECT_EQ(w, 0x0000);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(*rest, 0);
}

TEST_F(Fmt, LettersComeFromTheMessage) {
  fmtHooks.msgText = [](int n) -> const char* { return n == FMT_LETTERS_MSG ? "abcdefghijklmno" : nullptr; };
  uint16_t w = 0;
  EXPECT_EQ(fmtParseSpec("B12", &w, nullptr), 12);  // letter 2 is now b
  EXPECT_EQ(w, 0x8000);
  EXPECT_EQ(fmtParseSpec("n1", &w, nullptr), 0);  // letter 14 then 1: date 1
  EXPECT_EQ(w, 0x00A0);
  EXPECT_EQ(fmtParseSpec("R", &w, nullptr), -1);
  // A message too short to hold every letter leaves the built-in letters.
  fmtHooks.msgText = [](int) -> const char* { return "ab"; };
  EXPECT_EQ(fmtParseSpec("R4", &w, nullptr), 4);
}

TEST_F(Fmt, FixedKindsSignsAndSeparators) {
  static const struct {
    double v;
    unsigned word;
    int width;
    const char* text;
  } cases[] = {
      {1234567.891, 0x0112, 0, "1,234,567.89"},
      {-1234567.891, 0x0112, 0, "-1,234,567.89"},
      {999.0, 0x0110, 0, "999"},
      {1000.0, 0x0110, 0, "1,000"},
      {-0.004, 0x0012, 0, "0.00"},   // never a negative zero
      {-0.004, 0x0412, 0, ""},       // zero shows empty
      {0.0, 0x0412, 0, ""},
      {0.004, 0x0412, 0, ""},
      {1.005, 0x0012, 0, "1.01"},    // halves away from zero
      {2.5, 0x0010, 0, "3"},
      {-2.5, 0x0010, 0, "-3"},
      {-5, 0x9810, 6, "   (5)"},     // parentheses, right: digits line up
      {5, 0x9810, 6, "    5 "},
      {-5, 0x8810, 5, "  5cr"},      // cr after negatives
      {5, 0x8810, 5, "  5  "},       // as wide as "cr"
      {-5, 0x1010, 0, "5cr"},
      {5, 0x1010, 0, "5db"},
      {-0.001, 0x1012, 0, "0.00db"}, // rounded to zero: not a negative
      {5, 0x8010, 4, "  5 "},
      {5, 0x8810, 1, "*"},           // a text whose fill does not fit after it
      {1234.5678, 0x8000, 8, "1234.57 "},  // general: digits to fit before the blank
      {5, 0x8210, 4, "**5*"},        // star fill, also after the digits
      {0.125, 0x0041, 0, "12.5%"},
      {-0.125, 0x1841, 0, "(12.5%)"},
      {0.125, 0x8041, 7, "  12.5%"}, // no fill after a percent sign
      {1234.5, 0x0132, 0, "$1,234.50"},
      {-3, 0x1830, 0, "($3)"},
      {-3, 0x0030, 0, "-$3"},
      {12345, 0x0022, 0, "1.23e+04"},
      {-12345, 0x0022, 0, "-1.23e+04"},
      {9345848836095.0, 0x0010, 0, "9345848836095"},  // largest fixed
      {9345848836096.0, 0x0010, 0, "9e+12"},          // too large: exponent
      {123456.0, 0x0012, 5, "*****"},                 // does not fit its field
      {123456.0, 0x8012, 10, "123456.00 "},           // right: the blank after it fits too
      {123456.0, 0x8012, 9, "******** "},             // right: the blank does not fit
      {0.125, 0x8041, 5, "12.5%"},                    // a percent sign takes the blank's place
      {INFINITY, 0x0012, 0, "*"},
      {NAN, 0x0112, 0, "*"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(num(c.v, c.word, c.width), c.text) << c.v << " word " << std::hex << c.word;
}

TEST_F(Fmt, SeparatorsAndCurrencyFollowThePreferences) {
  fmtPrefs.decimalSep = ',';
  fmtPrefs.thousandsSep = '.';
  EXPECT_EQ(num(1234567.891, 0x0112), "1.234.567,89");
  EXPECT_EQ(num(0.5, 0x0000), "0,5");  // general numbers too
  fmtPrefs.thousandsSep = ' ';
  std::strcpy(fmtPrefs.currency, " kr");
  fmtPrefs.currencyAfter = 1;
  EXPECT_EQ(num(1234.5, 0x0132), "1 234,50 kr");
  EXPECT_EQ(num(-2, 0x0830), "2 krcr");     // currency before the suffix
  EXPECT_EQ(num(2, 0x8030, 6), "  2 kr");   // no fill after a trailing currency
  // A currency text that fills its record without an end shows its 15 characters.
  std::memset(fmtPrefs.currency, 'c', sizeof fmtPrefs.currency);
  fmtPrefs.currencyAfter = 0;
  EXPECT_EQ(num(1, 0x0030), std::string(15, 'c') + "1");
}

TEST_F(Fmt, GeneralNumbersUseTheWidthForDigits) {
  EXPECT_EQ(num(1.0 / 3, 0x0000), "0.333333333333333");
  EXPECT_EQ(num(1234.5678, 0x0000, 6), "1234.6");
  EXPECT_EQ(num(2.5, 0x8000, 6), "  2.5 ");
  EXPECT_EQ(num(-0.0, 0x0000), "0");
  EXPECT_EQ(num(0.0, 0x0400), "");
  fmtHooks.formatG = [](double, char* buf, int) { std::strcpy(buf, "*"); };
  EXPECT_EQ(num(1e300, 0x8000, 4), "*** ");  // nothing fits: stars, and the blank after them
  EXPECT_EQ(num(1e300, 0x4000, 0), "**");    // a "*" text gets one more
}

// As many significant digits as the field holds, the sign, "0." and the
// exponent counted; stars only where not even one digit with its exponent
// fits. Each text is python's: the largest p <= min(15, n) for which
// "%.*g" % (p, v) has at most n characters. Left-aligned the text may fill
// its field; right-aligned it keeps the blank after it that holds it off the
// next column, so its digits must fit in n - 1 characters, and the field is
// stars before that blank when they do not.
TEST_F(Fmt, GeneralNumbersTakeAsManyDigitsAsTheFieldHolds) {
  static const struct {
    double v;
    const char* left[5];   // in fields of 1, 4, 5, 9 and 12 characters
    const char* right[5];  // the same, right-aligned, without the blank after
  } rows[] = {
      {1.0 / 3, {"*", "0.33", "0.333", "0.3333333", "0.3333333333"}, {"*", "0.3", "0.33", "0.333333", "0.333333333"}},
      {2.0 / 3, {"*", "0.67", "0.667", "0.6666667", "0.6666666667"}, {"*", "0.7", "0.67", "0.666667", "0.666666667"}},
      {-1.0 / 3, {"*", "-0.3", "-0.33", "-0.333333", "-0.333333333"}, {"*", "****", "-0.3", "-0.33333", "-0.33333333"}},
      {1.0 / 7, {"*", "0.14", "0.143", "0.1428571", "0.1428571429"}, {"*", "0.1", "0.14", "0.142857", "0.142857143"}},
      {-2.0 / 3 * 1000, {"*", "-667", "-667", "-666.6667", "-666.6666667"},
       {"*", "****", "-667", "-666.667", "-666.666667"}},
      {1e9 / 3, {"*", "****", "3e+08", "333333333", "333333333.33"}, {"*", "****", "*****", "3.33e+08", "333333333.3"}},
      {1.0 / 3 * 1e-5, {"*", "****", "3e-06", "3.333e-06", "3.333333e-06"},
       {"*", "****", "*****", "3.33e-06", "3.33333e-06"}},
      {10.0 / 3, {"3", "3.33", "3.333", "3.3333333", "3.3333333333"}, {"*", "3.3", "3.33", "3.333333", "3.333333333"}},
      {123456789012.0, {"*", "****", "1e+11", "1.235e+11", "123456789012"},
       {"*", "****", "*****", "1.23e+11", "1.23457e+11"}},
      {1550.000125, {"*", "1550", "1550", "1550.0001", "1550.000125"}, {"*", "****", "1550", "1550", "1550.000125"}},
      {516.666708, {"*", "517", "516.7", "516.66671", "516.666708"}, {"*", "517", "517", "516.6667", "516.666708"}},
      {5, {"5", "5", "5", "5", "5"}, {"*", "5", "5", "5", "5"}},
      {-5, {"*", "-5", "-5", "-5", "-5"}, {"*", "-5", "-5", "-5", "-5"}},
  };
  const int widths[5] = {1, 4, 5, 9, 12};
  for (const auto& r : rows) {
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(testing::Message() << r.v << " in " << widths[i]);
      const size_t n = static_cast<size_t>(widths[i]);
      const std::string left = r.left[i], digits = r.right[i];
      const std::string right =
          n == 1 ? std::string(digits) : digits[0] == '*' ? std::string(n - 1, '*') + " " : std::string(n - digits.size() - 1, ' ') + digits + " ";
      EXPECT_EQ(num(r.v, 0x8000, widths[i]), right);
      EXPECT_EQ(num(r.v, 0x4000, widths[i]), left + std::string(n - left.size(), ' '));
    }
  }
}

// The fast general writer against printf itself, over values that round, tie,
// switch to an exponent, lie at the ends of the double's range, and the
// precisions printf treats specially.
TEST_F(Fmt, GeneralTextIsWhatPrintfWrites) {
  const double values[] = {0.0,     -0.0,    1.0,     -1.0,    0.1,      1.0 / 3,   2.5,    0.125,   123456.5,
                           1e15,    1e16,    1e-4,    1e-5,    9.9999e-5, 123456789, -7.25,  1e300,   5e-324,
                           1.7976931348623157e308, 0.000123456789, 999999.5};
  const int precisions[] = {-1, 0, 1, 2, 3, 6, 15, 17};
  for (double v : values)
    for (int p : precisions) {
      char want[400], got[400];
      const int n = std::snprintf(want, sizeof want, "%.*g", p, v);
      std::memset(got, 'X', sizeof got);
      EXPECT_EQ(fmtGeneralText(v, got, sizeof got, p), n) << v << " precision " << p;
      EXPECT_STREQ(got, want) << v << " precision " << p;
    }
  // Too small a buffer: -1 and an empty text; an exact fit is written.
  char small[6];
  EXPECT_EQ(fmtGeneralText(123456.0, small, sizeof small, 6), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(fmtGeneralText(12345.0, small, sizeof small, 6), 5);
  EXPECT_STREQ(small, "12345");
}

// Short decimals take a quicker way than other values: it must write what
// printf writes for them, for their neighbouring doubles, for decimals that
// only come out whole after many digits (0.1 + 0.2), at the powers of ten and
// the 1e-4 edge, and for any double, at every precision.
TEST_F(Fmt, ShortDecimalsAreWhatPrintfWrites) {
  std::vector<double> values = {0.30000000000000004, 0.1 + 0.7, 1e-4, 0.00012, 0.000999, 99999999999999.0,
                                12345678901234.5, 9.5, 0.05, 100.0, 1e13, 123456.5, 1.0 / 1024};
  const double tens[] = {1, 10, 100, 1000, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
  std::mt19937_64 gen(20261216);
  for (int i = 0; i < 4000; ++i) {
    // A whole number of up to 15 digits over a power of ten up to 1e17.
    const double whole = static_cast<double>(gen() % 1000000000000000ULL >> (gen() % 50));
    double x = whole;
    for (int d = static_cast<int>(gen() % 18); d > 0; --d) x /= 10;
    values.push_back(i % 2 ? x : -x);
  }
  for (double t : tens)
    for (double v : {t, 1e-4 * t, 9.5 * t / 10, 0.5 * t}) values.push_back(v);
  // Halves that tie, sums that miss their decimal, subnormals and the ends of
  // the range.
  for (double v : {0.1 + 0.2, 1.1 * 1.1, 0.1 * 3, 1e15 - 0.5, 999999999999999.0, 1.0 / 3, 99999.95, 999999.5,
                   0.00001, 123456789012345.0, 5e-324, 1e-310, 2.2250738585072014e-308, 2.2250738585072009e-308,
                   1.7976931348623157e308})
    values.push_back(v);
  const size_t made = values.size();
  for (size_t i = 0; i < made; ++i) {
    values.push_back(std::nextafter(values[i], 0.0));
    values.push_back(std::nextafter(values[i], 1e300));
  }
  for (int i = 0; i < 2000; ++i) {
    double v;
    const uint64_t bits = gen();
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  int wrong = 0;
  for (double v : values)
    for (int p = 1; p <= 17; ++p) {
      char want[400], got[400];
      const int n = std::snprintf(want, sizeof want, "%.*g", p, v);
      const int m = fmtGeneralText(v, got, sizeof got, p);
      if ((m != n || std::strcmp(got, want) != 0) && ++wrong <= 10) {
        char exact[40];
        std::snprintf(exact, sizeof exact, "%.17g", v);
        ADD_FAILURE() << exact << " at precision " << p << ": " << got << " for " << want;
      }
    }
  EXPECT_EQ(wrong, 0);
  // A text too long for the buffer: -1 and an empty text.
  char small[4];
  EXPECT_EQ(fmtGeneralText(0.125, small, sizeof small, 6), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(fmtGeneralText(-2.5, small, sizeof small, 6), -1);
  EXPECT_EQ(fmtGeneralText(2.5, small, sizeof small, 6), 3);
  EXPECT_STREQ(small, "2.5");
}

TEST_F(Fmt, BarsCountSignsOrOverflow) {
  EXPECT_EQ(num(3.9, 0x00D0), "+++");
  EXPECT_EQ(num(-2, 0x00D0), "--");
  EXPECT_EQ(num(0, 0x00D0), ".");
  EXPECT_EQ(num(0.9, 0x04D0), ".");  // zero-empty does not apply to bars
  EXPECT_EQ(num(300, 0x00D0), std::string(255, '*'));
  EXPECT_EQ(num(1e300, 0x00D0), std::string(255, '*'));
  EXPECT_EQ(num(NAN, 0x00D0), std::string(255, '*'));
  EXPECT_EQ(num(7, 0x00D0, 5), "*****");
  EXPECT_EQ(num(2, 0x80D0, 5), "  ++ ");
}

TEST_F(Fmt, DatesAndTimesGoThroughTheDateService) {
  EXPECT_EQ(num(36584, 0x00A0), "2000-02-29");
  EXPECT_EQ(num(1.75, 0x00B0), "1900-01-01");
  EXPECT_EQ(num(59, 0x00C0), "1900-02-28");
  EXPECT_EQ(num(60, 0x00C0), "1900-03-01");
  EXPECT_EQ(num(2958464, 0x00C0), "9999-12-31");
  EXPECT_EQ(num(36525, 0x00A0), "2000-01-01");
  EXPECT_EQ(num(0, 0x00A0), "1899-12-31");
  EXPECT_EQ(num(309.0 / 86400, 0x00E0), "12:05:09A");
  EXPECT_EQ(num(13.0 / 24, 0x00E0), "01:00:00P");
  EXPECT_EQ(num(0.99999, 0x00F0), "23:59:59");
  EXPECT_EQ(num(0.999999, 0x00F0), "00:00:00");
  EXPECT_EQ(num(1e12, 0x00A0), "*");
  EXPECT_EQ(num(0.5, 0x80F0, 10), " 12:00:00 ");

  static double seen;
  static int seenKind;
  fmtHooks.dateTime = [](char* buf, double v, int kind) {
    seen = v;
    seenKind = kind;
    std::strcpy(buf, "today");
    return 5;
  };
  EXPECT_EQ(num(42.25, 0x00B0), "today");
  EXPECT_EQ(seen, 42.25);
  EXPECT_EQ(seenKind, FMT_K_DATE2);
}

TEST_F(Fmt, JustifyPlacesTextAndRecordsTheAlignment) {
  char buf[16];
  EXPECT_STREQ(fmtJustify(buf, "ab", 2, 0xC000, 5), " ab  ");
  EXPECT_EQ(fmtLastAlign, FMT_CENTRE);
  EXPECT_STREQ(fmtJustify(buf, "ab", 2, 0x8200, 5), "***ab");
  EXPECT_EQ(fmtLastAlign, FMT_RIGHT);
  EXPECT_STREQ(fmtJustify(buf, "ab", 2, 0x0000, 4), "ab  ");
  EXPECT_EQ(fmtLastAlign, FMT_LEFT);
  EXPECT_STREQ(fmtJustify(buf, "abcdef", 6, 0x8000, 4), "****");
  EXPECT_STREQ(fmtJustify(buf, "ab", 2, 0x8000, 0), "");

  std::strcpy(buf, "keep");
  fmtJustify(buf, "ab", 2, 0x8000, -1);
  EXPECT_STREQ(buf, "keep");

  // The text may already lie in the buffer.
  std::strcpy(buf, "xyz");
  EXPECT_STREQ(fmtJustify(buf, buf, 3, 0x8000, 7), "    xyz");
}
