// Opens the headless backend with the program's main character window for a
// benchmark that draws: nothing from the environment's key script or screen
// file; the window layer's later hooks at their fallbacks except the command
// line and the configuration's numbers when given (they pick the look and the
// screen size). False when the backend or the window did not open.
#pragma once
#include <cstdlib>

#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"

inline bool benchHeadlessOpen(const char* (*commandLine)() = nullptr,
                              int (*configInt)(const char* key, int dflt) = nullptr) {
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS) return false;
  gioLaterReset();
  if (commandLine) gioLater.commandLine = commandLine;
  if (configInt) gioLater.configInt = configInt;
  if (gioAppCreate(nullptr, 1, nullptr) != 1) return false;
  gioRegisterClasses(nullptr);
  scrInit();
  return true;
}

// Undoes benchHeadlessOpen: the screen state, the painter, the display, the
// application, the later hooks and the backend.
inline void benchHeadlessClose() {
  scrResetState();
  gioPaintReset();
  gioDisplayReset();
  gioAppFree();
  gioLaterReset();
  hostShutdown();
}
