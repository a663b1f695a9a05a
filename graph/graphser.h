// The series records of graphs as the spreadsheet keeps them: one record per
// data series (colours, line and marker styles, the three data ranges and the
// series options), their built-in defaults, and the loaded template series
// that new series copy while a template or definition is loaded. The graph
// engine reads these records; the colour words keep red in their low byte.
#pragma once
#include <cstdint>

#include "platform/gd.h"

// A range of worksheet cells or of a text list (the graph engine's kinds: 0
// none, 2 names from the header, 3 cells, 4 cells with one style, 5 a list).
struct GrafRange {
  int16_t kind;
  const void* source;      // kind 4: its text style; kind 5: the text list
  int16_t colFirst, rowFirst, colLast, rowLast;  // 0-based
};

// One series of a graph. A colour word: red, green, blue in bits 0-23, a
// style byte on top (fill pattern, line type or marker shape; 1 solid, 0 none).
struct GraphSeriesAttr {
  uint32_t fill;         // fill colour word
  uint32_t fillBack;     // colour between hatch lines
  uint32_t marker;       // marker colour; the top byte is the shape (0 none)
  int16_t markerWidth;   // marker line width (doubled for shapes above 5)
  int16_t markerSize;    // its half is the marker's radius
  uint32_t line;         // series line colour word (line type on top)
  uint32_t lineBack;
  int16_t lineWidth;
  uint32_t edge;         // outline of bars, areas, steps and faces
  uint32_t edgeBack;
  int16_t edgeWidth;
  GrafRange range1, range2, range3;
  int16_t plotAs;        // in a combined chart: 0 bar, 1 line, 2 area, 3 step
  int16_t barSlot;       // 1-based slot within its category
  int16_t slotStacked;   // not set here: stacks within its slot
  int16_t smooth;        // non-zero smooths lines and outlines
  int16_t explode;       // pie explosion percentage
  uint8_t seriesState;   // 2 in use, 3 removed, 4 shown twice, 0 not drawn
  uint8_t axisIndex;     // 1 primary value axis, 2 secondary
  uint8_t labelKind;     // value-label position (high nibble) and content (low)
};

// The 16 colours of graphs: red, green, blue, 1, 0, 0 each.
extern const ColourRec ssGraphColours[16];
// The colour word of entry n (0..15) with a style byte.
uint32_t ssGraphColourWord(int n, int style);

// The loaded template series: null and 0 while no template or definition is
// loaded. The graph definition code sets them and clears them when it frees
// the definition.
extern const GraphSeriesAttr* ssGraphTemplateSeries;
extern int16_t ssGraphTemplateCount;

// Sets every field of rec to the built-in default of series n (from 0).
void ssGraphSeriesDefault(GraphSeriesAttr* rec, int n);
// Initialises series[n]: a copy of template series (n mod count) while one is
// loaded, else the built-in default.
void ssGraphSeriesInit(GraphSeriesAttr* series, int n);
