// The list of shutdown steps and the recovery copies a step writes. The list
// runs once whatever asks for it; from a signal the key reader answers every
// read with Escape, so a step that asks anyway gets its "no" at once and the
// program still ends. A recovery copy never replaces anything: it is created
// exclusively beside the document, and a name in use is skipped.
#include "supervisor/loop/shutdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cp1252.h"
#include "core/file.h"
#include "core/sys.h"
#include "supervisor/keys/key.h"

namespace {

SuperShutdownStep steps[SUPER_SHUTDOWN_STEPS];
int stepCount;
int ran;           // the list has run (or is running)
int fromSignalNow;  // the steps run from a signal

constexpr int kEscape = 763;
int escapeKey() { return kEscape; }
int escapeSource(int) { return kEscape; }

}  // namespace

int superShutdownAdd(SuperShutdownStep step) {
  if (!step) return 0;
  for (int i = 0; i < stepCount; ++i)
    if (steps[i] == step) return 1;
  if (stepCount >= SUPER_SHUTDOWN_STEPS) return 0;
  steps[stepCount++] = step;
  return 1;
}

void superShutdownRun(int fromSignal) {
  if (ran) return;
  ran = 1;
  int (*savedModule)() = keyModuleSource;
  int (*savedSource)(int) = keySource;
  if (fromSignal) {
    fromSignalNow = 1;
    keyPlayClear();
    keyModuleSource = escapeKey;
    keySource = escapeSource;
  }
  // A step may register another one: the count is read afresh.
  for (int i = 0; i < stepCount && i < SUPER_SHUTDOWN_STEPS; ++i) steps[i](fromSignal ? 1 : 0);
  if (fromSignal) {
    keyModuleSource = savedModule;
    keySource = savedSource;
    fromSignalNow = 0;
  }
}

int superShutdownFromSignal() { return fromSignalNow; }

void superShutdownReset() {
  for (SuperShutdownStep& s : steps) s = nullptr;
  stepCount = 0;
  ran = 0;
  fromSignalNow = 0;
}

int superRecoveryOpen(const char* doc, char* copy, int size) {
  if (copy && size > 0) copy[0] = '\0';
  if (!doc || !*doc || !copy || size <= 0) return -1;
  char host[4 * FILE_PATH_MAX];
  // The name as it is on disk (its letter case), ".save" after it.
  if (sysHostName(doc, host, sizeof host, 1) != 0) return -1;
  size_t base = std::strlen(host);
  for (int n = 0; n < SUPER_RECOVERY_TRIES; ++n) {
    char suffix[16];
    if (n == 0) std::snprintf(suffix, sizeof suffix, ".save");
    else std::snprintf(suffix, sizeof suffix, ".save%d", n);
    if (base + std::strlen(suffix) >= sizeof host) return -1;
    std::strcpy(host + base, suffix);
    int fd = open(host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (cpFromUtf8(host, copy, size) < 0) {
        unlink(host);
        close(fd);
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void superRecoveryReport(const char* doc, const char* copy) {
  char shownDoc[4 * FILE_PATH_MAX], shownCopy[4 * FILE_PATH_MAX];
  if (cpToUtf8(doc ? doc : "", shownDoc, sizeof shownDoc) < 0) shownDoc[0] = '\0';
  if (copy && *copy) {
    if (cpToUtf8(copy, shownCopy, sizeof shownCopy) < 0) shownCopy[0] = '\0';
    std::fprintf(stderr, "Korvelune: the unsaved changes of %s are kept in %s\n", shownDoc, shownCopy);
  } else {
    std::fprintf(stderr, "Korvelune: the unsaved changes of %s could not be kept\n", shownDoc);
  }
}

int superRecoveryBegin(const char* doc, FileRec* out) {
  *out = FileRec{};
  out->handle = -1;
  int fd = superRecoveryOpen(doc, out->path, sizeof out->path);
  if (fd < 0) {
    superRecoveryReport(doc, nullptr);
    return 0;
  }
  out->handle = fd;
  out->mode = FM_RW_EXCL;
  out->flags = FILE_OPEN | FILE_NO_LOCKS;
  return 1;
}

void superRecoveryEnd(const char* doc, FileRec* out, int ok) {
  if (out->handle >= 0 && close(out->handle) != 0) ok = 0;
  out->handle = -1;
  out->flags = 0;
  if (!ok) {
    char host[4 * FILE_PATH_MAX];
    if (cpToUtf8(out->path, host, sizeof host) >= 0) unlink(host);
  }
  superRecoveryReport(doc, ok ? out->path : nullptr);
}

int superRecoveryUntitled(const char* name, char* out, int size) {
  if (!name || !out || size <= 0) return 0;
  const char* folder = fileFolderTable[FOLDER_DATA];
  char here[FILE_PATH_MAX] = "./";
  if (!folder[0]) {
    // The current folder, written out, so that the report names the copy
    // wherever it is read.
    char host[4 * FILE_PATH_MAX];
    if (getcwd(host, sizeof host - 1) && cpFromUtf8(host, here, sizeof here - 1) >= 0) {
      size_t n = std::strlen(here);
      if (n && here[n - 1] != '/') here[n] = '/', here[n + 1] = '\0';
    } else {
      std::strcpy(here, "./");
    }
  }
  int n = std::snprintf(out, static_cast<size_t>(size), "%s%s", folder[0] ? folder : here, name);
  if (n < 0 || n >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}
