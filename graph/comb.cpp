// The flat category charts: bars (vertical, or horizontal for type 21),
// lines, areas and steps, and combinations where each series picks its kind
// and bar slot. Values are mapped once per draw into a position table (value
// end and start of every point); two passes then draw the shapes and the
// value labels, with the axis lines between them. A missing point holds
// kMissing in both coordinates and is skipped, never an error.
#include <algorithm>
#include <cstdlib>

#include "core/mem.h"
#include "graph/axes.h"
#include "graph/chart2d.h"
#include "graph/helpers.h"
#include "graph/label.h"

// The pair grafCombValue leaves behind: the end and the start of the last value it read, in axis
// units. Each successful call overwrites both, so layout and positions read them right after the
// call, before the next series. A call that returns 0 leaves the old pair in place.
double grafCombCurValue, grafCombCurBase;

namespace {
void* chartAllocDefault(size_t size) { return memAllocZero(size); }
void chartFreeDefault(void* block) { std::free(block); }
}  // namespace

// Both table blocks in this file come and go through this pair. The default blocks end in
// std::free, so the two pointers must be replaced together, and not while a table is allocated.
void* (*grafChartAlloc)(size_t) = chartAllocDefault;
void (*grafChartFree)(void*) = chartFreeDefault;

namespace {
const int16_t kMissing = -10000;
enum : int { kFixedPositions = 256, kFixedSlots = 64 };

struct CombPos {
  int16_t top, base;
};

// Working storage from the start of a draw to its end.
CombPos gFixedPos[kFixedPositions];
// Points at the fixed table or at one allocated block. The release code tells them apart by
// comparing with the fixed address, so this must never be left null. gPlus and gMinus follow the
// same rule.
CombPos* gPos = gFixedPos;
int gPosCount;
double gFixedPlus[kFixedSlots], gFixedMinus[kFixedSlots];
double* gPlus = gFixedPlus;
double* gMinus = gFixedMinus;
int gSlots;                 // entries of the two running-sum tables
// The distance between slot centres as a part of one category, 1 / (groupCount + 1). With three
// slots it is 0.25 and the centres fall at 0.25, 0.5 and 0.75.
double gSlotFraction = 0.5;
int gHalfWidth;

// Bar slots per category.
int groupCountOf(const GraphRec* g) {
  if (g->type == 4) {
    int most = 1;
    for (int s = 0; s < seriesTotal(g); ++s) most = std::max(most, grafCombSlot(&g->series[s]));
    return most;
  }
  if (g->stacked) return 1;
  return g->type == 0 ? std::max(seriesTotal(g), 1) : 1;
}

void slotsRelease() {
  if (gPlus != gFixedPlus) grafChartFree(gPlus);
  if (gMinus != gFixedMinus) grafChartFree(gMinus);
  gPlus = gFixedPlus;
  gMinus = gFixedMinus;
  gSlots = 0;
}

// The running-sum tables for groupCount slots; 0 (35115) when they cannot
// be had, with nothing left allocated.
int slotsReserve(GraphRec* g) {
  slotsRelease();
  int n = g->groupCount;
  if (n > kFixedSlots) {
    double* plus = static_cast<double*>(grafChartAlloc(sizeof(double) * n));
    // The second table is asked for only when the first was had, and the globals change only once
    // both exist, so a failure leaves them on the fixed tables with gSlots at 0.
    double* minus = plus ? static_cast<double*>(grafChartAlloc(sizeof(double) * n)) : nullptr;
    if (!plus || !minus) {
      if (plus) grafChartFree(plus);
      g->error = GRAF_MSG_NO_MEMORY;
      return 0;
    }
    gPlus = plus;
    gMinus = minus;
  }
  gSlots = n;
  return 1;
}

// The sums run across the series of one category, so this must come before each new category or
// its stacks would start on top of the previous one's.
void slotsClear() {
  std::fill(gPlus, gPlus + gSlots, 0.0);
  std::fill(gMinus, gMinus + gSlots, 0.0);
}

void positionsRelease() {
  if (gPos != gFixedPos) grafChartFree(gPos);
  gPos = gFixedPos;
  gPosCount = 0;
}

// The table is laid out series by series: with 5 points, point 2 of series 1 is entry 7. A place
// outside the table gives a shared missing entry, so callers need no bounds test.
const CombPos* entry(const GraphRec* g, int s, int i) {
  static const CombPos none{kMissing, kMissing};
  long at = static_cast<long>(s) * g->pointCount + i;
  return at >= 0 && at < gPosCount ? &gPos[at] : &none;
}
// Both fields must hold the mark; a point with just one end mapped to -10000 still counts as
// present.
bool missing(const CombPos* e) { return e->top == kMissing && e->base == kMissing; }

int kindOf(const GraphRec* g, const GraphSeriesAttr& a) { return g->type == 4 ? a.plotAs : g->type; }

bool filled(uint32_t colour) { return (colour >> 24) != 0; }

void combFillAndEdge(const GraphSeriesAttr& a) {
  grafSetFill(a.fill, a.fillBack);
  grafSetLine(a.edge, a.edgeBack, static_cast<uint16_t>(a.edgeWidth));
}

// The category offset of line and area points: their bar slot in a
// combination chart, else none.
double pointOffset(const GraphRec* g, const GraphSeriesAttr& a) {
  return g->type == 4 ? grafCombSlot(&a) * gSlotFraction : 0.0;
}

int stepsOf(const GraphSeriesAttr& a) { return a.smooth ? GRAF_SPLINE_STEPS : 1; }
}  // namespace

int grafCombSlot(const GraphSeriesAttr* a) { return a && a->barSlot >= 1 ? a->barSlot : 1; }

// Reads one value and returns the axis it belongs to, 1 or 2, or 0 when there is none. A stacked
// value starts at its slot's running sum and advances it, so each series must be read once per
// category, in order after slotsClear. Positive and negative values stack apart: 5, -2, 3 give the
// spans 0 to 5, 0 to -2 and 5 to 8.
int grafCombValue(GraphRec* g, int s, int i) {
  if (!g || s < 0 || s >= seriesTotal(g)) return 0;
  const GraphSeriesAttr& a = g->series[s];
  double v;
  if (!grafSeriesValue(&a.range1, i, &v)) return 0;
  int slot;
  bool stack;
  if (g->type == 4) {
    slot = grafCombSlot(&a) - 1;
    stack = a.slotStacked != 0;
  } else {
    slot = g->stacked || g->type != 0 ? 0 : s;
    stack = g->stacked != 0;
  }
  // gSlots is 0 while no tables are reserved, so a call made then takes the plain branch and
  // starts at zero.
  if (stack && slot < gSlots) {
    double* sums = v < 0.0 ? gMinus : gPlus;
    grafCombCurBase = sums[slot];
    sums[slot] += v;
    grafCombCurValue = sums[slot];
  } else {
    grafCombCurBase = 0.0;
    grafCombCurValue = v;
  }
  return a.axisIndex == 2 ? 2 : 1;
}

// Finds the value range of each axis from the stacked ends rather than the raw values, then places
// the axes and has them laid out. The starts are not counted: stacked 3 and 4 give the range 3 to
// 7.
int grafCombLayout(GraphRec* g) {
  if (!g) return 0;
  g->groupCount = static_cast<int16_t>(groupCountOf(g));
  if (!slotsReserve(g)) return 0;
  bool seen[2] = {false, false};
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
  for (int i = 0; i < g->pointCount; ++i) {
    slotsClear();
    for (int s = 0; s < seriesTotal(g); ++s) {
      int r = grafCombValue(g, s, i);
      if (!r) continue;
      int k = r - 1;
      // The first value on an axis replaces the initial 0.0; otherwise data lying wholly above or
      // below zero would have its range stretched to zero.
      lo[k] = seen[k] ? std::min(lo[k], grafCombCurValue) : grafCombCurValue;
      hi[k] = seen[k] ? std::max(hi[k], grafCombCurValue) : grafCombCurValue;
      seen[k] = true;
    }
  }
  slotsRelease();
  for (int k = 0; k < 2; ++k) {
    if (!seen[k]) continue;
    GrafAxis& a = g->axes[k == 0 ? GRAF_AXIS_Y : GRAF_AXIS_Y2];
    a.shown = 1;
    a.axisKind = GRAF_AXIS_VALUE;
    // A manual scale keeps its own limits; the data range fills in only an automatic one.
    if (!a.manualScale) {
      a.minValue = lo[k];
      a.maxValue = hi[k];
    }
  }
  GrafAxis& x = g->axes[GRAF_AXIS_X];
  x.shown = g->type == 1 || g->type == 2 ? 1 : 2;
  x.axisKind = GRAF_AXIS_CATEGORY;
  // Horizontal drawing exists only for type 0, so the flag is dropped for the other types before
  // it decides which sides the category and value axes take.
  if (g->type != 0) g->wasType21 = 0;
  if (g->wasType21) {
    x.position = 0;
    g->axes[GRAF_AXIS_Y].position = 2;
    g->axes[GRAF_AXIS_Y2].position = 3;
  } else {
    x.position = 2;
    g->axes[GRAF_AXIS_Y].position = 0;
    g->axes[GRAF_AXIS_Y2].position = 1;
  }
  grafAxes2d(GRAF_AXES_LAYOUT, g);
  return 1;
}

// Fills the position table for one draw. The axis maps must already be set up, since values are
// turned into coordinates here. groupCount is worked out again, and the running sums are given
// back once all values are mapped.
int grafCombPositions(GraphRec* g) {
  positionsRelease();
  long total = static_cast<long>(std::max<int>(seriesTotal(g), 0)) * std::max<int>(g->pointCount, 0);
  if (total > kFixedPositions) {
    gPos = static_cast<CombPos*>(grafChartAlloc(sizeof(CombPos) * total));
    if (!gPos) {
      // Back to the fixed table, or the next positionsRelease would take the null pointer for an
      // allocated block.
      gPos = gFixedPos;
      g->error = GRAF_MSG_NO_MEMORY;
      return 0;
    }
  }
  gPosCount = static_cast<int>(total);
  g->groupCount = static_cast<int16_t>(groupCountOf(g));
  if (!slotsReserve(g)) {
    positionsRelease();
    return 0;
  }
  for (int i = 0; i < g->pointCount; ++i) {
    slotsClear();
    for (int s = 0; s < seriesTotal(g); ++s) {
      CombPos& e = gPos[static_cast<long>(s) * g->pointCount + i];
      int r = grafCombValue(g, s, i);
      if (!r) {
        e.top = e.base = kMissing;
        continue;
      }
      int (*map)(double) = r == 2 ? grafMapY2 : grafMapY;
      e.top = s16(map(grafCombCurValue));
      e.base = s16(map(grafCombCurBase));
    }
  }
  slotsRelease();
  return 1;
}

// Pass 0 draws the shapes and pass 1 the labels, so no later series can paint over a label.
// Skipped series are left before their group opens, which keeps begin and end paired; an
// interruption leaves the series loop but still closes the outer group.
void grafCombSeries(GraphRec* g, int forward) {
  int n = seriesTotal(g);
  for (int pass = 0; pass < 2; ++pass) {
    bool drawPass = pass == 0;
    grafGroupBegin();
    for (int k = 0; k < n; ++k) {
      int s = forward ? k : n - 1 - k;
      if (interrupted()) break;
      const GraphSeriesAttr& a = g->series[s];
      if (a.seriesState == 0) continue;
      if (!drawPass && (a.labelKind >> 4) == 0) continue;
      grafGroupBegin();
      switch (kindOf(g, a)) {
        case 0: grafCombBars(g, s, drawPass, 0, 0, 0); break;
        case 1: grafCombLine(g, s, drawPass, 0, 0, 0); break;
        case 2: grafCombArea(g, s, drawPass, 0, 0, 0); break;
        case 3: grafCombSteps(g, s, drawPass, 0, 0, 0); break;
        default: break;  // other plotAs values draw nothing
      }
      grafGroupEnd();
    }
    grafGroupEnd();
    if (drawPass) grafAxes2d(GRAF_AXES_AFTER, g);
  }
}

int grafCombDraw(GraphRec* g) {
  if (!g) return 0;
  grafAxes2d(GRAF_AXES_BEFORE, g);
  grafScaleMapsInit(g, 0);
  if (!grafCombPositions(g)) {
    grafClipPop();  // the clip the axes pushed for the data
    return 0;
  }
  // This has to follow grafCombPositions, which sets groupCount, and the map setup, which grafMapX
  // uses. At barWidth 100 with three slots the half width is 0.5 / 4 = 0.125 of a category, so
  // neighbouring bars just touch.
  gSlotFraction = 1.0 / (g->groupCount + 1);
  gHalfWidth = grafMapX(g->barWidth * 0.005 / (g->groupCount + 1)) - grafMapX(0.0);
  int t = g->type;
  // Stacked bars, areas and steps are drawn first series to last. Everything else goes last to
  // first, so that the first series ends up in front where shapes overlap.
  bool forward = (t == 0 || t == 2 || t == 3) && g->stacked;
  grafCombSeries(g, forward);
  positionsRelease();
  return 1;
}

int grafCombChart(int op, GraphRec* g) {
  switch (op) {
    case GRAF_OP_LAYOUT: return grafCombLayout(g);
    case GRAF_OP_DRAW: return grafCombDraw(g);
    default: return 1;
  }
}

// ---- bars and steps

int grafCombBars(GraphRec* g, int s, int drawPass, int w1, int w2, int w3) {
  const GraphSeriesAttr& a = g->series[s];
  int v = g->type == 4 ? grafCombSlot(&a) : g->stacked ? 1 : s + 1;
  bool across = g->wasType21 && g->type == 0;
  if (drawPass) combFillAndEdge(a);
  int stop = 0;
  for (int i = 0; i < g->pointCount; ++i) {
    const CombPos* e = entry(g, s, i);
    if (missing(e)) continue;
    int c = grafMapX(i + v * gSlotFraction);
    if (!drawPass) {
      stop |= grafCombLabel(g, i, s, c, e->base, e->top, w1, w2, w3);
      continue;
    }
    int lo = std::min(e->base, e->top), hi = std::max(e->base, e->top);
    // The half width is a difference of two mapped positions and is negative when the category
    // axis runs backwards, so the edges are put in order here. The rectangle takes top, left,
    // bottom, right, hence the swapped pairs for horizontal bars.
    int c0 = std::min(c - gHalfWidth, c + gHalfWidth), c1 = std::max(c - gHalfWidth, c + gHalfWidth);
    GraphRect r = across ? GraphRect{s16(c0), s16(lo), s16(c1), s16(hi)} : GraphRect{s16(lo), s16(c0), s16(hi), s16(c1)};
    if (filled(a.fill)) grafRectFillEdge(&r);
    else grafRectOutline(&r);
  }
  return stop;
}

// Each step fills its whole category, from i to i + 1. The outline is built from single lines so
// that adjoining steps show no line where they overlap; p1 and p2 carry the previous step's extent
// for that.
int grafCombSteps(GraphRec* g, int s, int drawPass, int w1, int w2, int w3) {
  const GraphSeriesAttr& a = g->series[s];
  if (drawPass) combFillAndEdge(a);
  int stop = 0;
  bool previous = false;  // the step before is present
  int p1 = 0, p2 = 0, lastX2 = 0;
  auto side = [](int x, int from, int to) {
    if (from != to) grafLine(pt(x, from), pt(x, to));
  };
  for (int i = 0; i < g->pointCount; ++i) {
    const CombPos* e = entry(g, s, i);
    int x1 = grafMapX(i), x2 = grafMapX(i + 1);
    if (missing(e)) {
      // A gap ends the run, so the previous step gets its full closing side here. The last run is
      // closed after the loop.
      if (drawPass && previous) side(x1, p1, p2);
      previous = false;
      continue;
    }
    if (!drawPass) {
      stop |= grafCombLabel(g, i, s, (x1 + x2) / 2, e->base, e->top, w1, w2, w3);
      continue;
    }
    int y1 = std::min(e->base, e->top), y2 = std::max(e->base, e->top);
    if (filled(a.fill)) {
      GraphRect r{s16(y1), s16(x1), s16(y2), s16(x2)};
      grafRectFill(&r);
    }
    grafLine(pt(x1, y1), pt(x2, y1));
    grafLine(pt(x1, y2), pt(x2, y2));
    // Example: after a step from 100 to 200 comes one from 150 to 260. The side is drawn from 260
    // to 200 and from 100 to 150, and the shared 150 to 200 stays open.
    if (!previous) {
      side(x1, y1, y2);
    } else {
      // Only the parts of the shared side that one step alone covers.
      if (y2 > p2) side(x1, y2, std::max(p2, y1));
      else side(x1, p2, std::max(p1, y2));
      if (y1 < p1) side(x1, y1, std::min(p1, y2));
      else side(x1, p1, std::min(p2, y1));
    }
    previous = true;
    p1 = y1;
    p2 = y2;
    lastX2 = x2;
  }
  if (drawPass && previous) side(lastX2, p1, p2);
  return stop;
}

// ---- lines and areas

int grafCombLine(GraphRec* g, int s, int drawPass, int w1, int w2, int w3) {
  const GraphSeriesAttr& a = g->series[s];
  double offset = pointOffset(g, a);
  int stop = 0;
  if (!drawPass) {
    for (int i = 0; i < g->pointCount; ++i) {
      const CombPos* e = entry(g, s, i);
      if (!missing(e)) stop |= grafCombLabel(g, i, s, grafMapX(i + offset), e->top, e->top, w1, w2, w3);
    }
    return stop;
  }
  grafSetLine(a.line, a.lineBack, static_cast<uint16_t>(a.lineWidth));
  int n = stepsOf(a);
  GrafRun run{0, GraphPoint{0, 0}};
  for (int i = 0; i < g->pointCount; ++i) {
    const CombPos* e = entry(g, s, i);
    // Missing points are passed on too, flagged as absent, along with a flag for the last
    // category, so the run helper learns of gaps and of the end.
    grafRunPoint(&run, n, !missing(e), i == g->pointCount - 1, pt(grafMapX(i + offset), e->top));
  }
  GrafMarker mk{a.marker, a.markerWidth, a.markerSize};
  // A second loop, so that the markers lie over the finished line.
  for (int i = 0; i < g->pointCount; ++i) {
    const CombPos* e = entry(g, s, i);
    if (!missing(e)) grafMarker(&mk, pt(grafMapX(i + offset), e->top));
  }
  return 0;
}

// Draws each unbroken run of points as one closed path: along the value ends from left to right in
// category order, down to the base, and back along the bases. A missing point therefore splits the
// area.
int grafCombArea(GraphRec* g, int s, int drawPass, int w1, int w2, int w3) {
  const GraphSeriesAttr& a = g->series[s];
  double offset = pointOffset(g, a);
  int stop = 0;
  if (!drawPass) {
    for (int i = 0; i < g->pointCount; ++i) {
      const CombPos* e = entry(g, s, i);
      if (!missing(e)) stop |= grafCombLabel(g, i, s, grafMapX(i + offset), e->base, e->top, w1, w2, w3);
    }
    return stop;
  }
  combFillAndEdge(a);
  int n = stepsOf(a), last = g->pointCount - 1;
  auto top = [&](int i) { return pt(grafMapX(i + offset), entry(g, s, i)->top); };
  auto base = [&](int i) { return pt(grafMapX(i + offset), entry(g, s, i)->base); };
  for (int i = 0; i <= last;) {
    if (missing(entry(g, s, i))) {
      ++i;
      continue;
    }
    int r0 = i, r1 = i;
    while (r1 < last && !missing(entry(g, s, r1 + 1))) ++r1;
    i = r1 + 1;
    if (r0 == last) break;  // the last category alone
    grafPathBegin();
    // Each end point enters the spline three times: the first by these pushes, the last once in
    // the loop and twice after it. The way back along the base does the same.
    for (int k = 0; k < 3; ++k) grafSplinePush(top(r0));
    for (int j = r0 + 1; j <= r1; ++j) grafSplineDraw(n, top(j));
    for (int k = 0; k < 2; ++k) grafSplineDraw(n, top(r1));
    grafLineTo(base(r1));
    for (int k = 0; k < 3; ++k) grafSplinePush(base(r1));
    for (int j = r1 - 1; j >= r0; --j) grafSplineDraw(n, base(j));
    for (int k = 0; k < 2; ++k) grafSplineDraw(n, base(r0));
    grafLineTo(top(r0));
    if (filled(a.fill)) grafPathFillEdge();
    else grafPathOutline();
  }
  return 0;
}

// ---- value labels

int grafCombLabel(GraphRec* g, int i, int s, int cc, int base, int top, int w1, int, int) {
  const GraphSeriesAttr& a = g->series[s];
  int where = a.labelKind >> 4;
  if (where == 0) return 0;
  double value = 0.0;
  if (a.labelKind & 0x0F) grafSeriesValue(&a.range1, i, &value);
  // The total of a share is the maximum of the axis the series is drawn
  // against: the secondary for axisIndex 2, else the primary.
  double total = g->axes[a.axisIndex == 2 ? GRAF_AXIS_Y2 : GRAF_AXIS_Y].maxValue;
  GrafText text;
  grafPointLabel(g, s, value, total, text);
  int third = grafFontLineHeight() / 3;
  // The sign follows the direction from base to value end, so a label at the value end lands
  // beyond the shape and one at the base lands inside it. With a line height of 30, a bar from
  // base 300 to top 100 gets anchors 90 and 290.
  int d = base <= top ? third : -third;
  int kind = kindOf(g, a);
  bool across = g->wasType21 && g->type == 0;
  int anchor;
  switch (where) {
    case 1:  // 0x10: at the base
      anchor = base;
      if (kind == 1) d = -d;
      break;
    case 4:  // 0x40: at the value end
      anchor = top;
      break;
    case 2: {  // 0x20: centred on the point
      int mid = (base + top) / 2;
      grafLabelBoxDraw(g, across ? pt(mid, cc) : pt(cc, mid), GRAF_TEXT_CENTRE | GRAF_TEXT_HALF, text, w1);
      return 0;
    }
    default: return 0;
  }
  // Lines pass the same coordinate as base and top, so their direction says nothing and the sign
  // of the value decides the side instead. The value is read only when the low bits of labelKind
  // are set; otherwise it stays 0 and nothing flips.
  if (kind == 1 && value < 0.0) d = -d;
  if (across) {
    int flags = GRAF_TEXT_HALF | (d < 0 ? GRAF_TEXT_RIGHT : 0);
    grafLabelBoxDraw(g, pt(anchor + d, cc), flags, text, w1);
  } else {
    int flags = GRAF_TEXT_CENTRE | (d < 0 ? GRAF_TEXT_CAP : 0);
    grafLabelBoxDraw(g, pt(cc, anchor + d), flags, text, w1);
  }
  return 0;
}
