// Fallbacks of the window layer's calls into later services: each does the
// least the layer needs until the owning service installs its own.
#include "platform/later.h"

#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/event.h"
#include "platform/scrfont.h"
#include "platform/scrollbar.h"
#include "platform/window.h"

GioScrollBar* sbScreenH;
GioScrollBar* sbScreenV;

namespace {
int lateConfigInt(const char*, int dflt) { return dflt; }
const char* lateConfigText(const char*) { return ""; }
void lateConfigWriteInt(const char*, int) {}
const char* lateCommandLine() { return ""; }

void lateSbFree(GioScrollBar*) {}
GioScrollBar* lateSbSetPos(GioScrollBar* bar, int position, int maximum) {
  if (!bar) return bar;
  if (maximum < 1) maximum = 1;
  if (position < 0) position = 0;
  if (position > maximum) position = maximum;
  bar->maximum = maximum;
  bar->position = position;
  return bar;
}
void lateNothing() {}
int lateZero() { return 0; }
int lateNone() { return -1; }
int lateMenuEvent(GioEvent*, HostWnd) { return 0; }
void lateConfigDialog(HostWnd) {}
void latePictureCacheFree(int) {}

int32_t lateCallbackRun(void*) { return 0; }


constexpr GioLaterHooks lateDefaults = {
    lateConfigInt,    lateConfigText, lateConfigWriteInt, lateCommandLine,
    gioPaint,         nullptr,        nullptr,            nullptr,
    lateSbFree,       lateSbSetPos,   lateNothing,        lateZero,
    lateMenuEvent,    lateNothing,    lateConfigDialog,   lateZero,
    lateNone,         lateZero,       lateNothing,        fontReleaseAll,
    latePictureCacheFree, gioColourToRgb, lateCallbackRun,
};
}  // namespace

GioLaterHooks gioLater = lateDefaults;

void gioLaterReset() { gioLater = lateDefaults; }
