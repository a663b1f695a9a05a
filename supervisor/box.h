// Character frames: single or double rectangles and lists of boxes whose
// meeting lines join as tees and crosses. Rows and columns are 1-based and
// inclusive; a rectangle outside the screen draws nothing.
#pragma once
#include <cstdint>

enum : int { BOX_KEEP_INSIDE = 1, BOX_NO_FRAME = 2 };

int boxDraw(int top, int left, int bottom, int right, int attr, int flags, int single);
// records: {style (0 ends; bit 2 double), top, left, width, height} x n.
void boxDrawJoined(const uint8_t* records, int attr, int clear);
