/*
 * Changes the calling process's own environment, so tests call it after fork().
 */
#include "child_support.h"

#include <cstdlib>

void appChildEnv(const std::string& base) {
  setenv("KORVE_DISPLAY", "headless", 1);
  setenv("KORVE_INPUT", (base + "/keys.txt").c_str(), 1);
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  // An inherited value would otherwise remain.
  unsetenv("KORVE_SCREEN");
}
