// The graph record and the value types every part of the graph engine shares:
// packed points and rectangles in graph units (1/20 point, y upward), colour,
// line, fill and text styles, boxes, titles, ranges and text lists, axes, the
// legend, and the chart-type table through which the engine reaches the chart
// module of a type. A GraphPoint keeps y in its low half, first in memory.
#pragma once
#include <cstdint>

#include "graph/graphser.h"

struct GraphPoint {
  int16_t y, x;
};
struct GraphRect {
  int16_t bottom, left, top, right;
};
struct GrafPoint3D {
  int16_t y, x, z;  // depth, across, up
};

// Red, green, blue in bits 0-23; a style byte on top (line type, fill style,
// or colour kind 1 in text styles).
typedef uint32_t GrafColour;

struct GrafLineSpec {
  GrafColour colour;  // style byte: line type; 20 draws in the RGB of `second`
  GrafColour second;
  uint32_t width;     // low 16 bits: the width in units
};
struct GrafFillSpec {
  GrafColour colour;  // style byte: 0 none, 1 solid, 2-13 hatches, 14 and 20 solid in `back`
  GrafColour back;
};

struct GrafTextStyle {
  uint8_t red, green, blue, kind;
  int16_t size;  // points
  int16_t font;  // index into the graph's font table
};

// Box flags in the top byte of GrafBox::fillBack.
enum : uint8_t { GRAF_BOX_SHADOW = 0x03, GRAF_BOX_BORDER = 0x1C };
enum : int { GRAF_BORDER_NONE = 0, GRAF_BORDER_SINGLE = 4, GRAF_BORDER_DOUBLE = 8, GRAF_BORDER_HEAVY_INNER = 12,
             GRAF_BORDER_HEAVY_OUTER = 16 };

struct GrafBox {
  GrafColour fillColour;   // style byte 0: not filled
  GrafColour fillBack;     // top byte: the box flags
  GrafColour shadowColour, shadowBack;
  GrafColour borderColour, borderBack;  // no border while borderColour's style byte is 0
  int16_t borderWidth, borderWidthHigh;
  int16_t shadowDx, shadowDy;           // positive dx to the right, positive dy below
};

enum : uint8_t { GRAF_ALIGN_LEFT = 0, GRAF_ALIGN_RIGHT = 1, GRAF_ALIGN_CENTRE = 4, GRAF_ALIGN_HIDDEN = 5 };

struct GrafTitle {
  GrafBox box;
  GrafRange text;      // its lines, one per index along the longer direction
  int16_t vertical;    // non-zero: turned 90 degrees
  uint8_t marginDiv;   // margin = largest size x 20 / marginDiv; 20 when 0
  uint8_t align;       // 0 left, 1 right, 4 centred, 5 hidden
  GraphRect placed;    // written by layout
};

// Kinds of GrafRange.
enum : int16_t { GRAF_RANGE_NONE = 0, GRAF_RANGE_HEADER = 2, GRAF_RANGE_CELLS = 3, GRAF_RANGE_STYLED = 4,
                 GRAF_RANGE_LIST = 5 };

struct GrafTextListEntry {
  GrafTextStyle style;
  uint32_t format;        // low 16 bits: the line's format word
  const uint8_t* text;    // counted string; null: an empty line
};
// A text list: count lines and one more entry (never a text) at index count.
struct GrafTextList {
  int16_t count;
  const GrafTextListEntry* entries;  // count + 1 of them
};

struct GrafAxis {
  double minValue, maxValue, logBase;
  GrafTitle title;
  GrafLineSpec axisLine, gridLine, minorLine;
  uint16_t labelFormat;
  int16_t labelDecimals;   // -1 keeps the general format
  int16_t labelSize;
  int16_t tickLength;
  int16_t majorCount, minorCount;
  uint8_t position;        // 0 left, 1 right, 2 bottom, 3 top
  uint8_t shown;           // 0 none, 1 ticks on categories, 2 categories between ticks
  uint8_t axisKind;        // 0 series, 1 category, 2 value
  uint8_t scaleKind;       // 0 linear, 1 percent, 2 logarithmic
  uint8_t manualScale;
  uint8_t labelMode;       // 0 nothing, 1 line and title, 2 labels, 3 labels turned
  uint8_t tickStyle;       // 0 none, 1 inside, 2 crossing, 3 outside
};
enum : uint8_t { GRAF_AXIS_SERIES = 0, GRAF_AXIS_CATEGORY = 1, GRAF_AXIS_VALUE = 2 };
enum : uint8_t { GRAF_SCALE_LINEAR = 0, GRAF_SCALE_PERCENT = 1, GRAF_SCALE_LOG = 2 };
enum : int { GRAF_AXIS_X = 0, GRAF_AXIS_X2 = 1, GRAF_AXIS_Y = 2, GRAF_AXIS_Y2 = 3 };

struct GrafLegend {
  GrafBox box;
  int16_t entryCount, rows, columns;
  int16_t symbolHeight, symbolWidth;
  int16_t lastTextWidth, columnStep, rowStep, scaleVertical;
  uint8_t legendKind;  // 0 none, 1 line and marker, 2 box, 3 by plotAs, 4 marker, 5 and 6 colour scale
  uint8_t legendPos;   // 0 left, 1 right, 2 below, 3 and 4 above, 5 hidden
  GraphRect placed, inner;
};

struct GrafView {
  int16_t rotation, elevation;      // degrees
  int16_t viewVanishX, viewVanishY; // percent of the projected box
  int16_t viewDistance;             // percent of the box depth; above 1000 no perspective
};

struct GraphRec {
  GrafTitle titleTop, titleBottom;
  GrafBox graphBox, plotBox, labelBox;
  GrafFillSpec wallFill;
  GrafLineSpec wallLine;
  GrafRange dataBlock, dataBody, headerRow, headerCol, seriesNames, categories, sizeRange;
  int16_t layoutFixed, gap;
  uint16_t error;  // 0 or a message number (they pass 32767)
  int16_t type;
  int16_t pointCount, valuesPerPoint, seriesCount, labelMarginDiv;
  uint8_t stackMode;   // 0 by type, 1 stack, 2 do not
  uint8_t seriesMode;  // bits 0-1 automatic series; 0x10 series along rows
  GrafLegend legend;
  GrafAxis axes[4];
  // chart-module fields
  int16_t pieStart, pieRadius, seriesTitles;
  uint8_t pieSort, pieSizeMode;
  int16_t gridCols, gridRows, pieOutsideLabels, pieTitleOffset, pieMaxExplode, seriesTitleHeight;
  double pieMaxWeight;
  int16_t groupCount, barWidth, wasType21, stacked;
  GrafView view;
  GrafFillSpec surfaceFill, baseFill, shadeColour;
  GrafLineSpec baseLine, meshLine;
  int16_t boxRequest, sidesRequest;
  uint16_t surfaceFlags, surfaceFlags2;
  int16_t boxWidthPct, boxDepthPct, surfaceSmoothing;
  GrafPoint3D boxNear, boxFar;
  int32_t boxScale;
  int16_t boxDepth, boxWidth, boxHeight, boxFloor, cellWidth, cellDepth;
  double valueScale;
  int16_t cellsAcross, cellsDeep;
  // the series (the array belongs to the record)
  GraphSeriesAttr* series;
  int16_t seriesCap;
  GraphRect outputRect;
  int16_t tooSmall;
  GraphRect plotRect, innerRect, dataRect;
  GrafTextStyle baseStyle;
  uint16_t baseFormat;
  int16_t baseHeight;
  int16_t gridInsets[4];
  int16_t hlcFlag;
};

// Messages the engine leaves in GraphRec::error.
enum : uint16_t { GRAF_MSG_NO_DATA = 35113, GRAF_MSG_NO_MEMORY = 35115 };

// Chart types.
enum : int16_t {
  GRAF_TYPE_PIE = 10, GRAF_TYPE_PIE3D = 11, GRAF_TYPE_HLC = 12, GRAF_TYPE_XY_LINE = 14, GRAF_TYPE_XY = 16,
  GRAF_TYPE_POLAR = 17, GRAF_TYPE_WIRE = 18, GRAF_TYPE_CONTOUR = 19, GRAF_TYPE_SURFACE = 20,
  GRAF_TYPE_HBAR = 21, GRAF_TYPE_TITLES = 22, GRAF_TYPES = 23
};

// ---- the chart-type table
// A chart module's dispatcher: op 1 lays out, op 2 draws; others answer 1.
enum : int { GRAF_OP_LAYOUT = 1, GRAF_OP_DRAW = 2 };
typedef int (*GrafModuleFn)(int op, GraphRec* graph);
// One slot per family; the chart modules fill theirs at start-up.
enum GrafFamily : int {
  GRAF_FAM_NONE = 0,    // 13, 15 and 22: boxes, titles and legend only
  GRAF_FAM_2D,          // 0-4 (and 21): bars, lines, areas, steps, combined
  GRAF_FAM_3D,          // 5-9
  GRAF_FAM_PIE,         // 10
  GRAF_FAM_PIE3D,       // 11
  GRAF_FAM_HLC,         // 12
  GRAF_FAM_XY,          // 14, 16
  GRAF_FAM_POLAR,       // 17
  GRAF_FAM_WIRE,        // 18
  GRAF_FAM_CONTOUR,     // 19
  GRAF_FAM_SURFACE,     // 20
  GRAF_FAMILIES
};
extern GrafModuleFn grafModules[GRAF_FAMILIES];
// The family serving a chart type; GRAF_FAM_NONE for unknown types.
int grafTypeFamily(int type);
// Runs the module of graph->type with op; 1 when the family has no module.
int grafModuleCall(int op, GraphRec* graph);
