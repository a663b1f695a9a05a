// Opens the headless backend with the program's main character window, as
// start-up makes it, for tests that draw: nothing from the environment's key
// script or screen file, the window layer's later hooks at their fallbacks
// unless a look gives its own (configuration and command line, which pick
// the plain or modern look). Call under ASSERT_NO_FATAL_FAILURE.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"

struct HeadlessLook {
  int (*configInt)(const char* key, int dflt);
  const char* (*configText)(const char* key);
  const char* (*commandLine)();
};

inline void headlessScreenOpen(const HeadlessLook* look, bool eventQueue) {
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  gioLaterReset();
  if (look) {
    gioLater.configInt = look->configInt;
    gioLater.configText = look->configText;
    gioLater.commandLine = look->commandLine;
  }
  ASSERT_EQ(gioAppCreate(nullptr, 1, nullptr), 1);
  gioRegisterClasses(nullptr);
  if (eventQueue) {
    ASSERT_EQ(evQueueInit(), 1);
  }
  scrInit();
}

// Undoes headlessScreenOpen: the screen state, the painter, the display, the
// event queue, the application and the backend.
inline void headlessScreenClose() {
  scrResetState();
  gioPaintReset();
  gioDisplayReset();
  evQueueFree();
  gioAppFree();
  gioLaterReset();
  hostShutdown();
}

// Types a key: a keyboard event into the event ring, at the top left cell of
// the current window, as the host delivers a key press.
inline void headlessTypeKey(int code) {
  GioEvent ev{};
  ev.code = code;
  ev.source = EV_SRC_KEYBOARD;
  ev.row = ev.col = 1;
  ev.window = gioCurrent;
  evPost(&ev);
}
