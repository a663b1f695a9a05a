// An assertion failure shows its box line and ends the process with -1.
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

TEST(AssertionFailure, HoldingConditionDoesNothing) {
  int refcount = 1;
  GIO_ASSERT(refcount > 0);
  SUCCEED();
}

TEST(DebugLog, ManyCallsLeaveNothingBehind) {
  for (int i = 0; i < 1000; ++i) gioDebugLog("line %d of %s", i, "the log");
  gioDebugLogClose();
  SUCCEED();  // under the leak checker: no block, file or window is left
}
}  // namespace
