// The two-dimensional axes shared by the bar, line, area, XY, contour and
// high-low charts. Layout lets the axis titles and tick labels claim room
// around the data area, fits the number of ticks to the room and scales the
// value axes; drawing fills the data area, draws titles, ticks, grid lines and
// labels before the data, and the axis lines, frame and zero line after it.
#include <algorithm>

#include "graph/axes.h"
#include "graph/helpers.h"
#include "graph/label.h"

namespace {
// The data range of each axis as the module set it, for a fit to start from
// and a too-small layout to give back.
double gDataMin[4], gDataMax[4];
// The tick being drawn: its value, the interval to the next one, its
// coordinate, and the tick shapes (offsets into the data area).
double gTickValue, gTickInterval;
int gMajorFrom, gMajorTo, gMinorFrom, gMinorTo;

// Positions are 0 left, 1 right, 2 bottom and 3 top. Bottom is the smaller y coordinate, so room
// is claimed from below by adding and from above by subtracting.
bool horizontal(const GrafAxis& a) { return a.position == 2 || a.position == 3; }
// Held to at least 1 because grafAxisFit divides by it.
int labelUnit(const GrafAxis& a) { return a.labelSize > 0 ? a.labelSize : 1; }

// The device's break poll: 1 once drawing was interrupted.

// The text of tick k as drawn, its style selected.
void tickText(GraphRec* g, GrafAxis* a, int k, uint8_t* text, bool byLabel) {
  if (byLabel) {
    GrafStyleFormat sf;
    grafAxisTickLabel(g, a, k, &sf, text);
    grafSetTextStyle(&sf.style);
  } else {
    grafFormatValue(&a->labelFormat, 0, a->labelDecimals, grafAxisTickValue(a, k), text);
  }
}

// Labels of category, series and percent axes come from the label service
// (their maps are of kind 1); other value axes show their tick values.
bool labelledByService(const GrafAxis& a) { return !valueLike(a) || a.scaleKind == GRAF_SCALE_PERCENT; }

// The text is formatted first because tickText also selects the style that the width is then
// measured in.
int tickLabelWidth(GraphRec* g, int ai, int k) {
  GrafAxis* a = &g->axes[ai];
  grafAxisLabelHeight(g, ai);
  GrafText text;
  grafAxisTickValue(a, 0);  // the span of this axis
  tickText(g, a, k, text, labelledByService(*a));
  return grafTextWidth(text);
}

// Undoes the widening done by autoscaling. It is valid only after layout has stored this axis's
// range in gDataMin and gDataMax.
void restoreRange(GrafAxis* a, int ai) {
  a->minValue = gDataMin[ai];
  a->maxValue = gDataMax[ai];
}
}  // namespace

// Scales the axis for the present dataRect and returns the room its labels need beside it, in
// height for a horizontal axis and in width for a vertical one. dataRect itself is not changed
// here; claim takes the room off. The result depends on the size of dataRect at the time of the
// call, so the order of the fits matters.
int grafAxisFit(GraphRec* g, int ai) {
  if (!g || ai < 0 || ai > 3) return 0;
  GrafAxis* a = &g->axes[ai];
  // Mode 3 means turned labels and is set further down by a fit, so a repeated fit starts upright
  // again and decides anew.
  if (a->labelMode == 3) a->labelMode = 2;
  grafAxisLabelHeight(g, ai);
  bool log = valueLike(*a) && a->scaleKind == GRAF_SCALE_LOG;
  grafSlotX.kind = log ? 2 : 0;
  if (a->manualScale) {
    grafAutoScale(g, a);
  } else if (valueLike(*a)) {
    if (log) {
      grafAutoScale(g, a);
    } else if (horizontal(*a)) {
      // Each count wanted is tried on the range the fit started from.
      const double min0 = a->minValue, max0 = a->maxValue;
      int D = width(g->dataRect), unit = labelUnit(*a);
      // Starts with one interval per four label units and wants one fewer each round until the
      // labels fit side by side. The test uses the count that autoscaling left, not n. With D
      // 4000, unit 100 and labels 500 wide, n starts at 10; ten intervals would need 6000, while
      // six need 3600 and are accepted.
      for (int n = D / (4 * unit); n > 0 && !g->error; --n) {
        a->minValue = min0;
        a->maxValue = max0;
        a->majorCount = static_cast<int16_t>(std::min(n, 32767));
        grafAutoScale(g, a);
        if (g->error) break;
        grafScaleMapInit(g, a, &grafSlotX, 1);
        int w = grafAxisLabelWidth(g, a);
        if (D >= a->majorCount * (w + unit)) break;
      }
    } else {
      // Stacked labels need only their height, so one interval per two label units is asked for
      // and no trial loop is needed: a height of 3000 with unit 100 gives 15.
      a->majorCount = static_cast<int16_t>(std::min(height(g->dataRect) / (2 * labelUnit(*a)), 32767));
      grafAutoScale(g, a);
    }
  }
  if (g->error) return 0;
  // Without tick labels no room is claimed, but the scale has been fitted by now and drawing
  // relies on it.
  if (a->labelMode < 2) return 0;
  grafScaleMapInit(g, a, &grafSlotX, 1);
  int w = grafAxisLabelWidth(g, a);
  if (horizontal(*a)) {
    // Labels that fit side by side take one line of height. Otherwise they are turned and their
    // width becomes the height claimed: with 8 intervals, size 100 and a width of 4000, labels 300
    // wide need 3200 and stay level, while labels 450 wide need 4400 and are turned.
    if (width(g->dataRect) >= a->majorCount * (w + a->labelSize)) return grafAxisLabelPitch(a) + a->labelSize;
    a->labelMode = 3;
  }
  return w + grafAxisLabelPitch(a);
}

namespace {
// Fits the shown axes of one direction and takes their room off dataRect at once, so a later axis
// in the loop is fitted to what the earlier ones left.
void claim(GraphRec* g, bool wantHorizontal) {
  for (int ai = 0; ai < 4; ++ai) {
    GrafAxis& a = g->axes[ai];
    if (!a.shown || horizontal(a) != wantHorizontal) continue;
    int r = grafAxisFit(g, ai);
    GraphRect& d = g->dataRect;
    switch (a.position) {
      case 0: d.left = s16(d.left + r); break;
      case 1: d.right = s16(d.right - r); break;
      case 2: d.bottom = s16(d.bottom + r); break;
      default: d.top = s16(d.top - r); break;
    }
  }
}

// The end labels stick out past the data area by half their size. Each side is moved inward only
// when its margin to innerRect is smaller than that: with a half size of 50 and a margin of 20,
// the edge moves to 50. Axes shown as 2 are skipped because their labels stand in mid-cell.
void endLabels(GraphRec* g) {
  GraphRect& d = g->dataRect;
  const GraphRect& in = g->innerRect;
  for (int ai = 0; ai < 4; ++ai) {
    GrafAxis& a = g->axes[ai];
    if (a.shown != 1 || a.labelMode < 2) continue;
    int half = a.labelSize / 2;
    if (!horizontal(a)) {
      if (d.bottom - in.bottom < half) d.bottom = s16(in.bottom + half);
      if (in.top - d.top < half) d.top = s16(in.top - half);
    } else if (a.labelMode == 3) {
      if (d.left - in.left < half) d.left = s16(in.left + half);
      if (in.right - d.right < half) d.right = s16(in.right - half);
    } else {
      int first = tickLabelWidth(g, ai, 0) / 2, last = tickLabelWidth(g, ai, a.majorCount) / 2;
      if (first > d.left - in.left) d.left = s16(in.left + first);
      if (last > in.right - d.right) d.right = s16(in.right - last);
    }
  }
}

// The order is titles, then vertical axes, then horizontal ones, since the two directions depend
// on each other's room. High-low charts keep the innerRect they come with.
void layout(GraphRec* g) {
  if (g->type != GRAF_TYPE_HLC) {
    g->innerRect = g->plotRect;
    if (!g->tooSmall && grafBoxShows(&g->plotBox)) {
      int16_t m[4];
      grafBoxMargins(&g->plotBox, m);
      GraphRect& in = g->innerRect;
      in.bottom = s16(in.bottom + m[0] + g->gap);
      in.left = s16(in.left + m[1] + g->gap);
      in.top = s16(in.top - m[2] - g->gap);
      in.right = s16(in.right - m[3] - g->gap);
      g->tooSmall = small(in);
    }
  }
  if (!g->tooSmall) {
    // W is the room left once the titles are placed; dataRect is put back to its edges before axes
    // are fitted anew.
    GraphRect W = g->innerRect;
    for (int ai = 0; ai < 4; ++ai) {
      GrafAxis& a = g->axes[ai];
      if (!a.shown) continue;
      if (a.manualScale) a.labelDecimals = -1;
      if (a.axisKind == GRAF_AXIS_VALUE) {
        a.shown = 1;
      } else if (!a.manualScale) {
        // majorCount counts intervals, not points. Five categories give 5 intervals when shown is
        // 2, one cell each, but 4 when shown is 1, where the points lie on the ticks themselves. A
        // contour chart has one less than its columns or rows either way.
        bool category = a.axisKind == GRAF_AXIS_CATEGORY;
        int n = category ? g->pointCount : g->seriesCount;
        if (g->type == GRAF_TYPE_CONTOUR) n = (category ? grafRangeCols(&g->dataBody) : grafRangeRows(&g->dataBody)) - 1;
        else if (a.shown != 2) n -= 1;
        a.majorCount = static_cast<int16_t>(n);
        a.minorCount = 1;
      }
      GrafSize size;
      if (a.labelMode && grafTextBlock(GRAF_BLOCK_MEASURE, &a.title, &size, 1) && size.width > 0 && size.height > 0) {
        switch (a.position) {
          case 0: W.left = s16(W.left + size.width + g->gap); break;
          case 1: W.right = s16(W.right - size.width - g->gap); break;
          case 2: W.bottom = s16(W.bottom + size.height + g->gap); break;
          default: W.top = s16(W.top - size.height - g->gap); break;
        }
      }
    }
    g->dataRect = W;
    for (int ai = 0; ai < 4; ++ai) {
      GrafAxis& a = g->axes[ai];
      if (!a.shown) continue;
      gDataMin[ai] = a.minValue;
      gDataMax[ai] = a.maxValue;
      grafAxisLabelHeight(g, ai);
      // A provisional line of level labels is set aside, so that the vertical axes choose their
      // tick count for about the height they will really get.
      if (a.labelMode > 1 && horizontal(a)) {
        int line = grafAxisLabelPitch(&a) + a.labelSize;
        if (a.position == 2) g->dataRect.bottom = s16(g->dataRect.bottom + line);
        else g->dataRect.top = s16(g->dataRect.top - line);
      }
    }
    claim(g, false);
    // The provisional line is given back before the horizontal axes claim their real room;
    // otherwise it would be counted twice.
    g->dataRect.bottom = W.bottom;
    g->dataRect.top = W.top;
    claim(g, true);
    // Turned labels took more height than the provisional line, so the vertical axes must be
    // fitted once more to the lower data area.
    bool turned = false;
    for (const GrafAxis& a : g->axes) turned |= a.shown && a.labelMode == 3;
    if (turned) {
      // The vertical axes are fitted again from their data ranges.
      g->dataRect.left = W.left;
      g->dataRect.right = W.right;
      for (int ai = 0; ai < 4; ++ai)
        if (g->axes[ai].shown && !horizontal(g->axes[ai]) && !g->axes[ai].manualScale) restoreRange(&g->axes[ai], ai);
      claim(g, false);
    }
    endLabels(g);
    g->tooSmall = small(g->dataRect);
    if (g->tooSmall)
      for (int ai = 0; ai < 4; ++ai)
        if (g->axes[ai].shown) restoreRange(&g->axes[ai], ai);
  }
  // All three rectangles become the same, so the clip set in drawBefore still gets a defined area
  // although no axes are drawn.
  if (g->tooSmall) {
    if (!g->layoutFixed) g->plotRect = g->outputRect;
    g->innerRect = g->dataRect = g->plotRect;
  }
}

// ---- drawing

// The segment of a tick from offset a to offset b into the data area.
void tickSegment(GraphRec* g, const GrafAxis& a, int at, int from, int to) {
  // Positive offsets point into the data area on every side, which is why right and top subtract
  // them.
  const GraphRect& d = g->dataRect;
  switch (a.position) {
    case 0: grafLine(pt(d.left + from, at), pt(d.left + to, at)); break;
    case 1: grafLine(pt(d.right - from, at), pt(d.right - to, at)); break;
    case 2: grafLine(pt(at, d.bottom + from), pt(at, d.bottom + to)); break;
    default: grafLine(pt(at, d.top - from), pt(at, d.top - to)); break;
  }
}

// A line across the data area at coordinate at along the axis.
void across(GraphRec* g, const GrafAxis& a, int at) {
  const GraphRect& d = g->dataRect;
  if (horizontal(a)) grafLine(pt(at, d.bottom), pt(at, d.top));
  else grafLine(pt(d.left, at), pt(d.right, at));
}

// For a tick length of 100, style 1 draws major ticks from 0 to 100 inside, style 2 from -50 to 50
// across the edge and style 3 from -100 to 0 outside. Minor ticks are half as long.
void tickShape(const GrafAxis& a) {
  int L = a.tickLength;
  switch (a.tickStyle) {
    case 1: gMajorFrom = 0, gMajorTo = L, gMinorFrom = 0, gMinorTo = L / 2; break;
    case 2: gMajorFrom = -(L >> 1), gMajorTo = L >> 1, gMinorFrom = -(L >> 2), gMinorTo = L >> 2; break;
    case 3: gMajorFrom = -L, gMajorTo = 0, gMinorFrom = -(L / 2), gMinorTo = 0; break;
    default: gMajorFrom = gMajorTo = gMinorFrom = gMinorTo = 0; break;
  }
}

// Must be called with k from 0 upward without gaps: tick 0 sets up the shapes and the running
// value, and each later call adds the interval found by the call before.
void drawTick(GraphRec* g, GrafAxis* a, int k) {
  if (k == 0) {
    tickShape(*a);
    gTickValue = grafAxisTickValue(a, 0);
    gTickInterval = grafAxisTickValue(a, 1) - gTickValue;
  } else {
    gTickValue += gTickInterval;
    if (k != a->majorCount) gTickInterval = grafAxisTickValue(a, k + 1) - gTickValue;
  }
  bool ticks = hasStyle(a->axisLine) && a->tickStyle != 0;
  if (a->minorCount > 1 && k < a->majorCount && (hasStyle(a->minorLine) || hasStyle(a->axisLine))) {
    for (int j = 1; j < a->minorCount; ++j) {
      // Minor ticks divide the interval evenly in value, not in distance, so a logarithmic axis
      // gets its uneven spacing from the map: between 10 and 100 with a minorCount of 9 they fall
      // on 20, 30 and so on to 90.
      int at = grafMapX(gTickValue + j * gTickInterval / a->minorCount);
      if (hasStyle(a->minorLine)) {
        setLine(a->minorLine);
        across(g, *a, at);
      }
      if (ticks) {
        setLine(a->axisLine);
        tickSegment(g, *a, at, gMinorFrom, gMinorTo);
      }
    }
  }
  int at = grafMapX(gTickValue);
  // The first and last ticks lie on the edges of the data area, where drawAfter draws the axis
  // lines and frame, so only high-low charts get grid lines there.
  bool inner = k != 0 && k != a->majorCount;
  if (hasStyle(a->gridLine) && (inner || g->type == GRAF_TYPE_HLC)) {
    setLine(a->gridLine);
    across(g, *a, at);
  }
  if (ticks) {
    setLine(a->axisLine);
    tickSegment(g, *a, at, gMajorFrom, gMajorTo);
  }
}

void drawTicks(GraphRec* g, int ai) {
  GrafAxis* a = &g->axes[ai];
  // Slot X is borrowed for whichever axis is being drawn, because drawTick maps through grafMapX.
  // Afterwards it holds the map of this axis, not necessarily that of axis 0.
  grafScaleMapInit(g, a, &grafSlotX, 1);
  grafAxisLabelHeight(g, ai);
  int pitch = grafAxisLabelPitch(a);
  const GraphRect& d = g->dataRect;
  bool turned = a->labelMode == 3;
  int line, flags;
  switch (a->position) {
    case 0: line = d.left - pitch, flags = GRAF_TEXT_RIGHT | GRAF_TEXT_HALF; break;
    case 1: line = d.right + pitch, flags = GRAF_TEXT_HALF; break;
    case 2:
      line = d.bottom - pitch;
      flags = turned ? GRAF_TEXT_RIGHT | GRAF_TEXT_HALF : GRAF_TEXT_CENTRE | GRAF_TEXT_CAP;
      break;
    default:
      line = d.top + pitch;
      flags = turned ? GRAF_TEXT_HALF : GRAF_TEXT_CENTRE;
      break;
  }
  bool byLabel = grafSlotX.kind == 1;
  for (int k = 0; k <= a->majorCount; ++k) {
    // Returning here is enough, as drawBefore still closes the group and sets the clip.
    if (interrupted()) return;
    drawTick(g, a, k);
    // Cells have one tick more than they have labels: 5 cells have 6 ticks, and the last gets no
    // text.
    if (a->shown == 2 && k == a->majorCount) continue;
    GrafText text;
    int at = grafMapX(gTickValue);
    if (byLabel) {
      tickText(g, a, k, text, true);
      // Half a step past the tick is the middle of the cell.
      if (a->shown == 2) at = grafMapX(grafAxisTickValue(a, k) + 0.5);
    } else {
      tickText(g, a, k, text, false);
    }
    GraphPoint p = horizontal(*a) ? pt(at, line) : pt(line, at);
    if (turned) grafTextUp(p, text, flags);
    else grafText(p, text, flags);
  }
}

// Centres the title on the data area but sets it against the outer edge of the surrounding area,
// where layout kept room for it. A title 600 wide over data from 1000 to 5000 runs from 2700 to
// 3300.
void placeTitle(GraphRec* g, GrafAxis* a) {
  GrafSize size;
  if (!grafTextBlock(GRAF_BLOCK_MEASURE, &a->title, &size, 1) || size.width <= 0 || size.height <= 0) return;
  const GraphRect& area = g->type == GRAF_TYPE_HLC ? grafGridCellRect : g->innerRect;
  const GraphRect& d = g->dataRect;
  GraphRect& t = a->title.placed;
  if (horizontal(*a)) {
    t.left = s16((d.left + d.right - size.width) / 2);
    t.right = s16(t.left + size.width);
    if (a->position == 2) t.bottom = area.bottom, t.top = s16(area.bottom + size.height);
    else t.top = area.top, t.bottom = s16(area.top - size.height);
  } else {
    t.bottom = s16((d.bottom + d.top - size.height) / 2);
    t.top = s16(t.bottom + size.height);
    if (a->position == 0) t.left = area.left, t.right = s16(area.left + size.width);
    else t.right = area.right, t.left = s16(area.right - size.width);
  }
  grafTextBlock(GRAF_BLOCK_DRAW, &a->title, nullptr, 1);
}

void drawBefore(GraphRec* g) {
  if (!g->tooSmall) {
    grafGroupBegin();
    // A wall colour whose top byte is 0 is not painted.
    if (g->type != GRAF_TYPE_CONTOUR && (g->wallFill.colour >> 24) != 0) {
      grafSetFill(g->wallFill.colour, g->wallFill.back);
      grafRectFill(&g->dataRect);
    }
    grafGroupEnd();
    for (int ai = 0; ai < 4; ++ai) {
      GrafAxis* a = &g->axes[ai];
      if (!a->shown || !a->labelMode) continue;
      if (interrupted()) break;
      grafGroupBegin();
      placeTitle(g, a);
      if (a->labelMode > 1) drawTicks(g, ai);
      grafGroupEnd();
    }
  }
  // Pushed even when the graph is too small or drawing was interrupted, because drawAfter pops the
  // clip without a condition.
  grafClipPush();
  grafClipSet(&g->dataRect);
}

void side(const GraphRect& d, int position) {
  switch (position) {
    case 0: grafLine(pt(d.left, d.bottom), pt(d.left, d.top)); break;
    case 1: grafLine(pt(d.right, d.bottom), pt(d.right, d.top)); break;
    case 2: grafLine(pt(d.left, d.bottom), pt(d.right, d.bottom)); break;
    default: grafLine(pt(d.left, d.top), pt(d.right, d.top)); break;
  }
}

// Needs a preceding drawBefore, whose clip it removes first so that lines on the edges are not
// cut.
void drawAfter(GraphRec* g) {
  grafClipPop();
  if (g->tooSmall) return;
  grafGroupBegin();
  // Sides that carry an axis are left out of the frame, as the axis line is drawn there instead.
  bool drawn[4] = {false, false, false, false};
  for (const GrafAxis& a : g->axes)
    if (a.shown && a.labelMode && a.position < 4) drawn[a.position] = true;
  if (hasStyle(g->wallLine)) {
    setLine(g->wallLine);
    for (int p = 0; p < 4; ++p)
      if (!drawn[p]) side(g->dataRect, p);
  }
  for (GrafAxis& a : g->axes) {
    if (!a.shown || !a.labelMode) continue;
    setLine(a.axisLine);
    side(g->dataRect, a.position);
    // Both comparisons are strict: a range from -20 to 30 gets a zero line, while one from 0 to 30
    // has its zero on the edge already.
    if (valueLike(a) && a.minValue < 0.0 && a.maxValue > 0.0) {
      // The axis's own map, whatever the slots hold now.
      GrafScaleMap m{};
      grafScaleMapInit(g, &a, &m, 1);
      across(g, a, grafMapValue(&m, 0.0));
    }
  }
  grafGroupEnd();
}
}  // namespace

// The answer is 1 in every case, even for a null graph or an unknown op; a failed layout shows
// only in the graph's error and tooSmall.
int grafAxes2d(int op, GraphRec* g) {
  if (!g) return 1;
  switch (op) {
    case GRAF_AXES_LAYOUT: layout(g); break;
    case GRAF_AXES_BEFORE: drawBefore(g); break;
    case GRAF_AXES_AFTER: drawAfter(g); break;
    default: break;
  }
  return 1;
}
