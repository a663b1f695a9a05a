// The three-dimensional box shared by the 3-D category charts (types 5 to 9)
// and the surface family: its layout in box units (x across, y into the depth,
// z up), the grid state the chart modules read while drawing, the walls,
// floor, slab, axes and titles around the data, and the category chart module
// itself (boxes, ribbons, area slabs and steps). The box state is static: one
// 3-D graph is laid out and drawn at a time, and preparation (op 3) must run
// before every drawing because another graph may have changed it.
#pragma once
#include <cstdint>

#include "graph/draw.h"
#include "graph/label.h"

// ---- the box: grafAxes3d (op, graph, a, b)
enum : int { GRAF_BOX_LAYOUT = 1, GRAF_BOX_DRAW = 2, GRAF_BOX_PREPARE = 3, GRAF_BOX_BASE_AXIS = 4 };
// op 1 layout (0 when the value scale fails, its message in graph->error),
// op 2 walls, floor and value axis, op 3 preparation, op 4 base axis a in
// pass b (0 ticks and labels, 1 slab face and floor grid, 2 axis line and
// title); other ops answer 1.
int grafAxes3d(int op, GraphRec* graph, int a, int b);
int grafAxes3dLayout(GraphRec* graph);
void grafAxes3dMargins(GraphRec* graph, int first);
// The widest tick label of an axis and its pitch, in box units at the
// current text scale; for a base axis also how far its labels hang below the
// floor slab (drop, when given).
int grafAxis3dLabelWidth(GraphRec* graph, int axis, int* drop);
int grafAxes3dPrepare(GraphRec* graph);
int grafAxes3dDrawBox(GraphRec* graph);
int grafAxis3dDrawBase(GraphRec* graph, int n, int pass);
// Iterations of the last layout's fit loop (0 when it did not run).
extern int grafAxes3dFitRounds;

// The view quadrant of a rotation (0 to 3) and the angle within it; any
// rotation is first brought into 0 .. 359.
int grafView3dQuadrant(int rotation);
int grafView3dAngle(int rotation);

// ---- 3-D titles: sizes and margins in box units
int grafTitle3dMeasure(const GrafTitle* title, GrafSize* size);
// Draws title inside corner1 .. corner2 of the plane w = value; a corner is
// (position along r in x, along u in y). Axes: 0 x, 1 y, 2 z.
int grafTitle3dDraw(const GrafTitle* title, GraphPoint corner1, GraphPoint corner2, int r, int u, int w, int value);
int grafTitle3dFrame(const GrafTitle* title, GraphPoint corners[2], int r, int u, int w, int value);

// ---- the grid state, filled by preparation
extern int16_t grid3dLastX, grid3dLastY, grid3dCellX, grid3dCellY;
extern double grid3dValueScale;
extern uint8_t grid3dQuadrant;
extern GraphSeriesAttr* grid3dSeries;
extern int16_t grid3dSeriesCount;  // entries of grid3dSeries
extern const GrafRange* grid3dBody;
extern int16_t grid3dTop;          // boxHeight: the largest height
// 1 and the height (held within 0 .. grid3dTop) of grid cell (i, j) when its
// value exists; the series is entered (grid3dBody moved to its values) at
// j = grid3dLastX in even quadrants and at i = 0 in odd ones.
int grafGridValue(int i, int j, int* height);
// The mapped height of cell (a, b) of grid3dBody turned by the quadrant; no
// clamping, a missing value maps as 0.0.
int grafGridValueAt(int a, int b);

// ---- the 3-D category chart module: types 5 to 9
int grafCom3Chart(int op, GraphRec* graph);
int grafCom3Layout(GraphRec* graph);
int grafCom3Draw(GraphRec* graph);
void grafCom3Series(GraphRec* graph, GraphSeriesAttr* series, int odd, int index, int position);
// The kind routines: (series, odd quadrant, loop index, position across).
void grafCom3Bars(GraphSeriesAttr* series, int odd, int index, int position);
void grafCom3Box(const GraphSeriesAttr* series, int x0, int x1, int y0, int y1, int height);
void grafCom3Ribbon(GraphSeriesAttr* series, int odd, int index, int position, int endWalls);
void grafCom3Area(GraphSeriesAttr* series, int odd, int index, int position);
void grafCom3Steps(GraphSeriesAttr* series, int odd, int index, int position);
