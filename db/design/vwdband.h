// The interactive band that marks, sizes or moves a rectangle of a view's
// canvas with the cursor keys, and the box outline that draws a rectangle's
// frame with line characters, clipped to what a window shows. The view
// designer uses both for its boxes, texts and resizing; the report writer
// draws its frames with the outline.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

// Band modes, held in vp_index of the band record while the band runs.
enum : int {
  VW_BAND_MARK = 1,      // the far corner follows the cursor; F2 starts anew
  VW_BAND_SIZE = 2,      // the cursor starts on the far corner
  VW_BAND_MOVE = 3,      // the whole band moves with the cursor
  VW_BAND_MOVESIZE = 5,  // starts moving; F3 switches moving and sizing
};

// Messages of the band.
enum : int {
  VW_BAND_MSG_SIZE = 1186,    // "%d rows, %d columns" while marking or sizing
  VW_BAND_MSG_MOVING = 1428,  // F3 switches to sizing
  VW_BAND_MSG_SIZING = 1429,  // F3 switches back to moving
  VW_BAND_MSG_ABOVE = 2357,   // the band cannot reach above or left of its first corner
};

// The part of a canvas a frame is drawn into: the first canvas row and column
// shown, the screen row and column they appear at, the rows and columns shown.
struct VwFrameClip {
  int16_t row, col;
  int16_t scrRow, scrCol;
  int16_t rows, cols;
};

// Redraws what is placed in a canvas rectangle (vwDrawRange's form).
using VwRangeRedraw = void (*)(DbView* view, int row1, int col1, int row2, int col2, int itemsOnly);

// The clip record of the view's visible canvas range in its window.
VwFrameClip vwFrameClipOf(const DbView* view);

// Draws the visible sides of the frame top..bottom, left..right (canvas
// cells, both ends included) in attr with single lines (single non-zero) or
// double lines; unless noRedraw, redraw (may be null) runs for the rectangle
// between the sides and the corners, and a one-row or one-column frame is
// finished on its end cells.
void vwDrawFrame(DbView* view, const VwFrameClip* clip, VwRangeRedraw redraw, int top, int left, int bottom,
                 int right, int attr, int single, int noRedraw);

// Runs the band over view's canvas. band holds the first corner (vp_top,
// vp_left), the far corner (vp_bottom, vp_right) and the mode in vp_index.
// 1 when the user took the band with Enter or F10 (the corners put in order),
// 0 after Escape (the record all zero). With sizeCount, sizes count both ends
// and the far corner cannot pass above or left of the first one.
int vwBand(DbView* view, DbViewPos* band, int attr, int sizeCount);
