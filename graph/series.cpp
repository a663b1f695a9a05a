// Series from the data block: which row and column of the chosen block are
// headings, which cell is the title, how many series there are and which cells
// each takes; and the series array itself (growing, splitting series shown
// twice, dropping removed ones) and the cell that holds a series' name.
// Counts are checked before they size an allocation.
#include <cstring>

#include "core/mem.h"
#include "graph/data.h"

namespace {

bool isText(const GrafRange* r, int i, int j) { return grafCellKind(r, i, j) == 2; }
void clear(GrafRange* r) { r->kind = GRAF_RANGE_NONE; }

bool isXyFamily(int t) { return t == 14 || t == 16 || t == 17; }
bool isGridFamily(int t) { return t == 18 || t == 19 || t == 20; }
bool isHlcFamily(int t) { return t == 12 || t == 13 || t == 15; }

int parseHeaders(GraphRec* g) {
  const GrafRange* b = &g->dataBlock;
  int rows = grafRangeRows(b), cols = grafRangeCols(b);
  GrafRange* title = &g->titleTop.text;
  if (isText(b, 0, 1) && isText(b, 1, 0)) {
    grafDataSubRange(b, title, 0, 0, 0, 0);
    grafDataSubRange(b, &g->headerRow, 0, 1, 0, cols - 1);
    grafDataSubRange(b, &g->headerCol, 1, 0, rows - 1, 0);
    grafDataSubRange(b, &g->dataBody, 1, 1, rows - 1, cols - 1);
  } else if (!isText(b, 0, 0)) {
    clear(title), clear(&g->headerRow), clear(&g->headerCol);
    grafDataSubRange(b, &g->dataBody, 0, 0, rows - 1, cols - 1);
  } else if (isText(b, 0, 1)) {
    clear(title), clear(&g->headerCol);
    grafDataSubRange(b, &g->headerRow, 0, 0, 0, cols - 1);
    grafDataSubRange(b, &g->dataBody, 1, 0, rows - 1, cols - 1);
  } else {
    clear(title), clear(&g->headerRow);
    grafDataSubRange(b, &g->headerCol, 0, 0, rows - 1, 0);
    grafDataSubRange(b, &g->dataBody, 0, 1, rows - 1, cols - 1);
  }
  return 1;
}

bool seriesHave(const GraphRec* g, bool second, bool third) {
  for (int s = 0; s < g->seriesCount && s < g->seriesCap; ++s) {
    if (second && !grafRangeValid(&g->series[s].range2)) return false;
    if (third && !grafRangeValid(&g->series[s].range3)) return false;
  }
  return true;
}

int parseSeries(GraphRec* g) {
  int mode = g->seriesMode & 3, t = g->type;
  g->stacked = g->stackMode == 1 ? 1 : g->stackMode == 2 ? 0 : (t == 2 || t == 3);
  bool rows;
  if (isXyFamily(t)) {
    if (!mode) {
      if (seriesHave(g, true, false)) return 1;
      g->error = GRAF_MSG_NO_DATA;
      return 0;
    }
    g->valuesPerPoint = 2;
    rows = mode == 2;
  } else if (isGridFamily(t)) {
    if (!mode) return 1;
    g->valuesPerPoint = 1;
    rows = true;
  } else if (isHlcFamily(t)) {
    if (!mode) {
      if (seriesHave(g, true, true)) return 1;
      g->error = GRAF_MSG_NO_DATA;
      return 0;
    }
    g->valuesPerPoint = 3;
    rows = mode == 2;
  } else {
    if (!mode) return 1;
    g->valuesPerPoint = 1;
    rows = mode == 1 || mode == 2;
    if (mode == 1 && (t == GRAF_TYPE_PIE || t == GRAF_TYPE_PIE3D) && grafRangeRows(&g->dataBody) == 1) rows = false;
  }
  int c = grafRangeCols(&g->dataBody), r = grafRangeRows(&g->dataBody), vpp = g->valuesPerPoint;
  const GrafRange* names;
  if (rows) {
    g->seriesMode |= GRAF_SERIES_ALONG_ROWS;
    g->pointCount = static_cast<int16_t>(c);
    g->seriesCount = static_cast<int16_t>(r / vpp);
    g->categories = g->headerRow;
    names = &g->headerCol;
  } else {
    g->seriesMode &= static_cast<uint8_t>(~GRAF_SERIES_ALONG_ROWS);
    g->pointCount = static_cast<int16_t>(r);
    g->seriesCount = static_cast<int16_t>(c / vpp);
    g->categories = g->headerCol;
    names = &g->headerRow;
  }
  g->seriesNames = GrafRange{};
  if (grafRangeValid(names)) g->seriesNames.kind = GRAF_RANGE_HEADER;
  if (isGridFamily(t)) return 1;
  if (!grafSeriesReserve(g, g->seriesCount)) return 0;
  for (int s = 0; s < g->seriesCount; ++s) {
    GraphSeriesAttr& a = g->series[s];
    int e = s * vpp;
    GrafRange* ranges[3] = {&a.range1, &a.range2, &a.range3};
    for (int k = 0; k < 3; ++k) {
      clear(ranges[k]);
      if (k >= vpp) continue;
      if (rows) grafDataSubRange(&g->dataBody, ranges[k], e + k, 0, e + k, c - 1);
      else grafDataSubRange(&g->dataBody, ranges[k], 0, e + k, r - 1, e + k);
    }
  }
  return 1;
}
}  // namespace

int grafParseData(GraphRec* g, int steps) {
  if (!g) return 0;
  if ((steps & GRAF_PARSE_HEADERS) && (g->seriesMode & 3)) parseHeaders(g);
  if (steps & GRAF_PARSE_SERIES) return parseSeries(g);
  return 1;
}

int grafSeriesReserve(GraphRec* g, int n) {
  if (!g || n < 0) return 0;
  if (g->seriesCap >= n) return 1;
  if (n > GRAF_SERIES_MAX) {
    g->error = GRAF_MSG_NO_MEMORY;
    return 0;
  }
  auto* grown = static_cast<GraphSeriesAttr*>(memAllocZero(sizeof(GraphSeriesAttr) * static_cast<size_t>(n)));
  if (!grown) {
    g->error = GRAF_MSG_NO_MEMORY;
    return 0;
  }
  int old = g->series ? g->seriesCap : 0;
  if (old > 0) std::memcpy(grown, g->series, sizeof(GraphSeriesAttr) * static_cast<size_t>(old));
  memFree(&g->series);
  g->series = grown;
  for (int i = old; i < n; ++i) ssGraphSeriesInit(grown, i);
  g->seriesCap = static_cast<int16_t>(n);
  return 1;
}

// The colours of the height bands of surfaces and contour maps. Band t takes
// the fill of series t as the definition or template gives it (its series in
// turn), unless that colour is the colour of the band below it, or the
// highest band would take the lowest band's colour: then it takes the next of
// the template's colours, in its series order, that differs from both. Only
// when the template has no such colour (it has fewer than three) does a
// built-in series colour stand in. The entry above the top band (the top
// level's line in the legend) differs from the top band too. A contour line
// keeps its band's colour when it had its fill's colour.
void grafBandColours(GraphRec* g, int bands) {
  if (!g || !g->series || bands < 2 || g->seriesCap < bands + 1) return;
  const uint32_t rgb = 0xFFFFFFu;
  uint32_t own[32], spare[16];
  int n = 0, extra = 0;
  auto listed = [](const uint32_t* list, int count, uint32_t c) {
    for (int k = 0; k < count; ++k)
      if (list[k] == c) return k;
    return -1;
  };
  for (int t = 0; t <= bands && n < 32; ++t)
    if (listed(own, n, g->series[t].fill & rgb) < 0) own[n++] = g->series[t].fill & rgb;
  for (int d = 0; d < 16 && extra < 2; ++d) {
    GraphSeriesAttr builtIn{};
    ssGraphSeriesDefault(&builtIn, d);
    const uint32_t c = builtIn.fill & rgb;
    if (listed(own, n, c) < 0 && listed(spare, extra, c) < 0) spare[extra++] = c;
  }
  for (int t = 1; t <= bands; ++t) {
    GraphSeriesAttr& s = g->series[t];
    const uint32_t below = g->series[t - 1].fill & rgb, lowest = g->series[0].fill & rgb, was = s.fill & rgb;
    const bool top = t == bands - 1 && t > 1;
    auto fits = [&](uint32_t c) { return c != below && !(top && c == lowest); };
    if (fits(was)) continue;
    const int at = listed(own, n, was);
    uint32_t pick = was;
    bool found = false;
    for (int k = 1; k <= n && !found; ++k)
      if (fits(own[(at + k) % n])) pick = own[(at + k) % n], found = true;
    for (int k = 0; k < extra && !found; ++k)
      if (fits(spare[k])) pick = spare[k], found = true;
    if (!found) continue;
    if ((s.line & rgb) == was) s.line = (s.line & ~rgb) | pick;
    s.fill = (s.fill & ~rgb) | pick;
  }
}

void grafSeriesSplit(GraphRec* g) {
  if (!g || !g->series) return;
  for (int i = 0; i < g->seriesCap; ++i) {
    if (g->series[i].seriesState != 4) continue;
    int cap = g->seriesCap;
    auto* grown = static_cast<GraphSeriesAttr*>(memAlloc(sizeof(GraphSeriesAttr) * static_cast<size_t>(cap + 1)));
    if (!grown) continue;  // stays single
    g->series[i].seriesState = 2;
    std::memcpy(grown, g->series, sizeof(GraphSeriesAttr) * static_cast<size_t>(i + 1));
    grown[i + 1] = g->series[i];
    std::memcpy(grown + i + 2, g->series + i + 1, sizeof(GraphSeriesAttr) * static_cast<size_t>(cap - i - 1));
    memFree(&g->series);
    g->series = grown;
    g->seriesCap = static_cast<int16_t>(cap + 1);
    g->seriesCount = static_cast<int16_t>(g->seriesCount + 1);
    ++i;  // the copy is not split again
  }
}

void grafSeriesCompact(GraphRec* g) {
  if (!g) return;
  if (g->seriesCount > g->seriesCap) g->seriesCount = g->seriesCap;
  if (!g->series) {
    g->seriesCount = 0;
    return;
  }
  int n = g->seriesCount;
  for (int i = 0; i < n;) {
    if (g->series[i].seriesState != 3) {
      ++i;
      continue;
    }
    std::memmove(g->series + i, g->series + i + 1, sizeof(GraphSeriesAttr) * static_cast<size_t>(n - i - 1));
    --n;
  }
  g->seriesCount = static_cast<int16_t>(n);
}

int grafSeriesNameRange(GraphRec* g, int i, GrafRange* out) {
  if (!g || !out) return 0;
  *out = GrafRange{};
  const GrafRange& names = g->seriesNames;
  if (names.kind == GRAF_RANGE_NONE) return 0;
  int t = g->type;
  if (names.kind != GRAF_RANGE_HEADER) {
    int k = t == 12 ? i * 3 : isXyFamily(t) ? i * 2 : i;
    if (grafRangeCols(&names) == 1) grafDataSubRange(&names, out, k, 0, k, 0);
    else grafDataSubRange(&names, out, 0, k, 0, k);
    return 1;
  }
  if (isGridFamily(t) || i < 0 || i >= g->seriesCap || !g->series) return 1;
  const GraphSeriesAttr& s = g->series[i];
  // The cell just before a series' first cell: left of it when the series
  // runs along a row, above it otherwise.
  auto before = [g](const GrafRange* r, GrafRange* cell) {
    *cell = *r;
    bool left = grafRangeCols(r) > 1 || (grafRangeCols(r) == 1 && grafRangeRows(r) == 1 &&
                                         (g->seriesMode & GRAF_SERIES_ALONG_ROWS));
    if (left) cell->colFirst = static_cast<int16_t>(r->colFirst - 1);
    else cell->rowFirst = static_cast<int16_t>(r->rowFirst - 1);
    cell->colLast = cell->colFirst;
    cell->rowLast = cell->rowFirst;
  };
  const GrafRange* tries[3];
  int n = 0;
  if (t == 12) tries[n++] = &s.range3, tries[n++] = &s.range2;
  else if (isXyFamily(t)) tries[n++] = &s.range2;
  for (int k = 0; k < n; ++k) {
    if (!grafRangeValid(tries[k])) continue;
    GrafRange cell;
    before(tries[k], &cell);
    GrafText text;
    GrafStyleFormat sf;
    if (grafSeriesLabel(&cell, 0, text, &sf)) {
      *out = cell;
      return 1;
    }
  }
  before(&s.range1, out);
  return 1;
}
