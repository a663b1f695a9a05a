// Axis autoscaling. A scale the user fixed is only checked; an automatic one
// is widened outward: linear scales to whole multiples of 1, 2, 5, 10 or 20
// times a power of ten, percent scales to fixed tick counts, logarithmic
// scales to whole powers of their base.
#include <algorithm>
#include <cmath>

#include "graph/axes.h"
#include "lang/expr/eval.h"

namespace {
const int16_t kNice[5] = {1, 2, 5, 10, 20};
const double kTolerance = 1e-7;

int16_t count16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

// floor and ceiling that take a quotient within the tolerance of a whole
// number as that number.
double floorNear(double r) {
  double v = std::trunc(r - (r < 0.0 ? 1.0 : 0.0));
  return std::fabs((v + 1.0) - r) < kTolerance ? v + 1.0 : v;
}
double ceilNear(double s) {
  double u = std::trunc(s + (s >= -1.0 ? 1.0 : 0.0));
  return std::fabs(s + 1.0 - u) < kTolerance ? u - 1.0 : u;
}

void scaleLinear(GrafAxis* a) {
  if (a->majorCount == 1 && a->minValue < 0.0 && a->maxValue > 0.0) a->majorCount = 2;
  double raw = (a->maxValue - a->minValue) / a->majorCount;
  if (!(raw > 0.0) || !std::isfinite(raw)) return;
  int g = static_cast<int>(std::trunc(std::log10(raw) - (raw < 1.0 ? 1.0 : 0.0)));
  double power = calcPower(10.0, g);
  double m = raw / power;
  int index = m < 1.0000001 ? 0 : m < 2.0000001 ? 1 : m < 5.0000001 ? 2 : 3;
  double step, low, high, count;
  do {
    step = kNice[index] * power;
    ++index;
    low = floorNear(a->minValue / step);
    high = ceilNear(a->maxValue / step);
    count = high - low;
  } while (count > a->majorCount && index < 5);
  a->minValue = step * low;
  a->maxValue = step * high;
  a->majorCount = count16(count);
  a->minorCount = 5;
  int e = g + (index > 3 ? 1 : 0);
  a->labelDecimals = static_cast<int16_t>(e < 0 ? -e : 0);
}

void scalePercent(GrafAxis* a) {
  if (a->minValue < 0.0) return;
  int n = a->majorCount;
  a->majorCount = static_cast<int16_t>(n >= 20 ? 20 : n >= 10 ? 10 : n >= 5 ? 5 : n == 4 ? 4 : n >= 2 ? 2 : 1);
  a->minorCount = 5;
}

// The whole power of base at or below (or above) v, from ln(v) / ln(base)
// as computed: a power whose quotient comes out a hair off its whole number
// gives the next power out, which still holds the data.
int16_t powerOf(double v, double lnBase, bool up) {
  double q = std::log(v) / lnBase;
  return count16(up ? std::ceil(q) : std::floor(q));
}

void scaleLog(GrafAxis* a) {
  if (!(a->logBase > 1.0) || !(a->minValue > 0.0)) return;
  if (a->minValue == a->maxValue) a->minValue /= a->logBase;
  double lnBase = std::log(a->logBase);
  int16_t lo = powerOf(a->minValue, lnBase, false), hi = powerOf(a->maxValue, lnBase, true);
  a->minValue = calcPower(a->logBase, lo);
  a->maxValue = calcPower(a->logBase, hi);
  a->majorCount = count16(static_cast<double>(hi) - lo);
  a->minorCount = static_cast<int16_t>(a->logBase == 10.0 ? 9 : 2);
  if (a->logBase != 2.0 && a->logBase != 10.0) a->labelDecimals = 5;
  else a->labelDecimals = static_cast<int16_t>(lo < 0 ? -lo : 0);
}
}  // namespace

void grafAutoScale(GraphRec* g, GrafAxis* a) {
  if (!g || !a) return;
  if (a->manualScale) {
    if (!(a->minValue < a->maxValue)) g->error = GRAF_MSG_SCALE_EMPTY;
    else if (a->majorCount < 1 || a->minorCount < 1) g->error = GRAF_MSG_SCALE_COUNT;
  } else {
    bool log = a->scaleKind == GRAF_SCALE_LOG;
    if (a->minValue > a->maxValue) {
      std::swap(a->minValue, a->maxValue);
    } else if (a->minValue == a->maxValue) {
      if (a->minValue == 0.0) a->maxValue = 1.0;
      else if (a->minValue > 0.0) a->minValue = log ? (a->logBase > 1.0 ? a->minValue / a->logBase : a->minValue) : 0.0;
      else a->maxValue = 0.0;
    }
    // Bar, line and area charts always show zero.
    if (g->type >= 0 && g->type <= 9 && !log) {
      if (a->minValue > 0.0) a->minValue = 0.0;
      else if (a->maxValue < 0.0) a->maxValue = 0.0;
    }
    if (a->majorCount < 1) a->majorCount = 1;
    if (a->minorCount < 1) a->minorCount = 1;
    switch (a->scaleKind) {
      case GRAF_SCALE_LINEAR: scaleLinear(a); break;
      case GRAF_SCALE_PERCENT: scalePercent(a); break;
      case GRAF_SCALE_LOG: scaleLog(a); break;
      default: break;
    }
  }
  if (a->scaleKind == GRAF_SCALE_LOG) {
    if (!(a->minValue > 0.0)) g->error = GRAF_MSG_LOG_MINIMUM;
    else if (!(a->logBase > 1.0)) g->error = GRAF_MSG_LOG_BASE;
  } else if (a->scaleKind == GRAF_SCALE_PERCENT && a->minValue < 0.0) {
    g->error = GRAF_MSG_PERCENT_MINIMUM;
  }
}
