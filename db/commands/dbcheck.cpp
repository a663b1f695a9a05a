// Item checks: compiling the short check forms of view items and the
// pattern and range tests their code runs. The compiler reads tokens through
// its own token hook (mode 1), which knows the range dots, date and time
// patterns, literal words and field names, and hands whole operands to the
// expression compiler with "and" and "or" ending them.
#include "db/commands/dbcheck.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbunparse.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/views/vwaccess.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/lchars.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/base/state.h"

DbDatePattern dbDatePat;
DbTimePattern dbTimePat;
int dbCheckKeywordMode;

// Rows: the upper value's type; columns: the lower value's type.
const int8_t dbRangeRankTable[100] = {
    0,  -1, 3,  2,  4,  4,  4,  4,  4,  1,   //
    1,  0,  4,  3,  5,  5,  5,  5,  5,  2,   //
    -3, -4, 0,  -1, 1,  1,  1,  1,  1,  -2,  //
    -2, -3, 1,  0,  2,  2,  2,  2,  2,  -1,  //
    -4, -5, -1, -2, 0,  0,  0,  0,  0,  -3,  //
    -4, -5, -1, -2, 0,  0,  0,  0,  0,  -3,  //
    -4, -5, -1, -2, 0,  0,  0,  0,  0,  -3,  //
    -4, -5, -1, -2, 0,  0,  0,  0,  0,  -3,  //
    -4, -5, -1, -2, 0,  0,  0,  0,  0,  -3,  //
    -1, -2, 2,  1,  3,  3,  3,  3,  3,  0,   //
};

namespace {

// ---- Patterns -----------------------------------------------------------------------

bool dbcLetter(char c) { return langIsNameStart(static_cast<unsigned char>(c)) && !langIsDigit(static_cast<unsigned char>(c)); }
bool dbcDigit(char c) { return c >= '0' && c <= '9'; }

// A word of letters at p into w (at most size - 1); the position after it.
const char* dbcWord(const char* p, char* w, size_t size) {
  size_t n = 0;
  while (dbcLetter(*p)) {
    if (n + 1 < size) w[n++] = *p;
    ++p;
  }
  w[n] = 0;
  return p;
}

int dbcMonthOf(const char* w) {
  for (int m = 1; m <= 12; ++m)
    if (strCompareNoCase(w, calcMonthName(m)) == 0 || strCompareNoCase(w, calcShortMonthName(m)) == 0) return m;
  return 0;
}

// A number (at most 5 digits kept) or "*": its value or -1; false when none.
bool dbcComponent(const char** pp, int* value) {
  const char* p = *pp;
  if (*p == '*') {
    *value = -1;
    *pp = p + 1;
    return true;
  }
  if (!dbcDigit(*p)) return false;
  long v = 0;
  while (dbcDigit(*p)) {
    if (v < 100000) v = v * 10 + (*p - '0');
    ++p;
  }
  *value = static_cast<int>(v);
  *pp = p;
  return true;
}

const char* dbcSeparators(const char* p) {
  for (;;) {
    if (*p == ' ' || *p == ',' || *p == '-' || *p == '/') {
      ++p;
    } else if (*p == '.' && p[1] != '.') {
      ++p;
    } else {
      return p;
    }
  }
}

}  // namespace

int dbParseDatePattern(const char* text, const char** end) {
  DbDatePattern d{-1, -1, -1, 0};
  const char* p = text;
  // Up to three components; a month name takes the place of one.
  int comp[3];
  int n = 0, namePos = -1;
  if (dbcLetter(*p)) {
    char w[40];
    const char* after = dbcWord(p, w, sizeof w);
    for (int i = 0; i < 7; ++i)
      if (strCompareNoCase(w, calcWeekdayName(i)) == 0) {
        d.weekday = i + 1;
        dbDatePat = d;
        *end = after;
        return 1;
      }
    const int m = dbcMonthOf(w);
    if (!m) return 0;
    comp[n++] = m;
    namePos = 0;
    p = after;
  } else if (dbcComponent(&p, &comp[n])) {
    ++n;
  } else {
    return 0;
  }
  while (n < 3) {
    const char* q = dbcSeparators(p);
    int v;
    if (dbcComponent(&q, &v)) {
      comp[n++] = v;
      p = q;
      continue;
    }
    if (namePos < 0 && n == 1 && dbcLetter(*q)) {
      char w[40];
      const char* after = dbcWord(q, w, sizeof w);
      const int m = dbcMonthOf(w);
      if (!m) break;
      comp[n] = m;
      namePos = n++;
      p = after;
      continue;
    }
    break;
  }
  const int order = calcFnPrefs.dateOrder;
  if (namePos == 0) {
    d.month = comp[0];
    if (n == 2) d.year = comp[1];
    if (n == 3) {
      d.day = comp[1];
      d.year = comp[2];
    }
  } else if (namePos == 1) {
    d.day = comp[0];
    d.month = comp[1];
    if (n == 3) d.year = comp[2];
  } else if (n == 1) {
    d.year = comp[0];
  } else if (n == 2) {
    if (order == 3) {
      d.year = comp[0];
      d.month = comp[1];
    } else {
      d.month = comp[0];
      d.year = comp[1];
    }
  } else if (order == 1) {
    d.month = comp[0];
    d.day = comp[1];
    d.year = comp[2];
  } else if (order == 2) {
    d.day = comp[0];
    d.month = comp[1];
    d.year = comp[2];
  } else {
    d.year = comp[0];
    d.month = comp[1];
    d.day = comp[2];
  }
  if (d.year >= 0 && d.year <= 99) d.year += 1900;
  const bool ok = (d.year == -1 || (d.year >= 100 && d.year <= 9999)) && (d.month == -1 || (d.month >= 1 && d.month <= 12)) &&
                  (d.day == -1 || (d.day >= 1 && d.day <= 31));
  if (!ok) return 0;
  dbDatePat = d;
  *end = p;
  return 1;
}

// The last date pattern read, kept for the next record: a query compares
// every record with the same pattern text, and reading it (and turning each
// record's day number into a date) cost more than the comparison itself.
// A pattern naming a whole valid date compares as day numbers, which order
// as the dates do; patterns with a part left open, or a weekday, compare
// part by part as before.
// The reading also depends on the order of the date parts and on the month
// and weekday names in force, which are kept beside the text.
namespace {
struct DbcDateKept {
  char text[64];
  int order;
  const char* monthName;
  const char* weekdayName;
  int parsed;  // what dbParseDatePattern answered
  DbDatePattern d;
  long serial;  // the day of a whole date; 0 when it has none
};
DbcDateKept dbcDateKept{{'\x01'}, 0, nullptr, nullptr, 0, {}, 0};

// Days whose date the part-by-part rule and the day number agree on.
constexpr long kDbcFirstDay = 1, kDbcLastDay = 2958465;  // 1 January 1900 to 31 December 9999
}  // namespace

int dbDatePatternCompare(double v, const char* pat) {
  DbcDateKept& k = dbcDateKept;
  const size_t n = std::strlen(pat);
  if (n >= sizeof k.text || std::memcmp(k.text, pat, n + 1) != 0 || k.order != calcFnPrefs.dateOrder ||
      k.monthName != calcMonthName(1) || k.weekdayName != calcWeekdayName(0)) {
    k.order = calcFnPrefs.dateOrder;
    k.monthName = calcMonthName(1);
    k.weekdayName = calcWeekdayName(0);
    const char* end = nullptr;
    k.parsed = dbParseDatePattern(pat, &end);
    k.d = dbDatePat;
    k.serial = 0;
    if (k.parsed && !k.d.weekday && k.d.year >= 0 && k.d.month >= 0 && k.d.day >= 0) {
      const DateTime kept = calcDt;
      calcDt.year = k.d.year;
      calcDt.month = k.d.month;
      calcDt.day = k.d.day;
      if (calcDateValid() && k.d.year > 0) {
        const long s = calcDateToSerial();
        calcSerialToDate(s);
        if (s >= kDbcFirstDay && s <= kDbcLastDay && calcDt.year == k.d.year && calcDt.month == k.d.month &&
            calcDt.day == k.d.day)
          k.serial = s;
      }
      calcDt = kept;
    }
    if (n < sizeof k.text)
      std::memcpy(k.text, pat, n + 1);
    else
      k.text[0] = '\x01';  // too long to keep: read again next time
  }
  dbDatePat = k.d;
  if (!k.parsed) return 1;
  const DbDatePattern& d = k.d;
  const long serial = static_cast<long>(std::floor(v));
  if (d.weekday) {
    const long w = (serial % 7 + 7) % 7 + 1 - d.weekday;
    return w > 0 ? 1 : w < 0 ? -1 : 0;
  }
  if (k.serial && serial >= kDbcFirstDay && serial <= kDbcLastDay) return serial > k.serial ? 1 : serial < k.serial ? -1 : 0;
  const DateTime kept = calcDt;
  calcSerialToDate(serial);
  const int have[3] = {calcDt.year, calcDt.month, calcDt.day};
  calcDt = kept;
  const int want[3] = {d.year, d.month, d.day};
  for (int i = 0; i < 3; ++i)
    if (want[i] >= 0 && have[i] != want[i]) return have[i] > want[i] ? 1 : -1;
  return 0;
}


int dbParseTimePattern(const char* text, const char** end) {
  const char* p = text;
  int part[3] = {-1, -1, -1};
  int n = 0;
  while (n < 3) {
    if (n > 0) {
      if (*p != ':') break;
      const char* q = p + 1;
      int v;
      if (!dbcComponent(&q, &v)) break;
      part[n] = v;
      p = q;
    } else if (!dbcComponent(&p, &part[0])) {
      return 0;
    }
    ++n;
    const char s = static_cast<char>(langLower(static_cast<unsigned char>(*p)));
    if ((s == 'a' || s == 'p') && !dbcLetter(p[1])) {
      if (part[0] < 0 || part[0] > 12) return 0;
      if (s == 'a' && part[0] == 12) part[0] = 0;
      if (s == 'p' && part[0] >= 1 && part[0] <= 11) part[0] += 12;
      ++p;
    }
  }
  // Parts not written: 0, or any after an any.
  for (int i = n; i < 3; ++i) part[i] = part[i - 1] < 0 ? -1 : 0;
  const bool ok = part[0] <= 23 && part[1] <= 59 && part[2] <= 59;
  if (!ok) return 0;
  dbTimePat = {part[0], part[1], part[2]};
  *end = p;
  return 1;
}

namespace {

// ---- Compiler state --------------------------------------------------------------------

enum : int { DBC_KEYWORDS = 8, DBC_KEYWORD_MAX = 40 };

struct DbcToken {
  const char* at = nullptr;  // where the token starts (null: nothing to replay)
  const char* pos;
  int type, litKind, isFunc, funcFlags, minArgs, maxArgs, atSign, target;
  double number;
  char text[TOK_TEXT_MAX + 64];
  VarRef ref;
};

struct DbcState {
  int type = 0;       // the item's data type
  int pending = 3;    // the pending comparison operator
  int patKind = 0;    // pattern kind of the current token
  uint8_t* out = nullptr;
  uint8_t* end = nullptr;
  int overflow = 0;
  DbcToken replay;    // the operand token the expression compiler reads first
  char keywords[DBC_KEYWORDS][DBC_KEYWORD_MAX];
};
DbcState cs;

bool dbcTextItem() { return cs.type == 1 || cs.type == 2; }

void dbcEmit(int b) {
  if (cs.out < cs.end)
    *cs.out++ = static_cast<uint8_t>(b);
  else
    cs.overflow = 1;
}
void dbcEmitText(int op, const char* t) {
  dbcEmit(op);
  for (; *t; ++t) dbcEmit(static_cast<unsigned char>(*t));
  dbcEmit(0);
}

void dbcLoadKeywords() {
  static const int numbers[DBC_KEYWORDS] = {1098, 1099, 1250, 1251, 1096, 1097, 1248, 1249};
  for (int i = 0; i < DBC_KEYWORDS; ++i) {
    cs.keywords[i][0] = 0;
    msgGetText(numbers[i], cs.keywords[i], DBC_KEYWORD_MAX);
  }
}

// The keyword k (an index into the table) at p as a whole word: its end.
const char* dbcKeywordAt(const char* p, int k) {
  const char* w = cs.keywords[k];
  const size_t n = std::strlen(w);
  if (!n || strCompareNoCaseN(p, w, static_cast<int>(n)) != 0) return nullptr;
  return langIsNameChar(static_cast<unsigned char>(p[n])) ? nullptr : p + n;
}

bool dbcWordEnd(const char* p) {
  return !*p || std::strchr("()&|<>=!,", *p) || (p[0] == '.' && p[1] == '.');
}

// A literal word at p: up to an end, or blanks before an end or a connective word.
int dbcLiteralWord(const char* p) {
  const char* q = p;
  for (;;) {
    if (dbcWordEnd(q)) break;
    if (*q == ' ' || *q == '\t') {
      const char* r = q;
      while (*r == ' ' || *r == '\t') ++r;
      if (dbcWordEnd(r) || dbcKeywordAt(r, 0) || dbcKeywordAt(r, 1)) break;
      q = r;
      continue;
    }
    ++q;
  }
  const size_t n = static_cast<size_t>(q - p);
  if (n == 0 || n >= TOK_TEXT_MAX) return 0;
  std::memcpy(tokText, p, n);
  tokText[n] = 0;
  tokType = DBC_WORD;
  tokPos = q;
  tokIsFunc = 0;
  if (dbcTextItem() && std::strpbrk(tokText, "*?")) cs.patKind = DBC_WILD;
  return 1;
}

// A field name at p ("[]" the current field): token 38 or 252; parse error 31
// for a bracketed name that resolves to nothing.
int dbcFieldName(const char* p) {
  const char* after = dbScanFieldName(p);
  if (!after) return 0;
  if (std::strcmp(tokText, "[]") == 0) {
    tokType = OP_ITEM252;
    tokPos = after;
    return 1;
  }
  char name[TOK_TEXT_MAX];
  std::memcpy(name, tokText, std::strlen(tokText) + 1);
  const int n = dbParseFieldList(nullptr, nullptr, -1, 0, 0, 0);
  std::memcpy(tokText, name, std::strlen(name) + 1);
  if (n <= 0) {
    if (name[0] == '[') calcLastError = DBE_NOT_FIELD;
    tokText[0] = 0;
    return 0;
  }
  tokType = DB_TOKEN_FIELD;
  tokPos = after;
  tokIsFunc = 0;
  return 1;
}

// The name hook of mode 3: variables stay the tokenizer's, count keywords,
// field names, and anything else is a literal word.
int dbcNameHook() {
  const char* p = tokAt;
  if (*p == '[') return dbcFieldName(p);
  const VarRef kept = calcRefSlot;
  const bool variable = varClassifyName(1);
  calcRefSlot = kept;
  if (variable) return 0;
  if (dbCheckKeywordMode) {
    for (int k = 4; k <= 5; ++k)
      if (const char* e = dbcKeywordAt(p, k)) {
        tokType = k == 4 ? DBC_COUNT1 : DBC_COUNT2;
        tokPos = e;
        return 1;
      }
  }
  if (dbcFieldName(p)) return 1;
  calcLastError = 0;
  return dbcLiteralWord(p);
}

// Reads the token at tokAt again with hook h in mode 3; the check hook back after.
int dbcReadAgain(int (*h)()) {
  const char* start = tokStart;
  const int blanks = tokBlanks, breaks = tokBreaks;
  int (*savedHook)() = tokHook;
  const int savedMode = tokHookMode;
  tokHook = h;
  tokHookMode = 3;
  tokPos = tokAt;
  const int r = tokNext();
  tokHook = savedHook;
  tokHookMode = savedMode;
  tokStart = start;
  tokBlanks = blanks;
  tokBreaks = breaks;
  return r;
}

void dbcSaveToken(DbcToken* t) {
  t->at = tokAt;
  t->pos = tokPos;
  t->type = tokType;
  t->litKind = tokLitKind;
  t->isFunc = tokIsFunc;
  t->funcFlags = tokFuncFlags;
  t->minArgs = tokMinArgs;
  t->maxArgs = tokMaxArgs;
  t->atSign = tokAtSign;
  t->target = tokTarget;
  t->number = calcArgs[1];
  std::memcpy(t->text, tokText, sizeof t->text);
  t->ref = calcRefSlot;
}

void dbcRestoreToken(const DbcToken& t) {
  tokPos = t.pos;
  tokType = t.type;
  tokLitKind = t.litKind;
  tokIsFunc = t.isFunc;
  tokFuncFlags = t.funcFlags;
  tokMinArgs = t.minArgs;
  tokMaxArgs = t.maxArgs;
  tokAtSign = t.atSign;
  tokTarget = t.target;
  calcArgs[1] = t.number;
  std::memcpy(tokText, t.text, sizeof t.text);
  calcRefSlot = t.ref;
}

// A number written right before "..": the dots are the range's.
int dbcNumberBeforeRange(const char* p) {
  const char* q = p;
  while (dbcDigit(*q)) ++q;
  if (q == p || q[0] != '.' || q[1] != '.') return 0;
  char buf[40];
  const size_t n = static_cast<size_t>(q - p) < sizeof buf - 1 ? static_cast<size_t>(q - p) : sizeof buf - 1;
  std::memcpy(buf, p, n);
  buf[n] = 0;
  calcArgs[1] = mathParseNumber(buf);
  tokType = OP_NUM;
  tokPos = q;
  return 1;
}

}  // namespace

int dbCheckTokenHook() {
  cs.patKind = 0;
  const char* p = tokAt;
  if (p[0] == '.' && p[1] == '.') {
    tokType = DBC_RANGE;
    tokPos = p + 2;
    return 1;
  }
  if (parseNestDepth() > 0) {
    if (cs.replay.at == p) {
      cs.replay.at = nullptr;
      dbcRestoreToken(cs.replay);
      return 1;
    }
    if (dbcNumberBeforeRange(p)) return 1;
    return dbcReadAgain(dbFieldTokenHook);
  }
  if (*p == '[') return dbcFieldName(p);
  const char* e = nullptr;
  if (cs.type == 5 && *p != '*' && dbParseDatePattern(p, &e)) {
    cs.patKind = DBC_DATE;
  } else if (cs.type == 6 && dbParseTimePattern(p, &e)) {
    cs.patKind = DBC_TIME;
  }
  if (cs.patKind) {
    const size_t n = static_cast<size_t>(e - p);
    if (n >= TOK_TEXT_MAX) return 0;
    std::memcpy(tokText, p, n);
    tokText[n] = 0;
    tokType = DBC_WORD;
    tokPos = e;
    return 1;
  }
  const bool numberStart = dbcDigit(*p) || (*p == mathDecimalSep && dbcDigit(p[1])) || std::strchr("+-*/^", *p);
  if (dbcTextItem() && *p && numberStart) return dbcLiteralWord(p);
  if (dbcNumberBeforeRange(p)) return 1;
  if (!dbcReadAgain(dbcNameHook)) return 0;
  if (tokType == OP_STR) {
    const char* end = nullptr;
    if (cs.type == 5 && dbParseDatePattern(tokText, &end) && !*end) cs.patKind = DBC_DATE;
    else if (cs.type == 6 && dbParseTimePattern(tokText, &end) && !*end) cs.patKind = DBC_TIME;
    else if (dbcTextItem() && std::strpbrk(tokText, "*?")) cs.patKind = DBC_WILD;
  } else if (tokType == OP_NUM && *tokPos == '%') {
    calcArgs[1] *= 0.01;
    ++tokPos;
  } else if (tokIsFunc && tokMaxArgs > 0) {
    const char* q = tokPos;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q != '(') return dbcLiteralWord(p);
  }
  return 1;
}

namespace {

bool dbcEndsCheck(int t) { return t == 0 || t == OP_COMMA || t == OP_PARENCLOSE || t == OP_AND || t == OP_OR; }
bool dbcComparison(int t) { return t >= OP_EQ && t <= OP_NE; }

// The truth functions: an operand that is itself the condition.
bool dbcTruthCode(int op, const uint8_t* code, int len) {
  static const int plain[] = {161, 162, 163, 164, 168, 178, 200};
  for (int p : plain)
    if (op == p) return true;
  if (op == OP_EXT) {
    // The extended code follows the last 254 of the code.
    for (int i = len - 2; i >= 0; --i)
      if (code[i] == OP_EXT) return code[i + 1] == 9 || code[i + 1] == 10;
  }
  return false;
}

// An ordinary operand from the current token's start; the next token read.
// Its code starts at *start; false on failure.
bool dbcOperand(uint8_t** start) {
  *start = cs.out;
  dbcSaveToken(&cs.replay);
  tokPos = tokStart;
  const int n = parseExprAt(cs.out, static_cast<size_t>(cs.end - cs.out), 1);
  cs.replay.at = nullptr;
  if (n < 0) return false;
  cs.out += n;
  return tokNext() != 0;
}

// The pattern token just read: its text inline.
void dbcPatternText(int tokenType) { dbcEmitText(tokenType == OP_STR ? static_cast<int>(OP_STR) : static_cast<int>(DBC_WORD), tokText); }

bool dbcExpression();

bool dbcCondition() {
  uint8_t* item = cs.out;
  dbcEmit(DBC_ITEM);
  int t = tokType;
  if (dbCheckKeywordMode && (t == DBC_COUNT1 || t == DBC_COUNT2)) {
    const int kw = t;
    if (!tokNext() || tokType != OP_NUM || calcArgs[1] < 0 || calcArgs[1] > 65535) return false;
    cs.out = item;
    dbcEmit(kw);
    const int n = static_cast<int>(calcArgs[1]);
    dbcEmit(n & 0xFF);
    dbcEmit(n >> 8);
    dbcEmit(0);
    dbcEmit(0);
    return tokNext() != 0;
  }
  if (dbcComparison(t) || t == DBC_RANGE) {
    if (!dbcTextItem() && (t == OP_EQNOCASE || t == OP_CONTAINS || t == OP_NOTCONTAINS)) return false;
    const int op = t == DBC_RANGE ? DBC_LE : t;
    if (!tokNext()) return false;
    if (dbCheckKeywordMode && (t == OP_EQ || t == OP_NE) && dbcEndsCheck(tokType)) {
      // "=" or "<>" with no value: the query's criterion of the empty value
      dbcEmit(DBC_WILD);
      dbcEmit(t == OP_EQ ? DBC_EMPTY : DBC_NOT_EMPTY);
      cs.pending = 3;
      return true;
    }
    if (cs.patKind) {
      const int kind = cs.patKind;
      dbcPatternText(tokType);
      dbcEmit(kind);
      dbcEmit(op);
      if (!tokNext()) return false;
    } else {
      uint8_t* start;
      if (!dbcOperand(&start)) return false;
      dbcEmit(op);
    }
    cs.pending = op == OP_EQNOCASE || op == OP_CONTAINS ? op : 3;
    return true;
  }
  if (cs.patKind) {
    const int kind = cs.patKind;
    dbcPatternText(tokType);
    if (!tokNext()) return false;
    if (tokType == DBC_RANGE) {
      if (!tokNext()) return false;
      if (cs.patKind == kind) {
        dbcEmit(DBC_ITEM);
        dbcPatternText(tokType);
        dbcEmit(kind);
        dbcEmit(DBC_RANGE);
        if (!tokNext()) return false;
      } else {
        dbcEmit(kind);
        dbcEmit(DBC_GE);
      }
    } else {
      dbcEmit(kind);
      dbcEmit(cs.pending);
    }
    return true;
  }
  const char* operandAt = tokStart;
  uint8_t* start;
  if (!dbcOperand(&start)) return false;
  if (tokType == DBC_RANGE) {
    if (!tokNext()) return false;
    if (dbcEndsCheck(tokType)) {
      dbcEmit(DBC_GE);
    } else {
      dbcEmit(DBC_ITEM);
      uint8_t* upper;
      if (!dbcOperand(&upper)) return false;
      dbcEmit(DBC_RANGE);
    }
    cs.pending = 3;
    return true;
  }
  const int len = static_cast<int>(cs.out - start);
  // The unparser reads code up to its end byte: a copy with one.
  uint8_t operand[CALC_CODE_BUF + 1];
  std::memcpy(operand, start, static_cast<size_t>(len));
  operand[len] = 0;
  if (!dbUnparseExpr(operand, static_cast<size_t>(len) + 1)) {
    dbUp.message(DBM_CHECK_CODE, DB_MSG_ERROR, nullptr);
    return false;
  }
  const int last = dbUnparseLastOp;
  if (dbcComparison(last)) {
    // A full condition: compiled again as an expression of its own.
    cs.out = item;
    tokPos = operandAt;
    const int n = parseExprAt(cs.out, static_cast<size_t>(cs.end - cs.out), 1);
    if (n < 0) return false;
    cs.out += n;
    cs.pending = 3;
    return tokNext() != 0;
  }
  if (dbcTruthCode(last, start, len)) {
    std::memmove(item, item + 1, static_cast<size_t>(cs.out - item - 1));
    --cs.out;
  } else {
    dbcEmit(cs.pending);
  }
  if (cs.pending != OP_EQNOCASE && cs.pending != OP_CONTAINS) cs.pending = 3;
  return true;
}

bool dbcTerm() {
  if (tokType == OP_PARENOPEN) {
    const char* pos = tokStart;
    uint8_t* out = cs.out;
    if (tokNext() && dbcExpression() && tokType == OP_PARENCLOSE && tokNext()) return true;
    // Not a bracketed check: the "(" starts a condition.
    calcLastError = 0;
    cs.out = out;
    tokPos = pos;
    if (!tokNext()) return false;
  }
  return dbcCondition();
}

bool dbcExpression() {
  if (!dbcTerm()) return false;
  while (tokType == OP_AND || tokType == OP_OR) {
    const int connective = tokType;
    const int blanks = tokBlanks, breaks = tokBreaks;
    if (!tokNext() || !dbcTerm()) return false;
    parseEmitLayout(0, 0);
    if (parseLayout) {
      if (blanks > 1) {
        dbcEmit(OP_BLANKS);
        dbcEmit(blanks);
      } else if (blanks == 1) {
        dbcEmit(OP_BLANK1);
      }
      (void)breaks;
    }
    dbcEmit(connective);
  }
  return !cs.overflow;
}

}  // namespace

void dbCheckBegin(int itemType) {
  cs.type = itemType;
  cs.patKind = 0;
  cs.replay.at = nullptr;
  dbcLoadKeywords();
}

int dbCheckExprRule(uint8_t* out, int room) {
  cs.pending = 3;
  cs.out = out;
  cs.end = out + (room > 0 ? room : 0);
  cs.overflow = 0;
  cs.replay.at = nullptr;
  if (!dbcExpression() || cs.overflow) return -1;
  return static_cast<int>(cs.out - out);
}

int dbCompileItemExpr(const char* text, int item) {
  DbView* view = dbEvalView ? dbEvalView : dbCurView;
  if (!text || !view || item < 0 || item >= view->vw_nitems) return 0;
  int (*savedHook)() = tokHook;
  const int savedMode = tokHookMode;
  const int savedFieldMode = dbFieldTokenMode;
  const int savedKeywords = dbCheckKeywordMode;
  tokHook = dbCheckTokenHook;
  tokHookMode = 1;
  dbFieldTokenMode = 1;
  dbCheckKeywordMode = 0;
  calcLastError = 0;
  dbCheckBegin(vwItemType(view, item));
  tokPos = text;
  int len = 0;
  if (tokNext() && tokType != 0) {
    // One byte kept for the end byte.
    const int n = dbCheckExprRule(calcCodeBuf, CALC_CODE_BUF - 1);
    if (n > 0 && tokType == 0 && !tokText[0]) {
      calcCodeBuf[n] = 0;
      len = n + 1;
    }
  }
  if (!len) calcCodeBuf[0] = 0;
  tokHook = savedHook;
  tokHookMode = savedMode;
  dbFieldTokenMode = savedFieldMode;
  dbCheckKeywordMode = savedKeywords;
  return len;
}

// ---- Run time -----------------------------------------------------------------------

namespace {

int dbcSign(double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

// Wildcard match of t against p ignoring case ("?" one character, "*" any run).
bool dbcWildMatch(const char* p, const char* t) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*t) {
    if (*p == '*') {
      star = p++;
      resume = t;
    } else if (*p && (*p == '?' || langLower(static_cast<unsigned char>(*p)) == langLower(static_cast<unsigned char>(*t)))) {
      ++p;
      ++t;
    } else if (star) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

const char* dbcCellText(const CalcValue* c) { return c->v.str.ptr ? c->v.str.ptr : ""; }

// Value (lower cell) against the pattern (upper cell): -1, 0, 1.
int dbcPatternCompare(int kind, const CalcValue* value, const CalcValue* pattern, int op) {
  const char* pat = calcIsText(pattern) ? dbcCellText(pattern) : "";
  if (kind == DBC_WILD) {
    if (!calcIsText(value) || !calcIsText(pattern))
      return dbcSign(static_cast<double>(value->type) - static_cast<double>(pattern->type));
    const char* t = dbcCellText(value);
    if (op == OP_CONTAINS || op == OP_NOTCONTAINS) {
      std::string wrapped = std::string("*") + pat + "*";
      return dbcWildMatch(wrapped.c_str(), t) ? 0 : 1;
    }
    if (dbcWildMatch(pat, t)) return 0;
    for (; *t || *pat; ++t, ++pat) {
      if (*pat == '?' && *t) continue;
      const int a = langLower(static_cast<unsigned char>(*t)), b = langLower(static_cast<unsigned char>(*pat));
      if (a != b) return a > b ? 1 : -1;
    }
    return 1;
  }
  if (value->type != CV_NUMBER) return dbcSign(1.0 - static_cast<double>(value->type));
  const char* end = nullptr;
  const double v = value->v.num;
  if (kind == DBC_DATE) return dbDatePatternCompare(v, pat);
  if (!dbParseTimePattern(pat, &end)) return 1;
  const DbTimePattern tp = dbTimePat;
  long secs = std::lround((v - std::floor(v)) * 86400.0);
  if (secs >= 86400) secs = 86399;
  const int have[3] = {static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60)};
  const int want[3] = {tp.hour, tp.minute, tp.second};
  for (int i = 0; i < 3; ++i)
    if (want[i] >= 0 && have[i] != want[i]) return have[i] > want[i] ? 1 : -1;
  return 0;
}

// The truth of a comparison result r under operator op; -1 for an operator not listed.
int dbcTruth(int op, int r) {
  switch (op) {
    case OP_EQ: case OP_EQNOCASE: case OP_CONTAINS: return r == 0;
    case OP_NOTCONTAINS: return r != 0;
    case OP_GT: return r > 0;
    case OP_GE: case DBC_GE: return r >= 0;
    case OP_LT: return r < 0;
    case OP_LE: case DBC_LE: return r <= 0;
    case OP_NE: return r != 0;
    default: return -1;
  }
}

// The two top cells by the type-rank table (the deeper one against the top);
// the top cell is consumed, as the evaluator's comparison does.
int dbcRankCompare() {
  const CalcValue* upper = calcTop;
  const CalcValue* lower = calcTop - 1;
  const int ut = upper->type < 10 ? static_cast<int>(upper->type) : 4;
  const int lt = lower->type < 10 ? static_cast<int>(lower->type) : 4;
  const int r = dbRangeRankTable[ut * 10 + lt];
  if (r == 0) return calcCompareTop2();
  calcPop();
  return r;
}

void dbcResult(int truth) {
  calcCellRelease();
  calcSetNumber(truth ? 1.0 : 0.0);
}

bool dbcBad(const CalcValue* c) { return c->type == CV_ERROR || c->type == CV_NA; }

}  // namespace

int dbRangeOpcode(CalcCursor*, const uint8_t*) {
  if (superModule != 3) {
    calcPush();
    calcErrNoFunction();
    return 1;
  }
  // value, low, value, high
  bool truth = false;
  if (dbcBad(calcTop) || dbcBad(calcTop - 1)) {
    calcPop();
    calcPop();
    calcPop();
  } else {
    const int high = dbcRankCompare();
    calcPop();
    if (high <= 0)
      truth = dbcRankCompare() >= 0;
    else
      calcPop();
  }
  dbcResult(truth);
  return 1;
}

int dbPatternTruth(int kind, int op, const CalcValue* value, const CalcValue* pattern) {
  if (dbcTruth(op, 0) < 0) return -1;
  return dbcTruth(op, dbcPatternCompare(kind, value, pattern, op)) > 0;
}

int dbPatternRangeTruth(int kind, const CalcValue* value, const CalcValue* low, const CalcValue* value2,
                        const CalcValue* high) {
  if (dbcBad(value2) || dbcPatternCompare(kind, value2, high, DBC_RANGE) > 0) return 0;
  return dbcPatternCompare(kind, value, low, DBC_RANGE) >= 0;
}

int dbPatternOpcode(int opcode, CalcCursor* code) {
  if (code->cur >= code->end) return 0;
  const int op = *code->cur++;
  if (superModule != 3) {
    calcPop();
    calcErrNoFunction();
    return 1;
  }
  if (opcode == DBC_WILD && (op == DBC_EMPTY || op == DBC_NOT_EMPTY)) {
    // the top value is (is not) empty: a blank, or a text without characters
    const bool empty = calcTop->type == CV_BLANK || (calcIsText(calcTop) && !*dbcCellText(calcTop));
    dbcResult(empty == (op == DBC_EMPTY));
    return 1;
  }
  const int cmp = op - DBC_VALUE;
  if (opcode == DBC_WILD && (cmp == OP_EQ || (cmp >= OP_GT && cmp <= OP_NE))) {
    // a comparison of the two top values in which an empty value is no number
    const CalcValue* first = calcTop - 1;
    const CalcValue* second = calcTop;
    const bool blankFirst = first->type == CV_BLANK, blankSecond = second->type == CV_BLANK;
    if (blankFirst != blankSecond && (blankFirst ? second : first)->type == CV_NUMBER) {
      calcPop();
      dbcResult(cmp == OP_NE);
      return 1;
    }
    const int c = calcCompareTop2();
    switch (cmp) {
      case OP_GT: calcTruth = c == 1; break;
      case OP_GE: calcTruth = c != -1; break;
      case OP_LT: calcTruth = c == -1; break;
      case OP_LE: calcTruth = c != 1; break;
      case OP_NE: calcTruth = c != 0; break;
      default: calcTruth = c == 0; break;
    }
    calcTruthTail();
    return 1;
  }
  if (op == DBC_RANGE) {
    // value, low pattern, value, high pattern
    bool truth = false;
    if (!dbcBad(calcTop - 1) && dbcPatternCompare(opcode, calcTop - 1, calcTop, op) <= 0)
      truth = dbcPatternCompare(opcode, calcTop - 3, calcTop - 2, op) >= 0;
    calcPop();
    calcPop();
    calcPop();
    dbcResult(truth);
    return 1;
  }
  int truth = dbcTruth(op, 0);
  if (truth < 0) {
    dbUp.message(DBM_CHECK_CODE, DB_MSG_ERROR, nullptr);
    calcPop();
    dbcResult(0);
    return 1;
  }
  const int r = dbcPatternCompare(opcode, calcTop - 1, calcTop, op);
  truth = dbcTruth(op, r);
  calcPop();
  dbcResult(truth > 0);
  return 1;
}

void dbCheckHooksInstall() {
  calcHooks.modNoOperands = dbRangeOpcode;
  calcHooks.dbOperands = dbPatternOpcode;
}

void dbCheckHooksRemove() {
  calcHooks.modNoOperands = calcHooksDefaults.modNoOperands;
  calcHooks.dbOperands = calcHooksDefaults.dbOperands;
}
