// Scroll bar records. So far only what the window layer reads: the record
// and the two screen scroll bars that pan the main character window; the bar
// operations themselves reach the window layer through its hooks (later.h).
#pragma once
#include <cstdint>

// The two screen scroll bars that pan the main window (made at first-time
// initialisation when the screen is larger than the work area).
struct GioScrollBar {
  int32_t window;      // gio window id of the bar
  int32_t horizontal;
  int32_t flags;       // 0x01 disabled, 0x02 hidden, 0x04 drawn
  int32_t level;
  int32_t position, maximum;
  int32_t trackpos;
  int32_t colour;
  int32_t user;
};
extern GioScrollBar* sbScreenH;
extern GioScrollBar* sbScreenV;
