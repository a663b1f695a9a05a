// The drawing interface of every picture: the 70-slot operation table that
// callers draw through, the drawing session on the current device driver,
// the mapping of the picture's coordinates (VDC) onto the device with quarter
// turns, aspect keeping and clipping, and colours in the form each device
// takes. Callers never call a handler directly: they call the live table, so a
// device may take over single slots. Every slot answers 1 or 0 and leaves a
// message number in cgiError when it fails; while the device clip is empty,
// primitives succeed without drawing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gd.h"

struct BfReader;
struct MetBeginRec;
struct FontTableEntry;

// A point and a rectangle in VDC (32-bit) or device units (rectangles).
struct CgiPoint {
  int32_t x, y;
};
struct CgiRect {
  int32_t x0, y0, x1, y1;
};

// A colour packed into 32 bits: kind in bits 30-31 (0 index in bits 0-14,
// 1 red/green/blue and 2 hue/saturation/value in 10-bit fields 20-29, 10-19,
// 0-9, 3 black).
typedef uint32_t CgiColour;
enum : uint32_t { CGI_KIND_INDEX = 0, CGI_KIND_RGB = 1, CGI_KIND_HSV = 2, CGI_KIND_BLACK = 3 };

// The decoration-bar routine a text escape draws through (level, weight).
typedef void (*CgiBarFn)(int level, int weight);

// The operation table; slot numbers are part of the interface (CgiSlot).
struct CgiOpTable {
  int (*cgiGetError)();                                                                  // 0
  int (*cgiTextEscape)(const uint8_t* text, int at, int draw, CgiBarFn bar);             // 1
  int (*cgiFontHeightNow)();                                                             // 2
  int (*cgiFontDescent)();                                                               // 3
  int (*cgiFontAscent)();                                                                // 4
  int (*cgiCharWidthOf)(const uint8_t* text);                                            // 5
  int (*cgiTextRun)(const uint8_t* text, int mode);                                      // 6
  int (*cgiCheckBreak)();                                                                // 7
  int (*cgiAuxColour)(const ColourRec* colour);                                          // 8
  int (*cgiBackgroundColour)(const ColourRec* colour);                                   // 9
  int (*cgiBeginGroup)(int code);                                                        // 10
  int (*cgiBeginFigure)();                                                               // 11
  int (*cgiCharExpansion)(double factor);                                                // 12
  int (*cgiCharHeight)(int height);                                                      // 13
  int (*cgiCharOrientation)(const CgiPoint* up, const CgiPoint* base);                   // 14
  int (*cgiOutlineDraw)(int count, const CgiPoint* points);                              // 15
  int (*cgiBodyHeightSet)(int height);                                                   // 16
  int (*cgiCharSpacing)(double spacing);                                                 // 17
  int (*cgiArc3Point)(CgiPoint* p1, CgiPoint* p2, CgiPoint* p3, int close);              // 18
  int (*cgiArcCentre)(const CgiPoint* centre, const CgiPoint* start, const CgiPoint* end, int radius,
                      int close);                                                        // 19
  int (*cgiCircle)(const CgiPoint* centre, int radius);                                  // 20
  int (*cgiClipIndicator)(int off);                                                      // 21
  int (*cgiClipRect)(CgiRect* rect);                                                     // 22
  int (*cgiEndGroup)(int code);                                                          // 23
  int (*cgmClose)(BfReader* reader);                                                     // 24
  int (*cgiEndFigure)(int mode);                                                         // 25
  int (*cgiColourMode)(int mode);                                                        // 26
  int (*cgiColourTable)(int first, int count, const ColourRec* colours);                 // 27
  int (*cgiDisjointPolyline)(int count, const CgiPoint* points);                         // 28
  int (*cgiDrawPolyline)(int count, const CgiPoint* points);                             // 29
  int (*cgiEdgeColour)(const ColourRec* colour);                                         // 30
  int (*cgiEdgeType)(int type);                                                          // 31
  int (*cgiEdgeVisibility)(int on);                                                      // 32
  int (*cgiEdgeWidth)(int width);                                                        // 33
  int (*cgiEllipticalArc)(const CgiPoint* centre, const CgiPoint* first, const CgiPoint* second,
                          const CgiPoint* start, const CgiPoint* end, int close);        // 34
  int (*cgiEllipse)(const CgiPoint* centre, const CgiPoint* first, const CgiPoint* second);  // 35
  int (*cgiArcAngles)(const CgiPoint* centre, const CgiPoint* radii, int start, int sweep, int ignored,
                      int close);                                                        // 36
  int (*cgiFillColour)(const ColourRec* colour);                                         // 37
  int (*cgiFillRef)(const CgiPoint* point);                                              // 38
  int (*cgiFontTable)(int highest, FontTableEntry* table);                               // 39
  int (*cgiHatchIndex)(int index);                                                       // 40
  int (*cgiOpen)();                                                                      // 41
  int (*cgiInteriorStyle)(int style);                                                    // 42
  int (*cgiLineColour)(const ColourRec* colour);                                         // 43
  int (*cgiLineType)(int type);                                                          // 44
  int (*cgiLineWidth)(int width);                                                        // 45
  int (*cgiDeviceClose)();                                                               // 46
  int (*cgiDeviceOpen)(const MetBeginRec* picture);                                      // 47
  int (*cgmOpen)(BfReader* reader, const char* name);                                    // 48
  int (*cgiPatternIndex)(int index);                                                     // 49
  int (*cgiPolygon)(int count, const CgiPoint* points);                                  // 50
  int (*cgiPolyline)(int count, const CgiPoint* points);                                 // 51
  int (*cgiBeginBody)(int paint);                                                        // 52
  int (*cgiDeviceExtent)(CgiRect* rect, CgiPoint* size);                                 // 53
  int (*cgiKernAdjust)(int character);                                                   // 54
  int (*cgmPlay)(BfReader* reader, int mode, CgiRect* extent, ColourRec* background);    // 55
  int (*cgiRectangle)(const CgiRect* rect);                                              // 56
  int (*cgiResetColourMap)();                                                            // 57
  int (*cgiClose)();                                                                     // 58
  int (*cgiText)(CgiPoint* position, CgiPoint* extent, int restricted, const uint8_t* text);  // 59
  int (*cgiTextAlignment)(int horizontal, int vertical, double contH, double contV);     // 60
  int (*cgiTextColour)(const ColourRec* colour);                                         // 61
  int (*cgiFontSelect)(int font);                                                        // 62
  int (*cgiTextAttributes)(int phase, int colourOnly);                                   // 63
  int (*cgiTransparency)(int flag);                                                      // 64
  int (*cgiVdcExtent)(CgiRect* extent, int keepAspect, int quarterTurns);                // 65
  int (*cgiReservePoints)(uint32_t count);                                               // 66
  int (*cgiDeviceLimit)(CgiRect* rect);                                                  // 67
  int (*cgiDeviceViewport)(CgiRect* rect);                                               // 68
  int (*cgiFillDevicePolygon)(int count, GdPoint* points, void* work);                   // 69
};

enum CgiSlot : int {
  CGI_GET_ERROR = 0, CGI_TEXT_ESCAPE = 1, CGI_CHECK_BREAK = 7, CGI_AUX_COLOUR = 8, CGI_BACKGROUND = 9,
  CGI_CLIP_INDICATOR = 21, CGI_CLIP_RECT = 22, CGI_DEVICE_CLOSE = 46, CGI_DEVICE_OPEN = 47, CGI_BEGIN_BODY = 52,
  CGI_DEVICE_EXTENT = 53, CGI_VDC_EXTENT = 65, CGI_FILL_DEVICE_POLYGON = 69, CGI_SLOTS = 70
};
static_assert(sizeof(CgiOpTable) == CGI_SLOTS * sizeof(void (*)()), "70 slots");
static_assert(offsetof(CgiOpTable, cgiDeviceClose) == CGI_DEVICE_CLOSE * sizeof(void (*)()), "slot order");
static_assert(offsetof(CgiOpTable, cgiBeginBody) == CGI_BEGIN_BODY * sizeof(void (*)()), "slot order");
static_assert(offsetof(CgiOpTable, cgiFillDevicePolygon) == CGI_FILL_DEVICE_POLYGON * sizeof(void (*)()),
              "slot order");

// The table every caller uses, and the default handlers it is loaded from
// (whose slots 46 and 47 start empty).
extern CgiOpTable cgiLive;
extern CgiOpTable cgiDefaults;
// Keeps live slots 46 and 47 (a file device's own) and puts the default
// handler back into every other live slot.
void cgiLoadHandlers();

// Error word of the whole graphics layer: 0, 42 after the user's interruption,
// or a message number. Opening a session clears it; reading keeps it.
enum : int { CGI_INTERRUPTED = 42 };
extern uint16_t cgiError;

// The drawing state of one session; sessions nest through cs_prev.
struct CgiState {
  CgiPoint* cs_points;       // shared VDC point buffer (slot 66)
  uint32_t cs_points_max;
  GdPoint* cs_dpoints;       // device point buffer
  uint32_t cs_dpoints_max;
  CgiPoint* cs_figure;       // a figure being collected
  uint32_t cs_figure_max;
  uint32_t cs_figure_count;
  int32_t cs_figure_open;
  uint16_t cs_rotation;      // quarter turns 0..3
  CgiRect cs_vdc_given;      // the extent as last set
  CgiRect cs_vdc;            // turned and normalised: the mapping works from it
  int32_t cs_vdc_w, cs_vdc_h;
  int32_t cs_vdc_half_w, cs_vdc_half_h;
  CgiRect cs_viewport;       // device area the extent maps onto
  int32_t cs_dev_w, cs_dev_h;
  ColourRec cs_background;
  int32_t cs_clip_off;       // 0 clip to cs_clip, other: to the extent
  CgiRect cs_clip;
  CgiRect cs_limit;          // no clip reaches beyond it
  int16_t cs_dclip[4];       // device clip x0, y0, x1, y1, inclusive
  int32_t cs_clip_empty;
  int32_t cs_line_type, cs_line_width;
  CgiColour cs_line_colour;
  int32_t cs_line_class, cs_line_join, cs_line_cap;
  int32_t cs_edge_type, cs_edge_width;
  CgiColour cs_edge_colour;
  int32_t cs_edge_class, cs_edge_join;
  int16_t cs_edge_visible;
  uint16_t cs_interior;      // 0 hollow, 1 solid, 2 pattern, 3 hatch, 4 empty
  CgiColour cs_fill_colour;
  CgiColour cs_aux_colour;
  int32_t cs_transparent;
  int32_t cs_hatch, cs_pattern;
  CgiColour cs_text_colour;
  int32_t cs_colour_mode;    // 0 indexed, 1 direct
  int32_t cs_direct_device;
  uint32_t cs_cmap_size;
  uint16_t* cs_cmap;         // picture colour index -> device colour
  int16_t cs_colour_caps[GD_COLOUR_CAPS];
  int16_t cs_caps[GD_CAPS];  // words 0 and 1 stored times 3
  ColourRec* cs_dev_colours;
  CgiColour cs_scratch_colour;
  CgiState* cs_prev;
};
extern CgiState* cgiCurrent;  // null while no session is open

// ---- session (the handlers of slots 0, 7, 10, 23, 41, 52, 53, 58, 63, 66)
int cgiGetError();
int cgiCheckBreak();
int cgiBeginGroup(int code);
int cgiEndGroup(int code);
int cgiOpen();
int cgiClose();
int cgiBeginBody(int paint);
int cgiDeviceExtent(CgiRect* rect, CgiPoint* size);
int cgiTextAttributes(int phase, int colourOnly);
int cgiReservePoints(uint32_t count);
// Opens a session on the current driver; clear 1 also clears the device.
int cgiSessionOpen(int clear);
// Closes the current session like slot 58 but without the driver's close.
int cgiSessionClose();
// Reserves the device point buffer for count points (contents lost).
int cgiReserveDevicePoints(uint32_t count);

// ---- coordinates and clipping (slots 21, 22, 65, 67, 68)
int cgiVdcExtent(CgiRect* extent, int keepAspect, int quarterTurns);
int cgiClipRect(CgiRect* rect);
int cgiClipIndicator(int off);
int cgiDeviceLimit(CgiRect* rect);
int cgiDeviceViewport(CgiRect* rect);
CgiRect* cgiRectNormalize(CgiRect* rect);
void cgiRotatePoint(CgiPoint* p);
// Device coordinates saturate at +-32767, so no point becomes the break mark.
void cgiToDevice(const CgiPoint* p, GdPoint* out);
// The same point before its rounding to whole pixels (pixel centres stand on
// whole numbers); 0 without a mapping or outside the device's range.
int cgiToDeviceExact(const CgiPoint* p, double* x, double* y);
void cgiLowerCorner(const CgiPoint* p, GdPoint* out);
void cgiUpperCorner(const CgiPoint* p, GdPoint* out);
int32_t cgiLengthToDeviceX(int32_t a);
int32_t cgiLengthToDeviceY(int32_t a);
int32_t cgiLengthToVdcX(int32_t a);
int32_t cgiLengthToVdcY(int32_t a);
int32_t cgiGcd(int32_t a, int32_t b);

// ---- colours (slots 8, 9, 26, 27, 30, 37, 43, 57, 61, 64)
int cgiAuxColour(const ColourRec* colour);
int cgiBackgroundColour(const ColourRec* colour);
int cgiColourMode(int mode);
int cgiColourTable(int first, int count, const ColourRec* colours);
int cgiEdgeColour(const ColourRec* colour);
int cgiFillColour(const ColourRec* colour);
int cgiLineColour(const ColourRec* colour);
int cgiResetColourMap();
int cgiTextColour(const ColourRec* colour);
int cgiTransparency(int flag);
CgiColour cgiPackIndex(int index);
CgiColour cgiPackRgb(unsigned red, unsigned green, unsigned blue);    // 16-bit components
CgiColour cgiPackHsv(unsigned hue, unsigned sat, unsigned value);     // 16-bit components
CgiColour* cgiPackColour(const ColourRec* colour, int mode, CgiColour* out);
CgiColour* cgiPackScratch(const ColourRec* colour);
int cgiNearestColour(const ColourRec* colour);
// The driver colour slots cgiApplyColour hands a colour to.
typedef int (*GdColourSlot)(int c1, int c2, int c3);
void cgiApplyColour(GdColourSlot slot, CgiColour colour);
int cgiUnpackColour(CgiColour colour, ColourRec* out);
int cgiColoursDiffer(CgiColour a, CgiColour b);
// The background packed with the colour mode in force when it was set.
extern CgiColour cgiBackgroundPacked;
// While set, colour index 0 goes to the device without the map (print
// preview's page frame).
extern int cgiIndexZeroRaw;

// ---- fills: the rectangle fill and the polygon filler's memory
// Fills a rectangle on the device: with use set the rectangle's device
// corners (neighbours tile without overlap) in the fill attributes; without,
// the whole device clip in the picture background.
int cgiFillRect(const CgiRect* rect, int use);
// Sets the fill attributes on the device: style, colour and fill index.
void cgiFillAttributesApply();
// Empties the filler's edge pool and bucket table (kept allocated).
int cgiFillInit();
// Frees the filler's memory, then empties it again.
int cgiFillRelease();

// ---- text state (opened and closed with each session)
int cgiTextOpen();
int cgiTextClose();
int cgiTextDefaults();

// ---- the metafile player's slots 24, 48 and 55 (graphics/cgm: the default
// table names them, the player defines them)
int cgmClose(BfReader* reader);
int cgmOpen(BfReader* reader, const char* name);
int cgmPlay(BfReader* reader, int mode, CgiRect* extent, ColourRec* background);
