// Shared state of the host layer's own files: the window table, the message
// queue, the framebuffer and the backend interface. Nothing outside host/
// includes this. All of it runs on the program's one thread.
#pragma once

#include "host/host.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// An open stdio file, closed when it goes out of scope.
struct HostFileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using HostFile = std::unique_ptr<FILE, HostFileCloser>;

// A block of 32-bit pixels. The framebuffer and every bitmap are one.
struct HostBitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
};

struct HostClass {
  std::string name;
  uint32_t style = 0;
  HostWndProc proc = nullptr;
  HostColour background = 0xFFFFFF;
};

struct HostWindow {
  HostWnd id = 0;
  HostWnd parent = 0;
  int cls = -1;                 // index into the class table
  std::string title;
  uint32_t style = 0;
  int x = 0, y = 0, width = 0, height = 0;   // client rectangle in the parent's client area
  int visible = 0;
  int alive = 0;
  void* user = nullptr;
  HostRect invalid{0, 0, 0, 0}; // pending paint area (empty when right <= left)
  int erase = 0;
  int band = 0;                 // top-level: height of the command bar above the client area
};

struct HostTimer {
  HostWnd wnd;
  uint32_t id;
  uint32_t interval;
  uint64_t due;
};

// What a backend offers; the headless and window backends fill one each.
struct HostBackendOps {
  int kind;
  int (*open)();
  void (*close)();
  // Brings outside input into the queue, blocking up to timeoutMs (-1 no
  // limit) when nothing comes. Returns when something was queued or the time
  // ran out.
  void (*pump)(int timeoutMs);
  // The framebuffer area r changed (or its size did).
  void (*present)(const HostRect* r);
  void (*framebufferResized)();
  int (*messageBox)(const char* text, const char* title, uint32_t type, int defAnswer);
  int (*clipSet)(const char* utf8);
  char* (*clipGet)();             // malloc'ed UTF-8, or null
  void (*setTitle)(const char* utf8);
  void (*setCursor)(int shape);
};

struct HostState {
  const HostBackendOps* backend = nullptr;
  std::vector<HostClass> classes;
  std::vector<HostWindow> windows;   // index = handle - 1; dead entries stay
  std::deque<HostMsg> posted;        // posted messages (incl. input), oldest first
  std::vector<HostTimer> timers;
  HostWnd focus = 0, capture = 0;
  uint32_t mods = 0;                 // modifiers held now (backend view)
  uint32_t buttons = 0;              // HOST_MK_*BUTTON held now
  HostPoint pointer{0, 0};
  uint32_t lastMods = 0;             // of the message last taken
  HostBitmap fb;                     // the framebuffer
  HostRect dirty{0, 0, 0, 0};        // framebuffer area changed since last present
  int cursorShape = 0;
  // Caret: drawn over the framebuffer at presentation only, never into it.
  HostWnd caretWnd = 0;
  int caretW = 0, caretH = 0, caretX = 0, caretY = 0, caretCount = 0;
};

extern HostState hostS;
// The descriptor hostWaitInput watches while a backend waits (-1 none).
extern int hostWatchFd;
// The read end of the wake pipe: hostNoteSignal writes a byte into it, so a
// backend that sleeps in the kernel (poll) or in SDL's wait is woken at once.
// It stays open for the process (close-on-exec, non-blocking); -1 before the
// first display opened.
int hostWakeFd();

HostWindow* hostWin(HostWnd wnd);                 // live window or null
HostWnd hostTopLevel(HostWnd wnd);
// Framebuffer rectangle where the window's client area is visible (cut by its
// ancestors); empty when hidden. origin receives the client origin.
HostRect hostVisibleRect(HostWnd wnd, HostPoint* origin);
void hostMarkDirty(const HostRect* r);
void hostFlushDirty();
// Sizes of windows and the framebuffer stop here (positions travel as 16 bits).
inline constexpr int HOST_MAX_SIZE = 16384;
// 1, or 0 (size kept) for a size above the limit or no memory.
int hostFramebufferResize(int width, int height);
// n pixels of colour v, for a new bitmap or framebuffer (throws bad_alloc).
std::vector<uint32_t> hostPixels(size_t n, uint32_t v);
uint64_t hostNowMs();

// Rectangles.
inline bool hostRectEmpty(const HostRect& r) { return r.right <= r.left || r.bottom <= r.top; }
HostRect hostRectIntersect(const HostRect& a, const HostRect& b);
HostRect hostRectUnion(const HostRect& a, const HostRect& b);

// Input from backends: posts the key-down/up, character and pointer messages
// through the normal path, with modifiers and positions.
void hostPostKey(uint32_t vk, uint32_t mods, uint32_t ch, int down);
void hostPostChar(uint32_t ch, uint32_t mods);
void hostPostPointer(uint32_t msg, int x, int y, uint32_t mods, int wheelDelta);
void hostPostClose();
// The character a key types with the given modifiers (0 none); Windows-1252.
uint32_t hostKeyChar(uint32_t vk, uint32_t mods);
// The key and Shift state that type a character in the US layout; 0 none.
uint32_t hostCharKey(uint32_t ch, uint32_t* mods);

// Command bars (menu.cpp): the bar follows its owner's size, goes with its
// owner, and all are forgotten at shutdown.
void hostCmdBarFollow(HostWnd owner);
void hostCmdBarOwnerGone(HostWnd owner);
void hostCmdBarsReset();

// The built-in scroll-bar class: registered on first use.
int hostScrollBarClass();
void hostScrollBarsReset();

// Code page and fonts.
HostFont* hostFontDefaultInternal();
void hostFontsShutdown();

// Headless harness.
extern const HostBackendOps hostHeadlessOps;
extern const HostBackendOps hostWindowOps;
extern const HostBackendOps hostTerminalOps;
size_t hostScreenText(char* out, size_t cap);
void hostWriteScreenFile();
int hostCellToPixel(int row, int col, int* x, int* y);
void hostScriptReset();
// The key script of KORVE_INPUT, in every display: loaded when a display
// opens (0 when the script cannot be read or parsed). While one is loaded a
// backend's pump hands over to hostScriptPump once its own input is taken in
// without waiting, message boxes answer as in a headless run, and KORVE_SCREEN
// is written at the end.
int hostScriptOpen();
int hostScriptActive();
// Feeds the next step when the program waits (timeoutMs not 0), honours
// {wait}, and ends the run 5 s after the script is used up.
void hostScriptPump(int timeoutMs);
// The caret's framebuffer rectangle while it is shown; 0 when it is not.
int hostCaretRect(HostRect* r);
// Draws the caret over a copy of the framebuffer area for presentation.
void hostCaretOverlay(uint32_t* px, int width, int height);
int hostPngWrite(const char* path, const uint32_t* px, int width, int height);
// Keeps a run of the clipboard in memory (headless, and window fallback).
extern std::string hostClipMemory;
// Forgets the clipboard picture (new text was put).
void hostClipDropPicture();
// The headless desktop clipboard's picture (a BMP file's bytes) is now data:
// the program's own picture and text give way to it, as when another program
// copies. 1, 0 when out of memory.
int hostClipSetDesktopImage(const uint8_t* bmp, size_t n);

struct HostPen {
  HostColour colour;
  int width;
};

struct HostBrush {
  HostColour colour;
  int pattern;        // 1: rows[] hold an 8x8 pattern
  uint8_t rows[8];
};

enum { HOST_DC_WINDOW = 1, HOST_DC_MEMORY = 2 };

struct HostDc {
  int kind = 0;
  HostWnd wnd = 0;
  HostBitmap* bmp = nullptr;      // memory context: the selected bitmap
  HostBitmap* own = nullptr;      // the 1x1 bitmap a memory context starts with
  HostPen* pen = nullptr;         // none: null pen
  HostBrush* brush = nullptr;     // none: null brush
  HostFont* font = nullptr;       // none: the default font
  HostColour text = 0, bk = 0xFFFFFF;
  int bkMode = HOST_BK_OPAQUE;
  int rop2 = HOST_ROP2_COPY;
  int hasClip = 0;
  HostRect clip{0, 0, 0, 0};
  HostPoint cur{0, 0};
};

// The block the last drawing call filled with one colour (surface
// coordinates), known to the next drawing call alone: text drawn over it
// copies glyphs blended once over that colour instead of blending each pixel.
struct HostSolid {
  const uint32_t* px = nullptr;
  int stride = 0;
  HostRect r{0, 0, 0, 0};
  uint32_t colour = 0;
};
extern HostSolid hostSolid;
// Pixels changed or handed out other than by a drawing call.
inline void hostSolidForget() { hostSolid = HostSolid{}; }

// Where a context draws: the pixels, the row length, the surface point of the
// context's (0, 0), the rectangle of surface pixels it may touch and the
// block of one colour the drawing call before left (on these pixels or others).
struct HostSurf {
  uint32_t* px = nullptr;
  int stride = 0, width = 0, height = 0;
  HostPoint origin{0, 0};
  HostRect bounds{0, 0, 0, 0};
  HostSolid solid;
};
int hostDcSurface(HostDc* dc, HostSurf* s);
// Surface rectangle r (surface coordinates) was drawn on.
void hostDcTouched(HostDc* dc, const HostRect& r);
