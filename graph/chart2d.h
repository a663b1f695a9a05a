// The flat chart modules and the spline they share: category charts (bars,
// lines, areas, steps and their combinations, with value labels), XY line and
// scatter charts, high-low-close charts, and the B-spline ring that smooths
// lines and outlines (the 3-D, polar and surface charts use it too). The
// spline keeps one curve at a time in static state: callers never interleave
// two curves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graph/draw.h"

// ---- spline smoothing: a uniform cubic B-spline over the last four points
// pushed; each push completes one span, evaluated in n sub-steps by forward
// differences. n of 1 draws straight segments.
enum : int { GRAF_SPLINE_STEPS = 10, GRAF_SPLINE_MAX_STEPS = 256 };
// Clears the ring, the span state and the last point drawn.
void grafSplineReset();
void grafSplinePush(GraphPoint p);
void grafSplinePushD(double x, double y);
// Point k (0 first, then 1 .. n) of the span the ring holds.
void grafSplineStep(int n, int k, double* x, double* y);
// grafSplineStep rounded half away from zero into *out; returns out.
GraphPoint* grafSplinePoint(GraphPoint* out, int n, int k);
// Pushes p and draws the span it completes as a polyline (thinned of
// sub-points closer than 11 units). n is held to 1 .. GRAF_SPLINE_MAX_STEPS.
int grafSplineDraw(int n, GraphPoint p);
// The cubic coefficients a, b, c, d of one coordinate of a span.
void grafSplineCoef(double p0, double p1, double p2, double p3, double coef[4]);
// Turns coefficients a, b, c, d (in state) into the forward-difference start
// state (value, first, second, third) for the step whose powers t, t^2, t^3
// are given.
void grafSplineDiff(const double powers[3], double state[4]);
// The larger of the x and the y distance.
int grafPointDistance(GraphPoint p, GraphPoint q);

// A run of points drawn as one path: a present point opens the run (three
// pushes) or extends it; a missing point or the last one closes it (the last
// present point twice more, then the stroke); a lone present last point with
// no run open is a dot.
struct GrafRun {
  int open;
  GraphPoint last;  // the last present point of the open run
};
void grafRunPoint(GrafRun* run, int n, int present, int isLast, GraphPoint p);

// ---- category charts: types 0-4 (21 arrives as 0 with wasType21 set)
int grafCombChart(int op, GraphRec* graph);
int grafCombLayout(GraphRec* graph);
int grafCombDraw(GraphRec* graph);
// 0 missing, 2 on the secondary value axis, else 1; leaves the value (the
// running sum when stacking) and its start in the current value and base.
int grafCombValue(GraphRec* graph, int series, int category);
extern double grafCombCurValue, grafCombCurBase;
int grafCombPositions(GraphRec* graph);
void grafCombSeries(GraphRec* graph, int forward);
// The kinds: drawPass set draws shapes, clear places value labels; the three
// pass-through words reach the label box (0 draws). 1 when a label stopped.
int grafCombBars(GraphRec* graph, int series, int drawPass, int w1, int w2, int w3);
int grafCombSteps(GraphRec* graph, int series, int drawPass, int w1, int w2, int w3);
int grafCombLine(GraphRec* graph, int series, int drawPass, int w1, int w2, int w3);
int grafCombArea(GraphRec* graph, int series, int drawPass, int w1, int w2, int w3);
int grafCombLabel(GraphRec* graph, int category, int series, int categoryCoord, int baseCoord, int topCoord, int w1,
                  int w2, int w3);
// The slot of a series in a combination chart: its barSlot, 1 when below 1.
int grafCombSlot(const GraphSeriesAttr* series);

// Where the category charts get their larger working tables; tests replace
// the pair to make an allocation fail and to count what was freed.
extern void* (*grafChartAlloc)(size_t size);
extern void (*grafChartFree)(void* block);

// ---- XY charts: types 14 (lines) and 16 (scatter)
int grafCartChart(int op, GraphRec* graph);
int grafCartLayout(GraphRec* graph);
int grafCartDraw(GraphRec* graph);

// ---- high-low-close charts: type 12, one plot per series in a grid
int grafHiloChart(int op, GraphRec* graph);
int grafHiloLayout(GraphRec* graph);
int grafHiloDraw(GraphRec* graph);
void grafHiloRange(const GraphSeriesAttr* series, int pointCount, double* maxOut, double* minOut);
