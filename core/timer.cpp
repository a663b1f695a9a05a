// Clock, stamps, waits and the polled timer list. Every reading and every
// sleep goes through sysClock, so a test clock governs them all. Waits block
// in the kernel (the real clock's nanosleep, or the key layer's timed wait)
// instead of spinning; the seconds count is 64-bit. The timer pass reads the
// clock once and tolerates callbacks that add or remove records, including
// their own.
#include "core/timer.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>

namespace {

// ---- the real clock
uint64_t clockMonoReal() {
  struct timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void clockSleepReal(int ms) {
  if (ms <= 0) return;
  struct timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  struct timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void clockWallReal(TimerClock* out) {
  time_t now = time(nullptr);
  struct tm tm{};
  localtime_r(&now, &tm);
  *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

// The calling thread's processor time: what its own work took, whatever
// else the machine runs.
uint64_t clockWorkReal() {
  struct timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

constexpr SysClock clockReal{clockMonoReal, clockSleepReal, clockWallReal, clockWorkReal};

int timerKeyWaitDefault(int ms) {
  if (timerList) timerPoll();
  nap(ms);
  return 0xFFFF;
}

void timerFlushDefault(int) {}

BrokenTime timerBroken;

// Longest single sleep of a wait, so that a wait notices a clock change soon.
constexpr int kWaitSliceMs = 10;

}  // namespace

DateTime sysDateTime;
Timer* timerList;
uint16_t timerHoldCount;
SysClock sysClock = clockReal;
int (*timerKeyWaitHook)(int ms) = timerKeyWaitDefault;
void (*timerFlushHook)(int ms) = timerFlushDefault;

void sysClockReset() { sysClock = clockReal; }

int sysClockReal() {
  return sysClock.monoMs == clockReal.monoMs && sysClock.sleepMs == clockReal.sleepMs &&
         sysClock.wall == clockReal.wall && sysClock.workUs == clockReal.workUs;
}

void timerHooksReset() {
  timerKeyWaitHook = timerKeyWaitDefault;
  timerFlushHook = timerFlushDefault;
}

// ---------------------------------------------------------------- clock

int64_t sysTime(int64_t* out) {
  TimerClock c;
  sysClock.wall(&c);
  int64_t days = (static_cast<int64_t>(c.year) - 1970) * 365 + c.month * 30 + c.day;
  int64_t t = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  if (out) *out = t;
  return t;
}

int32_t sysTimeClamp32(int64_t t) {
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(t);
}

BrokenTime* sysLocalTime(int64_t) {
  TimerClock c;
  sysClock.wall(&c);
  timerBroken = {c.second, c.minute, c.hour, c.day, c.month - 1, c.year - 1900, c.wday, 0, 0};
  return &timerBroken;
}

uint32_t sysTickCount() { return static_cast<uint32_t>(sysClock.monoMs()); }

int gettime() {
  BrokenTime* b = sysLocalTime(0);
  sysDateTime.hour = static_cast<int16_t>(b->hour);
  sysDateTime.minute = static_cast<int16_t>(b->min);
  sysDateTime.second = static_cast<int16_t>(b->sec);
  sysDateTime.hundredths = 0;
  return b->hour;
}

DateTime* dateToday() {
  BrokenTime* b = sysLocalTime(0);
  sysDateTime.year = static_cast<int16_t>(b->year + 1900);
  sysDateTime.month = static_cast<int16_t>(b->mon + 1);
  sysDateTime.day = static_cast<int16_t>(b->mday);
  return &sysDateTime;
}

// The clock has no fraction of a second, so rounding is the plain refresh.
int timeRoundToSecond() { return gettime(); }

int timeFromDayFraction(double days) {
  double x = days + 0.5 / 86400.0;
  double f = std::isfinite(x) ? x - std::floor(x) : 0.0;
  int t = static_cast<int>(f * 86400.0);
  if (t > 86399) t = 86399;
  sysDateTime.second = static_cast<int16_t>(t % 60);
  t /= 60;
  sysDateTime.minute = static_cast<int16_t>(t % 60);
  sysDateTime.hour = static_cast<int16_t>(t / 60);
  sysDateTime.hundredths = 0;
  return sysDateTime.hour;
}

// ---------------------------------------------------------------- stamps

int32_t timerNow() {
  gettime();
  return sysDateTime.hour * 360000 + sysDateTime.minute * 6000 + sysDateTime.second * 100 + sysDateTime.hundredths;
}

int32_t timerStart(int32_t* out) { return *out = timerNow(); }

static int32_t timerSince(int32_t now, int32_t stamp) {
  int32_t e = now - stamp;
  return e < 0 ? e + TIMER_DAY : e;
}

int32_t timerElapsed(const int32_t* start) { return timerSince(timerNow(), *start); }

int timerExpired(const int32_t* start, int32_t n) { return timerElapsed(start) >= n ? 1 : 0; }

int32_t timerSync(int32_t* out) {
  int32_t r0 = timerNow();
  int32_t r;
  // Short naps until the second moves on: the wall clock has no fraction of a
  // second to say how far off the boundary is. Bounded, in case the clock stands.
  int n = 0;
  do {
    nap(10);
    r = timerNow();
    *out = r;
  } while (r == r0 && ++n < 1000);
  return r0;
}

int timerWaitKeySince(const int32_t* start, int32_t n) {
  for (;;) {
    if (timerElapsed(start) >= n) return 0;
    if (timerKeyWaitHook(kWaitSliceMs) != 0xFFFF) return 1;
  }
}

int timerWaitKey(int32_t n) {
  int32_t stamp;
  timerSync(&stamp);
  return timerWaitKeySince(&stamp, n);
}

void timerDelay(int32_t n) {
  if (n > 0) nap(static_cast<int>(n > INT_MAX / 10 ? INT_MAX : n * 10));
}

void timerNap(int ms) {
  timerFlushHook(ms);
  nap(ms);
}

void nap(int ms) {
  if (ms > 0) sysClock.sleepMs(ms);
}

// ---------------------------------------------------------------- deferred actions

static bool timerLinked(const Timer* t) {
  for (const Timer* p = timerList; p; p = p->next)
    if (p == t) return true;
  return false;
}

Timer* timerAdd(Timer* t) {
  // Linking a record twice would make the list a loop; re-arming it instead.
  if (timerLinked(t)) timerRemove(t);
  t->stamp = timerNow();
  t->next = timerList;
  timerList = t;
  return t;
}

void timerRemove(Timer* t) {
  for (Timer** pp = &timerList; *pp; pp = &(*pp)->next) {
    if (*pp == t) {
      *pp = t->next;
      return;
    }
  }
}

// Runs every record that is due at one reading of the clock. After a callback
// the walk starts again from the head, since the callback may have added or
// removed records; records that ran or were added in this pass carry the
// current stamp, and a stamp of now is never due, so nothing runs twice.
void timerPoll() {
  if (timerHoldCount != 0) return;
  int32_t now = timerNow();
  for (Timer* t = timerList; t;) {
    int32_t e = timerSince(now, t->stamp);
    if (e > t->interval && e > 0) {
      timerRemove(t);
      t->callback(t);
      t = timerList;
    } else {
      t = t->next;
    }
  }
}
