// Display, windows and frame geometry: the GioWindow records of the frame, the
// main character window and their docked children, the current window that all
// drawing addresses, and the docking layout that keeps the frame in step.
// Window operations answer negative codes (GIO_ERR_*); window ids count from 1.
#pragma once
#include <cstdint>

#include "host/host.h"

struct GioEvent;
struct GioWindow;

// Negative results of the window operations.
enum : int {
  GIO_ERR_MEMORY = -1,    // out of memory or a failed host call
  GIO_ERR_SIZE = -2,      // width or height below 1
  GIO_ERR_PARENT = -3,    // no such parent
  GIO_ERR_WINDOW = -4,    // no such window
  GIO_ERR_COPY = -5,      // the off-screen copy could not be made
  GIO_ERR_REFUSED = -6,   // refused (closing or hiding a window that must stay)
};

// Creation flags of a window.
enum : int32_t {
  GIO_WF_NOCOPY = 0x01,
  GIO_WF_NOCELLS = 0x02,
  GIO_WF_NODC = 0x04,
  GIO_WF_AREA_RELATIVE = 0x10,
  GIO_WF_GRID_RELATIVE = 0x20,
};

// Window kinds and docking sides.
enum : int32_t {
  GIO_KIND_FRAME = 0,
  GIO_KIND_MAIN = 1,
  GIO_KIND_HSCROLL = 4,
  GIO_KIND_VSCROLL = 5,
  GIO_KIND_TOOLBAR = 6,
  GIO_KIND_STATUS = 8,
  GIO_DOCK_TOP = 0,
  GIO_DOCK_LEFT = 1,
  GIO_DOCK_BOTTOM = 2,
  GIO_DOCK_RIGHT = 3,
  GIO_DOCK_FILL = 6,
};

// Layout flags of gioConfig and the layout hooks.
enum : int { GIO_LAYOUT_MOVE = 1, GIO_LAYOUT_REPAINT = 2 };

// A window's event hook: may change the event; answers 0 to drop it.
typedef int (*GioEventHook)(GioEvent* ev, void* hookdata);
// A window's layout hook: offered a free size, answers 1 with the size it
// takes in *outw x *outh, or 0 to be skipped.
typedef int (*GioLayoutHook)(GioWindow* w, int width, int height, int flags, int* outw, int* outh);

struct GioWindow {
  int32_t id;       // 1 upwards
  int32_t parent;   // id of the parent, 0 none
  int32_t top;      // id of the top-level ancestor (own id without parent)
  int32_t dock;
  int32_t kind;
  int32_t flags;
  HostWnd hwnd;
  HostDc* windc;
  HostDc* shadowdc;
  HostBitmap* shadowbitmap;
  // What was selected before the layer selected its own; put back at close.
  HostPen* oldwinpen;
  HostBrush* oldwinbrush;
  HostFont* oldwinfont;
  HostBitmap* oldshadowbitmap;
  HostPen* oldshadowpen;
  HostBrush* oldshadowbrush;
  HostFont* oldshadowfont;
  void* palette;          // never used: the display has no palette
  HostFont* selfont;      // font selected into both contexts
  HostFont* font;         // font of the style slot last selected
  HostFont* gfxfont;      // graphics font last selected
  HostRect* cliprgn;      // clip of windc (none: no clip); owned by the window
  HostRect* shadowcliprgn;
  int32_t coordmode;      // 0 grid-relative pixels, 1 drawing-area relative
  int32_t x, y;
  int32_t borderx, bordery;
  int32_t ascent, descent, cellwidth, cellheight;
  int32_t gridwidth, gridheight;
  int32_t clientwidth, clientheight;
  int32_t areawidth, areaheight;
  int32_t gridx, gridy;
  int32_t areax, areay;
  uint32_t bgcolour;
  int32_t framewidth, frameheight;
  int32_t pendingsizes;
  int32_t ncols, nrows;
  int32_t caretshown, curcol, currow, curshape;
  uint32_t* cells;
  void* hookdata;
  GioEventHook eventhook;
  GioLayoutHook layouthook;
  GioWindow* next;
  GioWindow* prev;
};

// The description of a window to open or reopen. An x or y below 0 becomes 0
// (except GIO_DEFAULT_POS); a width or height below 0 means the current
// window's grid width or height.
struct GioOpenParams {
  int32_t flags;
  int32_t kind;
  int32_t dock;
  const char* title;   // none: "Untitled"
  int32_t borderx, bordery;
  uint32_t fgcolour;   // not read by the layer
  uint32_t bgcolour;
  int32_t x, y, width, height;
};

// The position value that asks for the host's default placement.
enum : int32_t { GIO_DEFAULT_POS = INT32_MIN };

enum { GIO_WINDOW_STACK = 32 };

extern GioWindow* gioCurrent;
extern GioWindow* gioCurrentTop;
extern GioWindow* gioFirstWindow;
extern GioWindow* gioLastWindow;
extern int16_t gioDisplayOpenFlag;
extern int gioModernLook;            // the modern look is in force
extern HostFont* gioProportionalFont;
extern int gioClosingDepth;          // above 0 while the layer shuts down
extern int gioPaletteColours;        // always 0
extern int gioStandardColour;        // "ColorStandard": foreground low four bits

void gioDisplayOpen(const char* title, int columns, int rows);
int gioOpen(int parent, const GioOpenParams* p);
int gioReopen(int id, const GioOpenParams* p);
int gioClose(int id);
// Ends the layer and returns control to the program entry's exit point with
// the code: 1 after a fatal error, 0 after an orderly end.
[[noreturn]] void gioShutdown(int code = 1);
int gioConfig(GioWindow* w, int width, int height, int flags);
void gioFrameReconfigure(int id);
int gioSelect(int id);
int gioCurrentWindow();
int gioTopId();
GioWindow* gioWindowById(int id);
GioWindow* gioWindowByHandle(HostWnd hwnd);
HostWnd gioWindowHandle(int id);
int gioWindowPush(int id);
int gioWindowPop();
int gioHide(int id);
int gioShow(int id);
int gioInvalidate(int id);
void gioInvalidateCurrent();
int gioSetEventHook(int id, GioEventHook hook, void* hookdata);
void gioSetTitle(const char* text);
void gioSetPointerShape(int shape);
void gioRealizePalettes(int repaint);
int gioPaletteInUse(void* palette);
void gioBeep();
int gioAreaEnsure(GioWindow* w);
void gioDisplayFlush();
// Releases the drawing handles the layer keeps between uses (the graphics
// fonts, the cached pictures): the step of the orderly end before shutdown.
void gioKeptHandlesRelease();

// ---- Moving, sizing and placing auxiliary windows
// Moves the window to (x, y) keeping its client size, or gives it the size
// width x height at its place: 0, GIO_ERR_WINDOW for no such window,
// GIO_ERR_REFUSED for the frame or the current window (nothing moves),
// GIO_ERR_SIZE for a width or height of 0.
int gioWindowMove(int id, int x, int y);
int gioWindowResize(int id, int width, int height);
// Places a box of width x height (with a margin on each side) beside the
// rectangle of the current window's drawing area, by up to four side codes
// (lowest two bits first: 0 above, 1 right, 2 below, 3 left); rect becomes
// the box. 0 when the box is wider or taller than the drawing area.
int gioPlaceBox(HostRect* rect, int width, int height, int margin, int prefs);
HostWnd gioFrameHandle();  // the current top-level window
HostWnd gioMainHandle();   // the current window
int gioShowCode();
void gioSetShowCode(int code);
// Runs a command line given as text (through gioLater.runCommandText) and
// leaves the command-line buffer and the parameter position as they were;
// the runner's result. A text that does not fit the command-line buffer is
// refused with message number GIO_MSG_LINE_TOO_LONG, nothing run.
enum : int { GIO_COMMAND_LINE = 256, GIO_MSG_LINE_TOO_LONG = 34976 };
int gioRunCommandText(const char* text, int flag);

// Closes every window and forgets the display without ending the process
// (tests and a failed start-up that still reports).
void gioDisplayReset();
