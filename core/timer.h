// The clock, the shared date-time record, time-of-day stamps in hundredths
// of a second since midnight (0..8,639,999, whole seconds only), waits and
// pauses, and the polled list of deferred actions. Callbacks run only from
// timerPoll, between events; a stamp measures at most one midnight wrap.
#pragma once
#include <cstdint>

// The shared date-time record; dateToday refreshes the date fields, gettime
// the time fields. hundredths is always 0.
struct DateTime {
  int16_t year, month, day;
  int16_t hour, minute, second, hundredths;
};
extern DateTime sysDateTime;

// Broken-down local time, overwritten by every sysLocalTime call.
struct BrokenTime {
  int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};

// A deferred action; owned by whoever arms it, the list never frees it.
struct Timer {
  Timer* next;
  int32_t interval;  // hundredths that must pass (strictly) before it runs
  int32_t stamp;     // time-of-day count when added
  void (*callback)(Timer* t);
};
extern Timer* timerList;
extern uint16_t timerHoldCount;  // while not 0, timerPoll does nothing

enum : int32_t { TIMER_DAY = 8640000 };

// ---- the clock
// Local date and time of the wall clock (month 1-12, wday 0 = Sunday).
struct TimerClock {
  int year, month, day, hour, minute, second, wday;
};
// The one clock of the program. Every wait, nap, time-out, tick count and
// reading of the date goes through these operations, so a test can put
// in a clock whose sleeps advance its own time at once (tests/common/
// test_clock.h): a wait of minutes then takes no real time, and what the
// program reads afterwards agrees with how long it "slept".
//   monoMs  milliseconds of a monotonic clock (any origin; never goes back)
//   sleepMs sleeps ms milliseconds; 0 or less returns at once
//   wall    the local date and time
//   workUs  microseconds of the calling thread's processor time (any
//           origin): what a piece of work cost, however busy the machine
// Replace the record whole and put the real one back with sysClockReset.
struct SysClock {
  uint64_t (*monoMs)();
  void (*sleepMs)(int ms);
  void (*wall)(TimerClock* out);
  uint64_t (*workUs)();
};
extern SysClock sysClock;
void sysClockReset();
// 1 while the real clock runs: a wait for a key may then block in the host
// until a key comes; with a replaced clock it sleeps through the clock.
int sysClockReal();

// ---- hooks (plain fallbacks until the layers above fill them)
// Waits at most ms for a key and answers its code without taking it, or
// 0xFFFF for none; the key layer runs timerPoll when there is no key.
// Fallback: no keyboard: polls the timers and sleeps (through sysClock).
extern int (*timerKeyWaitHook)(int ms);
// The display flush that timerNap calls first (fallback: nothing).
extern void (*timerFlushHook)(int ms);
// The key wait and the flush back to their fallbacks (the clock is separate).
void timerHooksReset();

// ---- clock
// Approximate-calendar seconds count (365-day years, 30-day months), in 64 bits.
int64_t sysTime(int64_t* out);
// The count clamped into a stored 32-bit field.
int32_t sysTimeClamp32(int64_t t);
BrokenTime* sysLocalTime(int64_t ignored);
// Milliseconds of the monotonic clock, cut to 32 bits (wraps after 49 days).
uint32_t sysTickCount();
int gettime();
DateTime* dateToday();
int timeRoundToSecond();
int timeFromDayFraction(double days);

// ---- stamps and waits (hundredths)
int32_t timerNow();
int32_t timerStart(int32_t* out);
int32_t timerElapsed(const int32_t* start);
int timerExpired(const int32_t* start, int32_t n);
int32_t timerSync(int32_t* out);
int timerWaitKeySince(const int32_t* start, int32_t n);
int timerWaitKey(int32_t n);
void timerDelay(int32_t n);
void timerNap(int ms);
// Sleeps ms milliseconds through the clock.
void nap(int ms);

// ---- deferred actions
Timer* timerAdd(Timer* t);
void timerRemove(Timer* t);
void timerPoll();
