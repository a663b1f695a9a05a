// Statistical opcodes over plain arguments, worksheet ranges, database lists
// and the database form with its criteria.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <vector>

#include "fn_call_support.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_stats.h"
#include "lang/expr/fnmap.h"
#include "lang/values/value.h"

namespace {

FnOut stat(int code, std::initializer_list<FnArg> args, int at = 0) {
  FnForm form;
  form.at = at;
  return fnRunOp(code, args, form);
}

TEST(FnStats, PlainArguments) {
  struct Case {
    int code, at;
    std::initializer_list<FnArg> args;
    uint32_t type;
    double num;  // the number, or the error code
  };
  const Case cases[] = {
      {79, 0, {1, "t", 2}, CV_NUMBER, 3},
      {82, 0, {1, "t", 2}, CV_NUMBER, 1.5},
      {83, 0, {1, "t", 2}, CV_NUMBER, 1},
      {84, 0, {5}, CV_ERROR, 18},
      {85, 0, {5}, CV_ERROR, 10},
      {85, 0, {2, 4}, CV_NUMBER, 1},
      {84, 0, {2, 4}, CV_NUMBER, std::sqrt(2.0)},
      {86, 0, {2, 4}, CV_NUMBER, 2},
      {86, 1, {2, 4}, CV_NUMBER, 1},
      {87, 0, {1, 2, 3}, CV_NUMBER, 14},
      {88, 0, {1, "t", fnNa()}, CV_NUMBER, 1},
      {88, 1, {1, "t", fnNa()}, CV_NUMBER, 3},
      {80, 0, {}, CV_NUMBER, 0},
      {81, 0, {}, CV_NUMBER, 0},
      {80, 0, {4, -2, 7}, CV_NUMBER, -2},
      {81, 0, {4, -2, 7, fnBlank()}, CV_NUMBER, 7},
      {82, 0, {"a", "b"}, CV_ERROR, 10},
      {79, 0, {1, fnErr(18), 2}, CV_ERROR, 18},
      {79, 0, {fnErr(11), 1, fnErr(18)}, CV_ERROR, 11},  // the earliest-written error stands
      {79, 0, {1, fnNa()}, CV_NA, 0},
      {84, 0, {1, fnNa(), 3}, CV_NA, 0},
      // Not available comes before "nothing to average" (a spreadsheet's
      // AVERAGE(NA()) is #N/A too).
      {82, 0, {fnNa()}, CV_NA, 0},
      {83, 0, {fnNa()}, CV_NA, 0},
      {88, 0, {fnNa(), fnNa()}, CV_NUMBER, 0},  // count never yields not-available
  };
  for (const Case& c : cases) {
    FnOut r = stat(c.code, c.args, c.at);
    SCOPED_TRACE(testing::Message() << "opcode " << c.code << " at " << c.at);
    EXPECT_EQ(r.cells, 1);
    ASSERT_EQ(r.type, c.type);
    if (c.type == CV_NUMBER) { EXPECT_DOUBLE_EQ(r.num, c.num); }
    if (c.type == CV_ERROR) { EXPECT_EQ(r.err, static_cast<int>(c.num)); }
  }
}

// A tiny worksheet for the cell-fetch hook: numbers, texts ("" = no cell).
struct Sheet {
  int rows, cols;
  std::vector<const char*> cells;  // row-major; a number is written as text starting with '#'
};
const Sheet* sheetOf(void* owner) { return static_cast<const Sheet*>(owner); }

int sheetFetch(void* owner, int row, int col) {
  const Sheet* s = sheetOf(owner);
  if (row < 0 || row >= s->rows || col < 0 || col >= s->cols) return 0;
  const char* v = s->cells[row * s->cols + col];
  if (!*v) return 0;
  calcCellRelease();
  if (v[0] == '#') calcSetNumber(atof(v + 1));
  else if (v[0] == '!') calcTop->type = CV_NA;
  else calcSetString(v);
  return 1;
}

void pushRange(const Sheet& s, int r1, int r2, int c1, int c2) {
  calcPush();
  calcTop->type = CV_RANGE;
  calcTop->v.range = {const_cast<Sheet*>(&s), static_cast<int16_t>(r1), static_cast<int16_t>(r2),
                      static_cast<int16_t>(c1), static_cast<int16_t>(c2)};
}

struct FnStatsRange : testing::Test {
  void SetUp() override { calcHooks.cellFetch = sheetFetch; }
  void TearDown() override {
    calcHooksReset();
    calcListItemHook = nullptr;
    calcStatCriteriaHook = nullptr;
  }
  // Runs opcode code on the cells that push() pushes; count is the count byte.
  FnOut run(int code, int count, int at, const std::function<void()>& push) {
    FnForm form;
    form.at = at;
    form.count = count;
    return fnRunWith(code, form, [&push] {
      push();
      return 0;
    });
  }
};

TEST_F(FnStatsRange, RangesAreReadRowByRowSkippingTextsAndMissingCells) {
  Sheet s = {2, 3, {"#1", "x", "#3", "", "#5", "#3"}};
  FnOut sum = run(79, 2, 0, [&] {
    pushRange(s, 0, 1, 0, 2);
    calcPushNumber(10);
  });
  EXPECT_EQ(sum.cells, 1);
  EXPECT_DOUBLE_EQ(sum.num, 22);
  EXPECT_DOUBLE_EQ(run(88, 1, 1, [&] { pushRange(s, 0, 1, 0, 2); }).num, 5);  // the text counts
  EXPECT_DOUBLE_EQ(run(83, 1, 0, [&] { pushRange(s, 0, 1, 0, 2); }).num, 12.0 / 5);
  EXPECT_DOUBLE_EQ(run(81, 1, 0, [&] { pushRange(s, 0, 1, 0, 2); }).num, 5);
}

TEST_F(FnStatsRange, StatisticsNestInsideACellTheyRead) {
  // The cell fetch itself runs a sum: the outer accumulator must survive it.
  static Sheet inner = {1, 2, {"#100", "#200"}};
  calcHooks.cellFetch = [](void* owner, int row, int col) -> int {
    if (owner != &inner && row == 0 && col == 1) {
      pushRange(inner, 0, 0, 0, 1);
      const FnEntry* e = fnLookup(79);
      static const uint8_t none[1] = {0};
      FnCall call = {79, 0, 0, 1, none, none + 1, 0};
      e->fn(call);
      double x = calcTop->v.num;
      calcPop();
      calcSetNumber(x);
      return 1;
    }
    return sheetFetch(owner, row, col);
  };
  Sheet s = {1, 3, {"#1", "", "#2"}};
  FnOut avg = run(82, 1, 0, [&] { pushRange(s, 0, 0, 0, 2); });
  EXPECT_DOUBLE_EQ(avg.num, (1 + 300 + 2) / 3.0);
}

void pushList() {
  static const uint8_t block[] = {3, 0, 4, 0, 6, 0, 8, 0};
  calcPush();
  calcTop->type = CV_BUFFER;
  calcTop->v.buf.ptr = static_cast<uint8_t*>(malloc(sizeof block));
  memcpy(calcTop->v.buf.ptr, block, sizeof block);
  calcTop->v.buf.len = sizeof block;
}

TEST_F(FnStatsRange, ListCellsAreReadElementByElement) {
  calcListItemHook = [](const uint8_t* data, int len, int i) -> int {
    if (len < 2 + 2 * (i + 1)) return 0;
    calcCellRelease();
    calcSetNumber(data[2 + 2 * i]);
    return 1;
  };
  FnOut avg = run(82, 1, 0, pushList);
  EXPECT_EQ(avg.cells, 1);
  EXPECT_DOUBLE_EQ(avg.num, 6);
  // Without the database module every element is error 4.
  calcListItemHook = nullptr;
  FnOut r = run(79, 1, 0, pushList);
  EXPECT_EQ(r.type, CV_ERROR);
  EXPECT_EQ(r.err, 4);
}

// Database form: table with header row, criteria with header row; a
// criterion matches when it equals the table cell as text; "" is empty.
Sheet dbTable = {4, 2, {"name", "amount", "ann", "#10", "bob", "#20", "ann", "#30"}};

int textCriteria(void* co, int cr, int cc, void* to, int tr, int tc, int) {
  const char* crit = sheetOf(co)->cells[cr * sheetOf(co)->cols + cc];
  const char* cell = sheetOf(to)->cells[tr * sheetOf(to)->cols + tc];
  if (!*crit) return 2;
  return strcmp(crit, cell) == 0 ? 0 : 1;
}

TEST_F(FnStatsRange, DatabaseFormTakesMatchingRows) {
  calcStatCriteriaHook = textCriteria;
  struct Case { Sheet crit; int offset; int code; double want; } cases[] = {
      {{2, 1, {"name", "ann"}}, 1, 79, 40},
      {{3, 1, {"name", "bob", "ann"}}, 1, 79, 60},
      {{2, 1, {"name", ""}}, 1, 88, 0},  // all criteria empty: no row is taken
      {{3, 1, {"name", "", "bob"}}, 1, 79, 0},  // and later criteria rows are not tried
      {{2, 1, {"other", "x"}}, 1, 79, 0},  // no header pairs: nothing matches
  };
  for (Case& c : cases) {
    FnOut r = run(c.code, 255, 0, [&] {
      pushRange(dbTable, 0, 3, 0, 1);
      calcPushNumber(c.offset);
      pushRange(c.crit, 0, c.crit.rows - 1, 0, 0);
    });
    EXPECT_EQ(r.cells, 1);
    EXPECT_EQ(r.type, CV_NUMBER);
    EXPECT_DOUBLE_EQ(r.num, c.want);
  }
}

TEST_F(FnStatsRange, DatabaseFormErrors) {
  calcStatCriteriaHook = textCriteria;
  Sheet crit = {2, 1, {"name", "ann"}};
  // criteria not a range
  EXPECT_EQ(run(79, 255, 0, [&] {
              pushRange(dbTable, 0, 3, 0, 1);
              calcPushNumber(1);
              calcPushNumber(5);
            }).err, 29);
  // offset beyond the table
  EXPECT_EQ(run(79, 255, 0, [&] {
              pushRange(dbTable, 0, 3, 0, 1);
              calcPushNumber(2);
              pushRange(crit, 0, 1, 0, 0);
            }).err, 18);
  // table not a range
  EXPECT_EQ(run(79, 255, 0, [&] {
              calcPushNumber(1);
              calcPushNumber(1);
              pushRange(crit, 0, 1, 0, 0);
            }).err, 29);
  // no criteria test in this module
  calcStatCriteriaHook = nullptr;
  FnOut r = run(79, 255, 0, [&] {
    pushRange(dbTable, 0, 3, 0, 1);
    calcPushNumber(1);
    pushRange(crit, 0, 1, 0, 0);
  });
  EXPECT_EQ(r.cells, 1);
  EXPECT_EQ(r.err, 4);
}

}  // namespace

namespace {

// The modifier and count bytes as the evaluator reads them.
TEST(FnStats, FormBytesThroughTheEvaluator) {
  struct Case { std::vector<int> ops; double want; } cases[] = {
      {{79, 3}, 3},          // sum
      {{82, 3}, 1.5},        // average of numbers
      {{83, 3}, 1},          // average of all values
      {{88, 0, 3}, 1},       // count, option 0
      {{88, 1, 3}, 3},       // count, option 1
  };
  for (const Case& c : cases) {
    FnCode code;
    code.num(1).str("t");
    if (c.ops[0] == 88) code.op({160});  // not available
    else code.num(2);
    for (int b : c.ops) code.op({b});
    code.end();
    FnOut r = fnEvalCode(code);
    EXPECT_EQ(r.type, CV_NUMBER) << c.ops[0];
    EXPECT_DOUBLE_EQ(r.num, c.want) << c.ops[0];
  }
  FnCode var;  // variance with the population option
  var.num(2).num(4).op({86, 1, 2}).end();
  EXPECT_DOUBLE_EQ(fnEvalCode(var).num, 1);
}

}  // namespace
