// The shared-access hooks of the file services and the file copy of the safe
// update. Sharing classes are enforced with open-file-description locks on the
// whole file: exclusive classes hold a write lock, "others may read" classes a
// read lock, fully shared classes none. Locks vanish with the descriptor.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"

int16_t multiUserMode;

static int fhAllow(FileRec*) { return 1; }
static int fhNo(FileRec*) { return 0; }

static constexpr FileHooks fileHooksSingle = {fhAllow, fhAllow, sysRemove, ndvEmptyFile, fhNo};
FileHooks fileHooks = fileHooksSingle;

void fileHooksReset() { fileHooks = fileHooksSingle; }

void ndvInstall() {
  fileHooks = {fhAllow, ndvCloseHook, sysRemove, ndvEmptyFile, fhAllow};
  multiUserMode = 1;
}

int ndvActive() { return multiUserMode; }
int ndvAvailable() { return 1; }

// The lock type that the sharing class of mode keeps while the file is open,
// fitted to the access (a read lock needs a readable descriptor and so on).
static short ndvClassType(unsigned mode) {
  int writes = (mode & (SYS_O_WRONLY | SYS_O_RDWR)) != 0;
  int reads = !(mode & SYS_O_WRONLY);
  switch (mode & 0xF000) {
    case 0x4000:
    case 0x8000: return writes ? F_WRLCK : F_RDLCK;  // others may neither read nor write
    case 0x5000:
    case 0x9000: return reads ? F_RDLCK : F_WRLCK;   // others may read
    default: return F_UNLCK;                         // fully shared, or no class
  }
}

static int ndvSetLock(int fd, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

int ndvClassLock(int fd, unsigned mode) {
  short type = ndvClassType(mode);
  if (type == F_UNLCK) {  // nothing to hold: only see whether locks work here
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 ? 0 : 2;
  }
  if (ndvSetLock(fd, type) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? 1 : 2;
}

int ndvWholeLock(FileRec* f, int take) {
  if (f->flags & FILE_NO_LOCKS) return 1;
  short type;
  if (take)
    type = (f->mode & (SYS_O_WRONLY | SYS_O_RDWR)) ? F_WRLCK : F_RDLCK;
  else
    type = ndvClassType(f->mode);
  return ndvSetLock(f->handle, type) == 0;
}

int ndvOpenCheck(FileRec* f) {
  if (!multiUserMode) return 1;
  switch (f->mode) {
    case FM_RW_EXCL:
    case FM_RW_EXCL2: return fileLock(f, 1, 100) ? 1 : 0;
    case FM_READ: return fileLock(f, 0, 100);
    case FM_RW_READERS:
      if (!fileLock(f, 1, 100)) return 0;
      if (fileLock(f, 0, 0)) return 1;
      fileUnlock(f);
      return 0;
    default: return 1;
  }
}

int ndvCloseHook(FileRec* f) {
  if (!(f->flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED))) return 1;
  if ((f->flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED)) == (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED))
    f->flags &= static_cast<uint8_t>(~FILE_LOCK_HELD);
  return fileUnlock(f);
}

int ndvEmptyFile(FileRec* f) { return sysTruncate(f->handle, 0) == 0 ? 1 : 0; }

enum { NDV_COPY_BLOCK = 6144, NDV_EOF_MARK = 26 };

int ndvCopyFile(FileRec* src, FileRec* dst, int stop) {
  if (!fileSeek(0, src)) return 0;
  if (dst->flags & FILE_OPEN) {
    if (!fileHooks.empty(dst)) return 0;
  } else if (!fileCreate(dst)) {
    return 0;
  }
  char* buf = static_cast<char*>(memAlloc(NDV_COPY_BLOCK));
  if (!buf) return 0;
  int done = 0;
  for (;;) {
    int ok = fileRead(NDV_COPY_BLOCK, buf, src);
    long got = fileCount > 0 ? fileCount : 0;
    int atEnd = !ok && fileStatus == FST_END;
    if (!ok && (!atEnd || got == 0)) {
      done = atEnd;
      break;
    }
    if (stop) {
      const char* mark = static_cast<const char*>(std::memchr(buf, NDV_EOF_MARK, static_cast<size_t>(got)));
      if (mark) {
        long keep = mark - buf;
        fileSeek(fileTell(src) - (got - keep), src);  // the source stands on the mark
        got = keep;
        atEnd = 1;
      }
    }
    if (got && !fileWrite(got, buf, dst)) break;
    if (atEnd) {
      done = 1;
      break;
    }
  }
  memFree(&buf);
  return done;
}
