// Windows, classes, the message queue, timers, focus, capture, paint requests
// and the caret of the host layer. Backends only feed input into the queue;
// the order of what a reader gets is decided here: posted and input messages
// first (oldest first), then paint requests, then due timers.
#include "host/internal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

// Turns what a backend feeds in into messages for window procedures, with all shared state in the
// one global hostS. hostPostKey, hostPostChar and hostPostPointer pick a target window and append
// to hostS.posted; hostGetMessage or hostPeekMessage take messages out, and hostDispatchMessage
// calls the procedure of the window's class. Drawing flows the other way: hostMarkDirty gathers
// the changed framebuffer area and hostFlushDirty hands it to the backend before a wait. hostInit
// or hostInitBackend must succeed before a window can be created, and hostShutdown returns
// everything to a blank state.
HostState hostS;

namespace {
void hostWakeOpen();
}

// Zero means the clock has not been started; the first hostTicks call sets it.
static uint64_t hostStartMs = 0;

// The monotonic clock does not jump when the time of day is set, so timers and deadlines built on
// it keep their length. 12 s and 345678901 ns give 12345.
uint64_t hostNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t hostTicks() {
  // Starting one millisecond in the past makes the first answer at least 1, so a tick count of 0
  // does not come up. hostInitBackend calls this early to start counting there.
  if (hostStartMs == 0) hostStartMs = hostNowMs() - 1;
  return hostNowMs() - hostStartMs;
}

// ---------------------------------------------------------------------------
// Rectangles and the framebuffer

HostRect hostRectIntersect(const HostRect& a, const HostRect& b) {
  // Right and bottom are exclusive. {0, 0, 10, 10} with {5, 5, 20, 20} gives {5, 5, 10, 10}.
  HostRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet leave crossed edges, such as left 20 with right 10. They become
  // all zeros, so an empty result has a single form.
  if (hostRectEmpty(r)) r = HostRect{0, 0, 0, 0};
  return r;
}

// The result is the bounding box, which may cover pixels of neither input: {0, 0, 10, 10} and {90,
// 90, 100, 100} give {0, 0, 100, 100}. An empty input is skipped, since its zeros would stretch
// the box to the origin.
HostRect hostRectUnion(const HostRect& a, const HostRect& b) {
  if (hostRectEmpty(a)) return b;
  if (hostRectEmpty(b)) return a;
  return HostRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

// Optional observer of drawing. It receives the rectangle as the caller passed it, before
// clipping, and null stands for the whole framebuffer.
void (*hostDrawnHook)(const HostRect* r);

void hostMarkDirty(const HostRect* r) {
  // The dirty area is kept inside the framebuffer, so a backend's present is not asked for pixels
  // beyond it. A null rectangle marks everything.
  HostRect all{0, 0, hostS.fb.width, hostS.fb.height};
  if (hostDrawnHook) hostDrawnHook(r);
  hostS.dirty = hostRectUnion(hostS.dirty, r ? hostRectIntersect(*r, all) : all);
}

static uint64_t hostLastPresent = 0;

void hostFlushDirty() {
  if (hostS.backend && hostS.backend->present && !hostRectEmpty(hostS.dirty)) hostS.backend->present(&hostS.dirty);
  // The area is cleared and the time taken even when nothing was presented, so hostMaybeFlush
  // counts its 15 ms from the last attempt.
  hostS.dirty = HostRect{0, 0, 0, 0};
  hostLastPresent = hostTicks();
}

// Sizes below 1 are raised to 1 and sizes above HOST_MAX_SIZE are refused. An unchanged size
// answers 1 without marking anything dirty. The new bitmap is filled completely before it replaces
// the old one, so a refusal or a lack of memory leaves the current framebuffer as it was.
int hostFramebufferResize(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (width > HOST_MAX_SIZE || height > HOST_MAX_SIZE) return 0;
  if (width == hostS.fb.width && height == hostS.fb.height) return 1;
  HostBitmap nb;
  nb.width = width;
  nb.height = height;
  try {
    nb.px = hostPixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFF);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "korvelune: no memory for a %d x %d screen\n", width, height);
    return 0;
  }
  // Only the top left part common to both sizes is carried over; the rest stays white. Rows are
  // copied one at a time because the two bitmaps differ in row length, at 4 bytes a pixel.
  int cw = std::min(width, hostS.fb.width), ch = std::min(height, hostS.fb.height);
  for (int y = 0; y < ch; ++y)
    std::memcpy(&nb.px[static_cast<size_t>(y) * width], &hostS.fb.px[static_cast<size_t>(y) * hostS.fb.width],
                static_cast<size_t>(cw) * 4);
  hostS.fb = std::move(nb);
  // Told after the swap, so a backend that asks for the framebuffer now gets the new pixels and
  // size.
  if (hostS.backend && hostS.backend->framebufferResized) hostS.backend->framebufferResized();
  hostMarkDirty(nullptr);
  return 1;
}

// Each output may be null. The pixel pointer holds only until the next resize, which replaces the
// bitmap. Answers 0 while there are no pixels.
int hostFramebuffer(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = hostS.fb.px.data();
  if (width) *width = hostS.fb.width;
  if (height) *height = hostS.fb.height;
  return hostS.fb.px.empty() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Start and end

static int hostChooseBackend() {
  // An empty KORVE_DISPLAY counts as unset. A set one overrides the desktop variables, and an
  // unknown name fails instead of falling back to a guess.
  const char* d = getenv("KORVE_DISPLAY");
  if (d && *d) {
    struct { const char* name; int kind; } names[] = {
        {"headless", HOST_BACKEND_HEADLESS}, {"window", HOST_BACKEND_WINDOW}, {"terminal", HOST_BACKEND_TERMINAL}};
    for (auto& n : names)
      if (strcmp(d, n.name) == 0) return n.kind;
    fprintf(stderr, "korvelune: KORVE_DISPLAY=%s is not a display (use window, terminal or headless)\n", d);
    return HOST_BACKEND_NONE;
  }
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (w && *w)) return HOST_BACKEND_WINDOW;
  return HOST_BACKEND_TERMINAL;
}

int hostInit() {
  // Opening twice is harmless to the caller: the second call answers the kind already running and
  // changes nothing.
  if (hostS.backend) return hostS.backend->kind;
  int kind = hostChooseBackend();
  if (kind == HOST_BACKEND_NONE) return HOST_BACKEND_NONE;
  return hostInitBackend(kind);
}

int hostInitBackend(int backend) {
  if (hostS.backend) return hostS.backend->kind;
  hostTicks();
  const HostBackendOps* ops = nullptr;
  if (backend == HOST_BACKEND_HEADLESS) ops = &hostHeadlessOps;
  else if (backend == HOST_BACKEND_WINDOW) ops = &hostWindowOps;
  else if (backend == HOST_BACKEND_TERMINAL) ops = &hostTerminalOps;
  if (!ops) return HOST_BACKEND_NONE;
  // Classes may be registered before the display opens; they stay.
  std::vector<HostClass> classes = std::move(hostS.classes);
  // Everything but the classes starts afresh, so window ids count from 1 again and old timers and
  // messages are gone.
  hostS = HostState{};
  hostS.classes = std::move(classes);
  // Set before the framebuffer is made, so a backend's framebufferResized can be called before its
  // open has run.
  hostS.backend = ops;
  hostFramebufferResize(640, 480);
  hostWakeOpen();
  if (!ops->open()) {
    // Clearing the pointer marks the host as not started, so a later hostInit can try again
    // instead of answering this backend's kind.
    hostS.backend = nullptr;
    return HOST_BACKEND_NONE;
  }
  // The headless display loads the key script itself; the others take one too.
  if (ops != &hostHeadlessOps && !hostScriptOpen()) {
    ops->close();
    hostS.backend = nullptr;
    return HOST_BACKEND_NONE;
  }
  return ops->kind;
}

int hostBackend() { return hostS.backend ? hostS.backend->kind : HOST_BACKEND_NONE; }

void hostShutdown() {
  if (!hostS.backend) return;
  // Only top-level windows are named here because hostDestroyWindow takes their children along.
  // The loop goes by index and reads the size again each round, as the window procedures it runs
  // may create windows.
  for (size_t i = 0; i < hostS.windows.size(); ++i)
    if (hostS.windows[i].alive && hostS.windows[i].parent == 0) hostDestroyWindow(hostS.windows[i].id);
  const HostBackendOps* ops = hostS.backend;
  ops->close();
  // Unlike hostInitBackend, this drops the registered classes too, so they must be registered
  // again before the next start.
  hostS = HostState{};
  // The clipboard lives in the program's memory here: it ends with the host.
  hostClipMemory.clear();
  hostClipDropPicture();
  hostScriptReset();
  hostScrollBarsReset();
  hostCmdBarsReset();
}

// The display is closed before the process ends, whatever way it ends: a
// window's renderer and every thread it and its libraries started (the wake
// thread, a software GL driver's workers and its shader-cache writers, which
// come and go by themselves) are stopped and joined here. Left running, they
// meet exit's handlers half started or half ended, and the leak checker, which
// stops every thread of the process to read its stack, crashes on such a one.
static void hostBackendClose() {
  if (hostS.backend && hostS.backend->close) hostS.backend->close();
}

[[noreturn]] void hostExit(int code) {
  // The screen file is written while the display is still open, and the display is closed before
  // exit runs its handlers. No window is destroyed on this path, so procedures get no
  // HOST_MSG_DESTROY from it.
  if (hostBackend() == HOST_BACKEND_HEADLESS || hostScriptActive()) hostWriteScreenFile();
  hostBackendClose();
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

// ---------------------------------------------------------------------------
// Classes and windows

int hostRegisterClass(const char* name, uint32_t style, HostWndProc proc, HostColour background) {
  if (!name || !*name) return 0;
  // A name already in use is refused with 0, leaving the first registration in force.
  for (auto& c : hostS.classes)
    if (c.name == name) return 0;
  hostS.classes.push_back(HostClass{name, style, proc, background});
  return 1;
}

int hostUnregisterClass(const char* name) {
  for (size_t i = 0; i < hostS.classes.size(); ++i)
    if (name && hostS.classes[i].name == name) {
      // The slot is emptied but kept, because windows hold an index into this list and erasing
      // would shift the ones after it. Windows of the class live on without a procedure, and
      // messages to them answer 0. The name can be registered again and gets a new slot.
      hostS.classes[i].name.clear();
      hostS.classes[i].proc = nullptr;
      return 1;
    }
  return 0;
}

// An id is the slot number plus 1, so 0 is no window. Slots of destroyed windows stay and are not
// reused, so a stale id answers null instead of finding a newer window. Keep the id rather than
// the pointer across anything that can run a window procedure, and look it up again afterwards, as
// the window may be gone.
HostWindow* hostWin(HostWnd wnd) {
  if (wnd == 0 || wnd > hostS.windows.size()) return nullptr;
  HostWindow* w = &hostS.windows[wnd - 1];
  return w->alive ? w : nullptr;
}

HostWnd hostTopLevel(HostWnd wnd) {
  HostWindow* w = hostWin(wnd);
  while (w && w->parent) w = hostWin(w->parent);
  return w ? w->id : 0;
}

// Framebuffer origin of a window's client area: top-level windows sit at
// (0, 0), below the band of their command bar when they have one.
static HostPoint hostOrigin(const HostWindow* w) {
  // Offsets add up on the way to the top-level window, whose own x and y are left out. A child at
  // (10, 20) in a parent at (5, 5), under a top-level window with a band of 24, lands at (15, 49).
  // A null window gives (0, 0).
  HostPoint p{0, 0};
  while (w && w->parent) {
    p.x += w->x;
    p.y += w->y;
    w = hostWin(w->parent);
  }
  if (w) p.y += w->band;
  return p;
}

// Answers the part of the window that shows, in framebuffer coordinates, clipped by every ancestor
// and by the framebuffer. It is empty when the window or any ancestor is hidden. The origin is
// filled in even then, and callers rely on it to convert coordinates.
HostRect hostVisibleRect(HostWnd wnd, HostPoint* origin) {
  HostWindow* w = hostWin(wnd);
  // Every drawing call asks: the window and its parents are walked once,
  // from the top-level window down, each origin from its parent's.
  HostWindow* chain[16];
  int depth = 0;
  // The chain is collected from the window outwards. One that fills all 16 places may go on
  // further, so it is left to the slower walk below.
  for (HostWindow* a = w; a && depth < 16; a = hostWin(a->parent)) chain[depth++] = a;
  if (w && depth < 16) {
    HostPoint at{0, 0};
    HostRect r{0, 0, hostS.fb.width, hostS.fb.height};
    bool shown = true;
    // Going inwards, each step shifts the origin and clips once. In a 640 x 480 top-level window,
    // a child at (600, 400) of 100 x 100 leaves {600, 400, 640, 480}.
    for (int i = depth - 1; i >= 0; --i) {
      const HostWindow* a = chain[i];
      // A top-level window sits below its band; a child at its place in its parent.
      if (i == depth - 1) {
        // The outermost entry has a parent number only when that parent no longer exists. Its own
        // position is then the start, which matches hostOrigin.
        at = a->parent ? HostPoint{a->x, a->y} : HostPoint{0, a->band};
      } else {
        at.x += a->x;
        at.y += a->y;
      }
      shown = shown && a->visible;
      r = hostRectIntersect(r, HostRect{at.x, at.y, at.x + a->width, at.y + a->height});
    }
    if (origin) *origin = at;
    return shown ? r : HostRect{0, 0, 0, 0};
  }
  // Reached for a missing window or very deep nesting. The clipping is the same as above, but each
  // ancestor's origin is worked out from scratch.
  HostPoint o = hostOrigin(w);
  if (origin) *origin = o;
  if (!w) return HostRect{0, 0, 0, 0};
  HostRect r{o.x, o.y, o.x + w->width, o.y + w->height};
  for (HostWindow* a = w; a; a = hostWin(a->parent)) {
    if (!a->visible) return HostRect{0, 0, 0, 0};
    HostPoint ao = hostOrigin(a);
    r = hostRectIntersect(r, HostRect{ao.x, ao.y, ao.x + a->width, ao.y + a->height});
  }
  return hostRectIntersect(r, HostRect{0, 0, hostS.fb.width, hostS.fb.height});
}

int hostIsWindow(HostWnd wnd) { return hostWin(wnd) ? 1 : 0; }

HostWnd hostParent(HostWnd wnd) {
  HostWindow* w = hostWin(wnd);
  return w ? w->parent : 0;
}

// Counts all direct children but stores at most max of them, so an answer above max means the
// array was too short. Window 0 has no children here; top-level windows are not reported for it.
int hostChildren(HostWnd wnd, HostWnd* out, int max) {
  int n = 0;
  for (auto& w : hostS.windows)
    if (w.alive && w.parent == wnd && wnd != 0) {
      if (out && n < max) out[n] = w.id;
      ++n;
    }
  return n;
}

// The first visible top-level window decides the framebuffer's size.
static HostWnd hostMainTop() {
  // Takes the oldest living window without a parent, shown or hidden. Once it is destroyed, the
  // next one in order of creation takes over its role.
  for (auto& w : hostS.windows)
    if (w.alive && w.parent == 0) return w.id;
  return 0;
}

// A top-level window shown while no window has the focus is activated and
// takes the focus, as a desktop does with a program's first window.
static void hostActivateFirst(HostWnd wnd) {
  HostWindow* w = hostWin(wnd);
  if (!w || w->parent || hostWin(hostS.focus)) return;
  hostSendMessage(wnd, HOST_MSG_ACTIVATE, 1, 0);
  // The activation handler may already have placed the focus, perhaps on a child; that choice is
  // kept.
  if (!hostWin(hostS.focus)) hostSetFocus(wnd);
}

HostWnd hostCreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                         int height, HostWnd parent) {
  if (!hostS.backend || !className || width < 0 || height < 0 || width > HOST_MAX_SIZE || height > HOST_MAX_SIZE)
    return 0;
  int cls = -1;
  // The scroll bar class is asked for on first need, before the lookup, so a program can create
  // one without registering it.
  if (strcmp(className, HOST_CLASS_SCROLLBAR) == 0) hostScrollBarClass();
  for (size_t i = 0; i < hostS.classes.size(); ++i)
    if (hostS.classes[i].name == className) cls = static_cast<int>(i);
  if (cls < 0) return 0;
  if (parent && !hostWin(parent)) return 0;
  HostWindow w;
  w.id = static_cast<HostWnd>(hostS.windows.size() + 1);
  w.parent = parent;
  w.cls = cls;
  w.title = title ? title : "";
  w.style = style;
  w.x = x;
  w.y = y;
  w.width = width;
  w.height = height;
  w.alive = 1;
  w.visible = (style & HOST_WS_VISIBLE) ? 1 : 0;
  // The first top-level window sets the framebuffer's size. This is tested before the window is
  // added, while hostMainTop still finds none, and a refused size means no window is made.
  if (!parent && !hostMainTop() && !hostFramebufferResize(width, height)) return 0;
  hostS.windows.push_back(w);
  HostWnd id = w.id;
  if (!parent && hostMainTop() == id) {
    if (hostS.backend->setTitle) {
      char u[512];
      hostToUtf8(w.title.data(), w.title.size(), u, sizeof u);
      hostS.backend->setTitle(u);
    }
  }
  hostSendMessage(id, HOST_MSG_CREATE, 0, 0);
  // The create handler may have destroyed or hidden the window, so it is looked up again by id
  // before it is painted and activated.
  if (hostWin(id) && hostWin(id)->visible) {
    hostInvalidate(id, nullptr, 1);
    hostActivateFirst(id);
  }
  return id;
}

int hostDestroyWindow(HostWnd wnd) {
  HostWindow* w = hostWin(wnd);
  if (!w) return 0;
  // Children go first, so each gets its destroy message while its parent still exists. The window
  // itself also stays valid during its own message below.
  for (size_t i = 0; i < hostS.windows.size(); ++i)
    if (hostS.windows[i].alive && hostS.windows[i].parent == wnd) hostDestroyWindow(hostS.windows[i].id);
  if ((w = hostWin(wnd)) != nullptr && !w->parent) hostCmdBarOwnerGone(wnd);
  hostSendMessage(wnd, HOST_MSG_DESTROY, 0, 0);
  w = hostWin(wnd);
  // Nothing is left to do if the handler has already ended the window.
  if (!w) return 1;
  // Measured before the flags are cleared, because a hidden or dead window has an empty visible
  // rectangle and the parent would not be told what to repaint.
  HostRect vis = hostVisibleRect(wnd, nullptr);
  HostWnd parent = w->parent;
  w->alive = 0;
  w->visible = 0;
  // References to the window are removed without a focus message, since there is no longer a
  // window to receive it.
  if (hostS.focus == wnd) hostS.focus = 0;
  if (hostS.capture == wnd) hostS.capture = 0;
  if (hostS.caretWnd == wnd) hostCaretDestroy();
  hostS.timers.erase(std::remove_if(hostS.timers.begin(), hostS.timers.end(),
                                    [wnd](const HostTimer& t) { return t.wnd == wnd; }),
                     hostS.timers.end());
  // Messages are blanked in place and keep their window number. hostNext and hostReady recognise
  // that pair and drop it, while a HOST_MSG_NULL posted to window 0 is still delivered.
  for (auto& m : hostS.posted)
    if (m.wnd == wnd) m.msg = HOST_MSG_NULL;  // dropped when taken
  if (parent && !hostRectEmpty(vis)) {
    HostPoint po;
    hostVisibleRect(parent, &po);
    // From framebuffer to the parent's own coordinates: {15, 49, 65, 79} with the parent at (5,
    // 29) becomes {10, 20, 60, 50}.
    HostRect r{vis.left - po.x, vis.top - po.y, vis.right - po.x, vis.bottom - po.y};
    hostInvalidate(parent, &r, 1);
  }
  return 1;
}

int hostShowWindow(HostWnd wnd, int show) {
  HostWindow* w = hostWin(wnd);
  if (!w) return 0;
  // The answer is the window's own earlier flag, whatever its parents' state. A missing window
  // also answers 0.
  int was = w->visible;
  if (!show && was) {
    // The uncovered area has to be taken before the flag is cleared; afterwards it would come out
    // empty.
    HostRect vis = hostVisibleRect(wnd, nullptr);
    w->visible = 0;
    if (w->parent && !hostRectEmpty(vis)) {
      HostPoint po;
      hostVisibleRect(w->parent, &po);
      HostRect r{vis.left - po.x, vis.top - po.y, vis.right - po.x, vis.bottom - po.y};
      hostInvalidate(w->parent, &r, 1);
    }
  } else if (show && !was) {
    w->visible = 1;
    hostInvalidate(wnd, nullptr, 1);
    hostActivateFirst(wnd);
  }
  return was;
}

// More than the flag is asked: some part must lie inside every ancestor and the framebuffer, so a
// window of zero size or one moved outside does not count as visible.
int hostIsVisible(HostWnd wnd) { return hostWin(wnd) && !hostRectEmpty(hostVisibleRect(wnd, nullptr)) ? 1 : 0; }

int hostMoveWindow(HostWnd wnd, int x, int y, int width, int height, int repaint) {
  HostWindow* w = hostWin(wnd);
  if (!w || width < 0 || height < 0 || width > HOST_MAX_SIZE || height > HOST_MAX_SIZE) return 0;
  // The framebuffer follows the main window, with room for its band: 640 x 480 with a band of 24
  // needs 640 x 504. When that fails, the window keeps its old place and size.
  if (!w->parent && hostMainTop() == wnd && !hostFramebufferResize(width, height + w->band)) return 0;
  HostRect before = hostVisibleRect(wnd, nullptr);
  int moved = (x != w->x || y != w->y), sized = (width != w->width || height != w->height);
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  if (repaint && (moved || sized)) {
    if (w->parent && !hostRectEmpty(before)) {
      HostPoint po;
      hostVisibleRect(w->parent, &po);
      HostRect r{before.left - po.x, before.top - po.y, before.right - po.x, before.bottom - po.y};
      hostInvalidate(w->parent, &r, 1);
    }
    hostInvalidate(wnd, nullptr, 1);
  }
  // Each coordinate is packed into 16 bits, so a handler must extend the sign: x = -5 arrives as
  // 0xFFFB. The move and size messages depend on an actual change, not on repaint.
  if (moved) hostSendMessage(wnd, HOST_MSG_MOVE, 0, (x & 0xFFFF) | (static_cast<int64_t>(y & 0xFFFF) << 16));
  if (sized && w->band) hostCmdBarFollow(wnd);
  // The window may have been destroyed by its move handler, so it is looked up before the size
  // message.
  if (sized && hostWin(wnd))
    hostSendMessage(wnd, HOST_MSG_SIZE, 0, (width & 0xFFFF) | (static_cast<int64_t>(height & 0xFFFF) << 16));
  return 1;
}

int hostClientRect(HostWnd wnd, HostRect* r) {
  HostWindow* w = hostWin(wnd);
  if (!w || !r) return 0;
  *r = HostRect{0, 0, w->width, w->height};
  return 1;
}

int hostWindowRect(HostWnd wnd, HostRect* r) {
  HostWindow* w = hostWin(wnd);
  if (!w || !r) return 0;
  // A top-level window reports the position it was given, although it is drawn at the
  // framebuffer's origin. A child reports where it really lies in the framebuffer.
  if (!w->parent) {
    *r = HostRect{w->x, w->y, w->x + w->width, w->y + w->height};
    return 1;
  }
  HostPoint o = hostOrigin(w);
  *r = HostRect{o.x, o.y, o.x + w->width, o.y + w->height};
  return 1;
}

int hostClientToScreen(HostWnd wnd, HostPoint* p) {
  HostWindow* w = hostWin(wnd);
  if (!w || !p) return 0;
  // Screen coordinates here are framebuffer coordinates, so for a top-level window only its band
  // makes a difference.
  HostPoint o = hostOrigin(w);
  p->x += o.x;
  p->y += o.y;
  return 1;
}

int hostScreenToClient(HostWnd wnd, HostPoint* p) {
  HostWindow* w = hostWin(wnd);
  if (!w || !p) return 0;
  HostPoint o = hostOrigin(w);
  p->x -= o.x;
  p->y -= o.y;
  return 1;
}

int hostSetTitle(HostWnd wnd, const char* title) {
  HostWindow* w = hostWin(wnd);
  if (!w) return 0;
  w->title = title ? title : "";
  // Only the main window's title reaches the display; other windows just keep theirs.
  if (!w->parent && hostMainTop() == wnd && hostS.backend->setTitle) {
    char u[512];
    hostToUtf8(w->title.data(), w->title.size(), u, sizeof u);
    hostS.backend->setTitle(u);
  }
  return 1;
}

HostWnd hostWindowAt(int x, int y) {
  // Later windows lie above earlier ones; the deepest containing window wins.
  HostWnd best = 0;
  int bestDepth = -1;
  for (auto& w : hostS.windows) {
    if (!w.alive) continue;
    // The visible rectangle is empty for hidden windows and cut off at the parents' edges, so
    // neither a hidden window nor the clipped part of a child can be hit.
    HostRect r = hostVisibleRect(w.id, nullptr);
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    int depth = 0;
    for (HostWindow* a = hostWin(w.parent); a; a = hostWin(a->parent)) ++depth;
    // The equal case matters: among windows of the same depth the later one replaces the earlier.
    if (depth >= bestDepth) {
      best = w.id;
      bestDepth = depth;
    }
  }
  return best;
}

int hostSetUserData(HostWnd wnd, void* data) {
  HostWindow* w = hostWin(wnd);
  if (!w) return 0;
  w->user = data;
  return 1;
}

void* hostUserData(HostWnd wnd) {
  HostWindow* w = hostWin(wnd);
  return w ? w->user : nullptr;
}

HostWnd hostSetFocus(HostWnd wnd) {
  HostWnd old = hostS.focus;
  if (wnd && !hostWin(wnd)) return old;
  if (old == wnd) return old;
  // The focus changes before either message goes out, so both handlers see the new state. Window 0
  // takes the focus away from all.
  hostS.focus = wnd;
  if (old && hostWin(old)) hostSendMessage(old, HOST_MSG_KILLFOCUS, wnd, 0);
  // The handler of the lost focus may have moved it elsewhere, and then this window is not told it
  // has it. Each message carries the other window in wparam.
  if (wnd && hostS.focus == wnd) hostSendMessage(wnd, HOST_MSG_SETFOCUS, old, 0);
  return old;
}

HostWnd hostFocus() { return hostS.focus; }

HostWnd hostSetCapture(HostWnd wnd) {
  HostWnd old = hostS.capture;
  // A missing window, 0 included, leaves the capture as it is; hostReleaseCapture is the way to
  // give it up.
  if (hostWin(wnd)) hostS.capture = wnd;
  return old;
}

void hostReleaseCapture() { hostS.capture = 0; }
HostWnd hostCapture() { return hostS.capture; }

// ---------------------------------------------------------------------------
// Paint requests

int hostInvalidate(HostWnd wnd, const HostRect* r, int erase) {
  HostWindow* w = hostWin(wnd);
  if (!w) return 0;
  HostRect all{0, 0, w->width, w->height};
  // The rectangle is in the window's own coordinates and is clipped to it. Requests grow one
  // bounding box until it is painted, and an erase once asked for stays set even if later requests
  // do not want it.
  HostRect add = r ? hostRectIntersect(*r, all) : all;
  if (!hostRectEmpty(add)) {
    w->invalid = hostRectUnion(w->invalid, add);
    if (erase) w->erase = 1;
  }
  return 1;
}

int hostValidate(HostWnd wnd) {
  HostWindow* w = hostWin(wnd);
  if (!w) return 0;
  w->invalid = HostRect{0, 0, 0, 0};
  w->erase = 0;
  return 1;
}

static HostMsg hostMakeMsg(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  HostMsg m{};
  m.wnd = wnd;
  m.msg = msg;
  m.wparam = wparam;
  m.lparam = lparam;
  // Time, pointer and modifiers are those of the moment the message is made, not of the moment it
  // is read.
  m.time = hostTicks();
  m.pt = hostS.pointer;
  m.mods = hostS.mods;
  return m;
}

int hostUpdateWindow(HostWnd wnd) {
  HostWindow* w = hostWin(wnd);
  // Paints at once by calling the procedure, ahead of anything queued. With nothing invalid, or no
  // such window, there is nothing to do and the answer is still 1.
  if (!w || hostRectEmpty(w->invalid)) return 1;
  HostMsg m = hostMakeMsg(wnd, HOST_MSG_PAINT, 0, 0);
  hostDispatchMessage(&m);
  return 1;
}

int hostBeginPaint(HostWnd wnd, HostPaint* ps) {
  HostWindow* w = hostWin(wnd);
  if (!w || !ps) return 0;
  // The area is copied out before it is cleared, because the caller draws by ps->update and the
  // clip is set from it.
  ps->update = w->invalid;
  int erase = w->erase;
  w->invalid = HostRect{0, 0, 0, 0};
  w->erase = 0;
  ps->dc = hostGetDc(wnd);
  if (ps->dc) hostSetClipRect(ps->dc, &ps->update);
  // Becomes 1 only when an erase was wanted and the window's handler answered that it did it.
  ps->erased = 0;
  if (erase && ps->dc)
    ps->erased = hostSendMessage(wnd, HOST_MSG_ERASEBKGND, reinterpret_cast<uintptr_t>(ps->dc), 0) ? 1 : 0;
  return 1;
}

void hostEndPaint(HostWnd, HostPaint* ps) {
  if (ps && ps->dc) hostReleaseDc(ps->dc);
  if (ps) ps->dc = nullptr;
}

// ---------------------------------------------------------------------------
// Timers

int hostSetTimer(HostWnd wnd, uint32_t id, uint32_t intervalMs) {
  if (wnd && !hostWin(wnd)) return 0;
  // An interval of 0 would leave the timer due at every look, and hostPumpUntil would not wait any
  // more.
  if (intervalMs == 0) intervalMs = 1;
  uint64_t due = hostTicks() + intervalMs;
  // Window and id together name a timer. Setting it again restarts it with the new interval
  // instead of adding a second one.
  for (auto& t : hostS.timers)
    if (t.wnd == wnd && t.id == id) {
      t.interval = intervalMs;
      t.due = due;
      return 1;
    }
  hostS.timers.push_back(HostTimer{wnd, id, intervalMs, due});
  return 1;
}

int hostKillTimer(HostWnd wnd, uint32_t id) {
  for (size_t i = 0; i < hostS.timers.size(); ++i)
    if (hostS.timers[i].wnd == wnd && hostS.timers[i].id == id) {
      hostS.timers.erase(hostS.timers.begin() + static_cast<long>(i));
      return 1;
    }
  return 0;
}

// ---------------------------------------------------------------------------
// The queue

static uint32_t hostWakeKind(uint32_t msg) {
  // The kinds are found by ranges, so they depend on the numeric order of the message constants. A
  // new key or mouse message must lie inside its range, or it counts as posted.
  if (msg >= HOST_MSG_KEYDOWN && msg <= HOST_MSG_SYSCHAR) return HOST_WAKE_KEY;
  if (msg == HOST_MSG_MOUSEMOVE) return HOST_WAKE_MOUSEMOVE;
  if (msg > HOST_MSG_MOUSEMOVE && msg <= HOST_MSG_MOUSEWHEEL) return HOST_WAKE_MOUSEBUTTON;
  return HOST_WAKE_POSTED;
}

static HostWindow* hostPaintPending() {
  for (auto& w : hostS.windows)
    if (w.alive && !hostRectEmpty(w.invalid)) {
      // A window that does not show keeps its request for later and does not hold up the others.
      // The search goes in order of creation, so a parent is painted before its children.
      if (!hostIsVisible(w.id)) continue;
      return &w;
    }
  return nullptr;
}

static HostTimer* hostTimerDue(uint64_t now) {
  HostTimer* best = nullptr;
  // The longest overdue timer goes first, and on a tie the one earlier in the list, so a short
  // timer cannot starve the rest.
  for (auto& t : hostS.timers)
    if (t.due <= now && (!best || t.due < best->due)) best = &t;
  return best;
}

// Whether something of the mask can be taken now.
static int hostReady(uint32_t mask) {
  // Clears blanked messages from the front only; any further back are passed over by the test
  // below.
  while (!hostS.posted.empty() && hostS.posted.front().msg == HOST_MSG_NULL && hostS.posted.front().wnd != 0)
    hostS.posted.pop_front();
  // The whole queue is searched, so a wanted kind is reported even when other messages stand
  // before it. Nothing is taken out.
  for (auto& m : hostS.posted)
    if (m.msg != HOST_MSG_NULL && (hostWakeKind(m.msg) & mask)) return 1;
  if ((mask & HOST_WAKE_PAINT) && hostPaintPending()) return 1;
  if ((mask & HOST_WAKE_TIMER) && hostTimerDue(hostTicks())) return 1;
  return 0;
}

// Fills m with the next message; removes it when remove is set. 0 when none.
static int hostNext(HostMsg* m, int remove) {
  while (!hostS.posted.empty()) {
    HostMsg f = hostS.posted.front();
    if (f.msg == HOST_MSG_NULL && f.wnd != 0) {  // of a destroyed window
      hostS.posted.pop_front();
      continue;
    }
    if (remove) hostS.posted.pop_front();
    *m = f;
    // hostModifiers answers from this, so a handler sees the modifiers held when the message was
    // made, even if they have changed since. Peeking sets it too.
    hostS.lastMods = f.mods;
    return 1;
  }
  // A paint request is not stored as a message. It is made anew at each call until the window's
  // invalid area is cleared, whatever remove says.
  if (HostWindow* w = hostPaintPending()) {
    *m = hostMakeMsg(w->id, HOST_MSG_PAINT, 0, 0);
    return 1;
  }
  uint64_t now = hostTicks();
  if (HostTimer* t = hostTimerDue(now)) {
    *m = hostMakeMsg(t->wnd, HOST_MSG_TIMER, t->id, 0);
    // The next time counts from now, not from the missed one, so a late timer does not fire in a
    // burst. With an interval of 100, due at 1000 and taken at 1350, it is next due at 1450.
    if (remove) t->due = now + t->interval;
    return 1;
  }
  return 0;
}

// Lets the backend bring input, blocking at most until the deadline or the
// next timer (deadline 0: do not block).
static void hostPumpUntil(uint64_t deadline, int forever) {
  // What was drawn so far goes to the display before the wait, or it would stay unseen for as long
  // as nothing happens.
  hostFlushDirty();
  uint64_t now = hostTicks();
  // Here -1 means no limit, and each timer can only shorten the wait: a deadline 500 ms away with
  // a timer due in 120 ms gives 120.
  long wait = forever ? -1 : (deadline > now ? static_cast<long>(deadline - now) : 0);
  for (auto& t : hostS.timers) {
    long left = t.due > now ? static_cast<long>(t.due - now) : 0;
    if (wait < 0 || left < wait) wait = left;
  }
  hostS.backend->pump(static_cast<int>(wait));
}

// A program that is kept busy by a stream of messages, or only polls, still
// gets its drawing shown, at most every 15 ms; a blocking wait shows it at once.
static void hostMaybeFlush() {
  if (hostTicks() - hostLastPresent >= 15) hostFlushDirty();
}

namespace {
// Written from a signal handler, hence this type; 0 means no signal has been noted.
volatile sig_atomic_t hostSignal;
int hostWakePipe[2] = {-1, -1};

// Made once, before the first display opens: a signal may come at any time
// afterwards, and its handler only writes into it.
void hostWakeOpen() {
  if (hostWakePipe[0] >= 0) return;
  int fds[2];
  // Neither end may block: the handler must not stall on a full pipe, and the drain loop ends when
  // a read finds nothing. If the pipe cannot be made both ends stay -1, and a signal only sets the
  // flag.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  hostWakePipe[1] = fds[1];
  hostWakePipe[0] = fds[0];
}
}  // namespace

int hostWakeFd() { return hostWakePipe[0]; }

// A signal number notes the signal and wakes a waiting poll; 0 clears the note and empties the
// pipe, so later waits do not wake for it.
void hostNoteSignal(int sig) {
  hostSignal = sig;
  // A handler can interrupt code that is about to read errno, so the value is put back at the end.
  int saved = errno;
  if (sig && hostWakePipe[1] >= 0) {
    ssize_t w = write(hostWakePipe[1], "s", 1);  // a full pipe already wakes
    (void)w;
  } else if (!sig && hostWakePipe[0] >= 0) {
    char drain[64];
    while (read(hostWakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  errno = saved;
}
int hostSignalNoted() { return hostSignal; }

// Answers 1 when something of the mask can be taken, 0 on a timeout or a noted signal. A negative
// timeout has no limit. A timeout of 0 only looks at what is already there, without asking the
// backend for more.
int hostWaitMessage(int timeoutMs, uint32_t wakeMask) {
  if (!hostS.backend) return 0;
  hostMaybeFlush();
  uint64_t deadline = hostTicks() + (timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 0);
  // The pump may return for a timer or for input outside the mask, so readiness and the remaining
  // time are checked afresh each round.
  for (;;) {
    if (hostReady(wakeMask)) return 1;
    if (hostSignal) return 0;
    uint64_t now = hostTicks();
    if (timeoutMs >= 0 && now >= deadline) return 0;
    hostPumpUntil(deadline, timeoutMs < 0);
  }
}

// Set only while hostWaitInput pumps; -1 means there is no descriptor to watch.
int hostWatchFd = -1;

static int hostFdReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // Hang-up and error count as readable too, so the caller goes on to read and learns of the end.
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

// Answers 1 for a message, 2 for a readable descriptor, 0 for a timeout or a noted signal. A ready
// message is reported before the descriptor.
int hostWaitInput(int fd, int timeoutMs, uint32_t wakeMask) {
  if (fd < 0) return hostWaitMessage(timeoutMs, wakeMask);
  if (!hostS.backend) return 0;
  hostMaybeFlush();
  uint64_t deadline = hostTicks() + (timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 0);
  // The quiet millisecond is given at most once a call, and not to callers that only poll.
  bool graced = timeoutMs == 0;
  for (;;) {
    if (hostReady(wakeMask)) return 1;
    if (hostFdReadable(fd)) return 2;
    if (hostSignal) return 0;
    // A line in the middle of a stream is quiet for a moment only: what was
    // drawn is shown once it stays quiet for a millisecond, not at every
    // pause between two reads (each showing costs a terminal display a pass
    // over its cells and the bytes that change them).
    if (!graced && !hostRectEmpty(hostS.dirty)) {
      graced = true;
      // The wake pipe is included so that a signal cuts the pause short; poll passes over a
      // descriptor of -1.
      pollfd p[2] = {{fd, POLLIN, 0}, {hostWakeFd(), POLLIN, 0}};
      if (poll(p, 2, 1) > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) return 2;
    }
    uint64_t now = hostTicks();
    if (timeoutMs >= 0 && now >= deadline) return 0;
    // The headless and terminal displays watch the descriptor in their own
    // wait; the window's event wait cannot, so it is looked at every 10 ms.
    bool watched = hostS.backend->kind != HOST_BACKEND_WINDOW;
    uint64_t until = watched ? (timeoutMs < 0 ? now + 1000 : deadline) : now + 10;
    // The last slice ends at the deadline. On a window display with no timers and a timeout of 25
    // ms, the waits are 10, 10 and 5. On the others a wait without limit goes in slices of 1000
    // ms.
    if (timeoutMs >= 0 && deadline < until) until = deadline;
    hostWatchFd = fd;
    hostPumpUntil(until, 0);
    hostWatchFd = -1;
  }
}

int hostGetMessage(HostMsg* msg) {
  if (!hostS.backend || !msg) return 0;
  hostMaybeFlush();
  for (;;) {
    // The quit message answers 0, which ends the usual loop, but msg is filled in and its wparam
    // holds the exit code.
    if (hostNext(msg, 1)) return msg->msg == HOST_MSG_QUIT ? 0 : 1;
    // Looked at only when nothing else is left, so messages already queued are handled before a
    // signal ends the loop. Only msg->msg is set then.
    if (hostSignal) {
      msg->msg = HOST_MSG_QUIT;
      return 0;
    }
    hostPumpUntil(0, 1);
  }
}

int hostPeekMessage(HostMsg* msg, int remove) {
  if (!hostS.backend || !msg) return 0;
  hostMaybeFlush();
  // The backend is asked for input only when the queue has run dry. Unlike hostGetMessage, this
  // does not wait.
  if (hostS.posted.empty()) hostS.backend->pump(0);
  return hostNext(msg, remove);
}

int hostTakeKeyMessage(HostMsg* msg) {
  if (!hostS.backend || !msg) return 0;
  hostMaybeFlush();
  hostS.backend->pump(0);
  // Takes the first key message even from behind others, which keep their places and order. The
  // iterator is no longer valid after the erase, so the search stops there.
  for (auto it = hostS.posted.begin(); it != hostS.posted.end(); ++it) {
    switch (it->msg) {
      case HOST_MSG_KEYDOWN: case HOST_MSG_KEYUP: case HOST_MSG_CHAR:
      case HOST_MSG_SYSKEYDOWN: case HOST_MSG_SYSKEYUP: case HOST_MSG_SYSCHAR:
        *msg = *it;
        hostS.lastMods = it->mods;
        hostS.posted.erase(it);
        return 1;
      default:
        break;
    }
  }
  return 0;
}

int64_t hostDispatchMessage(const HostMsg* msg) {
  if (!msg) return 0;
  HostWindow* w = hostWin(msg->wnd);
  if (!w) return 0;
  // The procedure is looked up at each call, so a class unregistered in the meantime gives none
  // and the answer is 0. Messages to window 0, such as quit, end above without reaching a
  // procedure.
  HostWndProc proc = (w->cls >= 0) ? hostS.classes[static_cast<size_t>(w->cls)].proc : nullptr;
  int64_t r = proc ? proc(msg->wnd, msg->msg, msg->wparam, msg->lparam) : 0;
  // A paint request that was not answered with hostBeginPaint is dropped,
  // so it does not come back for ever.
  if (msg->msg == HOST_MSG_PAINT) hostValidate(msg->wnd);
  return r;
}

int hostPostMessage(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  // Window 0 is allowed, for messages to the program as a whole; hostPostQuit uses it.
  if (wnd && !hostWin(wnd)) return 0;
  hostS.posted.push_back(hostMakeMsg(wnd, msg, wparam, lparam));
  return 1;
}

// Calls the procedure straight away and answers its result, overtaking everything queued. The
// caller must expect the handler to change or destroy windows before this returns.
int64_t hostSendMessage(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  HostWindow* w = hostWin(wnd);
  if (!w) return 0;
  HostWndProc proc = (w->cls >= 0) ? hostS.classes[static_cast<size_t>(w->cls)].proc : nullptr;
  return proc ? proc(wnd, msg, wparam, lparam) : 0;
}

void hostPostQuit(int code) { hostPostMessage(0, HOST_MSG_QUIT, static_cast<uint64_t>(code), 0); }

uint32_t hostModifiers() { return hostS.lastMods; }
uint32_t hostButtons() { return hostS.buttons; }
HostPoint hostPointer() { return hostS.pointer; }

// ---------------------------------------------------------------------------
// Keys and characters

// Characters of the US layout: key, character alone, character with Shift.
struct HostKeyChars {
  uint8_t vk, plain, shifted;
};
static const HostKeyChars hostKeyTable[] = {
    {'0', '0', ')'}, {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'},
    {'5', '5', '%'}, {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('},
    {HOST_KEY_SPACE, ' ', ' '},
    {HOST_KEY_OEM_1, ';', ':'},      {HOST_KEY_OEM_PLUS, '=', '+'},  {HOST_KEY_OEM_COMMA, ',', '<'},
    {HOST_KEY_OEM_MINUS, '-', '_'},  {HOST_KEY_OEM_PERIOD, '.', '>'}, {HOST_KEY_OEM_2, '/', '?'},
    {HOST_KEY_OEM_3, '`', '~'},      {HOST_KEY_OEM_4, '[', '{'},     {HOST_KEY_OEM_5, '\\', '|'},
    {HOST_KEY_OEM_6, ']', '}'},      {HOST_KEY_OEM_7, '\'', '"'},
    {HOST_KEY_MULTIPLY, '*', '*'},   {HOST_KEY_ADD, '+', '+'},       {HOST_KEY_SUBTRACT, '-', '-'},
    {HOST_KEY_DECIMAL, '.', '.'},    {HOST_KEY_DIVIDE, '/', '/'},
};

uint32_t hostKeyChar(uint32_t vk, uint32_t mods) {
  bool shift = mods & HOST_MOD_SHIFT, ctrl = mods & HOST_MOD_CTRL, alt = mods & HOST_MOD_ALT;
  // Ctrl and Alt together type nothing, whatever the key.
  if (ctrl && alt) return 0;
  switch (vk) {
    case HOST_KEY_BACK: return ctrl ? 127 : 8;
    case HOST_KEY_TAB: return ctrl ? 0 : 9;
    case HOST_KEY_RETURN: return ctrl ? 10 : 13;
    case HOST_KEY_ESCAPE: return 27;
    default: break;
  }
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives its control code: C is 67 - 65 + 1 = 3. Otherwise lower case is 32
    // above the key code.
    if (ctrl) return vk - 'A' + 1;
    return shift ? vk : vk + 32;
  }
  if (vk >= HOST_KEY_NUMPAD0 && vk <= HOST_KEY_NUMPAD0 + 9) return ctrl ? 0 : '0' + (vk - HOST_KEY_NUMPAD0);
  // Placed before the table, so Ctrl with a digit or a sign types no character.
  if (ctrl) return 0;
  for (const auto& k : hostKeyTable)
    if (k.vk == vk) return shift ? k.shifted : k.plain;
  return 0;
}

// The reverse of hostKeyChar for a plain or shifted key. *mods is set in every case, to Shift or
// to 0, and an answer of 0 means no key types the character.
uint32_t hostCharKey(uint32_t ch, uint32_t* mods) {
  *mods = 0;
  if (ch >= 'a' && ch <= 'z') return ch - 32;
  if (ch >= 'A' && ch <= 'Z') {
    *mods = HOST_MOD_SHIFT;
    return ch;
  }
  for (const auto& k : hostKeyTable) {
    // The keypad repeats characters of the main keys, which are the ones wanted: '*' answers the 8
    // key with Shift.
    if (k.vk >= HOST_KEY_MULTIPLY && k.vk <= HOST_KEY_DIVIDE) continue;
    if (k.plain == ch) return k.vk;
    if (k.shifted == ch) {
      *mods = HOST_MOD_SHIFT;
      return k.vk;
    }
  }
  return 0;
}

int hostTranslateMessage(const HostMsg* msg) {
  if (!msg || (msg->msg != HOST_MSG_KEYDOWN && msg->msg != HOST_MSG_SYSKEYDOWN) || msg->ch == 0) return 0;
  // Alt alone makes it a system character; with Ctrl held as well it stays an ordinary one. Only a
  // key press that carries a character gets this far.
  bool sys = (msg->mods & HOST_MOD_ALT) && !(msg->mods & HOST_MOD_CTRL);
  HostMsg c = *msg;
  c.msg = sys ? HOST_MSG_SYSCHAR : HOST_MSG_CHAR;
  c.wparam = msg->ch;
  c.ch = 0;
  // Characters go ahead of later input, as if typed right after the key.
  hostS.posted.push_front(c);
  return 1;
}

static HostWnd hostKeyTarget() {
  // Without a living focus window the main window gets the keys, so they are not lost.
  if (hostWin(hostS.focus)) return hostS.focus;
  return hostMainTop();
}

void hostPostKey(uint32_t vk, uint32_t mods, uint32_t ch, int down) {
  HostWnd target = hostKeyTarget();
  // Kept even when no window can take the key, so later pointer and paint messages carry the right
  // modifiers.
  hostS.mods = mods;
  if (!target) return;
  bool alt = mods & HOST_MOD_ALT;
  uint32_t msg = down ? (alt ? HOST_MSG_SYSKEYDOWN : HOST_MSG_KEYDOWN) : (alt ? HOST_MSG_SYSKEYUP : HOST_MSG_KEYUP);
  int64_t data = 1 | (alt ? int64_t{HOST_KEYDATA_ALT} : 0) | (down ? 0 : int64_t{HOST_KEYDATA_UP});
  HostMsg m = hostMakeMsg(target, msg, vk, data);
  // Only a press carries the character, so hostTranslateMessage cannot make a second one from the
  // release.
  m.ch = down ? ch : 0;
  hostS.posted.push_back(m);
}

void hostPostChar(uint32_t ch, uint32_t mods) {
  HostWnd target = hostKeyTarget();
  if (!target) return;
  HostMsg m = hostMakeMsg(target, HOST_MSG_CHAR, ch & 255u, 1);
  // Replaces the modifiers hostMakeMsg took from the last key or pointer event with those given
  // for this character.
  m.mods = mods;
  hostS.posted.push_back(m);
}

void hostPostPointer(uint32_t msg, int x, int y, uint32_t mods, int wheelDelta) {
  hostS.pointer = HostPoint{x, y};
  hostS.mods = mods;
  // A window with the capture gets pointer input even from outside its area; otherwise the window
  // under the pointer does.
  HostWnd target = hostWin(hostS.capture) ? hostS.capture : hostWindowAt(x, y);
  if (!target) return;
  // Double clicks only for classes that ask for them; others see a press.
  HostWindow* w = hostWin(target);
  bool dbl = w->cls >= 0 && (hostS.classes[static_cast<size_t>(w->cls)].style & HOST_CS_DBLCLKS);
  // Depends on each double click constant lying exactly 2 above the press of the same button.
  if (!dbl && (msg == HOST_MSG_LBUTTONDBLCLK || msg == HOST_MSG_RBUTTONDBLCLK || msg == HOST_MSG_MBUTTONDBLCLK))
    msg -= 2;
  uint32_t word = hostS.buttons;
  if (mods & HOST_MOD_SHIFT) word |= HOST_MK_SHIFT;
  if (mods & HOST_MOD_CTRL) word |= HOST_MK_CONTROL;
  HostPoint p{x, y};
  hostScreenToClient(target, &p);
  uint64_t wp = word;
  // The wheel step sits above the button word in bits 16 to 31, as a signed 16-bit value: -120
  // becomes 0xFF88.
  if (msg == HOST_MSG_MOUSEWHEEL) wp |= static_cast<uint64_t>(static_cast<uint16_t>(wheelDelta)) << 16;
  HostMsg m = hostMakeMsg(target, msg, wp, (p.x & 0xFFFF) | (static_cast<int64_t>(p.y & 0xFFFF) << 16));
  // Moves merge with a move still queued, as a desktop queue does.
  if (msg == HOST_MSG_MOUSEMOVE && !hostS.posted.empty() && hostS.posted.back().msg == HOST_MSG_MOUSEMOVE &&
      hostS.posted.back().wnd == target) {
    // Only the last message is considered, so a move does not slide past a button press queued
    // between the two.
    hostS.posted.back() = m;
    return;
  }
  hostS.posted.push_back(m);
}

void hostPostClose() {
  HostWnd top = hostMainTop();
  // This only asks; the window stays until its procedure acts on the message.
  if (top) hostPostMessage(top, HOST_MSG_CLOSE, 0, 0);
}

void hostInjectKey(uint32_t vk, uint32_t mods, uint32_t ch) {
  hostPostKey(vk, mods, ch, 1);
  hostPostKey(vk, mods, 0, 0);
}

void hostInjectMouse(uint32_t msg, int x, int y, uint32_t mods) {
  static const struct { uint32_t msg; uint32_t set, clear; } buttonMsgs[] = {
      {HOST_MSG_LBUTTONDOWN, HOST_MK_LBUTTON, 0}, {HOST_MSG_LBUTTONDBLCLK, HOST_MK_LBUTTON, 0},
      {HOST_MSG_LBUTTONUP, 0, HOST_MK_LBUTTON},   {HOST_MSG_RBUTTONDOWN, HOST_MK_RBUTTON, 0},
      {HOST_MSG_RBUTTONDBLCLK, HOST_MK_RBUTTON, 0}, {HOST_MSG_RBUTTONUP, 0, HOST_MK_RBUTTON},
      {HOST_MSG_MBUTTONDOWN, HOST_MK_MBUTTON, 0}, {HOST_MSG_MBUTTONDBLCLK, HOST_MK_MBUTTON, 0},
      {HOST_MSG_MBUTTONUP, 0, HOST_MK_MBUTTON}};
  for (const auto& b : buttonMsgs)
    if (b.msg == msg) {
      // Done before posting, because hostPostPointer builds the message's button word from this
      // state. Moves and wheel messages match no entry and leave it alone.
      hostS.buttons = (hostS.buttons | b.set) & ~b.clear;
      // The word of a press names the button; of a release, what stays held.
    }
  hostPostPointer(msg, x, y, mods, 0);
}

// ---------------------------------------------------------------------------
// Caret

int hostCaretCreate(HostWnd wnd, int width, int height) {
  if (!hostWin(wnd)) return 0;
  // There is one caret for the whole host, so a new one replaces the old. It starts hidden and
  // needs one hostCaretShow.
  hostCaretDestroy();
  hostS.caretWnd = wnd;
  hostS.caretW = width < 1 ? 1 : width;
  hostS.caretH = height < 1 ? 1 : height;
  hostS.caretCount = 0;
  return 1;
}

static void hostCaretDirty() {
  if (!hostS.caretWnd) return;
  HostPoint o;
  hostVisibleRect(hostS.caretWnd, &o);
  HostRect r{o.x + hostS.caretX, o.y + hostS.caretY, o.x + hostS.caretX + hostS.caretW,
             o.y + hostS.caretY + hostS.caretH};
  hostMarkDirty(&r);
}

int hostCaretDestroy() {
  if (!hostS.caretWnd) return 0;
  // Marked while the owner is still recorded, since hostCaretDirty does nothing without one.
  hostCaretDirty();
  hostS.caretWnd = 0;
  hostS.caretCount = 0;
  return 1;
}

int hostCaretSetPos(int x, int y) {
  if (!hostS.caretWnd) return 0;
  // Both the old and the new place are marked; without the first, the old image would stay on the
  // display.
  hostCaretDirty();
  hostS.caretX = x;
  hostS.caretY = y;
  hostCaretDirty();
  return 1;
}

int hostCaretPos(HostPoint* p) {
  if (!hostS.caretWnd || !p) return 0;
  *p = HostPoint{hostS.caretX, hostS.caretY};
  return 1;
}

int hostCaretShow() {
  if (!hostS.caretWnd) return 0;
  // Showing is counted, so two shows need two hides before the caret goes away.
  ++hostS.caretCount;
  hostCaretDirty();
  return 1;
}

int hostCaretHide() {
  // The count stops at 0, so surplus hides fail and do not have to be made up for by later shows.
  if (!hostS.caretWnd || hostS.caretCount <= 0) return 0;
  --hostS.caretCount;
  hostCaretDirty();
  return 1;
}

int hostCaretVisible() { return hostS.caretWnd && hostS.caretCount > 0 && hostIsVisible(hostS.caretWnd) ? 1 : 0; }

int hostCaretRect(HostRect* out) {
  if (!hostCaretVisible()) return 0;
  HostPoint o;
  // The caret is clipped to the visible part of its window. One that falls wholly outside answers
  // 0, though *out is written.
  HostRect vis = hostVisibleRect(hostS.caretWnd, &o);
  HostRect r{o.x + hostS.caretX, o.y + hostS.caretY, o.x + hostS.caretX + hostS.caretW,
             o.y + hostS.caretY + hostS.caretH};
  *out = hostRectIntersect(r, vis);
  return hostRectEmpty(*out) ? 0 : 1;
}

void hostCaretOverlay(uint32_t* px, int width, int height) {
  HostRect r;
  if (!hostCaretRect(&r)) return;
  r = hostRectIntersect(r, HostRect{0, 0, width, height});
  // Inverting keeps the caret visible on any colour, white turning to black. A second pass over
  // the same pixels would remove it again, so each image must get this once.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) px[static_cast<size_t>(y) * width + x] ^= 0xFFFFFF;
}

void hostSetCursor(int shape) {
  // Remembered even when the display has no way to change its cursor.
  hostS.cursorShape = shape;
  if (hostS.backend && hostS.backend->setCursor) hostS.backend->setCursor(shape);
}

void hostBeep() {
  if (hostBackend() == HOST_BACKEND_WINDOW) {
    fputc('\a', stderr);
    fflush(stderr);
  }
}

// ---------------------------------------------------------------------------
// Colours and metrics

HostColour hostSysColour(int which) {
  static const HostColour colours[HOST_COLOUR_COUNT] = {
      0x3A6EA5,  // desktop
      0xD4D0C8,  // button face
      0x808080,  // button shadow
      0x000000,  // button text
      0x0A246A,  // highlight
      0xFFFFFF,  // highlight text
      0xFFFFFF,  // window
      0x000000,  // window text
      0xFFFFFF,  // button light
  };
  return (which >= 0 && which < HOST_COLOUR_COUNT) ? colours[which] : 0;
}

int hostMetric(int which) {
  // A fixed desktop size, independent of the real display and of the framebuffer.
  int sw = 1280, sh = 1024;
  switch (which) {
    case HOST_METRIC_SCREEN_WIDTH: case HOST_METRIC_WORK_WIDTH: return sw;
    case HOST_METRIC_SCREEN_HEIGHT: case HOST_METRIC_WORK_HEIGHT: return sh;
    case HOST_METRIC_WORK_LEFT: case HOST_METRIC_WORK_TOP: return 0;
    case HOST_METRIC_BORDER_X: case HOST_METRIC_BORDER_Y: return 0;
    case HOST_METRIC_CAPTION_HEIGHT: case HOST_METRIC_MENU_HEIGHT: return 0;
    case HOST_METRIC_HSCROLL_HEIGHT: case HOST_METRIC_VSCROLL_WIDTH: return 16;
    case HOST_METRIC_DPI_X: case HOST_METRIC_DPI_Y: return 96;
    // Millimetres at 96 dots an inch and 25.4 mm an inch, in whole numbers: 1280 * 254 / 960 gives
    // 338, and the height of 1024 gives 270.
    case HOST_METRIC_SCREEN_MM_X: return sw * 254 / 960;
    case HOST_METRIC_SCREEN_MM_Y: return sh * 254 / 960;
    case HOST_METRIC_MOUSE_PRESENT: return 1;
    case HOST_METRIC_BITS_PER_PIXEL: return 32;
    case HOST_METRIC_DOUBLE_CLICK_MS: return 500;
    default: return 0;
  }
}
