// Statistical opcodes 79 to 88. All ten share one accumulator; the opcode
// decides what it yields. Values are taken last argument first and a range row
// by row, so when several errors are met the earliest-written one stands.
#include "lang/functions/fn_stats.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/bytes.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"

int (*calcListItemHook)(const uint8_t* data, int len, int i);
int (*calcStatCriteriaHook)(void* critOwner, int critRow, int critCol, void* tableOwner,
                            int tableRow, int tableCol, int tableIndex);

// The accumulator.
static double calcStatAcc;
static double calcStatSumSq;
// The running mean and the sum of squared differences from it (variance and
// standard deviation): exact for equal values and stable for large nearly
// equal ones, where the sum of squares minus the squared sum cancels.
static double calcStatMean;
static double calcStatM2;
static int32_t calcStatCount;
static int calcStatFirst;
static int calcStatNa;
static int32_t calcStatErr;
static int calcStatAll;
static int calcStatOp;

struct StatSaved {
  double acc, sumSq, mean, m2;
  int32_t count, err;
  int first, na, all, op;
};

enum : int { STAT_DB_FORM = 255, STAT_MAX_PAIRS = 32 };

int calcStatListCount(const CalcValue* cell) {
  if (cell->type != CV_BUFFER || !cell->v.buf.ptr || cell->v.buf.len < 2) return 0;
  return memGetUShort(cell->v.buf.ptr);
}

static void statListItemOf(const uint8_t* data, int len, int i) {
  if (!calcListItemHook || !calcListItemHook(data, len, i)) calcSetError(CE_NOFUNC);
}

void calcStatListItem(const CalcValue* list, int i) {
  calcCellRelease();
  statListItemOf(list->v.buf.ptr, list->v.buf.len, i);
}

// Takes the top cell into the accumulator; the cell stays (as a number).
static void calcStatAccumulate() {
  uint32_t t = calcTop->type;
  int16_t code = t == CV_ERROR ? calcTop->v.err : 0;
  double x = 0.0;
  if (calcArgNum() && !calcStatErr) {
    x = calcArgs[1];
  } else if (t == CV_ERROR) {
    calcStatErr = code;
    return;
  } else if (t == CV_NA && calcStatErr == 0 && calcStatAll && calcStatOp == 88) {
    calcSetNumber(0.0);  // the option makes count include not-available values
  } else {
    if (t == CV_NA) calcStatNa = 1;
    return;
  }
  if (t != CV_NUMBER && calcStatAll == 0) return;
  if (calcStatOp == 80 || calcStatOp == 81) {
    if (!calcStatFirst && (calcStatOp == 80 ? !(x < calcStatAcc) : x < calcStatAcc)) return;
    calcStatAcc = x;
    calcStatFirst = 0;
    return;
  }
  if (calcStatOp >= 84 && calcStatOp <= 87) calcStatSumSq += x * x;
  if (calcStatOp >= 84 && calcStatOp <= 86) {
    double delta = x - calcStatMean;
    calcStatMean += delta / (calcStatCount + 1);
    calcStatM2 += delta * (x - calcStatMean);
  }
  calcStatAcc += x;
  ++calcStatCount;
}

// Runs the range's cells through the accumulator, each fetched into the top cell.
static void statRange(CalcRange rg) {
  for (int r = rg.row1; r <= rg.row2; ++r)
    for (int k = rg.col1; k <= rg.col2; ++k)
      if (calcHooks.cellFetch(rg.owner, r, k)) calcStatAccumulate();
}

// A list cell: its block is copied, the cell freed and each element fetched
// into it in turn.
static void statList() {
  int n = calcStatListCount(calcTop);
  int len = calcTop->v.buf.len;
  uint8_t* copy = static_cast<uint8_t*>(malloc(len ? len : 1));
  if (!copy) {
    calcStatErr = CE_MEMORY;
    return;
  }
  memcpy(copy, calcTop->v.buf.ptr, len);
  calcCellRelease();
  for (int i = 0; i < n; ++i) {
    calcCellRelease();
    statListItemOf(copy, len, i);
    calcStatAccumulate();
  }
  free(copy);
}

// Fetches cell (row, col) of a range owner into a new top cell.
static void statPushCell(void* owner, int row, int col) {
  calcPush();
  calcCellZero();
  calcHooks.cellFetch(owner, row, col);
}

// The database form: (table range, column offset, criteria range).
static void calcStatAggregateDb() {
  if (calcTop->type != CV_RANGE) {
    calcArgsNum(3);
    calcStatErr = 29;
    calcPop();
    return;
  }
  CalcRange crit = calcTop->v.range;
  calcPop();
  if (!calcArgInt()) {
    int16_t code = calcTop->type == CV_ERROR ? calcTop->v.err : 0;
    calcArgsNum(2);
    calcStatErr = code ? static_cast<int>(code) : static_cast<int>(CE_DOMAIN);
    calcPop();
    return;
  }
  int offset = calcArgInts[1];
  calcPop();
  if (calcTop->type != CV_RANGE) {
    calcArgNum();
    calcStatErr = 29;
    calcPop();
    return;
  }
  CalcRange tab = calcTop->v.range;
  if (static_cast<long>(tab.col1) + offset > tab.col2 || offset < 0) {
    calcStatErr = CE_DOMAIN;
    calcPop();
    return;
  }
  if (!calcStatCriteriaHook) {
    calcStatErr = CE_NOFUNC;
    calcPop();
    return;
  }
  int pairC[STAT_MAX_PAIRS], pairK[STAT_MAX_PAIRS], pairs = 0;
  for (int c = crit.col1; c <= crit.col2; ++c)
    for (int k = tab.col1; k <= tab.col2; ++k) {
      CalcValue* base = calcTop;
      statPushCell(crit.owner, crit.row1, c);
      statPushCell(tab.owner, tab.row1, k);
      int cmp = calcCompareTop2();
      while (calcTop > base) calcPop();
      if (cmp == 0) {
        if (pairs < STAT_MAX_PAIRS) pairC[pairs] = c, pairK[pairs] = k, ++pairs;
        break;
      }
    }
  for (int r = tab.row1 + 1; r <= tab.row2; ++r)
    for (int q = crit.row1 + 1; q <= crit.row2; ++q) {
      int matched = 0, abandoned = 0;
      for (int p = 0; p < pairs && !abandoned; ++p) {
        int res = calcStatCriteriaHook(crit.owner, q, pairC[p], tab.owner, r, pairK[p],
                                       r - tab.row1 - 1);
        if (res == 0) ++matched;
        else if (res == 1) abandoned = 1;
      }
      if (abandoned) continue;
      if (matched) {
        statPushCell(tab.owner, r, tab.col1 + offset);
        calcStatAccumulate();
        calcPop();
      }
      break;
    }
  calcPop();
}

// Opcodes 79-88: count arguments, or the database form when count is 255.
void calcStatAggregate(FnCall& call) {
  int count = call.count;
  if (calcDepth() < (count == STAT_DB_FORM ? 3 : count)) {
    call.bad = 1;
    return;
  }
  StatSaved saved = {calcStatAcc, calcStatSumSq, calcStatMean, calcStatM2, calcStatCount, calcStatErr,
                     calcStatFirst, calcStatNa, calcStatAll, calcStatOp};
  calcStatAcc = calcStatSumSq = calcStatMean = calcStatM2 = 0.0;
  calcStatNa = 0;
  calcStatCount = 0;
  calcStatErr = 0;
  calcStatFirst = 1;
  calcStatOp = call.code;
  calcStatAll = (call.code == 86 || call.code == 88) ? (call.at != 0) : (call.code == 83 || call.code == 85);
  if (count == STAT_DB_FORM) {
    calcStatAggregateDb();
  } else {
    for (int i = 0; i < count; ++i) {
      if (calcTop->type == CV_RANGE) statRange(calcTop->v.range);
      else if (calcTop->type == CV_BUFFER) statList();
      else calcStatAccumulate();
      calcPop();
    }
  }
  calcPushNumber(0.0);
  if (calcStatErr) {
    calcSetError(calcStatErr);
  } else {
    double x = calcStatAcc;
    int fail = 0;
    int n = calcStatCount;
    switch (calcStatOp) {
      case 82:
      case 83:
        if (calcStatNa) break;  // not available before "nothing to average"
        if (n == 0) fail = 10;
        else x = calcStatAcc / n;
        break;
      case 84:
      case 85:
      case 86:
        if (calcStatNa) break;
        {
          int d = calcStatAll;
          int div = n - (d ^ 1);
          if (n <= d) fail = 10;
          else if (div == 0) fail = CE_DOMAIN;
          else {
            x = calcStatM2 / div;
            if (calcStatOp != 86) x = std::sqrt(x);
          }
        }
        break;
      case 87: x = calcStatSumSq; break;
      case 88:
        calcStatNa = 0;
        x = n;
        break;
      default: break;
    }
    if (fail) {
      calcSetError(fail);
    } else {
      calcSetNumber(x);
      if (calcStatNa) calcTop->type = CV_NA;
    }
  }
  calcStatAcc = saved.acc;
  calcStatSumSq = saved.sumSq;
  calcStatMean = saved.mean;
  calcStatM2 = saved.m2;
  calcStatCount = saved.count;
  calcStatErr = saved.err;
  calcStatFirst = saved.first;
  calcStatNa = saved.na;
  calcStatAll = saved.all;
  calcStatOp = saved.op;
}

void fnRegisterStats() {
  static const FnEntry rows[] = {
      {79, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // sum
      {80, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // minimum
      {81, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // maximum
      {82, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // average of numbers
      {83, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // average, all values
      {84, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // standard deviation, sample
      {85, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // standard deviation, population
      {86, FN_AT | FN_COUNT, FN_ARGS_SELF, calcStatAggregate},  // variance
      {87, FN_COUNT, FN_ARGS_SELF, calcStatAggregate},          // sum of squares
      {88, FN_AT | FN_COUNT, FN_ARGS_SELF, calcStatAggregate},  // count
  };
  fnRegister(rows, std::size(rows));
}
