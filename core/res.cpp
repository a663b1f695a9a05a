// Resource container reader for the character tables, message records, cipher
// table and the other installed tables. The file is read as raw bytes and every
// field through the little-endian helpers; an item is bounded by the file, so a
// damaged index can make a load short or empty but never reads outside.
#include "core/res.h"

#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"

// Stored layout:
//   0     4     signature 0x4B040501
//   4     100   header (kept, not interpreted)
//   104   1200  index: 100 x {u32 offset, u32 element size, u32 element count}
//   ...         item data where the index points
ResFile* resOpen(const char* path) {
  if (!path) return nullptr;
  ResFile* rf = static_cast<ResFile*>(memAllocZero(sizeof(ResFile)));
  if (!rf) return nullptr;
  rf->stream = std::fopen(path, "rb");
  if (!rf->stream) {
    memFree(&rf);
    return nullptr;
  }
  uint8_t head[RES_DATA_OFFSET];
  size_t got = std::fread(head, 1, sizeof head, rf->stream);
  if (got < 4 || memGetULong(head) != RES_SIGNATURE || got < sizeof head) {
    std::fclose(rf->stream);
    memFree(&rf);
    return nullptr;
  }
  std::memcpy(rf->header, head + 4, RES_HEADER_SIZE);
  for (int i = 0; i < RES_ITEMS; ++i) {
    const uint8_t* e = head + RES_INDEX_OFFSET + i * RES_INDEX_ENTRY;
    rf->index[i].offset = memGetULong(e);
    rf->index[i].size = memGetULong(e + 4);
    rf->index[i].count = memGetULong(e + 8);
  }
  // The file's length bounds every item; a stream that cannot tell it bounds
  // items by what the index part already proved to exist.
  rf->fileSize = RES_DATA_OFFSET;
  if (fseeko(rf->stream, 0, SEEK_END) == 0) {
    off_t end = ftello(rf->stream);
    if (end > 0) rf->fileSize = static_cast<uint64_t>(end);
  }
  return rf;
}

// The block holds the declared size x count bytes, zero-filled beyond what was
// read, when that size is no larger than the file itself; a larger declared
// size (a damaged index) only gets room for the whole elements the file holds,
// so a bad count never asks for gigabytes.
int resGet(void** block, ResFile* rf, int item) {
  if (!rf || !block || item < 0 || item >= RES_ITEMS) return 0;
  const ResIndexEntry& e = rf->index[item];
  if (e.offset == 0) return 0;
  uint64_t size = e.size;
  uint64_t declared = size * e.count;  // both 32-bit: no overflow in 64 bits
  uint64_t avail = e.offset < rf->fileSize ? rf->fileSize - e.offset : 0;
  uint64_t whole = size ? avail / size : 0;
  if (whole > e.count) whole = e.count;
  if (whole > INT32_MAX) whole = INT32_MAX;  // the count is returned as an int
  uint64_t bytes = declared <= rf->fileSize ? declared : whole * size;
  void* p = memAllocZero(static_cast<size_t>(bytes));
  if (!p) return 0;
  *block = p;
  if (whole == 0) return 0;
  if (fseeko(rf->stream, static_cast<off_t>(e.offset), SEEK_SET) != 0) return 0;
  size_t got = std::fread(p, static_cast<size_t>(size), static_cast<size_t>(whole), rf->stream);
  return static_cast<int>(got);
}

int resClose(ResFile* rf) {
  if (!rf) return 0;
  if (std::fclose(rf->stream) != 0) return 0;
  memFree(&rf);
  return 1;
}

int resLoad(void** block, const char* path, int item) {
  ResFile* rf = resOpen(path);
  if (!rf) return 0;
  int n = resGet(block, rf, item);
  resClose(rf);
  return n;
}
