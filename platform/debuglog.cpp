// The debug log writes nothing: its open never yields a log, so every call
// asks again and returns. The assertion failure shows its box through the host
// and ends the process with -1.
#include "platform/debuglog.h"

#include "host/host.h"

#include <cstdio>
#include <cstdlib>

namespace {
void* logOpen;                 // the open log: never one here
const char* logProgramName;
void* logInstance;

// Asks for the log named "Main"; nothing on this system.
void* logAsk(const char*) { return nullptr; }
}  // namespace

void gioDebugLog(const char* format, ...) {
  (void)format;
  if (!logOpen) logOpen = logAsk("Main");
}

void gioDebugLogTo(void* log, const char* format, ...) {
  (void)log;
  (void)format;
}

void gioDebugLogClose() { logOpen = nullptr; }

void gioDebugLogName(const char* name, void* instance) {
  logProgramName = name;
  logInstance = instance;
}

void gioAssertFail(const char* expr, const char* file, int line) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s FILE: %s LINE: %d", expr ? expr : "", file ? file : "", line);
  hostMessageBox(0, text, "Assertion Failed", HOST_MB_OK | HOST_MB_ICONSTOP);
  std::exit(-1);
}
