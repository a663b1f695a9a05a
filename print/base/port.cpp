// The job's output port. The bytes of a file or spooler job collect in a
// buffer and, past it, in a temporary file of the private temporary folder,
// made only when needed (a job cancelled or refused while it fits the buffer
// never touches the disk); a character device takes each byte as it comes.
// The spooler is started with an argument array and waited for: a queue name
// is one argument of its own, never text for a shell. Without an "lp" on the
// search path nothing is started: a terminal's print requests can close a
// job every few kilobytes.
#include "print/base/port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cp1252.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/proc.h"
#include "core/sys.h"
#include "core/textcodec.h"
#include "print/base/printer.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"

namespace {

enum PortKind : int { PORT_NONE, PORT_FILE, PORT_SPOOL, PORT_DEVICE };
enum : int { PORT_BUFFER = 1 << 16, PORT_NAME_MAX = 512 };

struct PortState {
  PortKind kind;
  int fd;
  int failed;
  int raw;
  int used;
  int tempRefused;               // the temporary file could not be made (35045 shown)
  char temp[4 * FILE_PATH_MAX];  // the temporary file (file and spooler jobs), once made; the system's form
  char dest[PORT_NAME_MAX];      // the path (file and device jobs)
  char queue[PORT_NAME_MAX];     // the spooler queue, empty for the default
  unsigned char buffer[PORT_BUFFER];
};
PortState port{PORT_NONE, -1, 0, 0, 0, 0, {}, {}, {}, {}};

int portWriteAll(int fd, const unsigned char* p, int n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += w;
    n -= static_cast<int>(w);
  }
  return 1;
}

void portFail() {
  port.failed = 1;
  prAbortFlag = 1;
}

// The job's temporary file, made at the first need; 0 when it cannot be
// made (35045 shown). It is kept in the program's list of temporary files,
// so a program ended in the middle of a job (SIGTERM, SIGHUP) removes it.
int portTempOpen() {
  if (port.fd >= 0) return 1;
  char name[FILE_PATH_MAX];
  port.fd = fileTempCreate("job", ".prn", name, sizeof name);
  if (port.fd >= 0 && cpToUtf8(name, port.temp, sizeof port.temp) >= 0) {
    sysTempKeep(port.temp);
    return 1;
  }
  if (port.fd >= 0) {
    ::close(port.fd);
    port.fd = -1;
  }
  port.temp[0] = '\0';
  port.tempRefused = 1;
  return 0;
}

// The temporary file is gone (removed, or put in place under another name).
void portTempGone() {
  sysTempDrop(port.temp);
  port.temp[0] = '\0';
}

void portTempRemove() {
  if (port.temp[0]) ::unlink(port.temp);
  portTempGone();
}

void portFlush() {
  if (port.used > 0 && !port.failed && (!portTempOpen() || !portWriteAll(port.fd, port.buffer, port.used))) portFail();
  port.used = 0;
}

// Drops the temporary file, if one was made.
void portTempDrop() {
  if (port.fd >= 0) ::close(port.fd);
  port.fd = -1;
  portTempRemove();
}

// Whether an "lp" program is there to start, looked for as the start looks
// for it: each folder of PATH in turn (an empty entry the working folder),
// the system's folders when PATH is not set.
bool portSpoolerThere() {
  const char* path = std::getenv("PATH");
  const char* p = path ? path : "/bin:/usr/bin";
  char candidate[PORT_NAME_MAX + 8];
  for (;;) {
    const char* end = std::strchr(p, ':');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n < PORT_NAME_MAX) {
      if (n == 0)
        std::snprintf(candidate, sizeof candidate, "./lp");
      else
        std::snprintf(candidate, sizeof candidate, "%.*s/lp", static_cast<int>(n), p);
      struct stat st{};
      if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate, X_OK) == 0) return true;
    }
    if (!end) return false;
    p = end + 1;
  }
}

void portReset() {
  if (port.fd >= 0) ::close(port.fd);
  port.kind = PORT_NONE;
  port.fd = -1;
  port.failed = port.used = port.raw = port.tempRefused = 0;
  port.temp[0] = port.dest[0] = port.queue[0] = '\0';
}

int portCopyName(char* out, const char* text) {
  size_t n = std::strlen(text);
  if (n >= PORT_NAME_MAX) return 0;
  std::memcpy(out, text, n + 1);
  return 1;
}

// The mode a delivered file takes: the file's it replaces, else a new
// file's (0666 less the umask); the temporary file itself is private.
mode_t portDeliveredMode(const char* dest) {
  struct stat st{};
  if (::stat(dest, &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The finished temporary file in place of dest: renamed when both lie on one
// file system, else copied into a new file beside dest that is then renamed.
int portPutInPlace(const char* temp, const char* dest) {
  const mode_t mode = portDeliveredMode(dest);
  if (::chmod(temp, mode) == 0 && ::rename(temp, dest) == 0) return 1;
  if (errno != EXDEV) return 0;
  char beside[PORT_NAME_MAX + 16];
  std::snprintf(beside, sizeof beside, "%s.XXXXXX", dest);
  int out = ::mkstemp(beside);
  if (out < 0) return 0;
  int in = ::open(temp, O_RDONLY | O_CLOEXEC);
  int ok = in >= 0;
  unsigned char block[PORT_BUFFER];
  while (ok) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = portWriteAll(out, block, static_cast<int>(n));
  }
  if (in >= 0) ::close(in);
  if (ok) ::fchmod(out, mode);
  ok = ::close(out) == 0 && ok;
  if (ok && ::rename(beside, dest) == 0) {
    ::unlink(temp);
    return 1;
  }
  ::unlink(beside);
  return 0;
}

// The port that cannot be opened or written, with its name.
void portErrorNamed(const char* name) {
  char format[256];
  msgGetText(PR_MSG_PORT, format, sizeof format);
  msgErrorf(format, name);
}

}  // namespace

extern char** environ;

namespace {

// Milliseconds of the system's monotonic clock: an outside program's time
// passes in real time, whatever clock the program's own waits run on.
uint32_t portMonoMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// What a program writes to its standard output, started with an argument
// array (found on the PATH) and its input and errors on /dev/null; "" when it
// cannot be started or ends in failure. At most 64 KiB are kept. The program
// runs in a process group of its own and gets until the deadline (a tick of
// the monotonic clock); past it the group is killed and *late is set, so a
// spooler that never answers cannot hold the program.
std::string portCapture(const char* const* argv, uint32_t deadline, bool* late) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  bool killed = false;
  if (started == 0) {
    char buf[4096];
    for (;;) {
      const int32_t left = static_cast<int32_t>(deadline - portMonoMs());
      if (left <= 0) {
        ::kill(-pid, SIGKILL);
        killed = true;
        break;
      }
      pollfd p{fds[0], POLLIN, 0};
      const int ready = ::poll(&p, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;  // the deadline is looked at again
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        if (out.size() < 65536) out.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  ::close(fds[0]);
  if (started != 0) return "";
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (r == 0) {
      // The output is closed but the program has not ended: it has until the
      // deadline like the rest.
      if (static_cast<int32_t>(deadline - portMonoMs()) <= 0) {
        ::kill(-pid, SIGKILL);
        killed = true;
      } else {
        ::usleep(10000);
      }
    }
  }
  if (killed && late) *late = true;
  return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

}  // namespace

int prSpoolerWaitMs = 3000;

std::vector<std::string> prSpoolerQueues(int* answer) {
  static const char* const listArgs[] = {"lpstat", "-e", nullptr};
  static const char* const defaultArgs[] = {"lpstat", "-d", nullptr};
  std::vector<std::string> queues;
  bool late = false;
  const uint32_t deadline = portMonoMs() + static_cast<uint32_t>(prSpoolerWaitMs);
  const std::string list = portCapture(listArgs, deadline, &late);
  if (answer) *answer = late ? PR_SPOOLER_LATE : PR_SPOOLER_ANSWERED;
  if (late) return queues;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(at, end - at);
    at = end + 1;
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    bool twice = false;
    for (const std::string& q : queues) twice = twice || q == name;
    if (!name.empty() && !twice) queues.push_back(name);
  }
  // "system default destination: NAME" (the words before the colon vary
  // with the language; the name follows the last ": ").
  std::string def = portCapture(defaultArgs, deadline, &late);
  if (late && answer) *answer = PR_SPOOLER_LATE;
  while (!def.empty() && (def.back() == '\n' || def.back() == '\r' || def.back() == ' ')) def.pop_back();
  const size_t colon = def.rfind(": ");
  if (colon != std::string::npos) {
    def = def.substr(colon + 2);
    for (size_t i = 0; i < queues.size(); ++i) {
      if (queues[i] != def) continue;
      queues.erase(queues.begin() + static_cast<long>(i));
      queues.insert(queues.begin(), def);
      break;
    }
  }
  return queues;
}

bool prQueueNameSound(const std::string& name, std::string* shown) {
  // Printable ASCII and well-formed UTF-8 go to the spooler as they are; a
  // control character (C0, DEL, or C1 written in UTF-8) or a byte that is no
  // part of a UTF-8 character makes the name unsound, and is shown escaped.
  bool sound = !name.empty();
  std::string text;
  auto escape = [&](unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    text += hex;
    sound = false;
  };
  const size_t n = name.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len && i + len <= n && tcDetect(name.data() + i, len) == TC_UTF8) {
      // One whole character: a C1 control (U+0080 to U+009F) is still a control.
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
      for (size_t k = 0; k < len; ++k) {
        if (c1) escape(static_cast<unsigned char>(name[i + k]));
        else text += name[i + k];
      }
      i += len;
      continue;
    }
    escape(c);
    ++i;
  }
  if (shown) *shown = text;
  return sound;
}

int prOutIsOpen() { return port.kind != PORT_NONE; }

int prOutOpen(const char* dest, int raw, const char* device) {
  if (prOutIsOpen()) prOutClose(0);
  portReset();
  if (!dest || !dest[0]) return msgError(FILE_MSG_TEMP), 0;
  port.raw = raw;
  if (std::strcmp(dest, "lp") == 0 || std::strncmp(dest, "lp:", 3) == 0) {
    const char* queue = dest[2] == ':' ? dest + 3 : "";
    if (!dest[2] && device && device[0] && std::strcmp(device, prnPlatformName()) != 0) queue = device;
    std::string shown;
    if (queue[0] && !prQueueNameSound(queue, &shown)) return portErrorNamed(("lp:" + shown).c_str()), 0;
    if (!portCopyName(port.queue, queue)) return msgError(FILE_MSG_TEMP), 0;
    port.kind = PORT_SPOOL;
  } else {
    if (!portCopyName(port.dest, dest)) return msgError(FILE_MSG_TEMP), 0;
    struct stat st{};
    if (::stat(dest, &st) == 0 && S_ISCHR(st.st_mode)) {
      port.fd = ::open(dest, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (port.fd < 0) {
        return portErrorNamed(dest), 0;
      }
      port.kind = PORT_DEVICE;
      return 1;
    }
    port.kind = PORT_FILE;
  }
  return 1;  // the temporary file is made when the bytes outgrow the buffer
}

void prOutByte(int byte) {
  if (!prOutIsOpen() || port.failed) {
    prAbortFlag = 1;
    return;
  }
  if (port.kind == PORT_DEVICE) {
    unsigned char b = static_cast<unsigned char>(byte);
    if (!portWriteAll(port.fd, &b, 1)) portFail();
    return;
  }
  port.buffer[port.used++] = static_cast<unsigned char>(byte);
  if (port.used == PORT_BUFFER) portFlush();
}

void prOutBytes(const uint8_t* bytes, int n) {
  if (n <= 0) return;
  if (!prOutIsOpen() || port.failed) {
    prAbortFlag = 1;
    return;
  }
  if (port.kind == PORT_DEVICE) {
    if (!portWriteAll(port.fd, bytes, n)) portFail();
    return;
  }
  while (n > 0 && !port.failed) {
    const int k = std::min(n, PORT_BUFFER - port.used);
    std::memcpy(port.buffer + port.used, bytes, static_cast<size_t>(k));
    port.used += k;
    bytes += k;
    n -= k;
    if (port.used == PORT_BUFFER) portFlush();
  }
}

int prOutClose(int deliver) {
  if (!prOutIsOpen()) return 0;
  int ok = 1;
  if (port.kind == PORT_DEVICE) {
    ok = !port.failed;
    if (deliver && port.failed) portErrorNamed(port.dest);
  } else if (!deliver || port.failed) {
    portTempDrop();
    ok = !deliver;
    if (deliver && !port.tempRefused) portErrorNamed(port.kind == PORT_FILE ? port.dest : "lp");
  } else if (port.kind == PORT_SPOOL && !portSpoolerThere()) {
    portTempDrop();
    msgError(PR_MSG_NO_SPOOLER);
    ok = 0;
  } else {
    if (!portTempOpen()) port.failed = 1;
    portFlush();
    if (port.fd >= 0 && ::close(port.fd) != 0) port.failed = 1;
    port.fd = -1;
    if (port.failed) {
      portTempRemove();
      ok = 0;
      if (!port.tempRefused) portErrorNamed(port.kind == PORT_FILE ? port.dest : "lp");
    } else if (port.kind == PORT_FILE) {
      ok = portPutInPlace(port.temp, port.dest);
      if (ok) {
        portTempGone();
      } else {
        portTempRemove();
        portErrorNamed(port.dest);
      }
    } else {
      const char* args[7];
      int n = 0;
      args[n++] = "lp";
      if (port.queue[0]) {
        args[n++] = "-d";
        args[n++] = port.queue;
      }
      if (port.raw) {
        args[n++] = "-o";
        args[n++] = "raw";
      }
      args[n++] = "--";
      args[n++] = port.temp;
      // The queue name is the spooler's own bytes and the path the
      // system's: both go unchanged.
      int status = procRunWaitAs(args, n, 0);
      portTempRemove();
      if (status != 0) {
        char format[256];
        msgGetText(PR_MSG_SPOOLER, format, sizeof format);
        msgErrorf(format, status);
        ok = 0;
      }
    }
  }
  portReset();
  return ok;
}
