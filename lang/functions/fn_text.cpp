// Text functions: numbers to text and back, character codes, parts of texts,
// case and blanks, repetition, searching, replacing, currency, display formats,
// name reordering, collating comparison and reference text. Positions count
// bytes. Every argument text is copied out before its cell is released: cell
// texts live on the string stack and go away with the cell.
#include "lang/functions/fn_text.h"

#include "core/fmt.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_dates.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/number.h"
#include "lang/values/value.h"

int16_t calcRefWords[4];

enum : int {
  TXT_MAX = 1023,       // longest result text
  TXT_REPEAT_MAX = 1000,
  TXT_REPLACE_MAX = 255,  // replacement text of opcode 224
  TXT_FORMAT_MAX = 256,   // format texts are shorter than this
  TXT_WIDTH_MAX = 512,
  TXT_PICTURE_MAX = 100,
};

// ---- display formats: the core's number formats -------------------------------

static int txtParseSpec(char* text, int* word, char** picture) {
  uint16_t w = 0;
  const char* rest = nullptr;
  int width = fmtParseSpec(text, &w, &rest);
  if (width < 0) return width;
  *word = w;
  *picture = const_cast<char*>(rest);
  return width;
}

static void txtNumber(char* out, int outSize, double value, int word, int width) {
  char buf[FMT_BUF_SIZE + TXT_WIDTH_MAX];
  if (width > TXT_WIDTH_MAX) width = TXT_WIDTH_MAX;
  fmtNumber(buf, value, static_cast<unsigned>(word), width);
  snprintf(out, static_cast<size_t>(outSize), "%s", buf);
}

static void txtJustify(char* out, int outSize, const char* text, int len, int word, int width) {
  char buf[FMT_BUF_SIZE + TXT_WIDTH_MAX];
  if (width > TXT_WIDTH_MAX) width = TXT_WIDTH_MAX;
  fmtJustify(buf, text, len, static_cast<unsigned>(word), width);
  snprintf(out, static_cast<size_t>(outSize), "%s", buf);
}

// ---- fallbacks of the services of later layers ---------------------------------

static int txtCollatePlain(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (; *x && *y; ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  if (!*x) return *y ? -1 : 0;
  return 1;
}

static void txtInvertPlain(const char* name, char* out, int outSize) {
  const char* split = strrchr(name, '\\');
  size_t n = strlen(name);
  const char* tail;
  size_t headLen;
  if (split) {
    tail = split + 1;
    headLen = static_cast<size_t>(split - name);
  } else {
    while (n && name[n - 1] == ' ') --n;
    size_t k = n;
    while (k && name[k - 1] != ' ') --k;
    tail = name + k;
    headLen = k;
    while (headLen && name[headLen - 1] == ' ') --headLen;
    n = static_cast<size_t>(tail - name) + (n - k);
  }
  size_t tailLen = static_cast<size_t>(name + n - tail);
  if (!headLen) snprintf(out, outSize, "%.*s", static_cast<int>(tailLen), tail);
  else
    snprintf(out, outSize, "%.*s %.*s", static_cast<int>(tailLen), tail, static_cast<int>(headLen),
             name);
}

CalcFmtHooks calcFmtHooks = {txtParseSpec, txtNumber, txtJustify, txtCollatePlain, txtInvertPlain};

void calcFmtHooksReset() {
  calcFmtHooks = {txtParseSpec, txtNumber, txtJustify, txtCollatePlain, txtInvertPlain};
}

// ---- pure helpers ------------------------------------------------------------------

void calcStrSqueeze(char* text) {
  char* out = text;
  const char* p = text;
  while (*p == ' ') ++p;
  while (*p) {
    if (*p == ' ') {
      while (*p == ' ') ++p;
      if (*p) *out++ = ' ';
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
}

void calcStrCapWords(char* text) {
  int start = 1;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    *p = start ? calcUpperChar(*p) : calcLowerChar(*p);
    start = *p == ' ' || *p == '-';
  }
}

void calcStrUpper(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) *p = calcUpperChar(*p);
}

void calcStrLower(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) *p = calcLowerChar(*p);
}

int calcStrFind(const char* text, const char* part) {
  if (!*part) return 0;
  const char* at = strstr(text, part);
  return at ? static_cast<int>(at - text) + 1 : 0;
}

static void txtRangeTextPart(char* out, size_t size, int v, int mask) {
  size_t n = strlen(out);
  snprintf(out + n, size - n, (v & 0x8000) ? "[%d]" : "%d", v & mask);
}

int calcRangeText(char* out) {
  const char* letters = calcFnHooks.message(CALC_MSG_REF_LETTERS);
  char row = 'R', col = 'C';
  if (letters && letters[0] && letters[1]) row = letters[0], col = letters[1];
  const size_t size = 64;
  out[0] = row;
  out[1] = 0;
  txtRangeTextPart(out, size, calcRefWords[0], 0x3FFF);
  if (calcRefWords[1] != calcRefWords[0]) {
    strcat(out, ":");
    txtRangeTextPart(out, size, calcRefWords[1], 0x3FFF);
  }
  size_t n = strlen(out);
  out[n] = col;
  out[n + 1] = 0;
  txtRangeTextPart(out, size, calcRefWords[2], 1023);
  if (calcRefWords[3] != calcRefWords[2]) {
    strcat(out, ":");
    txtRangeTextPart(out, size, calcRefWords[3], 1023);
  }
  return static_cast<int>(strlen(out));
}

// ---- cell helpers ------------------------------------------------------------------

// Length of the text argument in calcText1 (its cell length counts the 0).
static size_t txtLen1() { return strnlen(calcText1, calcTextLen1 ? calcTextLen1 : 1); }

// The top cell becomes the text (its old content released first).
static void txtResult(const char* text) {
  calcCellRelease();
  if (!calcSetString(text)) calcSetError(CE_MEMORY);
}

static void txtResultNumber(double x) {
  calcCellRelease();
  calcSetNumber(x);
}

// Copies the text argument (calcText1) into calcTextBuf, at most TXT_MAX bytes.
static size_t txtCopyArg() {
  size_t n = txtLen1();
  if (n > TXT_MAX) n = TXT_MAX;
  memmove(calcTextBuf, calcText1, n);
  calcTextBuf[n] = 0;
  return n;
}

// ---- numbers and text ----------------------------------------------------------------

// 1 when a number text shows a zero: its digits are all 0 ("-0.00"; "-inf"
// has none and is no zero).
static bool txtShowsZero(const char* text) {
  bool zero = false;
  for (; *text; ++text) {
    if (*text >= '1' && *text <= '9') return false;
    if (*text == '0') zero = true;
  }
  return zero;
}

// 92 (x, d): x with d decimals.
static void fnFixed(FnCall&) {
  if (!calcArgsNum(2)) return;
  // A NaN count (it can be typed: 1e308*10-1e308*10) is no count at all.
  if (std::isnan(calcArgs[2]) || calcArgs[2] < 0) return calcSetError(CE_DOMAIN);
  double d = std::trunc(calcArgs[2]);
  // As many decimals as the longest result text (1023 characters) holds after
  // the number's whole part: the text is never cut.
  if (calcArgs[1] == 0.0) calcArgs[1] = 0.0;  // a zero is written without a minus
  if (std::isnan(calcArgs[1])) calcArgs[1] = std::fabs(calcArgs[1]);
  int whole = snprintf(nullptr, 0, "%.0f", calcArgs[1]);
  double most = static_cast<double>(TXT_MAX - whole - 1);
  if (d > most) d = most < 0 ? 0 : most;
  snprintf(calcTextBuf, sizeof calcTextBuf, "%.*f", static_cast<int>(d), calcArgs[1]);
  // A negative fraction that rounds away at these places is a zero: "0.00".
  if (calcTextBuf[0] == '-' && txtShowsZero(calcTextBuf))
    memmove(calcTextBuf, calcTextBuf + 1, strlen(calcTextBuf));
  mathLocalDecimal(calcTextBuf);
  txtResult(calcTextBuf);
}

// 110 (t) and 234 (t): the number of a text; 234 keeps a number as it is.
static void fnValue(FnCall& c) {
  if (c.code == 234 && calcTop->type == CV_NUMBER) return;
  if (!calcArgStr()) return;
  txtCopyArg();
  txtResultNumber(mathParseNumber(calcTextBuf));
}

// 147 (x [, p]): a number in general format with p (12) significant digits.
static void fnGeneral(FnCall& c) {
  int p = 12;
  if (c.count == 2) {
    if (!calcArgInt()) {
      calcArgsNum(2);
      return;
    }
    p = calcArgInts[1];
    calcPop();
  }
  if (calcIsText(calcTop)) return;
  if (!calcArgNum()) return;
  mathFormatGTo(calcArgs[1], calcTextBuf, TXT_MAX + 1, p);
  txtResult(calcTextBuf);
}

// 155 (x): currency text, negative amounts in parentheses.
static void fnCurrency(FnCall&) {
  if (!calcArgNum()) return;
  const char* sym = calcFnPrefs.currency;
  const char* pre = calcFnPrefs.currencyPrefix ? sym : "";
  const char* suf = calcFnPrefs.currencyPrefix ? "" : sym;
  double x = calcArgs[1] + 0.0;  // + 0.0: a zero is written without a minus
  // An amount that shows as nothing but zeros is no debt: "$0.00", never
  // "($0.00)".
  char digits[400];
  snprintf(digits, sizeof digits, "%.2f", std::fabs(x));
  if (x < 0 && txtShowsZero(digits)) x = 0.0;
  if (x >= 0) snprintf(calcTextBuf, sizeof calcTextBuf, "%s%s%s", pre, digits, suf);
  else snprintf(calcTextBuf, sizeof calcTextBuf, "(%s%s%s)", pre, digits, suf);
  mathLocalDecimal(calcTextBuf);
  txtResult(calcTextBuf);
}

// ---- characters and parts ----------------------------------------------------------------

// 142 (t): code of the first byte.
static void fnCode(FnCall&) {
  if (!calcArgStr()) return;
  txtResultNumber(static_cast<unsigned char>(calcText1[0]));
}

// 143 (n): the one-character text of the low 8 bits of n's whole part, which
// wraps as a bit pattern does (a code past 32 bits is not held at the
// largest one first).
static void fnChar(FnCall&) {
  if (!calcArgNum()) return;
  calcTextBuf[0] = static_cast<char>(calcTruncToInt(calcArgs[1]) & 0xFF);
  calcTextBuf[1] = 0;
  txtResult(calcTextBuf);
}

// 146 (t): length in bytes.
static void fnLength(FnCall&) {
  if (!calcArgStr()) return;
  txtResultNumber(static_cast<double>(txtLen1()));
}

// 144 (t, n) left, 145 (t, n) right, 153 (t, s [, n]) middle; the 255 marker
// makes the start of 153 0-based.
static void fnPart(FnCall& c) {
  int ints = (c.code == 153 && c.count == 3) ? 2 : 1;
  if (!calcArgsInt(ints)) {
    calcArgsNum(2);
    return;
  }
  long a = calcArgInts[1], b = ints == 2 ? calcArgInts[2] : 30000;
  calcPop();
  if (!calcArgStr()) return;
  long L = static_cast<long>(txtLen1());
  long S, N;
  switch (c.code) {
    case 144: S = 1, N = a; break;
    case 145: N = a, S = L - a + 1; break;
    default: S = a + (c.marked ? 1 : 0), N = b; break;
  }
  if (L == 0) return txtResult("");
  if (S < 1) S = 1;
  if (S > L) S = L + 1;
  if (N < 0) N = 0;
  if (N > L) N = L;
  if (S - 1 + N > L) N = L - (S - 1);
  if (N > TXT_MAX) N = TXT_MAX;
  memmove(calcTextBuf, calcText1 + S - 1, N);
  calcTextBuf[N] = 0;
  txtResult(calcTextBuf);
}

// 152 (t, n): t repeated n times, at most 1000 characters.
static void fnRepeat(FnCall&) {
  int n;
  if (!fnArgsTextInt(&n)) return;
  size_t len = txtLen1(), out = 0;
  char result[TXT_REPEAT_MAX + 1];
  // n counts down only while positive: the most negative count must not wrap.
  for (; n > 0 && out < TXT_REPEAT_MAX && len; --n) {
    size_t k = len < TXT_REPEAT_MAX - out ? len : TXT_REPEAT_MAX - out;
    memcpy(result + out, calcText1, k);
    out += k;
  }
  result[out] = 0;
  txtResult(result);
}

// 148 squeeze blanks, 149 capitalise words, 150 upper case, 151 lower case.
static void (*const txtCaseOps[4])(char*) = {calcStrSqueeze, calcStrCapWords, calcStrUpper,
                                             calcStrLower};

static void fnCase(FnCall& c) {
  if (!calcArgStr()) return;
  txtCopyArg();
  txtCaseOps[c.code - 148](calcTextBuf);
  txtResult(calcTextBuf);
}

// ---- searching, comparing, replacing -----------------------------------------------

// 154 (t, u [, s]): 1-based position of u in t from position s, 0 when absent.
static void fnFind(FnCall& c) {
  long offset = 0;
  if (c.count == 3) {
    if (!calcArgInt()) {
      calcArgsNum(3);
      return;
    }
    offset = calcArgInts[1] > 0 ? calcArgInts[1] - 1 : 0;
    calcPop();
  }
  if (!calcArgStr2()) return;
  long L = static_cast<long>(txtLen1()), pos = 0;
  if (offset <= L) {
    int p = calcStrFind(calcText1 + offset, calcText2);
    if (p) pos = offset + p;
  }
  calcArgsNum(2);
  calcSetNumber(static_cast<double>(pos));
}

// 218 (u, t, s): 0-based position of u in t at or after s; error 18 when absent.
static void fnFindFrom(FnCall&) {
  if (!calcArgInt()) {
    calcArgsNum(3);
    return;
  }
  long s = calcArgInts[1];
  if (s < 0) {
    calcArgsNum(3);
    return calcSetError(CE_DOMAIN);
  }
  calcPop();
  if (!calcArgStr2()) return;
  const char* u = calcText1;
  const char* t = calcText2;
  long L = static_cast<long>(strnlen(t, calcTextLen2 ? calcTextLen2 : 1));
  long pos = -1;
  if (s < L) {
    int p = calcStrFind(t + s, u);
    if (p) pos = s + p - 1;
  }
  calcArgsNum(2);
  if (pos < 0) return calcSetError(CE_DOMAIN);
  calcSetNumber(static_cast<double>(pos));
}

// 208 (t, u): collating order of two texts, -1, 0 or 1.
static void fnCollate(FnCall&) {
  if (!calcArgStr2()) return;
  int r = calcFmtHooks.collate(calcText1, calcText2);
  calcArgsNum(2);
  calcSetNumber(r < 0 ? -1.0 : r > 0 ? 1.0 : 0.0);
}

// 224 (t, s, n, r): n bytes of t from offset s replaced by r.
static void fnReplace(FnCall&) {
  if (!calcArgStr()) {
    calcArgsNum(4);
    return;
  }
  char repl[TXT_REPLACE_MAX + 1];
  size_t rn = txtLen1();
  if (rn > TXT_REPLACE_MAX) rn = TXT_REPLACE_MAX;
  memcpy(repl, calcText1, rn);
  repl[rn] = 0;
  calcPop();
  if (!calcArgsInt(2)) {
    calcArgsNum(2);
    return;
  }
  long s = calcArgInts[1] < 0 ? 0 : calcArgInts[1];
  long n = calcArgInts[2] < 0 ? 0 : calcArgInts[2];
  calcPop();
  if (!calcArgStr()) return;
  long L = static_cast<long>(txtLen1());
  long head = s < L ? s : L;
  char out[TXT_MAX + 1];
  long len = 0;
  auto put = [&](const char* p, long k, long cap) {
    if (len + k > cap) k = cap - len;
    if (k > 0) memcpy(out + len, p, k), len += k;
  };
  put(calcText1, head, TXT_REPEAT_MAX);
  put(repl, static_cast<long>(rn), TXT_REPEAT_MAX);
  if (s + n < L) put(calcText1 + s + n, L - s - n, TXT_MAX);
  out[len] = 0;
  txtResult(out);
}

// 182 (t): a name reordered (last part first).
static void fnInvertName(FnCall&) {
  if (!calcArgStr()) return;
  txtCopyArg();
  char out[TXT_MAX + 1];
  calcFmtHooks.invertName(calcTextBuf, out, sizeof out);
  txtResult(out);
}

// A reference word is a bit pattern (0x8000 marks a relative part), so its
// argument is taken modulo 2^16, not held at a limit.
static int16_t txtRefWord(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// 183 (r, c) and 184 (r1, r2, c1, c2): reference text of a cell or a range.
static void fnRefText(FnCall& c) {
  int n = c.code == 183 ? 2 : 4;
  if (!calcArgsInt(n)) return;
  if (n == 2) {
    calcRefWords[0] = calcRefWords[1] = txtRefWord(calcArgInts[1]);
    calcRefWords[2] = calcRefWords[3] = txtRefWord(calcArgInts[2]);
  } else {
    for (int i = 0; i < 4; ++i) calcRefWords[i] = txtRefWord(calcArgInts[i + 1]);
  }
  char out[64];
  calcRangeText(out);
  txtResult(out);
}

// ---- display formats ------------------------------------------------------------------

// 211 (x, f [, w]): x written by the display format f in a field of w.
static void fnFormat(FnCall& c) {
  int w = 0;
  if (c.count == 3) {
    if (!calcArgInt()) {
      calcArgsNum(3);
      return;
    }
    w = calcArgInts[1];
    calcPop();
    if (w >= TXT_WIDTH_MAX) {
      calcArgsNum(2);
      return calcSetError(CE_DOMAIN);
    }
    if (w < 0) w = 0;
  }
  char fmtText[TXT_FORMAT_MAX];
  int word = 0;
  char* picture = nullptr;
  int width = -1;
  if (calcIsText(calcTop) && strnlen(calcTop->v.str.ptr, TXT_FORMAT_MAX) < TXT_FORMAT_MAX) {
    strcpy(fmtText, calcTop->v.str.ptr);
    width = calcFmtHooks.parseSpec(fmtText, &word, &picture);
  }
  if (width < 0) {
    calcArgsNum(2);
    return calcSetError(CE_DOMAIN);
  }
  if (c.count != 3) w = width;
  if (w >= TXT_WIDTH_MAX) w = TXT_WIDTH_MAX - 1;
  calcPop();
  int kind = word & 0xF0;
  char pic[TXT_PICTURE_MAX + 1] = "";
  if (picture) snprintf(pic, sizeof pic, "%s", picture);
  double x;
  char out[TXT_MAX + 1];
  if (calcIsText(calcTop)) {
    if (kind == 0xE0 || kind == 0xF0) {
      if (!calcParseTime(calcTop->v.str.ptr)) return calcSetError(23);
      x = calcTimeToDayFraction();
    } else if (kind == 0xA0 || kind == 0xB0 || kind == 0xC0 || (kind == 0 && picture)) {
      if (!calcArgDate(1)) return;
      if (kind == 0) {
        char date[CALC_DATE_TEXT_MAX];
        int n = calcFormatDate(date, pic);
        if (w) calcFmtHooks.justify(out, sizeof out, date, n, word, w);
        else snprintf(out, sizeof out, "%s", date);
        return txtResult(out);
      }
      x = static_cast<double>(calcDateToSerial());
    } else if (kind == 0) {
      if (!w) return;  // the text unchanged
      calcArgStr();
      calcFmtHooks.justify(out, sizeof out, calcText1, static_cast<int>(txtLen1()), word, w);
      return txtResult(out);
    } else {
      calcArgStr();
      txtCopyArg();
      x = mathParseNumber(calcTextBuf);
    }
  } else {
    if (!calcArgNum()) return;
    x = calcArgs[1];
    if (kind == 0 && picture) {
      calcSerialToDate(static_cast<long>(std::trunc(std::fmax(std::fmin(x, 2e9), -2e9))));
      char date[CALC_DATE_TEXT_MAX];
      int n = calcFormatDate(date, pic);
      if (w) calcFmtHooks.justify(out, sizeof out, date, n, word, w);
      else snprintf(out, sizeof out, "%s", date);
      return txtResult(out);
    }
  }
  calcFmtHooks.number(out, sizeof out, x, word, w);
  txtResult(out);
}

void fnRegisterText() {
  static const FnEntry rows[] = {
      {92, 0, 2, fnFixed},                             // number with n decimals
      {110, 0, 1, fnValue},                            // number of a text
      {142, 0, 1, fnCode},                             // code of the first character
      {143, 0, 1, fnChar},                             // character of a code
      {144, FN_MARK, 2, fnPart},                       // left part
      {145, FN_MARK, 2, fnPart},                       // right part
      {146, 0, 1, fnLength},                           // length
      {147, FN_COUNT, FN_ARGS_COUNT, fnGeneral},       // general number text
      {148, 0, 1, fnCase},                             // blanks squeezed
      {149, 0, 1, fnCase},                             // words capitalised
      {150, 0, 1, fnCase},                             // upper case
      {151, 0, 1, fnCase},                             // lower case
      {152, 0, 2, fnRepeat},                           // repetition
      {153, FN_MARK | FN_COUNT, FN_ARGS_COUNT, fnPart},// middle part
      {154, FN_COUNT, FN_ARGS_COUNT, fnFind},          // position, 1-based
      {155, 0, 1, fnCurrency},                         // currency text
      {182, 0, 1, fnInvertName},                       // name reordered
      {183, 0, 2, fnRefText},                          // cell reference text
      {184, 0, 4, fnRefText},                          // range reference text
      {208, 0, 2, fnCollate},                          // collating comparison
      {211, FN_COUNT, FN_ARGS_COUNT, fnFormat},        // display format
      {218, 0, 3, fnFindFrom},                         // position, 0-based, from s
      {224, 0, 4, fnReplace},                          // replacement
      {234, 0, 1, fnValue},                            // number, or number of a text
  };
  fnRegister(rows, std::size(rows));
  calcFormatServicesInstall();
}

// ---- the expression language's services to the core's number formats ----------

static double txtRoundDecimals(double v, int places) { return mathRoundDecimals(v, places); }

static void txtFormatG(double v, char* buf, int digits) {
  mathFormatG(v, buf, digits);
  mathLocalDecimal(buf);
}

static int txtDateTime(char* buf, double v, int kind) {
  double day = std::floor(v);
  calcSerialToDate(static_cast<long>(day));
  double secs = std::floor((v - day) * 86400.0 + 0.5);
  if (secs >= 86400.0) secs = 86399.0;
  int s = static_cast<int>(secs);
  calcDt.hour = static_cast<int16_t>(s / 3600);
  calcDt.minute = static_cast<int16_t>(s / 60 % 60);
  calcDt.second = static_cast<int16_t>(s % 60);
  switch (kind) {
    case FMT_K_DATE1: return calcFormatDatePref1(buf);
    case FMT_K_DATE2: return calcFormatDatePref2(buf);
    case FMT_K_DATE3: return calcFormatDatePref3(buf);
    case FMT_K_TIME12: return calcFormatTime12(buf);
    default: return calcFormatTime24(buf);
  }
}

void calcFormatServicesInstall() {
  fmtHooks.roundDecimals = txtRoundDecimals;
  fmtHooks.formatG = txtFormatG;
  fmtHooks.dateTime = txtDateTime;
}
