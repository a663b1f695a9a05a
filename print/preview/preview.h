// Print preview: a module's print job shown page by page on the screen. The
// module fills a PvwRequest and calls pvwRun, which binds the preview printer
// driver "screen.pdv" in slot 9, opens a drawing session on the screen and
// calls the module's page producer; the preview hook keeps every text run,
// picture, rule and box of the page as a page object and draws the visible
// ones. At each page end the user zooms, pans, turns the page, restarts or
// leaves. Every way out of pvwRun puts the saved printer binding back.
//
// Page units are the printer's dots with y growing upward from the page's
// bottom edge, as device coordinates of the drawing layer.
#pragma once
#include <cstdint>

#include "graphics/cgi/cgi.h"
#include "supervisor/base/printcalls.h"

struct GioScrollBar;
struct BtnRow;
struct PaperRec;

enum : int {
  PVW_MSG_STATUS = 34243,     // the status line: the label and the zoom
  PVW_MSG_ROW1 = 34254,       // the button rows' message pairs
  PVW_MSG_ROW2 = 34252,
  PVW_MSG_ROW_MOUSE = 34250,
  PVW_MSG_ROW_KEYS = 34256,
  PVW_MSG_NO_SCREEN = 34837,  // the screen cannot show pictures
  PVW_MSG_NO_DRIVER = 35073,  // the preview driver is missing
  PVW_ZOOM_MAX = 16,
  PVW_RESTART = -7,
  PVW_PICTURE_FAILED = 10,
  PVW_VOICE_STATE = 33,
};

struct PvwRect {
  int x, y, width, height;
};

// A message line of the preview's message area: a counted text, its column
// and colour role.
struct PvwMsgLine {
  uint8_t* text;
  int col;
  int role;
};

// The session: page, window, areas, view and flags.
struct PvwState {
  int Pw, Ph, T, L;           // page size and top and left margins (dots)
  int Wx, Wy, Ww, Wh;         // the screen device rectangle (pixels)
  int Nc, Nr, cw, rh, s;      // columns, rows, cell size, status bar open
  PvwRect msg;                // message area (pixels)
  PvwRect A;                  // page area (pixels)
  PvwRect V;                  // the part of the page shown (page dots)
  PvwRect R;                  // where V lies in the window (window dots)
  int z;                      // zoom 0..16
  int WDw, WDh;               // the window in page dots
  int redrawPending;
  int sbWanted;
  GioScrollBar* hbar;
  GioScrollBar* vbar;
  BtnRow* buttons;
  int voiceEntered;
  PvwRequest* req;
  PvwMsgLine lines[3];
  CgiState* base;             // the session's own drawing state
};
extern PvwState pvw;

// ---- the session (pvwActive in print/base/printer.h is 1 while it runs)
// Opens the drawing session on the screen (the screen driver is current):
// 1, or 0 where pictures do not show (a text terminal) or the open failed.
// Tests replace it to see a failed open.
extern int (*pvwScreenOpen)();
int pvwScreenOpenDefault();
int pvwRun(PvwRequest* req);
int pvwAvailable();
// Ends a running preview (the screen is repainted afterwards).
void pvwQuit();

// ---- for the preview printer hook
int pvwPageLayout(const PaperRec* paper);
void pvwPageBegin();
int pvwPageEnd();
int pvwPollKeys();
int pvwMapX(int px);
int pvwMapY(int py);
int pvwIsVisible(const PvwRect* r);

// ---- view operations (the key loop's, open to tests)
int pvwSetZoom(int z);
void pvwApplyView();
void pvwClearPage();
int pvwRedraw();
void pvwScrollBy(int dx, int dy);
void pvwScrollTo(int x, int y);
int pvwCanScroll(int dx, int dy);
int pvwCanZoom(int d);
int pvwZoomBy(int d);
void pvwShowStatus();
// A fresh drawing state on the preview's session in place of the one a view
// or a picture opened before: their number stays bounded.
int pvwFreshState();

// ---- the preview printer driver and the page objects
int pvwPrinterHook(int request, void* record);
int pvwPrinterDraw();
int pvwHeadMove(int position);

using PvwDrawFn = int (*)(void* data);
using PvwFreeFn = void (*)(void* data);
struct PvwObject {
  PvwObject* next;
  PvwDrawFn draw;
  PvwFreeFn free;
  void* data;
  PvwRect rect;
};
extern PvwObject* pvwObjHead;
extern PvwObject* pvwObjTail;
int pvwObjAdd(PvwDrawFn draw, void* data, PvwFreeFn free, const PvwRect* rect);
void pvwDrawSuppress(int flag);
int pvwDrawSuppressed();
void pvwObjFreeAll();
int pvwObjRedrawAll();

// Object data (page dots, y up).
struct PvwTextObj {
  uint8_t* text;  // counted
  int x, y, slot;
};
struct PvwJustObj {
  uint8_t* text;
  int x, y, slot;
  int blank, just, width;
};
struct PvwPictureObj {
  int x0, y0, x1, y1;
  char* name;
  int rotation, keepAspect;
};
struct PvwRuleObj {
  PrRule rule;  // page dots, y0 <= y1
};
struct PvwBoxObj {
  PrBox box;
};

// The session's and the driver's state back to rest (tests).
void pvwReset();
