// The graph engine's entry and its legend. grafMain runs one graph: start
// (the font table, the device's attributes and the driver's state), layout
// (series, checks, the graph box, titles and legend, then the chart module of
// the type), draw (boxes, titles, legend, then the module) and end.
#pragma once
#include "graph/graph.h"

enum : int { GRAF_MAIN_START = 0, GRAF_MAIN_LAYOUT = 1, GRAF_MAIN_DRAW = 2, GRAF_MAIN_END = 3 };
// op 0: arg is the output GraphRect; 1 and 2: the GraphRec; 3: none.
// 1 success, 0 failure (start's failures leave cgiError, the others
// graph->error).
int grafMain(int op, void* arg);
int grafStart(const GraphRect* outputRect);
int grafLayout(GraphRec* graph);
int grafDraw(GraphRec* graph);
int grafEnd();

// ---- the legend: op 1 lays it out (taking its room from plotRect), op 2
// draws it; others answer 1.
int grafLegend(int op, GraphRec* graph);
int grafLegendLayout(GraphRec* graph);
int grafLegendDraw(GraphRec* graph);
// The kind of legend of the graph's type and flags (0 none to 6).
int grafLegendKind(const GraphRec* graph);
// Prepares the value axis a colour scale shows over the area p0..p1.
void grafLegendScaleAxis(GraphRec* graph, GrafAxis* axis, GraphPoint p0, GraphPoint p1);
// The marker colour word a series shows where markers are drawn for every
// series: its own shape, or for none a shape by its number among the eleven
// shapes the marker routine draws.
uint32_t grafAutoMarker(uint32_t colour, int series);
// The base text style of the graph from the first cell of its data, selected.
void grafBaseStyle(GraphRec* graph);
