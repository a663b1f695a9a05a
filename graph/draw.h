// The graph drawing driver: the only way the chart modules reach the live CGI
// table. It keeps the wanted line, fill and text attributes apart from what
// the device was last sent and sends an attribute only when a shape needs it
// and it differs; outlines are inset by half the line width so thick borders
// stay inside their rectangles. It also keeps the device and world windows,
// the clip stack, the 3-D projection and text laid in a face of the 3-D box.
// Results: 1 done (or nothing to draw), 0 a device call failed.
#pragma once
#include <cstdint>

#include "graph/graph.h"
#include "graphics/cgi/cgi.h"

// Counted strings: a length byte, up to 255 characters and a zero byte.
typedef uint8_t GrafText[257];

enum : int { GRAF_CLIP_DEPTH = 10 };

// What the device was last sent; -1 (width: INT32_MIN) while unknown.
struct GrafDevLine {
  int32_t width, rgb, type;
};
struct GrafDevFill {
  int32_t rgb, style, back;
};

// One instance; grafDriverReset puts it into a state in which nothing is
// taken as already sent.
struct GrafDriver {
  GrafLineSpec wantLine;
  int32_t halfWidth;
  int lineVisible;
  GrafDevLine devLine;       // polylines
  int lineInStep;
  GrafDevLine devEdge;       // outlines of closed shapes
  int edgeVisible;           // -1 unknown
  GrafFillSpec wantFill;
  GrafDevFill devFill;
  int mode;                  // 0 unset, 1 outline, 2 fill, 3 fill and edge
  int fontSelected;
  int16_t cachedSize;
  CgiPoint currentPoint;     // device coordinates
  int pathOpen;
  // windows
  GraphRect deviceWindow, worldWindow;
  int coordMode;             // 0 device, 1 world window set, 2 projection on
  int32_t roundW, roundH;    // half the world width and height
  int32_t devW, devH;
  // clipping
  GraphRect clipRect;
  GraphRect clipStack[GRAF_CLIP_DEPTH];
  int clipDepth;
  // projection
  int32_t a1, a2, b1, b2, b3, c1, c2, c3;
  int32_t offsetX, offsetY, eyeDepth;
  int perspective;
  // 3-D text
  int32_t text3DScale, text3DSize;
  int32_t text3DHeight, text3DDescent, text3DLeading;
  int text3DLabelPlane;      // 0, or 1 + advance axis x 3 + up axis: labels stand at least so tall
};
extern GrafDriver grafDrv;

void grafDriverReset();

// ---- attributes
int grafSetLine(GrafColour colour, GrafColour second, uint32_t width);
int grafSetFill(GrafColour colour, GrafColour back);
int grafSetTextStyle(const GrafTextStyle* style);
int grafFontHeight();
int grafFontDescent();
int grafFontLineHeight();
int grafFontLeading();
int grafTextWidth(const uint8_t* text);
int grafGroupBegin();
int grafGroupEnd();

// ---- primitives (device coordinates, except grafMoveTo and grafLineTo in
// projection mode)
int grafMoveTo(GraphPoint p);
int grafLineTo(GraphPoint p);
int grafLine(GraphPoint p, GraphPoint q);
int grafRectOutline(const GraphRect* r);
int grafRectFill(const GraphRect* r);
int grafRectFillEdge(const GraphRect* r);
int grafShadowRect(const GraphRect* r, int flag);
int grafEllipseOutline(const GraphRect* r);
int grafEllipseFill(const GraphRect* r);
int grafEllipseFillEdge(const GraphRect* r);
int grafSectorFillEdge(const GraphRect* r, int start, int sweep);
int grafArc(const GraphRect* r, int start, int sweep);
void grafEllipsePoint(GraphPoint* out, const GraphRect* r, int angle);
// Alignment flags of texts and labels.
enum : int { GRAF_TEXT_CENTRE = 1, GRAF_TEXT_RIGHT = 2, GRAF_TEXT_HALF = 4, GRAF_TEXT_CAP = 8 };
int grafText(GraphPoint p, const uint8_t* text, int flags);
int grafTextUp(GraphPoint p, const uint8_t* text, int flags);
// A marker as a series keeps it: the colour word with the shape on top,
// the line width and the size.
struct GrafMarker {
  uint32_t colour;
  int16_t lineWidth, size;
};
int grafMarker(const GrafMarker* marker, GraphPoint p);
int grafPathBegin();
int grafPathStroke();
int grafPathOutline();
int grafPathFill();
int grafPathFillEdge();
int grafShadedPolygonEnd(GrafColour colour, GrafColour colour2, int withEdge);
// Margins in the order bottom, left, top, right.
void grafBoxMargins(const GrafBox* box, int16_t margins[4]);
int grafBoxDraw(const GrafBox* box, const GraphRect* r);
// 1 when the box has a fill or any box flag (shadow, border kind).
int grafBoxShows(const GrafBox* box);

// ---- windows, clipping, 3-D
int grafSetDeviceWindow(GraphPoint p0, GraphPoint p1);
int grafSetWorldWindow(GraphPoint p0, GraphPoint p1);
void grafGetDeviceWindow(GraphRect* out);
void grafGetWorldWindow(GraphRect* out);
// The device and world windows with the coordinate mode, kept across a
// chart that sets its own and put back after.
struct GrafSavedWindows {
  GraphRect device, world;
  int mode;
};
GrafSavedWindows grafSaveWindows();
void grafRestoreWindows(const GrafSavedWindows& s);
int grafClipSet(const GraphRect* r);
// Refuses (0, stack unchanged) when ten rectangles are already pushed.
int grafClipPush();
int grafClipPop();
int grafView3DBegin();
int grafView3D(const GrafPoint3D* nearCorner, const GrafPoint3D* farCorner, const GrafView* view, int keepAspect);
// Projected: y and x the picture point (a GraphPoint in world units), z the depth.
GrafPoint3D grafProject3D(const GrafPoint3D* p);
int grafMoveTo3D(const GrafPoint3D* p);
int grafLineTo3D(const GrafPoint3D* p);
CgiPoint grafWorldToDevice(int32_t x, int32_t y);
int grafTextStyle3D(const GrafTextStyle* style);
// Axis labels are laid in the plane of advanceAxis and upAxis (-1, -1: no
// label plane): while one is set, grafTextStyle3D takes at least the size at
// which such a text stands GRAF_LABEL_PIXELS device pixels tall once
// projected (its up direction, and half its advance direction, as a glyph is
// about half as wide as tall), for measuring and drawing alike.
enum : int { GRAF_LABEL_PIXELS = 8 };
void grafText3DLabelPlane(int advanceAxis, int upAxis);
int grafTextWidth3D(const uint8_t* text);
// Axes of a 3-D text plane: 0 x, 1 y, 2 z.
int grafText3D(const GrafPoint3D* origin, int advanceAxis, int upAxis, int flags, const uint8_t* text);
