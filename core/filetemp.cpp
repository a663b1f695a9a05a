// The temporary folder: one folder of this user's own for every file the
// program keeps for a moment (handed-over documents, listings to view). Other
// users can neither read it nor put anything into it, so no file there can be
// swapped or read behind the program's back; a folder in its place that is a
// link, belongs to someone else or is open to others is refused, never used.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cp1252.h"
#include "core/file.h"
#include "core/sys.h"

namespace {

// The length of a folder's text without its trailing "/"s.
int tempBaseLength(const char* base) {
  size_t n = std::strlen(base);
  while (n > 1 && base[n - 1] == '/') --n;
  return n == 1 ? 0 : static_cast<int>(n);  // the root: "/korvelune..."
}

// The folder's host (UTF-8) path without the final "/"; 0 when it does not fit.
// Only an absolute folder in a variable counts.
int tempHostPath(char* out, size_t size) {
  const char* runtime = sysGetEnv("XDG_RUNTIME_DIR");
  int n;
  if (runtime && runtime[0] == '/') {
    n = std::snprintf(out, size, "%.*s/korvelune", tempBaseLength(runtime), runtime);
  } else {
    const char* tmp = sysGetEnv("TMPDIR");
    if (!tmp || tmp[0] != '/') tmp = "/tmp";
    n = std::snprintf(out, size, "%.*s/korvelune-%u", tempBaseLength(tmp), tmp, static_cast<unsigned>(getuid()));
  }
  return n > 0 && static_cast<size_t>(n) < size;
}

// The host path in the program's 8-bit form with a final "/"; 0 when it has a
// character the code page lacks (it would not name the same folder again).
int tempNarrow(const char* host, char* out, int size) {
  char back[4 * FILE_PATH_MAX];
  int n = cpFromUtf8(host, out, size - 1);
  if (n < 0 || cpToUtf8(out, back, sizeof back) < 0 || std::strcmp(back, host) != 0) return 0;
  out[n] = '/';
  out[n + 1] = '\0';
  return 1;
}

// 1 when host names a folder of this user, not a link, closed to others.
int tempFolderSound(const char* host) {
  struct stat st{};
  if (lstat(host, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

int tempFail(char* out, int size) {
  if (out && size > 0) out[0] = '\0';
  fileUp.message(FILE_MSG_TEMP, FMSG_ERROR, nullptr);
  return 0;
}

}  // namespace

int fileTempPath(char* out, int size) {
  char host[4 * FILE_PATH_MAX];
  if (!out || size <= 1 || !tempHostPath(host, sizeof host) || !tempNarrow(host, out, size)) {
    if (out && size > 0) out[0] = '\0';
    return 0;
  }
  return 1;
}

int fileTempDir(char* out, int size) {
  char host[4 * FILE_PATH_MAX];
  if (!out || size <= 1 || !tempHostPath(host, sizeof host)) return tempFail(out, size);
  // mkdir makes it closed to others whatever the umask adds; an existing one
  // (or anything else of that name) is checked as it stands.
  if (mkdir(host, 0700) != 0 && errno != EEXIST) return tempFail(out, size);
  if (!tempFolderSound(host) || !tempNarrow(host, out, size)) return tempFail(out, size);
  return 1;
}

int fileTempCreate(const char* stem, const char* ext, char* path, int size) {
  char dir[FILE_PATH_MAX];
  if (!fileTempDir(dir, sizeof dir)) {
    if (path && size > 0) path[0] = '\0';
    return -1;
  }
  if (!stem) stem = "";
  if (!ext) ext = "";
  // The host form: mkstemps opens with O_CREAT | O_EXCL and mode 0600.
  char name[4 * FILE_PATH_MAX], host[4 * FILE_PATH_MAX];
  int n = std::snprintf(name, sizeof name, "%s%sXXXXXX%s", dir, stem, ext);
  int fd = -1;
  if (n > 0 && n < FILE_PATH_MAX && n < size && cpToUtf8(name, host, sizeof host) >= 0) {
    fd = mkstemps(host, static_cast<int>(std::strlen(ext)));
    if (fd >= 0 && cpFromUtf8(host, path, size) < 0) {
      unlink(host);
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    tempFail(path, size);
    return -1;
  }
  return fd;
}

int fileInTempDir(const char* path) {
  char dir[FILE_PATH_MAX];
  if (!path || !fileTempPath(dir, sizeof dir)) return 0;
  size_t n = std::strlen(dir);
  if (std::strncmp(path, dir, n) != 0) return 0;
  const char* name = path + n;
  if (!*name || std::strchr(name, '/') || std::strchr(name, '\\') || !std::strcmp(name, ".") ||
      !std::strcmp(name, ".."))
    return 0;
  char host[4 * FILE_PATH_MAX], dirHost[4 * FILE_PATH_MAX];
  if (cpToUtf8(path, host, sizeof host) < 0 || cpToUtf8(dir, dirHost, sizeof dirHost) < 0) return 0;
  dirHost[std::strlen(dirHost) - 1] = '\0';
  struct stat st{};
  return tempFolderSound(dirHost) && lstat(host, &st) == 0 && S_ISREG(st.st_mode);
}

int fileTempDirRemove() {
  char host[4 * FILE_PATH_MAX];
  if (!tempHostPath(host, sizeof host)) return 0;
  struct stat st{};
  if (lstat(host, &st) != 0) return errno == ENOENT;
  // Only our own sound folder: a link or someone else's folder is left alone.
  if (!tempFolderSound(host)) return 0;
  return rmdir(host) == 0;
}
