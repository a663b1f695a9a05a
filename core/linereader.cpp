// Line and buffered readers over the file services. They read ahead and give
// back what a line did not use, so plain files and library members behave the
// same. An overlong line is never passed off as the end of the data: it is
// skipped through its line end and reported with FST_LONGLINE. Lines are
// found with memchr, never strchr, so a NUL byte in a line neither ends the
// data nor hides the bytes after it; a ^Z ends the data only as the last byte.
#include "core/linereader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"

enum { LR_EOF_MARK = 26, LR_SHARED_SIZE = 6144 };

int32_t fileLineLength;

static void bfAssertFallback(const char* text, const char* source, int line) {
  std::fprintf(stderr, "Assertion Failed: %s FILE: %s LINE: %d\n", text, source, line);
  std::exit(-1);
}
void (*bfAssertHook)(const char*, const char*, int) = bfAssertFallback;

// One more byte of f into *c; 1 when there was one. Leaves fileStatus alone.
static int lrPeek(FileRec* f, char* c) {
  int32_t st = fileStatus, cnt = fileCount;
  int got = fileRead(1, c, f) || (fileStatus == FST_END && fileCount == 1);
  fileStatus = st;
  fileCount = cnt;
  return got;
}

// Moves f back by n bytes (bytes read ahead but not used). Leaves fileStatus alone.
static void lrGiveBack(FileRec* f, long n) {
  if (n <= 0) return;
  int32_t st = fileStatus;
  fileSeek(fileTell(f) - n, f);
  fileStatus = st;
}

// 1 when f has no byte left at its position; the position does not move.
static int lrAtEnd(FileRec* f) {
  char c;
  if (!lrPeek(f, &c)) return 1;
  lrGiveBack(f, 1);
  return 0;
}

// Reads and drops the rest of an overlong line: through its LF, CR LF or lone
// CR; a ^Z that ends the file stays in it. Returns the bytes consumed.
static long lrSkipLine(FileRec* f) {
  long used = 0;
  char c;
  while (lrPeek(f, &c)) {
    if (c == LR_EOF_MARK && lrAtEnd(f)) {
      lrGiveBack(f, 1);
      break;
    }
    ++used;
    if (c == '\n') break;
    if (c == '\r') {
      if (lrPeek(f, &c)) {
        if (c == '\n') ++used;
        else lrGiveBack(f, 1);
      }
      break;
    }
  }
  return used;
}

int fileReadLine(int n, char* buf, FileRec* f) {
  fileStatus = FST_OK;
  fileLineLength = 0;
  if (n < 1) return 0;
  long used = 0, len = 0, got = 0, extra = 0;
  int ok = fileRead(n - 1, buf, f);
  got = fileCount > 0 ? fileCount : 0;
  if (ok || (fileStatus == FST_END && got > 0)) {
    int dataEnded = !ok;
    int found = 0;
    for (long i = 0; i < got && !found; ++i) {
      char c = buf[i];
      if (c == LR_EOF_MARK) {
        // Only the file's last byte is its end mark; any other ^Z is text.
        if (i == got - 1 && (dataEnded || lrAtEnd(f))) {
          len = used = i;
          found = 1;
        }
      } else if (c == '\n') {
        len = i, used = i + 1;
        found = 1;
      } else if (c == '\r') {
        len = i, used = i + 1;
        found = 1;
        char d;
        if (i + 1 < got) {
          if (buf[i + 1] == '\n') ++used;
        } else if (!dataEnded && lrPeek(f, &d)) {
          ++extra;
          if (d == '\n') ++used;
        }
      }
    }
    if (!found) {
      len = used = got;
      char d;
      if (!dataEnded && lrPeek(f, &d)) {  // the block is full: does the line end here?
        ++extra;
        if (d == '\n') {
          ++used;
        } else if (d == '\r') {
          ++used;
          char e;
          if (lrPeek(f, &e)) {
            ++extra;
            if (e == '\n') ++used;
          }
        } else if (d != LR_EOF_MARK || !lrAtEnd(f)) {
          lrGiveBack(f, 1);
          buf[got] = '\0';
          fileStatus = FST_LONGLINE;
          fileCount = static_cast<int32_t>(got + lrSkipLine(f));
          return 0;
        }
      }
    }
    lrGiveBack(f, got + extra - used);
  }
  buf[len] = '\0';
  if (used > 0 && fileStatus == FST_END) fileStatus = FST_OK;
  if (used == 0 && fileStatus == FST_OK) fileStatus = FST_END;
  fileCount = static_cast<int32_t>(used);
  fileLineLength = static_cast<int32_t>(len);
  return fileStatus == FST_OK;
}

// ---- Line reader ----

int bufLineOpen(LineReader* r, char* buf, int size) {
  r->buffer = buf;
  r->limit = static_cast<uint16_t>(size > 65536 ? 65535 : size > 1 ? size - 1 : 0);
  int ok = (r->file->flags & FILE_MEMBER) ? fileOpenMember(r->file, 0, 0) : fileOpen(r->file, FM_READ);
  if (!ok) return 0;
  bufLineRewind(r);
  return 1;
}

void bufLineRewind(LineReader* r) {
  r->next = r->end = r->buffer;
  r->buffer[0] = '\0';
  r->ended = 0;
  fileSeek(0, r->file);
}

// Reads up to want bytes after the data at r->buffer + have and terminates it;
// sets ended at the end of the file, where a last byte ^Z is dropped. Returns
// the bytes added, or -1 when the read failed.
static long lrFill(LineReader* r, long have, long want) {
  char* at = r->buffer + have;
  int ok = fileRead(want, at, r->file);
  long got = fileCount > 0 ? fileCount : 0;
  if (!ok && fileStatus != FST_END) return -1;
  if (fileStatus == FST_END) {
    r->ended = 1;
    fileStatus = FST_OK;
  }
  if (got > 0 && at[got - 1] == LR_EOF_MARK && (r->ended || lrAtEnd(r->file))) {
    --got;
    r->ended = 1;
  }
  r->end = at + got;
  *r->end = '\0';
  return got;
}

// Drops the overlong line that fills the buffer, through its LF; what follows
// the LF becomes the buffer's data.
static void lrSkipLong(LineReader* r) {
  r->next = r->end = r->buffer;
  r->buffer[0] = '\0';
  while (!r->ended) {
    long got = lrFill(r, 0, r->limit);
    if (got <= 0) {
      r->ended = 1;
      r->next = r->end = r->buffer;
      r->buffer[0] = '\0';
      break;
    }
    char* lf = static_cast<char*>(std::memchr(r->buffer, '\n', static_cast<size_t>(got)));
    if (lf) {
      r->next = lf + 1;
      return;
    }
    r->next = r->end = r->buffer;
    r->buffer[0] = '\0';
  }
}

char* bufLineNext(LineReader* r) {
  fileStatus = FST_OK;
  fileLineLength = 0;
  for (;;) {
    size_t rest = static_cast<size_t>(r->end - r->next);
    char* lf = static_cast<char*>(std::memchr(r->next, '\n', rest));
    if (lf) {
      char* s = r->next;
      char* e = lf;
      if (e > s && e[-1] == '\r') --e;
      *e = '\0';
      r->next = lf + 1;
      fileCount = static_cast<int32_t>(r->next - s);
      fileLineLength = static_cast<int32_t>(e - s);
      return s;
    }
    if (rest && r->ended) {  // the last line, without a line end
      char* s = r->next;
      r->next = r->end;
      fileStatus = FST_END;
      fileCount = static_cast<int32_t>(rest);
      fileLineLength = static_cast<int32_t>(rest);
      return s;
    }
    std::memmove(r->buffer, r->next, rest);
    r->next = r->buffer;
    r->end = r->buffer + rest;
    *r->end = '\0';
    if (r->ended) break;
    if (rest >= r->limit) {
      lrSkipLong(r);
      fileStatus = FST_LONGLINE;
      fileCount = 0;
      return nullptr;
    }
    // Nothing more and no end met yet: the next turn reads the end.
    long got = lrFill(r, static_cast<long>(rest), static_cast<long>(r->limit - rest));
    if (got < 0 || (got == 0 && !r->ended)) break;
  }
  if (fileStatus == FST_OK) fileStatus = FST_END;
  fileCount = 0;
  return nullptr;
}

static LineReader lrShared;
static char lrSharedBuf[LR_SHARED_SIZE];

int fileSeqOpen(FileRec* f) {
  lrShared.file = f;
  return bufLineOpen(&lrShared, lrSharedBuf, LR_SHARED_SIZE);
}

void fileSeqRewind(FileRec* f) {
  lrShared.file = f;
  lrShared.buffer = lrSharedBuf;
  lrShared.limit = LR_SHARED_SIZE - 1;
  bufLineRewind(&lrShared);
}

char* fileSeqNext() { return bufLineNext(&lrShared); }

// ---- Buffered byte reader ----

static void bfCheck(const BfReader* bf) {
  if (!(bf->bf_buf <= bf->bf_eod)) bfAssertHook("bf->bf_buf <= bf->bf_eod", "io", 42);
  if (!(bf->bf_eod <= bf->bf_buf + bf->bf_bsz)) bfAssertHook("bf->bf_eod <= bf->bf_buf + bf->bf_bsz", "io", 43);
  if (!(bf->bf_buf <= bf->bf_rdp)) bfAssertHook("bf->bf_buf <= bf->bf_rdp", "io", 44);
  if (!(bf->bf_rdp <= bf->bf_eod)) bfAssertHook("bf->bf_rdp <= bf->bf_eod", "io", 45);
}

int bfOpen(BfReader* bf, FileRec* f, int32_t user, int32_t size, uint8_t* buf, int16_t word) {
  std::memset(bf, 0, sizeof *bf);
  bf->bf_user = user;
  bf->bf_word = word;
  bf->bf_bsz = size > 0 ? size : 512;
  FileRec* own = nullptr;
  if (!f) {
    f = own = static_cast<FileRec*>(memAllocZero(sizeof(FileRec)));
    if (!f) {
      bf->bf_err = 1;
      return 1;
    }
  }
  if (!buf) {
    buf = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(bf->bf_bsz)));
    if (!buf) {
      memFree(&own);
      bf->bf_err = 1;
      return 1;
    }
    bf->bf_own = 1;
  }
  bf->bf_file = f;
  bf->bf_buf = bf->bf_rdp = bf->bf_eod = buf;
  return 0;
}

int bfClose(BfReader* bf) {
  bfCheck(bf);
  if (bf->bf_own) memFree(&bf->bf_buf);
  bf->bf_own = 0;
  bf->bf_buf = bf->bf_rdp = bf->bf_eod = nullptr;
  bf->bf_bsz = 0;
  bf->bf_file = nullptr;
  bf->bf_err = 0;
  return 0;
}

int bfSeek(BfReader* bf, int32_t pos, int force) {
  bfCheck(bf);
  int32_t low = bf->bf_pos - static_cast<int32_t>(bf->bf_eod - bf->bf_buf);
  if (force || pos < low || pos > bf->bf_pos) {
    fileSeek(pos, bf->bf_file);
    bf->bf_rdp = bf->bf_eod = bf->bf_buf;
    bf->bf_end = 0;
    bf->bf_pos = pos;
  } else {
    bf->bf_rdp = bf->bf_eod - (bf->bf_pos - pos);
  }
  bf->bf_err = 0;
  bfCheck(bf);
  return 0;
}

int bfFill(BfReader* bf) {
  bfCheck(bf);
  if (bf->bf_end) return 1;
  long kept = bf->bf_eod - bf->bf_rdp;
  std::memmove(bf->bf_buf, bf->bf_rdp, static_cast<size_t>(kept));
  bf->bf_rdp = bf->bf_buf;
  bf->bf_eod = bf->bf_buf + kept;
  int result = 0;
  long room = bf->bf_bsz - kept;
  if (room > 0) {
    if (!fileRead(room, bf->bf_eod, bf->bf_file)) {
      if (fileStatus == FST_END)
        bf->bf_end = 1;
      else
        result = fileStatus;
    }
    long got = fileCount > 0 ? fileCount : 0;
    if (got > room) got = room;
    bf->bf_eod += got;
    bf->bf_pos += static_cast<int32_t>(got);
  }
  bf->bf_err = static_cast<int16_t>(result);
  bfCheck(bf);
  return result;
}

int bfRead(BfReader* bf, void* dst, int32_t n) {
  bfCheck(bf);
  uint8_t* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    long have = bf->bf_eod - bf->bf_rdp;
    long k = n < have ? n : have;
    std::memcpy(out, bf->bf_rdp, static_cast<size_t>(k));
    bf->bf_rdp += k;
    out += k;
    n -= static_cast<int32_t>(k);
    if (n == 0) break;
    int r = bfFill(bf);
    if (r) return r;
  }
  bfCheck(bf);
  return 0;
}
