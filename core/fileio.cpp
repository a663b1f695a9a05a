// Open, read, write, close, lock and the file status for FileRec records, plain
// files and resource-library members alike. Each operation clears fileStatus,
// does its work and returns 1/0; platform errors are mapped to statuses and may
// be offered for retry. A refused sharing-class lock at open is a sharing
// violation (status 6 + (32 << 8)); a created file is emptied only once locked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/timer.h"

int32_t fileStatus;
int32_t fileCount;
int16_t fileRetrySuppress;
char* fileXferBuf;

// ---- Upcall fallbacks ----
static int fuAskRetry(int, int, const char*, int) { return 0; }
static void fuMessage(int number, int, const char* arg) {
  std::fprintf(stderr, "message %d%s%s\n", number, arg ? ": " : "", arg ? arg : "");
}
static int fuSetting(int word) { return word == 0 ? 500 : word == 3 ? 50 : 0; }
static const char* fuLineEnd() { return "\r\n"; }
static int fuPreference(int) { return 0; }
static int fuCancelKey() { return 0; }
static void fuNothing() {}
static void fuDateStore(int, int, int, int, int, int) {}
static FileRec* fuLibFile(int) { return nullptr; }
static const uint8_t* fuLibIndex(int, int*) { return nullptr; }

static constexpr FileUpcalls fileUpFallback = {fuAskRetry, fuMessage, fuSetting,   fuLineEnd, fuPreference, fuCancelKey,
                                               fuNothing,  fuNothing, fuDateStore, fuLibFile, fuLibIndex};
FileUpcalls fileUp = fileUpFallback;
void fileUpcallsReset() { fileUp = fileUpFallback; }

// ---- Error mapping: host error number to fileStatus ----
static const struct {
  int err;
  int32_t status;
  int suppress;  // skip the next retry question
} fileErrMap[] = {
    {ENOSPC, FST_FULL, 0},                  // disk full
    {EDQUOT, FST_FULL, 0},                  // quota full
    {EFBIG, FST_FULL, 0},                   // file too large for the medium
    {EROFS, FST_SYS + (0 << 8), 0},         // write-protected medium
    {ENXIO, FST_SYS + (2 << 8), 0},         // device not ready
    {ENODEV, FST_SYS + (2 << 8), 0},        // device not ready
    {ENOMEDIUM, FST_SYS + (15 << 8), 0},    // medium gone
    {ESTALE, FST_SYS + (15 << 8), 0},       // network file gone
    {EBADF, FST_SYS + (12 << 8), 1},        // bad handle
    {EIO, FST_SYS + (12 << 8), 0},          // general failure
};

// Writes the status of the last host error; other errors leave it unchanged.
static void fileMapError() {
  for (const auto& m : fileErrMap) {
    if (m.err == sysLastError) {
      fileStatus = m.status;
      if (m.suppress) fileRetrySuppress = 1;
      return;
    }
  }
}

static void fileFailIfClear() {
  if (fileStatus == FST_OK) fileStatus = FST_FAIL;
}

// Flags that the latest host open found (FILE_NO_LOCKS).
static uint8_t fileOpenFlags;

// Opens path with classic flags; in shared mode takes the whole-file lock of the
// sharing class of mode first and empties the file (SYS_O_TRUNC) only after it.
static int fileHostOpen(const char* path, int flags, unsigned mode) {
  fileOpenFlags = 0;
  int trunc = (flags & SYS_O_TRUNC) && multiUserMode;
  int fd = sysSopen(path, (flags | SYS_O_NOINHERIT | SYS_O_BINARY) & ~(trunc ? SYS_O_TRUNC : 0), 0, 0666);
  if (fd < 0) {
    fileMapError();
    return -1;
  }
  if (multiUserMode) {
    int r = ndvClassLock(fd, mode);
    if (r == 1) {
      sysClose(fd);
      fileStatus = fileSysStatus(FILE_SYS_SHARING);
      return -1;
    }
    if (r == 2) fileOpenFlags |= FILE_NO_LOCKS;
  }
  if (trunc && sysTruncate(fd, 0) != 0) {
    fileMapError();
    sysClose(fd);
    return -1;
  }
  return fd;
}

// ---- Open, create, close ----

int fileOpen(FileRec* f, unsigned mode) {
  f->mode = static_cast<uint16_t>(mode);
  return fileReopen(f);
}

int fileReopen(FileRec* f) {
  fileRetrySuppress = 0;
  fileStatus = FST_OK;
  if (!fileHooks.open(f)) {
    fileFailIfClear();
    return 0;
  }
  int access = f->mode & (SYS_O_WRONLY | SYS_O_RDWR | SYS_O_APPEND | SYS_O_CREAT | SYS_O_TRUNC);
  for (;;) {
    int fd = fileHostOpen(f->path, access, f->mode);
    if (fd >= 0) {
      f->handle = fd;
      f->flags |= FILE_OPEN | fileOpenFlags;
      break;
    }
    f->handle = -1;
    if (fileStatus == FST_OK) {
      fileStatus = FST_FAIL;
      return 0;
    }
    if (!fileRetryBox(f, FOP_OPEN)) return 0;
  }
  if (!ndvOpenCheck(f)) {
    fileFailIfClear();
    int32_t st = fileStatus;
    fileClose(f);
    fileStatus = st;
    return 0;
  }
  return 1;
}

static int fileOpenAction(FileRec* f, long mode) { return fileOpen(f, static_cast<unsigned>(mode)); }

int fileOpenExt(const char* name, int folder, const char* ext, FileRec* f, unsigned mode) {
  return fileTryExts(name, folder, ext, f, fileOpenAction, static_cast<long>(mode));
}

// Creates or empties path for reading and writing, exclusive.
static int fileCreatePlain(char* path, int) {
  return fileHostOpen(path, SYS_O_RDWR | SYS_O_CREAT | SYS_O_TRUNC, FM_RW_EXCL);
}

// Creates a new file "<folder><8 hex digits>.TMP" in the folder path holds,
// starting from the current second; an existing name is never reused or emptied.
static int fileCreateTempName(char* path, int) {
  char dir[FILE_PATH_MAX], name[FILE_PATH_MAX + 16];
  nstrncpy(dir, path, FILE_PATH_MAX - 1);
  unsigned t = static_cast<unsigned>(std::time(nullptr));
  for (int i = 0; i < 1000; ++i) {
    int n = std::snprintf(name, sizeof name, "%s%08X.TMP", dir, t + static_cast<unsigned>(i));
    if (n >= FILE_PATH_MAX) {
      fileStatus = FST_BADNAME;
      return -1;
    }
    int fd = fileHostOpen(name, SYS_O_RDWR | SYS_O_CREAT | SYS_O_EXCL, FM_RW_EXCL);
    if (fd >= 0) {
      std::memcpy(path, name, static_cast<size_t>(n) + 1);
      return fd;
    }
    if (sysLastError != EEXIST) return -1;
  }
  return -1;
}

int fileCreateWith(FileRec* f, FileCreateFn create) {
  fileRetrySuppress = 0;
  fileStatus = FST_OK;
  for (;;) {
    int fd = create(f->path, 0666);
    if (fd >= 0) {
      f->handle = fd;
      f->flags |= FILE_OPEN | FILE_CREATED | fileOpenFlags;
      f->mode = FM_RW_EXCL;
      return 1;
    }
    f->handle = -1;
    fileFailIfClear();
    if (!fileRetryBox(f, FOP_CREATE)) return 0;
  }
}

int fileCreate(FileRec* f) {
  if (!fileCreateWith(f, fileCreatePlain)) return 0;
  int r = ndvOpenCheck(f);
  if (!r) {
    fileFailIfClear();
    int32_t st = fileStatus;
    fileClose(f);
    fileStatus = st;
  }
  return r;
}

void fileTempMark(const FileRec* f, int keep) {
  char host[SYS_PATH_MAX * 4];
  // The file's own name as made (folders resolved), so it is found again after a rename.
  if (!f || sysHostName(f->path, host, static_cast<int>(sizeof host), 0) != 0) return;
  if (keep) sysTempKeep(host);
  else sysTempDrop(host);
}

int fileCreateTemp(FileRec* f) {
  int r;
  if (!multiUserMode) {
    r = fileCreateWith(f, fileCreatePlain);
  } else {
    char* b = const_cast<char*>(fileBaseName(f->path));
    *b = '\0';
    r = fileCreateWith(f, fileCreateTempName);
  }
  if (r) fileTempMark(f, 1);
  return r;
}

int fileClose(FileRec* f) {
  if (!f || (f->flags & FILE_MEMBER) || !(f->flags & FILE_OPEN)) return 1;
  fileStatus = FST_OK;
  fileHooks.close(f);
  // close(2) releases the descriptor even when it reports an error, so it is
  // never repeated: a repeat could close a descriptor opened meanwhile.
  int ok = sysClose(f->handle) == 0;
  if (!ok) {
    fileMapError();
    fileFailIfClear();
  }
  f->flags &= static_cast<uint8_t>(~(FILE_OPEN | FILE_LOCK_HELD | FILE_LOCK_SUSPENDED));
  f->handle = -1;
  return ok;
}

int fileCloseKept(FileRec* f, int message) {
  if (f->mode != FM_READ_SHARED) return 0;
  int r = fileClose(f);
  if (message) fileUp.message(message, FMSG_INFO_BELOW, nullptr);
  return r;
}

int fileCloseDocsPref() { return fileUp.preference(23); }

// ---- Members ----

// One directory record of a library, at file offset pos with the given size:
// into rec (at least size bytes). From the whole directory dir (at file offset
// dirPos, dirSize bytes) when it was read, else straight from the file.
static const uint8_t* fileDirRecord(int fd, const uint8_t* dir, long dirPos, long dirSize, long pos, long size,
                                    uint8_t* rec) {
  if (dir) {
    if (pos < dirPos || pos - dirPos + size > dirSize) return nullptr;
    return dir + (pos - dirPos);
  }
  if (sysLseek(fd, pos, 0) != pos || sysRead(fd, rec, static_cast<int>(size)) != size) return nullptr;
  return rec;
}

enum { FILE_DIR_WHOLE_MAX = 16 << 20, FILE_DIR_REC_MAX = 16 + FILE_PATH_MAX + 8 };

// Looks for name among the members of type t in library lib; fills f when
// found and keep is 0.
static int fileFindMember(int lib, int t, const char* name, FileRec* f, int keep) {
  int slots = 0;
  const uint8_t* idx = fileUp.libIndex(lib, &slots);
  FileRec* lf = fileUp.libFile(lib);
  if (!idx || !lf || !(lf->flags & FILE_OPEN) || t < 1 || t > slots) return 0;
  const uint8_t* slot = idx + 16 * (t - 1);
  long count = memGetULong(slot), dirPos = memGetULong(slot + 4), recSize = memGetULong(slot + 8);
  long dirSize = memGetULong(slot + 12);
  uint8_t* dir = nullptr;
  if (dirSize > 0 && dirSize <= FILE_DIR_WHOLE_MAX) dir = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(dirSize)));
  if (dir && (sysLseek(lf->handle, dirPos, 0) != dirPos || sysRead(lf->handle, dir, static_cast<int>(dirSize)) != dirSize)) {
    std::free(dir);
    dir = nullptr;  // read record by record instead
  }
  uint8_t small[FILE_DIR_REC_MAX];
  int found = 0;
  long pos = dirPos;
  for (long i = 0; i < count; ++i) {
    if (recSize < 17 || recSize > FILE_DIR_REC_MAX) break;
    const uint8_t* rec = fileDirRecord(lf->handle, dir, dirPos, dirSize, pos, recSize, small);
    if (!rec || !std::memchr(rec + 16, 0, static_cast<size_t>(recSize - 16))) break;
    if (sysStrICmp(reinterpret_cast<const char*>(rec + 16), name) == 0) {
      found = 1;
      if (!keep) {
        f->flags |= static_cast<uint8_t>(FILE_MEMBER | (lib ? FILE_LIB2 : 0));
        f->base = memGetLong(rec + 4);
        f->size = memGetLong(rec + 8);
        f->position = 0;
      }
      break;
    }
    pos += recSize;
    recSize = memGetULong(rec) & 0xFFFF;
  }
  std::free(dir);
  return found;
}

int fileOpenMember(FileRec* f, int type, int keep) {
  char name[FILE_PATH_MAX], ext[FILE_PATH_MAX];
  fileGetName(name, f);
  fileGetExt(ext, f);
  int t = type;
  if (!t) {
    for (int k = 0; fileMemberExts[k][0]; ++k)
      if (sysStrICmp(ext, fileMemberExts[k]) == 0) t = k + 1;
    if (!t) return 0;
  }
  return fileFindMember(0, t, name, f, keep) || fileFindMember(1, t, name, f, keep) ? 1 : 0;
}

// ---- Transfers ----

int fileRead(long n, void* buf, FileRec* f) {
  fileStatus = FST_OK;
  if (n < 0) n = 0;
  if (n > INT_MAX) n = INT_MAX;
  int fd = f->handle;
  int member = f->flags & FILE_MEMBER;
  if (member) {
    FileRec* lf = fileUp.libFile((f->flags & FILE_LIB2) ? 1 : 0);
    if (!lf || !(lf->flags & FILE_OPEN) || sysLseek(lf->handle, static_cast<long>(f->base) + f->position, 0) < 0) {
      fileCount = 0;
      fileFailIfClear();
      return 0;
    }
    fd = lf->handle;
    if (f->position + n > f->size) {
      n = f->size > f->position ? f->size - f->position : 0;
      fileStatus = FST_END;
    }
  }
  for (;;) {
    int r = sysRead(fd, buf, static_cast<int>(n));
    fileCount = r;
    if (r == n) break;
    if (r != -1) {
      if (fileStatus == FST_OK) fileStatus = FST_END;
      break;
    }
    fileMapError();
    fileFailIfClear();
    if (!fileRetryBox(f, FOP_READ)) break;
  }
  if (member) {
    if (fileCount > 0) f->position += fileCount;
    if (n == 0 && fileStatus == FST_OK) fileStatus = FST_END;
  }
  return fileStatus == FST_OK;
}

int fileReadAt(long pos, long n, void* buf, FileRec* f) { return fileSeek(pos, f) && fileRead(n, buf, f); }

int fileWrite(long n, const void* buf, FileRec* f) {
  fileStatus = FST_OK;
  if (f->flags & FILE_MEMBER) {
    fileStatus = FST_FAIL;
    return 0;
  }
  if (n <= 0) return 1;
  if (n > INT_MAX) n = INT_MAX;
  // A retry writes the whole block again from where it started, not after the
  // part that got through.
  long start = sysLseek(f->handle, 0, 1);
  for (;;) {
    int r = sysWrite(f->handle, buf, static_cast<int>(n));
    fileCount = r;
    if (r == n) return 1;
    if (r == -1) fileMapError();
    if (fileStatus == FST_OK) fileStatus = r == -1 ? FST_FAIL : FST_FULL;
    if (!fileRetryBox(f, FOP_WRITE)) return 0;
    if (start >= 0) sysLseek(f->handle, start, 0);
  }
}

int fileWriteAt(long pos, long n, const void* buf, FileRec* f) { return fileSeek(pos, f) && fileWrite(n, buf, f); }

int filePread(long pos, long n, void* buf, FileRec* f) {
  if (f->flags & FILE_MEMBER) return fileReadAt(pos, n, buf, f);
  fileStatus = FST_OK;
  if (pos < 0) {
    fileStatus = FST_FAIL;
    return 0;
  }
  if (n < 0) n = 0;
  if (n > INT_MAX) n = INT_MAX;
  for (;;) {
    int r = sysPread(f->handle, buf, static_cast<int>(n), pos);
    fileCount = r;
    if (r == n) break;
    if (r != -1) {
      fileStatus = FST_END;
      break;
    }
    fileMapError();
    fileFailIfClear();
    if (!fileRetryBox(f, FOP_READ)) break;
  }
  return fileStatus == FST_OK;
}

int filePwrite(long pos, long n, const void* buf, FileRec* f) {
  fileStatus = FST_OK;
  if ((f->flags & FILE_MEMBER) || pos < 0) {
    fileStatus = FST_FAIL;
    return 0;
  }
  if (n <= 0) return 1;
  if (n > INT_MAX) n = INT_MAX;
  for (;;) {
    int r = sysPwrite(f->handle, buf, static_cast<int>(n), pos);
    fileCount = r;
    if (r == n) return 1;
    if (r == -1) fileMapError();
    if (fileStatus == FST_OK) fileStatus = r == -1 ? FST_FAIL : FST_FULL;
    if (!fileRetryBox(f, FOP_WRITE)) return 0;
  }
}

int fileWrite16(int value, FileRec* f) {
  uint8_t b[2];
  memPutShort(b, value);
  return fileWrite(2, b, f);
}

int fileWriteLine(const char* text, FileRec* f) {
  const char* end = fileUp.lineEnd();
  if (!fileWrite(static_cast<long>(std::strlen(text)), text, f)) return 0;
  return fileWrite(end[0] && end[1] ? 2 : 1, end, f);
}

int fileSeek(long pos, FileRec* f) {
  fileStatus = FST_OK;
  if (f->flags & FILE_MEMBER) {
    if (pos < 0 || pos > f->size) {
      fileStatus = FST_FAIL;
      return 0;
    }
    f->position = static_cast<int32_t>(pos);
    return 1;
  }
  if (sysLseek(f->handle, pos, 0) < 0) {
    fileMapError();
    fileFailIfClear();
    return 0;
  }
  return 1;
}

long fileTell(FileRec* f) {
  if (f->flags & FILE_MEMBER) return f->position;
  long r = sysLseek(f->handle, 0, 1);
  if (r < 0) fileMapError();
  return r;
}

long fileSeekEnd(FileRec* f) {
  long r = sysLseek(f->handle, 0, 2);
  if (r < 0) fileMapError();
  return r;
}

int fileCommit(FileRec* f) {
  fileStatus = FST_OK;
  for (;;) {
    // The data and what reading it back needs (the size); not the times.
    if (fdatasync(f->handle) == 0) return 1;
    sysLastError = errno;
    fileMapError();
    fileFailIfClear();
    if (fileStatus == fileSysStatus(15) && !multiUserMode) {
      unsigned mode = f->mode;
      fileClose(f);
      return fileOpen(f, mode);
    }
    if (!fileRetryBox(f, FOP_COMMIT)) return 0;
  }
}

// ---- Files and folders by name ----

int fileDelete(FileRec* f) {
  fileStatus = FST_OK;
  for (;;) {
    if (fileHooks.remove(f->path) == 0) {
      fileTempMark(f, 0);
      return 1;
    }
    fileMapError();
    fileFailIfClear();
    if (!fileRetryBox(f, FOP_DELETE)) return 0;
  }
}

int fileRename(FileRec* f, const char* newName, const char* ext) {
  char target[FILE_PATH_MAX], dir[FILE_PATH_MAX], oldName[FILE_PATH_MAX];
  fileGetName(oldName, f);
  fileGetDir(dir, f);
  size_t n = std::strlen(newName);
  while (n && newName[n - 1] == ' ') --n;
  int hasSep = std::memchr(newName, '/', n) || std::memchr(newName, '\\', n);
  int toFolder = 0;
  if (n && (newName[n - 1] == '/' || newName[n - 1] == '\\')) {
    if (n >= FILE_PATH_MAX) {
      fileStatus = FST_BADNAME;
      return 0;
    }
    std::memcpy(target, newName, n);
    target[n] = '\0';
    toFolder = 1;
  } else {
    FileRec nf;
    if (!fileBuildName(newName, 3, ext, &nf)) return 0;
    nstrncpy(target, nf.path, FILE_PATH_MAX - 1);
    toFolder = fileIsDir(target);
    if (toFolder) std::strcat(target, "/");
  }
  char full[3 * FILE_PATH_MAX];
  std::snprintf(full, sizeof full, "%s%s%s", hasSep ? "" : dir, target, toFolder ? oldName : "");
  for (char* q = full; *q; ++q)
    if (*q == '\\') *q = '/';
  for (char* q = full; q[0] && q[1]; ++q)  // "dir//name" after a folder that ended in "/"
    if (q[0] == '/' && q[1] == '/') std::memmove(q, q + 1, std::strlen(q));
  fileStatus = FST_OK;
  if (std::strlen(full) >= FILE_PATH_MAX) {
    fileStatus = FST_BADNAME;
    return 0;
  }
  // The platform refused to move a file onto an existing one; so do we.
  SysStat st{};
  if (sysStat(full, &st) == 0 && !fileSameFile(full, f->path)) {
    fileStatus = FST_FAIL;
    return 0;
  }
  for (;;) {
    if (sysRename(f->path, full) == 0) {
      std::memcpy(f->path, full, std::strlen(full) + 1);
      return 1;
    }
    fileMapError();
    fileFailIfClear();
    if (!fileRetryBox(f, FOP_RENAME)) return 0;
  }
}

int fileMakeDir(const char* path) {
  if (sysMkdir(path) == 0) return 1;
  fileFailIfClear();
  return 0;
}

int fileRemoveDir(const char* path) {
  if (sysRmdir(path) == 0) return 1;
  fileFailIfClear();
  return 0;
}

int fileSetTime(unsigned timeWord, unsigned dateWord, FileRec* f) {
  struct tm tm{};
  tm.tm_hour = static_cast<int>(timeWord >> 11);
  tm.tm_min = static_cast<int>((timeWord >> 5) & 63);
  tm.tm_year = static_cast<int>(dateWord >> 9) + 80;
  tm.tm_mon = static_cast<int>((dateWord >> 5) & 15) - 1;
  tm.tm_mday = static_cast<int>(dateWord & 31);
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  char host[4 * FILE_PATH_MAX];
  struct timespec ts[2] = {{0, UTIME_OMIT}, {t, 0}};
  if (t == static_cast<time_t>(-1) || sysHostName(f->path, host, sizeof host, 1) != 0 ||
      utimensat(AT_FDCWD, host, ts, 0) != 0) {
    fileFailIfClear();
    return 0;
  }
  return 1;
}

// Days from 1899-12-30 (the evaluator's day 0) to a civil date.
static long fileDaySerial(int y, int m, int d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // 25569: 1899-12-30 to 1970-01-01
}

double fileInfo(const char* name, int what) {
  FileRec rec;
  char host[4 * FILE_PATH_MAX];
  struct stat st;
  if (!fileBuildName(name, 0, nullptr, &rec) || sysHostName(rec.path, host, sizeof host, 1) != 0 ||
      stat(host, &st) != 0)
    return 0;
  struct tm tm{};
  time_t mt = st.st_mtime;
  localtime_r(&mt, &tm);
  fileUp.dateStore(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  switch (what) {
    case 0: return S_ISDIR(st.st_mode) ? 2 : 1;
    case 1:
      return static_cast<double>(fileDaySerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)) +
             (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
    case 2: return static_cast<double>(st.st_size);
    case 3: return st.st_uid;
    case 4: return st.st_gid;
    case 5: return sysAccess(rec.path, 2) == 0 ? 1 : 0;
    case 6: return sysAccess(rec.path, 4) == 0 ? 1 : 0;
    default: return 0;
  }
}

void fileCreateError() { fileUp.message(34884, FMSG_ERROR, nullptr); }

// Milliseconds of the program's clock (a test clock makes waits take no time).
static long fileMsNow() { return static_cast<long>(sysClock.monoMs()); }

// The waits go through the key layer's timed wait, so that keys typed (or
// fed by a key script) arrive while the file is waited for.
int fileWaitCancel(int hundredths) {
  long end = fileMsNow() + 10L * hundredths;
  for (;;) {
    if (fileUp.cancelKey()) return 1;
    long left = end - fileMsNow();
    if (left <= 0) return 0;
    timerKeyWaitHook(static_cast<int>(left < 10 ? left : 10));
  }
}

// ---- Locks ----

int fileLock(FileRec* f, int take, int wait) {
  if (!take) {
    if (f->flags & FILE_LOCK_HELD) {
      if (!ndvWholeLock(f, 0)) return 0;
      f->flags &= static_cast<uint8_t>(~FILE_LOCK_HELD);
    }
    f->flags |= FILE_LOCK_SUSPENDED;
    return 1;
  }
  if (!multiUserMode || !(f->flags & FILE_OPEN)) return 0;
  if ((f->flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED)) == FILE_LOCK_HELD) return f->flags;
  int32_t kept = fileStatus;
  int ok = ndvWholeLock(f, 1), shown = 0;
  long end = fileMsNow() + 10L * fileUp.setting(0);
  while (!ok) {
    if (!wait || fileMsNow() >= end) {
      fileStatus = FST_LOCK;
      break;
    }
    if (!shown) {
      fileUp.lockWaitBegin();
      shown = 1;
    }
    if (fileWaitCancel(fileUp.setting(3))) {
      fileStatus = FST_LOCK;
      break;
    }
    ok = ndvWholeLock(f, 1);
  }
  if (shown) fileUp.lockWaitEnd();
  if (!ok) return 0;
  fileStatus = kept;
  f->flags |= FILE_LOCK_HELD;
  return f->flags;
}

int fileUnlock(FileRec* f) {
  if (!multiUserMode) return 0;
  switch (f->flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED)) {
    case FILE_LOCK_SUSPENDED:
      f->flags &= static_cast<uint8_t>(~FILE_LOCK_SUSPENDED);
      return 1;
    case FILE_LOCK_HELD | FILE_LOCK_SUSPENDED:
      return fileLock(f, 0, 0);
    case FILE_LOCK_HELD:
      if (!ndvWholeLock(f, 0)) {
        fileStatus = FST_UNLOCK;
        return 0;
      }
      f->flags &= static_cast<uint8_t>(~FILE_LOCK_HELD);
      return 1;
    default:
      return 0;
  }
}

// ---- Errors ----

int fileRetryBox(FileRec* f, int op) {
  if (fileStatus == FST_OK) return 0;
  if (fileRetrySuppress) {
    fileRetrySuppress = 0;
    return 0;
  }
  int reason = 0, kind = 19;
  if (fileStatus == FST_FULL) {
    reason = 32783;
    kind = 68;
  } else if ((fileStatus & 0xFF) == FST_SYS) {
    switch ((fileStatus >> 8) & 0xFF) {
      case 0: reason = 32785; break;
      case 2: reason = 32784; break;
      case 15: reason = 32781, kind = 68; break;
      default: reason = multiUserMode && op == FOP_CREATE ? 0 : 32780; break;
    }
  }
  if (!reason) return 0;
  char name[FILE_PATH_MAX] = "";
  if (f) fileGetName(name, f);
  if (fileUp.askRetry(reason, op, name, kind) && kind == 19) fileStatus = FST_OK;
  return fileStatus == FST_OK;
}
