// The graph legend: a symbol and a name for each series shown, in rows and
// columns on one side of the plot, or for surface, contour and wireframe
// charts a colour scale of the value bands. Layout takes the legend's room
// from the plot area; draw paints the box, the symbols and the texts.
#include <algorithm>

#include "graph/axes.h"
#include "graph/engine.h"
#include "graph/helpers.h"
#include "graph/label.h"

namespace {
// Takes left, bottom, right, top, while GraphRect stores bottom, left, top, right. Each side is
// held to 16 bits.
GraphRect rect(int left, int bottom, int right, int top) { return GraphRect{s16(bottom), s16(left), s16(top), s16(right)}; }
bool bit(unsigned word, int n) { return (word >> n & 1u) != 0; }

// Margins (bottom, left, top, right) as ints.
struct Margins {
  int b, l, t, r;
};

// The box's margins and the entry unit on every side, when the box shows.
Margins boxRoom(const GrafLegend& L, int u) {
  // Without a visible box the entry unit is dropped too, so the entries reach the edge of the
  // legend's area.
  if (!grafBoxShows(&L.box)) return Margins{0, 0, 0, 0};
  int16_t m[4];
  grafBoxMargins(&L.box, m);
  return Margins{m[0] + u, m[1] + u, m[2] + u, m[3] + u};
}

void shrink(GraphRect* W, const Margins& m) {
  *W = rect(W->left + m.l, W->bottom + m.b, W->right - m.r, W->top - m.t);
}

int baseSize(const GraphRec* g) { return g->baseStyle.size; }

// On entry W is the area on offer, on return the inner rectangle of the scale; m collects the room
// around it. Unless the layout is fixed, the plot area is cut back by the legend and the gap.
void colourScaleLayout(GraphRec* g, GraphRect* W, Margins* m) {
  GrafLegend& L = g->legend;
  bool fixed = g->layoutFixed != 0;
  int base = baseSize(g), u = base * 20, half = u / 2;
  L.symbolWidth = s16(u);
  *m = boxRoom(L, u);
  shrink(W, *m);
  GrafAxis* y = &g->axes[GRAF_AXIS_Y];
  // Has to come before the labels are measured, since it may change majorCount and the limits they
  // are made from.
  grafLegendScaleAxis(g, y, pt(W->left, W->bottom), pt(W->right, W->top));
  grafSetTextStyle(&g->baseStyle);
  L.scaleVertical = 0;
  int T = 0, last = 0;
  // Bands have one more bound than their number, hence <=. Starting at 0 also renews the cached
  // tick span.
  for (int j = 0; j <= y->majorCount; ++j) {
    GrafText text;
    GrafStyleFormat sf;
    grafSeriesName(g, &L, j, text, &sf, 0);
    last = grafTextWidth(text);
    T = std::max(T, last);
  }
  L.lastTextWidth = s16(last);
  int t;
  if (L.legendPos >= 2) {
    // With 5 bands, a widest text of 400 and a unit of 200, level labels need 5 * 600 = 3000. In
    // less width they are turned upright, and the depth of the text row becomes a text width.
    if (W->right - W->left < y->majorCount * (T + u)) {
      W->left = s16(W->left + base * 10);
      W->right = s16(W->right - base * 10);
      L.scaleVertical = 1;
      t = L.lastTextWidth;
    } else {
      // Labels are centred on the band bounds, so the end ones stick out by half their width. The
      // scale shrinks by that much and the margins grow by it, so the placed box still covers
      // them.
      W->left = s16(W->left + T / 2);
      W->right = s16(W->right - T / 2);
      m->l += T / 2;
      m->r += T / 2;
      t = u;
    }
    if (fixed) {
      // A fixed rectangle keeps its size and the symbols take what the gap and text leave: 800
      // high, less 100 and 200, gives 500.
      L.symbolWidth = s16(W->top - W->bottom - half - t);
    } else if (L.legendPos == 2) {
      W->top = s16(W->bottom + half + u + t);
      g->plotRect.bottom = s16(W->top + m->t + g->gap);
    } else {
      W->bottom = s16(W->top - half - t - u);
      g->plotRect.top = s16(W->bottom - m->b - g->gap);
    }
  } else {
    // The first and last labels are centred on the ends of the scale, so half a unit is kept free
    // above and below.
    W->bottom = s16(W->bottom + half);
    W->top = s16(W->top - half);
    m->b += half;
    m->t += half;
    t = T;
    if (fixed) {
      L.symbolWidth = s16(W->right - W->left - half - t);
    } else if (L.legendPos == 0) {
      W->right = s16(W->left + half + u + t);
      g->plotRect.left = s16(W->right + m->r + g->gap);
    } else {
      W->left = s16(W->right - half - t - u);
      g->plotRect.right = s16(W->left - m->l - g->gap);
    }
  }
}

// Measures the entries in use, finds a grid of rows and columns that fits, then stores the steps
// seriesDraw places entries by. The plot area is cut only when the layout isn't fixed.
void seriesLayout(GraphRec* g, GraphRect* W, Margins* m) {
  GrafLegend& L = g->legend;
  bool fixed = g->layoutFixed != 0;
  if (fixed) grafParseData(g, GRAF_PARSE_SERIES);
  int count = 0, largest = 0, textW = 0, lineW = 0, last = 0;
  grafShownCount = 0;
  for (int i = 0; i < g->seriesCount; ++i) {
    GrafText text;
    GrafStyleFormat sf;
    // Selecting the style here matters, because the width below is measured in the entry's own
    // font. Series not in use take no room.
    if (!grafSeriesName(g, &L, i, text, &sf, 1)) continue;
    ++count;
    largest = std::max<int>(largest, sf.style.size);
    last = grafTextWidth(text);
    textW = std::max(textW, last);
    if (i < g->seriesCap) lineW = std::max<int>(lineW, g->series[i].lineWidth);
  }
  L.entryCount = s16(count);
  L.lastTextWidth = s16(last);
  int u = largest * 20, half = u / 2;
  *m = boxRoom(L, u);
  shrink(W, *m);
  // Line symbols are at least nine times as long as the thickest line is wide: width 30 and unit
  // 200 give 270.
  int s = L.legendKind == 1 ? std::max(u, 9 * lineW) : u;
  L.symbolWidth = s16(s);
  L.symbolHeight = s16(u);
  int entry = s + half + textW;
  if (L.legendPos >= 2) {
    int A = W->right - W->left;
    int rows = 1, columns;
    // Adds rows until the columns stand at least one unit apart. For 7 entries of 1000 in 5000
    // with unit 200, one row overflows; two rows make 4 columns with gaps of 333. A single column
    // ends the search even if it is too wide.
    for (;;) {
      columns = (count - 1) / rows + 1;
      if (columns <= 1 || (A - entry * columns) / (columns - 1) >= u) break;
      ++rows;
    }
    L.rows = s16(rows);
    L.columns = s16(columns);
    // Fewer than four columns are drawn together in the middle, one unit apart: two entries of
    // 1000 in 5000 with unit 200 move each side in by 1400, leaving 2200.
    if (columns < 4 && !fixed) {
      int in = (A + u - columns * (entry + u)) / 2;
      W->left = s16(W->left + in);
      W->right = s16(W->right - in);
    }
    int H = (u + half) * (rows - 1) + u;
    if (!fixed) {
      if (L.legendPos == 2) {
        W->top = s16(W->bottom + H);
        g->plotRect.bottom = s16(W->top + m->t + g->gap);
      } else {
        W->bottom = s16(W->top - H);
        g->plotRect.top = s16(W->bottom - m->b - g->gap);
      }
    }
  } else {
    int A = W->top - W->bottom;
    int columns = 1, rows;
    // The same search with rows and columns exchanged, except that half a unit between rows is
    // enough. Ten entries in 2000 with unit 200 go from one column to two, with 5 rows and gaps of
    // 250.
    for (;;) {
      rows = (count - 1) / columns + 1;
      if (rows <= 1 || (A - u * rows) / (rows - 1) >= half) break;
      ++columns;
    }
    L.rows = s16(rows);
    L.columns = s16(columns);
    // Up to three rows that would stand more than a unit apart are closed up around the middle: 3
    // rows in 2000 with unit 200 move each end in by 500. A single row is centred even in a fixed
    // layout.
    if (rows <= 1 || (rows < 4 && !fixed && (A - u * rows) / (rows - 1) > u)) {
      int in = (A + u - 2 * u * rows) / 2;
      W->bottom = s16(W->bottom + in);
      W->top = s16(W->top - in);
    }
    int E = entry + u;
    if (!fixed) {
      if (L.legendPos == 1) {
        W->left = s16(W->right + u - E * columns);
        g->plotRect.right = s16(W->left - m->l - g->gap);
      } else {
        W->right = s16(W->left + E * columns - u);
        g->plotRect.left = s16(W->right + m->r + g->gap);
      }
    }
  }
  int rows = std::max<int>(L.rows, 1), columns = std::max<int>(L.columns, 1);
  if (columns == 1) {
    // With one column this is the x of the entry's left edge, not a step; seriesDraw makes the
    // same distinction.
    L.columnStep = s16(((W->left + W->right) >> 1) - (entry >> 1));
  } else {
    // The widest text of the entries in the last column.
    int lastW = 0, n = 0, from = rows * (columns - 1);
    for (int i = 0; i < g->seriesCount; ++i) {
      GrafText text;
      GrafStyleFormat sf;
      if (!grafSeriesName(g, &L, i, text, &sf, 1)) continue;
      // Entries fill column by column, so with 2 rows and 4 columns the last column starts after
      // entry 6.
      if (++n > from) lastW = std::max(lastW, grafTextWidth(text));
    }
    // Spaces the columns so that the widest text of the last one ends at the right edge: 4600 less
    // 200, 100 and 700, over 3 steps, gives 1200.
    L.columnStep = s16((W->right - W->left - s - half - lastW) / (columns - 1));
  }
  // One row stores the y of its centre instead of a step. Otherwise it is the distance between row
  // centres: 800 high with unit 200 and 3 rows gives 300.
  L.rowStep = s16(rows == 1 ? (W->bottom + W->top) >> 1 : (W->top - W->bottom - u) / (rows - 1));
}

// A zero top byte in the edge colour means no edge, and only the fill is drawn.
void fillAndEdge(const GraphSeriesAttr& s, const GraphRect& r) {
  grafSetFill(s.fill, s.fillBack);
  if ((s.edge >> 24) != 0) {
    grafSetLine(s.edge, s.edgeBack, static_cast<uint16_t>(s.edgeWidth));
    grafRectFillEdge(&r);
  } else {
    grafRectFill(&r);
  }
}

void seriesLine(const GraphSeriesAttr& s) { grafSetLine(s.line, s.lineBack, static_cast<uint16_t>(s.lineWidth)); }

void colourScaleDraw(GraphRec* g) {
  GrafLegend& L = g->legend;
  grafSetTextStyle(&g->baseStyle);
  GrafAxis* y = &g->axes[GRAF_AXIS_Y];
  int N = std::max<int>(y->majorCount, 1);
  // The loops below read series[0] to series[N], one attribute per bound, so N + 1 are needed. If
  // they can't be had, no scale is drawn.
  if (!grafSeriesReserve(g, N + 1)) return;
  grafBandColours(g, N);
  const GraphRect& in = L.inner;
  int base = baseSize(g), sw = L.symbolWidth;
  bool boxes = L.legendKind == 5;
  if (L.legendPos >= 2) {
    int y0 = in.top - sw, y1 = in.top, ly = y0 - base * 10;
    for (int j = 0; j <= N; ++j) {
      // Each bound is worked out from the left edge, so rounding doesn't add up and neighbouring
      // bands share a bound: 1000 in 3 bands gives 0, 333, 666, 1000.
      int x = in.left + j * (in.right - in.left) / N;
      int next = in.left + (j + 1) * (in.right - in.left) / N;
      GrafText text;
      GrafStyleFormat sf;
      grafSeriesName(g, &L, j, text, &sf, 1);
      if (L.scaleVertical) grafTextUp(pt(x, ly), text, GRAF_TEXT_RIGHT | GRAF_TEXT_HALF);
      else grafText(pt(x, ly), text, GRAF_TEXT_CENTRE | GRAF_TEXT_CAP);
      const GraphSeriesAttr& s = g->series[j];
      if (!boxes) {
        seriesLine(s);
        if (L.scaleVertical) grafLine(pt(x, y0), pt(x, y1));
        else grafLine(pt(x - sw / 2, (y0 + y1) / 2), pt(x + sw / 2, (y0 + y1) / 2));
      } else if (j < N) {
        fillAndEdge(s, rect(x, y0, next, y1));
      }
    }
  } else {
    int x0 = in.left, x1 = in.left + sw, lx = x1 + base * 10;
    for (int j = 0; j <= N; ++j) {
      // Bands climb from the bottom, so tick 0 is the lowest.
      int yj = in.bottom + j * (in.top - in.bottom) / N;
      int next = in.bottom + (j + 1) * (in.top - in.bottom) / N;
      GrafText text;
      GrafStyleFormat sf;
      grafSeriesName(g, &L, j, text, &sf, 1);
      grafText(pt(lx, yj), text, GRAF_TEXT_HALF);
      const GraphSeriesAttr& s = g->series[j];
      if (!boxes) {
        seriesLine(s);
        grafLine(pt(x0, yj), pt(x1, yj));
      } else if (j < N) {
        fillAndEdge(s, rect(x0, yj, x1, next));
      }
    }
  }
}

void seriesDraw(GraphRec* g) {
  GrafLegend& L = g->legend;
  int rows = std::max<int>(L.rows, 1), columns = std::max<int>(L.columns, 1);
  int sw = L.symbolWidth, sh = L.symbolHeight;
  int n = 0;
  for (int i = 0; i < g->seriesCount && i < g->seriesCap; ++i) {
    GrafText text;
    GrafStyleFormat sf;
    if (!grafSeriesName(g, &L, i, text, &sf, 1)) continue;
    // Entries run down a column before the next begins: with 2 rows, the fifth entry (n = 4) goes
    // to column 2, row 0, both counted from 0.
    int f = n / rows, k = n % rows;
    ++n;
    if (f >= columns) break;
    int x = columns == 1 ? L.columnStep : L.inner.left + f * L.columnStep;
    // y is the centre of the entry. Rows count down from the top, and a single row uses its stored
    // centre.
    int y = rows == 1 ? L.rowStep : L.inner.top - k * L.rowStep - sh / 2;
    grafGroupBegin();
    const GraphSeriesAttr& s = g->series[i];
    int kind = L.legendKind;
    // In this mixed kind each series picks its own symbol: a line when plotAs is 1, otherwise a
    // filled box.
    if (kind == 3) kind = s.plotAs == 1 ? 1 : 2;
    GraphPoint middle = pt(x + sw / 2, y);
    if (kind == 1) {
      seriesLine(s);
      int start = x + ((s.line >> 24) == 2 ? s.lineWidth / 2 : 0);
      grafLine(pt(start, y), pt(x + sw, y));
      if (g->type != GRAF_TYPE_HLC && (s.marker >> 24) != 0) {
        GrafMarker mk{s.marker, s.markerWidth, s.markerSize};
        grafMarker(&mk, middle);
      }
    } else if (kind == 2) {
      fillAndEdge(s, rect(x, y - sh / 2, x + sw, y + sh / 2));
    } else if (kind == 4) {
      // The automatic shape follows the series index, not the entry number, so it doesn't change
      // when an earlier series is left out.
      GrafMarker mk{grafAutoMarker(s.marker, i), s.markerWidth, s.markerSize};
      grafMarker(&mk, middle);
    }
    grafSetTextStyle(&sf.style);
    grafText(pt(x + sw + sh / 2, y), text, GRAF_TEXT_HALF);
    grafGroupEnd();
  }
}
}  // namespace

// The result picks the symbol: 0 no legend, 1 lines, 2 filled boxes, 3 lines or boxes by series, 4
// markers, 5 a scale of filled bands, 6 a scale of coloured lines.
int grafLegendKind(const GraphRec* g) {
  if (!g) return 0;
  unsigned f = g->surfaceFlags, f2 = g->surfaceFlags2;
  switch (g->type) {
    case 1:
    case GRAF_TYPE_HLC:
    case GRAF_TYPE_XY_LINE:
    case GRAF_TYPE_POLAR: return 1;
    case 4: return 3;
    case GRAF_TYPE_XY: return 4;
    case GRAF_TYPE_WIRE:
      if (!bit(f, 2)) return 0;
      if (bit(f2, 1)) return 5;
      return (f2 & 0x0C) != 0 ? 6 : 0;
    case GRAF_TYPE_CONTOUR:
      if (bit(f2, 1)) return 5;
      return bit(f2, 3) ? 6 : 5;
    case GRAF_TYPE_SURFACE: {
      int kind;
      if (bit(f, 0) && bit(f2, 0)) kind = 5;
      else if (!bit(f, 2) || (bit(f, 0) && bit(f, 3))) kind = 0;
      else kind = bit(f2, 1) ? 5 : bit(f2, 3) ? 6 : 0;
      // A surface left without a legend by the tests above still gets the line scale when bit 2 of
      // surfaceFlags2 is set.
      if (kind == 0 && bit(f2, 2)) kind = 6;
      return kind;
    }
    default: return 2;
  }
}

// The label format is set back to the base format even when the scale itself is kept, as it is for
// a manual scale.
void grafLegendScaleAxis(GraphRec* g, GrafAxis* a, GraphPoint p0, GraphPoint p1) {
  if (!g || !a) return;
  a->labelFormat = g->baseFormat;
  if ((g->type != GRAF_TYPE_CONTOUR && a->labelMode >= 2) || a->manualScale) return;
  bool log = a->scaleKind == GRAF_SCALE_LOG && (a->axisKind == GRAF_AXIS_VALUE || a->manualScale);
  if (!log) {
    int base = std::max<int>(g->baseStyle.size, 1);
    int pos = g->legend.legendPos;
    // Allows one band per 80 base sizes across or 40 upwards: at size 10, a length of 4000 gives 5
    // or 10. The count is held to 1 to 256.
    int n = pos >= 2 ? (p1.x - p0.x) / (base * 80) : (p1.y - p0.y) / (base * 40);
    a->majorCount = static_cast<int16_t>(std::clamp(n, 1, 256));
  }
  grafAutoScale(g, a);
}

int grafLegendLayout(GraphRec* g) {
  if (!g) return 1;
  GrafLegend& L = g->legend;
  if (g->layoutFixed) grafBaseStyle(g);
  L.legendKind = static_cast<uint8_t>(grafLegendKind(g));
  if (L.legendKind == 0 || L.legendPos == 5 || (g->tooSmall && !g->layoutFixed)) return 1;
  // A fixed layout works inside the rectangle already placed; otherwise the legend takes its room
  // from the plot area, so this must run before the plot itself is laid out.
  GraphRect W = g->layoutFixed ? L.placed : g->plotRect;
  Margins m{0, 0, 0, 0};
  if (L.legendKind >= 5) colourScaleLayout(g, &W, &m);
  else seriesLayout(g, &W, &m);
  L.inner = W;
  // Adds back the margins taken off in shrink, with any overhang of labels, to get the outer box.
  L.placed = rect(W.left - m.l, W.bottom - m.b, W.right + m.r, W.top + m.t);
  return 1;
}

// Relies on the kind, rectangles and steps stored by grafLegendLayout. The box is painted first so
// that symbols and texts lie on top of it.
int grafLegendDraw(GraphRec* g) {
  if (!g) return 1;
  GrafLegend& L = g->legend;
  if (L.legendKind == 0 || L.legendPos == 5 || (g->tooSmall && !g->layoutFixed) || g->error) return 1;
  grafGroupBegin();
  if (grafBoxShows(&L.box)) grafBoxDraw(&L.box, &L.placed);
  if (L.legendKind >= 5) colourScaleDraw(g);
  else seriesDraw(g);
  grafGroupEnd();
  return 1;
}

int grafLegend(int op, GraphRec* g) {
  if (op == GRAF_OP_LAYOUT) return grafLegendLayout(g);
  if (op == GRAF_OP_DRAW) return grafLegendDraw(g);
  return 1;
}

// The top byte is the shape and zero asks for an automatic one; the low 24 bits stay as they are.
// Index 0 gives shape 1 and index 10 shape 11; 11 to 14 wrap to 1 to 4, and 15 starts again at 1.
uint32_t grafAutoMarker(uint32_t colour, int i) {
  int shape = static_cast<int>(colour >> 24);
  if (shape == 0) {
    shape = i % 15 + 1;
    if (shape > 11) shape = (shape - 1) % 11 + 1;
  }
  return (colour & 0xFFFFFF) | static_cast<uint32_t>(shape) << 24;
}
