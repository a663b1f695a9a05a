// The one window procedure of every window class: turns host messages into
// events in the ring (keys, characters, pointer buttons, scroll requests, menu
// commands, main-window resizes) and answers painting, erasing, focus and the
// frame's size. It runs only inside the message pump's dispatch.
#pragma once
#include <cstdint>

#include "host/host.h"

struct GioEvent;
struct GioWindow;

extern int gioAltLatch;
extern int gioProcessSysChar;
extern int gioHeldButton;       // 1 left, 2 middle, 3 right, -1 none
extern int gioDoubleClick;
extern int gioSizeSeen;
extern int gioCaretShownCount;

// Menu commands of the frame's own command bar.
enum : int {
  GIO_CMD_F1 = 40004,
  GIO_CMD_F12 = 40015,
  GIO_CMD_ABOUT = 40031,
  GIO_CMD_ESCAPE = 40032,
  GIO_CMD_ENTER = 40033,
  GIO_CMD_CONFIGURE = 40034,
  GIO_CMD_PAGE_UP = 40035,
  GIO_CMD_PAGE_DOWN = 40036,
  GIO_CMD_ALT = 40037,
};

enum : uint32_t { GIO_REPEAT_TIMER = 1 };

int64_t gioWindowProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam);
int gioKeyDown(GioEvent* ev, int vk);
int gioEventAtPixel(GioEvent* ev, int x, int y, uint32_t buttons);
int gioEventAtPointer(GioEvent* ev, GioWindow* w, int code);
void gioPointerEvent(GioEvent* ev);
void gioRepeatStart(HostWnd wnd, uint32_t interval);
void gioRepeatStop(HostWnd wnd);
void gioCaretShowOnce(HostWnd wnd);
int gioCaretHideAll(HostWnd wnd);
int gioMainLayoutHook(GioWindow* w, int width, int height, int flags, int* outw, int* outh);

// Puts the procedure's state back to its start values (display reset).
void gioWindowProcReset();
