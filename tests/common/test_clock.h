// A clock for tests: put in place of the program's clock (sysClock), it stands
// still until the program sleeps, and every sleep advances it at once by the
// time asked. Waits of minutes, lock time-outs and idle key waits then take no
// real time, and the wall clock moves with the monotonic one. One at a time:
// the clock's state is global, as the program's clock is.
#pragma once
#include <time.h>

#include <cstdint>

#include "core/timer.h"

struct TestClock {
  static inline uint64_t nowMs;       // monotonic milliseconds since the clock was put in
  static inline uint64_t sleptMs;     // total of the sleeps asked
  static inline int sleeps;           // number of sleeps asked
  static inline time_t wallBase;      // wall clock (UTC, read as local) at nowMs 0

  // 2026-03-14 10:00:00, a Saturday, unless another start is given.
  explicit TestClock(int year = 2026, int month = 3, int day = 14, int hour = 10, int minute = 0, int second = 0) {
    struct tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    wallBase = timegm(&t);
    nowMs = sleptMs = 0;
    sleeps = 0;
    sysClock = SysClock{mono, sleep, wall, work};
  }
  ~TestClock() { sysClockReset(); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // Moves the clock on without a sleep (time passing elsewhere).
  static void advance(uint64_t ms) { nowMs += ms; }

  static uint64_t mono() { return nowMs; }
  // Work takes the time the clock moves while it is done.
  static uint64_t work() { return nowMs * 1000; }
  static void sleep(int ms) {
    if (ms <= 0) return;
    nowMs += static_cast<uint64_t>(ms);
    sleptMs += static_cast<uint64_t>(ms);
    ++sleeps;
  }
  static void wall(TimerClock* out) {
    time_t now = wallBase + static_cast<time_t>(nowMs / 1000);
    struct tm t{};
    gmtime_r(&now, &t);
    *out = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday};
  }
};
