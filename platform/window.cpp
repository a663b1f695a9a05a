// Display, windows and frame geometry. Keeps the list of GioWindows in creation
// order, the current window and a stack of saved ones, opens the display (base
// font, look, size, frame and main window), lays docked children out inside
// the frame and keeps the frame's size in step when children come and go.
// The frame's pendingsizes counts the size messages our own resizes cause.
#include "platform/window.h"

#include "core/chartab.h"
#include "core/mem.h"
#include "platform/app.h"
#include "platform/damage.h"
#include "platform/debuglog.h"
#include "platform/event.h"
#include "platform/fontslot.h"
#include "platform/later.h"
#include "platform/pump.h"
#include "platform/scrollbar.h"
#include "platform/shims.h"
#include "platform/winproc.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

// Keeps the windows in a doubly linked list, tracks which one is current and arranges docked
// children inside their frame. gioDisplayOpen settles the base font first, because gioOpen divides
// pixel sizes by its cell size, then opens the frame and the main window in it. Opening, reopening
// or closing a docked child changes the frame's arranged size and resizes the host window, while
// gioConfig hands out the space inside. gioDisplayReset takes everything down again, windows
// before the pens, brushes and fonts they use.
GioWindow* gioCurrent;
GioWindow* gioCurrentTop;
GioWindow* gioFirstWindow;
GioWindow* gioLastWindow;
int16_t gioDisplayOpenFlag;
int gioModernLook;
HostFont* gioProportionalFont;
// Raised by winCloseAll; while it is above zero gioClose refuses no window.
int gioClosingDepth;
int gioPaletteColours;
// The low four bits are the foreground and the next four the background: 0xF0 is foreground 0 on
// background 15.
int gioStandardColour = 0xF0;

namespace {
// The last id given out. It only counts up, so an id kept after its window closed never finds a
// different window.
int winCounter;
// Ids, not pointers, so that an entry whose window has closed since can be recognised when it is
// popped.
int winStack[GIO_WINDOW_STACK];
int winStackDepth;

// The largest height a docking layout is given.
int winLayoutHeightCap() {
  int work = hostMetric(HOST_METRIC_WORK_HEIGHT);
  return work > 295 ? work : 295;
}

void winFatal(const char* text, const char* title) {
  hostMessageBox(0, text, title, HOST_MB_OK | HOST_MB_ICONSTOP);
}

[[noreturn]] void winLeave(int code) {
  // When there is no leave handler, or it returns, the process still ends through hostExit, as
  // [[noreturn]] demands.
  if (gioApp && gioApp->exitjump.leave) gioApp->exitjump.leave(code);
  hostExit(code);
}

void winUnlink(GioWindow* w) {
  if (w->prev) w->prev->next = w->next;
  else gioFirstWindow = w->next;
  if (w->next) w->next->prev = w->prev;
  else gioLastWindow = w->prev;
  w->next = w->prev = nullptr;
}

void winAppend(GioWindow* w) {
  w->prev = gioLastWindow;
  w->next = nullptr;
  if (gioLastWindow) gioLastWindow->next = w;
  else gioFirstWindow = w;
  gioLastWindow = w;
}

// The caption height of a top-level window: the host's caption, plus a menu
// bar when the window owns a command bar.
int winCaptionHeight(const GioWindow* f) {
  int h = hostMetric(HOST_METRIC_CAPTION_HEIGHT);
  // Free entries hold 0, so the first test keeps them from matching a window that has no handle.
  for (const MenuBarEntry& e : menuBarTable)
    if (e.wnd && e.wnd == f->hwnd) return h + hostMetric(HOST_METRIC_MENU_HEIGHT);
  return h;
}

// Moves the frame to its arranged size, keeping its top-left corner.
void winFrameResize(GioWindow* f) {
  // Only the corner of the old rectangle is used. The arranged height covers the inside of the
  // frame, so the caption, and the menu bar if there is one, is added on top.
  HostRect r{};
  hostWindowRect(f->hwnd, &r);
  hostMoveWindow(f->hwnd, r.left, r.top, f->framewidth, f->frameheight + winCaptionHeight(f), 1);
}

// Where a child that follows its parent's grid or drawing area goes.
void winChildPlace(const GioWindow* parent, const GioWindow* c, int* x, int* y) {
  *x = c->x;
  *y = c->y;
  // Grid-relative wins when both flags are set, and it already includes the area offset. With
  // neither flag the place stays relative to the parent window itself.
  if (c->flags & GIO_WF_GRID_RELATIVE) {
    *x += parent->areax + parent->gridx;
    *y += parent->areay + parent->gridy;
  } else if (c->flags & GIO_WF_AREA_RELATIVE) {
    *x += parent->areax;
    *y += parent->areay;
  }
}

// Moves every child that follows the window's grid or drawing area to its place.
void winChildrenFollow(const GioWindow* w, int repaint) {
  for (GioWindow* c = gioFirstWindow; c; c = c->next) {
    if (c->parent != w->id || !(c->flags & (GIO_WF_GRID_RELATIVE | GIO_WF_AREA_RELATIVE))) continue;
    HostRect r{};
    // The size is read back from the host and passed on unchanged, so that only the position
    // moves.
    hostClientRect(c->hwnd, &r);
    int x, y;
    winChildPlace(w, c, &x, &y);
    hostMoveWindow(c->hwnd, x, y, r.right - r.left, r.bottom - r.top, repaint);
  }
}

// Frees what gioOpen made when it fails after the host window exists.
int winOpenFail(GioWindow* w, int code) {
  // Relies on the zeroed record: whatever had not been made yet is still null and is skipped. The
  // window is not in the list at this point, so there is nothing to unlink.
  if (w->windc) {
    gioDrawCacheDrop(w->windc);
    hostReleaseDc(w->windc);
  }
  if (w->hwnd) hostDestroyWindow(w->hwnd);
  memFree(&w->cells);
  memFree(&w);
  return code;
}

const char* winClassOf(int kind, GioLayoutHook* hook) {
  *hook = nullptr;
  switch (kind) {
    case GIO_KIND_FRAME: return gioClassFrame;
    case GIO_KIND_MAIN: *hook = gioMainLayoutHook; return gioClassMain;
    // Scroll-bar windows are the host's own scroll-bar control.
    case GIO_KIND_HSCROLL:
    case GIO_KIND_VSCROLL: *hook = gioLater.scrollBarLayout; return HOST_CLASS_SCROLLBAR;
    case GIO_KIND_TOOLBAR: *hook = gioLater.toolbarLayout; return gioClassToolbar;
    case GIO_KIND_STATUS: *hook = gioLater.statusLayout; return gioClassStatus;
    default: return gioClassGeneric;
  }
}

void winBaseMetrics(GioWindow* w) {
  const FontSlot* base = gioFontSlots[0];
  if (base) {
    w->ascent = base->ascent;
    w->descent = base->descent;
    w->cellwidth = base->avgwidth;
    w->cellheight = base->height;
    w->font = base->font;
  }
  // Ensures a cell of at least 1 by 1 even before a display is open; gioOpen divides by both sizes
  // straight afterwards.
  if (w->cellwidth < 1 || w->cellheight < 1) {  // no display opened: the host's fixed font
    HostFontMetrics m{};
    hostFontMetrics(hostDefaultFont(), &m);
    w->ascent = m.ascent;
    w->descent = m.descent;
    w->cellwidth = m.avgCharWidth > 0 ? m.avgCharWidth : 8;
    w->cellheight = m.height > 0 ? m.height : 16;
    w->font = hostDefaultFont();
  }
}

// Writes the UTF-8 form of a character; answers its length.
int winUtf8(uint32_t u, char* buf) {
  // Writes one to three bytes, so the input has to lie below 0x10000 and the buffer needs room for
  // three. For example 0x2500 becomes E2 94 80.
  if (u < 0x80) {
    buf[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (u >> 6));
    buf[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  buf[0] = static_cast<char>(0xE0 | ((u >> 12) & 0x0F));
  buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  buf[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

// The main character window's cells as UTF-8 text, one line per row with
// trailing blanks cut: what the headless harness writes for the screen.
size_t winScreenText(char* out, size_t cap) {
  GioWindow* w = gioFirstWindow;
  while (w && w->kind != GIO_KIND_MAIN) w = w->next;
  if (!w || !w->cells || !out) return 0;
  int charset = gioFontSlots[0] ? gioFontSlots[0]->charset : HOST_CHARSET_ANSI;
  size_t n = 0;
  for (int r = 0; r < w->nrows; ++r) {
    // The write position just after the last visible character of this row. Blanks are written as
    // they come, and going back to this mark at the end of the row cuts the trailing ones.
    size_t ink = n;
    for (int c = 0; c < w->ncols; ++c) {
      uint32_t cell = w->cells[r * w->ncols + c];
      uint8_t ch = static_cast<uint8_t>(cell & 0xFF);
      uint32_t line = hostLineGlyph(cell);   // a frame of the modern look shows as its line
      char buf[4];
      int len = winUtf8(line ? line : ch ? hostGlyphCode(charset, ch) : ' ', buf);
      // Keeps one byte free for the line end. When the buffer is full the text stops after the
      // last visible character and the rest of the screen is left out.
      if (n + len + 1 >= cap) return ink;
      std::memcpy(out + n, buf, len);
      n += len;
      if (line || (ch && ch != ' ')) ink = n;
    }
    n = ink;
    out[n++] = '\n';
  }
  return n;
}

// Framebuffer point at the centre of a 1-based cell of the main window.
int winCellToPixel(int row, int col, int* x, int* y) {
  GioWindow* w = gioCurrent;
  if (!w || w->cellwidth < 1 || w->cellheight < 1) return 0;
  // Row and column count from 1. With 7 by 13 cells and no offsets, row 2 and column 3 give x = 2
  // * 7 + 3 = 17 and y = 13 + 6 = 19, before the change to screen coordinates.
  HostPoint pt = {w->areax + w->gridx + (col - 1) * w->cellwidth + w->cellwidth / 2,
                  w->areay + w->gridy + (row - 1) * w->cellheight + w->cellheight / 2};
  hostClientToScreen(w->hwnd, &pt);
  *x = pt.x;
  *y = pt.y;
  return 1;
}

// Closes every window (children before parents) without refusing any.
void winCloseAll() {
  // Lifts the refusals in gioClose, which would otherwise protect the first window, the current
  // one and the frame. Window 1 goes first and takes its children along; the loop then clears
  // whatever is left at the head of the list.
  ++gioClosingDepth;
  if (gioWindowById(1)) gioClose(1);
  while (gioFirstWindow) gioClose(gioFirstWindow->id);
  --gioClosingDepth;
}
}  // namespace

GioWindow* gioWindowById(int id) {
  for (GioWindow* w = gioFirstWindow; w; w = w->next)
    if (w->id == id) return w;
  return nullptr;
}

GioWindow* gioWindowByHandle(HostWnd hwnd) {
  if (!hwnd) return nullptr;
  for (GioWindow* w = gioFirstWindow; w; w = w->next)
    if (w->hwnd == hwnd) return w;
  return nullptr;
}

HostWnd gioWindowHandle(int id) {
  GioWindow* w = gioWindowById(id);
  return w ? w->hwnd : 0;
}

int gioCurrentWindow() { return gioCurrent ? gioCurrent->id : 0; }
int gioTopId() { return gioCurrent ? gioCurrent->top : 0; }

// Makes the off-screen copy at least as large as both the client area and the grid, along each
// axis. Does nothing when the size already fits. Answers 0 when the context or bitmap cannot be
// made; the window's existing copy is untouched then, since its fields are replaced only later.
int gioAreaEnsure(GioWindow* w) {
  int aw = w->clientwidth > w->gridwidth ? w->clientwidth : w->gridwidth;
  int ah = w->clientheight > w->gridheight ? w->clientheight : w->gridheight;
  if (aw == w->areawidth && ah == w->areaheight && w->shadowdc) return 1;
  HostDc* dc = hostCreateMemDc();
  HostBitmap* bmp = hostCreateBitmap(aw, ah);
  if (!dc || !bmp) {
    if (dc) hostDeleteDc(dc);
    if (bmp) hostDeleteBitmap(bmp);
    return 0;
  }
  HostBitmap* oldbmp = hostSelectBitmap(dc, bmp);
  // One pixel beyond the bitmap on every side, so the background reaches all of its edges.
  HostRect all = {-1, -1, aw + 1, ah + 1};
  hostFillRect(dc, &all, gioBrush(dc, w->bgcolour));
  gioBrush(nullptr, 0);
  if (w->shadowdc) {
    // The old copy goes into the new one centred along each axis.
    int cw = w->areawidth < aw ? w->areawidth : aw;
    int ch = w->areaheight < ah ? w->areaheight : ah;
    // Growing from 560 to 600 pixels gives dx = 20 and sx = 0, so the whole old picture lands in
    // the middle. Shrinking from 600 to 560 gives dx = 0 and sx = 20, so 20 pixels are lost on
    // each side.
    int dx = aw > w->areawidth ? (aw - w->areawidth) / 2 : 0;
    int dy = ah > w->areaheight ? (ah - w->areaheight) / 2 : 0;
    int sx = w->areawidth > aw ? (w->areawidth - aw) / 2 : 0;
    int sy = w->areaheight > ah ? (w->areaheight - ah) / 2 : 0;
    hostBitBlt(dc, dx, dy, cw, ch, w->shadowdc, sx, sy, HOST_ROP_SRCCOPY);
    gioDrawCacheDrop(w->shadowdc);
    // The original pen, brush and bitmap go back into the old context first, so that our bitmap is
    // no longer selected when it is deleted.
    hostSelectPen(w->shadowdc, w->oldshadowpen);
    hostSelectBrush(w->shadowdc, w->oldshadowbrush);
    hostSelectBitmap(w->shadowdc, w->oldshadowbitmap);
    hostDeleteBitmap(w->shadowbitmap);
    hostDeleteDc(w->shadowdc);
  }
  w->shadowdc = dc;
  w->shadowbitmap = bmp;
  w->oldshadowbitmap = oldbmp;
  w->oldshadowpen = hostSelectPen(dc, gioPens[0]);
  w->oldshadowbrush = hostSelectBrush(dc, gioBrushes[0]);
  w->areawidth = aw;
  w->areaheight = ah;
  w->areax = w->areay = 0;
  // The grid is centred in the area with the same halving as the copied picture: a grid of 560 in
  // an area of 600 starts at 20. It never starts below 0.
  w->gridx = (aw - w->gridwidth) / 2 > 0 ? (aw - w->gridwidth) / 2 : 0;
  w->gridy = (ah - w->gridheight) / 2 > 0 ? (ah - w->gridheight) / 2 : 0;
  // Children placed relative to the grid or the area have to move now, since both offsets may just
  // have changed.
  winChildrenFollow(w, 0);
  return 1;
}

// Answers the new window's id, or a negative error code. The window is not made current; callers
// that want it selected call gioSelect themselves.
int gioOpen(int parent, const GioOpenParams* params) {
  if (!params) return GIO_ERR_SIZE;
  GioOpenParams p = *params;
  // Negative positions are pulled to 0, except the default marker, which is turned into 0 further
  // down. A negative width or height takes the current window's grid size; with no current window
  // it becomes 0 and is refused.
  if (p.x < 0 && p.x != GIO_DEFAULT_POS) p.x = 0;
  if (p.y < 0 && p.y != GIO_DEFAULT_POS) p.y = 0;
  if (p.width < 0) p.width = gioCurrent ? gioCurrent->gridwidth : 0;
  if (p.height < 0) p.height = gioCurrent ? gioCurrent->gridheight : 0;
  if (p.width < 1 || p.height < 1) return GIO_ERR_SIZE;
  GioWindow* pw = nullptr;
  if (parent && !(pw = gioWindowById(parent))) return GIO_ERR_PARENT;

  GioWindow* w = static_cast<GioWindow*>(memAllocZero(sizeof(GioWindow)));
  if (!w) return GIO_ERR_MEMORY;
  winBaseMetrics(w);
  w->gridwidth = w->clientwidth = p.width;
  w->gridheight = w->clientheight = p.height;
  // Whole cells only: 565 pixels at 7 per cell make 80 columns, and the 5 left over belong to no
  // column.
  w->ncols = p.width / w->cellwidth;
  w->nrows = p.height / w->cellheight;
  w->dock = p.dock;
  w->bgcolour = p.bgcolour;
  w->x = p.x == GIO_DEFAULT_POS ? 0 : p.x;
  w->y = p.y == GIO_DEFAULT_POS ? 0 : p.y;
  w->flags = p.flags;
  w->kind = p.kind;
  bool bar = p.kind == GIO_KIND_HSCROLL || p.kind == GIO_KIND_VSCROLL;
  w->borderx = bar ? 0 : hostMetric(HOST_METRIC_BORDER_X);
  w->bordery = bar ? 0 : hostMetric(HOST_METRIC_BORDER_Y);
  const char* cls = winClassOf(p.kind, &w->layouthook);
  gioDebugLog("new window %d, class %d, parent %d", winCounter + 1, p.kind, parent);

  int sysw = p.width, sysh = p.height;
  // The frame and the main window get room for a command bar above the grid.
  if (p.kind == GIO_KIND_FRAME || p.kind == GIO_KIND_MAIN) sysh += hostMetric(HOST_METRIC_MENU_HEIGHT);
  int px = w->x, py = w->y;
  // The host gets the shifted position, while the record keeps the relative one, so that the child
  // can be placed again when the parent's grid moves.
  if (pw) winChildPlace(pw, w, &px, &py);
  uint32_t style = pw ? uint32_t{HOST_WS_CHILD} : 0u;
  if (p.kind == GIO_KIND_VSCROLL) style |= HOST_SBS_VERT;
  w->hwnd = hostCreateWindow(cls, p.title ? p.title : "Untitled", style, px, py, sysw, sysh, pw ? pw->hwnd : 0);
  if (!w->hwnd) return winOpenFail(w, GIO_ERR_MEMORY);
  w->id = ++winCounter;
  w->parent = parent;
  // A window without a parent is its own top; the others inherit the top of their parent, so any
  // depth of nesting leads to the frame in one step.
  w->top = pw ? pw->top : w->id;
  w->curshape = 0;

  if (!(p.flags & GIO_WF_NOCELLS)) {
    w->cells = static_cast<uint32_t*>(memAllocZero(sizeof(uint32_t) * w->ncols * w->nrows));
    if (!w->cells) return winOpenFail(w, GIO_ERR_MEMORY);
  }
  if (!(p.flags & GIO_WF_NODC)) {
    w->windc = hostGetDc(w->hwnd);
    if (!w->windc) return winOpenFail(w, GIO_ERR_MEMORY);
    // What was selected before is kept, because gioClose puts it back before it releases the
    // context.
    w->oldwinpen = hostSelectPen(w->windc, gioPens[0]);
    w->oldwinbrush = hostSelectBrush(w->windc, gioBrushes[0]);
    w->oldwinfont = hostSelectFont(w->windc, hostDefaultFont());
  }
  if (!(p.flags & GIO_WF_NOCOPY) && !gioAreaEnsure(w)) return winOpenFail(w, GIO_ERR_COPY);
  // The window joins the list only when nothing can fail any more, so a failed open leaves the
  // list as it was.
  winAppend(w);

  GioWindow* f = gioCurrentTop;
  // A docked child makes the frame grow by its own size, so that the windows already inside keep
  // theirs. Windows that fill, or have no docking side, leave the frame alone.
  if (p.kind != GIO_KIND_FRAME && f && f != w) {
    int addw = 0, addh = 0;
    if (p.dock == GIO_DOCK_TOP || p.dock == GIO_DOCK_BOTTOM) addh = sysh;
    if (p.dock == GIO_DOCK_LEFT || p.dock == GIO_DOCK_RIGHT) addw = sysw;
    if (addw || addh) {
      // Several resizes can be under way at once. Only the first starts from the client size;
      // later ones add to the arranged size. From 325 pixels, a bar of 20 makes 345, and another
      // bar of 20 opened before the size message arrives makes 365, not 345.
      if (f->pendingsizes == 0) {
        f->framewidth = f->clientwidth;
        f->frameheight = f->clientheight;
      }
      f->framewidth += addw;
      f->frameheight += addh;
      f->pendingsizes++;
      gioDebugLog("gioOpen() :: resizing frame to %d %d :: capt %d", f->framewidth, f->frameheight,
                  winCaptionHeight(f));
      winFrameResize(f);
    }
  }
  // Children are shown at once; a top-level window follows the application's show code, when there
  // is an application record.
  hostShowWindow(w->hwnd, pw ? 1 : (gioApp ? gioApp->showcode != 0 : 1));
  gioRealizePalettes(0);
  return w->id;
}

// Shares the window's inside among its children. Width and height both 0 mean laying out again
// within the present size. Without GIO_LAYOUT_MOVE it only works out and records the sizes, which
// gioReopen uses to learn what a child would take. Answers 0 only when the list of children cannot
// be allocated.
int gioConfig(GioWindow* pw, int width, int height, int flags) {
  if (!pw) return 1;
  int cap = winLayoutHeightCap();
  if (height > cap) height = cap;
  gioDebugLog("gioConfig(): %d %d", width, height);
  if (width == 0 && height == 0) {
    width = pw->clientwidth;
    height = pw->clientheight;
  }
  int n = 0;
  for (GioWindow* c = gioFirstWindow; c; c = c->next)
    if (c->parent == pw->id && c != pw) ++n;
  if (n == 0) return 1;
  GioWindow** kids = static_cast<GioWindow**>(memAlloc(sizeof(GioWindow*) * n));
  if (!kids) return 0;
  int k = 0;
  for (GioWindow* c = gioFirstWindow; c; c = c->next)
    if (c->parent == pw->id && c != pw) kids[k++] = c;
  // Highest kind first; equal kinds keep their creation order.
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && kids[j - 1]->kind < kids[j]->kind; --j) {
      GioWindow* t = kids[j];
      kids[j] = kids[j - 1];
      kids[j - 1] = t;
    }
  pw->clientwidth = width;
  pw->clientheight = height;
  // The rectangle still free. In a height of 400 with borders of 1, a top child 24 high moves top
  // to 26, and a bottom child 13 high then sits at 385, which becomes the new bottom. A child
  // filling the rest is offered 385 - 26 - 2 = 357.
  int left = 0, top = 0, right = width, bottom = height;
  for (int i = 0; i < n && left < right && top < bottom; ++i) {
    GioWindow* c = kids[i];
    if (!c->layouthook) continue;
    int w = 0, h = 0;
    // The callback is offered the space inside the borders and answers the size it wants. When it
    // answers 0 the child is left as it is and takes no space.
    if (!c->layouthook(c, right - left - 2 * c->borderx, bottom - top - 2 * c->bordery, flags, &w, &h)) continue;
    int x = c->x, y = c->y;
    switch (c->dock) {
      case GIO_DOCK_TOP: x = left; y = top; top += h + 2 * c->bordery; break;
      case GIO_DOCK_LEFT: x = left; y = top; left += w + 2 * c->borderx; break;
      case GIO_DOCK_BOTTOM: x = left; y = bottom - h - 2 * c->bordery; bottom = y; break;
      case GIO_DOCK_RIGHT: x = right - w - 2 * c->borderx; y = top; right = x; break;
      // Uses up the free rectangle, which ends the loop: children that sort after this one are not
      // laid out at all.
      case GIO_DOCK_FILL: x = left; y = top; left = right; top = bottom; break;
      default: {
        // A child without a docking side stays where it is. Its screen position is turned into the
        // parent's coordinates, because that is what hostMoveWindow takes for a child.
        HostRect r{};
        HostPoint pt{0, 0};
        hostWindowRect(c->hwnd, &r);
        pt = {r.left, r.top};
        hostScreenToClient(pw->hwnd, &pt);
        x = pt.x;
        y = pt.y;
      }
    }
    if (flags & GIO_LAYOUT_MOVE) hostMoveWindow(c->hwnd, x, y, w + 2 * c->borderx, h + 2 * c->bordery, 1);
    // Recorded even when nothing is moved. The border is not part of these sizes, so code that
    // sums up a child's extent adds it twice, once for each side.
    c->clientwidth = c->framewidth = w;
    c->clientheight = c->frameheight = h;
    c->pendingsizes = 0;
    if (flags & GIO_LAYOUT_REPAINT) hostInvalidate(c->hwnd, nullptr, 0);
  }
  memFree(&kids);
  return 1;
}

void gioFrameReconfigure(int id) {
  gioDebugLog("gioFrameReconfigure()");
  GioWindow* w = gioWindowById(id);
  // Works from any window of the frame, since it starts at the window's top. The zero size keeps
  // the present one.
  if (w) gioConfig(gioWindowById(w->top), 0, 0, GIO_LAYOUT_MOVE | GIO_LAYOUT_REPAINT);
}

// Gives an open window new parameters while keeping its id and its host window. An undocked window
// is simply moved. For a docked one its old extent is taken off the frame, the new size is worked
// out by a layout without moving, and the new extent is added.
int gioReopen(int id, const GioOpenParams* p) {
  GioWindow* w = gioWindowById(id);
  if (!w || !p) return GIO_ERR_WINDOW;
  GioWindow* f = gioWindowById(w->top);
  enum { MODE_FREE, MODE_VERTICAL, MODE_HORIZONTAL } mode = MODE_FREE;
  int remw = 0, remh = 0;
  if (w->dock == GIO_DOCK_TOP || w->dock == GIO_DOCK_BOTTOM || w->dock == GIO_DOCK_LEFT ||
      w->dock == GIO_DOCK_RIGHT) {
    if (!f) return GIO_ERR_WINDOW;
    if (f->pendingsizes == 0) {
      f->framewidth = f->clientwidth;
      f->frameheight = f->clientheight;
    }
    // The arranged size before the change, compared below to see whether the frame has to be
    // resized at all.
    remw = f->framewidth;
    remh = f->frameheight;
    if (w->dock == GIO_DOCK_TOP || w->dock == GIO_DOCK_BOTTOM) {
      gioDebugLog("gioReopen(0) :: %d %d", f->framewidth, f->frameheight);
      // Uses the old borders and the old docking side, so it has to come before the new parameters
      // are stored.
      f->frameheight -= w->clientheight + 2 * w->bordery;
      mode = MODE_VERTICAL;
    } else {
      gioDebugLog("gioReopen(1) :: %d %d", f->framewidth, f->frameheight);
      f->framewidth -= w->clientwidth + 2 * w->borderx;
      mode = MODE_HORIZONTAL;
    }
  } else {
    gioDebugLog("gioReopen()");
  }
  w->kind = p->kind;
  w->dock = p->dock;
  w->borderx = p->borderx;
  w->bordery = p->bordery;
  if (p->title) gioSetTitle(p->title);
  if (mode == MODE_FREE) {
    gioDebugLog("gioReopen(4) :: %d %d", p->x, p->y);
    hostMoveWindow(w->hwnd, p->x, p->y, p->width, p->height, 1);
    return w->id;
  }
  // A trial run: with no flags the windows stay put, but w->framewidth and w->frameheight then
  // hold the size that the next lines add.
  gioConfig(f, 0, 0, 0);
  if (w->dock == GIO_DOCK_TOP || w->dock == GIO_DOCK_BOTTOM) f->frameheight += w->frameheight + 2 * w->bordery;
  else if (w->dock == GIO_DOCK_LEFT || w->dock == GIO_DOCK_RIGHT) f->framewidth += w->framewidth + 2 * w->borderx;
  // With the frame's size unchanged a resize would bring no layout, so the children are moved
  // directly.
  if (f->framewidth == remw && f->frameheight == remh) {
    gioConfig(f, 0, 0, GIO_LAYOUT_MOVE);
  } else {
    f->pendingsizes++;
    gioDebugLog("gioReopen(3) :: %d %d", f->framewidth, f->frameheight);
    // Set before the resize and looked at afterwards. If it is still set, no size message came
    // during the call, so the pending count is taken back and the layout is done here.
    gioSizeSeen = 1;
    winFrameResize(f);
    if (gioSizeSeen) {
      gioDebugLog("gioReopen() :: no size message");
      f->pendingsizes--;
      gioConfig(f, 0, 0, GIO_LAYOUT_MOVE | GIO_LAYOUT_REPAINT);
    }
  }
  return w->id;
}

int gioClose(int id) {
  GioWindow* w = gioWindowById(id);
  if (!w) return GIO_ERR_WINDOW;
  gioDebugLog("close window %d, class %d, parent %d", w->id, w->kind, w->parent);
  // Outside a full shutdown the first window, the current one and its frame stay open. To close
  // the current window, a caller selects another one first.
  if (gioClosingDepth == 0 && (w == gioFirstWindow || w == gioCurrent || w == gioCurrentTop))
    return GIO_ERR_REFUSED;
  // Children first; a child whose close is refused stays where it is.
  for (GioWindow* c = gioFirstWindow; c;) {
    // The recursive call removes entries and frees their memory, possibly including the one
    // c->next points to, so the walk starts again from the head after each success. A refused
    // child is passed over, which keeps the loop from repeating forever.
    if (c->parent == id && c->id != 1 && c != w && gioClose(c->id) == 0) {
      c = gioFirstWindow;  // the list changed: start again
      continue;
    }
    c = c->next;
  }
  if (w->windc) {
    // The context's original objects go back in before it is released or deleted, so that none of
    // our pens, brushes or fonts stays selected in it.
    gioDrawCacheDrop(w->windc);
    hostSelectPen(w->windc, w->oldwinpen);
    hostSelectBrush(w->windc, w->oldwinbrush);
    hostSelectFont(w->windc, w->oldwinfont);
    hostSetClipRect(w->windc, nullptr);
  }
  if (w->shadowdc) {
    gioDrawCacheDrop(w->shadowdc);
    hostSelectPen(w->shadowdc, w->oldshadowpen);
    hostSelectBrush(w->shadowdc, w->oldshadowbrush);
    hostSelectBitmap(w->shadowdc, w->oldshadowbitmap);
    hostSelectFont(w->shadowdc, w->oldshadowfont);
    hostSetClipRect(w->shadowdc, nullptr);
    hostDeleteBitmap(w->shadowbitmap);
    hostDeleteDc(w->shadowdc);
  }
  memFree(&w->cliprgn);
  memFree(&w->shadowcliprgn);
  if (w->windc) hostReleaseDc(w->windc);
  w->windc = w->shadowdc = nullptr;
  // Unlinked before the host window is destroyed, so that a lookup by id or handle made during the
  // destruction no longer finds this window.
  winUnlink(w);
  if (gioCurrent == w) gioCurrent = nullptr;
  if (gioCurrentTop == w) gioCurrentTop = nullptr;
  HostRect r{};
  // The size has to be read while the host window still exists; the frame shrinks by it further
  // down.
  hostWindowRect(w->hwnd, &r);
  hostDestroyWindow(w->hwnd);
  // Null when the frame itself is being closed, because the current top was cleared just above.
  // There is nothing to resize then.
  GioWindow* f = gioCurrentTop;
  if (w->kind != GIO_KIND_FRAME && f) {
    int subw = 0, subh = 0;
    if (w->dock == GIO_DOCK_TOP || w->dock == GIO_DOCK_BOTTOM) subh = r.bottom - r.top;
    if (w->dock == GIO_DOCK_LEFT || w->dock == GIO_DOCK_RIGHT) subw = r.right - r.left;
    if (subw || subh) {
      if (f->pendingsizes == 0) {
        f->framewidth = f->clientwidth;
        f->frameheight = f->clientheight;
      }
      f->framewidth -= subw;
      f->frameheight -= subh;
      f->pendingsizes++;
      gioDebugLog("gioClose() :: resizing frame to %d %d :: capt %d", f->framewidth, f->frameheight,
                  winCaptionHeight(f));
      winFrameResize(f);
    }
  }
  // Waiting messages are handled while the record's memory still exists; it is freed only
  // afterwards.
  gioPumpDrain();
  memFree(&w->cells);
  memFree(&w);
  return 0;
}

// Answers the id of the window that was current, or 0 when there was none, so only a negative
// result is a failure. A caller can select the answer again when it is above 0. The current top
// always changes together with the current window.
int gioSelect(int id) {
  GioWindow* w = gioWindowById(id);
  if (!w) return GIO_ERR_WINDOW;
  int prev = gioCurrentWindow();
  gioCurrent = w;
  gioCurrentTop = gioWindowById(w->top);
  return prev;
}

int gioWindowPush(int id) {
  // Both checks come before the store, so a refused push leaves the stack unchanged and must not
  // be paired with a pop.
  if (winStackDepth >= GIO_WINDOW_STACK) return GIO_ERR_MEMORY;
  if (!gioWindowById(id)) return GIO_ERR_WINDOW;
  winStack[winStackDepth++] = gioCurrentWindow();
  return gioSelect(id);
}

int gioWindowPop() {
  if (winStackDepth == 0) return GIO_ERR_WINDOW;
  int id = winStack[--winStackDepth];
  // A saved 0 means that no window was current, and that state is restored. If the saved window
  // has closed since, the present selection stays; the answer tells which window is current in the
  // end.
  if (gioSelect(id) < 0 && id == 0) gioCurrent = gioCurrentTop = nullptr;
  return gioCurrentWindow();
}

int gioHide(int id) {
  GioWindow* w = gioWindowById(id);
  if (!w) return GIO_ERR_WINDOW;
  if (w == gioFirstWindow || w == gioCurrent) return GIO_ERR_REFUSED;
  // Scroll-bar windows are hidden and shown through gioScrollStyle, the other kinds by the plain
  // show call.
  if (w->kind == GIO_KIND_HSCROLL || w->kind == GIO_KIND_VSCROLL) gioScrollStyle(w->hwnd, 2, 0);
  else hostShowWindow(w->hwnd, 0);
  return 0;
}

int gioShow(int id) {
  GioWindow* w = gioWindowById(id);
  if (!w) return GIO_ERR_WINDOW;
  if (w->kind == GIO_KIND_HSCROLL || w->kind == GIO_KIND_VSCROLL) gioScrollStyle(w->hwnd, 2, 1);
  else hostShowWindow(w->hwnd, 1);
  return 0;
}

int gioInvalidate(int id) {
  GioWindow* w = gioWindowById(id);
  if (!w) return GIO_ERR_WINDOW;
  hostInvalidate(w->hwnd, nullptr, 1);
  return 0;
}

void gioInvalidateCurrent() {
  if (gioCurrent) hostInvalidate(gioCurrent->hwnd, nullptr, 0);
}

int gioSetEventHook(int id, GioEventHook hook, void* hookdata) {
  GioWindow* w = gioWindowById(id);
  if (!w) return GIO_ERR_WINDOW;
  w->eventhook = hook;
  w->hookdata = hookdata;
  return 1;
}

void gioSetTitle(const char* text) {
  if (gioCurrentTop && text) hostSetTitle(gioCurrentTop->hwnd, text);
}

void gioSetPointerShape(int shape) {
  static const int shapes[6] = {HOST_CURSOR_ARROW, HOST_CURSOR_ARROW, HOST_CURSOR_ARROW,
                                HOST_CURSOR_CROSS, HOST_CURSOR_WAIT,  HOST_CURSOR_IBEAM};
  // Shapes outside 0 to 5 fall back to the arrow.
  hostSetCursor(shape >= 0 && shape < 6 ? shapes[shape] : HOST_CURSOR_ARROW);
}

// The display has no palette, so there is nothing to realize.
void gioRealizePalettes(int repaint) {
  for (GioWindow* w = gioFirstWindow; w; w = w->next) {
    if (!w->palette) continue;
    gioDebugLog("realized %d colours for window %d", 0, w->id);
    if (repaint) gioLater.paint(w->hwnd, 0);
  }
}

int gioPaletteInUse(void* palette) {
  for (GioWindow* w = gioFirstWindow; w; w = w->next)
    if (palette && w->palette == palette) return 1;
  return 0;
}

void gioBeep() { hostBeep(); }

void gioDisplayFlush() {}

// Opens the display in a fixed order: settings, base font, its cell size, window size, drawing
// objects, frame, main window. Configured values win over the arguments. Failures that leave no
// usable font or window show a message and end the program, so a return means that both windows
// exist and the main one is selected.
void gioDisplayOpen(const char* title, int columns, int rows) {
  // "-ob" anywhere in the command line, in any case, forces the plain look.
  int plain = 0;
  const char* cmd = gioLater.commandLine();
  for (const char* s = cmd; s && s[0]; ++s)
    if (s[0] == '-' && (s[1] == 'o' || s[1] == 'O') && (s[2] == 'b' || s[2] == 'B')) plain = 1;

  const char* cfgTitle = gioLater.configText("Title");
  if (cfgTitle && cfgTitle[0]) title = cfgTitle;
  columns = gioLater.configInt("Columns", columns);
  rows = gioLater.configInt("Rows", rows);
  int x = GIO_DEFAULT_POS, y = 0;
  // Saved positions count only with this setting on. A missing or negative value gives 0, not the
  // default position.
  if (gioLater.configInt("SaveOnExit", 0) != 0) {
    int lx = gioLater.configInt("LastXPosition", 0), ly = gioLater.configInt("LastYPosition", 0);
    x = lx > 0 ? lx : 0;
    y = ly > 0 ? ly : 0;
  }

  gioFontSlotsRelease();
  FontSlot* base = static_cast<FontSlot*>(memAllocZero(sizeof(FontSlot)));
  if (!base) {
    winFatal("Cannot allocate memory for base font", "Critical Error");
    winLeave(1);
  }
  gioFontSlots[0] = base;

  HostDc* screen = hostCreateMemDc();
  int measuredw = 0, measuredh = 0;
  HostFontDesc desc{};
  if (!plain && gioLater.configInt("UseModernLook", -1) != 0) {
    // These three codes take over the class of the dollar sign, whatever that is, in the modern
    // look only.
    if (chrClassTable) chrClassTable[128] = chrClassTable[163] = chrClassTable[165] = chrClassTable[static_cast<unsigned char>('$')];
    gioModernLook = 1;
    const char* face = gioLater.configText("WindowsFont");
    if (face && face[0]) {
      std::strncpy(desc.face, face, sizeof desc.face - 1);
      gioProportionalFont = hostCreateFont(&desc);
    }
    if (!gioProportionalFont) {
      // Courier New at 8 points for the screen's vertical resolution.
      desc = HostFontDesc{};
      // Rounded to the nearest pixel: at 96 dots per inch (768 + 36) / 72 = 11, stored as -11.
      desc.height = -(8 * hostMetric(HOST_METRIC_DPI_Y) + 36) / 72;
      desc.weight = 400;
      desc.charset = HOST_CHARSET_DEFAULT;
      std::strncpy(desc.face, "Courier New", sizeof desc.face - 1);
      gioProportionalFont = hostCreateFont(&desc);
    }
    HostFont* old = hostSelectFont(screen, gioProportionalFont);
    // Finds the widest and tallest character of the range. The font may be proportional, so the
    // cell has to hold the widest one.
    for (int c = 33; c < 128; ++c) {
      char ch = static_cast<char>(c);
      int w = 0, h = 0;
      hostTextExtent(screen, &ch, 1, &w, &h);
      if (w > measuredw) measuredw = w;
      if (h > measuredh) measuredh = h;
    }
    hostSelectFont(screen, old);
    base->font = gioProportionalFont;
    // Shared means that the slot does not own the font: here gioProportionalFont holds it and
    // gioDisplayReset deletes it.
    base->shared = 1;
    base->charset = HOST_CHARSET_OEM;
  } else if (gioLater.configInt("UseKorveluneFonts", 0) == 0) {
    gioModernLook = 0;
    const char* face = gioLater.configText("FontBase");
    // The descriptor starts zeroed and the last byte is left out of the copy, so a name that is
    // too long is cut but still terminated.
    if (face && face[0]) std::strncpy(desc.face, face, sizeof desc.face - 1);
    desc.pitchFamily = HOST_PITCH_FIXED;
    base->font = hostCreateFont(&desc);
    if (!base->font) {
      hostMessageBox(0, "Cannot create base font, defaulting to FIXED", "Korvelune Korvelune PLUS",
                     HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
      base->font = hostDefaultFont();
      base->shared = 1;
    }
    base->charset = -1;  // taken from the font below
  } else {
    // The program's own screen font: the host makes "KFF<w>X<h>.FON" itself,
    // so the name needs no file on disk.
    gioModernLook = 0;
    int fw = gioLater.configInt("KorveluneFontWidth", 7), fh = gioLater.configInt("KorveluneFontHeight", 13);
    char file[260];
    const char* named = gioLater.configText("KorveluneFontName");
    if (named && named[0]) std::snprintf(file, sizeof file, "%s", named);
    else std::snprintf(file, sizeof file, "KFF%dX%d.FON", fw, fh);
    desc.height = fh;
    desc.width = fw;
    desc.weight = 400;
    desc.charset = HOST_CHARSET_OEM;
    std::snprintf(desc.face, sizeof desc.face, "%s", "KFF-Standard");
    // The font can be made only after its file has been added. The file name is kept in the
    // application record, where gioDisplayReset finds it to remove the font file again.
    base->font = hostFontAddFile(file) ? hostCreateFont(&desc) : nullptr;
    if (base->font) {
      base->charset = -1;  // taken from the font below
      if (gioApp) {
        gioApp->ownfonts = 1;
        std::snprintf(gioApp->ownfontfile, sizeof gioApp->ownfontfile, "%s", file);
      }
    } else {
      hostMessageBox(0, "Cannot create base font - using default", "Korvelune Korvelune PLUS",
                     HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
      base->font = hostDefaultFont();
      base->shared = 1;
      base->charset = -1;
      if (gioApp) gioApp->ownfonts = 0;
    }
  }

  // Without a screen context or a base font nothing can be selected (a system
  // with no usable font at all): the program cannot show a character.
  if (!screen || !base->font) {
    if (screen) hostDeleteDc(screen);
    winFatal("Unable to select default font", "Critical Error");
    winLeave(1);
  }
  hostSelectFont(screen, base->font);
  gioDebugLog("%d bits per pixel", hostMetric(HOST_METRIC_BITS_PER_PIXEL));
  gioPaletteColours = 0;
  HostFontMetrics m{};
  if (!hostFontMetrics(base->font, &m)) {
    if (!base->shared) hostDeleteFont(base->font);
    hostSelectFont(screen, nullptr);
    hostDeleteDc(screen);
    winFatal("Cannot get information about the default font", "Critical Error");
    winLeave(1);
  }
  hostSelectFont(screen, nullptr);
  hostDeleteDc(screen);
  if (gioModernLook) {
    // At most two pixels of the font's internal leading are added above the text. With ascent 12,
    // descent 3 and leading 3, the cell is 12 + 2 + 3 = 17 high.
    int leading = m.internalLeading < 2 ? m.internalLeading : 2;
    base->ascent = m.ascent + leading;
    base->descent = m.descent;
    base->height = base->ascent + base->descent;
    if (m.height <= 0) base->height = measuredh;
    base->avgwidth = measuredw;
  } else {
    base->ascent = m.ascent;
    base->descent = m.descent;
    base->height = m.ascent + m.descent;
    base->avgwidth = m.avgCharWidth;
  }
  if (base->charset < 0) base->charset = m.charset;
  base->refs = 1;

  int width = columns * base->avgwidth, height = rows * base->height;
  // A cell without width or height would break the later divisions, so a fixed cell of 7 by 13 is
  // put in place. The window size was worked out from the bad cell and is set again: 80 * 7 = 560
  // and 25 * 13 = 325.
  if (base->avgwidth < 1 || base->height < 1) {
    hostMessageBox(0,
                   "There is a font screw-up.\nSelect 'Configure' from the System Menu\nto repair the damage.",
                   "Korvelune Korvelune PLUS", HOST_MB_OK | HOST_MB_ICONSTOP);
    base->avgwidth = 7;
    base->height = 13;
    base->ascent = 10;
    base->descent = 3;
    columns = 80;
    rows = 25;
    width = 560;
    height = 325;
  }
  // Zero columns mean the full width of the work area, but at least 80 cells. The horizontal
  // position then comes from the work area too and replaces a saved one.
  if (columns == 0) {
    width = hostMetric(HOST_METRIC_WORK_WIDTH);
    if (width < 80 * base->avgwidth) width = 80 * base->avgwidth;
    x = hostMetric(HOST_METRIC_WORK_LEFT);
  }
  if (rows == 0) {
    // Leaves room for the menu bar and a horizontal scroll bar within the work area.
    height = hostMetric(HOST_METRIC_WORK_HEIGHT) - hostMetric(HOST_METRIC_MENU_HEIGHT) -
             hostMetric(HOST_METRIC_HSCROLL_HEIGHT);
    y = hostMetric(HOST_METRIC_WORK_TOP);
  }
  // A task bar to hide exists only on the handheld: "ShowTaskBar" has nothing to act on.

  gioDrawObjectsMake();
  gioTypedCharTableReset();
  for (int i = 0; i < 256; ++i) gioOutCharTable[i] = static_cast<uint8_t>(i);
  gioProcessSysChar = gioLater.configInt("ProcessSYSCHAR", 1);
  gioStandardColour = gioLater.configInt("ColorStandard", 0xF0);

  GioOpenParams fp{};
  // The frame is a mere container: no cells, no device context of its own and no off-screen copy.
  fp.flags = GIO_WF_NOCOPY | GIO_WF_NOCELLS | GIO_WF_NODC;
  fp.kind = GIO_KIND_FRAME;
  fp.dock = GIO_DOCK_FILL;
  fp.title = title;
  fp.fgcolour = gioStandardColour & 15;
  fp.bgcolour = (gioStandardColour >> 4) & 15;
  fp.x = x;
  fp.y = y;
  fp.width = width;
  fp.height = height;
  int frame = gioOpen(0, &fp);
  if (frame < 0) {
    winFatal("Can not create frame window", "Critical Error");
    gioShutdown(1);
  }
  // Set directly because the main window, opened next, needs the frame as its parent.
  gioCurrent = gioCurrentTop = gioWindowById(frame);

  GioOpenParams mp = fp;
  // With no flags the main window gets all that the frame went without: cells, a context and an
  // off-screen copy. Size, colours and the fill docking are taken over from the frame.
  mp.flags = 0;
  mp.kind = GIO_KIND_MAIN;
  mp.title = nullptr;
  mp.borderx = hostMetric(HOST_METRIC_BORDER_X);
  mp.bordery = hostMetric(HOST_METRIC_BORDER_Y);
  mp.x = mp.y = 0;
  int main = gioOpen(gioCurrentTop->id, &mp);
  if (main < 0) {
    winFatal("Can not create main window", "Critical Error");
    gioShutdown(1);
  }
  gioSelect(main);
  hostSetFocus(gioCurrent->hwnd);
  // The caret is made only when the application already has the focus.
  if (gioApp && gioApp->hasfocus) hostCaretCreate(gioCurrent->hwnd, gioApp->caretwidth, gioApp->caretheight);
  gioDisplayOpenFlag = 1;
  gioDebugLog("SM_CYBORDER %d", hostMetric(HOST_METRIC_BORDER_Y));
  gioDebugLog("SM_CXBORDER %d", hostMetric(HOST_METRIC_BORDER_X));
  gioDebugLog("SM_CYCAPTION %d", hostMetric(HOST_METRIC_CAPTION_HEIGHT));
  gioMenuBarCreate(gioCurrentTop->hwnd, nullptr);
  hostSetScreenTextHook(winScreenText);
  hostSetCellToPixelHook(winCellToPixel);
}

void gioKeptHandlesRelease() {
  gioLater.fontReleaseAll();
  gioLater.pictureCacheFree(-1);
}

void gioDisplayReset() {
  gioLater.sbFree(sbScreenH);
  gioLater.sbFree(sbScreenV);
  sbScreenH = sbScreenV = nullptr;
  gioWindowProcReset();
  gioDebugLogClose();
  gioKeptHandlesRelease();
  // The windows go before the drawing objects and font slots below, because closing them takes
  // those pens, brushes and fonts out of their contexts.
  winCloseAll();
  gioDrawObjectsFree();
  gioFontSlotsRelease();
  // Clearing the pointer matters as well: gioDisplayOpen makes its fallback font only while this
  // is null.
  if (gioProportionalFont) hostDeleteFont(gioProportionalFont);
  gioProportionalFont = nullptr;
  // Freed only when a separate resource library was loaded; otherwise this is the program's own
  // instance.
  if (gioApp && gioApp->resinstance && gioApp->resinstance != gioApp->instance) {
    sysLibFree(gioApp->resinstance);
    gioApp->resinstance = gioApp->instance;
  }
  gioMenuBarReset();
  if (gioApp && gioApp->ownfonts && gioApp->ownfontfile[0]) hostFontRemoveFile(gioApp->ownfontfile);
  hostSetScreenTextHook(nullptr);
  gioDamageReset();
  hostSetCellToPixelHook(nullptr);
  gioCurrent = gioCurrentTop = nullptr;
  winStackDepth = 0;
  gioDisplayOpenFlag = 0;
  gioModernLook = 0;
}

void gioShutdown(int code) {
  // The position has to be read and stored before the reset, which destroys the window it is taken
  // from. Negative coordinates are stored as 0.
  if (gioLater.configInt("SaveOnExit", 0) != 0 && gioFirstWindow) {
    HostRect r{};
    hostWindowRect(gioFirstWindow->hwnd, &r);
    gioLater.configWriteInt("LastXPosition", r.left > 0 ? r.left : 0);
    gioLater.configWriteInt("LastYPosition", r.top > 0 ? r.top : 0);
  }
  gioDisplayReset();
  winLeave(code);
}

// ---------------------------------------------------------------------------
// Moving, sizing and placing auxiliary windows

// The frame and the current window are the program's own: they never move here.
static int winMovable(GioWindow* w) {
  if (!w) return GIO_ERR_WINDOW;
  // The first window is the frame in a normal run.
  if (w == gioFirstWindow || w == gioCurrent) return GIO_ERR_REFUSED;
  return 0;
}

// The host position of the window's place (x, y): a child follows its parent's
// grid or drawing area as it did when it was opened.
static void winHostPlace(const GioWindow* w, int* px, int* py) {
  *px = w->x;
  *py = w->y;
  // The parent's offsets are looked up at each call, so the answer fits the grid's present place.
  if (const GioWindow* pw = w->parent ? gioWindowById(w->parent) : nullptr) winChildPlace(pw, w, px, py);
}

int gioWindowMove(int id, int x, int y) {
  GioWindow* w = gioWindowById(id);
  if (int e = winMovable(w)) return e;
  HostRect r{};
  hostClientRect(w->hwnd, &r);
  int height = r.bottom - r.top;
  // The client size leaves out the caption, so a top-level window needs it added back to keep its
  // height.
  if (!w->parent) height += winCaptionHeight(w);
  // The relative place is stored, so a child that follows its parent's grid keeps its new spot
  // when the grid moves later.
  w->x = x;
  w->y = y;
  int px, py;
  winHostPlace(w, &px, &py);
  hostMoveWindow(w->hwnd, px, py, r.right - r.left, height, 1);
  return 0;
}

int gioWindowResize(int id, int width, int height) {
  GioWindow* w = gioWindowById(id);
  if (int e = winMovable(w)) return e;
  if (width <= 0 || height <= 0) return GIO_ERR_SIZE;
  int px, py;
  winHostPlace(w, &px, &py);
  hostMoveWindow(w->hwnd, px, py, width, height, 1);
  return 0;
}

// One side's place for the box, or false when the side is skipped.
static bool winPlaceSide(int code, const HostRect* r, int W, int H, int w, int h, int m, int* x, int* y) {
  // Starts one margin left of the rectangle and slides back when the box would reach the right
  // edge. With W = 600, w = 200, m = 4 and left = 450 the start is 446; 446 + 208 passes 600, so
  // it becomes 392.
  auto across = [&](int* out) {  // x for above and below
    *out = r->left - m < 0 ? 0 : r->left - m;
    if (*out + w + 2 * m >= W) *out = W - w - 2 * m;
  };
  auto along = [&](int* out) {  // y for right and left
    *out = r->top - m < 0 ? 0 : r->top - m;
    if (*out + h + 2 * m >= H) *out = H - h - 2 * m;
  };
  switch (code) {
    case 0:  // above
      *y = r->top - h - 2 * m;
      if (*y < 0) return false;
      across(x);
      return true;
    case 1:  // right
      if (r->right + w + 2 * m + 1 >= W) return false;
      *x = r->right + 1;
      along(y);
      return true;
    case 2:  // below
      if (r->bottom + h + 2 * m + 1 >= H) return false;
      *y = r->bottom + 1;
      across(x);
      return true;
    default:  // left
      *x = r->left - w - 2 * m;
      if (*x < 0) return false;
      along(y);
      return true;
  }
}

// Looks for a place beside the rectangle and writes the box back into it, with inclusive right and
// bottom edges. Answers 0, leaving the rectangle alone, when the box is larger than the current
// window's area or there is no rectangle.
int gioPlaceBox(HostRect* rect, int width, int height, int margin, int prefs) {
  int W = gioCurrent ? gioCurrent->areawidth : 0, H = gioCurrent ? gioCurrent->areaheight : 0;
  if (!rect || width > W || height > H) return 0;
  int fx = 0, fy = 0, x = 0, y = 0;
  bool found = false;
  for (int i = 0; i < 4 && !found; ++i) {
    // Two bits for each try, lowest first. The value 0xD2 reads as 2, 0, 1, 3: below, above,
    // right, left.
    int code = (prefs >> (2 * i)) & 3;
    bool placed = winPlaceSide(code, rect, W, H, width, height, margin, &x, &y);
    if (i == 0 && placed) fx = x, fy = y;
    found = placed && x >= 0 && x + width + 2 * margin < W && y >= 0 && y + height + 2 * margin < H;
  }
  // When no side fits, the first preference's place is used if it had one, otherwise the top-left
  // corner. The limits below then pull it inside the area, and the tests against 0 come last so
  // that they win.
  if (!found) x = fx, y = fy;
  if (x > W - width - 2 * margin) x = W - width - 2 * margin;
  if (y > H - height - 2 * margin) y = H - height - 2 * margin;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  rect->left = x;
  rect->top = y;
  rect->right = x + width - 1;
  rect->bottom = y + height - 1;
  return 1;
}

HostWnd gioFrameHandle() { return gioCurrentTop ? gioCurrentTop->hwnd : 0; }
// Answers the selected window, so it is the main window's handle only while that one is current.
HostWnd gioMainHandle() { return gioCurrent ? gioCurrent->hwnd : 0; }
int gioShowCode() { return gioApp ? gioApp->showcode : 0; }
void gioSetShowCode(int code) {
  if (gioApp) gioApp->showcode = code;
}

int gioRunCommandText(const char* text, int flag) {
  if (!text) return GIO_MSG_LINE_TOO_LONG;
  // The terminator has to fit as well, so the longest accepted text is one character shorter than
  // GIO_COMMAND_LINE. A null text gets the same answer as one that is too long.
  if (std::strlen(text) >= GIO_COMMAND_LINE) return GIO_MSG_LINE_TOO_LONG;
  return gioLater.runCommandText(text, flag);
}
