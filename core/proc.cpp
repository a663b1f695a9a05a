// Process start with an argument vector (posix_spawnp, no shell) and the process
// functions of the expression language. The child keeps only standard input,
// output and error of our descriptors; the ones it ends with are reaped here.
#include "core/proc.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

static int procHostTextFallback(const char* text, char* out, size_t size) {
  size_t n = std::strlen(text);
  if (n >= size) return -1;
  std::memcpy(out, text, n + 1);
  return static_cast<int>(n);
}

int (*procHostText)(const char* text, char* out, size_t size) = procHostTextFallback;

void procHooksReset() { procHostText = procHostTextFallback; }

// Children started here and not yet reaped. With more running at once, the
// surplus are not tracked and stay zombies until the program ends.
static pid_t procChildren[64];
static int procChildCount;

int procReap() {
  int kept = 0;
  for (int i = 0; i < procChildCount; ++i) {
    pid_t r = waitpid(procChildren[i], nullptr, WNOHANG);
    if (r == 0) procChildren[kept++] = procChildren[i];  // still running; gone or not ours: dropped
  }
  procChildCount = kept;
  return kept;
}

// Signals whose ignored or caught state must not pass to the started program.
static const int procDefaultSignals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTSTP};

// Starts the program and answers its id, or -1; the caller tracks or waits.
// convert passes each text through procHostText; without it the bytes go as
// they are (texts that came from the system itself).
static pid_t procSpawn(const char* const* texts, int count, bool convert = true) {
  if (!texts || count < 1 || count > 255 || !texts[0] || !texts[0][0]) return -1;
  size_t line = 0;
  for (int i = 0; i < count; ++i) {
    if (!texts[i]) return -1;
    line += std::strlen(texts[i]) + (i ? 1 : 0);
    if (line > PROC_LINE_MAX) return -1;
  }
  // Each text in the system's form, one after another in one block.
  char block[4 * (PROC_LINE_MAX + 1) + 256];
  char* argv[256];
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    int n;
    if (convert) {
      n = procHostText(texts[i], block + used, sizeof block - used);
    } else {
      n = static_cast<int>(std::strlen(texts[i]));
      if (static_cast<size_t>(n) >= sizeof block - used) return -1;
      std::memcpy(block + used, texts[i], static_cast<size_t>(n) + 1);
    }
    if (n < 0) return -1;
    argv[i] = block + used;
    used += static_cast<size_t>(n) + 1;
  }
  argv[count] = nullptr;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none, dflt;
  sigemptyset(&none);
  sigemptyset(&dflt);
  for (int s : procDefaultSignals) sigaddset(&dflt, s);
  pid_t pid = -1;
  int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &dflt);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

long procStart(const char* const* texts, int count) {
  procReap();
  pid_t pid = procSpawn(texts, count);
  if (pid < 0) return -1;
  if (procChildCount < static_cast<int>(sizeof procChildren / sizeof procChildren[0]))
    procChildren[procChildCount++] = pid;
  return pid;
}

int procRunWait(const char* const* texts, int count) { return procRunWaitAs(texts, count, 1); }

int procRunWaitAs(const char* const* texts, int count, int convert) {
  pid_t pid = procSpawn(texts, count, convert != 0);
  if (pid < 0) return -1;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int procExprFunc(int code, const StubArg* args, int count, StubResult* out) {
  switch (code) {
    case 212:  // process queries the system does not offer here
    case 213:
    case 214:
      stubSetNumber(out, -1);
      return 1;
    case 215: {  // start a program: its name, then its arguments, all texts
      stubSetNumber(out, -1);
      if (!args || count < 1 || count > 255) return 1;
      const char* texts[255];
      for (int i = 0; i < count; ++i) {
        if (args[i].kind != STUB_ARG_TEXT || !args[i].text) return 1;
        texts[i] = args[i].text;
      }
      stubSetNumber(out, static_cast<double>(procStart(texts, count)));
      return 1;
    }
  }
  return 0;
}
