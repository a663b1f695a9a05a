// The tokenizer and the compiler: exact code for a table of texts (worked out by
// hand from the code layout), the compilation errors, and the values the
// compiled code gives, including the function library through its names.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

// Each test starts from coreFresh because the tokenizer and the compiler work through globals such
// as tokPos, calcLastError and parseLayout. Tests that switch parseLayout or mathDecimalSep put
// them back themselves, before their checks.
class Parse : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
};

// Builds the code of a lone number that has no shorter form: the opcode, the double in bytes 1 to
// 8, and the closing 0 at index 9.
std::vector<uint8_t> withDouble(uint8_t op, double x) {
  std::vector<uint8_t> b = {op, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  memPutDouble(&b[1], x);
  return b;
}

struct Golden {
  const char* text;
  int allowAssign;
  std::vector<uint8_t> code;
};

// Codes are postfix and end with 0. 1+2*3 gives 47 48 (the numbers 1 and 2), 77 3 0 (3 as a
// two-byte integer, low byte first), 16 for * and 14 for +. 65535 is the last whole number that
// fits behind 77, so 70000 needs the double form. In -2^2 the negation 40 comes before the power
// 19, so the sign binds tighter, and 2^3^2 groups from the left.
TEST_F(Parse, GoldenCode) {
  const Golden cases[] = {
    {"1+2", 0, {47, 48, 14, 0}},
    {"1+2*3", 0, {47, 48, 77, 3, 0, 16, 14, 0}},
    {"(1+2)*3", 0, {47, 48, 14, 77, 3, 0, 16, 0}},
    {"7.5", 0, withDouble(21, 7.5)},
    {"70000", 0, withDouble(21, 70000)},
    {"65535", 0, {77, 0xFF, 0xFF, 0}},
    {"0.5+1000", 0, {204, 53, 14, 0}},
    {"0x1F", 0, {77, 31, 0, 0}},
    {"{A}", 0, {77, 65, 0, 0}},
    {"-2^2", 0, {48, 40, 48, 19, 0}},
    {"2^-1", 0, {48, 47, 40, 19, 0}},
    {"2^3^2", 0, {48, 77, 3, 0, 19, 48, 19, 0}},
    {"\"a\"\"b\"", 0, {20, 'a', '"', 'b', 0, 0}},
    {"1+2 'note", 0, {47, 48, 14, 0}},
    {"x=5", 1, {49, 213, 0x08, 'x', 0, 57, 0}},
    {"x==5", 1, {212, 0x08, 'x', 0, 49, 4, 0}},
    {"a<>b", 0, {212, 8, 'a', 0, 212, 8, 'b', 0, 11, 0}},
    {"a!!b", 0, {212, 8, 'a', 0, 212, 8, 'b', 0, 6, 0}},
    {"if 1 then 2 else 5", 0, {47, 31, 6, 0, 48, 41, 3, 0, 49, 0}},
    {"@if(1, 2, 5)", 0, {47, 31, 6, 0, 48, 41, 3, 0, 49, 0}},
    {"case 2 (1, 10) (2, 20) else 0", 0,
     {48, 41, 5, 0, 41, 28, 0, 42, 47, 199, 31, 7, 0, 43, 50, 41, 0xF4, 0xFF,
      42, 48, 199, 31, 9, 0, 43, 77, 20, 0, 41, 0xE7, 0xFF, 43, 46, 0}},
    {"mod(7, 3)", 0, {77, 7, 0, 77, 3, 0, 59, 0}},
    {"choose(0, 5, 10)", 0, {46, 49, 50, 89, 3, 0}},
    {"pi", 0, {78, 0}},
    {"true", 0, {47, 0}},
  };
  // A jump's two-byte distance counts from its own first byte. In "if 1 then 2 else 5" the 6 at
  // index 2 leads to index 8, the else value, and the 3 at index 6 leads to the closing 0 at 9. In
  // the case text the bytes F4 FF are -12: from index 16 back to the exit jump at 4, which the
  // second pair also uses.
  for (const Golden& g : cases) {
    int result = 0;
    std::vector<uint8_t> code = compileText(g.text, g.allowAssign, &result);
    EXPECT_EQ(code, g.code) << g.text;
    EXPECT_EQ(result, 1) << g.text;
  }
}

// Compilation stops after the first whole expression. Its code is kept, and result 2 instead of 1
// tells the caller that text remains.
TEST_F(Parse, TextLeftOverGivesResult2) {
  int result = 0;
  std::vector<uint8_t> code = compileText("1 2", 0, &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(code, (std::vector<uint8_t>{47, 0}));
  // Either place is accepted, before or after the blank.
  EXPECT_EQ(*tokPos == ' ' || *tokPos == '2', true);
}

// The number in err is compared with calcLastError after a compilation and with EvalOut's err
// after an evaluation.
struct ErrCase {
  const char* text;
  int err;
};

TEST_F(Parse, CompilationErrors) {
  const ErrCase cases[] = {
    {"(1", 2},        {"()", 4},          {"", 4},           {"1+", 4},
    {"0x123456789", 51}, {"sin(1", 2},    {"sin 1", 1},      {"sin(1,2)", 3},
    {"mod(1)", 3},    {"atan2(1;2)", 25}, {"if 1 2 else 3", 5}, {"if 1 then 2 3", 6},
    {"\"open", 53},   {"case 1 else 2", 4}, {"case 1 (1 2)", 4}, {"case 1 (1, 2", 2},
    {"cols(x)", 16},
  };
  for (const ErrCase& c : cases) {
    // Starting from -1 shows that a failed compilation really writes 0.
    int result = -1;
    std::vector<uint8_t> code = compileText(c.text, 0, &result);
    EXPECT_EQ(result, 0) << c.text;
    EXPECT_EQ(calcLastError, c.err) << c.text;
  }
  EXPECT_EQ(parseExprCompile(""), 0);
}

TEST_F(Parse, ModuleOnlyFunctionsFollowTheActiveModule) {
  // Static, so that the lambda can read it without a capture and follow the change from 2 to 1
  // between the compilations.
  static int module;
  langUp.activeModule = [] { return module; };
  module = 2;  // word processor
  EXPECT_TRUE(compileText("cols(x)").empty());
  EXPECT_EQ(calcLastError, 16);
  module = 1;  // spreadsheet
  EXPECT_EQ(compileText("cols(x)"), (std::vector<uint8_t>{212, 8, 'x', 0, 222, 0}));
}

TEST_F(Parse, OutputNeverPassesTheBuffer) {
  std::string text = "1";
  // Each "+70000" needs ten bytes, nine for the number and one for the addition, so 800 of them go
  // far beyond 64 bytes.
  for (int i = 0; i < 800; ++i) text += "+70000";
  uint8_t small[64];
  EXPECT_EQ(parseExprTo(text.c_str(), small, sizeof small, 0), 0);
  EXPECT_EQ(calcLastError, 17);
  // Parentheses write no code outside layout mode, so 17 comes from the depth of nesting here, not
  // from a full buffer.
  std::string deep(200, '(');
  EXPECT_EQ(parseExprTo((deep + "1").c_str(), small, sizeof small, 0), 0);
  EXPECT_EQ(calcLastError, 17);
  std::string nested;
  // Even with the full-size buffer the nested calls fail with 17, before the absent innermost
  // argument could give 4.
  for (int i = 0; i < 100; ++i) nested += "sin(";
  EXPECT_EQ(parseExprTo(nested.c_str(), calcCodeBuf, CALC_CODE_BUF, 0), 0);
  EXPECT_EQ(calcLastError, 17);
}

struct ValueCase {
  const char* text;
  double num;
};

// Values through compiled text, the function library included.
TEST_F(Parse, CompiledValues) {
  // Several results fix a convention: atan2 takes x first, so (-1, 0) is pi; mod keeps the sign of
  // the dividend; int cuts towards zero where floor goes down; choose counts from 0; round takes
  // halves away from zero, and gives 1.01 for 1.005 although the nearest double lies just below
  // it. The number 2 is not equal to the text "2", and that text sorts below it.
  const ValueCase cases[] = {
    {"1+2*3", 7}, {"2^3^2", 64}, {"-2^2", 4}, {"2^-1", 0.5}, {"0x1F", 31}, {"0X1f", 31},
    {"{A}", 65}, {"1+2 'note", 3}, {"if 0 then 1 else 2", 2}, {"@if(3 > 2, 10, 20)", 10},
    {"case 2 (1, 10) (2, 20) else 0", 20}, {"cond (1 > 2, 5) (2 > 1, 6)", 6},
    {"mod(-7, 3)", -1}, {"int(-2.7)", -2}, {"floor(-2.7)", -3}, {"fact(5.9)", 120},
    {"bxor(12, 10)", 6}, {"choose(1, 10, 20, 30)", 20}, {"atan2(-1, 0)", 3.141592653589793},
    {"round(1.005, 2)", 1.01}, {"round(-2.5, 0)", -3}, {"round(1234, -2)", 1200},
    {"not(0)", 1}, {"isna(na)", 1}, {"eval(\"1+2\")", 3}, {"true + yes", 2},
    {"\"abc\" == \"ABC\"", 1}, {"(1 + 2) * -(3)", -9}, {"+5", 5}, {"2 = \"2\"", 0}, {"\"2\" < 2", 1},
    {"1 and 0 or 1", 1}, {"3 > 2 = 1", 1}, {"\"ab\" | \"cd\" = \"abcd\"", 1},
  };
  for (const ValueCase& c : cases) {
    EvalOut o = evalText(c.text);
    EXPECT_EQ(o.type, CV_NUMBER) << c.text << " error " << o.err;
    EXPECT_DOUBLE_EQ(o.num, c.num) << c.text;
    EXPECT_EQ(o.strBytesLeft, 0) << c.text;
  }
}

TEST_F(Parse, CompiledErrorValues) {
  // The outer text compiles and the failure is in the value, so eval("1+") gives 18, not the 4 of
  // compiling "1+" directly. choose(3, 1, 2, 3) has items 0 to 2, so 3 is one past the end.
  const ErrCase cases[] = {
    {"case 3 (1, 10) (2, 20)", 14}, {"cond (0, 1)", 15}, {"eval(\"1+\")", 18}, {"ln(0)", 18},
    {"choose(3, 1, 2, 3)", 24}, {"choose(-1, 1, 2, 3)", 24}, {"atan2(0, 0)", 18}, {"undefinedvar", 34},
  };
  for (const ErrCase& c : cases) {
    EvalOut o = evalText(c.text);
    EXPECT_EQ(o.type, CV_ERROR) << c.text;
    EXPECT_EQ(o.err, c.err) << c.text;
  }
  EXPECT_EQ(evalText("2 < na").type, CV_NA);
}

TEST_F(Parse, CommaAsDecimalSeparator) {
  mathDecimalSep = ',';
  // With the comma as separator ",5" is 0.5 and "1,25" is 1.25.
  EvalOut o = evalText(",5+1,25");
  mathDecimalSep = '.';
  EXPECT_DOUBLE_EQ(o.num, 1.75);
}

TEST_F(Parse, LayoutMarksStandWhereTheTextIsRebuilt) {
  parseLayout = 1;
  // The argument's blank before its number, the name's blank before the
  // opcode, the blank before ")" after the call.
  std::vector<uint8_t> call = compileText(" sin( 1 )");
  std::vector<uint8_t> sum = compileText("1 +~2");
  // 192 and 193 stand around the 1 for the parentheses, which leave no trace in normal code.
  std::vector<uint8_t> group = compileText(" (1)");
  parseLayout = 0;
  EXPECT_EQ(call, (std::vector<uint8_t>{189, 47, 189, 70, 195, 189, 0}));
  EXPECT_EQ(sum, (std::vector<uint8_t>{47, 190, 48, 189, 14, 0})) << "the line break before 2, the blank before +";
  EXPECT_EQ(group, (std::vector<uint8_t>{189, 192, 47, 193, 0}));
}

TEST_F(Parse, LayoutModeWritesMarksTheEvaluatorSkips) {
  parseLayout = 1;
  // The value is 1 + 2 * 16 = 33, so the marks change nothing. 36 takes the place of the 77 that
  // GoldenCode expects for a hexadecimal number.
  std::vector<uint8_t> code = compileText(" 1 +  2~*0x10");
  parseLayout = 0;
  EXPECT_NE(std::find(code.begin(), code.end(), 189), code.end());
  EXPECT_NE(std::find(code.begin(), code.end(), 36), code.end()) << "hexadecimal kept as such";
  EvalOut o = evalCode(code);
  EXPECT_EQ(o.num, 33);
}

TEST_F(Parse, TokenizerDetails) {
  tokPos = "  \"a\"\"b\" ";
  ASSERT_EQ(tokNext(), 1);
  EXPECT_EQ(tokType, 20);
  EXPECT_STREQ(tokText, "a\"b");
  EXPECT_EQ(tokBlanks, 2);

  // A text of 256 characters is refused and tokPos stays at its opening quote. tokPos points into
  // longText, so the string must outlive the call.
  std::string longText = "\"" + std::string(256, 'x') + "\"";
  tokPos = longText.c_str();
  EXPECT_EQ(tokNext(), 0);
  EXPECT_EQ(tokPos, longText.c_str());

  // The 40 letters are put into lower case and cut to 31.
  tokPos = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  ASSERT_EQ(tokNext(), 1);
  EXPECT_EQ(tokType, 212);
  EXPECT_STREQ(calcRefSlot.name, "abcdefghijklmnopqrstuvwxyzabcde");

  tokPos = "@sin(1)";
  ASSERT_EQ(tokNext(), 1);
  EXPECT_EQ(tokType, 70);
  EXPECT_EQ(tokAtSign, 1);
  // Behind @ a name must be a known function.
  tokPos = "@nosuch";
  EXPECT_EQ(tokNext(), 0);

  tokPos = "{nosuchkey}";
  EXPECT_EQ(tokNext(), 0);
  // "!=" is not one operator here: after the name come "!" as type 5 and "=" as type 3.
  tokPos = "a!=b";
  tokNext();
  tokNext();
  EXPECT_EQ(tokType, 5);
  tokNext();
  EXPECT_EQ(tokType, 3);
  // Only the blank after the last ~ is counted, not the one before the breaks.
  tokPos = " ~~ 1";
  tokNext();
  EXPECT_EQ(tokBreaks, 2);
  EXPECT_EQ(tokBlanks, 1);
}

TEST_F(Parse, AssignmentStoresAndParseTargetWritesTheReference) {
  EvalOut o = evalText("total = 2 * 21", 1);
  EXPECT_EQ(o.num, 42);
  EXPECT_EQ(evalText("total + 1").num, 43);
  uint8_t buf[32];
  // n is 9: the opcode 213, the byte 8, five letters, the 0 that ends the name and the 0 that ends
  // the code.
  int n = parseTarget("total", buf, sizeof buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), (std::vector<uint8_t>{213, 8, 't', 'o', 't', 'a', 'l', 0, 0}));
  EXPECT_EQ(parseTarget("3", buf, sizeof buf), 0);
  EXPECT_EQ(calcLastError, 39);
}

TEST_F(Parse, LinePositionOfAFailure) {
  const char* text = "1 +~  (2 *";
  int lines = 0;
  // Offset 7 is the "2". The line after ~ starts at offset 4, so the column is 7 - 4 = 3, counted
  // from 0.
  int col = parseLinePos(text, text + 7, &lines);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(col, 3);  // "2" in the line "  (2 *"
}

}  // namespace
