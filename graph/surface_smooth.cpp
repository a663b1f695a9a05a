// Smoothed surfaces: each grid cell becomes s by s sub-cells whose corner
// heights are read from the uniform bicubic B-spline patch over the 4 by 4
// nodes around the cell (clamped at the grid's edges), walked with forward
// differences: four cubics down the depth, and across them one cubic that is
// rebuilt at every sub-step in depth. The spline smooths and does not pass
// through the nodes. The two front edge profiles use the same patch values,
// so the side walls meet the smoothed surface.
#include <algorithm>

#include "graph/chart2d.h"
#include "graph/helpers.h"
#include "graph/surface.h"

namespace {
void stepOnce(double d[4]) {
  d[0] += d[1];
  d[1] += d[2];
  d[2] += d[3];
}
int16_t smoothHeight(double v) { return s16(static_cast<int64_t>(v)); }
void lineToClamped(GrafPoint3D p) {
  GrafPoint3D q;
  grafSurfaceClampZ(&p, &q, 0);
  grafLineTo3D(&q);
}
}  // namespace

void grafSurfaceCoefs(double temp[4], const int ctrl[4][4], int index, int across, double coef[4]) {
  for (int k = 0; k < 4; ++k) temp[k] = static_cast<double>(across ? ctrl[index][k] : ctrl[k][index]);
  grafSplineCoef(temp[0], temp[1], temp[2], temp[3], coef);
}

void grafSurfaceSmooth(GraphRec* g, const int32_t* levels, int step, int mode) {
  const int s = std::max<int>(g->surfaceSmoothing, 1);
  const int ny = grid3dLastY, nx = grid3dLastX;
  const int64_t dy = grid3dCellY, dx = grid3dCellX;
  const double h = 1.0 / s;
  const double powers[3] = {h, h * h, h * h * h};
  auto Y = [&](int i, int k) { return s16(dy * (ny - i + 1) - dy * k / s); };
  auto X = [&](int j, int k) { return s16(dx * j - dx * k / s); };
  auto cy = [ny](int i) { return std::clamp(i, 0, ny); };
  auto cx = [nx](int j) { return std::clamp(j, 0, nx); };
  double temp[4];
  if (mode == 1) {
    // The x = 0 edge: e(a) = (5 h(a, 0) + h(a, 1)) / 6 down the depth.
    for (int i = 1; i <= ny; ++i) {
      int ctrl[4][4];
      const int xs[4] = {0, 0, cx(1), cx(2)};
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) ctrl[r][c] = grafGridValueAt(cy(i - 2 + r), xs[c]);
      double e[4], coef[4];
      for (int r = 0; r < 4; ++r) {
        grafSurfaceCoefs(temp, ctrl, r, 1, coef);
        e[r] = coef[3];
      }
      double d[4];
      grafSplineCoef(e[0], e[1], e[2], e[3], d);
      grafSplineDiff(powers, d);
      for (int k = 0; k <= s; ++k) {
        lineToClamped(GrafPoint3D{Y(i, k), 0, smoothHeight(d[0])});
        stepOnce(d);
      }
    }
    return;
  }
  if (mode == 2) {
    // The y = 0 edge: e'(b) = (5 h(ny, b) + h(ny - 1, b)) / 6 from right to left.
    for (int j = nx; j >= 1; --j) {
      int ctrl[4][4];
      const int ys[4] = {ny, ny, cy(ny - 1), cy(ny - 2)};
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) ctrl[r][c] = grafGridValueAt(ys[r], cx(j + 1 - c));
      double e[4], coef[4];
      for (int c = 0; c < 4; ++c) {
        grafSurfaceCoefs(temp, ctrl, c, 0, coef);
        e[c] = coef[3];
      }
      double d[4];
      grafSplineCoef(e[0], e[1], e[2], e[3], d);
      grafSplineDiff(powers, d);
      for (int k = 0; k <= s; ++k) {
        lineToClamped(GrafPoint3D{0, X(j, k), smoothHeight(d[0])});
        stepOnce(d);
      }
    }
    return;
  }
  // The cells, in the painter's order of the flat cells.
  for (int i = 1; i <= ny; ++i) {
    for (int j = nx; j >= 1; --j) {
      if (interrupted()) return;
      int ctrl[4][4];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) ctrl[r][c] = grafGridValueAt(cy(i - 2 + r), cx(j - 2 + c));
      // One cubic down the depth per control column (j - 2 .. j + 1).
      double down[4][4];
      for (int c = 0; c < 4; ++c) {
        grafSurfaceCoefs(temp, ctrl, c, 0, down[c]);
        grafSplineDiff(powers, down[c]);
      }
      // Across, from column j toward j - 1.
      auto across = [&](double out[4]) {
        grafSplineCoef(down[3][0], down[2][0], down[1][0], down[0][0], out);
        grafSplineDiff(powers, out);
      };
      double fresh[4];
      across(fresh);
      for (int f = 1; f <= s; ++f) {
        double back[4];
        std::copy(fresh, fresh + 4, back);
        for (double* d : down) stepOnce(d);
        across(fresh);
        double front[4];
        std::copy(fresh, fresh + 4, front);
        GrafPoint3D P0{Y(i, f - 1), X(j, 0), smoothHeight(back[0])};
        GrafPoint3D P1{Y(i, f), X(j, 0), smoothHeight(front[0])};
        for (int e = 1; e <= s; ++e) {
          const GrafPoint3D P2 = P0, P3 = P1;
          stepOnce(back);
          stepOnce(front);
          P0 = GrafPoint3D{Y(i, f - 1), X(j, e), smoothHeight(back[0])};
          P1 = GrafPoint3D{Y(i, f), X(j, e), smoothHeight(front[0])};
          grafSurfaceCorners[0] = P0;
          grafSurfaceCorners[1] = P1;
          grafSurfaceCorners[2] = P2;
          grafSurfaceCorners[3] = P3;
          grafSurfaceCell(g, levels, step, i == ny && f == s, j == 1 && e == s);
        }
      }
    }
  }
}
