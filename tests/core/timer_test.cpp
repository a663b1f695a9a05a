// Clock, stamps and the polled timer list against a clock the test sets:
// midnight wraps, strictly-later due times, the hold count, callbacks that
// re-arm or remove records, the 64-bit seconds count and the waits.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <vector>

#include "core/timer.h"

namespace {

// The tests share this time and set it through setTime or directly; code under test sees it only
// through sysClock.wall.
TimerClock fakeNow;
int clockReads;
int advanceEvery;  // > 0: the fake clock moves one second every so many reads

// The clock steps before the copy, so the read that triggers a step already returns the new
// second: with advanceEvery 3, reads one and two give the old time and read three the new. Hours
// wrap from 23 to 0 and the date stays as it was.
void fakeClock(TimerClock* out) {
  ++clockReads;
  if (advanceEvery > 0 && clockReads % advanceEvery == 0) {
    if (++fakeNow.second == 60) {
      fakeNow.second = 0;
      if (++fakeNow.minute == 60) {
        fakeNow.minute = 0;
        if (++fakeNow.hour == 24) fakeNow.hour = 0;
      }
    }
  }
  *out = fakeNow;
}

void setTime(int h, int m, int s) {
  fakeNow.hour = h;
  fakeNow.minute = m;
  fakeNow.second = s;
}

std::vector<Timer*> ran;
void record(Timer* t) { ran.push_back(t); }
void rearm(Timer* t) {
  ran.push_back(t);
  timerAdd(t);
}
// A test must set this before it polls with removeVictim, because SetUp does not reset it.
Timer* victim;
void removeVictim(Timer* t) {
  ran.push_back(t);
  timerRemove(victim);
}

class Timers : public ::testing::Test {
 protected:
  // The values run year, month, day, hour, minute, second, weekday. With advanceEvery at 0 the
  // time stands still until a test moves it.
  void SetUp() override {
    fakeNow = {2026, 12, 13, 10, 0, 0, 0};
    clockReads = 0;
    advanceEvery = 0;
    sysClock.wall = fakeClock;
    timerList = nullptr;
    timerHoldCount = 0;
    ran.clear();
  }
  // The records are locals of the test bodies, so the list is emptied here before a later test
  // could follow a pointer to a dead one.
  void TearDown() override {
    timerHooksReset();
    sysClockReset();
    timerList = nullptr;
    timerHoldCount = 0;
  }
};

}  // namespace

// Counts are hundredths of a second since midnight: 23:59:59 is 86399 * 100 = 8639900. Two seconds
// later the count is only 100, and the elapsed time must still be 100 - 8639900 + 8640000 = 200.
// timerExpired already holds when elapsed equals the interval.
TEST_F(Timers, TimeOfDayCountAndElapsedAcrossMidnight) {
  setTime(23, 59, 59);
  EXPECT_EQ(timerNow(), 8639900);
  int32_t stamp;
  EXPECT_EQ(timerStart(&stamp), 8639900);
  setTime(0, 0, 1);
  EXPECT_EQ(timerNow(), 100);
  EXPECT_EQ(timerElapsed(&stamp), 200);
  EXPECT_EQ(timerExpired(&stamp, 200), 1);
  EXPECT_EQ(timerExpired(&stamp, 201), 0);
  setTime(12, 34, 56);
  EXPECT_EQ(timerNow() % 100, 0);
  EXPECT_EQ(timerNow(), 12 * 360000 + 34 * 6000 + 5600);
}

// Unlike timerExpired, the poll wants more than the interval: 0 elapsed is not above 0, so the
// record stays linked until the second changes.
TEST_F(Timers, IntervalZeroWaitsForALaterSecond) {
  Timer t{nullptr, 0, 0, record};
  timerAdd(&t);
  timerPoll();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(timerList, &t);
  setTime(10, 0, 1);
  timerPoll();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(timerList, nullptr);  // unlinked before its callback ran
}

TEST_F(Timers, OneMinuteArmedBeforeMidnightRunsAfter61Seconds) {
  setTime(23, 59, 30);
  // 6000 hundredths are the 60 seconds. At 0:00:30 exactly 6000 have passed, at 0:00:31 it is
  // 6100.
  Timer t{nullptr, 6000, 0, record};
  timerAdd(&t);
  setTime(0, 0, 30);  // 60 seconds: not strictly more than the interval
  timerPoll();
  EXPECT_TRUE(ran.empty());
  setTime(0, 0, 31);
  timerPoll();
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(Timers, HoldCountStopsEveryCallback) {
  Timer a{nullptr, 0, 0, record}, b{nullptr, 100, 0, record};
  timerAdd(&a);
  timerAdd(&b);
  setTime(10, 5, 0);
  // Both records are long overdue by now, so only the hold count keeps them back. They must stay
  // linked, since the poll after the release still has to run them.
  timerHoldCount = 1;
  timerPoll();
  EXPECT_TRUE(ran.empty());
  timerHoldCount = 0;
  timerPoll();
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], &b);  // newest first
}

TEST_F(Timers, ACallbackThatReArmsItselfRunsOncePerPass) {
  Timer t{nullptr, 0, 0, rearm};
  timerAdd(&t);
  setTime(10, 0, 1);
  timerPoll();
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(timerList, &t);
  // The new stamp is the time of the poll, 3600100, so nothing has elapsed for this record and the
  // same pass cannot find it due again.
  EXPECT_EQ(t.stamp, 10 * 360000 + 100);
  timerPoll();  // same second: not due again
  EXPECT_EQ(ran.size(), 1u);
  setTime(10, 0, 2);
  timerPoll();
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(Timers, RemovingRecordsInAndOutOfTheList) {
  Timer a{nullptr, 0, 0, record}, b{nullptr, 0, 0, record}, stray{nullptr, 0, 0, record};
  timerAdd(&a);
  timerAdd(&b);
  // The stray record was never added, so removing it must leave both links as they are.
  timerRemove(&stray);
  EXPECT_EQ(timerList, &b);
  EXPECT_EQ(b.next, &a);
  timerRemove(&a);
  EXPECT_EQ(timerList, &b);
  EXPECT_EQ(b.next, nullptr);
  // Adding a linked record again re-arms it instead of making a loop.
  timerAdd(&b);
  timerAdd(&b);
  EXPECT_EQ(timerList, &b);
  EXPECT_EQ(b.next, nullptr);
}

// Both records are due, so "later" would run if the poll went on with a next pointer it had read
// before calling the first callback.
TEST_F(Timers, ACallbackMayRemoveAnotherDueRecord) {
  Timer later{nullptr, 0, 0, record};
  Timer first{nullptr, 0, 0, removeVictim};
  victim = &later;
  timerAdd(&later);
  timerAdd(&first);  // head of the list: runs first and removes "later"
  setTime(10, 0, 5);
  timerPoll();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], &first);
  EXPECT_EQ(timerList, nullptr);
}

// The expected values fit a count with months of 30 days and the month and day numbers added as
// they stand. 1 January 1970 is 30 + 1 = 31 days, or 2678400 seconds; 31 January and 1 February
// both give 61 days; 28 February gives 88 and 1 March 91, hence the three days between them.
TEST_F(Timers, SecondsCountIsAnApproximateCalendarIn64Bits) {
  auto at = [](int y, int mo, int d, int h, int mi, int s) {
    fakeNow = {y, mo, d, h, mi, s, 0};
    int64_t out = 0;
    int64_t t = sysTime(&out);
    EXPECT_EQ(t, out);
    return t;
  };
  EXPECT_EQ(at(1970, 1, 1, 0, 0, 0), 2678400);
  EXPECT_EQ(at(2026, 1, 31, 8, 0, 0), at(2026, 2, 1, 8, 0, 0));
  EXPECT_EQ(at(2026, 3, 1, 8, 0, 0) - at(2026, 2, 28, 8, 0, 0), 3 * 86400);
  EXPECT_EQ(at(2026, 5, 6, 7, 8, 9) - at(2026, 5, 6, 0, 0, 0), 7 * 3600 + 8 * 60 + 9);
  int64_t far = at(2100, 6, 1, 0, 0, 0);  // past the 32-bit range
  EXPECT_GT(far, static_cast<int64_t>(INT32_MAX));
  EXPECT_EQ(sysTimeClamp32(far), INT32_MAX);
  EXPECT_EQ(sysTimeClamp32(2678400), 2678400);
  EXPECT_EQ(sysTime(nullptr), far);
}

TEST_F(Timers, LocalTimeAndTheSharedDateTimeRecord) {
  fakeNow = {2027, 3, 9, 14, 15, 16, 2};
  // The argument does not matter: the fields come from the clock. The year counts from 1900 and
  // the month from 0, while yday stays 0 even for 9 March.
  BrokenTime* b = sysLocalTime(12345);
  EXPECT_EQ(b->year, 127);
  EXPECT_EQ(b->mon, 2);
  EXPECT_EQ(b->mday, 9);
  EXPECT_EQ(b->hour, 14);
  EXPECT_EQ(b->wday, 2);
  EXPECT_EQ(b->yday, 0);
  EXPECT_EQ(b->isdst, 0);

  // Values unlike the clock's show which fields each call writes.
  sysDateTime = {1, 1, 1, 1, 1, 1, 99};
  EXPECT_EQ(dateToday(), &sysDateTime);
  EXPECT_EQ(sysDateTime.year, 2027);
  EXPECT_EQ(sysDateTime.month, 3);
  EXPECT_EQ(sysDateTime.day, 9);
  EXPECT_EQ(sysDateTime.hour, 1);  // the time fields are left alone
  sysDateTime.year = 5;
  EXPECT_EQ(gettime(), 14);
  EXPECT_EQ(sysDateTime.minute, 15);
  EXPECT_EQ(sysDateTime.second, 16);
  EXPECT_EQ(sysDateTime.hundredths, 0);
  EXPECT_EQ(sysDateTime.year, 5);  // and gettime leaves the date alone
  EXPECT_EQ(timeRoundToSecond(), 14);
}

// The whole days drop out and the rest is rounded to seconds: 0.99999 of a day is 86399.1 seconds
// and gives 23:59:59, but 0.999999 is 86399.9, rounds up to 86400 and wraps to midnight. A
// negative value counts back from midnight, so -0.25 is 18:00.
TEST_F(Timers, DayFractionRoundsToTheNearestSecond) {
  struct Case {
    double days;
    int h, m, s;
  } cases[] = {
      {0.99999, 23, 59, 59}, {0.999999, 0, 0, 0}, {0.5, 12, 0, 0},
      {45000.25, 6, 0, 0},   {-0.25, 18, 0, 0},   {1.0 / 86400 * 61.4, 0, 1, 1},
  };
  for (const Case& c : cases) {
    sysDateTime.hundredths = 7;
    EXPECT_EQ(timeFromDayFraction(c.days), c.h) << c.days;
    EXPECT_EQ(sysDateTime.minute, c.m) << c.days;
    EXPECT_EQ(sysDateTime.second, c.s) << c.days;
    EXPECT_EQ(sysDateTime.hundredths, 0);
  }
}

namespace {
int keyCalls;
// 0xFFFF is the answer for no key.
int keyOnThird(int) { return ++keyCalls == 3 ? 'k' : 0xFFFF; }
int noKey(int) {
  ++keyCalls;
  return 0xFFFF;
}
}  // namespace

TEST_F(Timers, WaitsEndOnAKeyOrWhenTheTimeRunsOut) {
  // The clock stands still in this part, so only the key can end the wait.
  timerKeyWaitHook = keyOnThird;
  keyCalls = 0;
  int32_t stamp = timerNow();
  EXPECT_EQ(timerWaitKeySince(&stamp, 500), 1);
  EXPECT_EQ(keyCalls, 3);

  timerKeyWaitHook = noKey;
  keyCalls = 0;
  advanceEvery = 2;  // the clock moves a second every other read
  stamp = timerNow();
  EXPECT_EQ(timerWaitKeySince(&stamp, 300), 0);
  EXPECT_GE(keyCalls, 1);
  EXPECT_GE(timerElapsed(&stamp), 300);

  keyCalls = 0;
  EXPECT_EQ(timerWaitKeySince(&stamp, 0), 0);  // already over: no key asked
  EXPECT_EQ(keyCalls, 0);
}

// The third read is the first to see 10:00:01, so the call has to go on reading until the count
// moves: it returns 3600000 and stores 3600100.
TEST_F(Timers, SyncReturnsTheOldCountAndStoresTheNewOne) {
  setTime(10, 0, 0);
  advanceEvery = 3;
  int32_t out = -1;
  EXPECT_EQ(timerSync(&out), 3600 * 100 * 10);
  EXPECT_EQ(out, 3600 * 100 * 10 + 100);
}

// No key hook is set here, so the wait itself has to poll the list. The moving clock is what ends
// it.
TEST_F(Timers, WithoutAKeyboardAWaitStillRunsDueTimers) {
  Timer t{nullptr, 0, 0, record};
  timerAdd(&t);
  setTime(10, 0, 1);
  advanceEvery = 2;
  int32_t stamp = timerNow();
  EXPECT_EQ(timerWaitKeySince(&stamp, 100), 0);
  EXPECT_EQ(ran.size(), 1u);
}

// This test uses real time. timerDelay counts hundredths, so 30 ms and 2 hundredths make the 50 ms
// expected.
TEST_F(Timers, NapSleepsAtLeastTheTimeAsked) {
  auto t0 = std::chrono::steady_clock::now();
  nap(30);
  timerDelay(2);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 50);
  uint32_t a = sysTickCount();
  nap(20);
  EXPECT_GE(sysTickCount() - a, 20u);
}
