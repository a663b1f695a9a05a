// Polar charts (type 17): each series a curve of radius and angle (radians)
// over a disc of circles, diameters and spokes. The radial scale is value
// axis 2; angles count counter-clockwise from the positive x direction.
#pragma once
#include <cstdint>

#include "graph/draw.h"

int grafPolarChart(int op, GraphRec* graph);
int grafPolarLayout(GraphRec* graph);
int grafPolarDraw(GraphRec* graph);

// The polar geometry, recomputed from the record before each use.
struct GrafPolarGeom {
  int32_t cx, cy, R;
  int kind;  // the scale kind of axis 2
  double lnB, origin, span;
};
extern GrafPolarGeom grafPolarGeom;
void grafPolarGeometry(GraphRec* graph);
// The plot point of radius *v at angle a (tenths); *v becomes the radius
// along the scale (0 or less: the centre).
void grafPolarPoint(double* v, int a, GraphPoint* out);
// Tenths of a degree in 0..3599 of an angle in radians (any finite value).
int grafPolarTenths(double theta);
// Pushes (v, theta) into the spline ring and draws the span it completes.
void grafPolarSpan(double v, double theta, int steps);
void grafPolarGrid(GraphRec* graph);
void grafPolarCircle(int radius);
void grafPolarLabels(GraphRec* graph);
