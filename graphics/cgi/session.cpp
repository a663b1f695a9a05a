// The operation tables and the drawing session: opening a session on the
// current driver (its colour table, capabilities and device area), nesting and
// closing sessions, the picture-body reset, the user's interruption check and
// the shared point buffers. A session that cannot open leaves the outer one
// current, untouched.
#include <cstring>

#include "core/mem.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

CgiOpTable cgiLive;
CgiOpTable cgiDefaults = {
    cgiGetError,        cgiTextEscape,      cgiFontHeightNow,   cgiFontDescent,      cgiFontAscent,
    cgiCharWidthOf,     cgiTextRun,         cgiCheckBreak,      cgiAuxColour,        cgiBackgroundColour,
    cgiBeginGroup,      cgiBeginFigure,     cgiCharExpansion,   cgiCharHeight,       cgiCharOrientation,
    cgiOutlineDraw,     cgiBodyHeightSet,   cgiCharSpacing,     cgiArc3Point,        cgiArcCentre,
    cgiCircle,          cgiClipIndicator,   cgiClipRect,        cgiEndGroup,         cgmClose,
    cgiEndFigure,       cgiColourMode,      cgiColourTable,     cgiDisjointPolyline, cgiDrawPolyline,
    cgiEdgeColour,      cgiEdgeType,        cgiEdgeVisibility,  cgiEdgeWidth,        cgiEllipticalArc,
    cgiEllipse,         cgiArcAngles,       cgiFillColour,      cgiFillRef,          cgiFontTable,
    cgiHatchIndex,      cgiOpen,            cgiInteriorStyle,   cgiLineColour,       cgiLineType,
    cgiLineWidth,       nullptr,            nullptr,            cgmOpen,             cgiPatternIndex,
    cgiPolygon,         cgiPolyline,        cgiBeginBody,       cgiDeviceExtent,     cgiKernAdjust,
    cgmPlay,            cgiRectangle,       cgiResetColourMap,  cgiClose,            cgiText,
    cgiTextAlignment,   cgiTextColour,      cgiFontSelect,      cgiTextAttributes,   cgiTransparency,
    cgiVdcExtent,       cgiReservePoints,   cgiDeviceLimit,     cgiDeviceViewport,   cgiFillDevicePolygon,
};
uint16_t cgiError;
CgiState* cgiCurrent;

namespace {
enum : int { MSG_NO_MEMORY = 34826, MSG_NO_DEVICE = 35162, KEY_ESC = 763, KEY_CTRL_Z = 26 };

// The first colour of every attribute: dark blue, index 1 in indexed mode.
const ColourRec cgiDefaultColour = {0, 0, 128, 0, 1};

void cgiStateFree(CgiState* s) {
  memFree(&s->cs_cmap);
  memFree(&s->cs_dev_colours);
  memFree(&s);
}

int cgiSessionEnd(int driverClose) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  memFree(&s->cs_points);
  memFree(&s->cs_figure);
  memFree(&s->cs_dpoints);
  memFree(&s->cs_cmap);
  memFree(&s->cs_dev_colours);
  if (driverClose && gdCurrent->gd_close) gdCurrent->gd_close();
  int text = cgiTextClose();
  int fill = cgiFillRelease();
  cgiCurrent = s->cs_prev;
  memFree(&s);
  return text && fill;
}

// A buffer of count elements of `size` bytes in capacity steps of 32, with
// `spare` elements more; the filler's spare memory is given back once before
// the allocation is tried again. 1 when a buffer of at least count exists.
template <class T> int cgiReserve(T** buffer, uint32_t* max, uint32_t count, uint32_t spare) {
  if (count <= *max) return 1;
  memFree(buffer);
  *max = 0;
  uint64_t cap = (static_cast<uint64_t>(count) - 1) / 32 * 32 + 32;
  if (cap + spare > UINT32_MAX || (cap + spare) > SIZE_MAX / sizeof(T)) return 0;
  size_t bytes = static_cast<size_t>(cap + spare) * sizeof(T);
  *buffer = static_cast<T*>(memAlloc(bytes));
  if (!*buffer) {
    cgiFillRelease();
    *buffer = static_cast<T*>(memAlloc(bytes));
  }
  if (!*buffer) return 0;
  *max = static_cast<uint32_t>(cap);
  return 1;
}
}  // namespace

void cgiLoadHandlers() {
  cgiDefaults.cgiDeviceClose = cgiLive.cgiDeviceClose;
  cgiDefaults.cgiDeviceOpen = cgiLive.cgiDeviceOpen;
  cgiLive = cgiDefaults;
}

int cgiGetError() { return cgiError; }
int cgiBeginGroup(int) { return 1; }
int cgiEndGroup(int) { return 1; }
int cgiTextAttributes(int, int) { return 1; }

int cgiSessionOpen(int clear) {
  CgiState* s = static_cast<CgiState*>(memAllocZero(sizeof(CgiState)));
  if (!s) {
    cgiError = MSG_NO_MEMORY;
    return 0;
  }
  const GdDriver* d = gdCurrent;
  if (!d->gd_get_colour_caps || !d->gd_get_colours || !d->gd_get_caps) {
    cgiError = MSG_NO_DEVICE;
    cgiStateFree(s);
    return 0;
  }
  d->gd_get_colour_caps(s->cs_colour_caps);
  int n = s->cs_colour_caps[GD_CC_ENTRIES];
  if (n < 2) {
    cgiError = MSG_NO_DEVICE;
    cgiStateFree(s);
    return 0;
  }
  s->cs_direct_device = s->cs_colour_caps[GD_CC_MODEL] == GD_MODEL_DIRECT;
  s->cs_dev_colours = static_cast<ColourRec*>(memAllocZero(sizeof(ColourRec) * static_cast<size_t>(n)));
  if (!s->cs_dev_colours) {
    cgiError = MSG_NO_MEMORY;
    cgiStateFree(s);
    return 0;
  }
  d->gd_get_colours(0, n, s->cs_dev_colours);
  d->gd_get_caps(s->cs_caps);
  s->cs_caps[GD_CAP_UNITS_X] = static_cast<int16_t>(s->cs_caps[GD_CAP_UNITS_X] * 3);
  s->cs_caps[GD_CAP_UNITS_Y] = static_cast<int16_t>(s->cs_caps[GD_CAP_UNITS_Y] * 3);
  CgiPoint size{};
  if (cgiLive.cgiDeviceExtent) cgiLive.cgiDeviceExtent(&s->cs_viewport, &size);
  s->cs_limit = s->cs_viewport;
  if (d->gd_set_clip_mode) d->gd_set_clip_mode(1);
  if (d->gd_set_transparency) d->gd_set_transparency(1);
  if (d->gd_set_fill_style) d->gd_set_fill_style(1);
  if (d->gd_set_fill_ref) d->gd_set_fill_ref(0, 0);

  CgiColour blue = cgiPackRgb(0, 0, 128 * 256);
  s->cs_edge_type = s->cs_line_type = s->cs_edge_width = s->cs_line_width = 1;
  s->cs_edge_join = s->cs_line_join = s->cs_line_cap = 1;
  s->cs_transparent = 1;
  s->cs_text_colour = s->cs_fill_colour = s->cs_edge_colour = s->cs_line_colour = blue;
  cgiError = 0;

  s->cs_prev = cgiCurrent;
  cgiCurrent = s;
  if (!cgiTextOpen() || !cgiFillInit() || !(cgiLive.cgiResetColourMap && cgiLive.cgiResetColourMap())) {
    cgiCurrent = s->cs_prev;
    cgiStateFree(s);
    return 0;
  }
  if (clear == 1 && d->gd_clear) {
    int level = pvwOpening || !(SysSettings[SET_GRAPHICS] & GFX_BLACK_BACKGROUND) ? 255 : 0;
    if (s->cs_direct_device) {
      d->gd_clear(1, 0, 1, level, level, level);
    } else {
      ColourRec grey = {static_cast<uint8_t>(level), static_cast<uint8_t>(level), static_cast<uint8_t>(level), 0, 0};
      d->gd_clear(1, 0, 1, cgiNearestColour(&grey), 0, 0);
    }
  }
  return 1;
}

int cgiOpen() {
  if (gdCurrent->gd_open) gdCurrent->gd_open();
  return cgiSessionOpen(1);
}

int cgiClose() { return cgiSessionEnd(1); }
int cgiSessionClose() { return cgiSessionEnd(0); }

int cgiBeginBody(int paint) {
  CgiState* s = cgiCurrent;
  if (!s || !s->cs_cmap || !cgiLive.cgiRectangle) return 0;
  const CgiOpTable& t = cgiLive;
  if (s->cs_cmap[0] == 0xFFFF) {
    s->cs_cmap[0] = 0;  // no background was given: nothing to paint
  } else if (paint == 0) {
    cgiFillRect(nullptr, 0);
  } else {
    // Through the live slots, so a metafile records the background too.
    ColourRec c = s->cs_colour_mode ? s->cs_background : ColourRec{0, 0, 0, 0, 0};
    CgiRect all = s->cs_vdc_given;
    t.cgiInteriorStyle(1);
    t.cgiFillColour(&c);
    t.cgiEdgeVisibility(0);
    t.cgiRectangle(&all);
  }
  if (s->cs_line_type != 1) t.cgiLineType(1);
  if (s->cs_line_width != 1) t.cgiLineWidth(1);
  if (s->cs_edge_type != 1) t.cgiEdgeType(1);
  if (s->cs_edge_width != 1) t.cgiEdgeWidth(1);
  if (s->cs_edge_visible) t.cgiEdgeVisibility(0);
  if (s->cs_interior != 0) t.cgiInteriorStyle(0);
  if (s->cs_hatch != 1) t.cgiHatchIndex(1);
  if (s->cs_pattern != 1) t.cgiPatternIndex(1);
  if (s->cs_transparent != 1) t.cgiTransparency(1);
  t.cgiEdgeColour(&cgiDefaultColour);
  t.cgiFillColour(&cgiDefaultColour);
  t.cgiLineColour(&cgiDefaultColour);
  t.cgiTextColour(&cgiDefaultColour);
  ColourRec aux = s->cs_colour_mode ? s->cs_background : ColourRec{0, 0, 0, 0, 0};
  t.cgiAuxColour(&aux);
  return cgiTextDefaults();
}

// A key found now is reported by the next call, so the caller finishes the
// item it is drawing first. Only keyboard messages are handled meanwhile: a
// paint of another window would leave the drawing clipped to that window.
int cgiCheckBreak() {
  uint16_t was = cgiError;
  if (was != CGI_INTERRUPTED && (keyTakeWhileDrawing(KEY_ESC) || keyTakeWhileDrawing(KEY_CTRL_Z)))
    cgiError = CGI_INTERRUPTED;
  return was == CGI_INTERRUPTED;
}

// Description words 4-7 are the device rectangle, 8 and 9 its physical size
// in 1/1270 inch.
int cgiDeviceExtent(CgiRect* rect, CgiPoint* size) {
  const GdDriver* d = gdCurrent;
  if (!d->gd_get_description) return 0;
  int16_t w[GD_DESCRIPTION] = {};
  d->gd_get_description(w);
  if (rect) *rect = CgiRect{w[GD_DESC_X0], w[GD_DESC_Y0], w[GD_DESC_X1], w[GD_DESC_Y1]};
  if (size) *size = CgiPoint{w[GD_DESC_WIDTH], w[GD_DESC_HEIGHT]};
  return 1;
}

int cgiReservePoints(uint32_t count) {
  CgiState* s = cgiCurrent;
  return s ? cgiReserve(&s->cs_points, &s->cs_points_max, count, 1) : 0;
}

int cgiReserveDevicePoints(uint32_t count) {
  CgiState* s = cgiCurrent;
  return s ? cgiReserve(&s->cs_dpoints, &s->cs_dpoints_max, count, 0) : 0;
}
