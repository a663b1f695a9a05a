// An assertion failure shows its box line and ends the process with -1; a
// holding assertion evaluates its condition once and shows nothing; the debug
// log of this program writes nothing anywhere.
#include <gtest/gtest.h>

#include "host/host.h"
#include "platform/debuglog.h"

namespace {
TEST(AssertionFailure, PrintsTheBoxLineAndExitsWithMinusOne) {
  ASSERT_EXIT(
      {
        hostInitBackend(HOST_BACKEND_HEADLESS);
        int refcount = 0;
        GIO_ASSERT(refcount > 0);
      },
      ::testing::ExitedWithCode(255), "^Assertion Failed: refcount > 0 FILE: .*assert_test\\.cpp LINE: [0-9]+\n$");
}

TEST(AssertionFailure, AHoldingConditionIsEvaluatedOnceAndShowsNothing) {
  int evaluated = 0;
  testing::internal::CaptureStderr();
  GIO_ASSERT(++evaluated == 1);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(shown, "");
}

TEST(DebugLog, WritesNothingAnywhere) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; ++i) gioDebugLog("line %d of %s", i, "the log");
  gioDebugLogTo(nullptr, "a line to no log");
  gioDebugLogClose();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
}  // namespace
