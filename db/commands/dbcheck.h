// Item checks: the short conditions a view item carries about its own value
// ("> 5", "1..5", "new york", "a*", "monday", "3p..5p" or a full condition)
// compiled to evaluator code in which opcode 251 fetches the item's value;
// and the run-time pieces that code needs: the date, time and wildcard
// pattern comparisons (opcodes 246-248), the comparisons and tests of empty
// values the query emits under opcode 248, and the range test (opcode 241).
// The query criteria use the same grammar with the keyword mode on.
#pragma once
#include <cstdint>

struct CalcCursor;
struct CalcValue;

enum : int {
  DBC_RANGE = 241,       // the ".." token and the range-test opcode
  DBC_LE = 242, DBC_GE = 243,
  DBC_COUNT1 = 244, DBC_COUNT2 = 245,  // the count keywords of the query form
  DBC_DATE = 246, DBC_TIME = 247, DBC_WILD = 248,
  DBC_WORD = 249,        // an unquoted literal text
  DBC_ITEM = 251,        // the item's own value
  // Second bytes after DBC_WILD that are no pattern comparison. DBC_VALUE
  // plus a comparison code compares two values as the comparison does, except
  // that an empty value meets a number only as unequal: "< 10" leaves an empty
  // amount out, "<> 5" takes it in. DBC_EMPTY and DBC_NOT_EMPTY test one value.
  DBC_VALUE = 64,
  DBC_EMPTY = 96, DBC_NOT_EMPTY = 97,
  DBM_CHECK_CODE = 2021, // code that cannot be turned back into text; a bad operator byte
};

// Date pattern: -1 any; weekday 0 none, 1 Sunday .. 7 Saturday.
struct DbDatePattern {
  int day, month, year, weekday;
};
// Time pattern: -1 any.
struct DbTimePattern {
  int hour, minute, second;
};
extern DbDatePattern dbDatePat;
extern DbTimePattern dbTimePat;

// 1 when a valid pattern starts at text (into dbDatePat / dbTimePat), *end
// after it; 0 otherwise.
int dbParseDatePattern(const char* text, const char** end);
int dbParseTimePattern(const char* text, const char** end);
// A day number (its fraction ignored) against a date pattern's text: -1, 0
// or 1, as a criterion compares them; 1 when the text is no date pattern.
int dbDatePatternCompare(double value, const char* pattern);

// The keyword mode of the grammar (0 item checks, 1 query criteria).
extern int dbCheckKeywordMode;
// Compiles the check text of item n of the current view into the shared
// compile buffer (calcCodeBuf): the length with the end byte, 0 on failure.
int dbCompileItemExpr(const char* text, int item);
// The query parser's way in: dbCheckBegin with the item's type (the keyword
// table loaded), dbCheckTokenHook installed in hook mode 1, the first token
// read; then the expression rule at the current token with the pending
// operator 3, output at out (room bytes): the bytes written, or -1. The
// tokenizer is left on the first token after the check.
void dbCheckBegin(int itemType);
int dbCheckExprRule(uint8_t* out, int room);
int dbCheckTokenHook();

// The type-rank table of the range test: (upper type * 10 + lower type).
extern const int8_t dbRangeRankTable[100];
// Opcode 241 (CalcHooks slot 1) and 246-248 (the database operand slot).
int dbRangeOpcode(CalcCursor* code, const uint8_t* op);
int dbPatternOpcode(int opcode, CalcCursor* code);
// The run-time routine's decision on values at hand: a pattern comparison
// of opcode kind (246-248) with operator op, of value against pattern (-1
// for an operator the routine refuses), and the range of two patterns.
int dbPatternTruth(int kind, int op, const CalcValue* value, const CalcValue* pattern);
int dbPatternRangeTruth(int kind, const CalcValue* value, const CalcValue* low, const CalcValue* value2,
                        const CalcValue* high);

void dbCheckHooksInstall();
void dbCheckHooksRemove();
