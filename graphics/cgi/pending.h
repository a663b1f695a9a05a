// Default handlers of the slots whose drawing comes with the strokes, fills,
// curves, text and metafile playing: until each is written it draws nothing
// and answers 0, so a caller sees a failure rather than a silent success.
#pragma once

#include "graphics/cgi/cgi.h"

// Text (slots 1-6, 12-17, 39, 54, 59, 60, 62).
int cgiTextEscape(const uint8_t* text, int at, int draw, CgiBarFn bar);
int cgiFontHeightNow();
int cgiFontDescent();
int cgiFontAscent();
int cgiCharWidthOf(const uint8_t* text);
int cgiTextRun(const uint8_t* text, int mode);
int cgiCharExpansion(double factor);
int cgiCharHeight(int height);
int cgiCharOrientation(const CgiPoint* up, const CgiPoint* base);
int cgiOutlineDraw(int count, const CgiPoint* points);
int cgiBodyHeightSet(int height);
int cgiCharSpacing(double spacing);
int cgiFontTable(int highest, FontTableEntry* table);
int cgiKernAdjust(int character);
int cgiText(CgiPoint* position, CgiPoint* extent, int restricted, const uint8_t* text);
int cgiTextAlignment(int horizontal, int vertical, double contH, double contV);
int cgiFontSelect(int font);

// Lines, areas, figures and curves (slots 11, 18-20, 25, 28, 29, 31-36, 38,
// 40, 42, 44, 45, 49-51, 56, 69).
int cgiBeginFigure();
int cgiArc3Point(CgiPoint* p1, CgiPoint* p2, CgiPoint* p3, int close);
int cgiArcCentre(const CgiPoint* centre, const CgiPoint* start, const CgiPoint* end, int radius, int close);
int cgiCircle(const CgiPoint* centre, int radius);
int cgiEndFigure(int mode);
int cgiDisjointPolyline(int count, const CgiPoint* points);
int cgiDrawPolyline(int count, const CgiPoint* points);
int cgiEdgeType(int type);
int cgiEdgeVisibility(int on);
int cgiEdgeWidth(int width);
int cgiEllipticalArc(const CgiPoint* centre, const CgiPoint* first, const CgiPoint* second, const CgiPoint* start,
                     const CgiPoint* end, int close);
int cgiEllipse(const CgiPoint* centre, const CgiPoint* first, const CgiPoint* second);
int cgiArcAngles(const CgiPoint* centre, const CgiPoint* radii, int start, int sweep, int ignored, int close);
int cgiFillRef(const CgiPoint* point);
int cgiHatchIndex(int index);
int cgiInteriorStyle(int style);
int cgiLineType(int type);
int cgiLineWidth(int width);
int cgiPatternIndex(int index);
int cgiPolygon(int count, const CgiPoint* points);
int cgiPolyline(int count, const CgiPoint* points);
int cgiRectangle(const CgiRect* rect);
int cgiFillDevicePolygon(int count, GdPoint* points, void* work);

// Metafile playing (slots 24, 48, 55).
int cgmClose(BfReader* reader);
int cgmOpen(BfReader* reader, const char* name);
int cgmPlay(BfReader* reader, int mode, CgiRect* extent, ColourRec* background);
