// Input events and the event ring: every input the window procedure sees ends
// up as one GioEvent in a ring of 32 slots that the keyboard reader drains.
// At most 31 events are queued; a post into a full ring is dropped silently.
#pragma once
#include <cstdint>

// One input event. The window field is the GioWindow the event concerns; for
// scroll events it is the scroll bar record, for menu commands the menu object
// (or null), so it is kept untyped.
struct GioEvent {
  int32_t code;    // KeyCode, window-layer code 0xD0xx, scroll message or menu command
  int32_t source;  // 0 pointer/scroll/resize, 1 keyboard, 2 speech, 3 menu command
  int32_t x;       // pixel x / thumb position / new client width
  int32_t y;       // pixel y / scroll request / new client height
  int32_t col;     // 1-based cell column under the pointer
  int32_t row;     // 1-based cell row under the pointer
  int32_t flags;   // keys: 0x10 Shift, 0x20 Ctrl, 0x40 Alt; pointer: 1/2/4 buttons, 0x10, 0x20
  uint32_t time;   // tick count (ms) when made
  void* window;
};

enum : int32_t {
  EV_SRC_POINTER = 0,
  EV_SRC_KEYBOARD = 1,
  EV_SRC_SPEECH = 2,
  EV_SRC_MENU = 3,
};

// Modifier and button bits of GioEvent.flags.
enum : int32_t {
  EV_FLAG_LEFT = 0x01,
  EV_FLAG_MIDDLE = 0x02,
  EV_FLAG_RIGHT = 0x04,
  EV_FLAG_SHIFT = 0x10,
  EV_FLAG_CTRL = 0x20,
  EV_FLAG_ALT = 0x40,
};

// Window-layer event codes: they live only in the ring.
enum : int32_t {
  EV_LEFT_DOWN = 0xD000,
  EV_MIDDLE_DOWN = 0xD001,
  EV_RIGHT_DOWN = 0xD002,
  EV_LEFT_UP = 0xD004,
  EV_MIDDLE_UP = 0xD005,
  EV_RIGHT_UP = 0xD006,
  EV_LEFT_UP_DOUBLE = 0xD00C,
  EV_MIDDLE_UP_DOUBLE = 0xD00D,
  EV_RIGHT_UP_DOUBLE = 0xD00E,
  EV_LEFT_HELD = 0xD010,
  EV_MIDDLE_HELD = 0xD011,
  EV_RIGHT_HELD = 0xD012,
  EV_POINTER_SNAPSHOT = 0xD01F,  // made on request, never posted
  EV_DRAG = 0xD020,
  EV_MAIN_RESIZED = 0xD030,
  EV_PAINT_REQUEST = 0xD031,     // offered to an event hook, never posted
  EV_HSCROLL_LINE_LEFT = 0xD050,
  EV_HSCROLL_LINE_RIGHT = 0xD051,
  EV_VSCROLL_LINE_UP = 0xD052,
  EV_VSCROLL_LINE_DOWN = 0xD053,
  EV_HSCROLL_PAGE_LEFT = 0xD054,
  EV_HSCROLL_PAGE_RIGHT = 0xD055,
  EV_VSCROLL_PAGE_UP = 0xD056,
  EV_VSCROLL_PAGE_DOWN = 0xD057,
  EV_HTHUMB_DRAG = 0xD058,
  EV_HTHUMB_SET = 0xD059,
  EV_VTHUMB_DRAG = 0xD05A,
  EV_VTHUMB_SET = 0xD05B,
};

// Key codes the window layer itself produces (the rest of the KeyCode space
// belongs to the keyboard reader).
enum : int32_t {
  KEY_SHIFT_TAB = 271,
  KEY_F1 = 315,
  KEY_HOME = 327,
  KEY_CTRL_HOME = 375,
  KEY_BACKSPACE = 744,
  KEY_TAB = 745,
  KEY_LINEFEED = 746,
  KEY_ENTER = 749,
  KEY_ESCAPE = 763,
  KEY_WAKE = 0xFFFE,
  KEY_NONE = 0xFFFF,
};

enum { EV_RING_SLOTS = 32 };

// Typed-character table: entry c - 128 replaces a typed character c of 129..255
// in the plain look or in the word processor. Display open fills it with the
// identity.
extern uint8_t gioTypedCharTable[128];
void gioTypedCharTableReset();

int evQueueInit();
void evPost(const GioEvent* ev);
int evIsFull();
void evGet(GioEvent* ev);
int evTake(GioEvent* ev);
int evCount();
// Takes back the newest event when it is of the code; 1 when it was.
int evDropNewest(int code);
int evCountPumped();
int evPending(const GioEvent* ev);
int evTakeThrough(int key);
// The same, letting only keyboard messages through the pump (a break poll
// while drawing: no other window paints under the picture).
int evTakeKey(int key);
void evClear();
// Frees the ring at program end (tests use it to leave no block behind).
void evQueueFree();
