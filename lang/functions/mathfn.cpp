// Mathematical functions of the expression language, random numbers, choice by
// index, type tests, bitwise operations and range sizes, with their rows of the
// opcode map. Each handler leaves one cell in place of its first argument; the
// choice never releases a string cell out of its LIFO order.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/number.h"
#include "lang/values/value.h"

int32_t calcRandomSeed = 367293;

double calcRandom() {
  uint32_t s = static_cast<uint32_t>(calcRandomSeed) * 8703125u;
  int32_t next = static_cast<int32_t>(s);
  uint32_t mag = next < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(next)) : static_cast<uint32_t>(next);
  calcRandomSeed = static_cast<int32_t>(mag);
  return static_cast<double>(mag % 1073823u) / 1073823.0;
}

void calcRandomStart(int32_t hundredths, uint32_t processId) {
  uint32_t s = static_cast<uint32_t>(calcRandomSeed) * (static_cast<uint32_t>(hundredths) + 1u);
  s ^= processId * 2654435761u;  // neighbouring ids land far apart
  calcRandomSeed = static_cast<int32_t>((s & 0x7FFFFFFFu) | 1u);
}

double calcFactorial(double x) {
  int64_t n = (x > -2147483648.0 && x < 2147483648.0) ? static_cast<int64_t>(x) : (x > 0 ? 171 : 0);
  double p = 1.0;
  if (n != 0) {
    if (n > 171) n = 171;
    for (int64_t k = n; k >= 2; --k) p *= static_cast<double>(k);
  }
  return p;
}

double mathAtan2(double x, double y) { return std::atan2(y, x); }

void calcMath1(double (*routine)(double)) {
  if (calcArgNum()) calcSetNumber(routine(calcArgs[1]));
}

void calcMath2(double (*routine)(double, double)) {
  if (calcArgsNum(2)) calcSetNumber(routine(calcArgs[1], calcArgs[2]));
}

namespace {

double mathLn(double x) { return std::log(x); }
double mathLog10(double x) { return std::log10(x); }
double mathExp(double x) { return std::exp(x); }
double mathSqrt(double x) { return std::sqrt(x); }
double mathAcos(double x) { return std::acos(x); }
double mathAsin(double x) { return std::asin(x); }
double mathAtan(double x) { return std::atan(x); }
double mathCos(double x) { return std::cos(x); }
double mathCosh(double x) { return std::cosh(x); }
double mathSin(double x) { return std::sin(x); }
double mathSinh(double x) { return std::sinh(x); }
double mathTan(double x) { return std::tan(x); }
double mathAbs(double x) { return std::fabs(x); }
double mathFloor(double x) { return std::floor(x); }
double mathCeil(double x) { return std::ceil(x); }
double mathFmod(double x, double y) { return std::fmod(x, y); }
double mathRound(double x, double n) { return mathRoundDecimals(x, n); }

// 59: remainder with the sign of x. A divisor that counts as 0 (the number 0,
// an empty cell, a text) leaves x as it is: fmod(x, 0) would be not a number.
// A not-available or error divisor still passes through as the result.
void fnMod(FnCall&) {
  bool zero = calcTop->type == CV_NUMBER ? calcTop->v.num == 0.0
                                         : calcTop->type != CV_NA && calcTop->type != CV_ERROR;
  if (zero) {
    calcCellRelease();  // a text divisor gives its bytes back
    --calcTop;
    return;
  }
  calcMath2(mathFmod);
}

// 60, 61: logarithms of positive numbers only.
void fnLogs(FnCall& c) {
  if (calcTopSign() > 0)
    calcMath1(c.code == 60 ? mathLn : mathLog10);
  else
    calcSetError(CE_DOMAIN);
}

void fnSqrt(FnCall&) {
  if (calcTopSign() < 0)
    calcSetError(CE_DOMAIN);
  else
    calcMath1(mathSqrt);
}

// 64, 65: arc cosine and sine need a number within [-1, 1].
void fnArc(FnCall& c) {
  if (calcTop->type != CV_NUMBER || !(std::fabs(calcTop->v.num) <= 1.0)) {
    calcSetError(CE_DOMAIN);
    return;
  }
  calcMath1(c.code == 64 ? mathAcos : mathAsin);
}

// 67: angle of the point (x, y); the origin has none.
void fnAtan2(FnCall&) {
  const CalcValue* x = calcTop - 1;
  int xSign = x->type == CV_NUMBER ? calcNumSign(x) : 0;
  if (calcTopSign() != 0 || xSign != 0) {
    calcMath2(mathAtan2);
    return;
  }
  calcArgsNum(2);
  calcSetError(CE_DOMAIN);
}

// The one-argument functions that share fnMath1, indexed by opcode.
using Math1Fn = double (*)(double);
constexpr int MATH1_CODES = 97;
struct Math1Table {
  Math1Fn fn[MATH1_CODES] = {};
  constexpr Math1Table() {
    fn[62] = mathExp;
    fn[66] = mathAtan;
    fn[68] = mathCos;
    fn[69] = mathCosh;
    fn[70] = mathSin;
    fn[71] = mathSinh;
    fn[72] = mathTan;
    fn[90] = mathAbs;
    fn[96] = mathFloor;
  }
};
constexpr Math1Table math1ByCode;

void fnMath1(FnCall& c) {
  if (c.code >= 0 && c.code < MATH1_CODES && math1ByCode.fn[c.code]) calcMath1(math1ByCode.fn[c.code]);
}

// 97: toward zero.
void fnTrunc(FnCall&) { calcMath1(calcTopSign() < 0 ? mathCeil : mathFloor); }
void fnPi(FnCall&) { calcPushNumber(3.141592653589793); }
void fnRound(FnCall&) { calcMath2(mathRound); }
void fnFactorial(FnCall&) { calcMath1(calcFactorial); }
void fnDiffRatio(FnCall&) {
  if (calcArgsNum(3)) calcSetNumber((calcArgs[1] - calcArgs[2]) / calcArgs[3]);
}

// Random numbers: 181 pushes one; 109 uniform, 91 exponential, 99 normal.
void fnRandom(FnCall& c) {
  if (c.code == 181) {
    calcPushNumber(calcRandom());
    return;
  }
  if (!calcArgNum()) return;
  double m = calcArgs[1];
  if (c.code == 109) {
    calcSetNumber(m * calcRandom());
  } else if (c.code == 91) {
    calcSetNumber(-(m * std::log(calcRandom())));
  } else {
    double t = std::sqrt(-2.0 * std::log(calcRandom()));
    double u2 = calcRandom();
    calcSetNumber(m * t * std::cos(u2 * 6.2831853071796));
  }
}

// 89: count byte c, the selector, then c - 1 values; 0 picks the first.
// The selector is read in place (a text counts as 0) so no string is released
// before the values above it; the picked value is copied before they go.
void fnChoose(FnCall& c) {
  int n = c.count - 1;
  if (n < 0) {  // a count byte of 0 names no selector: damaged code
    c.bad = 1;
    return;
  }
  CalcValue* sel = calcTop - n;
  int ok = 1;
  int16_t err = 0;
  double k = 0.0;
  switch (sel->type) {
    case CV_NUMBER: k = sel->v.num; break;
    case CV_NA: ok = 0; break;
    case CV_ERROR: ok = 0; err = sel->v.err; break;
    default: break;
  }
  // The selector is taken whole: one far past the list is out of range (24),
  // never another entry by its low bits.
  int idx = -1;
  if (ok) {
    double t = std::trunc(k);
    if (t >= 0 && t <= n - 1) idx = static_cast<int>(t);
  }
  int picked = 0;
  CalcValue pick{};
  char* text = nullptr;
  if (ok && idx >= 0 && idx <= n - 1) {
    pick = sel[1 + idx];
    picked = 1;
    if (calcIsText(&pick)) {
      text = static_cast<char*>(std::malloc(pick.v.str.len ? pick.v.str.len : 1));
      if (text) std::memcpy(text, pick.v.str.ptr, pick.v.str.len);
    } else if (pick.type == CV_BUFFER) {
      uint8_t* b = static_cast<uint8_t*>(std::malloc(pick.v.buf.len ? pick.v.buf.len : 1));
      if (b) std::memcpy(b, pick.v.buf.ptr, pick.v.buf.len);
      pick.v.buf.ptr = b;
      if (!b) picked = 0, err = CE_MEMORY;
    } else if (pick.type == CV_OBJECT && pick.v.obj) {
      langUp.objAddRef(pick.v.obj);
    }
    if (calcIsText(&pick) && !text) picked = 0, err = CE_MEMORY;
  }
  for (int i = 0; i < n; ++i) calcPop();
  if (picked) {
    calcCellRelease();
    if (calcIsText(&pick)) {
      calcStrLen = pick.v.str.len;
      calcSetString(text);
      std::free(text);
    } else {
      pick.aux = nullptr;
      *calcTop = pick;
    }
    return;
  }
  if (!ok) {
    if (calcTop->type != CV_NA && calcTop->type != CV_ERROR) calcSetError(err);
    return;
  }
  calcSetError(err ? err : 24);
}

// Type tests and truth values.
void fnPushNa(FnCall&) { calcPushType(CV_NA); }
void fnPushVoid(FnCall&) { calcPushType(CV_VOID); }

void fnIsNa(FnCall&) {
  calcTruth = calcTop->type == CV_NA;
  if (calcTruth) calcTop->type = CV_NUMBER;
  calcTruthTail();
}
void fnIsErr(FnCall&) {
  calcTruth = calcTop->type == CV_ERROR;
  if (calcTruth) calcTop->type = CV_NUMBER;
  calcTruthTail();
}
void fnIsType(FnCall& c) {
  const CalcValue* t = calcTop;
  calcTruth = c.code == 163 ? t->type == CV_NUMBER : c.code == 164 ? calcIsText(t) : t->type == CV_BLANK;
  calcTruthTail();
}
void fnNot(FnCall&) {
  calcTruth = calcTopSign() == 0;
  calcTruthTail();
}
void fnTrue(FnCall&) {
  calcTruth = calcTopSign() != 0;
  calcTruthTail();
}

// 235 and, 236 or, 237 exclusive or on unsigned 32-bit integer parts.
void fnBits(FnCall& c) {
  if (!calcArgsNum(2)) return;
  uint32_t a = calcTruncToInt(calcArgs[1]);
  uint32_t b = calcTruncToInt(calcArgs[2]);
  uint32_t r = c.code == 235 ? (a & b) : c.code == 236 ? (a | b) : (a ^ b);
  calcSetNumber(static_cast<double>(r));
}

// 222 columns, 223 rows of a range; 226 / 227 its first cell as number / text.
void fnRangeSize(FnCall& c) {
  if (calcTop->type != CV_RANGE) {
    calcSetError(29);
    return;
  }
  const CalcRange& r = calcTop->v.range;
  double n = c.code == 223 ? r.row2 - r.row1 + 1 : r.col2 - r.col1 + 1;
  calcSetNumber(n);
}

void fnRangeFirst(FnCall& c) {
  if (calcTop->type != CV_RANGE) {
    calcSetError(29);
    return;
  }
  CalcRange r = calcTop->v.range;
  calcTop->type = CV_NA;
  calcHooks.cellFetch(r.owner, r.row1, r.col1);
  if (c.code == 226) {
    if (calcTop->type != CV_NUMBER) calcCellZero();
  } else if (!calcIsText(calcTop)) {
    calcCellRelease();
    calcSetString("");
  }
}

const FnEntry mathRows[] = {
  {59, 0, 2, fnMod},           // remainder, sign of x
  {60, 0, 1, fnLogs},          // natural logarithm
  {61, 0, 1, fnLogs},          // common logarithm
  {62, 0, 1, fnMath1},         // e to the power x
  {63, 0, 1, fnSqrt},          // square root
  {64, 0, 1, fnArc},           // arc cosine
  {65, 0, 1, fnArc},           // arc sine
  {66, 0, 1, fnMath1},         // arc tangent
  {67, 0, 2, fnAtan2},         // angle of the point (x, y)
  {68, 0, 1, fnMath1},         // cosine
  {69, 0, 1, fnMath1},         // hyperbolic cosine
  {70, 0, 1, fnMath1},         // sine
  {71, 0, 1, fnMath1},         // hyperbolic sine
  {72, 0, 1, fnMath1},         // tangent
  {78, 0, 0, fnPi},            // pi
  {89, FN_COUNT, FN_ARGS_COUNT, fnChoose},  // choice by index
  {90, 0, 1, fnMath1},         // absolute value
  {91, 0, 1, fnRandom},        // exponential random, mean m
  {96, 0, 1, fnMath1},         // largest whole number not above x
  {97, 0, 1, fnTrunc},         // toward zero
  {99, 0, 1, fnRandom},        // normal random, deviation s
  {107, 0, 2, fnRound},        // round to n decimals
  {109, 0, 1, fnRandom},       // uniform random in [0, m)
  {141, 0, 0, fnPushVoid},     // no value
  {160, 0, 0, fnPushNa},       // not available
  {161, 0, 1, fnIsNa},         // is not available
  {162, 0, 1, fnIsErr},        // is an error
  {163, 0, 1, fnIsType},       // is a number
  {164, 0, 1, fnIsType},       // is a text
  {168, 0, 1, fnNot},          // logical not
  {169, 0, 1, fnTrue},         // truth of a number
  {181, 0, 0, fnRandom},       // random number in [0, 1)
  {186, 0, 1, fnFactorial},    // factorial
  {200, 0, 1, fnIsType},       // is blank
  {206, 0, 3, fnDiffRatio},    // (a - b) / c
  {222, 0, 1, fnRangeSize},    // columns of a range
  {223, 0, 1, fnRangeSize},    // rows of a range
  {226, 0, 1, fnRangeFirst},   // first cell as a number
  {227, 0, 1, fnRangeFirst},   // first cell as a text
  {235, 0, 2, fnBits},         // bitwise and
  {236, 0, 2, fnBits},         // bitwise or
  {237, 0, 2, fnBits},         // bitwise exclusive or
};

}  // namespace

void fnRegisterMath() { fnRegister(mathRows, std::size(mathRows)); }
