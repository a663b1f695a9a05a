// The parameter fetchers over hand-made compiled commands: each tag read as an
// integer, a number and a text, the cursor movement past every parameter, the
// cut of long texts, expression parameters evaluated at fetch time, and
// variable references.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

std::vector<int> paramShown;
void paramRecordMessage(int n) { paramShown.push_back(n); }

class CmdParam : public testing::Test {
 protected:
  void SetUp() override {
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    cmdHooksReset();
    cmdHooks.message = paramRecordMessage;
    paramShown.clear();
  }
  void TearDown() override { cmdHooksReset(); }
  // Points the cursor at the bytes and returns where it started.
  const uint8_t* at(const std::vector<uint8_t>& bytes) {
    cmdCursor = bytes.data();
    return bytes.data();
  }
};

std::vector<uint8_t> doubleParam(double x) {
  std::vector<uint8_t> b(9, CP_DOUBLE);
  memPutDouble(b.data() + 1, x);
  return b;
}

// Tag 1: the length word counts itself, then the code (with its end byte).
std::vector<uint8_t> exprParam(std::vector<uint8_t> code) {
  std::vector<uint8_t> b = {CP_EXPR, 0, 0};
  memPutShort(b.data() + 1, static_cast<int>(code.size() + 2));
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

struct NumCase {
  const char* what;
  std::vector<uint8_t> bytes;
  uint16_t asInt;
  double asNumber;
  size_t length;  // bytes consumed
};

TEST_F(CmdParam, NumbersReadAsIntegerAndDouble) {
  const NumCase cases[] = {
      {"small integer in the tag", {0x85}, 5, 5.0, 1},
      {"small integer 0", {0x80}, 0, 0.0, 1},
      {"small integer 127", {0xFF}, 127, 127.0, 1},
      {"16-bit -1", {CP_INT, 0xFF, 0xFF}, 65535, -1.0, 3},
      {"16-bit 300", {CP_INT, 0x2C, 0x01}, 300, 300.0, 3},
      {"double cut to 16 bits", doubleParam(70000.9), 4464, 70000.9, 9},
      {"negative double truncates toward zero", doubleParam(-2.7), 65534, -2.7, 9},
      // 5 + 300, negated: seven bytes of code, length word 9.
      {"expression", exprParam({OP_C5, OP_SHORT, 0x2C, 0x01, OP_ADD, OP_NEG, 0}), 65231, -305.0, 10},
  };
  for (const NumCase& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t* start = at(c.bytes);
    EXPECT_EQ(prmInt(), c.asInt);
    EXPECT_EQ(cmdCursor - start, static_cast<ptrdiff_t>(c.length));
    start = at(c.bytes);
    EXPECT_DOUBLE_EQ(prmNumber(), c.asNumber);
    EXPECT_EQ(cmdCursor - start, static_cast<ptrdiff_t>(c.length));
    EXPECT_EQ(calcTop, calcStack + 1) << "the value cell was not popped";
  }
  EXPECT_TRUE(paramShown.empty());
}

TEST_F(CmdParam, NumberFetchesNeverFailOnOtherKinds) {
  // A text reads as 0; a tag that is no parameter is kind 0 and one byte.
  std::vector<uint8_t> text = {CP_TEXT, 'a', 'b', 0};
  const uint8_t* start = at(text);
  EXPECT_EQ(prmInt(), 0);
  EXPECT_EQ(cmdCursor - start, 4);
  at(text);
  EXPECT_EQ(prmNumber(), 0.0);
  std::vector<uint8_t> bad = {7, 0x85};
  start = at(bad);
  EXPECT_EQ(prmNext(nullptr, 0, 0), PK_NONE);
  EXPECT_EQ(cmdCursor - start, 1);
  // A number read as a text gives the empty text.
  std::vector<uint8_t> num = {0x85};
  at(num);
  EXPECT_STREQ(prmString(), "");
  EXPECT_EQ(prmTextLen, 0);
}

TEST_F(CmdParam, LongTextsAreCutAndSkippedWhole) {
  std::vector<uint8_t> bytes = {CP_TEXT};
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>('a' + i % 26));
  bytes.push_back(0);
  bytes.push_back(0x85);
  const uint8_t* start = at(bytes);
  const char* s = prmString();
  EXPECT_EQ(std::strlen(s), 255u);
  EXPECT_EQ(prmTextLen, 255);
  EXPECT_EQ(0, std::memcmp(s, bytes.data() + 1, 255));
  EXPECT_EQ(cmdCursor, start + 1 + 301) << "the cursor stops after the text's terminator";
  EXPECT_EQ(prmInt(), 5);

  std::vector<uint8_t> longer = {CP_TEXT};
  longer.insert(longer.end(), 2000, 'x');
  longer.push_back(0);
  start = at(longer);
  EXPECT_EQ(std::strlen(prmText()), 1023u);
  EXPECT_EQ(cmdCursor, start + longer.size());
  // A null buffer skips the text but still reports it.
  start = at(longer);
  EXPECT_EQ(prmNext(nullptr, 0, 0), PK_TEXT);
  EXPECT_EQ(cmdCursor, start + longer.size());
}

TEST_F(CmdParam, ExpressionTextsAndErrors) {
  std::vector<uint8_t> str = exprParam({OP_STR, 'a', 'b', 'c', 0, 0});
  const uint8_t* start = at(str);
  EXPECT_STREQ(prmString(), "abc");
  EXPECT_EQ(prmTextLen, 3);
  EXPECT_EQ(cmdCursor, start + str.size());
  EXPECT_EQ(calcTop, calcStack + 1);

  // 1 / 0: the evaluator's error is shown once and the parameter reads as 0.
  calcDivZeroError = 1;
  std::vector<uint8_t> div = exprParam({OP_C1, OP_C0, OP_DIV, 0});
  at(div);
  EXPECT_EQ(prmNumber(), 0.0);
  ASSERT_EQ(paramShown.size(), 1u);
  EXPECT_EQ(paramShown[0], MSG_EVAL_BASE + calcLastError);
  EXPECT_NE(calcLastError, 0);
  EXPECT_EQ(calcTop, calcStack + 1);
}

TEST_F(CmdParam, VariableReferences) {
  // The code a target compiles to: a reference to the global "v".
  std::vector<uint8_t> ref = exprParam({OP_VARREF, 0x08, 'v', 0, 0});
  VarRef out{};
  at(ref);
  ASSERT_EQ(prmVarRef(&out), 1);
  EXPECT_STREQ(out.name, "v");
  EXPECT_TRUE(paramShown.empty());
  // Not a reference: message 34931, and the cursor is past the parameter.
  std::vector<uint8_t> num = {0x85, 0x86};
  at(num);
  EXPECT_EQ(prmVarRef(&out), 0);
  EXPECT_EQ(paramShown, std::vector<int>{MSG_CMD_BADVAR});
  EXPECT_EQ(prmInt(), 6);

  // A variable that does not exist yet: prmVarCell fails with error 34,
  // prmVarCellNew creates it with 0.
  paramShown.clear();
  at(ref);
  EXPECT_EQ(prmVarCell(), nullptr);
  EXPECT_EQ(paramShown, std::vector<int>{MSG_EVAL_BASE + int{CE_NOVAR}});
  at(ref);
  EXPECT_NE(prmVarCellNew(), nullptr);
  EXPECT_EQ(calcTop, calcStack + 1);
  at(ref);
  EXPECT_NE(prmVarCell(), nullptr);
  varFreeAll();
}

}  // namespace
