// High-low-close charts: every series gets a plot of its own in a grid over
// the plot area, with a vertical line from low to high per category and a
// tick to the right at the close. Plots share their axis margins (worked out
// over all of them in layout) so that their frames line up; each is scaled to
// its own series unless the user fixed the scale.
#include <algorithm>

#include "graph/axes.h"
#include "graph/chart2d.h"
#include "graph/helpers.h"
#include "graph/label.h"

namespace {

bool hiloTitled(const GraphRec* g) { return g->seriesCount > 1 && g->seriesTitles; }

// The 2-D axes laid out for the plot of series i, whose cell is the current
// one: the axes see the cell as the inner rectangle.
void cellAxesLayout(GraphRec* g) {
  GraphRect inner = g->innerRect;
  g->innerRect = grafGridCellRect;
  grafAxes2d(GRAF_AXES_LAYOUT, g);
  g->innerRect = inner;
}

void seriesRange(GraphRec* g, int i) {
  GrafAxis& y = g->axes[GRAF_AXIS_Y];
  if (!y.manualScale) grafHiloRange(&g->series[i], g->pointCount, &y.maxValue, &y.minValue);
}

bool turnedLabels;  // some plot's category labels had to be turned in layout
}  // namespace

void grafHiloRange(const GraphSeriesAttr* a, int count, double* maxOut, double* minOut) {
  if (!a) return;
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (int j = 0; j < count; ++j) {
    double h, l, c;
    if (!grafSeriesValue(&a->range1, j, &h) || !grafSeriesValue(&a->range2, j, &l)) continue;
    double top = std::max(h, l), bottom = std::min(h, l);
    if (grafSeriesValue(&a->range3, j, &c)) top = std::max(top, c), bottom = std::min(bottom, c);
    hi = any ? std::max(hi, top) : top;
    lo = any ? std::min(lo, bottom) : bottom;
    any = true;
  }
  if (!any) return;
  if (maxOut) *maxOut = hi;
  if (minOut) *minOut = lo;
}

int grafHiloLayout(GraphRec* g) {
  if (!g) return 0;
  g->innerRect = g->plotRect;
  if (!g->tooSmall && grafBoxShows(&g->plotBox)) {
    int16_t m[4];
    grafBoxMargins(&g->plotBox, m);
    GraphRect& in = g->innerRect;
    in = GraphRect{s16(in.bottom + m[0] + g->gap), s16(in.left + m[1] + g->gap), s16(in.top - m[2] - g->gap),
                   s16(in.right - m[3] - g->gap)};
    if (width(in) < kSmallest || height(in) < kSmallest) {
      g->tooSmall = 1;
      if (!g->layoutFixed) g->plotRect = g->innerRect = g->outputRect;
    }
  }
  GrafAxis& x = g->axes[GRAF_AXIS_X];
  GrafAxis& y = g->axes[GRAF_AXIS_Y];
  x.shown = 1, x.axisKind = GRAF_AXIS_CATEGORY, x.position = 2;
  y.shown = 1, y.axisKind = GRAF_AXIS_VALUE, y.position = 0;
  int n = seriesTotal(g);
  turnedLabels = false;
  if (!g->tooSmall) {
    g->seriesTitleHeight = 0;
    if (hiloTitled(g)) {
      int tallest = 0;
      for (int i = 0; i < n; ++i) {
        GrafRange cell;
        if (grafSeriesNameRange(g, i, &cell)) tallest = std::max(tallest, grafLabelHeight(g, &cell, 0));
      }
      g->seriesTitleHeight = s16(tallest);
    }
    const GraphRect& in = g->innerRect;
    grafGridFit(width(in), height(in), g->gap, g->gap + g->seriesTitleHeight, std::max(n, 1), &g->gridCols,
                &g->gridRows);
    int cols = std::max<int>(g->gridCols, 1), rows = std::max<int>(g->gridRows, 1);
    if ((width(in) + g->gap) / cols < kSmallest || (height(in) + g->gap) / rows - g->seriesTitleHeight < kSmallest)
      g->tooSmall = 1;
  }
  if (!g->tooSmall) {
    for (int16_t& inset : g->gridInsets) inset = 0;
    int16_t insets[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && !g->tooSmall; ++i) {
      seriesRange(g, i);
      grafGridCell(g, i);
      GraphRect cell = grafGridCellRect;
      cellAxesLayout(g);
      if (g->tooSmall) break;
      turnedLabels |= x.labelMode == 3;
      const GraphRect& d = g->dataRect;
      insets[0] = std::max<int16_t>(insets[0], s16(d.bottom - cell.bottom));
      insets[1] = std::max<int16_t>(insets[1], s16(d.left - cell.left));
      insets[2] = std::max<int16_t>(insets[2], s16(cell.top - d.top));
      insets[3] = std::max<int16_t>(insets[3], s16(cell.right - d.right));
    }
    for (int k = 0; k < 4; ++k) g->gridInsets[k] = insets[k];
  }
  if (g->tooSmall) {
    g->seriesTitleHeight = 0;
    for (int16_t& inset : g->gridInsets) inset = 0;
    g->plotRect = g->outputRect;
    g->innerRect = g->plotRect;
    grafGridFit(width(g->innerRect), height(g->innerRect), 0, 0, std::max(n, 1), &g->gridCols, &g->gridRows);
  }
  return 1;
}

int grafHiloDraw(GraphRec* g) {
  if (!g) return 0;
  GrafAxis& x = g->axes[GRAF_AXIS_X];
  for (int i = 0; i < seriesTotal(g); ++i) {
    if (cgiLive.cgiCheckBreak && cgiLive.cgiCheckBreak()) break;
    const GraphSeriesAttr& a = g->series[i];
    if (a.seriesState == 0) continue;
    grafGroupBegin();
    grafGridCell(g, i);
    seriesRange(g, i);
    bool framed = !g->tooSmall;
    if (framed) {
      if (hiloTitled(g)) {
        GrafText text;
        GrafStyleFormat sf;
        grafSeriesName(g, &g->legend, i, text, &sf, 0);
        grafSetTextStyle(&sf.style);
        const GraphRect& d = g->dataRect;
        grafText(pt((d.left + d.right) / 2, d.top + g->gap), text, GRAF_TEXT_CENTRE);
      }
      cellAxesLayout(g);
      if (x.labelMode > 1) x.labelMode = turnedLabels ? 3 : 2;
      grafGridCell(g, i);
      // The axes layout may have found the cell too small: that plot is
      // drawn with its data only.
      framed = !g->tooSmall;
      if (framed) grafAxes2d(GRAF_AXES_BEFORE, g);
    }
    grafScaleMapsInit(g, 0);
    grafSetLine(a.line, a.lineBack, static_cast<uint16_t>(a.lineWidth));
    grafGroupBegin();
    int t = grafMapX(g->barWidth / 100.0) - grafMapX(0.0);
    for (int j = 0; j < g->pointCount; ++j) {
      double hi, lo, close;
      if (!grafSeriesValue(&a.range1, j, &hi) || !grafSeriesValue(&a.range2, j, &lo)) continue;
      if (lo > hi) std::swap(lo, hi);
      int px = grafMapX(j);
      if (grafSeriesValue(&a.range3, j, &close)) {
        int cy = grafMapY(close);
        grafLine(pt(px, cy), pt(px + t, cy));
        lo = std::min(lo, close);
        hi = std::max(hi, close);
      }
      grafLine(pt(px, grafMapY(hi)), pt(px, grafMapY(lo)));
    }
    grafGroupEnd();
    if (framed) grafAxes2d(GRAF_AXES_AFTER, g);
    grafGroupEnd();
  }
  return 1;
}

int grafHiloChart(int op, GraphRec* g) {
  switch (op) {
    case GRAF_OP_LAYOUT: return grafHiloLayout(g);
    case GRAF_OP_DRAW: return grafHiloDraw(g);
    default: return 1;
  }
}
