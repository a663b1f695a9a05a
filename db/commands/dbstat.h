// Statistics of an item over the records of a view or of a repeating table
// (sum, extremes, average, deviations, variance, sum of squares, count, and
// the value in the first table record whose condition holds), reached from
// the expression language's database functions. The three accumulator
// routines serve the query code's own aggregates too.
#pragma once
#include <cstdint>

struct DbView;

enum : int {
  DBS_FIRST_MATCH = 13,  // level 2: the value in the first table record whose condition holds
  DBS_SUM = 15, DBS_MIN, DBS_MAX, DBS_AVG, DBS_STDEV, DBS_STDEVP, DBS_VAR, DBS_SUMSQ, DBS_COUNT,
  DBS_TABLE_SHIFT = 9,  // 24-32: the same over the item's repeating table
  DBS_TEXT_MAX = 255,   // characters of a text value kept as an extreme
  DBS_RESULT_MAX = 100, // characters of a text extreme given as result
};

// One accumulation: for numbers the count, sum, sum of squares and extremes;
// for texts the extremes as allocated copies (names in their turned form).
struct DbStatRecord {
  int16_t numeric;  // the item's type is not a text kind
  int16_t name;     // the item is a name (type 1): compared turned around
  int32_t count;
  double sum, sumSq;
  double min, max;
  char* minText;
  char* maxText;
  DbView* view;
  int item;
  const uint8_t* cond;
  int condLen;
  int (*accumulate)(DbStatRecord* s, DbView* view, int item);
};

void dbStatInit(DbStatRecord* s, DbView* view, int item);
// Adds the item's current value: 1, or 0 when memory ran out.
int dbStatAccumulate(DbStatRecord* s, DbView* view, int item);
void dbStatFree(DbStatRecord* s);

// Extended codes 13 and 15-32: the top cell (a reference to one view item)
// becomes the result; cond is the condition's code when count is not 1.
void dbStatFunc(int code, const uint8_t* cond, int count);
