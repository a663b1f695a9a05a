// Value cells and the string stack: the argument fetchers' rules for mixed and
// failed arguments, the heap overflow of the string stack and its return, and
// the checked push.
#include <gtest/gtest.h>

#include <string>

#include "core_support.h"
#include "lang/values/value.h"

namespace {

// Each test starts from coreFresh, and the reset afterwards drops cells that a failed assertion
// may have left behind.
class Value : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
  void TearDown() override { calcStacksReset(); }
};

// calcArgs counts from 1 with the deepest argument first, so the text pushed first lands in
// calcArgs[1] as 0. Both cells collapse into one, which stands at calcStack + 2 because the empty
// stack's top is calcStack + 1.
TEST_F(Value, ArgsNumTakesTheDeepestErrorAndCountsOthersAsZero) {
  calcPushString("x");
  calcPushNumber(5);
  EXPECT_EQ(calcArgsNum(2), 1);
  EXPECT_EQ(calcArgs[1], 0.0);
  EXPECT_EQ(calcArgs[2], 5.0);
  EXPECT_EQ(calcTop, calcStack + 2);
  EXPECT_EQ(strstkused, 0);
  calcPop();

  calcPushError(11);
  calcPushError(18);
  EXPECT_EQ(calcArgsNum(2), 0);
  EXPECT_EQ(calcTop->type, CV_ERROR);
  EXPECT_EQ(calcTop->v.err, 11);
  calcPop();

  // A not-available argument fails the fetch as well, and is handed on as itself instead of as an
  // error code.
  calcPushType(CV_NA);
  calcPushNumber(1);
  EXPECT_EQ(calcArgsNum(2), 0);
  EXPECT_EQ(calcTop->type, CV_NA);
  calcPop();

  // The first error in a cell wins: setting 18 over 11 changes nothing.
  calcPushError(11);
  calcSetError(18);
  EXPECT_EQ(calcTop->v.err, 11);
  calcPop();
}

// Text lengths include the terminator, so the empty text has length 1 and "abc" has 4.
TEST_F(Value, TextFetchers) {
  calcPushNumber(3);
  EXPECT_EQ(calcArgStr(), 1);
  EXPECT_STREQ(calcText1, "");
  EXPECT_EQ(calcTextLen1, 1);
  EXPECT_EQ(calcTop->type, CV_NUMBER);  // a number passes the fetch unchanged
  calcPop();

  calcPushNumber(3);
  calcPushString("abc");
  EXPECT_EQ(calcArgStr2(), 1);
  EXPECT_STREQ(calcText1, "");
  EXPECT_STREQ(calcText2, "abc");
  EXPECT_EQ(calcTextLen2, 4);
  calcPop();
  calcPop();

  // On failure the two arguments become one cell and the text's bytes are given back.
  calcPushType(CV_NA);
  calcPushString("abc");
  EXPECT_EQ(calcArgStr2(), 0);
  EXPECT_EQ(calcTop->type, CV_NA);
  EXPECT_EQ(calcTop, calcStack + 2);
  calcPop();
  EXPECT_EQ(strstkused, 0);

  calcPushString("abc");
  EXPECT_EQ(calcTopSign(), 0);
  EXPECT_EQ(calcTop->type, CV_NUMBER);
  calcPop();
}

TEST_F(Value, StringsOverflowToTheHeapAndComeBack) {
  std::string big(600, 'x');
  calcPushString(big.c_str());  // 601 bytes on the string stack
  EXPECT_EQ(strstkused, 601);
  calcPushString(big.c_str());  // does not fit the 1024 bytes: heap
  EXPECT_EQ(calcStrOnStack, 0);
  calcPushString("small");      // fits, but the heap is in use: heap too
  EXPECT_EQ(calcStrOnStack, 0);
  EXPECT_EQ(strstkused, 601);
  EXPECT_EQ(std::string(calcTop->v.str.ptr), "small");
  calcPop();
  EXPECT_EQ(calcStrOnStack, 0);
  // This frees the last heap string, so the next push uses the string stack again: 601 bytes plus
  // 5 for "back".
  calcPop();
  EXPECT_EQ(calcStrOnStack, 1);
  calcPushString("back");
  EXPECT_EQ(strstkused, 601 + 5);
  calcPop();
  calcPop();
  EXPECT_EQ(strstkused, 0);
  EXPECT_EQ(calcStrFree, 1024);
}

TEST_F(Value, PushBeyondTheStackIsCaughtNotWritten) {
  for (int i = 0; i < calcStackCells; ++i) ASSERT_EQ(calcPush(), 1);
  EXPECT_EQ(calcStackOverflow, 0);
  // The overflow flag stays set until the stacks are reset.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(calcPush(), 0);
  EXPECT_EQ(calcStackOverflow, 1);
  calcStacksReset();
  EXPECT_EQ(calcTop, calcStack + 1);
  EXPECT_EQ(calcStackOverflow, 0);
}

// Each copy takes 3 bytes with its terminator, 6 together.
TEST_F(Value, DuplicateOwnsItsCopy) {
  calcPushString("ab");
  calcDupTop();
  EXPECT_NE(calcTop->v.str.ptr, (calcTop - 1)->v.str.ptr);
  EXPECT_EQ(strstkused, 6);
  calcPop();
  calcPop();
  EXPECT_EQ(strstkused, 0);
}

TEST_F(Value, PrintUnitsScale) {
  PrUnits job = {2, 1, 3, 1};
  prUnitsJob = &job;
  EXPECT_EQ(prUnitsScale(0, 1), 0);
  EXPECT_EQ(prUnitsScale(7, 1), 11);
  // A zero divisor leaves the value unscaled.
  job.div1 = 0;
  EXPECT_EQ(prUnitsScale(7, 1), 7);
  // The job is a local, so the global pointer must not outlive it.
  prUnitsJob = nullptr;
}

}  // namespace
