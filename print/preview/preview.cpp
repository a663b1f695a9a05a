// The print preview session: the binding of the preview driver around the
// module's page producer, the geometry of the window, page area and view,
// zoom and panning, the end-of-page key loop, the keys looked at while a page
// is drawn, the status line and the button rows. The saved printer binding
// goes back on every way out of pvwRun: slot 9 never stays on the preview.
#include "print/preview/preview.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "host/host.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/gd.h"
#include "platform/scr.h"
#include "platform/scrgd.h"
#include "platform/scrollbar.h"
#include "platform/statusline.h"
#include "print/base/driver.h"
#include "print/base/printer.h"
#include "print/preview/pvwfont.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"

PvwState pvw;

// Key codes of the preview's table (the key code space of the key reader).
enum : int {
  PK_UP = 328, PK_DOWN = 336, PK_LEFT = 331, PK_RIGHT = 333, PK_PGUP = 329, PK_PGDN = 337,
  PK_SHIFT_TAB = 271, PK_TAB = 745, PK_HOME = 327, PK_END = 335, PK_CTRL_LEFT = 371, PK_CTRL_RIGHT = 372,
  PK_CTRL_HOME = 375, PK_CTRL_END = 373,
  PK_SB_LEFT = 0xF220, PK_SB_RIGHT = 0xF221, PK_SB_UP = 0xF222, PK_SB_DOWN = 0xF223, PK_SB_PGLEFT = 0xF224,
  PK_SB_PGRIGHT = 0xF225, PK_SB_PGUP = 0xF226, PK_SB_PGDN = 0xF227, PK_SB_HDRAG = 0xF228, PK_SB_HSET = 0xF229,
  PK_SB_VDRAG = 0xF22A, PK_SB_VSET = 0xF22B,
  PK_F2 = 316, PK_F3 = 317, PK_F5 = 319, PK_F6 = 320, PK_F7 = 321, PK_F8 = 322, PK_F9 = 323, PK_F10 = 324,
  PK_ENTER = 749, PK_ESC = 763,
};

// The amount a movement key moves the view by, or 0 for a key that does not move.
static int pvwMoveOf(int key, int* dx, int* dy) {
  const int w = pvw.V.width, h = pvw.V.height, Pw = pvw.Pw, Ph = pvw.Ph;
  struct Move {
    int key, dx, dy;
  };
  const Move moves[] = {
      {PK_UP, 0, h / 2},     {PK_SB_UP, 0, h / 2},        {PK_DOWN, 0, -h / 2},  {PK_SB_DOWN, 0, -h / 2},
      {PK_LEFT, -w / 2, 0},  {PK_SB_LEFT, -w / 2, 0},     {PK_RIGHT, w / 2, 0},  {PK_SB_RIGHT, w / 2, 0},
      {PK_PGUP, 0, h},       {PK_SB_PGUP, 0, h},          {PK_PGDN, 0, -h},      {PK_SB_PGDN, 0, -h},
      {PK_SHIFT_TAB, -w, 0}, {PK_SB_PGLEFT, -w, 0},       {PK_TAB, w, 0},        {PK_SB_PGRIGHT, w, 0},
      {PK_HOME, 0, Ph},      {PK_END, 0, -Ph},            {PK_CTRL_LEFT, -Pw, 0}, {PK_CTRL_RIGHT, Pw, 0},
      {PK_CTRL_HOME, -Pw, Ph}, {PK_CTRL_END, -Pw, -Ph},
  };
  for (const Move& m : moves)
    if (m.key == key) {
      *dx = m.dx;
      *dy = m.dy;
      return 1;
    }
  return 0;
}

// ---------------------------------------------------------------------------
// Drawing states

int pvwFreshState() {
  // Close what a view or a picture opened on top of the session's own state.
  while (cgiCurrent && pvw.base && cgiCurrent != pvw.base) cgiSessionClose();
  return cgiSessionOpen(0);
}

static void pvwVdc(int w, int h) {
  CgiRect e{0, 0, w - 1, h - 1};
  cgiLive.cgiVdcExtent(&e, 0, 0);
}

static CgiRect pvwRectOf(const PvwRect& r) { return CgiRect{r.x, r.y, r.x + r.width - 1, r.y + r.height - 1}; }

static void pvwSolidFill(int index) {
  cgiLive.cgiInteriorStyle(1);
  cgiLive.cgiEdgeVisibility(0);
  ColourRec c{0, 0, 0, 0, static_cast<uint16_t>(index)};
  cgiLive.cgiFillColour(&c);
}

// ---------------------------------------------------------------------------
// Messages, status line and button rows

static void pvwMsgLinesFree() {
  for (PvwMsgLine& l : pvw.lines) memFree(&l.text);
}

// Paints the message area (the window's bottom 3 - s rows: the button rows
// and the status line) from the cells. The page's drawing leaves its clip on
// the window, which would keep the rows' text off the screen: the clip is
// lifted for the rows and put back.
static void pvwPaintMessageArea() {
  if (!pvwActive || hostBackend() == HOST_BACKEND_TERMINAL) return;
  const int clipped = gioClipIsOn();
  if (clipped) gioClipEnable(0);
  GioCellRect rows{0, pvw.Nr - 3 + pvw.s, pvw.Nc, pvw.Nr};
  if (rows.top < 0) rows.top = 0;
  gioCellsRepaint(&rows);
  if (clipped) gioClipEnable(1);
}

void pvwShowStatus() {
  if (!pvw.req) return;
  const char* label = pvw.req->pvq_label ? pvw.req->pvq_label(pvw.req) : "";
  char text[256];
  std::snprintf(text, sizeof text, msgGetText(PVW_MSG_STATUS, nullptr), label ? label : "", pvw.z);
  size_t n = std::strlen(text);
  size_t cols = pvw.Nc > 0 ? static_cast<size_t>(pvw.Nc) : 0;
  if (cols > 255) cols = 255;
  while (n < cols) text[n++] = ' ';
  text[n] = '\0';
  if (gioStatusIsOpen()) {
    gioStatusSetText(text);
    return;
  }
  PvwMsgLine& l = pvw.lines[2];
  memFree(&l.text);
  l.text = cstrNew(text, static_cast<int>(n));
  l.col = 0;
  l.role = ROLE_INV_STANDARD;
  const int row = pvw.Nr - 3 + pvw.s + 3;
  // A page producer may have bent the text output into its own line buffer
  // (the worksheet print paints its lines through it): the status row goes
  // to the screen, not onto the page being drawn.
  const ScrPutTextFn producer = scrHookText;
  if (producer) scrHookPutText(nullptr);
  scrPutStyled(text, scrColorRoles[ROLE_INV_STANDARD], row, 1, 0);
  if (producer) scrHookPutText(producer);
  pvwPaintMessageArea();
}

static void pvwButtonsOpen() {
  const int row = pvw.Nr + pvw.s - 2;
  const int attr = scrColorRoles[ROLE_EDITING];
  const int pairs[3][2] = {{PVW_MSG_ROW1, PVW_MSG_ROW1 + 1},
                           {PVW_MSG_ROW2, PVW_MSG_ROW2 + 1},
                           {scrMouse.present ? PVW_MSG_ROW_MOUSE : PVW_MSG_ROW_KEYS,
                            scrMouse.present ? PVW_MSG_ROW_MOUSE + 1 : PVW_MSG_ROW_KEYS + 1}};
  BtnRow* ring = nullptr;
  for (const auto& p : pairs) {
    BtnRow* r = mbtnBarNewMsg(p[0], p[1], row, attr, ring);
    if (!r) break;
    if (!ring) ring = r;
  }
  if (ring && !mbtnBarPush(ring)) {
    mbtnBarFree(ring);
    ring = nullptr;
  }
  pvw.buttons = ring;
  if (ring) mbtnBarShow();
  pvw.voiceEntered = voiceStateCall(PVW_VOICE_STATE, 0, 1);
}

static void pvwButtonsReset() {
  if (!pvw.buttons) return;
  mbtnBarSetPage(pvw.buttons, 1);
  mbtnBarRedraw();
}

// The preview's message area (button rows and status line) as screen rows.
static void pvwMessageRows(int* first, int* last) {
  *last = pvw.Nr < scrScreenRows ? pvw.Nr : scrScreenRows;
  *first = pvw.Nr + pvw.s - 2;
  if (*first < 1) *first = 1;
}

static void pvwButtonsNext() {
  if (pvw.buttons) mbtnBarNextPage();
  pvwPaintMessageArea();
}

// The rows go back to the module blank: whatever the preview wrote there
// (buttons of any page, the status line) must not stay under the module's
// own screen, which repaints its work area and not always these rows.
static void pvwButtonsClose() {
  if (pvw.buttons) {
    BtnRow* r = mbtnBarPop();
    if (r) mbtnBarFree(r);
    pvw.buttons = nullptr;
  }
  int first = 0, last = 0;
  pvwMessageRows(&first, &last);
  for (int row = first; row <= last; ++row) scrPutStringEol("", scrColorRoles[ROLE_STANDARD], row, 1);
  if (pvw.voiceEntered) voiceStateReturn();
  pvw.voiceEntered = 0;
}

// ---------------------------------------------------------------------------
// Layout, zoom and view

static void pvwFreeBars() {
  sbFree(pvw.hbar);
  sbFree(pvw.vbar);
  pvw.hbar = pvw.vbar = nullptr;
}

static void pvwLayoutArea() {
  if (!scrMouse.present) pvw.sbWanted = 0;
  if (pvw.sbWanted) {
    const int Rp = pvw.Nr - 3 + pvw.s;
    pvw.A.height = (Rp - 1) * pvw.rh - 2;
    pvw.A.y = pvw.Wh - pvw.A.height;
    pvw.A.x = 0;
    pvw.A.width = pvw.Ww - (pvw.cw ? pvw.Ww % pvw.cw : 0) - pvw.cw - 2;
    if (!pvw.hbar && !pvw.vbar) {
      ScrollBarPlace h{1, pvw.Nc - 1, Rp, 1, 1000, 0, 1000, 15};
      ScrollBarPlace v{0, Rp - 1, 1, pvw.Nc, 1000, 0, 1000, 15};
      pvw.hbar = sbInit(&h);
      pvw.vbar = sbInit(&v);
      scrHookPutChar(nullptr);
    }
  } else {
    pvw.A.x = 0;
    pvw.A.y = pvw.msg.height + 2;
    pvw.A.width = pvw.Ww;
    pvw.A.height = (pvw.Wh - (pvw.rh ? pvw.Wh % pvw.rh : 0)) - pvw.A.y;
    pvwFreeBars();
  }
  if (pvw.A.width < 1) pvw.A.width = 1;
  if (pvw.A.height < 1) pvw.A.height = 1;
}

// Reads the window and works out the cells, the message area and the page area.
static void pvwLayoutWindow() {
  CgiRect r{};
  CgiPoint size{};
  cgiLive.cgiDeviceExtent(&r, &size);
  pvw.Wx = r.x0;
  pvw.Wy = r.y0;
  pvw.Ww = r.x1 - r.x0 + 1;
  pvw.Wh = r.y1 - r.y0 + 1;
  if (pvw.Ww < 1) pvw.Ww = 1;
  if (pvw.Wh < 1) pvw.Wh = 1;
  pvw.Nc = gioMouseColumns();
  pvw.Nr = gioMouseRows();
  if (pvw.Nc < 1) pvw.Nc = 1;
  if (pvw.Nr < 1) pvw.Nr = 1;
  pvw.cw = pvw.Ww / pvw.Nc;
  pvw.rh = pvw.Wh / pvw.Nr;
  if (pvw.cw < 1) pvw.cw = 1;
  if (pvw.rh < 1) pvw.rh = 1;
  pvw.s = gioStatusIsOpen() ? 1 : 0;
  pvw.msg = PvwRect{0, 0, pvw.Ww, (3 - pvw.s) * pvw.rh};
  pvwLayoutArea();
}

static void pvwZoomTall(int z) {
  PvwRect& V = pvw.V;
  const PvwRect& A = pvw.A;
  if (z == 0) {
    V = PvwRect{0, 0, pvw.Pw, pvw.Ph};
  } else {
    const int top = V.y + V.height;
    V.height = pvw.Ph / z;
    V.width = V.height * A.width / A.height;
    V.y = top - V.height;
  }
  // Rounded up, so the cut below never takes a dot row off the view.
  pvw.WDh = (V.height * pvw.Wh + A.height - 1) / A.height;
  pvw.WDw = pvw.WDh * pvw.Ww / pvw.Wh;
  if (V.width > pvw.Pw) V.width = pvw.Pw;
  const int cut = pvw.WDh * A.height / pvw.Wh;
  if (V.height > cut) V.height = cut;
  pvw.R = PvwRect{(pvw.WDw * A.width / pvw.Ww - V.width) / 2, pvw.WDh - V.height, V.width, V.height};
}

static void pvwZoomWide(int z) {
  PvwRect& V = pvw.V;
  const PvwRect& A = pvw.A;
  int top;
  if (z == 0) {
    V = PvwRect{0, 0, pvw.Pw, pvw.Ph};
    top = V.y + V.height - 1;
  } else {
    top = V.y + V.height - 1;
    V.width = pvw.Pw / z;
    V.height = V.width * A.height / A.width;
    if (V.height > pvw.Ph) V.height = pvw.Ph;
    V.y = top - V.height + 1;
  }
  pvw.WDw = (V.width * pvw.Ww + A.width - 1) / A.width;  // rounded up, as for a tall page
  pvw.WDh = pvw.WDw * pvw.Wh / pvw.Ww;
  const int H = pvw.WDh * A.height / pvw.Wh;
  if (H < V.height) {
    V.y = top - H;
    V.height = H;
  }
  pvw.R = PvwRect{0, pvw.WDh - V.height + 1, V.width, V.height};
}

int pvwSetZoom(int z) {
  pvw.z = z;
  if (pvw.Pw < pvw.Ph) pvwZoomTall(z);
  else pvwZoomWide(z);
  if (pvw.WDw < 1) pvw.WDw = 1;
  if (pvw.WDh < 1) pvw.WDh = 1;
  pvw.redrawPending = 1;
  pvwApplyView();
  return 1;
}

void pvwApplyView() {
  if (pvw.redrawPending) {
    pvw.redrawPending = 0;
    cgiIndexZeroRaw = 1;
    pvwVdc(pvw.Ww, pvw.Wh);
    pvwSolidFill(0);
    CgiRect a = pvwRectOf(pvw.A);
    cgiLive.cgiClipRect(&a);
    cgiLive.cgiRectangle(&a);
    cgiIndexZeroRaw = 0;
  }
  pvwFreshState();
  pvwVdc(pvw.WDw, pvw.WDh);
  CgiRect r = pvwRectOf(pvw.R);
  cgiLive.cgiClipRect(&r);
  cgiLive.cgiBeginBody(1);
  pvwFontTableInstall();
}

void pvwClearPage() {
  pvwSolidFill(15);
  CgiRect r = pvwRectOf(pvw.R);
  cgiLive.cgiRectangle(&r);
  ColourRec black{0, 0, 0, 0, 0};
  cgiLive.cgiTextColour(&black);
  pvwDrawSuppress(0);
  if (pvw.sbWanted) {
    sbSetPage(pvw.vbar, pvw.V.height);
    sbSetPos(pvw.vbar, pvw.Ph - pvw.V.y - pvw.V.height, pvw.Ph);
    sbSetPage(pvw.hbar, pvw.V.width);
    sbSetPos(pvw.hbar, pvw.V.x, pvw.Pw);
  }
  scrHookPutChar(nullptr);
}

int pvwRedraw() {
  pvwClearPage();
  return pvwObjRedrawAll();
}

void pvwPageBegin() {
  pvwScrollBy(-pvw.Pw, pvw.Ph);
  pvwClearPage();
}

int pvwPageLayout(const PaperRec* paper) {
  if (paper) {
    pvw.Pw = paper->pp_dotsWide;
    pvw.Ph = paper->pp_dotsHigh;
    pvw.T = paper->pp_top;
    pvw.L = paper->pp_left;
  }
  if (pvw.Pw < 1) pvw.Pw = 1;
  if (pvw.Ph < 1) pvw.Ph = 1;
  pvwLayoutWindow();
  const int r = pvwSetZoom(pvw.z);
  pvwButtonsReset();
  pvwShowStatus();
  return r;
}

static void pvwClampView() {
  PvwRect& V = pvw.V;
  if (V.x < 0) V.x = 0;
  else if (V.x + V.width > pvw.Pw) V.x = pvw.Pw - V.width;
  if (V.y < 0) V.y = 0;
  else if (V.y + V.height > pvw.Ph) V.y = pvw.Ph - V.height;
}

void pvwScrollBy(int dx, int dy) {
  pvw.V.x += dx;
  pvw.V.y += dy;
  pvwClampView();
}

void pvwScrollTo(int x, int y) {
  pvw.V.x = x;
  pvw.V.y = y;
  pvwClampView();
}

int pvwCanScroll(int dx, int dy) {
  const PvwRect& V = pvw.V;
  return (dx > 0 && V.x < pvw.Pw - V.width) || (dx < 0 && V.x > 0) || (dy > 0 && V.y < pvw.Ph - V.height) ||
         (dy < 0 && V.y > 0);
}

int pvwCanZoom(int d) {
  if (d == 0 && pvw.z == 0) return 0;
  if (d > 0 && pvw.z == PVW_ZOOM_MAX) return 0;
  if (d < 0 && pvw.z == 0) return 0;
  return 1;
}

int pvwZoomBy(int d) {
  int z = pvw.z + d;
  if (z < 0) z = 0;
  if (z > PVW_ZOOM_MAX) z = PVW_ZOOM_MAX;
  return pvwSetZoom(z);
}

int pvwMapX(int px) { return px - pvw.V.x + pvw.R.x; }
int pvwMapY(int py) { return py - pvw.V.y + pvw.R.y; }

int pvwIsVisible(const PvwRect* r) {
  const PvwRect& V = pvw.V;
  if (!r) return 0;
  if (V.y + V.height - 1 < r->y || V.x + V.width - 1 < r->x || r->y + r->height < V.y || r->x + r->width < V.x)
    return 0;
  return 1;
}

static void pvwToggleScrollBars() {
  pvw.sbWanted = !pvw.sbWanted;
  pvwVdc(pvw.Ww, pvw.Wh);
  pvwSolidFill(0);
  PvwRect above{0, pvw.msg.height, pvw.Ww, pvw.Wh - pvw.msg.height};
  CgiRect a = pvwRectOf(above);
  cgiIndexZeroRaw = 1;
  cgiLive.cgiClipRect(&a);
  cgiLive.cgiRectangle(&a);
  cgiIndexZeroRaw = 0;
  pvwLayoutArea();
  pvwSetZoom(pvw.z);
}

// ---------------------------------------------------------------------------
// Keys

int pvwPageEnd() {
  PvwRequest* q = pvw.req;
  if (!q || q->pvq_quit || q->pvq_restart) return -1;
  for (;;) {
    if (q->pvq_quit || q->pvq_restart) return -1;  // a key taken while the page was drawn again
    pvwPaintMessageArea();                          // after the page, a zoom or a move
    gioMouseShow(1);
    const int k = keyGet();
    gioMouseShow(0);
    int dx = 0, dy = 0;
    if (pvwMoveOf(k, &dx, &dy)) {
      if (!pvwCanScroll(dx, dy)) continue;
      pvwScrollBy(dx, dy);
      if (int r = pvwRedraw()) return r;
      continue;
    }
    switch (k) {
      case PK_SB_HSET:
        pvwScrollTo(sbGetTrackPos(pvw.hbar), pvw.V.y);
        if (int r = pvwRedraw()) return r;
        break;
      case PK_SB_VSET:
        pvwScrollTo(pvw.V.x, pvw.Ph - pvw.V.height - sbGetTrackPos(pvw.vbar));
        if (int r = pvwRedraw()) return r;
        break;
      case PK_F8:
      case PK_F7: {
        const int d = k == PK_F8 ? 2 : -2;
        if (!pvwCanZoom(d)) break;
        pvwZoomBy(d);
        pvwShowStatus();
        if (int r = pvwRedraw()) return r;
        break;
      }
      case PK_F9:
        if (pvw.z == 0) break;
        pvwSetZoom(0);
        pvwShowStatus();
        if (int r = pvwRedraw()) return r;
        break;
      case PK_F3:
        if (!scrMouse.present) break;
        pvwToggleScrollBars();
        if (int r = pvwRedraw()) return r;
        break;
      case PK_F2:
        pvwButtonsNext();
        break;
      case PK_F5:
        if (q->pvq_option && q->pvq_option(q)) {
          pvwShowStatus();
          q->pvq_restart = 1;
          return PVW_RESTART;
        }
        break;
      case PK_ENTER:
      case PK_F6:
        if (!q->pvq_next) break;
        if (q->pvq_next(q) == 0) {
          q->pvq_quit = 1;
          return -1;
        }
        pvwShowStatus();
        return 0;
      case PK_ESC:
      case PK_F10:
        q->pvq_quit = 1;
        return -1;
      default:
        break;  // thumb moving and every other key: ignored
    }
  }
}

int pvwPollKeys() {
  PvwRequest* q = pvw.req;
  if (!q) return 0;
  if (q->pvq_quit || q->pvq_restart) return -1;
  const int k = keyPeek();
  if (k == KEY_NONE) return 0;
  int dx = 0, dy = 0;
  switch (k) {
    case PK_ESC:
    case PK_F10:
      keyGet();
      q->pvq_quit = 1;
      return -1;
    case PK_F5:
    case PK_F6: {
      keyGet();
      int (*cb)(PvwRequest*) = k == PK_F5 ? q->pvq_option : q->pvq_next;
      if (cb && cb(q)) {
        q->pvq_restart = 1;
        return PVW_RESTART;
      }
      return 0;
    }
    case PK_F2:
      keyGet();
      pvwButtonsNext();
      return 0;
    case 'd':
    case 'm':
    case 'p':
    case 'u':
      return 0;  // left for the end-of-page loop
    default:
      break;
  }
  int changes = 0;
  if (pvwMoveOf(k, &dx, &dy) && k != PK_SB_UP && k != PK_SB_DOWN && k != PK_SB_LEFT && k != PK_SB_RIGHT &&
      k != PK_SB_PGUP && k != PK_SB_PGDN)
    changes = pvwCanScroll(dx, dy) ? 1 : 0;
  else if (k == PK_F8 || k == PK_F7) changes = pvwCanZoom(k == PK_F8 ? 2 : -2);
  else if (k == PK_F9) changes = pvw.z != 0;
  else if (k == PK_F3) changes = 1;
  else {
    keyGet();  // any other key is taken and dropped
    return 0;
  }
  if (changes) pvwDrawSuppress(1);  // the key stays queued for the end-of-page loop
  else keyGet();
  return 0;
}

// ---------------------------------------------------------------------------
// The session

int pvwAvailable() { return 1; }

int pvwScreenOpenDefault() {
  // A text terminal shows no pictures: the screen session does not open there.
  return hostBackend() != HOST_BACKEND_TERMINAL && cgiLive.cgiOpen();
}
int (*pvwScreenOpen)() = pvwScreenOpenDefault;

void pvwQuit() {
  if (!pvwActive || !pvw.req) return;
  superRepaint = 1;
  pvw.req->pvq_quit = 1;
}

int pvwRun(PvwRequest* req) {
  if (!req || !req->pvq_produce) return 0;
  PrDriverBinding* saved = prDriverSave();
  const uint16_t helpOn = keyHelpOn;
  sbPush();
  pvwMsgLinesFree();
  if (!prDriverEntry(PR_DRV_PREVIEW) || !prDriverSelect("screen.pdv")) {
    msgError(PVW_MSG_NO_DRIVER);
    sbPop();
    prDriverRestore(saved);
    return 0;
  }
  int result = 0;
  cgiLoadHandlers();
  gdSelectScreen(0);
  pvwOpening = 1;
  const int opened = pvwScreenOpen();
  pvwOpening = 0;
  if (!opened) {
    msgError(PVW_MSG_NO_SCREEN);
  } else {
    pvw.base = cgiCurrent;
    keyHelpOn = 0;
    pvw.sbWanted = scrMouse.present ? 1 : 0;
    pvwActive = 1;
    pvw.req = req;
    pvw.z = 0;
    pvw.redrawPending = 1;
    gioInvalidateCells(-1, -1, -1, -1);
    pvwLayoutWindow();
    pvwButtonsOpen();
    req->pvq_quit = 0;
    do {
      req->pvq_restart = 0;
      result = req->pvq_produce(req);
    } while (req->pvq_restart && !req->pvq_quit && !req->pvq_once);
    pvwActive = 0;
    pvwFreeBars();
    gioInvalidateCells(-1, -1, -1, -1);
    pvwButtonsClose();
    scrHookPutString(nullptr);
    superRepaint = 1;
    pvwObjFreeAll();
    while (cgiCurrent && cgiCurrent != pvw.base) cgiSessionClose();
    cgiLive.cgiClose();
    pvw.base = nullptr;
    pvw.req = nullptr;
  }
  pvwMsgLinesFree();
  prDriverRestore(saved);
  keyHelpOn = helpOn;
  sbPop();
  return result;
}

void pvwReset() {
  pvwObjFreeAll();
  pvwFreeBars();
  pvwMsgLinesFree();
  pvwFontsRelease();
  pvw = PvwState{};
  pvwActive = 0;
  pvwScreenOpen = pvwScreenOpenDefault;
  pvwDrawSuppress(0);
}
