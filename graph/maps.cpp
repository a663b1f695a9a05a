// Value-to-plot maps and the grid of small plots. A map turns a data value
// (or a category or series number) into a coordinate along the data area;
// three live for the whole program and are refilled for each graph and axis.
#include <algorithm>
#include <cmath>

#include "graph/axes.h"
#include "graph/data.h"

// Values reach the page in two steps: a map takes its pixel range from the graph's dataRect and
// its scale from the axis, then grafMapX, grafMapY and grafMapY2 read the three global maps
// without seeing the graph. The maps must therefore be refilled whenever dataRect or an axis
// changes. In a grid, grafGridCell moves dataRect to the next cell, so it has to run before the
// maps are set for that cell.
GrafScaleMap grafSlotX, grafSlotY, grafSlotY2;
GraphRect grafGridCellRect;

namespace {
int gCellWidth, gCellHeight;  // computed for plot 0
bool gridType(int t) { return t == GRAF_TYPE_WIRE || t == GRAF_TYPE_CONTOUR || t == GRAF_TYPE_SURFACE; }
}  // namespace

void grafScaleMapInit(GraphRec* g, GrafAxis* a, GrafScaleMap* m, int forValues) {
  if (!g || !a || !m || !a->shown) return;
  const GraphRect& d = g->dataRect;
  if (a->position <= 1) {
    m->pixStart = d.bottom;
    m->pixLength = d.top - d.bottom;
  } else {
    m->pixStart = d.left;
    m->pixLength = d.right - d.left;
  }
  if (a->axisKind == GRAF_AXIS_VALUE || (forValues && a->manualScale)) {
    // The negated test also catches NaN. A log axis gets a minimum one power of the base below the
    // maximum; a linear one is stretched to 0, so -5 to -5 becomes -5 to 0. The axis record itself
    // is changed, not just the map.
    if (!(a->minValue < a->maxValue)) {
      if (a->scaleKind == GRAF_SCALE_LOG) {
        a->minValue = a->maxValue / a->logBase;
      } else if (a->maxValue > 0.0) {
        a->minValue = 0.0;
      } else {
        a->minValue = a->maxValue;
        a->maxValue = 0.0;
      }
    }
    m->kind = a->scaleKind;
    if (a->scaleKind == GRAF_SCALE_LOG) {
      m->lnBase = std::log(a->logBase);
      m->origin = std::log(a->minValue) / m->lnBase;
      m->span = std::log(a->maxValue) / m->lnBase - m->origin;
    } else {
      m->origin = a->minValue;
      m->span = a->maxValue - a->minValue;
    }
    return;
  }
  m->kind = 1;
  m->origin = 0.0;
  int count;
  if (a->axisKind == GRAF_AXIS_CATEGORY) {
    if (g->type == GRAF_TYPE_HLC) {
      // One free unit at each end: 4 points at 0 to 3 lie on a scale from -1 to 4, a span of 5.
      m->origin = -1.0;
      m->span = g->pointCount + 1;
      return;
    }
    // The grid charts place their columns 0 to columns - 1.
    if (gridType(g->type)) {
      m->span = grafRangeCols(&g->dataBody) - 1;
      return;
    }
    count = g->pointCount;
  } else {
    if (gridType(g->type)) {
      m->span = grafRangeRows(&g->dataBody) - 1;
      return;
    }
    count = g->seriesCount;
  }
  // With 5 entries a span of 4 puts the last one on the far end; shown 2 gives 5 and leaves one
  // unit of room.
  m->span = a->shown == 2 ? count : count - 1;
}

void grafScaleMapsInit(GraphRec* g, int forValues) {
  if (!g) return;
  grafScaleMapInit(g, &g->axes[GRAF_AXIS_X], &grafSlotX, forValues);
  grafScaleMapInit(g, &g->axes[GRAF_AXIS_Y], &grafSlotY, forValues);
  grafScaleMapInit(g, &g->axes[GRAF_AXIS_Y2], &grafSlotY2, forValues);
}

int grafMapValue(const GrafScaleMap* m, double value) {
  if (!m) return 0;
  double t = value;
  if (m->kind == GRAF_SCALE_LOG) t = value > 0.0 ? std::log(value) / m->lnBase : m->origin;
  // A map without a span (or one a bad scale made infinite) has no length
  // to share out: everything lands on its start.
  if (m->span == 0.0 || !std::isfinite(m->span) || !std::isfinite(t)) return m->pixStart;
  double p = (t - m->origin) * m->pixLength / m->span + m->pixStart + 0.5;
  if (std::isnan(p)) return m->pixStart;
  // The clamp comes before the cast because converting a double outside the int range is undefined
  // behaviour.
  p = std::clamp(p, -32768.0, 32767.0);
  return static_cast<int>(p);
}

int grafMapX(double value) { return grafMapValue(&grafSlotX, value); }
int grafMapY(double value) { return grafMapValue(&grafSlotY, value); }
int grafMapY2(double value) { return grafMapValue(&grafSlotY2, value); }

int grafCrossSign(int32_t a, int32_t b, int32_t c, int32_t d) {
  return static_cast<int64_t>(a) * d - static_cast<int64_t>(b) * c > 0 ? 1 : 0;
}

void grafGridFit(int width, int height, int gapX, int gapY, int count, int16_t* cols, int16_t* rows) {
  int bestCols = 0, bestRows = 0, best = 0;
  for (int i = 1; i <= count; ++i) {
    int r = (count + i - 1) / i;
    // For 5 plots, 4 columns need 2 rows, which 3 columns manage as well, so 4 is skipped.
    if (i != (count + r - 1) / r) continue;  // only the fewest columns of each row count
    int w = (width + gapX) / i - gapX, h = (height + gapY) / r - gapY;
    int size = std::min(w, h);
    if (size <= 0) continue;
    // More columns make the cells narrower but higher, so the smaller side grows to a peak and
    // then falls; the first size that is no better ends the search.
    if (size <= best) break;
    bestCols = i, bestRows = r, best = size;
  }
  if (!best) bestCols = count, bestRows = 1;
  if (cols) *cols = static_cast<int16_t>(bestCols);
  if (rows) *rows = static_cast<int16_t>(bestRows);
}

void grafGridCell(GraphRec* g, int index) {
  if (!g) return;
  int cols = std::max<int>(g->gridCols, 1), rowsN = std::max<int>(g->gridRows, 1);
  const GraphRect& in = g->innerRect;
  int gap = g->tooSmall ? 0 : g->gap;
  // Later cells reuse this size, so index 0 must come first whenever the rectangle, the gap or the
  // grid changes.
  if (index == 0) {
    gCellWidth = in.right - in.left;
    gCellHeight = in.top - in.bottom;
    if (!g->tooSmall) gCellWidth += g->gap, gCellHeight += g->gap;
    gCellWidth /= cols;
    gCellHeight /= rowsN;
  }
  int row = index / cols, column = index - row * cols;
  int left = in.left + column * gCellWidth, top = in.top - row * gCellHeight;
  // 5 plots in 3 x 2 leave one cell empty, which moves the last row right by half a cell.
  if (row + 1 == rowsN) left += gCellWidth * (cols * rowsN - g->seriesCount) / 2;
  int right = left + gCellWidth - gap, bottom = top + gap - gCellHeight;
  // The bottom is already derived from the old top, so the title strip shortens the cell instead
  // of moving it.
  if (!g->tooSmall && g->seriesCount > 1 && g->seriesTitles) top -= g->seriesTitleHeight + g->gap;
  auto s16 = [](int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  grafGridCellRect = GraphRect{s16(bottom), s16(left), s16(top), s16(right)};
  g->dataRect = GraphRect{s16(bottom + g->gridInsets[0]), s16(left + g->gridInsets[1]), s16(top - g->gridInsets[2]),
                          s16(right - g->gridInsets[3])};
}
