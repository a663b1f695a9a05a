// Pie charts: type 10 (flat) and type 11 (flat cylinders seen at the view
// elevation). One pie per point, one slice per series, laid out in a grid of
// equal cells with optional titles. Slice angles are whole degrees rounded on
// the running sum, so the spans of a pie always add up to exactly 360.
#pragma once
#include <cstdint>

#include "graph/draw.h"

int grafPieChart(int op, GraphRec* graph);
// Always 1; fills the pie fields of the record (radius, grid, offsets).
int grafPieLayout(GraphRec* graph);
// 0 after drawing; error 35115 when working storage could not be had.
int grafPieDraw(GraphRec* graph);
// 1 and the value when entry k of the range is a number above 0; else 0.
int grafPieValue(const GrafRange* range, int k, double* out);

// The slice order of the current pie: series indexes, slices with a value
// first. Null while absent (no pie ordered, or its storage failed).
extern int16_t* grafPieSlices;
// Orders the slices of pie k (into buffer up to 32 series, else into a block
// of its own) and returns the total of its values above 0; 0 and no order
// when the block cannot be had.
double grafPieOrder(GraphRec* graph, int k, int16_t buffer[32]);
double grafPieWeight(GraphRec* graph, int k, double total);
// The radius of pie k of the given total.
int grafPieRadiusOf(GraphRec* graph, int k, double total);
// The span in degrees of the slice whose running sum (itself included) is
// sum, from the running start a; 0 for a slice without value.
int grafPieSpan(const GraphRec* graph, double sum, double total, int a, int hasValue);
// Offset of a label anchor from the pie centre; returns the text alignment.
// kind 0 the gap alone, 1 outside, 2 inside, 3 and 4 the same tilted by
// sin(tilt).
int grafPieLabelOffset(int kind, int angle, int tilt, int radius, int explode, int gap, int* dx, int* dy);
void grafPieRelease(GraphRec* graph, int with3d);
// The per-pie passes of the layout: fit (1) shrinks the radius until the
// labels fit the half cell; title (0) raises the title offset over them.
void grafPieFit(GraphRec* graph, int halfWidth, int halfHeight, int k, int fit);
int grafPieFlat(GraphRec* graph, GraphPoint centre, int k, uint8_t* text);

// ---- three-dimensional pies
// One piece of a slice cut at 90 and 270 degrees.
struct GrafPiePiece {
  int16_t slice, start, startEdge, end, endEdge, sortAngle, sliceMiddle;
};
// The two piece lists of the current pie (right: -90..90, left: 90..270)
// and their capacity, 2 x the series count + 2 (fixed up to 32 series).
enum : int { GRAF_PIE_FIXED = 32, GRAF_PIE_FIXED_PIECES = 2 * GRAF_PIE_FIXED + 2 };
extern GrafPiePiece* grafPieRight;
extern GrafPiePiece* grafPieLeft;
extern int grafPiePieceCap;
int grafPie3d(GraphRec* graph, GraphPoint centre, int k, uint8_t* text);
// mode bit 1 fills the start face, bit 2 the end face.
int grafPie3dPiece(GraphRec* graph, int mode, const GrafPiePiece* piece);
