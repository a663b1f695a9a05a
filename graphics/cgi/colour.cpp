// Colours of a drawing session: every current colour is kept packed (an index
// or red/green/blue or hue/saturation/value), picture indexes go through the
// session's colour index map, and a colour reaches the driver in the form the
// device takes: (index, 0, 0) on an indexed device, (red, green, blue) on a
// direct one. An index colour on a direct device always names an entry inside
// the device's colour table.
#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "graphics/cgi/cgi.h"
#include "platform/colour.h"
#include "supervisor/base/state.h"

CgiColour cgiBackgroundPacked;
int cgiIndexZeroRaw;

namespace {
enum : int { LUM_WHITE = 25500 };

int cgiLuminance(const ColourRec* c) { return 30 * c->red + 59 * c->green + 11 * c->blue; }

// Red, green and blue (0..255) of a packed colour of kind 1 or 2.
void cgiRgbOf(CgiColour p, int* r, int* g, int* b) {
  unsigned rr, gg, bb;
  gioColourToRgb(p, &rr, &gg, &bb);
  *r = static_cast<int>(rr >> 8);
  *g = static_cast<int>(gg >> 8);
  *b = static_cast<int>(bb >> 8);
}

// The mapped device colour of a picture index, and the device table entry
// that stands for it on a direct device (kept below the table's size).
int cgiMapIndex(const CgiState* s, int i) {
  if (i == 0 && cgiIndexZeroRaw) return 0;
  return s->cs_cmap && s->cs_cmap_size ? s->cs_cmap[static_cast<uint32_t>(i) % s->cs_cmap_size] : i;
}
int cgiDeviceEntry(const CgiState* s, int mapped) {
  uint32_t e = s->cs_cmap_size ? static_cast<uint32_t>(mapped) % s->cs_cmap_size : static_cast<uint32_t>(mapped);
  uint32_t n = static_cast<uint32_t>(s->cs_colour_caps[GD_CC_ENTRIES]);
  return static_cast<int>(n ? e % n : 0);
}

int cgiSetPacked(CgiColour CgiState::*field, const ColourRec* c) {
  CgiState* s = cgiCurrent;
  if (!s || !c) return 0;
  cgiPackColour(c, s->cs_colour_mode, &(s->*field));
  return 1;
}

// Spreads a loaded table over the grey levels of a grey-only device, in the
// order of the colours' luminance, so that colours that differ stay apart.
void cgiGreySpread(CgiState* s, int first, int count, const ColourRec* recs) {
  int levels = s->cs_colour_caps[GD_CC_LEVELS];
  bool allGrey = true;
  for (int k = 0; k < count; ++k)
    if (recs[k].red != recs[k].green || recs[k].green != recs[k].blue) allGrey = false;
  if (allGrey) return;
  int* order = static_cast<int*>(memAlloc(sizeof(int) * static_cast<size_t>(count)));
  int* lum = static_cast<int*>(memAlloc(sizeof(int) * static_cast<size_t>(count)));
  if (order && lum) {
    // Insertion by luminance: before the first placed record that is brighter.
    for (int k = 0; k < count; ++k) {
      lum[k] = cgiLuminance(&recs[k]);
      int at = k;
      for (int j = 0; j < k; ++j)
        if (lum[order[j]] > lum[k]) {
          at = j;
          break;
        }
      std::memmove(order + at + 1, order + at, sizeof(int) * static_cast<size_t>(k - at));
      order[at] = k;
    }
    int m = count;
    while (m > 0 && lum[order[m - 1]] == LUM_WHITE) --m;  // whites keep their nearest level
    if (m > 1) {
      int steps = levels > 16 ? 16 : levels - 1;
      int lo = lum[order[0]], hi = lum[order[m - 1]];
      int range = hi - lo, start = lo;
      if (steps > 0 && range * steps / LUM_WHITE < m) {
        range = m < steps ? m * (LUM_WHITE - 1) / steps : LUM_WHITE - 1;
        start = hi + lo > range ? (hi + lo - range) >> 1 : 0;
      }
      for (int q = 0; q < m; ++q) {
        unsigned step = static_cast<unsigned>(q) * static_cast<unsigned>(range) / static_cast<unsigned>(m - 1);
        s->cs_cmap[first + order[q]] = static_cast<uint16_t>((static_cast<int>(step) + start) * (levels - 1) / LUM_WHITE);
      }
    }
  }
  memFree(&order);
  memFree(&lum);
}
}  // namespace

CgiColour cgiPackIndex(int index) { return static_cast<CgiColour>(index) & 0x7FFF; }
CgiColour cgiPackRgb(unsigned red, unsigned green, unsigned blue) { return gioRgb(red, green, blue); }
CgiColour cgiPackHsv(unsigned hue, unsigned sat, unsigned value) { return gioHsv(hue, sat, value); }

CgiColour* cgiPackColour(const ColourRec* c, int mode, CgiColour* out) {
  *out = mode ? cgiPackRgb(c->red * 256u, c->green * 256u, c->blue * 256u) : cgiPackIndex(c->index);
  return out;
}

CgiColour* cgiPackScratch(const ColourRec* c) {
  CgiState* s = cgiCurrent;
  if (!s || !c) return nullptr;
  return cgiPackColour(c, s->cs_colour_mode, &s->cs_scratch_colour);
}

// Grey-only devices: the grey level of the colour's luminance. Others: the
// first entry of least squared distance.
int cgiNearestColour(const ColourRec* c) {
  const CgiState* s = cgiCurrent;
  if (!s || !c) return 0;
  if (s->cs_colour_caps[GD_CC_GREY]) return cgiLuminance(c) * (s->cs_colour_caps[GD_CC_LEVELS] - 1) / LUM_WHITE;
  int n = s->cs_colour_caps[GD_CC_ENTRIES], best = 0;
  long bestd = -1;
  for (int i = 0; i < n && s->cs_dev_colours; ++i) {
    const ColourRec& d = s->cs_dev_colours[i];
    long dr = c->red - d.red, dg = c->green - d.green, db = c->blue - d.blue;
    long dist = dr * dr + dg * dg + db * db;
    if (dist == 0) return i;
    if (bestd < 0 || dist < bestd) bestd = dist, best = i;
  }
  return best;
}

void cgiApplyColour(GdColourSlot slot, CgiColour p) {
  const CgiState* s = cgiCurrent;
  if (!s || !slot) return;
  int r, g, b;
  switch (p >> 30) {
    case CGI_KIND_INDEX: {
      int i = cgiMapIndex(s, static_cast<int>(p & 0x7FFF));
      if (!s->cs_direct_device) {
        slot(i, 0, 0);
        return;
      }
      const ColourRec& e = s->cs_dev_colours[cgiDeviceEntry(s, i)];
      slot(e.red, e.green, e.blue);
      return;
    }
    case CGI_KIND_RGB:
    case CGI_KIND_HSV:
      cgiRgbOf(p, &r, &g, &b);
      if (s->cs_direct_device) {
        slot(r, g, b);
      } else {
        ColourRec c = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0, 0};
        slot(cgiNearestColour(&c), 0, 0);
      }
      return;
    default:
      slot(0, 0, 0);
      return;
  }
}

int cgiUnpackColour(CgiColour p, ColourRec* out) {
  const CgiState* s = cgiCurrent;
  if (!s || !out) return 0;
  int kind = static_cast<int>(p >> 30);
  if (kind == CGI_KIND_INDEX) {
    int i = cgiMapIndex(s, static_cast<int>(p & 0x7FFF));
    out->index = static_cast<uint16_t>(i);
    if (s->cs_direct_device) {
      const ColourRec& e = s->cs_dev_colours[cgiDeviceEntry(s, i)];
      out->red = e.red, out->green = e.green, out->blue = e.blue;
    }
  } else if (kind != CGI_KIND_BLACK) {
    int r, g, b;
    cgiRgbOf(p, &r, &g, &b);
    out->red = static_cast<uint8_t>(r), out->green = static_cast<uint8_t>(g), out->blue = static_cast<uint8_t>(b);
    out->index = static_cast<uint16_t>(s->cs_direct_device ? 0 : cgiNearestColour(out));
  }
  return s->cs_direct_device;
}

int cgiColoursDiffer(CgiColour a, CgiColour b) {
  ColourRec x{}, y{};
  int direct = cgiUnpackColour(a, &x);
  cgiUnpackColour(b, &y);
  if (direct) return x.red != y.red || x.green != y.green || x.blue != y.blue;
  return x.index != y.index;
}

int cgiAuxColour(const ColourRec* c) {
  if (!cgiSetPacked(&CgiState::cs_aux_colour, c)) return 0;
  cgiApplyColour(gdCurrent->gd_set_aux_colour, cgiCurrent->cs_aux_colour);
  return 1;
}

int cgiBackgroundColour(const ColourRec* c) {
  CgiState* s = cgiCurrent;
  if (!s || !c) return 0;
  s->cs_background = *c;
  if (s->cs_cmap && s->cs_cmap_size) s->cs_cmap[0] = static_cast<uint16_t>(cgiNearestColour(c));
  cgiPackColour(c, s->cs_colour_mode, &cgiBackgroundPacked);
  return 1;
}

int cgiColourMode(int mode) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_colour_mode = mode;
  return 1;
}

int cgiEdgeColour(const ColourRec* c) { return cgiSetPacked(&CgiState::cs_edge_colour, c); }
int cgiFillColour(const ColourRec* c) { return cgiSetPacked(&CgiState::cs_fill_colour, c); }
int cgiLineColour(const ColourRec* c) { return cgiSetPacked(&CgiState::cs_line_colour, c); }
int cgiTextColour(const ColourRec* c) { return cgiSetPacked(&CgiState::cs_text_colour, c); }

int cgiTransparency(int flag) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_transparent = flag;
  gdCurrent->gd_set_transparency(flag);
  return 1;
}

// A fresh map: index i to device colour i, and 0 marked "no background yet".
int cgiResetColourMap() {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  s->cs_colour_mode = 0;
  memFree(&s->cs_cmap);
  s->cs_cmap_size = 0;
  s->cs_cmap = static_cast<uint16_t*>(memAlloc(16 * sizeof(uint16_t)));
  if (!s->cs_cmap) return 0;
  s->cs_cmap[0] = 0xFFFF;
  for (int i = 1; i < 16; ++i) s->cs_cmap[i] = static_cast<uint16_t>(i);
  s->cs_cmap_size = 16;
  return 1;
}

int cgiColourTable(int first, int count, const ColourRec* recs) {
  CgiState* s = cgiCurrent;
  if (!s || first < 0 || count < 0 || (count && !recs)) return 0;
  uint64_t end = static_cast<uint64_t>(first) + static_cast<uint64_t>(count);
  if (end > s->cs_cmap_size) {
    if (end > 0x10000) return 0;  // beyond any colour index
    uint16_t* grown = static_cast<uint16_t*>(memAllocZero(sizeof(uint16_t) * static_cast<size_t>(end)));
    if (!grown) return 0;
    if (s->cs_cmap) std::memcpy(grown, s->cs_cmap, sizeof(uint16_t) * std::min<size_t>(first, s->cs_cmap_size));
    memFree(&s->cs_cmap);
    s->cs_cmap = grown;
    s->cs_cmap_size = static_cast<uint32_t>(end);
  }
  for (int k = 0; k < count; ++k) s->cs_cmap[first + k] = static_cast<uint16_t>(cgiNearestColour(&recs[k]));
  if (s->cs_colour_caps[GD_CC_GREY] && !(SysSettings[SET_GRAPHICS] & GFX_KEEP_INDEXES) && count >= 2 &&
      count <= s->cs_colour_caps[GD_CC_LEVELS])
    cgiGreySpread(s, first, count, recs);
  return 1;
}
