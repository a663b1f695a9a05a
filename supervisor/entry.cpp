// Program entry and the command-line splitter. The shell already split the
// arguments; they are joined again and split by the program's own rules, so
// "-a" commands keep their quote characters exactly as the supervisor expects.
#include "supervisor/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cp1252.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "supervisor/startup.h"
#include "supervisor/base/state.h"


std::string entryJoinArgs(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    const char* a = argv[i];
    // A name with blanks is wrapped in quotes to stay one argument. A start
    // command ("-a...") and a text that holds quotes of its own are command
    // text: they go in as they stand, or their quotes would end the wrapping.
    bool command = a[0] == '-' && (a[1] == 'A' || a[1] == 'a');
    bool wrap = !command && std::strchr(a, '"') == nullptr && (*a == '\0' || std::strchr(a, ' ') != nullptr);
    if (wrap) line += '"';
    line += a;
    if (wrap) line += '"';
  }
  return line;
}

int entrySplit(const char* line, char** argv) {
  int index = 1;
  bool literal = false;
  const char* p = line;
  while (*p && index < ENTRY_MAX_ARGS) {
    while (*p == ' ') ++p;
    if (!*p) break;
    bool quoted = false;
    if (*p == '"' && !literal) {
      quoted = true;
      ++p;
    }
    const char* end = p;
    while (*end && *end != (quoted ? '"' : ' ')) ++end;
    size_t len = static_cast<size_t>(end - p);
    char* arg = static_cast<char*>(std::malloc(len + 1));
    if (!arg) return -1;
    std::memcpy(arg, p, len);
    arg[len] = '\0';
    if (arg[0] == '-' && (arg[1] == 'A' || arg[1] == 'a')) literal = true;
    argv[index++] = arg;
    p = end;
    if (quoted && *p == '"') ++p;
  }
  argv[index] = nullptr;
  return index - 1;
}

int entryPickModule(int argc, char** argv) {
  bool skip = false;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* a = argv[i];
    if (!skip) {
      switch (a[0]) {
        case 'S': case 's': return 1;
        case 'W': case 'w': return 2;
        case 'D': case 'd': return 3;
        case 'C': case 'c': return 4;
        default: break;
      }
    }
    if (a[0] == '"') skip = true;
    size_t n = std::strlen(a);
    if (n > 0 && a[n - 1] == '"') skip = false;
  }
  return 0;
}

// The argument vector lives as long as the program: start-up and the modules
// keep pointers into it.
static char* entryArgv[ENTRY_MAX_ARGS + 1];
static char entryArg0[256];
static std::string entryLine;

static const char* entryCommandLine() { return entryLine.c_str(); }

// The return point: whatever ends the platform layer ends the process here,
// with the code it was given (0 after an orderly end, 1 after a fatal error).
[[noreturn]] static void entryLeave(int code) { hostExit(code); }

int korveMain(int argc, char** argv) {
  if (hostInit() == HOST_BACKEND_NONE) return 1;  // the host said why on stderr
  // Without its window classes the program cannot show anything: a failure.
  if (!gioRegisterClasses(nullptr)) return 1;
  GioExitPoint exitPoint{entryLeave};
  if (!gioAppCreate(nullptr, 1, &exitPoint)) return 1;

  entryLine = entryJoinArgs(argc, argv);
  gioLater.commandLine = entryCommandLine;
  int n = entrySplit(entryLine.c_str(), entryArgv);
  if (n < 0) return 1;

  char exe[sizeof entryArg0];
  if (!hostExePath(exe, sizeof exe) || cpFromUtf8(exe, entryArg0, sizeof entryArg0) < 0) {
    // No name of the program: its folder is unknown; the shell's name is next best.
    std::snprintf(entryArg0, sizeof entryArg0, "%s", argc > 0 && argv[0] ? argv[0] : "");
  }
  entryArgv[0] = entryArg0;
  int count = n + 1;
  superModule = static_cast<int16_t>(entryPickModule(count, entryArgv));
  superMain(count, entryArgv);
}
