// Selection files: the header check and the lookup of one entry's record
// position through a one-block buffer, and the writer of the sort.
#include "db/storage/dbsel.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbshared.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"

namespace {

// Bytes are widened to unsigned before shifting, so a top byte of 0x80 or more never shifts into a
// sign bit; the final cast then yields a negative number.
int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

int dbSelHeaderFields(const uint8_t* bytes, int32_t* count, char* stem) {
  *count = le32(bytes);
  const uint8_t* name = bytes + 4;
  // The search spans 15 bytes, so a 14-character name passes with its zero in the last place. The
  // copy below is therefore always terminated.
  const void* end = std::memchr(name, 0, DB_SEL_STEM + 1);
  if (!end) return 0;
  std::memcpy(stem, name, DB_SEL_STEM + 1);
  return 1;
}

int dbSelHeaderDecode(const uint8_t* bytes, int32_t recCount, const char* stem, int32_t* count) {
  char name[DB_SEL_STEM + 1];
  int32_t n = 0;
  if (!dbSelHeaderFields(bytes, &n, name) || n < 0 || n > recCount) return DBM_SEL_BAD;
  // The header keeps at most 14 characters of the database's stem.
  char own[DB_SEL_STEM + 1] = {};
  // strncpy adds no zero when the stem has 14 characters or more; the zeroed fifteenth byte of own
  // ends it. A longer stem thus matches on its first 14 characters.
  std::strncpy(own, stem ? stem : "", DB_SEL_STEM);
  if (strCompareNoCase(name, own) != 0) return DBM_SEL_OTHER;
  *count = n;
  return 0;
}

int dbSelOpen(DbViewOrder* order, const char* name) {
  FileRec* f = fileNew();
  if (!f) {
    show(DBM_NO_MEMORY);
    return 0;
  }
  f->handle = -1;
  int msg = 0;
  if (!fileFindExt(name, FOLDER_DATA, "idx", f)) msg = DBM_SEL_MISSING;
  else if (!fileOpen(f, FM_READ)) msg = DBM_SEL_OPEN;
  if (msg) {
    memFree(&f);
    show(msg);
    return 0;
  }
  order->selFile = f;
  return 1;
}

int dbSelHeaderRead(DbViewOrder* order, DbHandle* h) {
  uint8_t header[DB_SEL_HEADER];
  int32_t count = 0;
  // Starting from the error makes a missing file record and a failed read report the same message
  // as a bad header.
  int msg = DBM_SEL_BAD;
  if (order->selFile && filePread(0, DB_SEL_HEADER, header, order->selFile))
    msg = dbSelHeaderDecode(header, h->fileState->recCount, h->fileState->stem, &count);
  if (msg) {
    show(msg);
    return 0;
  }
  // The zeroed tag means no block is loaded, so the first lookup has to read one.
  order->buffer = static_cast<uint8_t*>(memAllocZero(DB_SEL_BUFFER));
  if (!order->buffer) return 0;  // the allocator has reported the shortage
  order->count = count;
  return 1;
}

int32_t dbSelPosition(DbViewOrder* order, int32_t k, int32_t recCount) {
  if (!order->buffer || !order->selFile || k < 1 || k > order->count) return 0;
  const int32_t block = dbSelBlockOf(k);
  uint8_t* tag = order->buffer;
  uint8_t* entries = order->buffer + 4;
  if (le32(tag) != block + 1) {
    // The tag is cleared before the read, so if it fails, a later lookup reads again instead of
    // trusting a half-filled buffer.
    std::memset(tag, 0, 4);
    if (!filePread(static_cast<long>(block) * DB_SEL_BLOCK, DB_SEL_BLOCK, entries, order->selFile)) return 0;
    const uint32_t t = static_cast<uint32_t>(block) + 1;
    tag[0] = static_cast<uint8_t>(t);
    tag[1] = static_cast<uint8_t>(t >> 8);
    tag[2] = static_cast<uint8_t>(t >> 16);
    tag[3] = static_cast<uint8_t>(t >> 24);
  }
  // Entry 1 has index 16, byte 64 of block 0, just past the header; entry 112 is the last of block
  // 0, and entry 113 is index 0 of block 1.
  const int32_t pos = le32(entries + 4 * dbSelIndexOf(k));
  return pos >= 1 && pos <= recCount ? pos : 0;
}

void dbSelClose(FileRec** f) {
  if (!*f) return;
  if ((*f)->flags & FILE_OPEN) fileClose(*f);
  memFree(f);
}

// ---- Writing

void dbSelHeaderEncode(uint8_t* out, int32_t count, const char* stem) {
  std::memset(out, 0, DB_SEL_HEADER);
  memPutLong(out, static_cast<uint32_t>(count));
  const size_t n = stem ? strnlen(stem, DB_SEL_STEM) : 0;
  if (n) std::memcpy(out + 4, stem, n);
  std::memcpy(out + 19, "QRVSORT", 8);
}

void dbSelWriteBegin(DbSelWriter* w, FileRec* f, const char* stem) {
  std::memset(w, 0, sizeof *w);
  w->file = f;
  std::snprintf(w->stem, sizeof w->stem, "%.*s", static_cast<int>(DB_SEL_STEM), stem ? stem : "");
  dbSelHeaderEncode(w->block, 0, w->stem);
  w->used = DB_SEL_HEADER;
}

static int dbSelBlockWrite(DbSelWriter* w) {
  // After one failure nothing more is written, and the flag stays set so that the end of the run
  // reports it too.
  if (!w->failed && !filePwrite(w->at, DB_SEL_PAD, w->block, w->file)) w->failed = 1;
  w->at += DB_SEL_PAD;
  w->used = 0;
  std::memset(w->block, 0, sizeof w->block);
  return !w->failed;
}

int dbSelWritePut(DbSelWriter* w, int32_t position) {
  if (w->failed) return 0;
  memPutLong(w->block + w->used, static_cast<uint32_t>(position));
  w->used += 4;
  ++w->count;
  // The first block fills at 240 entries (64 + 4 * 240 = 1024), and its header takes the count so
  // far before it leaves memory.
  if (w->used == DB_SEL_PAD && w->at == 0) memPutLong(w->block, static_cast<uint32_t>(w->count));
  return w->used < DB_SEL_PAD ? 1 : dbSelBlockWrite(w);
}

int dbSelWriteEnd(DbSelWriter* w) {
  if (w->at == 0) memPutLong(w->block, static_cast<uint32_t>(w->count));
  // An empty selection still gets its header block. With exactly 240 entries the block has already
  // gone out and used is 0, so no block of zeros follows.
  if (w->used > 0 || w->at == 0) dbSelBlockWrite(w);
  uint8_t count[4];
  // With 500 entries the header on file still says 240 until this write replaces it.
  memPutLong(count, static_cast<uint32_t>(w->count));
  if (!w->failed && !filePwrite(0, 4, count, w->file)) w->failed = 1;
  return !w->failed;
}
