// Character frames: single or double rectangles and lists of boxes whose
// meeting lines join as tees and crosses. Rows and columns are 1-based and
// inclusive; a rectangle outside the screen draws nothing.
#pragma once
#include <cstdint>

enum : int { BOX_KEEP_INSIDE = 1, BOX_NO_FRAME = 2 };

int boxDraw(int top, int left, int bottom, int right, int attr, int flags, int single);
// records: {style (0 ends; bit 2 double), top, left, width, height} x n.
void boxDrawJoined(const uint8_t* records, int attr, int clear);

// The walker behind boxDrawJoined: records of stride bytes (flags, top, left,
// width, height and, with attr -1, the box's own attribute in byte 5), lines
// drawn only inside clip (inclusive); the clear flag clears each box's inside.
struct BoxClip {
  int16_t top, left, bottom, right;
};
void boxWalkJoined(const uint8_t* records, int stride, int attr, int clear, const BoxClip* clip);
// The line-character index of a junction code (bits 1 up, 2 right, 4 down,
// 8 left, 16 double).
int boxJunctionChar(int code);
