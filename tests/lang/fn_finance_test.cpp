// Financial opcodes, the secant solver and the cash-flow functions.
#include <gtest/gtest.h>

#include <cmath>

#include "core_support.h"
#include "fn_call_support.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/functions/fn_finance.h"
#include "lang/values/value.h"

namespace {

struct FinCase {
  int code;
  FnForm form;
  std::initializer_list<FnArg> args;
  uint32_t type;
  double num;  // the number, or the error code
};

void checkCases(const FinCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const FinCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ", opcode " << c.code);
    FnOut r = fnRunOp(c.code, c.args, c.form);
    EXPECT_EQ(r.cells, 1);
    ASSERT_EQ(r.type, c.type);
    if (c.type == CV_NUMBER) { EXPECT_NEAR(r.num, c.num, 1e-9 * (1 + std::fabs(c.num))); }
    if (c.type == CV_ERROR) { EXPECT_EQ(r.err, static_cast<int>(c.num)); }
  }
}

FnForm financeAt(int b) {
  FnForm f;
  f.at = b;
  return f;
}
FnForm financeMarked() {
  FnForm f;
  f.marked = 1;
  return f;
}

TEST(FnFinance, FormulasAndArgumentOrders) {
  const FinCase cases[] = {
      {93, {}, {1000, 2, 0.1}, CV_NUMBER, 1210},
      {103, {}, {1210, 2, 0.1}, CV_NUMBER, 1000},
      {95, {}, {100, 2, 0.1}, CV_NUMBER, 210},
      {94, {}, {100, 0.1, 2}, CV_NUMBER, 210},
      // At a rate of 0 the annuities are the payments' sum, as at any rate
      // too small to move 1 + r (not 0, nor an error).
      {95, {}, {100, 3, 0}, CV_NUMBER, 300},
      {105, {}, {100, 3, 0}, CV_NUMBER, 300},
      {105, {}, {121, 2, 0.1}, CV_NUMBER, 121 * (1 - 1 / 1.21) / 0.1},
      {104, {}, {121, 0.1, 2}, CV_NUMBER, 121 * (1 - 1 / 1.21) / 0.1},
      {102, financeAt(1), {1000, 0, 4}, CV_NUMBER, 250},
      {102, financeAt(1), {1000, 0.1, 0}, CV_ERROR, 18},
      {102, financeAt(0), {1000, 4, 0}, CV_NUMBER, 250},
      {102, financeAt(0), {1000, 2, 0.1}, CV_NUMBER, 1000 * 0.1 / (1 - 1 / 1.21)},
      {108, {}, {1000, 576.1904761904762, 0.1}, CV_NUMBER, 2},
      {108, financeMarked(), {100, 0.1, 210}, CV_NUMBER, 2},
      {108, {}, {1000, 50, 0.1}, CV_ERROR, 18},  // never repaid
      {108, {}, {1000, 0, 0.1}, CV_ERROR, 18},
      {228, {}, {121, 100, 2}, CV_NUMBER, 0.1},
      {228, {}, {121, 100, 0}, CV_ERROR, 18},
      {229, {}, {0.1, 121, 100}, CV_NUMBER, 2},
      {229, {}, {0, 121, 100}, CV_ERROR, 18},
      {231, {}, {1000, 100, 5, 1}, CV_NUMBER, 400},
      {231, {}, {1000, 100, 5, 2}, CV_NUMBER, 240},
      {231, {}, {1000, 100, 5, 5}, CV_NUMBER, 129.6 - 100},
      {231, {}, {1000, 100, 5, 6}, CV_ERROR, 18},
      {231, {}, {1000, 100, 0, 0}, CV_ERROR, 18},
      {230, {}, {1000, 100, 5, 1}, CV_NUMBER, 300},
      {230, {}, {1000, 100, 5, 6}, CV_ERROR, 18},
      {93, {}, {1000, fnNa(), 0.1}, CV_NA, 0},
      {93, {}, {fnErr(11), 2, fnErr(18)}, CV_ERROR, 11},
  };
  checkCases(cases, std::size(cases));
}

TEST(FnFinance, RateAndCashFlows) {
  FnForm npv1 = financeAt(1), npv0 = financeAt(0);
  const FinCase cases[] = {
      {98, {}, {1000, 250, 4}, CV_NUMBER, 0},
      {98, {}, {1000, 1000 * 0.1 / (1 - 1 / 1.21), 2}, CV_NUMBER, 0.1},
      {101, npv1, {0.1, 110, 121}, CV_NUMBER, 200},
      {101, npv0, {0.1, 110, 121}, CV_NUMBER, 220},
      {101, npv0, {0.1, 110, "x", 121}, CV_NUMBER, 110 + 121 / 1.21},  // a text counts 0
      {101, npv1, {0.1}, CV_NUMBER, 0},
      {100, {}, {0, -100, 110}, CV_NUMBER, 0.1},
      {100, {}, {0.05, -100, 0, 121}, CV_NUMBER, 0.1},
      // Not-available and error flows make the result that value, at every rate.
      {101, npv1, {0.1, 110, fnNa()}, CV_NA, 0},
      {101, npv1, {0.1, fnNa(), fnErr(11)}, CV_ERROR, 11},
      {100, {}, {0, -100, fnErr(18), 110}, CV_ERROR, 18},
      {100, {}, {fnNa(), -100, 110}, CV_NA, 0},
  };
  checkCases(cases, std::size(cases));
  // The rate converges to about 0 within the tolerance.
  FnOut r = fnRunOp(98, {1000, 250, 4});
  EXPECT_NEAR(r.num, 0, 1e-6);
}

TEST(FnFinance, SecantSolver) {
  double root = -1;
  auto sq = [](double x, void*) { return x * x - 2; };
  ASSERT_EQ(calcFinSolve(sq, nullptr, 1, 1.001, &root), 1);
  EXPECT_NEAR(root, std::sqrt(2.0), 1e-6);
  // f0 = f1 ends the solve with x1 when the value is met there; on a flat
  // stretch away from it there is no answer.
  auto met = [](double, void*) { return 0.0; };
  ASSERT_EQ(calcFinSolve(met, nullptr, 1, 1.001, &root), 1);
  EXPECT_DOUBLE_EQ(root, 1.001);
  auto flat = [](double, void*) { return 5.0; };
  EXPECT_EQ(calcFinSolve(flat, nullptr, 1, 1.001, &root), 0);
  // A trial at or below the lower bound (a rate of -100%) is no answer.
  auto down = [](double x, void*) { return x + 5; };
  EXPECT_EQ(calcFinSolve(down, nullptr, 0, 0.1, &root, -1.0), 0);
  // No root: 20 steps and a failure.
  auto none = [](double x, void*) { return x * x + 1; };
  EXPECT_EQ(calcFinSolve(none, nullptr, 1, 1.5, &root), 0);
}

int rangeFetch(void*, int row, int col) {
  calcCellRelease();
  calcSetNumber(row == 0 ? (col == 0 ? 110 : 121) : 0);
  return 1;
}

TEST(FnFinance, RangesOfCashFlows) {
  calcHooks.cellFetch = rangeFetch;
  auto npv = [](int r2, int c2) {
    FnForm form;
    form.at = 1;
    return fnRunWith(101, form, [=] {
      calcPushNumber(0.1);
      calcPush();
      calcTop->type = CV_RANGE;
      calcTop->v.range = {nullptr, 0, static_cast<int16_t>(r2), 0, static_cast<int16_t>(c2)};
      return 2;
    });
  };
  FnOut row = npv(0, 1);
  EXPECT_EQ(row.cells, 1);
  EXPECT_EQ(row.type, CV_NUMBER);
  EXPECT_DOUBLE_EQ(row.num, 200);
  FnOut square = npv(1, 1);
  EXPECT_EQ(square.type, CV_ERROR);
  EXPECT_EQ(square.err, 18);
  calcHooksReset();
}

}  // namespace

namespace {

// Goal seeking runs the embedded expression after opcode 209 up to its 180
// for every trial value; execution goes on after the 180.
TEST(FnGoalSeek, SolvesTheEmbeddedExpression) {
  FnCode square;  // x * x = 2 from 1, then + 1
  square.num(1).num(2).op({209, 210, 210, OP_MUL, OP_EMBEDEND}).num(1).op({OP_ADD}).end();
  FnOut r = fnEvalCode(square);
  ASSERT_EQ(r.type, CV_NUMBER);
  EXPECT_NEAR(r.num - 1, 1.41421, 5e-6);
  EXPECT_EQ(r.cells, 1);

  FnCode text;  // a text value gives residual 0: the solve ends at once with guess + 0.001
  text.num(1).num(2).op({209}).str("x").op({OP_EMBEDEND}).end();
  r = fnEvalCode(text);
  ASSERT_EQ(r.type, CV_NUMBER);
  EXPECT_DOUBLE_EQ(r.num, 1.001);

  FnCode never;  // x * x = -1 has no root: error 30
  never.num(1).num(-1).op({209, 210, 210, OP_MUL, OP_EMBEDEND}).end();
  r = fnEvalCode(never);
  ASSERT_EQ(r.type, CV_ERROR);
  EXPECT_EQ(r.err, 30);

  FnCode unended;  // no 180: damaged code
  unended.num(1).num(2).op({209, 210}).end();
  r = fnEvalCode(unended);
  EXPECT_EQ(r.type, CV_ERROR);
  EXPECT_EQ(r.err, 44);
}

// A function whose count byte lies outside what it takes is damaged code,
// refused before its handler runs: inside a goal seek the handler would take
// the goal seek's own cell, below the trial's base, and leave text there that
// the trial then gives back. A goal seek of well-formed code still answers.
TEST(FnGoalSeek, ACountByteOutsideTheFunctionsRangeIsDamagedCode) {
  coreFresh();  // the name table gives each function its range
  struct Case {
    std::vector<uint8_t> bytes;
    const char* what;
  };
  const Case damaged[] = {
      {{46, 48, 209, 116, 0, 0}, "datetext with no argument in a goal seek"},
      {{46, 48, 209, 116, 0, 180, 0}, "the same with the goal seek's end"},
      {{46, 48, 209, 147, 0, 0}, "str with no argument in a goal seek"},
      {{46, 48, 209, 153, 0, 0}, "mid with no argument in a goal seek"},
      {{47, 116, 0, 0}, "datetext with no argument"},
      {{47, 47, 47, 47, 116, 4, 0}, "datetext with four arguments"},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.what);
    FnCode code;
    code.bytes = c.bytes;
    FnOut r = fnEvalCode(code);
    ASSERT_EQ(r.type, CV_ERROR);
    EXPECT_EQ(r.err, 44);
    EXPECT_EQ(r.cells, 1);
  }
  FnCode plain;  // goal(0, 2, 1): the trial's value never moves, the solve ends at once
  plain.bytes = {46, 48, 209, 47, 180, 0};
  FnOut r = fnEvalCode(plain);
  EXPECT_EQ(r.cells, 1);
  EXPECT_NE(r.err, 44);
  FnCode text;  // a datetext of the trial value inside the goal seek: a text residual
  text.num(1).num(2).op({209, 210, 116, 1, OP_EMBEDEND}).end();
  r = fnEvalCode(text);
  ASSERT_EQ(r.type, CV_NUMBER) << "error " << r.err;
  EXPECT_DOUBLE_EQ(r.num, 1.001);
}

// The form bytes after the opcodes, read by the evaluator.
TEST(FnFinance, FormBytesThroughTheEvaluator) {
  FnCode npv;  // modifier 1 (first flow discounted), count 3
  npv.num(0.1).num(110).num(121).op({101, 1, 3}).end();
  EXPECT_DOUBLE_EQ(fnEvalCode(npv).num, 200);
  FnCode irr;
  irr.num(0).num(-100).num(110).op({100, 3}).end();
  EXPECT_NEAR(fnEvalCode(irr).num, 0.1, 1e-12);
  FnCode periods;  // with the 255 marker
  periods.num(100).num(0.1).num(210).op({108, 255}).end();
  EXPECT_NEAR(fnEvalCode(periods).num, 2, 1e-12);
  FnCode pay;  // modifier 0: (v, n, r)
  pay.num(1000).num(4).num(0).op({102, 0}).end();
  EXPECT_DOUBLE_EQ(fnEvalCode(pay).num, 250);
}

}  // namespace
