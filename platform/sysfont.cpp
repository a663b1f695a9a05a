// System fonts: the platform's side of graphics text for the screen graphics
// driver and the font cache. Sizes come in tenths of points and turn into
// pixels by the screen's resolution; a face the host lacks still gives a font
// (the nearest installed one), so callers check families through the list.
#include "platform/sysfont.h"

#include "core/mem.h"
#include "platform/app.h"
#include "platform/window.h"

#include <cstdio>
#include <cstring>

// Lists the installed font families, makes fonts from sizes in tenths of points and measures text
// in one selected graphics font. Enumeration collects the families in a linked list, then lays a
// pointer array over it, so lookups by index answer only after gioFontEnum has succeeded. Making a
// font does not select it: gioGfxFontSelect stores the handle that metrics and extents read.
// Deleting a font first takes it out of the windows that use it.
HostFont* gioGfxFont;

namespace {
GioFontFace* sysFaceList;
GioFontFace* sysFaceLast;
GioFontFace** sysFaceIndex;
int sysFaceCount;

// Adds at the tail, so the order in which the host names the families becomes the index order of
// gioFontInfo.
int sysEnumOne(const HostFontFamily* fam, void*) {
  GioFontFace* r = static_cast<GioFontFace*>(memAllocZero(sizeof(GioFontFace)));
  if (!r) return 0;
  std::snprintf(r->face, sizeof r->face, "%s", fam->face);
  r->flags = gioFontFlagsOf(fam);
  if (sysFaceLast) sysFaceLast->next = r;
  else sysFaceList = r;
  sysFaceLast = r;
  ++sysFaceCount;
  return 1;
}

// Pixels per inch from the screen's size in pixels and millimetres.
int sysDpi(int pixels, int mm) { return mm > 0 ? pixels * 254 / (mm * 10) : 96; }
}  // namespace

int gioFontFlagsOf(const HostFontFamily* fam) {
  int f = 0;
  // Only these exact weights set a weight flag; a style of weight 600 gets none of the three.
  if (fam->weight == 700) f |= GIO_FF_BOLD;
  else if (fam->weight == 400) f |= GIO_FF_NORMAL;
  else if (fam->weight == 500) f |= GIO_FF_MEDIUM;
  if (fam->italic) f |= GIO_FF_ITALIC;
  f |= fam->fixedPitch ? GIO_FF_FIXED : GIO_FF_VARIABLE;
  if (fam->roman) f |= GIO_FF_ROMAN;
  return f;
}

void gioFontListFree() {
  while (sysFaceList) {
    GioFontFace* next = sysFaceList->next;
    memFree(&sysFaceList);
    sysFaceList = next;
  }
  sysFaceLast = nullptr;
  memFree(&sysFaceIndex);
  sysFaceCount = 0;
}

int gioFontEnum() {
  gioFontListFree();
  if (hostEnumFonts(sysEnumOne, nullptr) < 0 || sysFaceCount == 0) {
    gioFontListFree();
    return 0;
  }
  sysFaceIndex = static_cast<GioFontFace**>(memAllocZero(sizeof(GioFontFace*) * sysFaceCount));
  if (!sysFaceIndex) {
    gioFontListFree();
    return 0;
  }
  int i = 0;
  for (GioFontFace* r = sysFaceList; r; r = r->next) sysFaceIndex[i++] = r;
  return sysFaceCount;
}

const GioFontFace* gioFontInfo(int index, int* size, int* flags) {
  if (!sysFaceIndex || index < 0 || index >= sysFaceCount) return nullptr;
  if (size) *size = sysFaceIndex[index]->size;
  if (flags) *flags = sysFaceIndex[index]->flags;
  return sysFaceIndex[index];
}

// A height of 100 (10 points) at 96 dots per inch gives (9600 + 360) / 720 = 13, stored as -13.
// The width has no rounding term and is cut instead.
HostFont* gioFontCreate(const char* face, int height, int width, int flags) {
  int dpix = sysDpi(hostMetric(HOST_METRIC_SCREEN_WIDTH), hostMetric(HOST_METRIC_SCREEN_MM_X));
  int dpiy = hostMetric(HOST_METRIC_DPI_Y);
  HostFontDesc d{};
  // Multiply-divide with rounding: tenths of points to pixels.
  d.height = -static_cast<int32_t>((static_cast<int64_t>(height) * dpiy + 360) / 720);
  d.width = static_cast<int32_t>(static_cast<int64_t>(width) * dpix / 720);
  // Bold wins over the other weights, and medium is asked for as 400. With no weight flag the
  // weight stays 0.
  if (flags & GIO_FF_BOLD) d.weight = 700;
  else if (flags & (GIO_FF_NORMAL | GIO_FF_MEDIUM)) d.weight = 400;
  d.italic = (flags & GIO_FF_ITALIC) ? 1 : 0;
  if (flags & GIO_FF_FIXED) d.pitchFamily = HOST_PITCH_FIXED;
  else if (flags & GIO_FF_VARIABLE) d.pitchFamily = 6;
  if (flags & GIO_FF_ROMAN) d.pitchFamily |= HOST_FAMILY_ROMAN;
  d.charset = HOST_CHARSET_DEFAULT;
  if (face) std::snprintf(d.face, sizeof d.face, "%s", face);
  return hostCreateFont(&d);
}

int gioGfxFontSelect(HostFont* font) {
  gioGfxFont = font;
  return 1;
}

void gioGfxFontClear() { gioGfxFont = nullptr; }

void gioGfxFontDelete(HostFont* font) {
  for (GioWindow* w = gioFirstWindow; w; w = w->next) {
    // Matching windows go back to their cell font before the handle is deleted, so no context of
    // theirs keeps a dead font. The first test keeps a null font from matching windows without a
    // graphics font.
    if (!w->gfxfont || w->gfxfont != font) continue;
    if (w->windc) hostSelectFont(w->windc, w->font);
    if (w->shadowdc) hostSelectFont(w->shadowdc, w->font);
    w->selfont = w->font;
    w->gfxfont = nullptr;
  }
  if (!font) {
    gioGfxFont = nullptr;
    return;
  }
  if (gioGfxFont == font) gioGfxFont = nullptr;
  hostDeleteFont(font);
}

const char* gioGfxFontMetrics(int* ascent, int* descent) {
  *ascent = *descent = 0;
  // Null means that no graphics font is selected; both outputs are already zero by then.
  if (!gioGfxFont) return nullptr;
  HostFontMetrics m{};
  hostFontMetrics(gioGfxFont, &m);
  *ascent = m.ascent;
  *descent = m.descent;
  return "";
}

int gioGfxTextExtent(const char* text, int n, int* height) {
  if (!gioGfxFont) return -1;
  // A throwaway memory context does the measuring, so no window's selected font is disturbed.
  HostDc* dc = hostCreateMemDc();
  if (!dc) return -1;
  HostFont* old = hostSelectFont(dc, gioGfxFont);
  int w = 0, h = 0;
  hostTextExtent(dc, text, n, &w, &h);
  hostSelectFont(dc, old);
  hostDeleteDc(dc);
  if (height) *height = h;
  return w;
}

const char* gioDefaultFace() { return "Arial"; }

int gioColourIndexRGB(int index, unsigned* red, unsigned* green, unsigned* blue) {
  if (index < 0 || index >= GIO_COLOURS) return 0;
  HostColour c = gioColours[index];
  *red = hostRed(c) << 8;
  *green = hostGreen(c) << 8;
  *blue = hostBlue(c) << 8;
  return 1;
}
