// The word processor of the in-process benchmarks on the headless screen:
// the program's wiring of the module (its display, status row and texts'
// upcalls), an 80 x 25 layout, no naps and no sound, and the keys from the
// given source.
#pragma once
#include <cstdlib>

#include "bench_headless.h"
#include "app/glue.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

inline void benchWpScreen(int (*keys)(int wait)) {
  benchHeadlessOpen();
  superLayoutFromScreen(80, 25);
  appWpInstall();
  keyUp.nap = [](int) {};
  keySource = keys;
  noiseSound = [](int) {};
}
