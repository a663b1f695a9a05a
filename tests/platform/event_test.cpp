// The event ring: capacity, order, taking through a key, and the pending test.
#include <gtest/gtest.h>

#include "platform/event.h"

namespace {
GioEvent eventOf(int code, int y = 0, int x = 0) {
  GioEvent ev{};
  ev.code = code;
  ev.y = y;
  ev.x = x;
  return ev;
}

class EventRing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(evQueueInit(), 1); }
  void TearDown() override { evQueueFree(); }
};

TEST_F(EventRing, Holds31AndDropsThe32ndPost) {
  // Codes 1001 to 1032 are posted. The full ring drops the newcomer, 1032, and keeps the oldest,
  // so the takes below run from 1001 to 1031.
  for (int i = 1; i <= 32; ++i) {
    GioEvent ev = eventOf(1000 + i);
    evPost(&ev);
  }
  EXPECT_EQ(evCount(), 31);
  EXPECT_EQ(evIsFull(), 1);
  for (int i = 1; i <= 31; ++i) {
    GioEvent ev{};
    ASSERT_EQ(evTake(&ev), 1);
    EXPECT_EQ(ev.code, 1000 + i);
  }
  GioEvent ev{};
  EXPECT_EQ(evTake(&ev), 0);
  EXPECT_EQ(evCount(), 0);
}

TEST_F(EventRing, KeepsOrderAcrossTheWrap) {
  // Move the indexes near the end of the block, then fill across it.
  for (int i = 0; i < 20; ++i) {
    // Each post is taken at once, so the ring is empty again after 20 rounds and has room for all
    // 31 posts of the next loop.
    GioEvent ev = eventOf(i);
    evPost(&ev);
    GioEvent out{};
    evTake(&out);
  }
  for (int i = 0; i < 31; ++i) {
    GioEvent ev = eventOf(500 + i);
    evPost(&ev);
  }
  for (int i = 0; i < 31; ++i) {
    GioEvent out{};
    ASSERT_EQ(evTake(&out), 1);
    EXPECT_EQ(out.code, 500 + i);
  }
}

TEST_F(EventRing, TakeThroughRemovesUpToTheKey) {
  for (int code : {10, 20, 30, 40, 50}) {
    GioEvent ev = eventOf(code);
    evPost(&ev);
  }
  // A key that is not queued removes nothing. Taking through 30 removes 10, 20 and 30 itself,
  // which leaves 40 and 50.
  EXPECT_EQ(evTakeThrough(99), 0);
  EXPECT_EQ(evCount(), 5);
  EXPECT_EQ(evTakeThrough(30), 1);
  EXPECT_EQ(evCount(), 2);
  GioEvent ev{};
  evTake(&ev);
  EXPECT_EQ(ev.code, 40);
}

TEST_F(EventRing, PendingMatchesCodeAndRequestOnly) {
  GioEvent queued = eventOf(0xD058, 5, 17);
  evPost(&queued);
  // Only x differs here, 90 against 17, and the event still counts as pending. A different y or
  // code does not match.
  GioEvent sameRequest = eventOf(0xD058, 5, 90);  // another thumb position
  GioEvent otherRequest = eventOf(0xD058, 4, 17);
  GioEvent otherCode = eventOf(0xD059, 5, 17);
  EXPECT_EQ(evPending(&sameRequest), 1);
  EXPECT_EQ(evPending(&otherRequest), 0);
  EXPECT_EQ(evPending(&otherCode), 0);
}

TEST_F(EventRing, ClearEmptiesAndNullPostIsIgnored) {
  GioEvent ev = eventOf(1);
  evPost(&ev);
  // The null post must leave the count at 1, the event posted just before it.
  evPost(nullptr);
  EXPECT_EQ(evCount(), 1);
  evClear();
  EXPECT_EQ(evCount(), 0);
  EXPECT_EQ(evTake(&ev), 0);
}
}  // namespace
