// The graph engine's entry: start puts the font table, the device and the
// drawing driver into known states; layout derives the series, checks the
// data, places the graph box, the titles and the legend and hands the plot
// area to the chart module of the type; draw paints the boxes, titles and
// legend and calls the module. A type whose module is not registered draws
// as the types without one: boxes, titles and legend.
#include <algorithm>

#include "graph/axes.h"
#include "graph/chart2d.h"
#include "graph/engine.h"
#include "graph/helpers.h"
#include "graph/label.h"
#include "graphics/cgm/cgm.h"

namespace {
// Types 18 to 20 go without series splitting, the series and point count checks and the legend's
// layout; their data is still parsed.
bool noLegendLayout(int t) { return t == GRAF_TYPE_WIRE || t == GRAF_TYPE_CONTOUR || t == GRAF_TYPE_SURFACE; }
// For these types a single point is refused with GRAF_MSG_NO_DATA, while type 0, for one, passes
// with one point.
bool needsTwoPoints(int t) { return t == 1 || t == 2 || t == 6 || t == 7 || t == GRAF_TYPE_XY_LINE || t == GRAF_TYPE_POLAR; }
bool noModule(int t) { return t == 13 || t == 15 || t == GRAF_TYPE_TITLES; }

const uint32_t kBlack = 0x01000000, kWhite = 0x01FFFFFF;

// Places a measured title of the given size at x by its alignment.
void alignTitle(GrafTitle* t, const GraphRect& plot, int w) {
  // With plot.left 100, plot.right 1100 and w 200, left gives 100, right 900 and centre (100 +
  // 1100 - 200) / 2 = 500, which leaves 400 on both sides.
  switch (t->align) {
    case GRAF_ALIGN_LEFT: t->placed.left = plot.left; break;
    case GRAF_ALIGN_RIGHT: t->placed.left = s16(plot.right - w); break;
    case GRAF_ALIGN_CENTRE: t->placed.left = s16((plot.left + plot.right - w) / 2); break;
    default: return;  // the horizontal placement stays as it was
  }
  t->placed.right = s16(t->placed.left + w);
}

// The driver's state after start: what start sent is what the device has.
void driverStarted(const GraphRect& out) {
  // The reset must come first, because it marks everything as unknown; the values set below it
  // then have to match the device calls in grafStart one for one. A mismatch would make the driver
  // skip an attribute the device does not have.
  grafDriverReset();
  // GraphPoint holds y before x, hence bottom before left and top before right.
  GraphPoint p0{out.bottom, out.left}, p1{out.top, out.right};
  grafSetDeviceWindow(p0, p1);
  grafSetWorldWindow(p0, p1);
  GrafDriver& d = grafDrv;
  d.clipRect = out;
  d.clipDepth = 0;
  d.pathOpen = 0;
  d.wantLine = GrafLineSpec{kBlack, 0, 5};
  // Half of the line width 5, rounded down.
  d.halfWidth = 2;
  d.lineVisible = 1;
  d.devLine = d.devEdge = GrafDevLine{5, 0, 1};
  d.lineInStep = 1;
  d.edgeVisible = 1;
  d.wantFill = GrafFillSpec{kWhite, 0};
  // White as colour, solid interior and black behind, as sent by cgiFillColour, cgiInteriorStyle
  // and cgiAuxColour.
  d.devFill = GrafDevFill{0xFFFFFF, 1, 0};
  d.mode = 3;
  d.fontSelected = 0;
  d.cachedSize = -1;
}
}  // namespace

void grafBaseStyle(GraphRec* g) {
  if (!g) return;
  // Defaults (black, 12 points, font 1) where the cell has no style.
  GrafStyleFormat sf;
  grafCellStyle(&g->dataBody, 0, 0, &sf);
  g->baseStyle = sf.style;
  g->baseFormat = sf.format;
  // The style has to be selected before grafFontHeight is asked, since that call takes no style of
  // its own.
  grafSetTextStyle(&g->baseStyle);
  g->baseHeight = s16(grafFontHeight());
}

int grafStart(const GraphRect* out) {
  if (!out) return 0;
  if (!gfxFontTableLoad()) return 0;
  const CgiOpTable& t = cgiLive;
  if (!t.cgiBeginBody(0) || !t.cgiColourMode(1)) return 0;
  // CgiRect takes left before bottom, the reverse of GraphRect, so the fields are passed by name
  // and not copied as a block.
  CgiRect extent{out->left, out->bottom, out->right, out->top};
  if (!t.cgiVdcExtent(&extent, 1, 0)) return 0;
  const ColourRec black{0, 0, 0, 1, 0}, white{255, 255, 255, 1, 0};
  // Each chain stops at the first call that fails, and grafDrv is left untouched then:
  // driverStarted runs only after the whole set has been accepted.
  if (!t.cgiLineType(1) || !t.cgiLineWidth(5) || !t.cgiLineColour(&black)) return 0;
  if (!t.cgiEdgeType(1) || !t.cgiEdgeWidth(5) || !t.cgiEdgeColour(&black) || !t.cgiEdgeVisibility(1)) return 0;
  if (!t.cgiFillColour(&white) || !t.cgiAuxColour(&black) || !t.cgiTransparency(0)) return 0;
  if (!t.cgiInteriorStyle(1) || !t.cgiHatchIndex(0)) return 0;
  // 240 units are 12 points at 20 units to the point.
  if (!t.cgiCharHeight(240) || !t.cgiTextColour(&black)) return 0;
  driverStarted(*out);
  grafSplineReset();
  return 1;
}

int grafLayout(GraphRec* g) {
  if (!g) return 0;
  // The record itself is changed, so the rest of layout and the later draw see type 0, and only
  // wasType21 still tells that the bars were asked for as type 21.
  if (g->type == GRAF_TYPE_HBAR) {
    g->type = 0;
    g->wasType21 = 1;
  }
  int t = g->type;
  if (((t >= 5 && t <= 9) || t == GRAF_TYPE_HLC) && g->barWidth > 100) g->barWidth = 100;
  if (g->view.elevation < 0) g->view.elevation = 0;
  if (!noLegendLayout(t)) {
    grafSeriesSplit(g);
    grafSeriesCompact(g);
  }
  if (t != GRAF_TYPE_TITLES && !grafParseData(g, GRAF_PARSE_HEADERS | GRAF_PARSE_SERIES)) {
    // A message already in the record is kept, and the general one fills in only where there is
    // none.
    if (!g->error) g->error = GRAF_MSG_NO_DATA;
    return 0;
  }
  if (!noLegendLayout(t) && t != GRAF_TYPE_TITLES &&
      (g->seriesCount < 1 || g->pointCount < 1 || (g->pointCount < 2 && needsTwoPoints(t)))) {
    g->error = GRAF_MSG_NO_DATA;
    return 0;
  }
  grafBaseStyle(g);
  // Cleared once the data has passed, so that a non-zero value at the end of layout comes from the
  // steps below.
  g->error = 0;
  if (!g->layoutFixed) {
    int16_t m[4];
    grafBoxMargins(&g->graphBox, m);
    const GraphRect& o = g->outputRect;
    GraphRect& p = g->plotRect;
    // y runs upward, so margins and gap are added at bottom and left and subtracted at top and
    // right. An output of 0 to 4000 high with margins of 20 and a gap of 100 leaves 120 to 3880.
    p = GraphRect{s16(o.bottom + m[0] + g->gap), s16(o.left + m[1] + g->gap), s16(o.top - m[2] - g->gap),
                  s16(o.right - m[3] - g->gap)};
    g->tooSmall = small(p);
    GrafSize size{0, 0};
    bool measured = !g->tooSmall && grafTextBlock(GRAF_BLOCK_MEASURE, &g->titleTop, &size, t != GRAF_TYPE_TITLES);
    if (!measured) size = GrafSize{0, 0};
    if (t == GRAF_TYPE_TITLES) {
      // Centres the text block in height: bottom 100, top 1100 and height 200 give 100 + (1000 -
      // 200) / 2 = 500, and the top, taken from the new bottom, becomes 700.
      p.bottom = s16(p.bottom + (p.top - p.bottom - size.height) / 2);
      p.top = s16(p.bottom + size.height);
      g->titleTop.placed = p;
      return 1;
    }
    if (measured) {
      GrafTitle& tt = g->titleTop;
      alignTitle(&tt, p, size.width);
      tt.placed.top = p.top;
      tt.placed.bottom = s16(p.top - size.height);
      // The plot gives up the title's height and one gap: a top of 3880 with a title 300 high and
      // a gap of 100 falls to 3480. The bottom title is then measured against what remains.
      p.top = s16(tt.placed.bottom - g->gap);
      g->tooSmall = small(p);
    }
    if (!g->tooSmall && grafTextBlock(GRAF_BLOCK_MEASURE, &g->titleBottom, &size, 1)) {
      GrafTitle& tb = g->titleBottom;
      alignTitle(&tb, p, size.width);
      tb.placed.bottom = p.bottom;
      tb.placed.top = s16(p.bottom + size.height);
      p.bottom = s16(tb.placed.top + g->gap);
      g->tooSmall = small(p);
    }
    if (!noLegendLayout(t)) grafLegend(GRAF_OP_LAYOUT, g);
  }
  // Tested again because the legend may have taken room, and because a fixed layout has not been
  // tested at all yet.
  g->tooSmall = small(g->plotRect);
  if (g->tooSmall) {
    // Without room the plot takes the whole output rectangle; a fixed layout keeps the rectangles
    // it came with.
    if (!g->layoutFixed) g->titleTop.placed = g->plotRect = g->outputRect;
    g->dataRect = g->plotRect;
  }
  // Done before the module's layout, so no axis carries its shown value over from an earlier run.
  for (GrafAxis& a : g->axes) a.shown = 0;
  if (!noModule(t)) grafModuleCall(GRAF_OP_LAYOUT, g);
  return g->error ? 0 : 1;
}

int grafDraw(GraphRec* g) {
  if (!g || g->error) return 0;
  grafGroupBegin();
  if (!g->layoutFixed) {
    if (g->tooSmall) {
      // A style byte of 0 means no fill. A graph that is too small gets this background only,
      // without border, titles or legend.
      if ((g->graphBox.fillColour >> 24) != 0) {
        grafSetFill(g->graphBox.fillColour, g->graphBox.fillBack);
        grafRectFill(&g->outputRect);
      }
    } else {
      grafBoxDraw(&g->graphBox, &g->outputRect);
      if (g->type == GRAF_TYPE_TITLES) {
        grafTextBlock(GRAF_BLOCK_DRAW, &g->titleTop, nullptr, 0);
        // Only the outer group is open here, so one end is enough; the normal path opens a second
        // around the plot and closes both.
        grafGroupEnd();
        return 1;
      }
      grafTextBlock(GRAF_BLOCK_DRAW, &g->titleTop, nullptr, 1);
      grafTextBlock(GRAF_BLOCK_DRAW, &g->titleBottom, nullptr, 1);
      grafLegend(GRAF_OP_DRAW, g);
    }
  }
  grafGroupBegin();
  grafBoxDraw(&g->plotBox, &g->plotRect);
  if (!noModule(g->type)) grafModuleCall(GRAF_OP_DRAW, g);
  grafGroupEnd();
  grafGroupEnd();
  // The module reports a failure while drawing through error, not through its return value, which
  // is ignored.
  return g->error ? 0 : 1;
}

int grafEnd() { return 1; }

int grafMain(int op, void* arg) {
  switch (op) {
    case GRAF_MAIN_START: return grafStart(static_cast<const GraphRect*>(arg));
    case GRAF_MAIN_LAYOUT: return grafLayout(static_cast<GraphRec*>(arg));
    case GRAF_MAIN_DRAW: return grafDraw(static_cast<GraphRec*>(arg));
    case GRAF_MAIN_END: return grafEnd();
    default: return 1;
  }
}
