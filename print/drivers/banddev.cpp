// The raster band device and its three picture hooks.
#include "print/drivers/banddev.h"

#include <utility>

#include "core/linereader.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/keys/msgshow.h"

// Plays a picture's metafile one band at a time and turns the drawing calls into dots in the
// band's buffer. The open hook scans the file for its extent and seeds the random dither; the band
// hook checks the band, sets the buffer geometry and plays the file again through the slots of
// gmdDriver. Points and lines are clipped dot by dot in gmdPlot, spans clip their ends first, and
// both reach the buffer through gmdDot. The slots take no band argument, so gmdCurrent must be set
// before they run. gmdReset must come before drawing, since it derives clip, colour mode and cell
// size.
GmdBand* gmdCurrent;
// Read at two moments: gmdReset turns it into the matrix offset, while gmdSpan looks at it again
// on each grey span to see whether it is 7.
int16_t gmdDitherChoice;
// Null until gmdHooksInstall has run.
GmdHook gmdOpenHook, gmdBandHook, gmdCloseHook;

// Four blocks of 16 thresholds, each 4 rows of 4. gm_matrix holds the offset of the chosen block
// (0, 16, 32 or 48), and gmdSpan adds row * 4 + column.
const uint8_t gmdMatrices[64] = {
    0, 8,  2,  10, 12, 4,  14, 6,  3,  11, 1,  9, 15, 7,  13, 5,   // 0
    1, 7,  11, 3,  6,  13, 15, 10, 4,  12, 14, 9, 0,  5,  8,  2,   // 1
    1, 9,  13, 5,  3,  11, 15, 7,  2,  10, 14, 6, 0,  8,  12, 4,   // 2
    4, 8,  15, 7,  9,  0,  3,  14, 10, 1,  2,  13, 5, 11, 12, 6,   // 3
};

const uint8_t gmdPatterns[16][8] = {
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40},
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0x80, 0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41},
    {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
    {0x90, 0x48, 0x24, 0x12, 0x09, 0x84, 0x42, 0x21}, {0x90, 0x21, 0x42, 0x84, 0x09, 0x12, 0x24, 0x48},
    {0xFF, 0x90, 0x90, 0xFF, 0x90, 0x90, 0x90, 0x90}, {0x94, 0x63, 0x63, 0x94, 0x49, 0x36, 0x36, 0x49},
    {0x80, 0xC0, 0xA0, 0x90, 0x88, 0x84, 0x82, 0x81}, {0xFF, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40},
    {0xFF, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x80, 0x81, 0x82, 0x84, 0x88, 0x90, 0xA0, 0xC0},
};

// The pattern to use instead when the picture is turned by an odd number of quarter turns. The
// pairs point at each other, so two turns lead back to the first pattern.
const uint8_t gmdPatternTurn[16] = {1, 0, 3, 2, 4, 5, 7, 6, 9, 8, 10, 11, 13, 12, 15, 14};

namespace {

// The pattern gmdSpan draws with, loaded by gmdFillIndex. It belongs to no band record and
// gmdReset leaves it alone, so it carries over from one band to the next until another index is
// chosen.
uint8_t gmdPattern[8];

GmdBand& B() { return *gmdCurrent; }

// Without a pen table the device counts one pen and one plane, which makes gmdReset choose mono.
int gmdPenCount() { return B().gm_pens ? B().gm_pens->pt_count : 1; }
int gmdPlaneCount() { return B().gm_pens ? B().gm_pens->pt_kind : 1; }

// Floor division and the non-negative remainder.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// For a = -5 and b = 4, floorDiv gives -2 and this gives 3, so cells keep their size and phase
// across zero. b must be positive.
int modPos(int a, int b) { return a - floorDiv(a, b) * b; }

// Sets or clears one dot of a plane; a dot outside the band's buffer is never
// written.
void gmdDot(int plane, int x, int y, bool on) {
  GmdBand& g = B();
  // Device y grows upward and buffer rows run downward, so the row is the distance below
  // gm_base_y. With gm_base_y 99, y = 99 is row 0 and y = 90 is row 9.
  const long row = static_cast<long>(g.gm_base_y) - y;
  const long col = static_cast<long>(x) - g.gm_left;
  if (!g.gm_buf || row < 0 || row > g.gm_bottom - g.gm_top || col < 0 || col >= g.gm_row_bytes * 8L) return;
  const long at = static_cast<long>(g.gm_plane_size) * plane + row * g.gm_row_bytes + col / 8;
  // Also keeps the dot inside its own plane; an offset past gm_plane_size would land in the next
  // plane.
  if (row * g.gm_row_bytes + col / 8 >= g.gm_plane_size) return;
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (col % 8));
  if (on) g.gm_buf[at] = static_cast<uint8_t>(g.gm_buf[at] | bit);
  else g.gm_buf[at] = static_cast<uint8_t>(g.gm_buf[at] & ~bit);
}

bool gmdInClip(int x, int y) {
  const GmdBand& g = B();
  return !g.gm_clip_on || (x >= g.gm_clip[0] && x <= g.gm_clip[2] && y >= g.gm_clip[1] && y <= g.gm_clip[3]);
}

bool gmdRandom(int level) {
  GmdBand& g = B();
  // The arithmetic is unsigned so that the product may wrap, which a signed overflow must not do.
  const uint32_t s = static_cast<uint32_t>(g.gm_seed) * 1103515245u + 12345u;
  g.gm_seed = static_cast<int32_t>(s);
  // Four bits of the new state are compared with the level: level 4 answers true for 12 of the 16
  // values, so a higher level sets fewer dots.
  return static_cast<int>((s >> 5) & 15) >= level;
}

// A colour outside 0 to gm_max_colour is ignored and the old one stays. The limit comes from
// gmdReset: 16 grey levels above 0 in mono, else the last pen.
int gmdColourSet(int16_t GmdBand::*field, int c) {
  if (c >= 0 && c <= B().gm_max_colour) B().*field = static_cast<int16_t>(c);
  return 0;
}

// ---- Slots
int gmdClear(int, int, int, int, int, int) { return 0; }
int gmdOpen() {
  B().gm_open = 1;
  return gmdReset();
}
int gmdPoint(int x, int y, const ColourRec* colour) {
  gmdPlot(x, y, colour ? colour->index : B().gm_line_colour);
  return 0;
}
int gmdColours(int first, int count, ColourRec* table) {
  if (!table) return 0;
  // Mono ignores first and count and writes two entries, so the table needs room for both.
  if (B().gm_mono) {
    table[0] = ColourRec{255, 255, 255, 0, 0};
    table[1] = ColourRec{0, 0, 0, 0, 1};
    return 1;
  }
  if (first < 0 || count < 0 || first + count > gmdPenCount() || !B().gm_pens || !B().gm_pens->pt_pens) return 0;
  for (int k = 0; k < count; ++k) {
    const uint16_t* pen = B().gm_pens->pt_pens[first + k];
    // Pen components are scaled from 0-100 to 0-255, rounding down: 50 becomes 12750 / 100 = 127.
    table[k] = ColourRec{static_cast<uint8_t>(pen[1] * 255 / 100), static_cast<uint8_t>(pen[2] * 255 / 100),
                         static_cast<uint8_t>(pen[3] * 255 / 100), 0, static_cast<uint16_t>(first + k)};
  }
  return 1;
}
// Fills the table from the pens even in mono, and answers 0 whether or not it wrote anything.
int gmdColoursSpare(int first, int count, ColourRec* table) {
  if (!table || first < 0 || count < 0 || first + count > gmdPenCount() || !B().gm_pens || !B().gm_pens->pt_pens)
    return 0;
  for (int k = 0; k < count; ++k) {
    const uint16_t* pen = B().gm_pens->pt_pens[first + k];
    table[k] = ColourRec{static_cast<uint8_t>(pen[1] * 255 / 100), static_cast<uint8_t>(pen[2] * 255 / 100),
                         static_cast<uint8_t>(pen[3] * 255 / 100), 0, static_cast<uint16_t>(first + k)};
  }
  return 0;
}
int gmdCaps(int16_t* caps) {
  // Mono reports a cell twice as wide and high as the one gmdSpan draws with.
  const int twice = B().gm_mono ? 2 : 1;
  const int16_t block[GD_CAPS] = {static_cast<int16_t>(B().gm_cell_w * twice),
                                  static_cast<int16_t>(B().gm_cell_h * twice), 1, -10, 6, 0};
  return gdBlockCopy(caps, block, GD_CAPS);
}
int gmdColourCaps(int16_t* caps) {
  const int16_t pens = static_cast<int16_t>(gmdPenCount());
  const bool mono = B().gm_mono;
  const int16_t block[GD_COLOUR_CAPS] = {pens, static_cast<int16_t>(mono ? 2 : pens),
                                         static_cast<int16_t>(B().gm_max_colour + 1), 0, 0, 0,
                                         static_cast<int16_t>(mono ? 2 : 1), static_cast<int16_t>(gmdPlaneCount() == 1)};
  return gdBlockCopy(caps, block, GD_COLOUR_CAPS);
}
int gmdDescription(int16_t* d) {
  const GmdBand& g = B();
  // A resolution of 0 reports a size of 0 instead of dividing by it; 600 dots at 300 give 600 *
  // 1270 / 300 = 2540.
  const int16_t block[GD_DESCRIPTION] = {
      0, 1, 0, 0, 0, 0, static_cast<int16_t>(g.gm_width - 1), static_cast<int16_t>(g.gm_height - 1),
      static_cast<int16_t>(g.gm_hres ? g.gm_width * 1270L / g.gm_hres : 0),
      static_cast<int16_t>(g.gm_vres ? g.gm_height * 1270L / g.gm_vres : 0), 0};
  return gdBlockCopy(d, block, GD_DESCRIPTION);
}
int gmdAux(int c, int, int) { return gmdColourSet(&GmdBand::gm_aux_colour, c); }
int gmdClipMode(int on) {
  B().gm_clip_on = static_cast<uint16_t>(on);
  return 0;
}
int gmdClipRect(int x0, int y0, int x1, int y1) {
  int16_t* c = B().gm_clip;
  c[0] = static_cast<int16_t>(x0), c[1] = static_cast<int16_t>(y0), c[2] = static_cast<int16_t>(x1),
  c[3] = static_cast<int16_t>(y1);
  return 0;
}
int gmdNothing() { return 0; }
int gmdFillColour(int c, int, int) { return gmdColourSet(&GmdBand::gm_fill_colour, c); }
int gmdFillStyle(int style) {
  B().gm_fill_style = style == 1 ? 1 : 3;
  return 0;
}
int gmdLineColour(int c, int, int) { return gmdColourSet(&GmdBand::gm_line_colour, c); }
// The requested width is not used: lines stay one dot wide and the answer is 1.
int gmdWide(int) {
  B().gm_wide = 1;
  return 1;
}
// Only stores the turn. gmdFillIndex reads it when it loads a pattern, so a pattern already loaded
// keeps its direction.
int gmdRotation(int turns) {
  B().gm_rotation = static_cast<int16_t>(turns);
  return 0;
}
int gmdTransparency(int flag) {
  B().gm_transparent = static_cast<int16_t>(flag);
  return 0;
}
int gmdClose() {
  B().gm_open = 0;
  return 0;
}
int32_t gmdReadPixel(int, int) { return 0; }

}  // namespace

// The entries are matched to the fields of GdDriver by position, so their order must follow that
// struct; a null marks a slot this device does not provide.
const GdDriver gmdDriver = {
    gmdClear,       gmdOpen,       gmdLine,         gmdPoint,       nullptr,       gmdColours,   gmdCaps,
    gmdColourCaps,  gmdColoursSpare, gmdDescription, gmdReset,      gmdAux,        gmdClipMode,  gmdClipRect,
    gmdNothing,     gmdFillColour, gmdFillIndex,    gmdFillStyle,   gmdFillRef,    gmdSpan,      gmdLineColour,
    gmdWide,        gmdRotation,   gmdTransparency, gmdClose,       nullptr,       nullptr,      gmdReadPixel,
    nullptr,        nullptr,       nullptr,         nullptr,        nullptr,       nullptr,
};

void gmdMakeCurrent(GmdBand* band) {
  gmdCurrent = band;
  gdCurrent = &gmdDriver;
}

// Chooses how many dots wide and high a cell is. Fills set only the centre dot of a cell, so a
// printed dot larger than the dot spacing does not flood the area. Of the sizes tried it keeps the
// one with the largest squared diagonal not above 1, or the smallest diagonal if none fits.
void gmdCellSize() {
  GmdBand& g = B();
  // A zero or a ratio of 1 and above becomes 1.0. A ratio of 0 must not get through, since the
  // loops below would then never reach their limit.
  const double v = g.gm_vdot && g.gm_vcell && g.gm_vdot < g.gm_vcell ? static_cast<double>(g.gm_vdot) / g.gm_vcell : 1.0;
  const double s = g.gm_hdot && g.gm_hcell && g.gm_hdot < g.gm_hcell ? static_cast<double>(g.gm_hdot) / g.gm_hcell : 1.0;
  double best = 3.0;
  g.gm_cell_w = g.gm_cell_h = 1;
  for (int e = 1;; ++e) {
    for (int m = 1;; ++m) {
      const double q = (m * s) * (m * s) + (e * v) * (e * v);
      // With both ratios 0.25, the 1 by 1 cell gives 0.125 and 2 by 2 gives 0.5; 3 * 0.25 is over
      // the side limit, so 2 by 2 wins with its centre at 1, 1.
      if ((best > q && best > 1.0) || (best <= q && q <= 1.0)) {
        best = q;
        g.gm_cell_w = static_cast<uint16_t>(m);
        g.gm_cell_h = static_cast<uint16_t>(e);
      }
      if (!((m + 1) * s < 0.707107)) break;
    }
    if (!((e + 1) * v < 0.707107)) break;
  }
  g.gm_cell_x = static_cast<uint16_t>(g.gm_cell_w / 2);
  g.gm_cell_y = static_cast<uint16_t>(g.gm_cell_h / 2);
}

int gmdReset() {
  GmdBand& g = B();
  g.gm_clip_on = 1;
  g.gm_clip[0] = g.gm_left;
  // Band rows count from the top and device y from the bottom, so the bottom row gives the lower
  // limit: height 100 with rows 0 to 9 clips y to 90 to 99.
  g.gm_clip[1] = static_cast<int16_t>(g.gm_height - g.gm_bottom - 1);
  g.gm_clip[2] = g.gm_right;
  g.gm_clip[3] = static_cast<int16_t>(g.gm_height - g.gm_top - 1);
  g.gm_line_colour = 1;
  g.gm_wide = 1;
  g.gm_fill_style = 1;
  g.gm_fill_colour = 1;
  g.gm_ref_x = g.gm_ref_y = 0;
  g.gm_aux_colour = 0;
  g.gm_transparent = 1;
  g.gm_planes = static_cast<uint16_t>(gmdPlaneCount());
  g.gm_mono = g.gm_planes < 2;
  if (g.gm_mono) {
    g.gm_planes = 1;
    // Mono colours are grey levels from 0, all dots set, to 16, none set.
    g.gm_max_colour = 16;
  } else {
    g.gm_max_colour = static_cast<int16_t>(gmdPenCount() - 1);
  }
  const int d = gmdDitherChoice & 7;
  // Choices 4 to 7 fall back to the first matrix; 7 does not use it, because gmdSpan then draws
  // random numbers.
  g.gm_matrix = static_cast<uint16_t>(d < 4 ? 16 * d : 0);
  gmdCellSize();
  return 0;
}

void gmdPlot(int x, int y, int colour) {
  if (!gmdInClip(x, y)) return;
  const GmdBand& g = B();
  if (g.gm_mono) {
    // A point or line has no halftone: any level below 16 sets the dot and 16 clears it.
    gmdDot(0, x, y, colour < 16);
    return;
  }
  // Plane i takes bit i of the colour, and planes whose bit is 0 are cleared, so the new colour
  // replaces the old. Colour 5 sets planes 0 and 2 and clears plane 1.
  for (int i = 0; i < g.gm_planes; ++i) gmdDot(i, x, y, (colour >> i) & 1);
}

int gmdLine(int x0, int y0, int x1, int y1) {
  GmdBand& g = B();
  const int colour = g.gm_line_colour;
  const uint16_t clipWas = g.gm_clip_on;
  if (g.gm_clip_on) {
    auto code = [&](int x, int y) {
      return (y > g.gm_clip[3] ? 1 : 0) | (y < g.gm_clip[1] ? 2 : 0) | (x > g.gm_clip[2] ? 4 : 0) |
             (x < g.gm_clip[0] ? 8 : 0);
    };
    const int c0 = code(x0, y0), c1 = code(x1, y1);
    // Both ends lie beyond the same side, so no dot can be visible. This return comes before the
    // clip flag is touched, so nothing needs restoring.
    if (c0 & c1) return 0;
    // With both ends inside the rectangle the whole line is inside, so the test per dot is
    // switched off and restored after drawing.
    if (!c0 && !c1) g.gm_clip_on = 0;
  }
  if (y0 == y1) {
    for (int x = x0 < x1 ? x0 : x1, end = x0 < x1 ? x1 : x0; x <= end; ++x) gmdPlot(x, y0, colour);
  } else if (x0 == x1) {
    for (int y = y0 < y1 ? y0 : y1, end = y0 < y1 ? y1 : y0; y <= end; ++y) gmdPlot(x0, y, colour);
  } else {
    const int dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Start at the end with the smaller major coordinate.
    if ((xMajor && x0 > x1) || (!xMajor && y0 > y1)) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    int major = xMajor ? x1 - x0 : y1 - y0;
    int minor = xMajor ? y1 - y0 : x1 - x0;
    const int step = minor < 0 ? -1 : 1;
    if (minor < 0) minor = -minor;
    // The error term decides when the minor coordinate steps. From 0,0 to 5,2 it starts at -1 and
    // then runs 3, -3, 1, -5, -1, giving y = 0, 0, 1, 1, 2, 2.
    int e = 2 * minor - major;
    int x = x0, y = y0;
    gmdPlot(x, y, colour);
    while (xMajor ? x != x1 : y != y1) {
      const bool over = e >= 0;
      if (xMajor) {
        ++x;
        if (over) y += step;
      } else {
        ++y;
        if (over) x += step;
      }
      gmdPlot(x, y, colour);
      e += 2 * minor;
      if (over) e -= 2 * major;
    }
  }
  g.gm_clip_on = clipWas;
  return 0;
}

int gmdSpan(int y, int x0, int x1) {
  GmdBand& g = B();
  if (x0 > x1) std::swap(x0, x1);
  if (g.gm_clip_on) {
    if (y < g.gm_clip[1] || y > g.gm_clip[3]) return 0;
    if (x0 < g.gm_clip[0]) x0 = g.gm_clip[0];
    if (x1 > g.gm_clip[2]) x1 = g.gm_clip[2];
  }
  if (x0 > x1) return 0;
  const int planes = g.gm_mono ? 1 : g.gm_planes;
  const int fill = g.gm_fill_colour;
  if (g.gm_fill_style == 1 && (!g.gm_mono || fill == 0)) {
    gmdPlot(x0, y, fill);
    gmdPlot(x1, y, fill);
  }
  const int cw = g.gm_cell_w ? g.gm_cell_w : 1, ch = g.gm_cell_h ? g.gm_cell_h : 1;
  // Only one device row in each cell height carries dots. Counting from device y 0 rather than
  // from the band keeps the cells aligned across band edges.
  const bool cellRow = modPos(y, ch) == g.gm_cell_y;
  const bool patterned = g.gm_fill_style == 3;
  auto clearAll = [&](int plane) {
    for (int x = x0; x <= x1; ++x) gmdDot(plane, x, y, false);
  };
  // Rows between dot rows are blanked at once. A transparent pattern must go on, because there
  // only the cells under pattern bits may be cleared.
  if (!cellRow && !(patterned && g.gm_transparent)) {
    for (int i = 0; i < planes; ++i) clearAll(i);
    return 0;
  }
  const int cx0 = floorDiv(x0, cw), px0 = modPos(x0, cw), cy = floorDiv(y, ch);
  // Walks the run: for every dot its position in the cell and the cell column.
  auto walk = [&](auto&& dot) {
    int px = px0, cx = cx0;
    for (int x = x0; x <= x1; ++x) {
      dot(x, px, cx);
      if (++px == cw) {
        px = 0;
        ++cx;
      }
    }
  };
  // Writes every dot of the run, centres on and the rest off, so whatever lay beneath is replaced.
  auto cellDots = [&](int plane) { walk([&](int x, int px, int) { gmdDot(plane, x, y, px == g.gm_cell_x && cellRow); }); };
  if (patterned) {
    const uint8_t p = gmdPattern[(cy - g.gm_ref_y) & 7];
    // The pattern repeats every 8 cells from the reference: 10 cells to the right of it is bit 2,
    // mask 0x20. The & 7 also wraps cells left of it, so -1 becomes 7.
    auto bitOf = [&](int cx) { return static_cast<uint8_t>(0x80 >> ((cx - g.gm_ref_x) & 7)); };
    if (g.gm_transparent) {
      if (p == 0) return 0;
      for (int i = 0; i < planes; ++i) {
        const bool c = cellRow && (g.gm_mono ? fill != 16 : ((fill >> i) & 1));
        walk([&](int x, int px, int cx) {
          // Cells whose pattern bit is 0 are not written, which lets the earlier picture show
          // through.
          if (p & bitOf(cx)) gmdDot(i, x, y, px == g.gm_cell_x && c);
        });
      }
      return 0;
    }
    auto patternRun = [&](int plane, uint8_t bits) {
      walk([&](int x, int px, int cx) { gmdDot(plane, x, y, px == g.gm_cell_x && (bits & bitOf(cx))); });
    };
    if (g.gm_mono) {
      // Two greys reduce to dots and gaps, with the dots going to the lower, darker level: aux 0
      // with fill 16 inverts the pattern, aux 16 with fill 0 keeps it.
      patternRun(0, g.gm_aux_colour < fill ? static_cast<uint8_t>(~p) : p);
      return 0;
    }
    for (int i = 0; i < planes; ++i) {
      // Each plane is settled by its own bits: neither colour has it, clear; both have it, all
      // cells; only one, the pattern or its inverse.
      const int f = (fill >> i) & 1, a = (g.gm_aux_colour >> i) & 1;
      if (!f && !a) clearAll(i);
      else if (f && a) cellDots(i);
      else patternRun(i, f ? p : static_cast<uint8_t>(~p));
    }
    return 0;
  }
  if (!g.gm_mono) {
    for (int i = 0; i < planes; ++i) {
      if ((fill >> i) & 1) cellDots(i);
      else clearAll(i);
    }
    return 0;
  }
  if (fill >= 16) {
    clearAll(0);
    return 0;
  }
  if (fill <= 0) {
    cellDots(0);
    return 0;
  }
  const bool random = (gmdDitherChoice & 7) == 7;
  const uint8_t* m = gmdMatrices + g.gm_matrix + ((cy - g.gm_ref_y) & 3) * 4;
  walk([&](int x, int px, int cx) {
    bool on = false;
    // A centre dot is set when its threshold reaches the level, so level 4 sets it at entries 4
    // and above. Levels 0 and 16 were handled earlier and never get here.
    if (px == g.gm_cell_x) on = random ? gmdRandom(fill) : fill <= m[(cx - g.gm_ref_x) & 3];
    gmdDot(0, x, y, on);
  });
  return 0;
}

int gmdFillIndex(int index) {
  int n = 0;
  if (index >= 1 && index <= 6) n = index - 1;
  else if (index <= -1 && index >= -10) n = 5 - index;
  if (B().gm_rotation & 1) n = gmdPatternTurn[n];
  B().gm_hatch = static_cast<int16_t>(n);
  for (int i = 0; i < 8; ++i) gmdPattern[i] = gmdPatterns[n][i];
  return 0;
}

int gmdFillRef(int x, int y) {
  GmdBand& g = B();
  // Kept in whole cells, as gmdSpan compares it with cell numbers: x = 7 with cells 2 wide gives
  // 3. It depends on the cell size in force at the call.
  g.gm_ref_x = static_cast<int16_t>(floorDiv(x, g.gm_cell_w ? g.gm_cell_w : 1));
  g.gm_ref_y = static_cast<int16_t>(floorDiv(y, g.gm_cell_h ? g.gm_cell_h : 1));
  return 0;
}

// ---------------------------------------------------------------------------
// The hooks

void gmdHooksInstall() {
  gmdOpenHook = gmdPictureOpen;
  gmdBandHook = gmdBandRender;
  gmdCloseHook = gmdPictureClose;
}

int gmdPictureOpen(GmdBand* band) {
  gmdMakeCurrent(band);
  // Seeded once for the picture and not per band, so the random dither runs on from band to band.
  band->gm_seed = GMD_SEED;
  BfReader reader{};
  if (band->gm_file && cgiLive.cgmOpen(&reader, band->gm_file)) {
    CgiRect extent{0, 0, 32767, 32767};
    ColourRec background{};
    cgiLive.cgmPlay(&reader, CGM_SCAN, &extent, &background);
    // Kept for gmdBandRender, which hands the same extent to each band's play. If the file does
    // not open, gm_extent is left as it was.
    band->gm_extent[0] = static_cast<int16_t>(extent.x0);
    band->gm_extent[1] = static_cast<int16_t>(extent.y0);
    band->gm_extent[2] = static_cast<int16_t>(extent.x1);
    band->gm_extent[3] = static_cast<int16_t>(extent.y1);
    cgiLive.cgmClose(&reader);
  }
  return cgiLive.cgiGetError();
}

// Needs gm_extent from gmdPictureOpen. Nothing here wipes the buffer, and gmdClear does nothing,
// so dots already in it stay until drawing overwrites them.
int gmdBandRender(GmdBand* band) {
  gmdCurrent = band;
  GmdBand& g = *band;
  if (g.gm_right >= g.gm_width || g.gm_left < 0 || g.gm_bottom >= g.gm_height || g.gm_top < 0 || g.gm_top > g.gm_bottom ||
      g.gm_left > g.gm_right)
    return GMD_MSG_OUTSIDE;
  // Rounds up to whole bytes: columns 0 to 9 give (9 + 8) / 8 = 2.
  g.gm_row_bytes = static_cast<uint16_t>((g.gm_right - g.gm_left + 8) / 8);
  // The check covers one plane; gm_buf must hold gm_plane_size bytes for every plane.
  if (!g.gm_buf || g.gm_plane_size < static_cast<long>(g.gm_bottom - g.gm_top + 1) * g.gm_row_bytes)
    return GMD_MSG_SHORT;
  g.gm_base_y = static_cast<uint16_t>(g.gm_height - g.gm_top - 1);
  gmdMakeCurrent(band);
  msgAbortError = &cgiError;
  cgiLive.cgiCheckBreak = msgAbortPoll;
  BfReader reader{};
  if (g.gm_file && cgiLive.cgmOpen(&reader, g.gm_file)) {
    if (cgiLive.cgiOpen()) {
      // The viewport is the whole object and only the limit is the band, so each band gets the
      // same scale and position and the strips join up.
      CgiRect view{0, 0, g.gm_width - 1, g.gm_height - 1};
      cgiLive.cgiDeviceViewport(&view);
      CgiRect limit{g.gm_left, g.gm_height - g.gm_bottom - 1, g.gm_right, g.gm_height - g.gm_top - 1};
      cgiLive.cgiDeviceLimit(&limit);
      CgiRect extent{g.gm_extent[0], g.gm_extent[1], g.gm_extent[2], g.gm_extent[3]};
      // Rounds the angle to quarter turns: 45 gives 0, 46 and 90 give 1, 180 gives 2, 270 gives 3.
      const int turns = (g.gm_angle >= 46) + (g.gm_angle >= 136) + (g.gm_angle >= 226);
      cgiLive.cgiVdcExtent(&extent, g.gm_aspect == 1, turns);
      cgiLive.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr);
      cgiLive.cgiClose();
    }
    cgiLive.cgmClose(&reader);
  }
  return cgiLive.cgiGetError();
}

// Has nothing to release, since the other two hooks close their reader themselves and the buffer
// and pens are not allocated here.
int gmdPictureClose(GmdBand* band) {
  gmdCurrent = band;
  return 0;
}
