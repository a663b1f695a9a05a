// Three-dimensional pies (type 11): each pie a flat cylinder seen at the view
// elevation. Slices are cut into pieces at 90 and 270 degrees; the pieces of
// the left and right halves are painted alternately from the back (90) to
// the front (270), so nearer faces cover farther ones. Each piece list holds
// 2 x the series count + 2 records: a slice can add two pieces to one list.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graph/chart2d.h"
#include "graph/helpers.h"
#include "graph/label.h"
#include "graph/pie.h"
#include "graphics/cgi/itrig.h"

// A call of grafPie3d draws one pie: it orders the slices, puts the two ellipses into gCyl, cuts
// the spans into the two lists, sorts them, paints them through grafPie3dPiece and adds the labels
// last. grafPie3dPiece takes its ellipses from gCyl, so it depends on grafPie3d having set them
// for the current pie. The lists are either the static arrays or allocated blocks, and
// grafPiePieceCap tells which when grafPieRelease clears them. Angles are kept in whole degrees
// and turned into tenths for the arc and trigonometric calls.
GrafPiePiece* grafPieRight;
GrafPiePiece* grafPieLeft;
int grafPiePieceCap;

namespace {

GrafPiePiece gFixedRight[GRAF_PIE_FIXED_PIECES], gFixedLeft[GRAF_PIE_FIXED_PIECES];

// The cylinder of the pie being drawn.
struct Cylinder {
  GraphRect top, bottom;
  // The ellipses are 2 * ry high, with their centres d above and d below the centre of the pie.
  int d, ry, sinE;
};
Cylinder gCyl;

int mod360(int a) { return ((a % 360) + 360) % 360; }

GraphPoint rim(const GraphRect& box, int degrees) {
  GraphPoint p{0, 0};
  grafEllipsePoint(&p, &box, degrees * 10);
  return p;
}

// The wall between two angles: the top arc forward, the bottom arc back.
// With no height to the ellipses (elevation 0) the arcs are straight lines
// between their rim points.
void wallPath(const GraphRect& top, const GraphRect& bottom, int from, int to) {
  // The end angle may lie below the start, as for the whole cylinder with 0 and -180; both sweeps
  // then change sign together.
  grafPathBegin();
  if (top.top - top.bottom > 0) {
    grafArc(&top, from * 10, (to - from) * 10);
    grafArc(&bottom, to * 10, (from - to) * 10);
  } else {
    grafMoveTo(rim(top, from));
    grafLineTo(rim(top, to));
    grafLineTo(rim(bottom, to));
    grafLineTo(rim(bottom, from));
  }
}

bool push(GrafPiePiece* list, int* n, GrafPiePiece p) {
  if (*n >= grafPiePieceCap) return false;  // cannot happen with 2n + 2 records
  list[(*n)++] = p;
  return true;
}

// Exchange sort: each position takes the smallest (ascending) or largest of
// the rest, by strict comparison.
void sortPieces(GrafPiePiece* list, int n, bool ascending) {
  for (int p = 0; p < n; ++p)
    for (int q = p + 1; q < n; ++q)
      if (ascending ? list[q].sortAngle < list[p].sortAngle : list[q].sortAngle > list[p].sortAngle)
        std::swap(list[p], list[q]);
}
}  // namespace

int grafPie3dPiece(GraphRec* g, int mode, const GrafPiePiece* piece) {
  if (!g || !piece || piece->slice < 0 || piece->slice >= seriesTotal(g)) return 0;
  const GraphSeriesAttr& s = g->series[piece->slice];
  // Hidden slices are cut and sorted like the others and dropped here, so their place stays open.
  if (s.seriesState == 0) return 0;
  GraphRect top = gCyl.top, bottom = gCyl.bottom;
  if (s.explode) {
    // The width is twice the radius, so dividing by 200 gives explode percent of the radius: 20 on
    // a width of 2000 moves the piece by 200.
    long long shift = static_cast<long long>(s.explode) * (top.right - top.left) / 200;
    // Using the middle of the slice rather than of the piece keeps the pieces of one slice
    // together. The vertical part is also scaled by sinE, as the ellipses are.
    int dx = static_cast<int>(shift * itrigCos(piece->sliceMiddle * 10) / 65536);
    int dy = static_cast<int>(shift * itrigSin(piece->sliceMiddle * 10) / 65536 * gCyl.sinE / 65536);
    for (GraphRect* b : {&top, &bottom}) {
      b->left = s16(b->left + dx), b->right = s16(b->right + dx);
      b->bottom = s16(b->bottom + dy), b->top = s16(b->top + dy);
    }
  }
  GraphPoint topC{s16((top.bottom + top.top) / 2), s16((top.left + top.right) / 2)};
  GraphPoint botC{s16((bottom.bottom + bottom.top) / 2), topC.x};
  const GrafFillSpec& shade = g->shadeColour;
  int start = piece->start, end = piece->end;
  grafGroupBegin();
  grafSetLine(s.edge, s.edgeBack, static_cast<uint16_t>(s.edgeWidth));
  grafSetFill(s.fill, s.fillBack);
  grafSectorFillEdge(&top, 10 * start, 10 * (end - start));
  if (end - start == 180 && start > -90 && start < 90 && piece->startEdge && piece->endEdge) {
    // Both radial faces lie in one plane through the centre.
    grafPathBegin();
    grafMoveTo(topC);
    grafLineTo(rim(top, start));
    grafLineTo(rim(bottom, start));
    grafLineTo(rim(bottom, end));
    grafLineTo(rim(top, end));
    grafShadedPolygonEnd(shade.colour, shade.back, 1);
  } else {
    if (piece->startEdge) {
      if (mode & 1) {
        grafPathBegin();
        grafMoveTo(topC);
        grafLineTo(rim(top, start));
        grafLineTo(rim(bottom, start));
        grafLineTo(botC);
        grafShadedPolygonEnd(shade.colour, shade.back, 1);
      } else {
        grafLine(topC, rim(top, start));
      }
    }
    if (piece->endEdge) {
      if (mode & 2) {
        grafPathBegin();
        grafMoveTo(topC);
        grafLineTo(rim(top, end));
        grafLineTo(rim(bottom, end));
        grafLineTo(botC);
        grafLineTo(topC);
        grafShadedPolygonEnd(shade.colour, shade.back, 1);
      } else {
        grafLine(topC, rim(top, end));
      }
    }
  }
  // The outer wall, where it faces the viewer (180 .. 360).
  if (start < 0) {
    wallPath(top, bottom, start, std::min(end, 0));
    grafShadedPolygonEnd(shade.colour, shade.back, 1);
  }
  if (end > 180) {
    wallPath(top, bottom, std::max(start, 180), std::min(end, 360));
    grafShadedPolygonEnd(shade.colour, shade.back, 1);
  }
  grafGroupEnd();
  return 1;
}

int grafPie3d(GraphRec* g, GraphPoint centre, int k, uint8_t* text) {
  int16_t buffer[32];
  double total = grafPieOrder(g, k, buffer);
  if (!grafPieSlices) {
    g->error = GRAF_MSG_NO_MEMORY;
    return 0;
  }
  int n = seriesTotal(g);
  if (n > GRAF_PIE_FIXED) {
    size_t cap = static_cast<size_t>(2 * n + 2);
    grafPieRight = static_cast<GrafPiePiece*>(grafChartAlloc(sizeof(GrafPiePiece) * cap));
    grafPieLeft = grafPieRight ? static_cast<GrafPiePiece*>(grafChartAlloc(sizeof(GrafPiePiece) * cap)) : nullptr;
    if (!grafPieRight || !grafPieLeft) {
      // The capacity is not set yet, so grafPieRelease could not tell that this list was
      // allocated; it is freed by hand.
      if (grafPieRight) grafChartFree(grafPieRight);
      grafPieRight = grafPieLeft = nullptr;
      grafPieRelease(g, 0);
      g->error = GRAF_MSG_NO_MEMORY;
      return 0;
    }
    grafPiePieceCap = static_cast<int>(cap);
  } else {
    grafPieRight = gFixedRight;
    grafPieLeft = gFixedLeft;
    grafPiePieceCap = GRAF_PIE_FIXED_PIECES;
  }
  int r = grafPieRadiusOf(g, k, total);
  int E = g->view.elevation;
  int cx = centre.x, cy = centre.y;
  // With r 1000 and elevation 30, d is 86 and ry 500. At elevation 90, d is 0 and the two ellipses
  // fall together into one circle.
  gCyl.d = static_cast<int>(static_cast<long long>(r * 10 / 100) * itrigCos(E * 10) / 65536);
  gCyl.ry = static_cast<int>(static_cast<long long>(r) * itrigSin(E * 10) / 65536);
  gCyl.sinE = itrigSin(E * 10);
  int d = gCyl.d, ry = gCyl.ry;
  gCyl.top = GraphRect{s16(cy - ry + d), s16(cx - r), s16(cy + ry + d), s16(cx + r)};
  gCyl.bottom = GraphRect{s16(cy - ry - d), s16(cx - r), s16(cy + ry - d), s16(cx + r)};
  const GrafFillSpec& shade = g->shadeColour;

  if (n == 1) {
    // One series: the whole cylinder, whatever its state.
    const GraphSeriesAttr& s = g->series[0];
    if (total > 0.0) {
      grafSetLine(s.edge, s.edgeBack, static_cast<uint16_t>(s.edgeWidth));
      grafSetFill(s.fill, s.fillBack);
      grafPathBegin();
      grafArc(&gCyl.top, 0, 3600);
      grafPathFillEdge();
      // From 0 to -180 is the front half of the wall, the part that can be seen.
      wallPath(gCyl.top, gCyl.bottom, 0, -180);
      grafShadedPolygonEnd(shade.colour, shade.back, 1);
    }
  } else {
    int nL = 0, nR = 0;
    int a = g->pieStart;
    double sum = 0.0;
    for (int p = 0; p < n; ++p) {
      int i = grafPieSlices[p];
      double v = 0.0;
      grafPieValue(&g->series[i].range1, k, &v);
      sum += v;
      int span = grafPieSpan(g, sum, total, a, v > 0.0);
      if (span != 0) {
        // With the start in 0 to 359 the end is at most 719, so the loop below wraps round no more
        // than once.
        int from = mod360(a);
        // The edge flags mark real slice edges; a cut clears the flag on its side, so no face or
        // line is drawn there.
        GrafPiePiece pc{static_cast<int16_t>(i), s16(from), 1, s16(from + span), 1, 0, s16(from + span / 2)};
        for (;;) {
          if (pc.start < 90) {
            if (pc.end <= 90) {
              pc.sortAngle = s16((pc.start + pc.end) / 2);
              push(grafPieRight, &nR, pc);
              break;
            }
            // A slice from 60 to 300 gives right 60 to 90 (sort angle 75), left 90 to 270 (180)
            // and right 270 to 300 (-75).
            GrafPiePiece q = pc;
            q.end = 90, q.endEdge = 0, q.sortAngle = s16((pc.start + 90) / 2);
            push(grafPieRight, &nR, q);
            pc.start = 90, pc.startEdge = 0;
          }
          if (pc.start < 270) {
            if (pc.end <= 270) {
              pc.sortAngle = s16((pc.start + pc.end) / 2);
              push(grafPieLeft, &nL, pc);
              break;
            }
            GrafPiePiece q = pc;
            q.end = 270, q.endEdge = 0, q.sortAngle = s16((pc.start + 270) / 2);
            push(grafPieLeft, &nL, q);
            pc.start = 270, pc.startEdge = 0;
          }
          if (pc.end <= 450) {
            pc.sortAngle = s16((pc.start + pc.end) / 2 - 360);
            push(grafPieRight, &nR, pc);
            break;
          }
          GrafPiePiece q = pc;
          q.end = 450, q.endEdge = 0, q.sortAngle = s16((pc.start + 450) / 2 - 360);
          push(grafPieRight, &nR, q);
          // Past 450 the slice has come round to the left half: 300 to 500 leaves 300 to 450 on
          // the right and goes on as 90 to 140.
          pc.start = 90, pc.end = s16(pc.end - 360), pc.startEdge = 0;
        }
      }
      a += span;
    }
    // Ascending on the left runs from 90 to 270 and descending on the right from 90 to -90, so
    // both lists go from back to front.
    sortPieces(grafPieLeft, nL, true);
    sortPieces(grafPieRight, nR, false);
    for (int i = 0; i < nR; ++i) {
      GrafPiePiece& p = grafPieRight[i];
      // Right pieces are brought into -90 to 90: 270 to 300 becomes -90 to -60, and 300 to 450
      // becomes -60 to 90.
      p.start = s16(mod360(p.start));
      p.end = s16(mod360(p.end));
      if (p.end < p.start) p.start = s16(p.start - 360);
      if (p.start > 180) p.start = s16(p.start - 360), p.end = s16(p.end - 360);
    }
    int lastL = nL - 1, lastR = nR - 1, last = std::max(lastL, lastR);
    bool both = nL > 0 && nR > 0;
    // When both lists begin with the same slice, its two pieces are painted as one solid: right 60
    // to 90 and left 90 to 140 become 60 to 140. The same goes for the slice that ends both lists.
    bool back = both && grafPieLeft[0].slice == grafPieRight[0].slice;
    bool front = both && grafPieLeft[lastL].slice == grafPieRight[lastR].slice;
    for (int i = 0; i <= last; ++i) {
      if (i == 0 && back) {
        GrafPiePiece m = grafPieLeft[0];
        m.start = grafPieRight[0].start;
        m.startEdge = grafPieRight[0].startEdge;
        grafPie3dPiece(g, 3, &m);
      } else if (i == last && front) {
        GrafPiePiece m = grafPieLeft[lastL];
        // The right end is turned into the left half's count: left 200 to 270 and right -90 to -40
        // become 200 to 320. Mode 0 fits because both radial faces of such a piece point to the
        // back.
        m.end = s16(grafPieRight[lastR].end + 360);
        m.endEdge = grafPieRight[lastR].endEdge;
        grafPie3dPiece(g, 0, &m);
      } else {
        // A left piece shows its end face and a right one its start face, the sides turned to the
        // front. A piece that belongs to the joined front slice is held back for the last round,
        // even when its list is the shorter one.
        if (i <= lastL && !(front && i == lastL)) grafPie3dPiece(g, 2, &grafPieLeft[i]);
        if (i <= lastR && !(front && i == lastR)) grafPie3dPiece(g, 1, &grafPieRight[i]);
      }
    }
  }

  if (!g->tooSmall) {
    int a = g->pieStart;
    double sum = 0.0;
    for (int p = 0; p < n; ++p) {
      int i = grafPieSlices[p];
      double v = 0.0;
      grafPieValue(&g->series[i].range1, k, &v);
      sum += v;
      int span = grafPieSpan(g, sum, total, a, v > 0.0);
      const GraphSeriesAttr& s = g->series[i];
      if (span != 0 && s.seriesState != 0 && (s.labelKind >> 4) != 0) {
        int dx = 0, dy = 0, f;
        if (s.labelKind & 0x40) {
          f = grafPieLabelOffset(3, a + span / 2, E, r, s.explode, g->gap, &dx, &dy);
          // The offset is measured from the middle of the cylinder, so a label hanging below its
          // anchor moves down to the lower rim, one standing above it moves up to the upper rim,
          // and one at the side stays.
          if (f & GRAF_TEXT_CAP) dy -= d;
          else if (!(f & GRAF_TEXT_HALF)) dy += d;
        } else {
          f = grafPieLabelOffset(4, a + span / 2, E, r, s.explode, g->gap, &dx, &dy);
          dy += d;
        }
        grafPointLabel(g, i, v, total, text);
        grafLabelBoxDraw(g, GraphPoint{s16(cy + dy), s16(cx + dx)}, f, text, 0);
      }
      a += span;
    }
  }
  // The labels still walk the slice order, so it can be released no earlier than here, together
  // with the piece lists.
  grafPieRelease(g, 1);
  return 0;
}
