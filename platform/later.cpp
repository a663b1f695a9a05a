// Fallbacks of the window layer's calls into later services: each does the
// least the layer needs until the owning service installs its own.
#include "platform/later.h"

#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/event.h"
#include "platform/scrfont.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/statusline.h"
#include "platform/window.h"

GioScrollBar* sbScreenH;
GioScrollBar* sbScreenV;

namespace {
int lateConfigInt(const char*, int dflt) { return dflt; }
const char* lateConfigText(const char*) { return ""; }
void lateConfigWriteInt(const char*, int) {}
const char* lateCommandLine() { return ""; }

// The cursor goes back to its remembered cell after the screen was panned.
void lateCursorReplace() { scrCursorPlace(0); }
void lateNothing() {}
int lateZero() { return 0; }
int lateNone() { return -1; }
int lateMenuEvent(GioEvent*, HostWnd) { return 0; }
void lateConfigDialog(HostWnd) {}
void latePictureCacheFree(int) {}

int32_t lateCallbackRun(void*) { return 0; }
void lateEndRequest(int signal) {
  if (signal) gioShutdown(0);
}
int lateRunCommandText(const char*, int) { return -1; }


constexpr GioLaterHooks lateDefaults = {
    lateConfigInt,    lateConfigText, lateConfigWriteInt, lateCommandLine,
    gioPaint,         sbLayout,       nullptr,            gioStatusLayout,
    sbFree,           sbSetPos,       lateCursorReplace,  lateZero,
    lateMenuEvent,    lateNothing,    lateConfigDialog,   lateZero,
    lateNone,         lateZero,       lateNothing,        fontReleaseAll,
    latePictureCacheFree, gioColourToRgb, lateCallbackRun, lateEndRequest,
    lateRunCommandText,
};
}  // namespace

GioLaterHooks gioLater = lateDefaults;

void gioLaterReset() { gioLater = lateDefaults; }
