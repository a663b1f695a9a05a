// Texts of a chart besides its data: series names, point labels, axis tick
// labels and their measuring, the small framed box of data labels, and text
// blocks (the graph and axis titles) measured for the layouts and drawn into
// the rectangle placed for them.
#pragma once
#include <cstdint>

#include "graph/data.h"

// The series last named and the count of legend entries shown so far.
extern GraphSeriesAttr* grafCurSeries;
extern int16_t grafShownCount;

int grafSeriesName(GraphRec* g, const GrafLegend* legend, int i, uint8_t* text, GrafStyleFormat* style, int select);
int grafPointLabel(GraphRec* g, int i, double value, double total, uint8_t* text);
double grafAxisTickValue(const GrafAxis* axis, int i);
int grafAxisTickLabel(GraphRec* g, const GrafAxis* axis, int i, GrafStyleFormat* style, uint8_t* text);
int grafAxisLabelStyle(GraphRec* g, int a);
void grafAxisLabelHeight(GraphRec* g, int a);
int grafAxisLabelWidth(GraphRec* g, const GrafAxis* axis);
int grafAxisLabelPitch(const GrafAxis* axis);
void grafLabelBoxSize(const GraphRec* g, int16_t* height, int16_t* width, const uint8_t* text);
int grafLabelBoxDraw(const GraphRec* g, GraphPoint p, int flags, const uint8_t* text, int measureOnly);

// Text blocks: op 1 measures (size = height, width), op 2 draws into `placed`.
enum : int { GRAF_BLOCK_MEASURE = 1, GRAF_BLOCK_DRAW = 2 };
struct GrafSize {
  int16_t height, width;
};
int grafTextBlock(int op, const GrafTitle* title, GrafSize* size, int withBox);
int grafTextBlockMeasure(const GrafTitle* title, GrafSize* size, int withBox);
int grafTextBlockDraw(const GrafTitle* title, int withBox);
