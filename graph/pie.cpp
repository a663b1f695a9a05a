// Pie charts: the module entry, the shared slice geometry (values, order,
// weights, spans, label offsets), the layout with its fitting passes, the
// grid of pies with their titles, and the flat pie. The three-dimensional
// body lives in pie3d.cpp. Slices without a value above 0 take no angle and
// count nowhere; a pie whose total is 0 draws nothing but its title.
#include "graph/pie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "graph/axes.h"
#include "graph/chart2d.h"
#include "graph/helpers.h"
#include "graph/label.h"
#include "graphics/cgi/itrig.h"

// The layout settles the grid, one common radius and the title offset in the record, and drawing
// reads them back. Each pass over a pie takes the same steps: grafPieOrder sets grafPieSlices and
// returns the total, grafPieRadiusOf scales the common radius, eachSlice walks the spans, and
// grafPieRelease drops the order. The order is shared global state, so one pie must be released
// before the next is ordered. A null grafPieSlices is the sign of failed storage, which the
// callers turn into an error in the record.
int16_t* grafPieSlices;

namespace {
bool titled(const GraphRec* g) { return g->pointCount > 1 && g->seriesTitles; }
int16_t* gHeapOrder;  // the allocated order, when there are more than 32 slices

// The value of slice i in pie k, 0 when it has none.
double sliceValue(const GraphRec* g, int i, int k) {
  double v = 0.0;
  return grafPieValue(&g->series[i].range1, k, &v) ? v : 0.0;
}

// Walks the drawn slices of pie k in order: fn(series, span, a) with the
// running start a before the slice; skipped slices only advance a.
template <class Fn>
void eachSlice(GraphRec* g, int k, double total, Fn fn) {
  int a = g->pieStart, n = seriesTotal(g);
  double sum = 0.0;
  for (int p = 0; p < n; ++p) {
    int i = grafPieSlices[p];
    double v = sliceValue(g, i, k);
    sum += v;
    int span = grafPieSpan(g, sum, total, a, v > 0.0);
    // A hidden slice (seriesState 0) still takes its angle, so it leaves a gap and the other
    // slices stay where they are.
    if (span != 0 && g->series[i].seriesState != 0) fn(i, span, a, v);
    a += span;
  }
}
}  // namespace

int grafPieValue(const GrafRange* r, int k, double* out) {
  double v = 0.0;
  // NaN and infinite entries are refused along with 0 and below, so one bad entry cannot spoil the
  // total of a pie.
  if (grafSeriesValue(r, k, &v) && std::isfinite(v) && v > 0.0) {
    *out = v;
    return 1;
  }
  *out = 0.0;
  return 0;
}

double grafPieOrder(GraphRec* g, int k, int16_t buffer[32]) {
  grafPieSlices = nullptr;
  int n = seriesTotal(g);
  int16_t* order = buffer;
  // Up to 32 slices the order lives in the caller's array, so grafPieSlices must be cleared by
  // grafPieRelease before that array goes out of scope. A larger order is owned by gHeapOrder
  // until the same call.
  if (n > 32) {
    order = static_cast<int16_t*>(grafChartAlloc(sizeof(int16_t) * n));
    // The 0 alone is ambiguous, since a pie without values also totals 0; callers test
    // grafPieSlices instead.
    if (!order) return 0.0;
    gHeapOrder = order;
  }
  grafPieSlices = order;
  double total = 0.0;
  for (int i = 0; i < n; ++i) order[i] = static_cast<int16_t>(i);
  if (g->pieSort == 0) {
    for (int i = 0; i < n; ++i) total += sliceValue(g, i, k);
    return total;
  }
  // Selection: the first slice with a value at or after p is the candidate;
  // a later one replaces it only when strictly smaller (sort 1) or larger.
  for (int p = 0; p < n; ++p) {
    double best = 0.0;
    bool found = false;
    for (int q = p; q < n; ++q) {
      double v = sliceValue(g, order[q], k);
      if (v <= 0.0) continue;
      bool better = !found || (g->pieSort == 1 ? v < best : v > best);
      if (!better) continue;
      if (q != p) std::swap(order[p], order[q]);
      best = v;
      found = true;
    }
    // Nothing from p on has a value, so the rest can stay as it is. Values 3, -1, 5 with sort 1
    // give the order 0, 2, 1 and the total 8.
    if (!found) break;
    total += best;
  }
  return total;
}

double grafPieWeight(GraphRec* g, int k, double total) {
  if (g->pieSizeMode == 1) return std::fabs(total);
  if (g->pieSizeMode == 2) {
    double v = 0.0;
    if (grafRangeValid(&g->sizeRange) && grafSeriesValue(&g->sizeRange, k, &v) && std::isfinite(v) && v > 0.0)
      return v;
    return 1.0;
  }
  return 1.0;
}

int grafPieRadiusOf(GraphRec* g, int k, double total) {
  if (g->pieSizeMode == 0) return g->pieRadius;
  // No positive weight in any pie: every radius is 0, nothing is drawn.
  if (!(g->pieMaxWeight > 0.0)) return 0;
  // The common radius belongs to the heaviest pie and the others shrink in proportion: radius 1000
  // with weight 30 of 60 gives 500.
  return static_cast<int>(g->pieRadius * grafPieWeight(g, k, total) / g->pieMaxWeight);
}

int grafPieSpan(const GraphRec* g, double sum, double total, int a, int hasValue) {
  if (!hasValue || !(total > 0.0)) return 0;
  // The rounded end angle less the start, so rounding errors do not add up: seven equal slices end
  // at 51, 103 and 154, with spans 51, 52 and 51. A first slice of 1 in 1000 gets 0 degrees, and
  // its share passes to the next.
  return static_cast<int>(sum * 360.0 / total + 0.5 + g->pieStart - a);
}

int grafPieLabelOffset(int kind, int angle, int tilt, int r, int e, int gap, int* dx, int* dy) {
  // One alignment per 45 degrees, each centred on its direction: adding 22 puts angles 338 to 22
  // in entry 0 and 23 to 67 in entry 1.
  static const int kOctant[8] = {4, 0, 1, 2, 6, 10, 9, 8};
  long long d;
  long long bulge = e ? static_cast<long long>(r) * e / 100 : 0;
  switch (kind) {
    case 0: d = gap; break;
    case 1:
    case 3: d = r + bulge + gap; break;
    // With r 1000, explode 20 and gap 50, an outside label is anchored at 1250 and an inside one
    // at 866.
    default: d = 2LL * r / 3 + bulge; break;
  }
  angle %= 360;
  if (angle < 0) angle += 360;
  long long x = d * itrigCos(angle * 10) / 65536, y = d * itrigSin(angle * 10) / 65536;
  if (kind == 3 || kind == 4) y = itrigSin(tilt * 10) * y / 65536;
  if (dx) *dx = static_cast<int>(x);
  if (dy) *dy = static_cast<int>(y);
  if (kind == 2 || kind == 4) return 5;
  return kOctant[((angle + 22) % 360) / 45];
}

void grafPieRelease(GraphRec* g, int with3d) {
  if (gHeapOrder) grafChartFree(gHeapOrder);
  gHeapOrder = nullptr;
  grafPieSlices = nullptr;
  (void)g;
  if (!with3d) return;
  // A capacity above the fixed one shows that the lists came from grafChartAlloc; the static
  // arrays must not be freed.
  if (grafPiePieceCap > GRAF_PIE_FIXED_PIECES) {
    if (grafPieRight) grafChartFree(grafPieRight);
    if (grafPieLeft) grafChartFree(grafPieLeft);
  }
  grafPieRight = grafPieLeft = nullptr;
  grafPiePieceCap = 0;
}

void grafPieFit(GraphRec* g, int hw, int hh, int k, int fit) {
  int16_t buffer[32];
  double total = grafPieOrder(g, k, buffer);
  if (!grafPieSlices) {
    g->error = GRAF_MSG_NO_MEMORY;
    return;
  }
  int r = grafPieRadiusOf(g, k, total);
  GrafText text;
  bool stop = false;
  eachSlice(g, k, total, [&](int i, int span, int a, double v) {
    const GraphSeriesAttr& s = g->series[i];
    bool outside = (s.labelKind & 0x40) != 0;
    // The walk cannot be left early, so stop turns the remaining calls into no-ops. A slice
    // neither exploded nor labelled outside stays within the radius and needs no fitting.
    if (stop || (!s.explode && !outside)) return;
    int16_t h = 0, w = 0;
    if (outside) {
      grafPointLabel(g, i, v, total, text);
      grafLabelBoxSize(g, &h, &w, text);
    }
    if (!fit) {
      if (!outside) return;
      int dy = 0;
      int f = grafPieLabelOffset(1, a + span / 2, 90, r, s.explode, g->gap, nullptr, &dy);
      int top = f & GRAF_TEXT_HALF ? dy + h / 2 : f & GRAF_TEXT_CAP ? dy : dy + h;
      if (top > g->pieTitleOffset) g->pieTitleOffset = s16(top);
      return;
    }
    int ax = hw, ay = hh;
    if (outside) {
      // The middle angle is folded into the first quadrant (200 becomes 20, 300 becomes 60), so
      // both offsets count outwards and one test against the half cell serves all four sides.
      int m = (a + span / 2) % 360;
      if (m > 270) m = 360 - m;
      else if (m > 180) m -= 180;
      else if (m > 90) m = 180 - m;
      int dx = 0, dy = 0;
      int f = grafPieLabelOffset(1, m, 90, r, s.explode, g->gap, &dx, &dy);
      int wx = f & GRAF_TEXT_CENTRE ? w / 2 : w, hy = f & GRAF_TEXT_HALF ? h / 2 : h;
      bool wide = hw < dx + wx, high = hh < dy + hy;
      if (wide || high) {
        // The label keeps the gap alone; the pie gives way to it.
        grafPieLabelOffset(0, m, 90, r, s.explode, g->gap, &dx, &dy);
        ax = wide ? hw - dx - wx : hw;
        ay = high ? hh - dy - hy : hh;
        // Below 360 the whole graph, not just this pie, is marked too small and goes without
        // labels and titles.
        if (ax < 360 || ay < 360) {
          g->tooSmall = 1;
          stop = true;
          return;
        }
      }
    }
    int c = std::min(ax, ay);
    // An exploded slice reaches beyond the radius, so a room of 1250 with explode 25 leaves a
    // radius of 1000.
    if (s.explode) c = static_cast<int>(c / (1 + s.explode / 100.0));
    if (c < r) {
      r = c;
      double weight = grafPieWeight(g, k, total);
      // The inverse of grafPieRadiusOf, since a lighter pie has a smaller radius than the common
      // one. With c 400, weight 30 and maximum 60 the common radius becomes 800, which scales back
      // to 400 for this pie.
      g->pieRadius = g->pieSizeMode == 0 ? s16(c) : weight > 0.0 ? s16(static_cast<long long>(c * g->pieMaxWeight / weight)) : g->pieRadius;
    }
  });
  grafPieRelease(g, 0);
}

int grafPieLayout(GraphRec* g) {
  if (!g) return 1;
  // The second remainder is for negative starts: -90 becomes 270.
  g->pieStart = s16(((g->pieStart % 360) + 360) % 360);
  g->pieMaxExplode = 0;
  g->pieOutsideLabels = 0;
  for (int i = 0; i < seriesTotal(g); ++i) {
    const GraphSeriesAttr& s = g->series[i];
    if (s.seriesState == 0) continue;
    g->pieMaxExplode = std::max<int16_t>(g->pieMaxExplode, s16(std::abs(s.explode)));
    if (s.labelKind & 0x40) g->pieOutsideLabels = 1;
  }
  g->seriesTitleHeight = 0;
  g->pieMaxWeight = 0.0;
  // The largest weight must be known before any fitting, because grafPieRadiusOf divides by it.
  // The total is summed just for size mode 1, the one mode whose weight uses it.
  for (int k = 0; k < g->pointCount; ++k) {
    int h = grafLabelHeight(g, &g->categories, k);
    if (h > g->seriesTitleHeight) g->seriesTitleHeight = s16(h);
    double total = 0.0;
    if (g->pieSizeMode == 1)
      for (int i = 0; i < seriesTotal(g); ++i) total += sliceValue(g, i, k);
    g->pieMaxWeight = std::max(g->pieMaxWeight, grafPieWeight(g, k, total));
  }
  int cw = 0, ch = 0;
  double explodeDiv = 1 + g->pieMaxExplode / 100.0;
  if (!g->tooSmall) {
    g->innerRect = g->plotRect;
    if (boxShown(g->plotBox)) {
      int16_t m[4];
      grafBoxMargins(&g->plotBox, m);
      GraphRect& in = g->innerRect;
      in.bottom = s16(in.bottom + m[0] + g->gap);
      in.left = s16(in.left + m[1] + g->gap);
      in.top = s16(in.top - m[2] - g->gap);
      in.right = s16(in.right - m[3] - g->gap);
    }
    int W = g->innerRect.right - g->innerRect.left, H = g->innerRect.top - g->innerRect.bottom;
    int b = titled(g) ? g->gap + g->seriesTitleHeight : 0;
    // Taking b off the height and adding it to the row gap makes each row pay for one title strip,
    // which gives the same cell height as ch below.
    grafGridFit(W, H - b, g->gap, g->gap + b, g->pointCount, &g->gridCols, &g->gridRows);
    int cols = std::max<int>(g->gridCols, 1), rows = std::max<int>(g->gridRows, 1);
    cw = (W + g->gap) / cols - g->gap;
    ch = (H + g->gap) / rows - g->gap - b;
    if (cw < 360 || ch < 360) {
      g->tooSmall = 1;
    } else {
      g->pieRadius = s16(static_cast<long long>((std::min(cw, ch) >> 1) / explodeDiv));
      for (int k = 0; k < g->pointCount && !g->tooSmall && !g->error; ++k) grafPieFit(g, cw >> 1, ch >> 1, k, 1);
    }
  }
  if (!g->tooSmall && titled(g)) {
    // The offset starts at the rim of the furthest exploded slice and is raised over the labels.
    // It depends on the final radius, so this pass must follow the fitting.
    g->pieTitleOffset = s16(static_cast<long long>(g->pieRadius * (g->pieMaxExplode + 100) / 100.0));
    for (int k = 0; k < g->pointCount && !g->error; ++k) grafPieFit(g, cw >> 1, ch >> 1, k, 0);
    g->pieTitleOffset = s16(g->pieTitleOffset + g->gap);
  }
  // Not an else branch: the fitting above can itself set tooSmall, and the grid is then made again
  // without gaps or title strips.
  if (g->tooSmall) {
    if (!g->layoutFixed) g->innerRect = g->plotRect = g->outputRect;
    int W = g->plotRect.right - g->plotRect.left, H = g->plotRect.top - g->plotRect.bottom;
    grafGridFit(W, H, 0, 0, g->pointCount, &g->gridCols, &g->gridRows);
    int cols = std::max<int>(g->gridCols, 1), rows = std::max<int>(g->gridRows, 1);
    cw = W / cols;
    ch = H / rows;
    g->pieRadius = s16(static_cast<long long>((std::min(cw, ch) >> 1) / explodeDiv));
  }
  return 1;
}

int grafPieDraw(GraphRec* g) {
  if (!g) return 0;
  const GraphRect& in = g->innerRect;
  int W = in.right - in.left, H = in.top - in.bottom;
  int cols = std::max<int>(g->gridCols, 1), rows = std::max<int>(g->gridRows, 1);
  int px, py, hx, hy;
  if (!g->tooSmall) {
    px = (W + g->gap) / cols;
    hx = (px - g->gap) >> 1;
    py = (H + g->gap) / rows;
    hy = (py - g->gap) >> 1;
    // The title strip takes the top of the cell, so the centre of the pie moves down by half of
    // it.
    if (titled(g)) hy += (g->gap + g->seriesTitleHeight) >> 1;
  } else {
    px = W / cols;
    hx = px >> 1;
    py = H / rows;
    hy = py >> 1;
  }
  int empty = cols * rows - g->pointCount;
  GrafText text;
  int k = 0;
  for (int r = 0; r < rows && k < g->pointCount; ++r) {
    if (interrupted()) return 0;
    for (int c = 0; c < cols && k < g->pointCount; ++c, ++k) {
      if (interrupted()) return 0;
      int x = in.left + c * px + hx, y = in.top - r * py - hy;
      if (r == rows - 1) x += px * empty / 2;
      GraphPoint centre{s16(y), s16(x)};
      grafGroupBegin();
      if (g->type == GRAF_TYPE_PIE3D) grafPie3d(g, centre, k, text);
      else grafPieFlat(g, centre, k, text);
      if (g->error) {
        grafGroupEnd();
        g->error = GRAF_MSG_NO_MEMORY;
        return 0;
      }
      if (!g->tooSmall && titled(g)) {
        GrafStyleFormat sf;
        if (!grafSeriesLabel(&g->categories, k, text, &sf) || text[0] == 0) {
          char number[16];
          // Without a category label the title is the pie's number, counted from 1, with its
          // length in the first byte and a closing zero.
          int n = std::snprintf(number, sizeof number, "%d", k + 1);
          text[0] = static_cast<uint8_t>(n);
          for (int j = 0; j < n; ++j) text[j + 1] = static_cast<uint8_t>(number[j]);
          text[n + 1] = 0;
          sf.style = g->baseStyle;
        }
        grafSetTextStyle(&sf.style);
        grafText(GraphPoint{s16(y + g->pieTitleOffset), s16(x)}, text, GRAF_TEXT_CENTRE);
      }
      grafGroupEnd();
    }
  }
  return 0;
}

int grafPieFlat(GraphRec* g, GraphPoint centre, int k, uint8_t* text) {
  grafSetTextStyle(&g->baseStyle);
  int16_t buffer[32];
  double total = grafPieOrder(g, k, buffer);
  if (!grafPieSlices) {
    g->error = GRAF_MSG_NO_MEMORY;
    return 0;
  }
  int r = grafPieRadiusOf(g, k, total);
  int cx = centre.x, cy = centre.y;
  eachSlice(g, k, total, [&](int i, int span, int a, double) {
    const GraphSeriesAttr& s = g->series[i];
    int dx = 0, dy = 0;
    if (s.explode) {
      int e = r * std::abs(s.explode) / 100;
      // The sum 10 * a + 5 * span is the middle of the slice in tenths of a degree, so an odd span
      // keeps its half degree.
      dx = static_cast<int>(static_cast<long long>(e) * itrigCos(10 * a + 5 * span) / 65536);
      dy = static_cast<int>(static_cast<long long>(e) * itrigSin(10 * a + 5 * span) / 65536);
    }
    GraphRect box{s16(cy - r + dy), s16(cx - r + dx), s16(cy + r + dy), s16(cx + r + dx)};
    grafGroupBegin();
    grafSetFill(s.fill, s.fillBack);
    grafSetLine(s.edge, s.edgeBack, static_cast<uint16_t>(s.edgeWidth));
    // A full circle is drawn as an ellipse, which has no radial edge.
    if (span == 360) grafEllipseFillEdge(&box);
    else grafSectorFillEdge(&box, 10 * a, 10 * span);
    grafGroupEnd();
  });
  if (!g->tooSmall) {
    grafSetFill(g->plotBox.fillColour, g->plotBox.fillBack);
    // Labels get a walk of their own, so that no later slice is painted over an earlier label.
    eachSlice(g, k, total, [&](int i, int span, int a, double v) {
      const GraphSeriesAttr& s = g->series[i];
      if ((s.labelKind >> 4) == 0) return;
      int kind = s.labelKind & 0x40 ? 1 : 2, dx = 0, dy = 0;
      int f = grafPieLabelOffset(kind, a + span / 2, 90, r, s.explode, g->gap, &dx, &dy);
      grafPointLabel(g, i, v, total, text);
      grafLabelBoxDraw(g, GraphPoint{s16(cy + dy), s16(cx + dx)}, f, text, 0);
    });
  }
  grafPieRelease(g, 0);
  return 0;
}

// Operations other than layout and draw answer 1 and touch nothing.
int grafPieChart(int op, GraphRec* g) {
  switch (op) {
    case GRAF_OP_LAYOUT: return grafPieLayout(g);
    case GRAF_OP_DRAW: return grafPieDraw(g);
    default: return 1;
  }
}
