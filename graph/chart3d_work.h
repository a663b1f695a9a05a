// The working storage the 3-D category chart's kind routines share during
// one draw (set by grafCom3Draw before the series loop), and the few helpers
// that place a face in the box and paint it by the shading rule. Only the
// 3-D chart files include this.
#pragma once
#include <cstdint>

#include "graph/chart3d.h"

struct Com3Work {
  int halfX, halfY;   // half cells
  int wX, wY;         // box half-widths across x and y
  int centred;        // categories sit in the middle of their cells
  int side;           // 1 when the angle within the quadrant is below 45
  GrafFillSpec shade; // the pair shaded faces blend toward
  const GraphRec* graph;
};
extern Com3Work com3;

// A box point from (along the categories, across the series, z) in the
// quadrant's directions: x along the categories in even quadrants.
GrafPoint3D com3Point(int odd, int along, int across, int z);
// The category coordinate of walk step t (0 the farthest): the cell's start.
int com3CategoryAt(int odd, int t);
// Categories in one walk.
int com3WalkLength(int odd);
// The height of walk step t of the series at loop index r; 0 when missing.
int com3Height(int odd, int r, int t, int* height);
// A closed path through n box points (the first repeated).
void com3Path(const GrafPoint3D* p, int n);
// 1 when the plane a, b, c turns the side whose normal is (b - a) x (c - a)
// toward the viewer.
int com3Facing(const GrafPoint3D& a, const GrafPoint3D& b, const GrafPoint3D& c);
// 1 when that side is the one whose normal points toward `normal` (a vector
// in box units); the plane's points are reordered to make it so.
int com3FacingToward(GrafPoint3D a, GrafPoint3D b, GrafPoint3D c, int nx, int ny, int nz);
// Closes the open path in the series' fill: shaded (with edge) when the face
// is perpendicular to x and the side flag is 1, or perpendicular to y and the
// side flag is 0; else plain with edge. perpendicular: 0 x, 1 y, 2 z.
void com3CloseFace(const GraphSeriesAttr* series, int perpendicular);

// The parts of the ribbon, area and step routines.
void grafCom3RibbonSpan(const GraphSeriesAttr* series, int odd, int kind, int endWalls);
void grafCom3AreaEdge(const GraphSeriesAttr* series, int odd, int index);
void grafCom3StepFaces(const GraphSeriesAttr* series, int present, int previousPresent, int odd, int pass, int along,
                       int height, int previousHeight, int closes);
