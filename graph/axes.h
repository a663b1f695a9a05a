// Axes of a graph: the three value-to-plot maps (slots X, Y and Y2) that
// place data along an axis inside the data area, the grid of small plots that
// several charts share the plot area with, the autoscaling that turns a data
// range into a tidy scale, and the two-dimensional axes that claim their room
// around the data area and draw titles, ticks, grid lines and labels.
#pragma once
#include <cstdint>

#include "graph/graph.h"

// Messages of bad scales, left in GraphRec::error.
enum : uint16_t {
  GRAF_MSG_SCALE_EMPTY = 35116,     // a fixed scale whose minimum is not below its maximum
  GRAF_MSG_SCALE_COUNT = 35117,     // a fixed scale with fewer than one interval
  GRAF_MSG_LOG_MINIMUM = 35118,     // a logarithmic scale not above zero
  GRAF_MSG_LOG_BASE = 35119,        // a logarithmic base not above 1
  GRAF_MSG_PERCENT_MINIMUM = 35120  // a percent scale below zero
};

// ---- value-to-plot maps
struct GrafScaleMap {
  double lnBase;      // ln of the base (logarithmic maps)
  double origin;      // transformed value landing on pixStart
  double span;        // transformed maximum less origin
  int32_t pixStart;
  int32_t pixLength;  // negative lengths run backward
  int16_t kind;       // 2 logarithmic, else linear
};
extern GrafScaleMap grafSlotX, grafSlotY, grafSlotY2;

// Fills map from the axis and graph->dataRect; nothing while the axis is not
// shown. A value range that is empty is repaired in the axis itself.
// forValues maps a fixed scale of a category axis as values.
void grafScaleMapInit(GraphRec* graph, GrafAxis* axis, GrafScaleMap* map, int forValues);
// Slot X from axis 0, slot Y from axis 2, slot Y2 from axis 3.
void grafScaleMapsInit(GraphRec* graph, int forValues);
// The plot coordinate of a value, rounded and held within 16 bits; a map of
// no span gives its start.
int grafMapValue(const GrafScaleMap* map, double value);
int grafMapX(double value);
int grafMapY(double value);
int grafMapY2(double value);
// 1 when a*d - b*c is above 0.
int grafCrossSign(int32_t a, int32_t b, int32_t c, int32_t d);

// ---- the grid of small plots
// The columns and rows that give count plots the largest square cells.
void grafGridFit(int width, int height, int gapX, int gapY, int count, int16_t* cols, int16_t* rows);
// graph->dataRect := the data area of plot index (row by row); index 0 first.
void grafGridCell(GraphRec* graph, int index);
extern GraphRect grafGridCellRect;  // the current cell

// ---- autoscaling: a fixed scale is checked, an automatic one widened to
// tidy values; failures leave a message in graph->error.
void grafAutoScale(GraphRec* graph, GrafAxis* axis);

// ---- two-dimensional axes: op 1 lays out (dataRect and the scales), op 2
// draws before the data (leaving the clip on dataRect), op 3 after it.
enum : int { GRAF_AXES_LAYOUT = 1, GRAF_AXES_BEFORE = 2, GRAF_AXES_AFTER = 3 };
int grafAxes2d(int op, GraphRec* graph);
// The room across the axis that its labels need; also scales the axis.
int grafAxisFit(GraphRec* graph, int axis);
