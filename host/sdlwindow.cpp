// The window backend: an SDL2 window shows the framebuffer (only changed
// areas are uploaded) and supplies keys, text, pointer, resize, focus and the
// clipboard. The caret is laid over the picture here, never into the
// framebuffer, so programs reading pixels back never see it.
#include "host/internal.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// SDL2 is loaded when a window is first opened, not when the program starts:
// it brings some fifty libraries (sound, X, Wayland and their own) whose
// loading would cost every run, headless and in a terminal too. The
// functions used here are looked up once; the library stays loaded to the
// end (what it holds at exit must keep its library).
#define KORVE_SDL_FUNCTIONS \
  X(CreateRenderer) \
  X(CreateSystemCursor) \
  X(CreateTexture) \
  X(CreateWindow) \
  X(DestroyRenderer) \
  X(DestroyTexture) \
  X(DestroyWindow) \
  X(FreeCursor) \
  X(GetClipboardText) \
  X(GetCurrentVideoDriver) \
  X(GetDisplayBounds) \
  X(GetDisplayDPI) \
  X(GetDisplayUsableBounds) \
  X(GetError) \
  X(GetModState) \
  X(GetWindowSize) \
  X(HasClipboardText) \
  X(Init) \
  X(PollEvent) \
  X(PushEvent) \
  X(Quit) \
  X(RegisterEvents) \
  X(RenderClear) \
  X(RenderCopy) \
  X(RenderPresent) \
  X(SetRenderDrawColor) \
  X(SetClipboardText) \
  X(SetCursor) \
  X(SetHint) \
  X(SetWindowSize) \
  X(SetWindowTitle) \
  X(ShowWindow) \
  X(StartTextInput) \
  X(UpdateTexture) \
  X(WaitEvent) \
  X(WaitEventTimeout) \
  X(free)

struct SdlApi {
#define X(name) decltype(&::SDL_##name) name = nullptr;
  KORVE_SDL_FUNCTIONS
#undef X
  bool loaded = false;
};
SdlApi api;

// Loads SDL2 and finds its functions; false (with the reason on stderr) when
// the library or one of them is missing.
bool sdlLoad() {
  if (api.loaded) return true;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    fprintf(stderr, "korvelune: cannot open a window: %s\n", dlerror());
    return false;
  }
  bool all = true;
#define X(name)                                                                             \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, "SDL_" #name));               \
  if (!api.name) {                                                                          \
    fprintf(stderr, "korvelune: cannot open a window: SDL2 has no %s\n", "SDL_" #name);    \
    all = false;                                                                            \
  }
  KORVE_SDL_FUNCTIONS
#undef X
  api.loaded = all;
  return all;
}

}  // namespace

namespace {

struct Sdl {
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  SDL_Texture* tex = nullptr;
  int texW = 0, texH = 0;
  std::vector<uint32_t> shown;    // framebuffer with the caret laid over
  HostRect lastCaret{0, 0, 0, 0};
  SDL_Cursor* cursors[4] = {nullptr, nullptr, nullptr, nullptr};
  // The picture is shown at a whole-number scale, centred in the window: the
  // desktop's scale when the window opens, the largest that fits once the
  // user sizes the window. The cell grid and the framebuffer never change
  // for it; pointer positions are taken back to framebuffer pixels.
  int desktopScale = 1;
  int scale = 1, ox = 0, oy = 0;  // the shown picture's scale and place
  int winW = 0, winH = 0;         // the window's size as last reported
  // While a picture is shown the main window follows the window's size
  // (hostPictureFill); its own size is kept to be given back.
  bool picture = false;
  bool following = false;  // the main window is being sized to the window
  int ownW = 0, ownH = 0;
};
Sdl sdl;

// The X server's own idea of its screen's density: its width in pixels over
// its width in millimetres (Xvfb's -dpi, a desktop's configured DPI). SDL
// asks the outputs, which often state no size; 0 when not on X or unknown.
float sdlX11Dpi() {
  const char* driver = api.GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "x11") != 0) return 0;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return 0;
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  using ScreenFn = int (*)(void*);
  using SizeFn = int (*)(void*, int);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  auto screen = reinterpret_cast<ScreenFn>(dlsym(x11, "XDefaultScreen"));
  auto width = reinterpret_cast<SizeFn>(dlsym(x11, "XDisplayWidth"));
  auto widthMm = reinterpret_cast<SizeFn>(dlsym(x11, "XDisplayWidthMM"));
  float dpi = 0;
  if (open && close && screen && width && widthMm) {
    if (void* d = open(nullptr)) {
      const int n = screen(d), px = width(d, n), mm = widthMm(d, n);
      if (px > 0 && mm > 0) dpi = px * 25.4f / mm;
      close(d);
    }
  }
  dlclose(x11);
  return dpi;
}

// The scale the user or the desktop asks for: KORVE_SCALE, else GDK_SCALE
// (1 to 8), else the screen's density when SDL or the X server states one of
// 144 DPI or more (one step for every 96 DPI); 0 when none does, and the
// desktop's size decides (sdlOpeningScale).
int sdlDesktopScale() {
  for (const char* name : {"KORVE_SCALE", "GDK_SCALE"}) {
    const char* v = getenv(name);
    if (v && *v) {
      const int n = atoi(v);
      if (n >= 1 && n <= 8) return n;
    }
  }
  float dpi = 0;
  if (api.GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 0)) dpi = sdlX11Dpi();
  if (dpi >= 144) return std::clamp(static_cast<int>(dpi / 96 + 0.5f), 1, 8);
  return 0;
}

// The scale a picture of w x h opens at: the one asked for, else the
// smallest at which it takes half of the desktop's usable width or height
// (the 80 x 25 screen opens at 2 on 1280 x 800 and 1920 x 1080, at 4 on
// 3840 x 2160, at 1 on 800 x 600 and below); either made smaller where the
// window would not fit the screen.
int sdlOpeningScale(int w, int h) {
  SDL_Rect b{};
  const bool bounds = api.GetDisplayBounds(0, &b) == 0 && b.w > 0 && b.h > 0 && w > 0 && h > 0;
  int s = sdl.desktopScale;
  if (!s) {
    SDL_Rect u{};
    if (api.GetDisplayUsableBounds(0, &u) != 0 || u.w <= 0 || u.h <= 0) u = b;
    s = 1;
    if (u.w > 0 && u.h > 0 && w > 0 && h > 0) {
      const double fit = std::min(static_cast<double>(u.w) / w, static_cast<double>(u.h) / h);
      s = std::clamp(std::min(static_cast<int>(std::ceil(fit / 2 - 1e-9)), static_cast<int>(fit)), 1, 8);
    }
  }
  if (bounds) s = std::min(s, std::max(1, std::min(b.w / w, b.h / h)));
  return s;
}

// The largest whole scale at which the framebuffer fits the window (at least
// 1: a window smaller than the picture shows its top-left part), and the
// picture's place, centred.
void sdlLayout(int w, int h) {
  sdl.winW = w, sdl.winH = h;
  const int fw = std::max(1, hostS.fb.width), fh = std::max(1, hostS.fb.height);
  sdl.scale = std::max(1, std::min(w / fw, h / fh));
  sdl.ox = std::max(0, (w - fw * sdl.scale) / 2);
  sdl.oy = std::max(0, (h - fh * sdl.scale) / 2);
}

// A window position in framebuffer pixels.
int sdlFbX(int x) { return (x - sdl.ox) / sdl.scale - (x < sdl.ox ? 1 : 0); }
int sdlFbY(int y) { return (y - sdl.oy) / sdl.scale - (y < sdl.oy ? 1 : 0); }

// SDL's wait cannot watch a descriptor, and a signal does not end it: a small
// thread sleeps on the host's wake pipe and, when an ending signal is noted,
// pushes an event that wakes the wait from outside. It only pushes events
// (which SDL allows from any thread) and takes no signal itself.
struct SdlWaker {
  pthread_t thread{};
  bool running = false;
  int wake = -1;           // the host's wake pipe
  int stop[2] = {-1, -1};  // a byte here ends the thread
  Uint32 event = 0;        // the event it pushes
};
// A plain record: the process may end (exit) with the thread still running,
// and nothing must be destroyed under it.
SdlWaker sdlWaker;

void* sdlWakerRun(void*) {
  for (;;) {
    pollfd p[2] = {{sdlWaker.wake, POLLIN, 0}, {sdlWaker.stop[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return nullptr;
    if (!(p[0].revents & POLLIN)) continue;
    char drain[64];
    while (read(sdlWaker.wake, drain, sizeof drain) > 0) {
    }
    if (!hostSignalNoted()) continue;
    SDL_Event ev{};
    ev.type = sdlWaker.event;
    api.PushEvent(&ev);
  }
}

void sdlWakerStart() {
  sdlWaker.wake = hostWakeFd();
  if (sdlWaker.wake < 0 || pipe2(sdlWaker.stop, O_CLOEXEC) != 0) return;
  Uint32 ev = api.RegisterEvents(1);
  sdlWaker.event = ev == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : ev;
  // Signals stay with the main thread: the thread starts with all blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  sdlWaker.running = pthread_create(&sdlWaker.thread, nullptr, sdlWakerRun, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void sdlWakerStop() {
  if (sdlWaker.running) {
    ssize_t w = write(sdlWaker.stop[1], "q", 1);
    (void)w;
    pthread_join(sdlWaker.thread, nullptr);
    sdlWaker.running = false;
  }
  for (int& fd : sdlWaker.stop)
    if (fd >= 0) close(fd), fd = -1;
  sdlWaker.event = 0;
}

struct SdlKey {
  SDL_Keycode key;
  uint32_t vk;
};
const SdlKey sdlKeys[] = {
    {SDLK_BACKSPACE, HOST_KEY_BACK}, {SDLK_TAB, HOST_KEY_TAB},       {SDLK_RETURN, HOST_KEY_RETURN},
    {SDLK_KP_ENTER, HOST_KEY_RETURN}, {SDLK_ESCAPE, HOST_KEY_ESCAPE}, {SDLK_SPACE, HOST_KEY_SPACE},
    {SDLK_PAGEUP, HOST_KEY_PGUP},    {SDLK_PAGEDOWN, HOST_KEY_PGDN}, {SDLK_END, HOST_KEY_END},
    {SDLK_HOME, HOST_KEY_HOME},      {SDLK_LEFT, HOST_KEY_LEFT},     {SDLK_UP, HOST_KEY_UP},
    {SDLK_RIGHT, HOST_KEY_RIGHT},    {SDLK_DOWN, HOST_KEY_DOWN},     {SDLK_INSERT, HOST_KEY_INSERT},
    {SDLK_DELETE, HOST_KEY_DELETE},  {SDLK_LSHIFT, HOST_KEY_SHIFT},  {SDLK_RSHIFT, HOST_KEY_SHIFT},
    {SDLK_LCTRL, HOST_KEY_CONTROL},  {SDLK_RCTRL, HOST_KEY_CONTROL}, {SDLK_LALT, HOST_KEY_ALT},
    {SDLK_RALT, HOST_KEY_ALT},       {SDLK_KP_MULTIPLY, HOST_KEY_MULTIPLY}, {SDLK_KP_PLUS, HOST_KEY_ADD},
    {SDLK_KP_MINUS, HOST_KEY_SUBTRACT}, {SDLK_KP_PERIOD, HOST_KEY_DECIMAL}, {SDLK_KP_DIVIDE, HOST_KEY_DIVIDE},
    {SDLK_SEMICOLON, HOST_KEY_OEM_1}, {SDLK_EQUALS, HOST_KEY_OEM_PLUS}, {SDLK_COMMA, HOST_KEY_OEM_COMMA},
    {SDLK_MINUS, HOST_KEY_OEM_MINUS}, {SDLK_PERIOD, HOST_KEY_OEM_PERIOD}, {SDLK_SLASH, HOST_KEY_OEM_2},
    {SDLK_BACKQUOTE, HOST_KEY_OEM_3}, {SDLK_LEFTBRACKET, HOST_KEY_OEM_4}, {SDLK_BACKSLASH, HOST_KEY_OEM_5},
    {SDLK_RIGHTBRACKET, HOST_KEY_OEM_6}, {SDLK_QUOTE, HOST_KEY_OEM_7},
};

uint32_t sdlVk(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint32_t>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint32_t>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return HOST_KEY_F1 + static_cast<uint32_t>(k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return HOST_KEY_NUMPAD0 + 1 + static_cast<uint32_t>(k - SDLK_KP_1);
  if (k == SDLK_KP_0) return HOST_KEY_NUMPAD0;
  for (const auto& s : sdlKeys)
    if (s.key == k) return s.vk;
  return 0;
}

uint32_t sdlMods(Uint16 m) {
  uint32_t r = 0;
  if (m & KMOD_SHIFT) r |= HOST_MOD_SHIFT;
  if (m & KMOD_CTRL) r |= HOST_MOD_CTRL;
  if (m & KMOD_ALT) r |= HOST_MOD_ALT;
  return r;
}

void makeTexture() {
  if (sdl.tex) api.DestroyTexture(sdl.tex);
  sdl.texW = hostS.fb.width;
  sdl.texH = hostS.fb.height;
  sdl.tex = api.CreateTexture(sdl.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, sdl.texW, sdl.texH);
  sdl.shown.assign(hostS.fb.px.size(), 0);
}

// The whole window: the picture at its scale and place, the band around it
// in the colour of the screen's last cell (the background the program uses).
void sdlShow() {
  const uint32_t bg = hostS.fb.px.empty() ? 0 : hostS.fb.px.back();
  api.SetRenderDrawColor(sdl.ren, static_cast<Uint8>(bg >> 16), static_cast<Uint8>(bg >> 8), static_cast<Uint8>(bg), 255);
  api.RenderClear(sdl.ren);
  SDL_Rect dst{sdl.ox, sdl.oy, sdl.texW * sdl.scale, sdl.texH * sdl.scale};
  api.RenderCopy(sdl.ren, sdl.tex, nullptr, &dst);
  api.RenderPresent(sdl.ren);
}

void sdlPresent(const HostRect* r) {
  if (!sdl.ren) return;
  if (!sdl.tex || sdl.texW != hostS.fb.width || sdl.texH != hostS.fb.height) makeTexture();
  if (!sdl.tex) return;
  HostRect caret{0, 0, 0, 0};
  hostCaretRect(&caret);
  HostRect d = hostRectUnion(hostRectUnion(*r, sdl.lastCaret), caret);
  d = hostRectIntersect(d, HostRect{0, 0, sdl.texW, sdl.texH});
  sdl.lastCaret = caret;
  if (hostRectEmpty(d)) return;
  for (int y = d.top; y < d.bottom; ++y)
    std::memcpy(&sdl.shown[static_cast<size_t>(y) * sdl.texW + d.left], &hostS.fb.px[static_cast<size_t>(y) * sdl.texW + d.left],
                static_cast<size_t>(d.right - d.left) * 4);
  hostCaretOverlay(sdl.shown.data(), sdl.texW, sdl.texH);
  SDL_Rect sr{d.left, d.top, d.right - d.left, d.bottom - d.top};
  api.UpdateTexture(sdl.tex, &sr, &sdl.shown[static_cast<size_t>(d.top) * sdl.texW + d.left], sdl.texW * 4);
  sdlShow();
}

// The program changed its size: the window follows at the desktop's scale,
// unless the main window is being sized to follow the window.
void sdlResized() {
  if (!sdl.win) return;
  if (sdl.following) {
    makeTexture();
    sdlLayout(sdl.winW, sdl.winH);
    return;
  }
  int w, h;
  api.GetWindowSize(sdl.win, &w, &h);
  const int scale = sdlOpeningScale(hostS.fb.width, hostS.fb.height);
  const int ww = hostS.fb.width * scale, wh = hostS.fb.height * scale;
  if (w != ww || h != wh) api.SetWindowSize(sdl.win, ww, wh);
  makeTexture();
  sdlLayout(ww, wh);
}

HostWnd mainTop() {
  for (auto& w : hostS.windows)
    if (w.alive && w.parent == 0) return w.id;
  return 0;
}

// Sizes the main window to w x h screen pixels without sizing the window.
void sdlMainTo(int w, int h) {
  HostWindow* top = hostWin(mainTop());
  if (!top || (top->width == w && top->height == h)) return;
  sdl.following = true;
  hostMoveWindow(top->id, top->x, top->y, w, h, 1);
  sdl.following = false;
}

// A picture is shown: the main window takes the window's size at the whole
// scale its own size fits (the scale the screen is shown at).
void sdlPictureFollow() {
  HostWindow* top = hostWin(mainTop());
  if (!top) return;
  const int ownFbH = std::max(1, sdl.ownH + top->band);
  const int s = std::max(1, std::min(sdl.winW / std::max(1, sdl.ownW), sdl.winH / ownFbH));
  sdlMainTo(std::max(sdl.ownW, sdl.winW / s), std::max(sdl.ownH, sdl.winH / s - top->band));
}

void handle(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_QUIT: hostPostClose(); break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: hostPostClose(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // The user sized the window: the same picture (the top window and
          // its command bar's band) at the scale that fits, shown at once.
          sdlLayout(ev.window.data1, ev.window.data2);
          if (sdl.picture) sdlPictureFollow();
          if (sdl.tex) sdlShow();
          hostMarkDirty(nullptr);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (sdl.tex) sdlShow();
          hostMarkDirty(nullptr);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          if (hostWin(mainTop())) hostSendMessage(mainTop(), HOST_MSG_ACTIVATE, 1, 0);
          if (hostWin(hostS.focus)) hostSendMessage(hostS.focus, HOST_MSG_SETFOCUS, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (hostWin(hostS.focus)) hostSendMessage(hostS.focus, HOST_MSG_KILLFOCUS, 0, 0);
          if (hostWin(mainTop())) hostSendMessage(mainTop(), HOST_MSG_ACTIVATE, 0, 0);
          break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint32_t vk = sdlVk(ev.key.keysym.sym);
      if (!vk) break;
      uint32_t mods = sdlMods(ev.key.keysym.mod);
      // Printable characters come as text input; keys that type control
      // codes or go with Ctrl or Alt carry their character here.
      bool special = vk == HOST_KEY_BACK || vk == HOST_KEY_TAB || vk == HOST_KEY_RETURN || vk == HOST_KEY_ESCAPE;
      // AltGr (mode switch) composes text: its characters come as text input.
      bool altGr = ev.key.keysym.mod & KMOD_MODE;
      uint32_t ch = (special || (!altGr && (mods & (HOST_MOD_CTRL | HOST_MOD_ALT)))) ? hostKeyChar(vk, mods) : 0;
      hostPostKey(vk, mods, ch, ev.type == SDL_KEYDOWN);
      break;
    }
    case SDL_TEXTINPUT: {
      Uint16 m = static_cast<Uint16>(api.GetModState());
      if ((m & (KMOD_CTRL | KMOD_ALT)) && !(m & KMOD_MODE)) break;  // the key-down carried it
      char cp[64];
      size_t n = hostFromUtf8(ev.text.text, strlen(ev.text.text), cp, sizeof cp);
      for (size_t i = 0; i < n; ++i) hostPostChar(static_cast<uint8_t>(cp[i]), sdlMods(m));
      break;
    }
    case SDL_MOUSEMOTION:
      hostPostPointer(HOST_MSG_MOUSEMOVE, sdlFbX(ev.motion.x), sdlFbY(ev.motion.y),
                      sdlMods(static_cast<Uint16>(api.GetModState())), 0);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      static const uint32_t base[4] = {0, HOST_MSG_LBUTTONDOWN, HOST_MSG_MBUTTONDOWN, HOST_MSG_RBUTTONDOWN};
      if (ev.button.button < 1 || ev.button.button > 3) break;
      uint32_t msg = base[ev.button.button];
      if (ev.type == SDL_MOUSEBUTTONUP) msg += 1;
      else if (ev.button.clicks >= 2 && ev.button.clicks % 2 == 0) msg += 2;
      hostInjectMouse(msg, sdlFbX(ev.button.x), sdlFbY(ev.button.y), sdlMods(static_cast<Uint16>(api.GetModState())));
      break;
    }
    case SDL_MOUSEWHEEL:
      hostPostPointer(HOST_MSG_MOUSEWHEEL, hostS.pointer.x, hostS.pointer.y,
                      sdlMods(static_cast<Uint16>(api.GetModState())), ev.wheel.y * 120);
      break;
    default: break;
  }
}

int sdlOpen() {
  if (!sdlLoad()) return 0;
  // The window is a picture of character cells, copied whole to the screen:
  // SDL's own renderer draws it into the display's shared image. An OpenGL
  // one would load the GL driver (on a machine without a graphics card,
  // a compiler of shaders), whose threads of its own may still be ending
  // while the process exits, and would double the time a window takes to
  // open. Set at the default priority: SDL_RENDER_DRIVER
  // and SDL_FRAMEBUFFER_ACCELERATION in the environment still choose.
  api.SetHint(SDL_HINT_RENDER_DRIVER, "software");
  api.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (api.Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "korvelune: cannot open a window: %s\n", api.GetError());
    return 0;
  }
  // SDL falls back to drivers that show nothing; those are no window.
  const char* driver = api.GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0 || strcmp(driver, "evdev") == 0) {
    fprintf(stderr, "korvelune: cannot open a window: no display (SDL driver %s)\n", driver ? driver : "none");
    api.Quit();
    return 0;
  }
  sdl = Sdl{};
  // The window is shown only once it can be drawn in: an accelerated renderer
  // replaces the window it is given by a new one, and a window shown before
  // that would appear, vanish and appear again (whoever took the first one,
  // for the focus or for keys, would be left with a window that is gone).
  sdl.desktopScale = sdlDesktopScale();
  const int opening = sdlOpeningScale(hostS.fb.width, hostS.fb.height);
  sdl.win = api.CreateWindow("Korvelune", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, hostS.fb.width * opening,
                             hostS.fb.height * opening, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!sdl.win) {
    fprintf(stderr, "korvelune: cannot open a window: %s\n", api.GetError());
    api.Quit();
    return 0;
  }
  sdl.ren = api.CreateRenderer(sdl.win, -1, 0);
  if (!sdl.ren) sdl.ren = api.CreateRenderer(sdl.win, -1, SDL_RENDERER_SOFTWARE);
  if (!sdl.ren) {
    fprintf(stderr, "korvelune: cannot draw in the window: %s\n", api.GetError());
    api.DestroyWindow(sdl.win);
    api.Quit();
    return 0;
  }
  makeTexture();
  sdlLayout(hostS.fb.width * opening, hostS.fb.height * opening);
  api.ShowWindow(sdl.win);
  api.StartTextInput();
  sdlWakerStart();
  return 1;
}

void sdlClose() {
  if (!api.loaded) return;
  sdlWakerStop();
  for (auto& c : sdl.cursors)
    if (c) api.FreeCursor(c);
  if (sdl.tex) api.DestroyTexture(sdl.tex);
  if (sdl.ren) api.DestroyRenderer(sdl.ren);
  if (sdl.win) api.DestroyWindow(sdl.win);
  sdl = Sdl{};
  // SDL_Quit closes the display, which ends the threads the GL driver runs
  // (none may be left running beside exit's handlers and the leak checker).
  // It also unloads the driver, whose few blocks still held at exit would
  // then belong to no library and read as leaks of ours: one more reference
  // keeps the driver loaded to the end.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so")) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
        return 0;
      },
      nullptr);
  api.Quit();
}

void sdlPump(int timeoutMs) {
  SDL_Event ev;
  if (hostScriptActive()) {  // the window's own events first, then the script
    bool any = false;
    while (api.PollEvent(&ev)) {
      handle(ev);
      any = true;
    }
    if (!any || hostS.posted.empty()) hostScriptPump(timeoutMs);
    return;
  }
  int got = timeoutMs == 0 ? api.PollEvent(&ev) : timeoutMs < 0 ? api.WaitEvent(&ev) : api.WaitEventTimeout(&ev, timeoutMs);
  if (!got) return;
  handle(ev);
  while (api.PollEvent(&ev)) handle(ev);
}

// ---------------------------------------------------------------------------
// Message box: drawn over the framebuffer, answered by keys or clicks.

struct MbButton {
  int id;
  const char* label;
};

int sdlMessageBox(const char* text, const char* title, uint32_t type, int defAnswer) {
  static const MbButton sets[6][3] = {
      {{HOST_ID_OK, "OK"}, {0, nullptr}, {0, nullptr}},
      {{HOST_ID_OK, "OK"}, {HOST_ID_CANCEL, "Cancel"}, {0, nullptr}},
      {{HOST_ID_OK, "OK"}, {0, nullptr}, {0, nullptr}},
      {{HOST_ID_YES, "Yes"}, {HOST_ID_NO, "No"}, {HOST_ID_CANCEL, "Cancel"}},
      {{HOST_ID_YES, "Yes"}, {HOST_ID_NO, "No"}, {0, nullptr}},
      {{HOST_ID_RETRY, "Retry"}, {HOST_ID_CANCEL, "Cancel"}, {0, nullptr}},
  };
  unsigned kind = type & 0x0F;
  if (kind > 5) kind = 0;
  const MbButton* set = sets[kind];
  int count = set[2].label ? 3 : set[1].label ? 2 : 1;
  int escape = defAnswer;
  for (int i = 0; i < count; ++i)
    if (set[i].id == HOST_ID_CANCEL || (set[i].id == HOST_ID_NO && count == 2)) escape = set[i].id;

  std::vector<uint32_t> saved = hostS.fb.px;
  int fw = hostS.fb.width, fh = hostS.fb.height;
  HostBitmap* bmp = hostCreateBitmap(fw, fh);
  HostDc* dc = hostCreateMemDc();
  if (!bmp || !dc) {
    hostDeleteBitmap(bmp);
    hostDeleteDc(dc);
    return defAnswer;
  }
  hostSelectBitmap(dc, bmp);
  HostFont* font = hostDefaultFont();
  hostSelectFont(dc, font);
  HostFontMetrics fm{};
  hostFontMetrics(font, &fm);
  // Lines of the text.
  std::vector<std::string> lines;
  std::string cur;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') { lines.push_back(cur); cur.clear(); }
    else if (*p != '\r') cur += *p;
  }
  lines.push_back(cur);
  int tw = 0, th = 0;
  hostTextExtent(dc, title, static_cast<int>(strlen(title)), &tw, &th);
  int boxW = tw + 40;
  for (auto& l : lines) {
    int w = 0;
    hostTextExtent(dc, l.data(), static_cast<int>(l.size()), &w, nullptr);
    boxW = std::max(boxW, w + 40);
  }
  int btnW = 90, btnH = fm.height + 10;
  boxW = std::max(boxW, count * (btnW + 10) + 30);
  boxW = std::min(boxW, fw);
  int boxH = std::min(fh, fm.height * (static_cast<int>(lines.size()) + 2) + btnH + 40);
  int bx = (fw - boxW) / 2, by = (fh - boxH) / 2;
  HostRect btn[3];
  int sel = 0;
  for (int i = 0; i < count; ++i)
    if (set[i].id == defAnswer) sel = i;
  auto draw = [&]() {
    std::memcpy(bmp->px.data(), saved.data(), saved.size() * 4);
    HostBrush* face = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_FACE));
    HostBrush* edge = hostCreateBrush(0);
    HostBrush* bar = hostCreateBrush(hostSysColour(HOST_COLOUR_HIGHLIGHT));
    HostRect r{bx, by, bx + boxW, by + boxH};
    hostFillRect(dc, &r, face);
    hostFrameRect(dc, &r, edge);
    HostRect tr{bx + 1, by + 1, bx + boxW - 1, by + fm.height + 6};
    hostFillRect(dc, &tr, bar);
    hostSetBkMode(dc, HOST_BK_TRANSPARENT);
    hostSetTextColour(dc, hostSysColour(HOST_COLOUR_HIGHLIGHT_TEXT));
    hostTextOut(dc, bx + 8, by + 3, title, static_cast<int>(strlen(title)));
    hostSetTextColour(dc, hostSysColour(HOST_COLOUR_BUTTON_TEXT));
    for (size_t i = 0; i < lines.size(); ++i)
      hostTextOut(dc, bx + 20, by + fm.height + 16 + static_cast<int>(i) * fm.height, lines[i].data(),
                  static_cast<int>(lines[i].size()));
    int total = count * btnW + (count - 1) * 10;
    for (int i = 0; i < count; ++i) {
      int x0 = bx + (boxW - total) / 2 + i * (btnW + 10), y0 = by + boxH - btnH - 12;
      btn[i] = HostRect{x0, y0, x0 + btnW, y0 + btnH};
      hostFrameRect(dc, &btn[i], edge);
      if (i == sel) {
        HostRect in{x0 + 1, y0 + 1, x0 + btnW - 1, y0 + btnH - 1};
        hostFrameRect(dc, &in, edge);
      }
      int lw = 0;
      hostTextExtent(dc, set[i].label, static_cast<int>(strlen(set[i].label)), &lw, nullptr);
      hostTextOut(dc, x0 + (btnW - lw) / 2, y0 + 5, set[i].label, static_cast<int>(strlen(set[i].label)));
    }
    hostDeleteBrush(face);
    hostDeleteBrush(edge);
    hostDeleteBrush(bar);
    hostS.fb.px.swap(bmp->px);
    HostRect all{0, 0, fw, fh};
    sdlPresent(&all);
    hostS.fb.px.swap(bmp->px);
  };
  int answer = hostSignalNoted() ? escape : 0;
  while (!answer) {
    draw();
    SDL_Event ev;
    if (!api.WaitEvent(&ev)) {
      answer = defAnswer;
      break;
    }
    if (ev.type == SDL_KEYDOWN) {
      SDL_Keycode k = ev.key.keysym.sym;
      if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE) answer = set[sel].id;
      else if (k == SDLK_ESCAPE) answer = escape;
      else if (k == SDLK_LEFT || (k == SDLK_TAB && (ev.key.keysym.mod & KMOD_SHIFT))) sel = (sel + count - 1) % count;
      else if (k == SDLK_RIGHT || k == SDLK_TAB) sel = (sel + 1) % count;
      else
        for (int i = 0; i < count; ++i)
          if (k >= SDLK_a && k <= SDLK_z && toupper(static_cast<int>(k)) == set[i].label[0]) answer = set[i].id;
    } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT) {
      for (int i = 0; i < count; ++i)
        if (sdlFbX(ev.button.x) >= btn[i].left && sdlFbX(ev.button.x) < btn[i].right &&
            sdlFbY(ev.button.y) >= btn[i].top && sdlFbY(ev.button.y) < btn[i].bottom)
          answer = set[i].id;
    } else if (ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
      answer = escape;
    }
    if (hostSignalNoted()) answer = escape;  // nobody is there to answer
  }
  hostDeleteDc(dc);
  hostDeleteBitmap(bmp);
  hostMarkDirty(nullptr);
  hostFlushDirty();
  return answer;
}

int sdlClipSet(const char* utf8) { return api.SetClipboardText(utf8) == 0 ? 1 : 0; }

char* sdlClipGet() {
  if (!api.HasClipboardText()) return nullptr;
  char* t = api.GetClipboardText();
  if (!t) return nullptr;
  char* out = strdup(t);
  api.free(t);
  return out;
}

void sdlSetTitle(const char* utf8) {
  if (sdl.win) api.SetWindowTitle(sdl.win, utf8);
}

void sdlSetCursor(int shape) {
  static const SDL_SystemCursor kinds[4] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_CROSSHAIR,
                                            SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_IBEAM};
  if (shape < 0 || shape > 3) shape = 0;
  if (!sdl.cursors[shape]) sdl.cursors[shape] = api.CreateSystemCursor(kinds[shape]);
  if (sdl.cursors[shape]) api.SetCursor(sdl.cursors[shape]);
}

}  // namespace

void hostPictureFill(int on) {
  if (!sdl.win || (on != 0) == sdl.picture) return;
  HostWindow* top = hostWin(mainTop());
  if (!top) return;
  if (on) {
    sdl.ownW = top->width, sdl.ownH = top->height;
    sdl.picture = true;
    sdlPictureFollow();
  } else {
    sdl.picture = false;
    sdlMainTo(sdl.ownW, sdl.ownH);
  }
}

const HostBackendOps hostWindowOps = {
    HOST_BACKEND_WINDOW, sdlOpen, sdlClose, sdlPump, sdlPresent, sdlResized, sdlMessageBox,
    sdlClipSet, sdlClipGet, sdlSetTitle, sdlSetCursor};

#undef KORVE_SDL_FUNCTIONS
