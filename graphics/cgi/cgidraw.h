// The drawing slots of the CGI layer and the entry points other drawing code
// shares: strokes (lines, edges, outlines, dashes, pen sweeps, mitres),
// areas (polygons, rectangles, figures and the fill attributes), curves
// (arcs, circles, ellipses) and the device polygon fill of slot 69 with the
// simple filler behind it. Every filled shape ends as a device point list in
// slot 69, so a device that takes that slot over receives all of them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/cgi/cgi.h"

// v held to the 32-bit range.
inline int32_t cgiClamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// ---- device polygon fill (slot 69)
// One crossing of a row with a polygon edge: the work area that callers of
// slot 69 hand over holds one of these per entry of their point list (the
// same size as a device point, so a point buffer of 2n entries serves as n
// points and their work area).
struct CgiCrossing {
  int16_t x;
  uint16_t contour;
};
static_assert(sizeof(CgiCrossing) == sizeof(GdPoint), "a crossing takes the room of a device point");

// Slot 69: fills count entries of device points (contours each ended by a
// break mark, the count including the breaks) by the even-odd rule: through
// the driver's gd_polygon for a single contour, else by the scan-line filler
// (one gd_span per run, clipped to the device clip), else by polyFill. work
// holds at least count crossings (or is null: polyFill then finds its own).
// 1 when drawn, 0 without a session or a way to fill on this driver.
int cgiFillDevicePolygon(int count, GdPoint* points, void* work);
// Text outlines (count VDC points, x = -1 ending each contour) filled on a
// span device at the outline's own precision: pixels whose centres lie inside
// (even-odd), with one pixel kept across any stroke thinner than a pixel. 1
// when drawn or wholly clipped; 0 when the caller must fill the rounded
// points through slot 69 instead.
int cgiFillOutlineExact(int count, const CgiPoint* points);
// Fills the list row by row from its lowest to its highest row, crossing each
// row with every edge and sending the runs between crossings through
// gd_span; never writes more than count crossings into work. Answers the
// highest row.
int polyFill(int count, const GdPoint* points, void* work);

// ---- area fill by pen strokes (slot 69 of a pen plotter)
// What the plotter shares with its fill: the pens (colours 0 to 15), the pen
// width and hatch spacing in device units, the interior style, the hatch
// type 0-15 and the hatch reference point. pen_use answers 1 when the pen
// draws now (selecting it when none is held).
struct CgiPenPlotter {
  int16_t line_pen;
  int16_t fill_pen;
  int16_t pen_width;
  int16_t hatch_step;
  int16_t fill_style;
  int16_t hatch_type;
  int16_t ref_x, ref_y;
  int (*pen_use)(int pen);
};
// The plotter being drawn on; null when none is current.
extern CgiPenPlotter* cgiPenPlotter;
enum : int { CGI_HATCH_CROSSINGS = 64 };
// Slot 69 of the plotter: hatch styles become families of parallel strokes,
// a solid area strokes one pen width apart and then its outline, a hollow
// area its outline; the strokes go to gd_line in the fill pen, which is then
// put back. work holds count 4-byte entries: a hatch line keeps at most that
// many crossings, and never more than 64.
int cgiHatchFill(int count, GdPoint* points, void* work);
// One family of parallel strokes at angle degrees, in pairs s2 apart with
// period s1 + s2 (device units).
void cgiHatchLines(int count, const GdPoint* points, void* work, double s1, double s2, int angle);
// 0 when the outline runs more across than up (strokes across), else 90.
int cgiSolidDirection(int count, const GdPoint* points);
double cgiRoundAway(double v);

// ---- strokes
enum CgiStrokeKind : int {
  CGI_STROKE_LINE = 0,     // the line attributes; closed when the last point repeats the first
  CGI_STROKE_EDGE = 1,     // the edge attributes; always closed
  CGI_STROKE_OUTLINE = 2,  // thin, solid, in the fill colour; always closed (hollow areas)
};
// Strokes count VDC points with the attributes of the kind. The caller's
// points are copied before anything that may reuse the shared point buffer,
// so cs_points may be passed. 1 when every piece was drawn.
int cgiStroke(int count, const CgiPoint* points, int kind);
// Width class of a VDC width on the current device: 0 thin (under 1.5
// pixels both ways), 1 narrow (under 4 device units one way), 2 wide.
int cgiWidthClass(int32_t width);

// ---- curves
// Writes the points of an elliptical arc (angles in tenths of a degree,
// counter-clockwise; the sweep is held to one turn) into cs_points, with the
// centre appended when withCentre is set; the step between points follows the
// size of the ellipse on the device. Answers the number of points, 0 when the
// buffer cannot be had.
int cgiArcPoints(const CgiPoint* centre, const CgiPoint* radii, int start, int sweep, int ignored, int withCentre);
// Draws an axis-aligned ellipse (radii in VDC) filled or as its outline in
// the colour: by spans where the driver has them, else as a polygon.
void cgiEllipseRaster(const CgiPoint* centre, int32_t rx, int32_t ry, int fill, CgiColour colour);

// ---- the slots' default handlers
int cgiBeginFigure();                                                                           // 11
int cgiArc3Point(CgiPoint* p1, CgiPoint* p2, CgiPoint* p3, int close);                          // 18
int cgiArcCentre(const CgiPoint* centre, const CgiPoint* start, const CgiPoint* end, int radius,
                 int close);                                                                    // 19
int cgiCircle(const CgiPoint* centre, int radius);                                              // 20
int cgiEndFigure(int mode);                                                                     // 25
int cgiDisjointPolyline(int count, const CgiPoint* points);                                     // 28
int cgiDrawPolyline(int count, const CgiPoint* points);                                         // 29
int cgiEdgeType(int type);                                                                      // 31
int cgiEdgeVisibility(int on);                                                                  // 32
int cgiEdgeWidth(int width);                                                                    // 33
int cgiEllipticalArc(const CgiPoint* centre, const CgiPoint* first, const CgiPoint* second, const CgiPoint* start,
                     const CgiPoint* end, int close);                                           // 34
int cgiEllipse(const CgiPoint* centre, const CgiPoint* first, const CgiPoint* second);          // 35
int cgiArcAngles(const CgiPoint* centre, const CgiPoint* radii, int start, int sweep, int ignored,
                 int close);                                                                    // 36
int cgiFillRef(const CgiPoint* point);                                                          // 38
int cgiHatchIndex(int index);                                                                   // 40
int cgiInteriorStyle(int style);                                                                // 42
int cgiLineType(int type);                                                                      // 44
int cgiLineWidth(int width);                                                                    // 45
int cgiPatternIndex(int index);                                                                 // 49
int cgiPolygon(int count, const CgiPoint* points);                                              // 50
int cgiPolyline(int count, const CgiPoint* points);                                             // 51
int cgiRectangle(const CgiRect* rect);                                                          // 56
