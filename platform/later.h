// Calls from the window layer into services that are built on top of it or
// beside it later (configuration keys, cell painting, scroll bars, menus,
// dialogs, timers, fonts, pictures). Each slot starts at a plain fallback that
// does the least the window layer needs; the owning service fills its slot.
#pragma once
#include <cstdint>

#include "host/host.h"

struct GioEvent;
struct GioWindow;
struct GioScrollBar;

struct GioLaterHooks {
  // Configuration keys (fallback: the default; no text; writes are dropped).
  int (*configInt)(const char* key, int dflt);
  const char* (*configText)(const char* key);
  void (*configWriteInt)(const char* key, int value);
  // The program's command line as one text (fallback: empty).
  const char* (*commandLine)();
  // Paint request of a system window; fromMessage 1 inside a paint message
  // (fallback: copies the update area from the off-screen copy, or offers a
  // paint-request event to the window's hook).
  void (*paint)(HostWnd hwnd, int fromMessage);
  // Layout hooks of the scroll bar, toolbar and status line windows (the
  // scroll bars' and the status line's own; the toolbar's: none).
  int (*scrollBarLayout)(GioWindow* w, int width, int height, int flags, int* outw, int* outh);
  int (*toolbarLayout)(GioWindow* w, int width, int height, int flags, int* outw, int* outh);
  int (*statusLayout)(GioWindow* w, int width, int height, int flags, int* outw, int* outh);
  // Scroll bars (sbFree and sbSetPos).
  void (*sbFree)(GioScrollBar* bar);
  GioScrollBar* (*sbSetPos)(GioScrollBar* bar, int position, int maximum);
  // Places the cursor again after the screen was panned (fallback: at the
  // remembered cursor cell).
  void (*cursorReplace)();
  // The remembered cursor shape of the screen output (fallback: 0).
  int (*cursorShape)();
  // The frame menu bar's translation of a menu command (fallback: unchanged, 0).
  int (*menuEvent)(GioEvent* ev, HostWnd wnd);
  // The information box and the configuration dialog (fallback: nothing).
  void (*infoBox)();
  void (*configDialog)(HostWnd owner);
  // The current module (0 main menu, 2 word processor) and the first byte of
  // the currency symbol (-1 none) for typed characters.
  int (*currentModule)();
  int (*currencyFirstByte)();
  // The program's timers: whether any is set, and running the due ones.
  int (*timersPending)();
  void (*timerPoll)();
  // Releasing the graphics fonts and the cached pictures at shutdown.
  void (*fontReleaseAll)();
  void (*pictureCacheFree)(int library);
  // The screen graphics driver's colour decoder: 16-bit red, green, blue of a
  // colour word of kind 1 or 2 (default: gioColourToRgb).
  void (*colourDecode)(uint32_t word, unsigned* red, unsigned* green, unsigned* blue);
  // The expression engine's runner of a callback record.
  int32_t (*callbackRun)(void* record);
  // The program is asked to end: by the window's close button (signal 0; it
  // asks as the Leave command asks) or by an ending signal (no question may
  // wait for an answer). Fallback: the close is ignored, a signal shuts down.
  void (*endRequest)(int signal);
  // Runs a command line given as text with the caller's flag (the command
  // language's runner of a text parameter); its result. Fallback: -1, nothing run.
  int (*runCommandText)(const char* text, int flag);
};

extern GioLaterHooks gioLater;

void gioLaterReset();
