// The evaluator on hand-built code: the frame (end, invalid and damaged code,
// unbalanced stacks), the core operators' rules for mixed types, and the
// bounds that keep stored code from reading outside the code or the stack.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"

namespace {

std::vector<uint8_t> num(double x) {
  std::vector<uint8_t> b = {21, 0, 0, 0, 0, 0, 0, 0, 0};
  memPutDouble(&b[1], x);
  return b;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<uint8_t> str(const char* s) {
  std::vector<uint8_t> b = {20};
  b.insert(b.end(), s, s + std::strlen(s) + 1);
  return b;
}

class Eval : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
};

TEST_F(Eval, FrameEndsAtZeroAndChecksBalance) {
  EvalOut o = evalCode({47, 48, 14, 0});
  EXPECT_EQ(o.type, CV_NUMBER);
  EXPECT_EQ(o.num, 3);
  EXPECT_EQ(o.cellsLeft, 1);

  o = evalCode({0});  // nothing pushed
  EXPECT_EQ(o.type, CV_ERROR);
  EXPECT_EQ(o.err, 43);
  EXPECT_EQ(o.lastError, 43);
  EXPECT_EQ(o.cellsLeft, 1);

  o = evalCode({47, 48, 0});  // one cell too many
  EXPECT_EQ(o.err, 43);
  EXPECT_EQ(o.cellsLeft, 1);
  EXPECT_EQ(o.strBytesLeft, 0);
}

TEST_F(Eval, InvalidOpcodesGiveError44) {
  for (int op : {166, 214, 240, 255}) {
    EvalOut o = evalCode({47, static_cast<uint8_t>(op), 0});
    EXPECT_EQ(o.err, 44) << op;
    EXPECT_EQ(o.cellsLeft, 1) << op;
  }
  for (int ext = 227; ext <= 255; ++ext) {
    EvalOut o = evalCode({254, static_cast<uint8_t>(ext), 0});
    EXPECT_EQ(o.err, 44) << ext;
  }
}

// Operands, texts and jumps that run past the code's end, and jumps outside it.
TEST_F(Eval, DamagedCodeGivesError44WithoutReadingPastIt) {
  const std::vector<std::vector<uint8_t>> cases = {
    {21, 0, 0, 0},        // double cut short
    {77, 1},              // short cut short
    {36, 1, 2, 3},        // long cut short
    {20, 'a', 'b'},       // text without its zero
    {25, 1, 0},           // cell operand cut short
    {47, 31, 10},         // jump offset cut short
    {47, 31, 0x00, 0x40, 0},  // jump far past the end
    {41, 0x00, 0x80, 0},  // jump far before the start
    {212, 0x08, 'x'},     // variable name without its zero
    {47, 48},             // no end byte at all
  };
  for (const auto& c : cases) {
    // Each case is an exact-size heap block, so the sanitizer sees any overread.
    EvalOut o = evalCode(c);
    EXPECT_EQ(o.type, CV_ERROR);
    EXPECT_EQ(o.err, 44) << "case of length " << c.size() << " starting " << int(c[0]);
    EXPECT_EQ(o.cellsLeft, 1);
  }
}

// Operators with too few cells of their own must not take the caller's cells.
TEST_F(Eval, OperatorsNeverTakeCellsBelowTheRun) {
  calcPushNumber(42);
  CalcValue* outer = calcTop;
  const uint8_t binary[] = {1, 2, 3, 7, 8, 9, 10, 11, 14, 15, 16, 17, 199, 233, 242, 243, 12};
  for (uint8_t op : {14, 3, 12, 42, 43, 57, 206, 89, 40, 15, 16, 17, 1, 2, 7, 8, 9, 10, 11, 199, 233, 242, 243}) {
    std::vector<uint8_t> code = {op};
    if (op == 89) code.push_back(4);
    code.push_back(0);
    EvalOut o = evalCode(code);
    EXPECT_EQ(o.err, 43) << int(op);
    EXPECT_EQ(calcTop, outer);
    EXPECT_EQ(outer->type, CV_NUMBER);
    EXPECT_EQ(outer->v.num, 42);
  }
  // A binary operator with one number of its own takes no second from the caller.
  for (uint8_t op : binary) {
    EvalOut o = evalCode({47, op, 0});
    EXPECT_EQ(o.err, 43) << int(op);
    EXPECT_EQ(calcTop, outer);
    EXPECT_EQ(outer->v.num, 42);
  }
  calcPop();
}

TEST_F(Eval, StackOverflowEndsWithError43) {
  // Every form of number push: 300 of them into 100 cells.
  const std::vector<std::vector<uint8_t>> pushes = {{47}, {55}, {203}, {77, 7, 0}, num(7.5), {36, 1, 0, 0, 0}};
  for (const auto& push : pushes) {
    std::vector<uint8_t> code;
    for (int i = 0; i < 300; ++i) code.insert(code.end(), push.begin(), push.end());
    code.push_back(0);
    EvalOut o = evalCode(code);
    EXPECT_EQ(o.err, 43) << int(push[0]);
    EXPECT_EQ(o.cellsLeft, 1) << int(push[0]);
  }
  EvalOut o;
  // Strings too: every one is released again.
  std::vector<uint8_t> s;
  for (int i = 0; i < 150; ++i) s.insert(s.end(), {20, 'a', 'b', 'c', 0});
  s.push_back(0);
  o = evalCode(s);
  EXPECT_EQ(o.err, 43);
  EXPECT_EQ(o.strBytesLeft, 0);
}

// An evaluation begun with the stack full, or full into its guard cells (a
// damaged procedure that kept values): it ends with error 43 at once and never
// waits for room that cannot come.
TEST_F(Eval, EvaluationOnAFullStackEndsWithError43) {
  for (int extra : {0, 1, 4, 6}) {
    SCOPED_TRACE(extra);
    calcStacksReset();
    while (calcTop < calcStackEnd) calcPushNumber(1);
    for (int i = 0; i < extra; ++i) calcPushNumber(2);
    CalcValue* before = calcTop;
    const uint8_t code[] = {47, 48, 14, 0};
    CalcValue* r = calcEvalCompiled(code, sizeof code);
    EXPECT_EQ(calcLastError, 43);
    EXPECT_EQ(r, calcTop);
    EXPECT_LE(calcTop, before + 1);
    calcStacksReset();
  }
}

// Each operator on two numbers, deeper operand first; comparisons use the
// relative tolerance, so 0.1 + 0.2 equals 0.3.
TEST_F(Eval, NumberOperatorsTakeTheDeeperOperandFirst) {
  const struct {
    std::vector<uint8_t> code;
    double want;
  } cases[] = {
    {{77, 7, 0, 48, 15, 0}, 5},                 // 7 - 2
    {{77, 7, 0, 48, 17, 0}, 3.5},               // 7 / 2
    {{77, 7, 0, 48, 16, 40, 0}, -14},           // -(7 * 2)
    {cat({num(0.1), num(0.2), {14}, num(0.3), {3, 0}}), 1},
    {{48, 47, 7, 0}, 1},  {{48, 47, 9, 0}, 0},  // 2 > 1, 2 < 1
    {{47, 47, 8, 0}, 1},  {{47, 47, 10, 0}, 1}, {{47, 47, 11, 0}, 0},
    {{48, 47, 243, 0}, 1}, {{48, 47, 242, 0}, 0}, {{48, 48, 199, 0}, 1},
    {{47, 46, 1, 0}, 0},  {{47, 46, 2, 0}, 1},  {{46, 46, 2, 0}, 0},
    {{52, 202, 16, 189, 191, 0}, 1},            // 100 * 0.01 with layout marks
  };
  for (const auto& c : cases) {
    EvalOut o = evalCode(c.code);
    EXPECT_EQ(o.type, CV_NUMBER) << int(c.code[0]);
    EXPECT_DOUBLE_EQ(o.num, c.want) << int(c.code[0]) << " want " << c.want;
    EXPECT_EQ(o.cellsLeft, 1);
  }
}

// A constant followed by + - * or / is folded into the number before it, and
// so is a run of such pairs. Each case gives what the same code gives with a
// layout mark before every operator, which keeps every step apart: the same
// type, the same bits of the number, the same error, one cell left.
TEST_F(Eval, ConstantsFoldedIntoTheNumberBeforeThemGiveTheStepByStepResult) {
  using Parts = std::vector<std::vector<uint8_t>>;
  const double inf = 1e308 * 10;
  std::vector<Parts> cases = {
    {{77, 3, 0}, {77, 4, 0}, {16}, {49}, {14}},                              // 3*4+5
    {num(0.1), num(0.2), {14}, num(0.3), {15}},                              // not 0
    {{77, 7, 0}, {48}, {17}, {49}, {16}, {203}, {15}, {77, 9, 0}, {17}},     // (7/2*5-0.1)/9
    {{77, 7, 0}, {46}, {17}, {47}, {14}},                                    // by a zero in the run
    {num(1e308), {50}, {16}},                                                // past the largest
    {num(inf), num(inf), {15}},                                              // not a number
    {{46}, {40}, {46}, {16}},                                                // -0 * 0
    {str("ab"), {47}, {14}},                                                 // a text before
    {{77, 7, 0}, {49}, {7}, {47}, {14}},                                     // a comparison between
  };
  // Every constant after 7 with every operator, and before one.
  for (uint8_t k : {46, 47, 48, 49, 50, 51, 52, 53, 55, 56, 202, 203, 204, 205})
    for (uint8_t op : {14, 15, 16, 17}) {
      cases.push_back({{77, 7, 0}, {k}, {op}});
      cases.push_back({{k}, num(-2.5), {op}});
    }
  for (int pref = 0; pref < 2; ++pref)
    for (const Parts& c : cases) {
      std::vector<uint8_t> folded, apart;
      for (const auto& p : c) {
        if (p.size() == 1 && p[0] >= OP_ADD && p[0] <= OP_DIV) apart.push_back(OP_BLANK1);
        folded.insert(folded.end(), p.begin(), p.end());
        apart.insert(apart.end(), p.begin(), p.end());
      }
      folded.push_back(0);
      apart.push_back(0);
      calcDivZeroError = pref;
      EvalOut a = evalCode(folded), b = evalCode(apart);
      SCOPED_TRACE(testing::PrintToString(folded) + " preference " + std::to_string(pref));
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(std::memcmp(&a.num, &b.num, sizeof a.num), 0) << a.num << " against " << b.num;
      EXPECT_EQ(a.err, b.err);
      EXPECT_EQ(a.lastError, b.lastError);
      EXPECT_EQ(a.str, b.str);
      EXPECT_EQ(a.cellsLeft, 1);
    }
  calcDivZeroError = 0;
  EXPECT_EQ(evalCode({77, 3, 0, 77, 4, 0, 16, 49, 14, 0}).num, 17);
  // A run cut short: the constant's operand or the end is missing.
  for (const std::vector<uint8_t>& c : std::vector<std::vector<uint8_t>>{{77, 7, 0, 48, 16, 77, 4}, {77, 7, 0, 48, 16}}) {
    EvalOut o = evalCode(c);
    EXPECT_EQ(o.err, 44);
    EXPECT_EQ(o.cellsLeft, 1);
  }
}

TEST_F(Eval, DivisionByZeroFollowsThePreference) {
  std::vector<uint8_t> code = {47, 46, 17, 0};
  EXPECT_EQ(evalCode(code).num, 0);
  calcDivZeroError = 1;
  EvalOut o = evalCode(code);
  EXPECT_EQ(o.err, 11);
  EXPECT_EQ(evalCode(cat({str("x"), {47, 17, 0}})).num, 0) << "a text divided by a number";
}

struct MixCase {
  const char* what;
  std::vector<uint8_t> code;
  uint32_t type;
  double num;
  const char* text;
};

TEST_F(Eval, MixedTypeRules) {
  const MixCase cases[] = {
    {"abc joined with 5", cat({str("abc"), {49, 12, 0}}), CV_STRING, 0, "abc"},
    {"5 and 6 joined with a blank", {49, 50, 13, 0}, CV_STRING, 0, " "},
    {"2 = \"2\"", cat({{48}, str("2"), {3, 0}}), CV_NUMBER, 0, nullptr},
    {"\"2\" < 2", cat({str("2"), {48, 9, 0}}), CV_NUMBER, 1, nullptr},
    {"\"2\" > 2", cat({str("2"), {48, 7, 0}}), CV_NUMBER, 0, nullptr},
    {"texts compare by bytes", cat({str("B"), str("a"), {9, 0}}), CV_NUMBER, 1, nullptr},
    {"== ignores case", cat({str("aBc"), str("AbC"), {4, 0}}), CV_NUMBER, 1, nullptr},
    {"contains", cat({str("banana"), str("nan"), {5, 0}}), CV_NUMBER, 1, nullptr},
    {"empty never contained", cat({str("banana"), str(""), {5, 0}}), CV_NUMBER, 0, nullptr},
    {"does not contain", cat({str("banana"), str("x"), {6, 0}}), CV_NUMBER, 1, nullptr},
    {"negate a text leaves it", cat({str("abc"), {40, 0}}), CV_STRING, 0, "abc"},
    {"text + number counts 0", cat({str("7"), {48, 14, 0}}), CV_NUMBER, 2, nullptr},
    {"text * number is 0", cat({str("7"), {48, 16, 0}}), CV_NUMBER, 0, nullptr},
    {"power with exponent 0", cat({num(-8.5), {46, 19, 0}}), CV_NUMBER, 1, nullptr},
    {"and", {47, 46, 1, 0}, CV_NUMBER, 0, nullptr},
    {"or", {47, 46, 2, 0}, CV_NUMBER, 1, nullptr},
    {"duplicate a text", cat({str("ab"), {42, 12, 0}}), CV_STRING, 0, "abab"},
    {"equal within tolerance", cat({num(1.0), num(1.0 + 0x1p-50), {3, 0}}), CV_NUMBER, 1, nullptr},
  };
  for (const MixCase& c : cases) {
    EvalOut o = evalCode(c.code);
    EXPECT_EQ(o.type, c.type) << c.what;
    if (c.text)
      EXPECT_EQ(o.str, c.text) << c.what;
    else
      EXPECT_EQ(o.num, c.num) << c.what;
    EXPECT_EQ(o.cellsLeft, 1) << c.what;
    EXPECT_EQ(o.strBytesLeft, 0) << c.what;
  }
}

TEST_F(Eval, NotAvailableAndErrorsFlowThroughComparisons) {
  EvalOut o = evalCode({160, 47, 3, 0});
  EXPECT_EQ(o.type, CV_NA);
  o = evalCode({47, 160, 9, 0});
  EXPECT_EQ(o.type, CV_NA);
  o = evalCode({44, 47, 3, 0});
  EXPECT_EQ(o.err, 14);
}

TEST_F(Eval, JoinStopsAtAThousandCharacters) {
  std::string a(999, 'a'), b(999, 'b');
  EvalOut o = evalCode(cat({str(a.c_str()), str(b.c_str()), {12, 0}}));
  ASSERT_EQ(o.type, CV_STRING);
  EXPECT_EQ(o.str.size(), 1000u);
  EXPECT_EQ(o.str.substr(995), "aaaab");
}

TEST_F(Eval, ConditionalJumpTreatsErrorsAsFalse) {
  // condition, 31 -> else, then-part, 41 -> end, else-part
  std::vector<uint8_t> code = {44, 31, 6, 0, 48, 41, 3, 0, 49, 0};
  EXPECT_EQ(evalCode(code).num, 5);
  code[0] = 47;
  EXPECT_EQ(evalCode(code).num, 2);
}

TEST_F(Eval, LayoutMarksAreSkipped) {
  EvalOut o = evalCode({189, 47, 187, 3, 190, 48, 188, 2, 191, 14, 18, 23, 167, 250, 0});
  EXPECT_EQ(o.num, 3);
}

TEST_F(Eval, ModuleHooksFetchCellsAndFallBackToError4) {
  EvalOut o = evalCode({25, 5, 0x40, 7, 0});
  EXPECT_EQ(o.err, 4) << "no module: cell fetch is error 4";
  static int row, col;
  calcHooks.cellFetch = [](void*, int r, int c) {
    row = r;
    col = c;
    calcSetNumber(r * 1000 + c);
    return 1;
  };
  o = evalCode({25, 5, 0x40, 7, 0});  // row 5, column 0x107
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 0x107);
  EXPECT_EQ(o.num, 5 * 1000 + 0x107);
  o = evalCode({29, 1, 0, 2, 0, 1, 0, 1, 0, 0});
  EXPECT_EQ(o.err, 4) << "no range hook";
}

// A sum of numbers is added in the loop itself; it must give what the
// library's handler gives: the last argument first (which decides the
// rounding), a positive zero from negative zeros, texts counted as nothing,
// errors kept, the cells below the call left alone, and a count larger than
// the run's cells refused as damaged code.
TEST_F(Eval, SumOfNumbersGivesTheLibrarysResult) {
  const std::vector<uint8_t> sum2 = {79, 2}, sum3 = {79, 3};
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint32_t type;
    double num;
    int err;
  } cases[] = {
      {"three numbers", cat({num(1.5), num(2), num(-3.25), sum3, {0}}), CV_NUMBER, 0.25, 0},
      {"the last first", cat({num(1), num(1e16), num(-1e16), sum3, {0}}), CV_NUMBER, 1, 0},
      {"negative zeros", cat({num(-0.0), num(-0.0), sum2, {0}}), CV_NUMBER, 0.0, 0},
      {"one argument", cat({num(7), {79, 1}, {0}}), CV_NUMBER, 7, 0},
      {"a text among them", cat({num(1), str("t"), num(2), sum3, {0}}), CV_NUMBER, 3, 0},
      {"below an addition", cat({num(10), num(1), num(2), sum2, {14}, {0}}), CV_NUMBER, 13, 0},
      {"an error among them", cat({num(1), num(1), num(0), {17}, sum2, {0}}), CV_ERROR, 0, -1},
      {"more arguments than cells", cat({num(1), sum2, {0}}), CV_ERROR, 0, 44},
  };
  calcDivZeroError = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EvalOut o = evalCode(c.code);
    EXPECT_EQ(o.type, c.type);
    if (c.type == CV_NUMBER) {
      EXPECT_EQ(std::memcmp(&o.num, &c.num, sizeof o.num), 0) << o.num << " against " << c.num;
    } else if (c.err > 0) {
      EXPECT_EQ(o.err, c.err);
    } else {
      EXPECT_NE(o.err, 0);
    }
    EXPECT_EQ(o.cellsLeft, 1);
  }
  calcDivZeroError = 0;
}

}  // namespace
