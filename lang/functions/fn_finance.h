// Finance formulas and the secant solver behind the rate, the internal rate of
// return and goal seeking. Rates are fractions per period. The solver takes at
// most 20 steps; callers turn a failure into error 30.
#pragma once
#include <cmath>

typedef double (*CalcFinFunc)(double x, void* ctx);

enum : int { CALC_SOLVE_STEPS = 20 };

// Root of f by secant steps from x0 and x1: 1 with the root in *root, or 0
// ("no answer") when 20 steps did not bring |f| to 1e-7 at a settled x, when
// the steps stall on a flat stretch away from the target, or when a trial
// leaves the range above low (rates stay above -1) or the finite numbers.
int calcFinSolve(CalcFinFunc f, void* ctx, double x0, double x1, double* root, double low = -HUGE_VAL);

// The payment per period that repays v over n periods at rate r (r may be 0).
double calcFinPayment(double v, double r, double n);

// (1 + r)^n, and the annuity factors ((1 + r)^n - 1) / r (future) and
// (1 - (1 + r)^-n) / r (present), worked through log1p and expm1 for r > -1:
// at a rate too small to move 1 + r they keep their limits (1 and n), where
// the plain forms give 1 and 0 / 0. A rate of 0 gives n.
double calcFinGrowthOf(double r, double n);
double calcFinAnnuityOf(double r, double n, int future);

// Net present value of flows at rate r; with discountFirst the first flow is
// discounted once, else it counts as it stands.
double calcFinNpvOf(const double* flows, int count, double r, int discountFirst);

// Depreciation of period k: sum of the years' digits and double declining
// balance. 1 with the amount in *out, or 0 for a domain error (18).
int calcFinSumOfYears(double cost, double salvage, double life, double k, double* out);
int calcFinDoubleDeclining(double cost, double salvage, double life, double k, double* out);
