// Financial functions and goal seeking of the expression language: growth and
// present value, annuities, payment, periods, rate, net present value, internal
// rate of return, growth rate, depreciation. Several opcodes take the same
// arguments in two orders (chosen by the opcode, the modifier byte or the 255
// marker): keep every exchange where it is, compiled formulas depend on it.
#include "lang/functions/fn_finance.h"

#include <cmath>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "lang/expr/eval.h"
#include "lang/functions/fn_stats.h"
#include "lang/expr/fnmap.h"
#include "lang/values/value.h"

// ---- pure formulas -------------------------------------------------------------

int calcFinSolve(CalcFinFunc f, void* ctx, double x0, double x1, double* root, double low) {
  const double tol = 1e-7;
  double f0 = f(x0, ctx), f1 = f(x1, ctx);
  for (int step = 1; step <= CALC_SOLVE_STEPS; ++step) {
    if (!std::isfinite(f0) || !std::isfinite(f1)) return 0;
    if (f0 == f1) {
      // No secant step: an answer only when the value is met already; a flat
      // stretch away from it is no root.
      if (std::fabs(f1) > tol) return 0;
      *root = x1;
      return 1;
    }
    double x2 = x0 + f0 * (x0 - x1) / (f1 - f0);
    if (!std::isfinite(x2) || x2 <= low) return 0;  // left the range where the question has a meaning
    double f2 = f(x2, ctx);
    if (std::fmin(std::fabs(f0), std::fabs(f1)) <= tol) {
      // Met: unless the value only fades towards the target as x runs away
      // (the steps then stay large), which is no root at all.
      double xBest = std::fabs(f0) <= std::fabs(f1) ? x0 : x1;
      if (std::fabs(x2 - xBest) <= 1e-6 * std::fmax(1.0, std::fabs(x2))) {
        *root = x2;
        return 1;
      }
    }
    if (std::fabs(f0) < std::fabs(f1)) x1 = x2, f1 = f2;
    else x0 = x2, f0 = f2;
  }
  return 0;
}

// 1 - (1 + r)^-n is taken as -expm1(-n log1p(r)) where 1 + r is positive: the
// plain form cancels to noise for rates near 0, and the rate solver then
// never meets its tolerance there.
double calcFinPayment(double v, double r, double n) {
  if (r == 0) return v / n;
  double d = r > -1 ? -std::expm1(-n * std::log1p(r)) : 1 - calcPower(1 + r, -n);
  return v * r / d;
}

double calcFinGrowthOf(double r, double n) {
  if (r > -1) return std::exp(n * std::log1p(r));
  return calcPower(1 + r, n);
}

double calcFinAnnuityOf(double r, double n, int future) {
  if (r == 0) return n;
  if (r > -1) {
    double k = n * std::log1p(r);
    return (future ? std::expm1(k) : -std::expm1(-k)) / r;
  }
  return (future ? calcPower(1 + r, n) - 1 : 1 - calcPower(1 + r, -n)) / r;
}

double calcFinNpvOf(const double* flows, int count, double r, int discountFirst) {
  double u = 1 + r, w = discountFirst ? u : 1.0, sum = 0.0;
  for (int i = 0; i < count; ++i) {
    sum += flows[i] / w;
    w *= u;
  }
  return sum;
}

int calcFinSumOfYears(double c, double s, double l, double k, double* out) {
  if (k > l) return 0;
  double d = l * (l + 1) / 2;
  if (d == 0) return 0;
  *out = (c - s) * (l - k + 1) / d;
  return 1;
}

// The steps of the double declining balance, period after period: each takes
// 2/l of the book value, and the one that would take the book below the
// salvage value, or the last period of the life, takes what is left above
// it. With l >= 2 the book shrinks by f = 1 - 2/l a period, so period p (until
// the switch) takes c f^(p-1) 2/l: a period of any size is worked out without
// walking the periods before it. After the switch the book stands at s and
// shrinks from there by f only while s is not above 0.
int calcFinDoubleDeclining(double c, double s, double l, double k, double* out) {
  if (k > l || l == 0) return 0;
  double n = std::trunc(k);
  if (!(n >= 1)) n = 1;  // at least one period is always worked out
  if (!(l >= 2)) {
    // One period at most (k <= l < 2), taken whole as the last one or by
    // the rule where the life is not even 1.
    double dep = c * 2 / l;
    if (1 >= l || c - dep < s) dep = c - s;
    *out = dep;
    return 1;
  }
  const double f = 1 - 2 / l;
  // The period that switches: the first p at which c f^p < s. For c >= 0
  // the book only falls, so it is found by halving; for c < 0 it only rises
  // towards 0, so it is period 1 or none.
  auto falls = [&](double p) { return c * std::pow(f, p) < s; };
  double sw = HUGE_VAL;
  if (falls(1)) {
    sw = 1;
  } else if (c >= 0 && falls(n)) {
    double lo = 1, hi = n;  // falls(lo) is false, falls(hi) true
    while (hi - lo > 1) {
      double mid = std::floor(lo + (hi - lo) / 2);
      if (mid <= lo || mid >= hi) break;  // past 2^53 the periods run together
      (falls(mid) ? hi : lo) = mid;
    }
    sw = hi;
  }
  const double last = std::ceil(l);  // the count reaches l in this period
  double book;  // the book value before period n
  if (n <= sw) {
    book = c * std::pow(f, n - 1);
    *out = (n == sw || n >= last) ? book - s : book * 2 / l;
    return 1;
  }
  book = s > 0 ? s : s * std::pow(f, n - 1 - sw);
  *out = n >= last || s > 0 ? book - s : book * 2 / l;
  return 1;
}

// ---- opcodes with three fixed arguments -------------------------------------------

// A result that is no number, or too large for one, from finite arguments
// is a domain error: the text "nan" or "inf" is never an answer.
static void finResult(double x) {
  if (std::isfinite(x)) calcSetNumber(x);
  else calcSetError(CE_DOMAIN);
}

// 93 (a, n, r): a grown over n periods.
static void fnGrowth(FnCall&) {
  if (!calcArgsNum(3)) return;
  finResult(calcArgs[1] * calcFinGrowthOf(calcArgs[3], calcArgs[2]));
}

// 103 (a, n, r): present value of a single amount.
static void fnPresentSingle(FnCall&) {
  if (!calcArgsNum(3)) return;
  finResult(calcArgs[1] * calcFinGrowthOf(calcArgs[3], -calcArgs[2]));
}

// 95 (p, n, r) and 94 (p, r, n): future value of an annuity. At a rate of 0,
// or one too small to move 1 + r, the payments' plain sum.
static void fnFutureAnnuity(FnCall& c) {
  if (!calcArgsNum(3)) return;
  if (c.code == 94) std::swap(calcArgs[2], calcArgs[3]);
  finResult(calcArgs[1] * calcFinAnnuityOf(calcArgs[3], calcArgs[2], 1));
}

// 105, 106 (p, n, r) and 104 (p, r, n): present value of an annuity; the
// payments' sum at a rate of 0.
static void fnPresentAnnuity(FnCall& c) {
  if (!calcArgsNum(3)) return;
  if (c.code == 104) std::swap(calcArgs[2], calcArgs[3]);
  finResult(calcArgs[1] * calcFinAnnuityOf(calcArgs[3], calcArgs[2], 0));
}

// 228 (f, v, n): growth rate per period from v to f. The n-th root of a
// ratio near 1 is taken as expm1(log(ratio) / n), which keeps its digits.
static void fnGrowthRate(FnCall&) {
  if (!calcArgsNum(3)) return;
  if (!(calcArgs[3] > 0)) return calcSetError(CE_DOMAIN);
  double q = calcArgs[1] / calcArgs[2];
  finResult(q > 0 ? std::expm1(std::log(q) / calcArgs[3]) : calcPower(q, 1 / calcArgs[3]) - 1);
}

// 229 (r, f, v): periods for v to grow to f. ln(1 + r) of a rate too small to
// move 1 + r is r itself (log1p), not 0. A rate of -100% or less has no
// logarithm: nothing grows at it, so it is the domain error, not -0 periods.
static void fnGrowthPeriods(FnCall&) {
  if (!calcArgsNum(3)) return;
  double r = calcArgs[1];
  if (!(r > -1)) return calcSetError(CE_DOMAIN);
  double lr = std::log1p(r);
  if (calcArgs[3] == 0 || calcArgs[2] == 0 || lr == 0 || !std::isfinite(lr)) return calcSetError(CE_DOMAIN);
  finResult(std::log(calcArgs[2] / calcArgs[3]) / lr);
}

// 102 (v, n, r) with modifier 0, (v, r, n) with modifier 1: payment per period.
static void fnPayment(FnCall& c) {
  if (!calcArgsNum(3)) return;
  if (c.at == 0) std::swap(calcArgs[2], calcArgs[3]);
  if (!(calcArgs[3] > 0)) return calcSetError(CE_DOMAIN);
  finResult(calcFinPayment(calcArgs[1], calcArgs[2], calcArgs[3]));
}

// 108 (v, p, r): payments p that repay v; with the 255 marker (p, r, f):
// payments p that grow to f. The logarithms are log1p of their small parts:
// at a rate too small to move 1 + r the answer is the limit v / p, as it is
// at a rate of 0, never 0 / 0.
static void fnPeriods(FnCall& c) {
  if (!calcArgsNum(3)) return;
  double v = calcArgs[1], p = calcArgs[2], r = calcArgs[3];
  if (c.marked) v = calcArgs[3], p = -calcArgs[1], r = calcArgs[2];
  if (p == 0 || !(r >= 0)) return calcSetError(CE_DOMAIN);
  double d = -v * r / p;  // q - 1
  if (!(d > -1)) return calcSetError(CE_DOMAIN);
  double n = r == 0 ? -v / p : std::log1p(d) / std::log1p(r);
  finResult(c.marked ? n : -n);
}

struct FinRateCtx {
  double v, p, n;
};

static double finRateResidual(double r, void* ctx) {
  const FinRateCtx* a = static_cast<const FinRateCtx*>(ctx);
  return a->p - calcFinPayment(a->v, r, a->n);
}

// 98 (v, p, n): the rate at which the payment on v over n periods is p.
static void fnRate(FnCall&) {
  if (!calcArgsNum(3)) return;
  FinRateCtx ctx = {calcArgs[1], calcArgs[2], calcArgs[3]};
  double root;
  if (!calcFinSolve(finRateResidual, &ctx, 0.01, 0.011, &root, -1.0)) return calcSetError(30);
  calcSetNumber(root);
}

// 230 and 231 (cost, salvage, life, period): depreciation.
static void fnDepreciation(FnCall& c) {
  if (!calcArgsNum(4)) return;
  double out;
  int ok = c.code == 230
               ? calcFinSumOfYears(calcArgs[1], calcArgs[2], calcArgs[3], calcArgs[4], &out)
               : calcFinDoubleDeclining(calcArgs[1], calcArgs[2], calcArgs[3], calcArgs[4], &out);
  if (!ok) return calcSetError(CE_DOMAIN);
  finResult(out);
}

// ---- cash flows ---------------------------------------------------------------------

// The values of the cash-flow cells, read once for a whole solve. A
// not-available or error flow makes the result that value instead of counting
// as 0 (a silent 0 would give a plausible but wrong value); texts and blanks
// count as 0. The error of the earliest-written flow wins over not-available.
struct FinFlows {
  std::vector<double> values;
  int twoDim = 0;
  int na = 0;
  int err = 0;
};

static void finTake(FinFlows& fl, const CalcValue* cell) {
  switch (cell->type) {
    case CV_NUMBER: fl.values.push_back(cell->v.num); break;
    case CV_NA: fl.na = 1; fl.values.push_back(0); break;
    case CV_ERROR: if (!fl.err) fl.err = cell->v.err; fl.values.push_back(0); break;
    default: fl.values.push_back(0); break;
  }
}

// Reads the cells first .. first + count - 1 (in place) into fl; scratch
// cells are pushed above them and popped again. 0 when out of memory.
static int finReadFlows(FinFlows& fl, int first, int count) {
  try {
    for (int i = 0; i < count; ++i) {
      const CalcValue* cell = calcStack + first + i;
      if (cell->type == CV_RANGE) {
        CalcRange rg = cell->v.range;
        if (rg.row2 > rg.row1 && rg.col2 > rg.col1) {
          fl.twoDim = 1;
          continue;
        }
        for (int r = rg.row1; r <= rg.row2; ++r)
          for (int k = rg.col1; k <= rg.col2; ++k) {
            calcPush();  // on overflow the guard cell serves; the evaluator reports it
            calcCellZero();
            if (calcHooks.cellFetch(rg.owner, r, k)) finTake(fl, calcTop);
            calcPop();
          }
      } else if (cell->type == CV_BUFFER) {
        int n = calcStatListCount(cell);
        for (int e = 0; e < n; ++e) {
          calcPush();
          calcStatListItem(calcStack + first + i, e);
          finTake(fl, calcTop);
          calcPop();
        }
      } else {
        finTake(fl, cell);
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

struct FinNpvCtx {
  const FinFlows* fl;
  int discountFirst;
};

static double finNpv(double r, void* ctx) {
  const FinNpvCtx* a = static_cast<const FinNpvCtx*>(ctx);
  return calcFinNpvOf(a->fl->values.data(), static_cast<int>(a->fl->values.size()), r,
                      a->discountFirst);
}

// 101 (rate, flows...; modifier: first flow discounted) and 100 (guess,
// flows...): net present value and internal rate of return.
static void fnCashFlows(FnCall& c) {
  if (c.count < 1) {
    c.bad = 1;
    return;
  }
  int flows = c.count - 1;
  int first = static_cast<int>(calcTop - calcStack) - flows + 1;
  FinFlows fl;
  int ok = finReadFlows(fl, first, flows);
  for (int i = 0; i < flows; ++i) calcPop();
  if (!calcArgNum()) return;
  double x = calcArgs[1];
  if (!ok) return calcSetError(CE_MEMORY);
  if (fl.twoDim) return calcSetError(CE_DOMAIN);
  if (fl.err) return calcSetError(fl.err);
  if (fl.na) {
    calcCellRelease();  // leaves the cell not available
    return;
  }
  FinNpvCtx ctx = {&fl, c.code == 101 ? c.at : 0};
  if (c.code == 101) return calcSetNumber(finNpv(x, &ctx));
  double root;
  if (!calcFinSolve(finNpv, &ctx, x, x != 0 ? 0.0 : 0.1, &root, -1.0)) return calcSetError(30);
  calcSetNumber(root);
}

// ---- goal seeking --------------------------------------------------------------------

struct FinGoalCtx {
  const uint8_t* start;  // the embedded expression
  const uint8_t* end;    // end of the code that holds it
  const uint8_t* after;  // just after its 180, once an evaluation reached it
  double target;
};

// Target minus the embedded expression's value at trial x (0 when it is not
// a number). The evaluation is nested: it stops at the 180 that ends it.
static double finGoalResidual(double x, void* ctx) {
  FinGoalCtx* g = static_cast<FinGoalCtx*>(ctx);
  double savedTrial = calcGoalTrial, savedTarget = calcGoalTarget;
  const uint8_t* savedStart = calcEmbedStart;
  calcGoalTrial = x;
  calcGoalTarget = g->target;
  calcEmbedStart = g->start;
  calcEmbedAfter = nullptr;
  CalcValue* v = calcEvalCompiled(g->start, static_cast<size_t>(g->end - g->start));
  if (calcEmbedAfter) g->after = calcEmbedAfter;
  double r = v->type == CV_NUMBER ? g->target - v->v.num : 0.0;
  calcPop();
  calcGoalTrial = savedTrial;
  calcGoalTarget = savedTarget;
  calcEmbedStart = savedStart;
  return r;
}

// 209 (guess, target) then the expression to solve, ended by 180; inside it
// 210 stands for the sought value. Execution goes on after the 180.
static void fnGoalSeek(FnCall& c) {
  int ok = calcArgsNum(2);
  FinGoalCtx g = {c.cur, c.end, nullptr, calcArgs[2]};
  double guess = calcArgs[1];
  // The solve runs even when the arguments failed: its evaluations find where
  // the embedded expression ends, and that is where execution goes on.
  double root = 0;
  int solved = calcFinSolve(finGoalResidual, &g, guess, guess + 0.001, &root);
  if (!g.after || g.after > c.end) {
    c.bad = 1;
    return;
  }
  c.cur = g.after;
  if (!ok) return;
  if (!solved) return calcSetError(30);
  calcSetNumber(root);
}

// 210: the trial value of the running goal seek.
static void fnGoalTrial(FnCall&) { calcPushNumber(calcGoalTrial); }

void fnRegisterFinance() {
  static const FnEntry rows[] = {
      {93, 0, 3, fnGrowth},                                // a (1+r)^n
      {94, 0, 3, fnFutureAnnuity},                         // future value, (p, r, n)
      {95, 0, 3, fnFutureAnnuity},                         // future value, (p, n, r)
      {98, 0, 3, fnRate},                                  // rate of a loan
      {100, FN_COUNT, FN_ARGS_COUNT, fnCashFlows},         // internal rate of return
      {101, FN_AT | FN_COUNT, FN_ARGS_COUNT, fnCashFlows}, // net present value
      {102, FN_AT, 3, fnPayment},                          // payment
      {103, 0, 3, fnPresentSingle},                        // a (1+r)^-n
      {104, 0, 3, fnPresentAnnuity},                       // present value, (p, r, n)
      {105, 0, 3, fnPresentAnnuity},                       // present value, (p, n, r)
      {106, 0, 3, fnPresentAnnuity},                       // present value, (p, n, r)
      {108, FN_MARK, 3, fnPeriods},                        // number of periods
      {209, 0, 2, fnGoalSeek},                             // goal seeking
      {210, 0, 0, fnGoalTrial},                            // the sought value
      {228, 0, 3, fnGrowthRate},                           // growth rate
      {229, 0, 3, fnGrowthPeriods},                        // periods of growth
      {230, 0, 4, fnDepreciation},                         // sum of the years' digits
      {231, 0, 4, fnDepreciation},                         // double declining balance
  };
  fnRegister(rows, std::size(rows));
}
