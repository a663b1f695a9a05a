// The 3-D series kinds other than boxes: the line as a ribbon (smoothed by
// the B-spline or straight), the area as a slab with end and side walls, and
// the step chart as touching slabs. Categories are walked far to near as the
// box placement says; a missing value cuts the ribbon, slab or steps into
// runs. The spline ring is shared with every other curve: a run is pushed and
// drawn to its end before anything else uses it.
#include <algorithm>
#include <vector>

#include "graph/axes.h"
#include "graph/chart2d.h"
#include "graph/chart3d_work.h"
#include "graph/helpers.h"

namespace {

// One series' walk: heights in walk order (-1 missing) and the profile
// coordinate of each category.
struct Walk {
  int odd, n;
  std::vector<int> height, along;
  bool present(int t) const { return t >= 0 && t < n && height[static_cast<size_t>(t)] >= 0; }
  GraphPoint point(int t) const {
    return GraphPoint{s16(height[static_cast<size_t>(t)]), s16(along[static_cast<size_t>(t)])};
  }
};
Walk walkOf(int odd, int index, int addHalf) {
  Walk w;
  w.odd = odd;
  w.n = com3WalkLength(odd);
  w.height.assign(static_cast<size_t>(w.n), -1);
  w.along.assign(static_cast<size_t>(w.n), 0);
  const int half = addHalf ? (odd ? com3.halfY : com3.halfX) : 0;
  for (int t = 0; t < w.n; ++t) {
    int h;
    if (com3Height(odd, index, t, &h)) w.height[static_cast<size_t>(t)] = h;
    w.along[static_cast<size_t>(t)] = com3CategoryAt(odd, t) + half;
  }
  return w;
}

// The ribbon's state between spans.
struct RibbonState {
  const GraphSeriesAttr* series;
  int odd, lo, hi, steps, endWalls;
  GraphPoint prev;  // the last sub-point drawn (along in x, height in y)
};
RibbonState gRib;

// The vector along the categories, or across the series, in box axes.
void alongVector(int odd, int sign, int* nx, int* ny) { *nx = odd ? 0 : sign, *ny = odd ? sign : 0; }

void strokeCross(GraphPoint p) {
  GrafPoint3D a = com3Point(gRib.odd, p.x, gRib.lo, p.y), b = com3Point(gRib.odd, p.x, gRib.hi, p.y);
  grafMoveTo3D(&a);
  grafLineTo3D(&b);
}

// An end wall of an area run: the cross-section at p down to the floor,
// facing away from the run (sign +1 at its far start, -1 at its near end).
void endWall(GraphPoint p, int sign, bool always) {
  const int odd = gRib.odd;
  const GrafPoint3D c[4] = {com3Point(odd, p.x, gRib.lo, 0), com3Point(odd, p.x, gRib.hi, 0),
                            com3Point(odd, p.x, gRib.hi, p.y), com3Point(odd, p.x, gRib.lo, p.y)};
  int nx, ny;
  alongVector(odd, sign, &nx, &ny);
  if (!always && !com3FacingToward(c[0], c[1], c[3], nx, ny, 0)) return;
  com3Path(c, 4);
  com3CloseFace(gRib.series, odd ? 1 : 0);
}
}  // namespace

// One span of the ribbon from the spline ring, in gRib.steps sub-steps;
// kind 1 .. 3 as the run goes on, 4 the closing span.
void grafCom3RibbonSpan(const GraphSeriesAttr* s, int odd, int kind, int endWalls) {
  const int n = gRib.steps;
  GraphPoint start;
  grafSplinePoint(&start, n, 0);
  GraphPoint prev = start;
  bool crossDone = n == 1 || !(kind == 1 || kind == 3);
  int firstFacing = -1;
  for (int k = 1; k <= n; ++k) {
    GraphPoint cur;
    grafSplinePoint(&cur, n, k);
    const GrafPoint3D oldLo = com3Point(odd, prev.x, gRib.lo, prev.y), oldHi = com3Point(odd, prev.x, gRib.hi, prev.y);
    const GrafPoint3D newLo = com3Point(odd, cur.x, gRib.lo, cur.y), newHi = com3Point(odd, cur.x, gRib.hi, cur.y);
    const GrafPoint3D a = grafProject3D(&oldLo), b = grafProject3D(&newLo), c = grafProject3D(&oldHi);
    const int facing = grafCrossSign(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    if (firstFacing < 0) firstFacing = facing;
    else if (!crossDone && facing != firstFacing) {
      strokeCross(start);
      crossDone = true;
    }
    const bool upper = facing == odd;
    if (upper || !endWalls) {
      const GrafPoint3D quad[4] = {oldLo, newLo, newHi, oldHi};
      com3Path(quad, 4);
      grafSetFill(s->fill, s->fillBack);
      if (upper) grafPathFill();
      else grafShadedPolygonEnd(com3.shade.colour, com3.shade.back, 0);
      if (n == 1) {
        com3Path(quad, 4);
        grafPathOutline();
      } else {
        grafMoveTo3D(&oldLo);
        grafLineTo3D(&newLo);
        grafMoveTo3D(&oldHi);
        grafLineTo3D(&newHi);
      }
    }
    prev = cur;
  }
  if (!crossDone) strokeCross(start);
  if (kind == 4 && n > 1) strokeCross(prev);
  gRib.prev = prev;
}

void grafCom3Ribbon(GraphSeriesAttr* s, int odd, int index, int position, int endWalls) {
  const int w = odd ? com3.wX : com3.wY;
  gRib = RibbonState{s, odd, position - w, position + w, s->smooth ? 5 : 1, endWalls, GraphPoint{0, 0}};
  const Walk walk = walkOf(odd, index, com3.centred);
  int t = 0;
  while (t < walk.n) {
    if (!walk.present(t)) {
      ++t;
      continue;
    }
    const int first = t;
    if (first == walk.n - 1) {
      // A run that begins at the last category has no span: only its start wall.
      if (endWalls) endWall(walk.point(first), 1, true);
      break;
    }
    grafSplineReset();
    for (int i = 0; i < 3; ++i) grafSplinePush(walk.point(first));
    if (endWalls) endWall(walk.point(first), 1, false);
    int kind = 0;
    for (++t; walk.present(t); ++t) {
      grafSplinePush(walk.point(t));
      kind = std::min(kind + 1, 3);
      grafCom3RibbonSpan(s, odd, kind, endWalls);
    }
    const int last = t - 1;
    if (gRib.steps > 1) {
      grafSplinePush(walk.point(last));
      grafCom3RibbonSpan(s, odd, std::min(kind + 1, 3), endWalls);
      grafSplinePush(walk.point(last));
      grafCom3RibbonSpan(s, odd, 4, endWalls);
    }
    if (endWalls) endWall(walk.point(last), -1, false);
  }
}

// The long side walls of an area: one polygon per run from the floor up
// along the ribbon's edge profile and back along the floor; only the wall
// whose outside faces the viewer is drawn.
void grafCom3AreaEdge(const GraphSeriesAttr* s, int odd, int index) {
  const Walk walk = walkOf(odd, index, com3.centred);
  const int steps = gRib.steps;
  // The plane of the lower edge: drawn when its outside (toward smaller
  // coordinates across the series) faces the viewer, else the upper one.
  const GrafPoint3D f0 = com3Point(odd, 0, gRib.lo, 0), f1 = com3Point(odd, com3.wY, gRib.lo, 0),
                    f2 = com3Point(odd, 0, gRib.lo, com3.wY);
  const int nx = odd ? -1 : 0, ny = odd ? 0 : -1;
  const int edge = com3FacingToward(f0, f1, f2, nx, ny, 0) ? gRib.lo : gRib.hi;
  std::vector<GrafPoint3D> poly;
  int t = 0;
  while (t < walk.n) {
    if (!walk.present(t)) {
      ++t;
      continue;
    }
    const int first = t;
    while (walk.present(t + 1)) ++t;
    const int last = t++;
    if (last == first) continue;
    poly.clear();
    poly.push_back(com3Point(odd, walk.along[static_cast<size_t>(first)], edge, 0));
    grafSplineReset();
    for (int i = 0; i < 3; ++i) grafSplinePush(walk.point(first));
    auto span = [&](bool withStart) {
      for (int k = withStart ? 0 : 1; k <= steps; ++k) {
        GraphPoint p;
        grafSplinePoint(&p, steps, k);
        if (k == 0) continue;
        poly.push_back(com3Point(odd, p.x, edge, p.y));
      }
    };
    poly.push_back(com3Point(odd, walk.point(first).x, edge, walk.point(first).y));
    for (int i = first + 1; i <= last; ++i) {
      grafSplinePush(walk.point(i));
      span(true);
    }
    if (steps > 1) {
      grafSplinePush(walk.point(last));
      span(true);
      grafSplinePush(walk.point(last));
      span(true);
    }
    poly.push_back(com3Point(odd, walk.along[static_cast<size_t>(last)], edge, 0));
    com3Path(poly.data(), static_cast<int>(poly.size()));
    com3CloseFace(s, odd ? 0 : 1);
  }
}

void grafCom3Area(GraphSeriesAttr* s, int odd, int index, int position) {
  grafCom3Ribbon(s, odd, index, position, 1);
  grafCom3AreaEdge(s, odd, index);
}

// ---- steps

namespace {
struct StepState {
  int odd, lo, hi, cell;
};
StepState gStep;

// A riser across the series at `along` from z0 to z1, facing away from the
// step it belongs to: toward the far side when it rises into the nearer
// step, toward the viewer's side when it falls.
void riser(const GraphSeriesAttr* s, int along, int z0, int z1) {
  if (z0 == z1) return;
  const int odd = gStep.odd;
  const GrafPoint3D c[4] = {com3Point(odd, along, gStep.lo, z0), com3Point(odd, along, gStep.hi, z0),
                            com3Point(odd, along, gStep.hi, z1), com3Point(odd, along, gStep.lo, z1)};
  int nx, ny;
  alongVector(odd, z1 > z0 ? 1 : -1, &nx, &ny);
  if (!com3FacingToward(c[0], c[1], c[3], nx, ny, 0)) return;
  com3Path(c, 4);
  com3CloseFace(s, odd ? 1 : 0);
}
}  // namespace

// The faces of step t in one pass: pass 0 its riser from the previous
// step, its top and (at a run's end) the riser down to the floor.
void grafCom3StepFaces(const GraphSeriesAttr* s, int present, int previousPresent, int odd, int pass, int along,
                       int height, int previousHeight, int closes) {
  if (pass != 0 || !present) return;
  const int start = along + gStep.cell;
  riser(s, start, previousPresent ? previousHeight : 0, height);
  const GrafPoint3D top[4] = {com3Point(odd, start, gStep.lo, height), com3Point(odd, along, gStep.lo, height),
                              com3Point(odd, along, gStep.hi, height), com3Point(odd, start, gStep.hi, height)};
  if (com3FacingToward(top[0], top[1], top[3], 0, 0, 1)) {
    com3Path(top, 4);
    com3CloseFace(s, 2);
  }
  if (closes) riser(s, along, height, 0);
}

void grafCom3Steps(GraphSeriesAttr* s, int odd, int index, int position) {
  const int w = odd ? com3.wX : com3.wY;
  gStep = StepState{odd, position - w, position + w, odd ? grid3dCellY : grid3dCellX};
  const Walk walk = walkOf(odd, index, 0);
  for (int t = 0; t < walk.n; ++t) {
    const bool here = walk.present(t), before = walk.present(t - 1);
    grafCom3StepFaces(s, here, before, odd, 0, walk.along[static_cast<size_t>(t)],
                      here ? walk.height[static_cast<size_t>(t)] : 0,
                      before ? walk.height[static_cast<size_t>(t - 1)] : 0, here && !walk.present(t + 1));
  }
  // Passes 1 and 2: the side walls along the lower, then the upper edge.
  std::vector<GrafPoint3D> poly;
  for (int pass = 1; pass <= 2; ++pass) {
    const int edge = pass == 1 ? gStep.lo : gStep.hi;
    const int sign = pass == 1 ? -1 : 1;
    int t = 0;
    while (t < walk.n) {
      if (!walk.present(t)) {
        ++t;
        continue;
      }
      const int first = t;
      while (walk.present(t + 1)) ++t;
      const int last = t++;
      const int start = walk.along[static_cast<size_t>(first)] + gStep.cell;
      const GrafPoint3D c0 = com3Point(odd, start, edge, 0), c1 = com3Point(odd, start, edge, 1000),
                        c2 = com3Point(odd, start - 1000, edge, 0);
      if (!com3FacingToward(c0, c1, c2, odd ? sign : 0, odd ? 0 : sign, 0)) continue;
      poly.clear();
      poly.push_back(c0);
      for (int i = first; i <= last; ++i) {
        const int a = walk.along[static_cast<size_t>(i)], h = walk.height[static_cast<size_t>(i)];
        poly.push_back(com3Point(odd, a + gStep.cell, edge, h));
        poly.push_back(com3Point(odd, a, edge, h));
      }
      poly.push_back(com3Point(odd, walk.along[static_cast<size_t>(last)], edge, 0));
      com3Path(poly.data(), static_cast<int>(poly.size()));
      com3CloseFace(s, odd ? 0 : 1);
    }
  }
}
