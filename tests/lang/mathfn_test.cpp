// The mathematical functions of the opcode map, run directly as hand-built
// code (argument cells, opcode, end) and through their names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <set>

#include "core/bytes.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/values/value.h"

namespace {

// Each test starts from coreFresh(), then runs code through evalCode or evalText and checks the
// result cell together with what is left on the stacks.
class MathFn : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
};

// An argument as code: a number, a text, not-available or an error.
struct Arg {
  // x holds the number for N and the error code for E; s is set only for S.
  enum { N, S, NA, E } kind;
  double x;
  const char* s;
};
Arg n(double x) { return {Arg::N, x, nullptr}; }
Arg s(const char* t) { return {Arg::S, 0, t}; }
Arg na() { return {Arg::NA, 0, nullptr}; }
Arg e(int code) { return {Arg::E, static_cast<double>(code), nullptr}; }

// Lays the arguments down in order, then op, then the 0 that ends the code. op may carry operand
// bytes after its opcode: {89, 4} is choose with its count of four arguments, the selector
// included.
std::vector<uint8_t> callCode(std::initializer_list<Arg> args, std::initializer_list<uint8_t> op) {
  std::vector<uint8_t> c;
  for (const Arg& a : args) {
    if (a.kind == Arg::N) {
      // Opcode 21 is followed by the eight bytes of a double.
      c.push_back(21);
      uint8_t b[8];
      memPutDouble(b, a.x);
      c.insert(c.end(), b, b + 8);
    } else if (a.kind == Arg::S) {
      // Opcode 20 is followed by the text and its zero byte, hence the + 1.
      c.push_back(20);
      c.insert(c.end(), a.s, a.s + std::strlen(a.s) + 1);
    } else if (a.kind == Arg::NA) {
      c.push_back(160);
    } else {
      // Any code but 14 becomes opcode 45, so e() serves only for 14 and 15.
      c.push_back(a.x == 14 ? 44 : 45);  // errors 14 and 15 have push opcodes
    }
  }
  c.insert(c.end(), op);
  c.push_back(0);
  return c;
}

// For a text or not-available result only the type is compared, and value is an unused 0.
struct MathCase {
  const char* what;
  std::vector<uint8_t> code;
  uint32_t type;
  double value;  // the number, or the error code
};

// Rows worth working through: mod takes the sign of the dividend, so -7 = -2 * 3 - 1 gives -1. int
// cuts toward zero while floor goes down. atan2 takes x before y, so (-1, 0) points along the
// negative x axis and gives pi. choose counts from 0, so selector 3 of three choices is already
// out of range.
TEST_F(MathFn, Table) {
  const double pi = 3.141592653589793;
  const MathCase cases[] = {
    {"mod(-7, 3)", callCode({n(-7), n(3)}, {59}), CV_NUMBER, -1},
    {"mod by 0 keeps a text", callCode({s("t"), n(0)}, {59}), CV_STRING, 0},
    {"ln(0)", callCode({n(0)}, {60}), CV_ERROR, 18},
    {"ln(-1)", callCode({n(-1)}, {60}), CV_ERROR, 18},
    {"ln of a text", callCode({s("5")}, {60}), CV_ERROR, 18},
    {"ln keeps an error", callCode({e(14)}, {60}), CV_ERROR, 14},
    {"log(100)", callCode({n(100)}, {61}), CV_NUMBER, 2},
    {"sqrt(-1)", callCode({n(-1)}, {63}), CV_ERROR, 18},
    {"acos(1.0000001)", callCode({n(1.0000001)}, {64}), CV_ERROR, 18},
    {"asin of a text", callCode({s("0")}, {65}), CV_ERROR, 18},
    {"atan2(0, 0)", callCode({n(0), n(0)}, {67}), CV_ERROR, 18},
    {"atan2(-1, 0)", callCode({n(-1), n(0)}, {67}), CV_NUMBER, pi},
    {"pi", callCode({}, {78}), CV_NUMBER, pi},
    {"int(-2.7)", callCode({n(-2.7)}, {97}), CV_NUMBER, -2},
    {"floor(-2.7)", callCode({n(-2.7)}, {96}), CV_NUMBER, -3},
    {"fact(5.9)", callCode({n(5.9)}, {186}), CV_NUMBER, 120},
    {"fact(-3)", callCode({n(-3)}, {186}), CV_NUMBER, 1},
    {"bxor(12, 10)", callCode({n(12), n(10)}, {237}), CV_NUMBER, 6},
    {"band(12, 10)", callCode({n(12), n(10)}, {235}), CV_NUMBER, 8},
    {"bor(12, 10)", callCode({n(12), n(10)}, {236}), CV_NUMBER, 14},
    {"(a - b) / c", callCode({n(10), n(4), n(3)}, {206}), CV_NUMBER, 2},
    {"round(2.5, 0)", callCode({n(2.5), n(0)}, {107}), CV_NUMBER, 3},
    {"choose 0 of 3", callCode({n(0), n(7), n(8), n(9)}, {89, 4}), CV_NUMBER, 7},
    {"choose 3 of 3", callCode({n(3), n(7), n(8), n(9)}, {89, 4}), CV_ERROR, 24},
    {"choose -1", callCode({n(-1), n(7), n(8), n(9)}, {89, 4}), CV_ERROR, 24},
    {"choose with n/a selector", callCode({na(), n(7)}, {89, 2}), CV_NA, 0},
    {"isna(na)", callCode({na()}, {161}), CV_NUMBER, 1},
    {"iserr(na)", callCode({na()}, {162}), CV_NA, 0},
    {"iserr(error)", callCode({e(15)}, {162}), CV_NUMBER, 1},
    {"istext", callCode({s("a")}, {164}), CV_NUMBER, 1},
    {"not(text)", callCode({s("a")}, {168}), CV_NUMBER, 1},
    {"rows of a number", callCode({n(1)}, {223}), CV_ERROR, 29},
  };
  for (const MathCase& c : cases) {
    EvalOut o = evalCode(c.code);
    EXPECT_EQ(o.type, c.type) << c.what;
    if (c.type == CV_NUMBER) {
      EXPECT_DOUBLE_EQ(o.num, c.value) << c.what;
    }
    if (c.type == CV_ERROR) {
      EXPECT_EQ(o.err, c.value) << c.what;
    }
    // The arguments must be gone: one cell for the result, and no text bytes left over from a text
    // argument.
    EXPECT_EQ(o.cellsLeft, 1) << c.what;
    EXPECT_EQ(o.strBytesLeft, 0) << c.what;
  }
  // 170! is the largest factorial a double can hold, so 200 and 171 are both past the limit and
  // must give the same result.
  EXPECT_EQ(evalCode(callCode({n(200)}, {186})).num, evalCode(callCode({n(171)}, {186})).num);
}

// The picked text has one text below it and one above, so both must be dropped without damaging
// it.
TEST_F(MathFn, ChoosePicksATextAboveOtherTexts) {
  EvalOut o = evalCode(callCode({n(1), s("first"), s("second"), s("third")}, {89, 4}));
  EXPECT_EQ(o.str, "second");
  EXPECT_EQ(o.strBytesLeft, 0);
  o = evalCode(callCode({s("sel"), s("first"), s("second")}, {89, 3}));
  EXPECT_EQ(o.str, "first") << "a text selector counts as 0";
  EXPECT_EQ(o.strBytesLeft, 0);
}

// The fraction is the new seed modulo 1073823, divided by 1073823: 1141222401 = 1062 * 1073823 +
// 822375. Every draw changes the seed, so it is set back before each run.
TEST_F(MathFn, RandomSequence) {
  calcRandomSeed = 367293;
  double r = calcRandom();
  EXPECT_EQ(calcRandomSeed, 1141222401);
  EXPECT_EQ(r, 822375 / 1073823.0);
  calcRandomSeed = 367293;
  EXPECT_EQ(evalText("rand").num, 822375 / 1073823.0);
  calcRandomSeed = 367293;
  // Opcode 109 scales the same draw by its argument, here 10.
  EXPECT_EQ(evalCode(callCode({n(10)}, {109})).num, 10 * (822375 / 1073823.0));
  // Not available: the generator is not called.
  calcRandomSeed = 367293;
  EXPECT_EQ(evalCode(callCode({na()}, {99})).type, CV_NA);
  EXPECT_EQ(calcRandomSeed, 367293);
}

TEST_F(MathFn, TheStartSeedDiffersByClockAndProcess) {
  // Copies started in the same hundredth, or one process at two moments,
  // start from different states; every state is positive and odd, so the
  // generator never sticks at 0.
  struct Case {
    // A day has 8640000 hundredths, so 8639999 is its last one; -1 lies outside the day.
    int32_t hundredths;
    uint32_t pid;
  } cases[] = {{0, 1}, {0, 2}, {4321000, 1}, {4321000, 2}, {4321001, 2}, {8639999, 4194304}, {-1, 0}};
  std::set<int32_t> seeds;
  for (const Case& c : cases) {
    // The same seed before each case leaves clock and process number as the only differences.
    calcRandomSeed = 367293;
    calcRandomStart(c.hundredths, c.pid);
    EXPECT_GT(calcRandomSeed, 0) << c.hundredths << " " << c.pid;
    EXPECT_EQ(calcRandomSeed & 1, 1);
    seeds.insert(calcRandomSeed);
    double r = calcRandom();
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    EXPECT_NE(calcRandomSeed, 0);
  }
  // A set drops duplicates, so equal sizes mean that no two cases share a state.
  EXPECT_EQ(seeds.size(), std::size(cases));
  calcRandomSeed = 367293;
}

TEST_F(MathFn, RangeSizesAndFirstCellThroughTheCellHook) {
  // Rows 3 to 7, columns 2 to 4. It is static so that the hooks, lambdas without captures, can
  // reach it; its own address serves as the owner mark.
  static CalcRange range = {&range, 3, 7, 2, 4};
  // Steps over the eight operand bytes, or they would be run as opcodes, and pushes the static
  // range whatever they say.
  calcHooks.rangeOperand = [](int, CalcCursor* c) {
    c->cur += 8;
    calcPush();
    calcTop->type = CV_RANGE;
    calcTop->v.range = range;
    return 1;
  };
  // Only the top left cell answers "corner"; a fetch from any other cell of the range shows up as
  // "?".
  calcHooks.cellFetch = [](void* owner, int row, int col) {
    if (owner != &range) return 0;
    calcStrLen = 0;
    calcSetString(row == 3 && col == 2 ? "corner" : "?");
    return 1;
  };
  // Opcode 29, then 3, 7, 2 and 4 as two-byte numbers, low byte first.
  std::vector<uint8_t> r = {29, 3, 0, 7, 0, 2, 0, 4, 0};
  auto with = [&](std::initializer_list<uint8_t> tail) {
    std::vector<uint8_t> c = r;
    c.insert(c.end(), tail);
    return c;
  };
  // Both ends count: 7 - 3 + 1 = 5 rows, and below 4 - 2 + 1 = 3 columns.
  EXPECT_EQ(evalCode(with({223, 0})).num, 5);
  EXPECT_EQ(evalCode(with({222, 0})).num, 3);
  EXPECT_EQ(evalCode(with({227, 0})).str, "corner");
  // Opcode 226 gives a number even though the first cell holds a text: the result is 0, and the
  // text's bytes must be released.
  EvalOut o = evalCode(with({226, 0}));
  EXPECT_EQ(o.type, CV_NUMBER);
  EXPECT_EQ(o.num, 0);
  EXPECT_EQ(o.strBytesLeft, 0);
}

}  // namespace
