// Integer sines, cosines, arc cosines and vector angles from the installed
// table of 90 whole-degree sines. The table is read once from the resource
// file found among the program's folders and kept for the run.
#include "graphics/cgi/itrig.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/res.h"

namespace {
enum : int { ITRIG_ITEM = 17, ITRIG_ENTRIES = 90, ONE = 65536 };

uint16_t itrigTable[ITRIG_ENTRIES];
// Tried is set before the first attempt, so a failed load is not repeated: the table then stays
// all zero for the run.
bool itrigLoaded, itrigTried;

int itrigT(int d) { return itrigTableEntry(d); }
}  // namespace

int itrigTableLoad() {
  if (itrigLoaded || itrigTried) return itrigLoaded;
  itrigTried = true;
  FileRec f;
  std::memset(&f, 0, sizeof f);
  f.handle = -1;
  uint8_t* block = nullptr;
  if (!fileFindSys("kp_res.qrf", &f, 2, nullptr)) return 0;
  int n = resLoad(&block, f.path, ITRIG_ITEM);
  if (n >= ITRIG_ENTRIES) {
    for (int d = 0; d < ITRIG_ENTRIES; ++d) itrigTable[d] = memGetUShort(block + 2 * d);
    itrigLoaded = true;
  }
  memFree(&block);
  return itrigLoaded;
}

// Degree 90 is not stored: its sine, 65536, would not fit a uint16_t. Negative degrees read entry
// 0.
int itrigTableEntry(int d) {
  if (d >= ITRIG_ENTRIES) return ONE;
  itrigTableLoad();
  return itrigTable[d < 0 ? 0 : d];
}

// Integer division truncates, so 5 is added in the direction of c first: a = 10, b = 3, r = 5
// gives c = -35, then -40 / 10 = -4 and the result 6.
int itrigLerp(int a, int b, int r) {
  if (r == 0) return a;
  int c = r * (b - a);
  return c >= 0 ? a + (c + 5) / 10 : a + (c - 5) / 10;
}

int itrigTenths(int d, double f) {
  // Without the table, itrigAtan2 can arrive here with 0/0; the result is then the whole degree d.
  if (!std::isfinite(f)) f = 0;
  double t = f >= 0 ? 10 * f + 0.5 : 10 * f - 0.5;
  return d * 10 + static_cast<int>(std::trunc(t));
}

namespace {
// Reduces the angle to 0..3599 and splits it into whole degrees, tenths and
// the quadrant.
void itrigReduce(int angle, int& D, int& r, int& q) {
  int64_t a = angle;
  // An exact negative turn such as -3600 gives 3600 here, which the next modulo brings to 0; -50
  // gives 3550.
  if (a < 0) a = 3600 - ((-a) % 3600);
  a %= 3600;
  D = static_cast<int>(a / 10);
  r = static_cast<int>(a % 10);
  q = D / 90;
}
}  // namespace

int itrigSin(int angle) {
  int D, r, q;
  itrigReduce(angle, D, r, q);
  switch (q) {
    case 0: return itrigLerp(itrigT(D), itrigT(D + 1), r);
    // The sine falls in this quadrant, so the second entry is one degree lower: 1234 lies 4 tenths
    // of the way from entry 57 to entry 56.
    case 1: return itrigLerp(itrigT(180 - D), itrigT(179 - D), r);
    case 2: return -itrigLerp(itrigT(D - 180), itrigT(D - 179), r);
    default: return -itrigLerp(itrigT(360 - D), itrigT(359 - D), r);
  }
}

int itrigCos(int angle) {
  int D, r, q;
  itrigReduce(angle, D, r, q);
  switch (q) {
    case 0: return itrigLerp(itrigT(90 - D), itrigT(89 - D), r);
    case 1: return -itrigLerp(itrigT(D - 90), itrigT(D - 89), r);
    case 2: return -itrigLerp(itrigT(270 - D), itrigT(269 - D), r);
    default: return itrigLerp(itrigT(D - 270), itrigT(D - 269), r);
  }
}

// Finds the arc sine h of the magnitude by bisection, then takes it from 900, or adds it for a
// negative value.
int itrigAcos(int value) {
  bool negative = value < 0;
  int64_t v = value < 0 ? -static_cast<int64_t>(value) : value;
  if (v >= ONE) return negative ? 1800 : 0;
  int lo = 0, hi = 90;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (itrigT(mid) < v) lo = mid;
    else hi = mid;
  }
  // The span is 0 for value 0 when no table is loaded.
  double span = static_cast<double>(itrigT(hi)) - itrigT(lo);
  int h = itrigTenths(lo, span != 0 ? (static_cast<double>(v) - itrigT(lo)) / span : 0.0);
  return negative ? 900 + h : 900 - h;
}

int itrigAtan2(double y, double x) {
  // The zero vector also gives 900. Past these two returns neither x nor y can be a zero divisor.
  if (x == 0) return y < 0 ? 2700 : 900;
  if (y == 0) return x < 0 ? 1800 : 0;
  int code = x > 0 ? (y >= 0 ? 1 : 4) : (y >= 0 ? 2 : 3);
  x = std::fabs(x);
  y = std::fabs(y);
  int lo = 0, hi = 90;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (x * itrigT(mid) < y * itrigT(90 - mid)) lo = mid;  // tan(mid) below y / x
    else hi = mid;
  }
  double f;
  // Tangents grow without bound towards 90 degrees, so from 45 on the cotangent is interpolated,
  // which falls to 0 there.
  if (hi < 45) {  // on tangents
    double tlo = static_cast<double>(itrigT(lo)) / itrigT(90 - lo);
    double thi = static_cast<double>(itrigT(hi)) / itrigT(90 - hi);
    f = (y / x - tlo) / (thi - tlo);
  } else {  // on cotangents
    double clo = static_cast<double>(itrigT(90 - lo)) / itrigT(lo);
    double chi = static_cast<double>(itrigT(90 - hi)) / itrigT(hi);
    f = (x / y - clo) / (chi - clo);
  }
  int e = itrigTenths(lo, f);
  switch (code) {
    case 1: return e;
    case 2: return 1800 - e;
    case 3: return 1800 + e;
    // A tiny negative y can round e to 0, so this returns 3600 rather than 0.
    default: return 3600 - e;
  }
}
