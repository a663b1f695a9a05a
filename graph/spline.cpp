// Spline smoothing for lines, area outlines and later the 3-D, polar and
// surface charts: a uniform cubic B-spline over a ring of the last four
// points, one span per push, evaluated by forward differences. A caller pushes
// the first point three times and the last twice more, so the curve starts
// and ends on them. One curve at a time: the ring and the span are static.
#include <algorithm>
#include <cstdlib>

#include "graph/chart2d.h"

namespace {
double gRingX[4], gRingY[4];
int gRingW;            // the next slot; the oldest point sits there
double gPowers[3];     // t, t^2, t^3
double gStateX[4], gStateY[4];
GraphPoint gLastDrawn;

int16_t roundHalfAway(double v) {
  double r = v < 0.0 ? v - 0.5 : v + 0.5;
  r = std::clamp(r, -32768.0, 32767.0);
  return static_cast<int16_t>(r);
}
}  // namespace

void grafSplineReset() {
  for (int i = 0; i < 4; ++i) gRingX[i] = gRingY[i] = gStateX[i] = gStateY[i] = 0.0;
  gPowers[0] = gPowers[1] = gPowers[2] = 0.0;
  gRingW = 0;
  gLastDrawn = GraphPoint{0, 0};
}

void grafSplinePush(GraphPoint p) { grafSplinePushD(p.x, p.y); }

void grafSplinePushD(double x, double y) {
  gRingX[gRingW] = x;
  gRingY[gRingW] = y;
  gRingW = (gRingW + 1) & 3;
}

// a t^3 + b t^2 + c t + d from t = 0 to 1.
void grafSplineCoef(double p0, double p1, double p2, double p3, double coef[4]) {
  coef[0] = (-p0 + 3.0 * p1 - 3.0 * p2 + p3) / 6.0;
  coef[1] = (3.0 * p0 - 6.0 * p1 + 3.0 * p2) / 6.0;
  coef[2] = (-3.0 * p0 + 3.0 * p2) / 6.0;
  coef[3] = (p0 + 4.0 * p1 + p2) / 6.0;
}

void grafSplineDiff(const double t[3], double s[4]) {
  double a = s[0], b = s[1], c = s[2], d = s[3];
  s[0] = d;
  s[1] = a * t[2] + b * t[1] + c * t[0];
  s[2] = 6.0 * a * t[2] + 2.0 * b * t[1];
  s[3] = 6.0 * a * t[2];
}

void grafSplineStep(int n, int k, double* x, double* y) {
  auto at = [](int age) { return (gRingW + age) & 3; };  // age 0 oldest
  if (n <= 1) {
    int i = at(k == 0 ? 2 : 3);
    *x = gRingX[i];
    *y = gRingY[i];
    return;
  }
  if (k == 0) {
    grafSplineCoef(gRingX[at(0)], gRingX[at(1)], gRingX[at(2)], gRingX[at(3)], gStateX);
    grafSplineCoef(gRingY[at(0)], gRingY[at(1)], gRingY[at(2)], gRingY[at(3)], gStateY);
    double t = 1.0 / n;
    gPowers[0] = t;
    gPowers[1] = t * t;
    gPowers[2] = t * t * t;
    grafSplineDiff(gPowers, gStateX);
    grafSplineDiff(gPowers, gStateY);
  } else {
    for (double* s : {gStateX, gStateY}) {
      s[0] += s[1];
      s[1] += s[2];
      s[2] += s[3];
    }
  }
  *x = gStateX[0];
  *y = gStateY[0];
}

GraphPoint* grafSplinePoint(GraphPoint* out, int n, int k) {
  double x, y;
  grafSplineStep(n, k, &x, &y);
  out->x = roundHalfAway(x);
  out->y = roundHalfAway(y);
  return out;
}

int grafPointDistance(GraphPoint p, GraphPoint q) {
  return std::max(std::abs(p.x - q.x), std::abs(p.y - q.y));
}

int grafSplineDraw(int n, GraphPoint p) {
  n = std::clamp(n, 1, static_cast<int>(GRAF_SPLINE_MAX_STEPS));
  grafSplinePush(p);
  GraphPoint q[GRAF_SPLINE_MAX_STEPS + 1];
  for (int k = 0; k <= n; ++k) grafSplinePoint(&q[k], n, k);
  // Rounding must not leave a gap of a unit between two spans.
  if (grafPointDistance(q[0], gLastDrawn) < 2) q[0] = gLastDrawn;
  gLastDrawn = q[n];
  // Thin sub-points under 11 units apart (about half a point): forward,
  // keeping the span's end, then backward, keeping the first two.
  int m = n;
  for (int i = 1; i < m;) {
    if (grafPointDistance(q[i - 1], q[i]) < 11) {
      std::copy(q + i + 1, q + m + 1, q + i);
      --m;
    } else {
      ++i;
    }
  }
  for (int i = m; i >= 3; --i) {
    if (grafPointDistance(q[i - 1], q[i]) < 11) {
      std::copy(q + i, q + m + 1, q + i - 1);
      --m;
    }
  }
  int ok = grafMoveTo(q[0]);
  for (int i = 1; i <= m; ++i) ok &= grafLineTo(q[i]);
  return ok;
}

void grafRunPoint(GrafRun* run, int n, int present, int isLast, GraphPoint p) {
  if (present && !isLast) {
    if (!run->open) {
      grafPathBegin();
      for (int i = 0; i < 3; ++i) grafSplinePush(p);
      run->open = 1;
    } else {
      grafSplineDraw(n, p);
    }
    run->last = p;
    return;
  }
  if (run->open) {
    if (present) {
      grafSplineDraw(n, p);
      run->last = p;
    }
    grafSplineDraw(n, run->last);
    grafSplineDraw(n, run->last);
    grafPathStroke();
    run->open = 0;
  } else if (present) {
    grafMoveTo(p);
    grafLineTo(p);
  }
}
