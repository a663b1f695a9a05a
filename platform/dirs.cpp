// Linux form of the operating-system calls under the file services and of the
// shell escape. A command text reaches /bin/sh whole, as the one argument of
// -c: a text over the limit is refused, never cut, since a cut command can be a
// different command.
#include "platform/dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/proc.h"
#include "core/sys.h"

enum { DIRS_HOST_MAX = 4 * FILE_PATH_MAX };

// ---- Hooks ----

static int dhByteNone() { return 0; }
static const char* dhTextNone() { return ""; }
static int dhYes() { return 1; }
static int dhNo() { return 0; }
static void dhMessage(int number, const char* arg) {
  std::fprintf(stderr, "message %d%s%s\n", number, arg ? ": " : "", arg ? arg : "");
}
static void dhNothing() {}

static constexpr DirsHooks dirsHooksFallback = {dhByteNone, dhTextNone, dhYes, dhNo, dhMessage, dhNo, dhNothing};
DirsHooks dirsHooks = dirsHooksFallback;
void dirsHooksReset() { dirsHooks = dirsHooksFallback; }

// ---- Error mapping: the host's error of the last failed call to fileStatus ----

static const struct {
  int err;
  int32_t status;
  int suppress;  // the next retry question is skipped once
} dirsErrMap[] = {
    {EBADF, FST_SYS + (12 << 8), 1},   // bad handle
    {ENOMEDIUM, FST_SYS + (15 << 8), 0},  // medium gone
    {ESTALE, FST_SYS + (15 << 8), 0},     // network file gone
    {ENOSPC, FST_FULL, 0},             // short write: the disk is full
    {EDQUOT, FST_FULL, 0},
    {EFBIG, FST_FULL, 0},
};

static void dirsMapError() {
  for (const auto& m : dirsErrMap) {
    if (m.err == sysLastError) {
      fileStatus = m.status;
      if (m.suppress) fileRetrySuppress = 1;
      return;
    }
  }
}

// ---- Folder listings and names ----

SysDir* sysOpenDir(const char* folder) { return findDirOpen(folder); }
const SysDirEntry* sysReadDir(SysDir* d) { return findDirRead(d); }
void sysCloseDir(SysDir* d) { findDirClose(d); }

// The kind of path: S_IFDIR, S_IFREG ... or 0 when it does not exist.
static unsigned dirsKind(const char* path) {
  char host[DIRS_HOST_MAX];
  struct stat st;
  if (sysHostName(path, host, sizeof host, 1) != 0 || stat(host, &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

int sysIsFolder(const char* path) {
  size_t n = std::strlen(path);
  if (n > SYS_PATH_MAX - 1) return 0;
  char tmp[SYS_PATH_MAX];
  std::memcpy(tmp, path, n + 1);
  if (n > 1 && (tmp[n - 1] == '/' || tmp[n - 1] == '\\')) tmp[n - 1] = '\0';
  return dirsKind(tmp) == S_IFDIR;
}

int sysIsFile(const char* path) { return dirsKind(path) == S_IFREG; }

int sysRenameChecked(const char* oldName, const char* newName) {
  if (sysRename(oldName, newName) == 0) return 0;
  dirsMapError();
  return sysLastError == ENOMEM ? 1 : sysLastError ? sysLastError : 1;
}

// ---- Region locks ----
// Open-file-description locks on the record's descriptor: every holder of the
// same FileRec shares them, and another descriptor or process conflicts as
// another user does. Write locks, or read locks on a read-only descriptor.

static int dirsRegionSet(FileRegion* r, short type) {
  FileRec* f = r->file;
  if (!multiUserMode || !f || (f->flags & FILE_NO_LOCKS)) return 1;
  if (!(f->flags & FILE_OPEN) || r->offset < 0 || r->length < 0) {
    fileStatus = FST_FAIL;
    return 0;
  }
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = r->offset;
  fl.l_len = r->length;  // 0: to the largest offset
  if (fcntl(f->handle, F_OFD_SETLK, &fl) == 0) return 1;
  fileStatus = errno == EAGAIN || errno == EACCES ? FST_LOCK : FST_FAIL;
  return 0;
}

int sysLockRegion(FileRegion* r) {
  FileRec* f = r->file;
  short type = f && !(f->mode & (SYS_O_WRONLY | SYS_O_RDWR)) ? F_RDLCK : F_WRLCK;
  return dirsRegionSet(r, type);
}

int sysUnlockRegion(FileRegion* r) { return dirsRegionSet(r, F_UNLCK); }

int sysHoldRegion(FileRegion* r) { return dirsRegionSet(r, F_RDLCK); }

// ---- Transactions: none is begun ----

int sysTransBegin() { return 0; }
int sysTransCommit(int value) { return value; }
int sysTransAbort(int value) { return value; }

// ---- Disks ----

int sysDiskFullCheck(FileRec* f) {
  char dir[FILE_PATH_MAX], host[DIRS_HOST_MAX];
  fileGetDir(dir, f);
  struct statvfs vs;
  if (sysHostName(dir[0] ? dir : ".", host, sizeof host, 1) != 0 || statvfs(host, &vs) != 0) return 0;
  return vs.f_bavail == 0 ? 1 : 0;
}

int sysGetDrive() { return 0; }

int sysGetDriveDir(int, char* buf, int size) {
  if (size < 2) return 1;
  sysGetCwd(buf, size - 1);
  size_t n = std::strlen(buf);
  if (!n || buf[n - 1] != '/') std::memcpy(buf + n, "/", 2);
  return 1;
}

static unsigned dirsHexValue(uint8_t c) {
  if (chrDigitValue && chrClassTable) return (chrClassTable[c] & CHR_XDIGIT) ? chrDigitValue[c] : 16;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

uint32_t strScanHex(const char* text) {
  while (*text == ' ') ++text;
  uint32_t v = 0;
  for (unsigned d; (d = dirsHexValue(static_cast<uint8_t>(*text))) < 16; ++text) v = v * 16 + d;
  return v;
}

// ---- Files by name and by handle ----

int sysSetFileSize(long size, FileRec* f) {
  if (size < 0 || sysTruncate(f->handle, size) != 0) {
    dirsMapError();
    return 0;
  }
  return 1;
}

int sysCreateTemp(char* buf, int) {
  char prefix[FILE_PATH_MAX];
  nstrncpy(prefix, buf, FILE_PATH_MAX - 1);
  unsigned t = static_cast<unsigned>(std::time(nullptr));
  for (unsigned i = 0; i < 1000; ++i) {
    char name[FILE_PATH_MAX + 16];
    int n = std::snprintf(name, sizeof name, "%s%08x.TMP", prefix, t + i);
    if (n >= FILE_PATH_MAX) return -1;
    int h = sysOpen(name, SYS_O_RDWR | SYS_O_CREAT | SYS_O_EXCL | SYS_O_NOINHERIT);
    if (h >= 0) {
      std::memcpy(buf, name, static_cast<size_t>(n) + 1);
      return h;
    }
    if (sysLastError != EEXIST) break;  // taken: try the next number
  }
  dirsMapError();
  return -1;
}

int sysCreateFile(const char* name, int) {
  int h = sysOpen(name, SYS_O_RDWR | SYS_O_CREAT | SYS_O_TRUNC | SYS_O_NOINHERIT);
  if (h < 0) dirsMapError();
  return h;
}

int sysOpenMode(const char* name, unsigned mode) {
  int h = sysOpen(name, static_cast<int>(mode & 0x30B) | SYS_O_NOINHERIT);
  if (h < 0) dirsMapError();
  return h;
}

int sysWriteChecked(int h, const void* buf, int count) {
  int r = sysWrite(h, buf, count);
  if (r == count) return r;
  dirsMapError();
  return -1;
}

int sysReadChecked(int h, void* buf, int count) {
  int r = sysRead(h, buf, count);
  if (r < 0) {
    dirsMapError();
    return -1;
  }
  if (r < count && fileStatus == FST_OK) fileStatus = FST_END;
  return r;
}

int sysCloseChecked(int h) {
  int r = sysClose(h);
  if (r != 0) dirsMapError();
  return r;
}

long sysLseekChecked(int h, long offset, int origin) {
  long r = sysLseek(h, offset, origin);
  if (r < 0) dirsMapError();
  return r;
}

int sysMkdirChecked(const char* folder) { return sysMkdir(folder); }
int sysRmdirChecked(const char* folder) { return sysRmdir(folder); }

int sysCommit(int h) {
  if (fsync(h) == 0) return 0;
  sysLastError = errno;
  dirsMapError();
  return -1;
}

int sysInUse(const char* name) {
  int h = sysOpen(name, SYS_O_RDWR | SYS_O_NOINHERIT);
  if (h < 0) return 1;
  int refused = ndvClassLock(h, FM_RW_EXCL) == 1;  // another holder's lock
  sysClose(h);
  return refused;
}

int sysLockTest(const char*) { return 0; }

uint32_t sysHandleCounter;

uint32_t sysNextHandle() {
  if (++sysHandleCounter == 0) sysHandleCounter = 1;
  return sysHandleCounter;
}

int sysKeepFileMode(const char* path, int h) {
  char host[DIRS_HOST_MAX];
  struct stat st;
  if (sysHostName(path, host, sizeof host, 1) != 0 || stat(host, &st) != 0) return 1;
  return fchmod(h, st.st_mode & 07777) == 0 ? 1 : 0;
}

// ---- Shell escape ----

int sysShellEscape() {
  int flag = dirsHooks.paramByte();
  const char* text = flag ? dirsHooks.paramText() : nullptr;
  return sysShellRun(text);
}

int sysShellRun(const char* text) {
  if (!dirsHooks.shellAllowed() && !dirsHooks.procRunning()) {
    dirsHooks.message(SHELL_MSG_NOT_ALLOWED, nullptr);
    return 0;
  }
  if (text && std::strlen(text) > SHELL_TEXT_MAX) {
    dirsHooks.message(SHELL_MSG_TOO_LONG, nullptr);
    return 0;
  }
  const char* argv[3] = {"/bin/sh", "-c", text};
  int wait = dirsHooks.screenLeave();
  if (!text && !wait) {
    // A shell of its own needs a terminal to talk to; without one handed
    // over it would sit on our standard input.
    dirsHooks.screenBack();
    dirsHooks.message(SHELL_MSG_CANNOT_RUN, nullptr);
    return 0;
  }
  long pid = procStart(argv, text ? 3 : 1);
  if (pid > 0 && wait) {
    int status;
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
  }
  dirsHooks.screenBack();
  if (pid <= 0) {
    dirsHooks.message(SHELL_MSG_CANNOT_RUN, text);
    return 0;
  }
  return 1;
}
