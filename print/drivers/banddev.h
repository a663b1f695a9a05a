// The raster band device: a drawing device (gmdDriver) that draws a picture
// into the band buffer of a graphic object, with the printer's colour planes,
// hatch patterns and a halftone for grey levels. A page-sized bitmap does not
// fit, so the raster passes play the picture once per band: the device clips
// to the band's rows. Device y grows upward from the object's bottom row; the
// buffer runs top-down, 8 dots a byte, most significant bit first.
#pragma once
#include <cstdint>

#include "platform/gd.h"
#include "print/base/printer.h"

struct GmdBand {
  uint16_t gm_height, gm_width;  // the object in dots
  uint16_t gm_angle;             // turn in degrees
  int16_t gm_aspect;             // 1: keep the picture's proportions
  PrPenTable* gm_pens;
  uint8_t* gm_buf;               // planes one after the other
  uint16_t gm_plane_size;
  int16_t gm_top, gm_left, gm_bottom, gm_right;  // the band, in object rows and columns
  const char* gm_file;           // the picture's metafile
  uint16_t gm_vres, gm_hres;
  uint16_t gm_vcell, gm_vdot, gm_hcell, gm_hdot;  // the description's dot pairs
  int16_t gm_extent[4];          // the picture's extent as the scan reports it
  int16_t gm_open;
  int16_t gm_mono;
  uint16_t gm_clip_on;
  int16_t gm_clip[4];            // x0, y0, x1, y1 inclusive
  int16_t gm_rotation;           // quarter turns
  int16_t gm_line_colour;
  int16_t gm_wide;
  int16_t gm_fill_style;         // 1 solid, 3 patterned
  int16_t gm_fill_colour;
  int16_t gm_hatch;
  int16_t gm_ref_x, gm_ref_y;    // pattern reference in cells
  int16_t gm_transparent;
  int16_t gm_aux_colour;
  uint16_t gm_row_bytes;
  int16_t gm_max_colour;
  uint16_t gm_planes;
  uint16_t gm_cell_w, gm_cell_h;
  uint16_t gm_cell_x, gm_cell_y;
  uint16_t gm_base_y;            // device y of buffer row 0
  uint16_t gm_matrix;            // byte offset of the threshold matrix
  int32_t gm_seed;
};

enum : int {
  GMD_MSG_OUTSIDE = 35122,  // a band outside its picture
  GMD_MSG_SHORT = 35123,    // a band buffer smaller than the band
  GMD_SEED = 730184415,
};

extern const GdDriver gmdDriver;
extern GmdBand* gmdCurrent;
// The printer's dither choice (0 to 7): 0-3 the threshold matrix, 7 random.
extern int16_t gmdDitherChoice;
extern const uint8_t gmdMatrices[64];
extern const uint8_t gmdPatterns[16][8];
extern const uint8_t gmdPatternTurn[16];

// The three hooks of a picture: open (the extent read), one band, close.
// Each answers 0, a message number, or 42 when the user interrupted.
using GmdHook = int (*)(GmdBand* band);
extern GmdHook gmdOpenHook, gmdBandHook, gmdCloseHook;
void gmdHooksInstall();
int gmdPictureOpen(GmdBand* band);
int gmdBandRender(GmdBand* band);
int gmdPictureClose(GmdBand* band);

// Makes the record current and gmdDriver the drawing device.
void gmdMakeCurrent(GmdBand* band);
// The device's pieces, on gmdCurrent (tests drive them directly).
int gmdReset();
void gmdCellSize();
void gmdPlot(int x, int y, int colour);
int gmdLine(int x0, int y0, int x1, int y1);
int gmdSpan(int y, int x0, int x1);
int gmdFillIndex(int index);
int gmdFillRef(int x, int y);
