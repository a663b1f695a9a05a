// Counted strings and file re-creation. A length is never trusted: a negative
// one reads as a failure, and a text too long for the 16-bit length is refused
// rather than written with a wrapped count.
#include "db/storage/dbstr.h"

#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "platform/dirs.h"

int dbStrLenRead(FileRec* f) {
  uint8_t b[2];
  if (!fileRead(2, b, f)) return -1;
  int n = memGetShort(b);
  return n < 0 ? -1 : n;
}

int dbStrRead(char** out, FileRec* f) {
  *out = nullptr;
  int n = dbStrLenRead(f);
  if (n < 0) return -1;
  char* text = static_cast<char*>(memAlloc(static_cast<size_t>(n) + 1));
  if (!text) return -1;
  if (n > 0 && !fileRead(n, text, f)) {
    memFree(&text);
    return -1;
  }
  text[n] = '\0';
  *out = text;
  return n;
}

int dbStrWrite(const char* text, FileRec* f) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > DB_STR_MAX) return 0;
  uint8_t b[2];
  memPutShort(b, static_cast<int>(n));
  int r = fileWrite(2, b, f);
  if (r && n > 0) r = fileWrite(static_cast<long>(n), text, f);
  return r;
}

int dbFileReopen(FileRec* f, unsigned mode) {
  if ((f->flags & FILE_OPEN) && !fileClose(f)) return 0;
  if (!fileOpen(f, mode)) return 0;
  if (ndvActive() && mode != FM_RW_EXCL && !(f->flags & FILE_NO_LOCKS) && !fileLock(f, 1, 1)) return 0;
  return 1;
}

int dbFileTruncCreate(FileRec* f, const void* check, unsigned mode) {
  if (f->flags & FILE_OPEN) return sysSetFileSize(0, f);
  if (fileExistsPlain(f)) return dbFileReopen(f, mode) && sysSetFileSize(0, f);
  if (check && !ndvAvailable()) return 0;
  if (!fileCreate(f)) return 0;
  if (f->mode != mode) return dbFileReopen(f, mode);
  return 1;
}
