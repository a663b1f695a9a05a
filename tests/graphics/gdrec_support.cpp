// The recording driver and the shared fixture of the drawing tests.
#include "gdrec_support.h"

#include <algorithm>
#include <cstring>

#include "core/file.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"
#include "platform/colour.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

// Keeps a log of the driver calls made by the drawing code under test and hands back answers
// chosen by the test. gdRecReset loads the slot table and default answers, and gdRecInstall points
// gdCurrent at that table. From then on each slot function logs through rec into the shared gdRec,
// and gdRecCalls, gdRecSpans and gdRecSpanPixels read the log back. Polygon fills can also be
// caught one layer higher, in cgiLive, and are then kept in gdRecFills. The fixture sets all this
// up before a test and afterwards closes the sessions before it takes the driver away.
GdRecorder gdRec;

namespace {
// The 1 is the answer of slots without a settable one; slots that answer from gdRec drop it.
int rec(int slot, std::vector<int> args) {
  gdRec.calls.push_back(GdCall{slot, std::move(args)});
  return 1;
}

int recClear(int m, int i, int g, int a, int b, int c) { return rec(GD_CLEAR, {m, i, g, a, b, c}); }
int recOpen() { return rec(GD_OPEN, {}); }
int recLine(int x0, int y0, int x1, int y1) { return rec(GD_LINE, {x0, y0, x1, y1}); }
// Only the palette index is logged, not the colour's components; a null colour shows as -1.
int recPoint(int x, int y, const ColourRec* c) { return rec(GD_POINT, {x, y, c ? c->index : -1}); }
int recPolygon(int n, GdPoint* p) {
  // The points are copied, so a test can compare them after the caller's array is gone. A negative
  // count keeps an empty list here, while the logged argument stays negative.
  gdRec.polygons.emplace_back(p, p + std::max(n, 0));
  rec(GD_POLYGON, {n});
  return gdRec.polygonResult;
}
// Serves both colour slots, which differ only in the slot number logged. Entries outside the
// device table leave the caller's element untouched: with 16 colours, first 14 and count 4 fill
// t[0] and t[1] only.
int recColoursAt(int slot, int first, int count, ColourRec* t) {
  for (int i = 0; i < count; ++i)
    if (first + i >= 0 && first + i < static_cast<int>(gdRec.colours.size())) t[i] = gdRec.colours[first + i];
  return rec(slot, {first, count});
}
int recColours(int first, int count, ColourRec* t) { return recColoursAt(GD_GET_COLOURS, first, count, t); }
int recColoursSpare(int first, int count, ColourRec* t) { return recColoursAt(GD_GET_COLOURS_SPARE, first, count, t); }
int recCaps(int16_t* w) {
  std::copy(gdRec.caps, gdRec.caps + GD_CAPS, w);
  return rec(GD_GET_CAPS, {});
}
int recColourCaps(int16_t* w) {
  std::copy(gdRec.colourCaps, gdRec.colourCaps + GD_COLOUR_CAPS, w);
  return rec(GD_GET_COLOUR_CAPS, {});
}
int recDescription(int16_t* w) {
  std::copy(gdRec.description, gdRec.description + GD_DESCRIPTION, w);
  return rec(GD_GET_DESCRIPTION, {});
}
int recReset() { return rec(GD_RESET, {}); }
int recAux(int a, int b, int c) { return rec(GD_SET_AUX_COLOUR, {a, b, c}); }
int recClipMode(int on) { return rec(GD_SET_CLIP_MODE, {on}); }
int recClipRect(int x0, int y0, int x1, int y1) { return rec(GD_SET_CLIP_RECT, {x0, y0, x1, y1}); }
int recSpare14() { return rec(GD_SPARE14, {}); }
int recFillColour(int a, int b, int c) { return rec(GD_SET_FILL_COLOUR, {a, b, c}); }
int recFillIndex(int i) { return rec(GD_SET_FILL_INDEX, {i}); }
int recFillStyle(int s) { return rec(GD_SET_FILL_STYLE, {s}); }
int recFillRef(int x, int y) { return rec(GD_SET_FILL_REF, {x, y}); }
int recSpan(int y, int x0, int x1) { return rec(GD_SPAN, {y, x0, x1}); }
int recLineColour(int a, int b, int c) { return rec(GD_SET_LINE_COLOUR, {a, b, c}); }
int recSpare21(int w) { return rec(GD_SPARE21, {w}); }
int recRotation(int r) { return rec(GD_SET_ROTATION, {r}); }
int recTransparency(int f) { return rec(GD_SET_TRANSPARENCY, {f}); }
int recClose() { return rec(GD_CLOSE, {}); }
int recSpare25() { return rec(GD_SPARE25, {}); }
int recFillRect(int x0, int y0, int x1, int y1) { return rec(GD_FILL_RECT, {x0, y0, x1, y1}); }
int32_t recReadPixel(int x, int y) {
  rec(GD_READ_PIXEL, {x, y});
  return gdRec.pixel;
}
int recText(const char* t, int n, int x, int y) {
  // Built from pointer and length, so the text needs no closing zero.
  gdRec.texts.emplace_back(t, static_cast<size_t>(std::max(n, 0)));
  return rec(GD_TEXT, {n, x, y});
}
int recTextWidth(const char*, int n) {
  rec(GD_TEXT_WIDTH, {n});
  return gdRec.textWidth;
}
int recMetrics(int* a, int* b, int* c) {
  *a = gdRec.metrics[0], *b = gdRec.metrics[1], *c = gdRec.metrics[2];
  return rec(GD_FONT_METRICS, {});
}
int recFontOpen(const char*, int size, int width, int style) {
  rec(GD_FONT_OPEN, {size, width, style});
  return gdRec.fontHandle;
}
int recFontRelease(int h) { return rec(GD_FONT_RELEASE, {h}); }
int recFontSelect(int f) { return rec(GD_FONT_SELECT, {f}); }

// The initialisers go by position, so their order must be that of the members of GdDriver. The
// table is const and gets copied into gdRec, so a slot emptied by one test is back after the next
// gdRecReset.
const GdDriver recTable = {
    recClear,      recOpen,         recLine,         recPoint,        recPolygon,      recColours,
    recCaps,       recColourCaps,   recColoursSpare, recDescription,  recReset,        recAux,
    recClipMode,   recClipRect,     recSpare14,      recFillColour,   recFillIndex,    recFillStyle,
    recFillRef,    recSpan,         recLineColour,   recSpare21,      recRotation,     recTransparency,
    recClose,      recSpare25,      recFillRect,     recReadPixel,    recText,         recTextWidth,
    recMetrics,    recFontOpen,     recFontRelease,  recFontSelect,
};
}  // namespace

void gdRecReset() {
  gdRec.table = recTable;
  gdRec.calls.clear();
  gdRec.polygons.clear();
  gdRec.texts.clear();
  const int16_t caps[GD_CAPS] = {1, 1, 1, -10, 6, 0};
  const int16_t cc[GD_COLOUR_CAPS] = {16, 16, 16, GD_MODEL_DIRECT, 0, 0, 0, 0};
  const int16_t desc[GD_DESCRIPTION] = {1, 1, 1, 0, 0, 0, 639, 479, 10000, 7500, 0};
  std::copy(caps, caps + GD_CAPS, gdRec.caps);
  std::copy(cc, cc + GD_COLOUR_CAPS, gdRec.colourCaps);
  std::copy(desc, desc + GD_DESCRIPTION, gdRec.description);
  gdRec.colours.clear();
  for (const auto& c : gioReferenceColours) gdRec.colours.push_back(ColourRec{c[0], c[1], c[2], 1, 0});
  gdRec.pixel = 0;
  gdRec.polygonResult = 1;
  gdRec.textWidth = 0;
  gdRec.metrics[0] = gdRec.metrics[1] = gdRec.metrics[2] = 0;
  gdRec.fontHandle = 1;
}

// Call it after gdRecReset, which would put the direct model back. Without grey the colour table
// stays as it was, whatever n is.
void gdRecIndexed(int n, bool grey) {
  gdRec.colourCaps[GD_CC_COLOURS] = gdRec.colourCaps[GD_CC_ENTRIES] = gdRec.colourCaps[GD_CC_LEVELS] =
      static_cast<int16_t>(n);
  gdRec.colourCaps[GD_CC_MODEL] = GD_MODEL_INDEXED;
  gdRec.colourCaps[GD_CC_GREY] = grey ? 1 : 0;
  if (grey) {
    gdRec.colours.clear();
    for (int i = 0; i < n; ++i) {
      // Spreads the levels evenly: n = 4 gives 0, 85, 170 and 255. A single colour is black, which
      // also avoids dividing by zero.
      uint8_t v = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
      gdRec.colours.push_back(ColourRec{v, v, v, 1, 0});
    }
  }
}

// The driver is set by address, so slots emptied later still take effect.
void gdRecInstall() { gdCurrent = &gdRec.table; }

std::vector<GdCall> gdRecCalls(int slot) {
  std::vector<GdCall> out;
  for (const GdCall& c : gdRec.calls)
    if (c.slot == slot) out.push_back(c);
  return out;
}

// Only the log goes; the slots, the answers and gdRecFills stay.
void gdRecClear() {
  gdRec.calls.clear();
  gdRec.polygons.clear();
  gdRec.texts.clear();
}

// Both ends of a span are painted and may come in either order: row 5 from 7 to 4 gives 4, 5, 6
// and 7. Being sets, the rows hide pixels painted twice; gdRecSpans shows such repeats.
std::map<int, std::set<int>> gdRecSpanPixels() {
  std::map<int, std::set<int>> rows;
  for (const GdCall& c : gdRecCalls(GD_SPAN))
    for (int x = std::min(c.args[1], c.args[2]); x <= std::max(c.args[1], c.args[2]); ++x) rows[c.args[0]].insert(x);
  return rows;
}

std::vector<std::vector<int>> gdRecSpans() {
  std::vector<std::vector<int>> out;
  for (const GdCall& c : gdRecCalls(GD_SPAN)) out.push_back(c.args);
  return out;
}

std::vector<std::vector<GdPoint>> gdRecFills;
namespace {
bool gdRecFillForward;
int gdRecFillSlot(int count, GdPoint* points, void* work) {
  gdRecFills.emplace_back(points, points + std::max(count, 0));
  // Forwarding calls the function itself, not the live slot, which would lead straight back here.
  return gdRecFillForward ? cgiFillDevicePolygon(count, points, work) : 1;
}
}  // namespace

void gdRecFillWatch(bool forward) {
  gdRecFillForward = forward;
  gdRecFills.clear();
  cgiLive.cgiFillDevicePolygon = gdRecFillSlot;
}

void GraphicsTest::SetUp() {
  sysInstallPath = KORVE_BUILD_ROOT;
  cgiLive.cgiDeviceClose = nullptr;
  cgiLive.cgiDeviceOpen = nullptr;
  cgiLoadHandlers();
  gdRecReset();
  gdRecInstall();
  // gdRecReset leaves this list alone, so it is emptied separately.
  gdRecFills.clear();
  cgiError = 0;
  SysSettings[SET_GRAPHICS] = 0;
  keyReset();
}

// A failed ASSERT leaves only this helper, not the test that called it.
void GraphicsTest::openSession(int w, int h) {
  ASSERT_EQ(cgiOpen(), 1);
  // Corners are inclusive, so a width of 640 ends at 639.
  CgiRect extent{0, 0, w - 1, h - 1};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&extent, 0, 0), 1);
  gdRecClear();
}

void GraphicsTest::TearDown() {
  while (cgiCurrent) cgiSessionClose();
  // The sessions above are closed first, while the recorder is still the current driver and the
  // live slots are still filled.
  cgiLive.cgiDeviceClose = nullptr;
  cgiLive.cgiDeviceOpen = nullptr;
  cgiLoadHandlers();
  // Drops the handlers just loaded, along with slots replaced by a test; the next SetUp loads them
  // again.
  cgiLive = CgiOpTable{};
  dibDeviceDetach();
  gdCurrent = &gdIdle;
  cgiError = 0;
  cgiIndexZeroRaw = 0;
  cgiBackgroundPacked = 0;
  pvwOpening = 0;
  SysSettings[SET_GRAPHICS] = 0;
  keyReset();
  cgiFillRelease();
}
