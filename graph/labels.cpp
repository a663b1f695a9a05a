// Graph labels: series names (legend and series axes), data-point labels,
// axis tick values and labels with their measuring, and the framed label box.
// A text the engine makes itself ("3" for the third series) is the number in
// the "%d" form. Tick values are computed from a span cached at tick 0.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graph/label.h"

// Set by grafSeriesName on each call with a graph, and null when the index has no entry within
// seriesCap, so test it before use.
GraphSeriesAttr* grafCurSeries;
// Goes up with each nonzero result of grafSeriesName, whether or not a style is selected.
// seriesLayout sets it to zero before counting.
int16_t grafShownCount;

namespace {
// One cache serves all axes, so ask for tick 0 of an axis before its other ticks, and again after
// working on another axis.
double gTickSpan;  // max - min (linear, percent) or max / min (logarithmic)

// Writes a length byte, the digits and a closing zero: 12 becomes 2, '1', '2', 0. The buffer holds
// the longest int, 11 characters with its sign.
void numberText(uint8_t* out, int n) {
  char buf[16];
  int len = std::snprintf(buf, sizeof buf, "%d", n);
  out[0] = static_cast<uint8_t>(len);
  std::memcpy(out + 1, buf, static_cast<size_t>(len) + 1);
}

// A manual scale makes the axis count as a value axis whatever its kind.
bool isValueAxis(const GrafAxis* a) { return a->axisKind == GRAF_AXIS_VALUE || a->manualScale; }
bool isGridType(int t) { return t == 18 || t == 19 || t == 20; }
}  // namespace

// Fills text and style even when it returns 0. The result says whether the entry is to be shown: 1
// for a tick of a colour scale, otherwise only for a series within seriesCount whose state is 2.
int grafSeriesName(GraphRec* g, const GrafLegend* legend, int i, uint8_t* text, GrafStyleFormat* style, int select) {
  GrafText local;
  GrafStyleFormat sf{g ? g->baseStyle : grafDefaultStyle, g ? g->baseFormat : uint16_t(0)};
  if (!text) text = local;
  text[0] = text[1] = 0;
  if (!g) return 0;
  GraphSeriesAttr* s = g->series && i >= 0 && i < g->seriesCap ? &g->series[i] : nullptr;
  int result;
  if (legend && (legend->legendKind == 5 || legend->legendKind == 6)) {
    grafCurSeries = s;
    GrafStyleFormat tick;
    // For these legend kinds i is a tick of the Y axis, not a series. The tick's own style is
    // dropped, so the entry keeps the base style.
    grafAxisTickLabel(g, &g->axes[GRAF_AXIS_Y], i, &tick, text);
    result = 1;
  } else {
    GrafRange cell;
    if (grafSeriesNameRange(g, i, &cell)) grafSeriesLabel(&cell, 0, text, &sf);
    // An empty name gives way to the series number, counted from 1. The style is set back too, as
    // grafSeriesLabel was handed sf to fill.
    if (text[0] == 0) {
      numberText(text, i + 1);
      sf = GrafStyleFormat{g->baseStyle, g->baseFormat};
    }
    grafCurSeries = s;
    result = s && i < g->seriesCount && s->seriesState == 2;
  }
  if (style) *style = sf;
  if (result) {
    ++grafShownCount;
    if (select) grafSetTextStyle(&sf.style);
  }
  return result;
}

// The low four bits of labelKind choose the text: 1 the value, 2 its share of the total, others
// the series name. The text style is selected as well, ready for measuring or drawing.
int grafPointLabel(GraphRec* g, int i, double value, double total, uint8_t* text) {
  if (!g || !text) return 0;
  text[0] = text[1] = 0;
  if (!g->series || i < 0 || i >= g->seriesCap) return 0;
  GraphSeriesAttr& s = g->series[i];
  switch (s.labelKind & 0x0F) {
    case 1: {
      const GrafAxis& y = g->axes[GRAF_AXIS_Y];
      grafFormatValue(&y.labelFormat, 0, y.labelDecimals, value, text);
      return grafSetTextStyle(&g->baseStyle);
    }
    case 2:
      // The share is a fraction, so 30 of 120 passes 0.25. A zero total gives 0 instead of a
      // division by zero.
      grafFormatValue(nullptr, 48, -1, total != 0.0 ? value / total : 0.0, text);
      return grafSetTextStyle(&g->baseStyle);
    default: {
      // The series counts as in use for this label only.
      uint8_t state = s.seriesState;
      // The forced state makes grafSeriesName count this name as an entry, so the count is saved
      // here and put back afterwards.
      int16_t shown = grafShownCount;
      s.seriesState = 2;
      int ok = grafSeriesName(g, nullptr, i, text, nullptr, 1);
      s.seriesState = state;
      grafShownCount = shown;
      return ok;
    }
  }
}

// Linear ticks are evenly spaced: 0 to 50 in 5 steps puts tick 3 at 30. Logarithmic ticks are
// powers of the ratio: 1 to 1000 in 3 steps puts tick 2 at 1000^(2/3), or 100. Other axes return
// the index itself.
double grafAxisTickValue(const GrafAxis* a, int i) {
  if (!a) return 0.0;
  if (!isValueAxis(a)) return i;
  int m = a->majorCount > 0 ? a->majorCount : 1;
  if (a->scaleKind == GRAF_SCALE_LOG) {
    // Only tick 0 refreshes the ratio. A zero minimum would divide by zero, so the ratio is then
    // 1.
    if (i == 0) gTickSpan = a->minValue != 0.0 ? a->maxValue / a->minValue : 1.0;
    return a->minValue * std::pow(gTickSpan, static_cast<double>(i) / m);
  }
  if (i == 0) gTickSpan = a->maxValue - a->minValue;
  return a->minValue + i * gTickSpan / m;
}

int grafAxisTickLabel(GraphRec* g, const GrafAxis* a, int i, GrafStyleFormat* style, uint8_t* text) {
  GrafText local;
  if (!text) text = local;
  text[0] = text[1] = 0;
  GrafStyleFormat sf{g ? g->baseStyle : grafDefaultStyle, g ? g->baseFormat : uint16_t(0)};
  if (!g || !a) {
    if (style) *style = sf;
    return 0;
  }
  int number = -1;  // the fallback's number
  if (isValueAxis(a)) {
    int m = a->majorCount > 0 ? a->majorCount : 1;
    if (a->scaleKind == GRAF_SCALE_PERCENT) {
      grafAxisTickValue(a, i);  // keeps the span of this axis cached
      // The label comes from the tick's place on the axis, not from its limits: tick 1 of 4 passes
      // 0.25.
      grafFormatValue(nullptr, 48, -1, static_cast<double>(i) / m, text);
    } else {
      grafFormatValue(&a->labelFormat, 0, a->labelDecimals, grafAxisTickValue(a, i), text);
    }
    sf.format = a->labelFormat;
  } else if (a->axisKind == GRAF_AXIS_SERIES) {
    // Series run against the ticks. With majorCount 5, tick 0 names index 5 and tick 5 index 0;
    // when shown is 2, tick 0 names index 4 and tick 4 index 0.
    int n = a->majorCount - i - (a->shown == 2 ? 1 : 0);
    if (!isGridType(g->type)) {
      // The null legend keeps grafSeriesName out of its tick branch, which would call back into
      // this function.
      grafSeriesName(g, nullptr, n, text, &sf, 0);
    } else {
      const GrafRange* from = g->seriesNames.kind == GRAF_RANGE_HEADER ? &g->headerCol
                            : grafRangeValid(&g->seriesNames)          ? &g->seriesNames
                                                                       : nullptr;
      if (from) grafSeriesLabel(from, n, text, &sf);
      if (!from || text[0] == 0) number = n + 1;
    }
  } else {
    grafSeriesLabel(&g->categories, i, text, &sf);
    if (text[0] == 0) number = i + 1;
  }
  if (number >= 0 || text[0] == 0) {
    numberText(text, number >= 0 ? number : i + 1);
    sf = GrafStyleFormat{g->baseStyle, g->baseFormat};
  }
  if (style) *style = sf;
  return 1;
}

// Stores the number format and text size in the axis and leaves the style selected. A value axis
// takes them from the first cell of a series plotted on it, if one is found; otherwise the base
// style stands.
int grafAxisLabelStyle(GraphRec* g, int a) {
  if (!g || a < 0 || a > 3) return 0;
  GrafAxis& ax = g->axes[a];
  if (!ax.shown) return 0;
  GrafStyleFormat sf{g->baseStyle, g->baseFormat};
  if (ax.axisKind == GRAF_AXIS_VALUE) {
    const GrafRange* from = nullptr;
    int t = g->type;
    // Takes the first series with that axisIndex, whatever its state, and gives null when there is
    // none.
    auto firstOnAxis = [g](int index, bool second) -> const GrafRange* {
      for (int s = 0; s < g->seriesCount && s < g->seriesCap && g->series; ++s)
        if (g->series[s].axisIndex == index) return second ? &g->series[s].range2 : &g->series[s].range1;
      return nullptr;
    };
    if (t >= 0 && t <= 4) from = firstOnAxis(a - 1, false);
    else if (t == 14 || t == 16 || t == 17)
      from = (a < 2 || t == 17) ? (g->series && g->seriesCap > 0 ? &g->series[0].range1 : nullptr)
                                : firstOnAxis(a - 1, true);
    GrafStyleFormat cell;
    if (from && grafSeriesStyle(from, 0, &cell)) sf = cell;
  }
  ax.labelFormat = sf.format;
  ax.labelSize = static_cast<int16_t>(sf.style.size * 20);
  grafSetTextStyle(&sf.style);
  return 1;
}

// Sets labelSize to the tallest label. The base height is stored first and stays if the axis is
// hidden or no label measures above zero.
void grafAxisLabelHeight(GraphRec* g, int a) {
  if (!g || a < 0 || a > 3) return;
  GrafAxis& ax = g->axes[a];
  ax.labelSize = g->baseHeight;
  if (!ax.shown) return;
  if (isValueAxis(&ax)) {
    grafAxisLabelStyle(g, a);
    return;
  }
  // When shown is 2 there is one label per step, otherwise one per tick with both ends: 5 steps
  // give 5 or 6 labels.
  int n = ax.shown == 2 ? ax.majorCount : ax.majorCount + 1;
  int best = 0;
  bool categories = ax.axisKind == GRAF_AXIS_CATEGORY || !grafRangeValid(&g->seriesNames);
  for (int i = 0; i < n; ++i) {
    int h = 0;
    if (categories) {
      if (grafRangeValid(&g->categories)) h = grafLabelHeight(g, &g->categories, i);
    } else {
      GrafRange cell;
      if (grafSeriesNameRange(g, i, &cell)) h = grafLabelHeight(g, &cell, 0);
    }
    if (h > best) best = h;
  }
  if (best > 0) ax.labelSize = static_cast<int16_t>(best);
}

int grafAxisLabelWidth(GraphRec* g, const GrafAxis* a) {
  if (!g || !a) return 0;
  int last = a->shown == 2 ? a->majorCount - 1 : a->majorCount;
  int widest = 0;
  for (int i = 0; i <= last; ++i) {
    GrafStyleFormat sf;
    GrafText text;
    grafAxisTickLabel(g, a, i, &sf, text);
    // A value axis is measured in the style already selected, so call grafAxisLabelStyle for it
    // first. Other labels may each have a style of their own.
    if (!isValueAxis(a)) grafSetTextStyle(&sf.style);
    int w = grafTextWidth(text);
    if (w > widest) widest = w;
  }
  return widest;
}

// Half the label size, plus half a tick length for each tickStyle above 1: size 200, tick length
// 120 and style 3 give 100 + 2 * 60 = 220.
int grafAxisLabelPitch(const GrafAxis* a) {
  if (!a) return 0;
  int half = a->labelSize >> 1;
  if (a->shown == 2 && !a->manualScale) return half;
  if (a->tickStyle > 1) half += (a->tickStyle - 1) * (a->tickLength >> 1);
  return half;
}

namespace {
// Depends on the selected font, so size and draw a label box under the same text style. A zero
// divisor gives the fixed margin of 20.
int labelMargin(const GraphRec* g) {
  if (g->labelMarginDiv == 0) return 20;
  return (grafFontLeading() + grafFontHeight() + grafFontDescent()) * 20 / g->labelMarginDiv;
}
}  // namespace

void grafLabelBoxSize(const GraphRec* g, int16_t* height, int16_t* width, const uint8_t* text) {
  int w = grafTextWidth(text), h = grafFontHeight();
  if (g && grafBoxShows(&g->labelBox)) {
    int m = labelMargin(g);
    int16_t mg[4];
    grafBoxMargins(&g->labelBox, mg);
    w += 2 * m + mg[1] + mg[3];
    h += 2 * m + mg[0] + mg[2];
  }
  if (height) *height = static_cast<int16_t>(h);
  if (width) *width = static_cast<int16_t>(w);
}

// p is the anchor the flags refer to, not always a corner of the box. With measureOnly nothing is
// drawn and the result is 1.
int grafLabelBoxDraw(const GraphRec* g, GraphPoint p, int flags, const uint8_t* text, int measureOnly) {
  if (!g) return 0;
  if (!grafBoxShows(&g->labelBox)) return measureOnly ? 1 : grafText(p, text, flags);
  int m = labelMargin(g);
  int16_t mg[4];
  grafBoxMargins(&g->labelBox, mg);
  int W = grafTextWidth(text) + 2 * m + mg[1] + mg[3];
  int H = grafFontHeight() + 2 * m + mg[0] + mg[2];
  // The whole box is aligned, not just its text: with W 300 and p.x 1000, left is 700 for right
  // alignment and 850 for centring.
  int left = p.x - (flags & GRAF_TEXT_RIGHT ? W : flags & GRAF_TEXT_CENTRE ? W / 2 : 0);
  int bottom = p.y - (flags & GRAF_TEXT_CAP ? H : flags & GRAF_TEXT_HALF ? H / 2 : 0);
  if (measureOnly) return 1;
  GraphRect R{static_cast<int16_t>(bottom), static_cast<int16_t>(left), static_cast<int16_t>(bottom + H),
              static_cast<int16_t>(left + W)};
  int ok = grafGroupBegin();
  // The results are joined with &= rather than &&, so a failed step doesn't skip the later ones
  // and the group is still closed.
  ok &= grafBoxDraw(&g->labelBox, &R);
  GraphPoint at{static_cast<int16_t>(bottom + mg[0] + m), static_cast<int16_t>(left + mg[1] + m)};
  ok &= grafText(at, text, 0);
  ok &= grafGroupEnd();
  return ok;
}
