// Number display formats: the 16-bit display-format word that every module shows
// numbers by, the parser of a user's format text, the formatter of doubles and the
// field justifier. The format letters are the characters of message 32812, never
// fixed letters: a translated resource file translates them.
#pragma once
#include <cstddef>
#include <cstdint>

// Bits of the display-format word.
enum : uint16_t {
  FMT_PLACES = 0x000F,       // decimal places 0-15
  FMT_KIND = 0x00F0,         // kind, FMT_K_* shifted left by 4
  FMT_THOUSANDS = 0x0100,    // thousands separators
  FMT_STARFILL = 0x0200,     // fill with "*" instead of blanks
  FMT_ZEROEMPTY = 0x0400,    // a value of zero shows as an empty text
  FMT_SIGN = 0x1800,         // sign style, one of the three below or 0 (leading "-")
  FMT_SIGN_CR = 0x0800,      // "cr" after negatives
  FMT_SIGN_CRDB = 0x1000,    // "cr" after negatives, "db" after the others
  FMT_SIGN_PAREN = 0x1800,   // negatives in parentheses
  FMT_ALIGN = 0xC000,        // alignment in a field, one of the three below or 0 (left)
  FMT_LEFT = 0x4000,
  FMT_RIGHT = 0x8000,
  FMT_CENTRE = 0xC000,
};

// Kinds (bits 4-7 of the word). Kinds 5-9 format as fixed.
enum {
  FMT_K_GENERAL = 0,
  FMT_K_FIXED = 1,
  FMT_K_SCIENTIFIC = 2,
  FMT_K_CURRENCY = 3,
  FMT_K_PERCENT = 4,
  FMT_K_DATE1 = 10,
  FMT_K_DATE2 = 11,
  FMT_K_DATE3 = 12,
  FMT_K_BAR = 13,
  FMT_K_TIME12 = 14,
  FMT_K_TIME24 = 15,
};

// Longest text fmtNumber makes without a field width; a buffer of FMT_BUF_SIZE
// bytes takes any of them (with a width n, the buffer needs n + 1 bytes).
constexpr int FMT_TEXT_MAX = 255;
constexpr int FMT_BUF_SIZE = FMT_TEXT_MAX + 1;
// Message whose characters are the format letters, in the order of the letters.
constexpr int FMT_LETTERS_MSG = 32812;
constexpr int FMT_LETTER_COUNT = 15;

// Settings of the system preferences that the formats use. Start at the defaults
// (fmtPrefsReset); the preferences code sets them when it applies its file.
struct FmtPrefs {
  char decimalSep;          // "." or ","
  char thousandsSep;        // ",", "." or a blank
  char currency[16];        // currency text, at most 15 characters
  uint8_t currencyAfter;    // 1: the currency text follows the number
  char datePattern[3][64];  // date patterns 1-3, read by the date formatter
};
extern FmtPrefs fmtPrefs;
void fmtPrefsReset();

// Services of layers above the core that the formats need. Every slot starts at a
// plain fallback (fmtHooksReset); the messages and the evaluator fill their slots.
struct FmtHooks {
  // Text of message `number`, or null when there is none.
  const char* (*msgText)(int number);
  // `v` rounded to `places` decimals, halves away from zero.
  double (*roundDecimals)(double v, int places);
  // General number text of `v` with `digits` significant digits into `buf` (at
  // least FMT_BUF_SIZE bytes), "." as the preferences' separator; a value that
  // cannot be shown gives a text starting with "*".
  void (*formatG)(double v, char* buf, int digits);
  // Date or time text of the day number `v` (fraction = time of day) for the kinds
  // FMT_K_DATE1..3, FMT_K_TIME12 and FMT_K_TIME24 into `buf` (at least
  // FMT_BUF_SIZE bytes); returns the length.
  int (*dateTime)(char* buf, double v, int kind);
};
extern FmtHooks fmtHooks;
void fmtHooksReset();

// The alignment fmtJustify applied last (FMT_LEFT, FMT_RIGHT or FMT_CENTRE); the
// text painter places proportional text by it and sets it back to FMT_LEFT.
extern uint16_t fmtLastAlign;

// The format letters in force: message 32812, or our own letters while that
// message is not there. Always FMT_LETTER_COUNT characters or more.
const char* fmtLetters();

// Parses a format text. Returns the field width (0-255, 0 when none was given)
// and stores the word, or returns -1 for a bad format and leaves the word alone.
// `rest` (may be null) gets null, or the character after a date letter that was
// not followed by a pattern digit, where parsing stopped.
int fmtParseSpec(const char* text, uint16_t* word, const char** rest);

// The text "%.*g" gives for `v` with `precision` significant digits (0 counts
// as 1, below 0 as 6), in the C locale, into `buf` of `size` bytes: its length,
// or -1 (and an empty text) when it does not fit. Several times faster than
// the printf family, which matters where reports print many numbers.
int fmtGeneralText(double v, char* buf, size_t size, int precision);

// The general text of `v` for a field of `width` characters (0: no field)
// into `buf` (FMT_BUF_SIZE bytes): as many significant digits as fit, at most
// 15, counting the sign, a leading "0." and an exponent; `width` "*" signs
// when not even one digit with its exponent fits. Returns the length.
int fmtGeneralFit(char* buf, double v, int width);

// Writes `v` by the word into `buf`; width 0 gives the text as long as it needs
// (at most FMT_TEXT_MAX), otherwise a field of exactly `width` characters.
char* fmtNumber(char* buf, double v, unsigned word, int width);

// Places `len` characters of `text` in a field of `n` characters (n + 1 bytes of
// `buf` are written); "*" signs when the text does not fit. A negative n leaves
// the buffer alone. `text` may lie inside `buf`. Returns buf.
char* fmtJustify(char* buf, const char* text, int len, unsigned word, int n);
