// A small program the terminal display's end-to-end test drives in tmux: it
// opens the display through the screen output, writes a title and a box of
// line graphics, and shows each event the window layer puts in the ring as
// its key code on row 10. "q" ends it in order; "!" ends it as a fatal error
// does (hostExit with 1, the display left open). With KORVE_ECHO_PID set it
// writes its process id there once the screen shows, for the signal tests.
// "s" hands the terminal over to a shell command as the shell escape does
// (KORVE_ECHO_SHELL is the command) and takes it back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {
const char* echoCommandLine() { return "-ob"; }  // the plain look

void echoBox() {
  const uint8_t* g = scrGraphChars;
  char top[21], mid[21], bottom[21];
  for (int i = 0; i < 20; ++i) top[i] = bottom[i] = static_cast<char>(g[GCH_HORZ]), mid[i] = ' ';
  top[0] = static_cast<char>(g[GCH_TOP_LEFT]), top[19] = static_cast<char>(g[GCH_TOP_RIGHT]);
  mid[0] = mid[19] = static_cast<char>(g[GCH_VERT]);
  bottom[0] = static_cast<char>(g[GCH_BOTTOM_LEFT]), bottom[19] = static_cast<char>(g[GCH_BOTTOM_RIGHT]);
  top[20] = mid[20] = bottom[20] = 0;
  scrPutString(top, 0x1F, 3, 1);
  scrPutString(mid, 0x1F, 4, 1);
  scrPutString(" caf\xE9 ", 0x1E, 4, 3);
  scrPutString(bottom, 0x1F, 5, 1);
}
}  // namespace

int main() {
  if (hostInit() == HOST_BACKEND_NONE) return 1;
  gioLaterReset();
  gioLater.commandLine = echoCommandLine;
  if (gioRegisterClasses(nullptr) != 1 || gioAppCreate(nullptr, 1, nullptr) != 1 || evQueueInit() != 1) return 1;
  scrInit();
  scrClearRows(1, scrScreenRows);
  scrPutString("Key echo: type keys, q ends", 0xF0, 1, 1);
  echoBox();
  scrPutString("bottom row", 0xF0, scrScreenRows, 1);
  if (const char* pidFile = getenv("KORVE_ECHO_PID")) {
    if (FILE* f = fopen(pidFile, "w")) {
      fprintf(f, "%d\n", static_cast<int>(getpid()));
      fclose(f);
    }
  }
  for (;;) {
    GioEvent ev{};
    evGet(&ev);
    if (ev.code == 'q') break;
    if (ev.code == '!') hostExit(1);
    if (ev.code == 's') {
      const char* cmd = getenv("KORVE_ECHO_SHELL");
      int handed = hostTerminalLeave();
      int rc = system(cmd ? cmd : "true");
      hostTerminalBack();
      char line[80];
      snprintf(line, sizeof line, "shell handed %d status %d", handed, rc);
      scrPutStringEol(line, 0xF0, 11, 1);
      continue;
    }
    char line[80];
    if (ev.code == 0xD030) snprintf(line, sizeof line, "resize %d x %d", ev.x, ev.y);
    else if (ev.source == 0) snprintf(line, sizeof line, "pointer %d at %d,%d", ev.code, ev.row, ev.col);
    else snprintf(line, sizeof line, "key %d", ev.code);
    scrPutStringEol(line, 0xF0, 10, 1);
  }
  gioDisplayReset();
  evQueueFree();
  gioAppFree();
  hostShutdown();
  return 0;
}

// Fontconfig keeps its configuration for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
