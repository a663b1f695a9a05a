// Waiting for keys: the idle hook that the key reader runs while it waits and
// never otherwise, and timed key waits on the test clock, through the key
// wait the supervisor gives the timers (a 360-second wait takes no real time).
#include <gtest/gtest.h>

#include <chrono>

#include "../common/headless_screen.h"
#include "../common/test_clock.h"
#include "core/timer.h"
#include "key_support.h"
#include "platform/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"

namespace {

int idleRuns;
int keysWaitingAtIdle;  // events queued when the hook ran
void idleTypesZ() {
  ++idleRuns;
  keysWaitingAtIdle += evCount();
  headlessTypeKey('z');
}

class KeyWait : public KeyTest {
 protected:
  void SetUp() override {
    KeyTest::SetUp();
    idleRuns = keysWaitingAtIdle = 0;
  }
  void TearDown() override {
    keyIdleHook = nullptr;
    timerHooksReset();
    KeyTest::TearDown();
  }
};

}  // namespace

TEST_F(KeyWait, TheIdleHookRunsOnlyWhileTheReaderWaits) {
  keyIdleHook = idleTypesZ;
  // Nothing queued: the reader waits, the hook runs (and types a key).
  EXPECT_EQ(keyGet(), 'z');
  EXPECT_EQ(idleRuns, 1);
  EXPECT_EQ(keysWaitingAtIdle, 0);
  // A key waiting: no idle work; a look at the keys never runs it either.
  post('a');
  EXPECT_EQ(keyPeek(), 'a');
  EXPECT_EQ(keyGet(), 'a');
  EXPECT_EQ(keyPeek(), KEY_NONE);
  EXPECT_EQ(idleRuns, 1);
  // The hook reset takes it away: the reader no longer calls it.
  superHooksReset();
  EXPECT_EQ(keyIdleHook, nullptr);
  headlessTypeKey('q');
  EXPECT_EQ(keyGet(), 'q');
  EXPECT_EQ(idleRuns, 1);
}

// The communications module's 360-second wait for a key, on the test clock:
// over at once in real time, with the clock 360 seconds on; a key ends it and
// stays for the next read.
TEST_F(KeyWait, TimedKeyWaitsTakeNoRealTimeOnTheTestClock) {
  TestClock clock;
  timerKeyWaitHook = keyWaitFor;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(timerWaitKey(36000), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 1000);
  EXPECT_GE(TestClock::nowMs, 360000u);
  EXPECT_LT(TestClock::nowMs, 362000u);  // at most the second it waits to start on
  uint64_t before = TestClock::nowMs;
  post('k');
  EXPECT_EQ(timerWaitKey(36000), 1);
  EXPECT_LT(TestClock::nowMs - before, 1100u);
  EXPECT_EQ(keyGet(), 'k');
}
