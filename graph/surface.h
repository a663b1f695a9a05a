// The surface family: the surface chart (a grid of worksheet values drawn as
// triangles from the back of the 3-D box to the front, in one colour or in
// height bands, with contour lines, mesh, side walls and a floor
// projection), its smoothed form (bicubic B-spline patches over sub-divided
// cells), the see-through wireframe and the contour map seen from above.
// The drawing core keeps its state in static storage: one graph at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graph/chart3d.h"

// ---- the surface chart (type 20)
enum : int { GRAF_SURFACE_CORE = 3 };
// op 1 layout, op 2 draw, op 3 the core in mode (0 surface, 1 floor
// projection); others answer 1.
int grafSurfaceChart(int op, GraphRec* graph, int mode);
int grafSurfaceChart(int op, GraphRec* graph);
int grafSurfaceLayout(GraphRec* graph);
int grafSurfaceDraw(GraphRec* graph);
int grafSurfaceCore(GraphRec* graph, int mode);
// Draws the cell whose four corners the core holds (grafSurfaceCorners).
void grafSurfaceCell(GraphRec* graph, const int32_t* levels, int step, int lastColumn, int firstRow);
// Triangle k (0 or 1) of the current cell and the bands of its corners.
void grafSurfaceTriangle(const int32_t* levels, int step, int k, int forLines, GrafPoint3D out[3], int bands[3]);
// Appends corner a and the level crossings on the way to b to the band list;
// 0 when the list could not grow.
int grafSurfaceEdgeCuts(const int32_t* levels, int forLines, const GrafPoint3D& a, int bandA, const GrafPoint3D& b,
                        int bandB);
// Grows the band list by 65 entries; 0 when storage fails (the old list stays).
int grafSurfaceGrowList();
// Fills the band polygons (forLines 0) or draws the contour lines of bands
// lo .. hi from the band list.
void grafSurfaceBands(GraphRec* graph, int forLines, int lo, int hi);
// Copies p with its height held within 0 .. the box top; marking gives -1
// below and top + 1 above.
void grafSurfaceClampZ(const GrafPoint3D* in, GrafPoint3D* out, int mark);

// The four corners of the current cell (P0 .. P3), before clamping.
extern GrafPoint3D grafSurfaceCorners[4];
// Called with the corners at the start of every cell when set (for tests).
extern void (*grafSurfaceCellSeen)(const GrafPoint3D* corners);
// The allocator of the grown band list (memAllocZero; tests make it fail).
extern void* (*grafSurfaceListAlloc)(size_t size);

// ---- smoothed surfaces
// mode 0 draws the smoothed cells, 1 adds the x = 0 edge profile to the open
// path, 2 the y = 0 edge profile.
void grafSurfaceSmooth(GraphRec* graph, const int32_t* levels, int step, int mode);
// The cubic of four control heights of a 4 x 4 block (ctrl[y][x]): across 0
// takes the four y indexes at x index `index`, else the four x indexes at y
// index `index`.
void grafSurfaceCoefs(double temp[4], const int ctrl[4][4], int index, int across, double coef[4]);

// ---- the wireframe (type 18)
int grafWireChart(int op, GraphRec* graph);
int16_t grafWireLayout(GraphRec* graph);
int16_t grafWireDraw(GraphRec* graph);

// ---- the contour map (type 19)
int grafContChart(int op, GraphRec* graph);
int grafContLayout(GraphRec* graph);
int grafContDraw(GraphRec* graph);
