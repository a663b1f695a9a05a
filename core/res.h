// Reader of resource container files ("kp_res.qrf" and any file of the same
// form): up to 100 numbered items, each an array of equal-sized elements.
// Every offset, size and count comes from outside input: the reader never reads
// past the end of the file and reports only the whole elements it found.
#pragma once
#include <cstdint>
#include <cstdio>

enum : int {
  RES_ITEMS = 100,            // index entries in every container
  RES_HEADER_SIZE = 100,      // header bytes after the signature, kept as read
  RES_INDEX_OFFSET = 104,     // file offset of the index
  RES_INDEX_ENTRY = 12,       // bytes per index entry
  RES_DATA_OFFSET = 1304,     // first byte after the index
};
constexpr uint32_t RES_SIGNATURE = 0x4B040501;  // bytes 01 05 04 4B

// Index entry: where item n lies. offset 0 means the item is absent.
struct ResIndexEntry {
  uint32_t offset;
  uint32_t size;   // bytes per element
  uint32_t count;  // elements
};

// An open container.
struct ResFile {
  FILE* stream;
  uint64_t fileSize;  // bytes in the file when it was opened
  uint8_t header[RES_HEADER_SIZE];
  ResIndexEntry index[RES_ITEMS];
};

// Opens the container at path; null when it cannot be opened or read, or is
// not a container (wrong signature, shorter than signature + header + index).
ResFile* resOpen(const char* path);
// Loads item n into a new block stored in *block (the caller frees it with
// memFree) and returns the number of whole elements read. 0 for an item number
// outside 0..99 or an absent item (the pointer is then left as it was), and 0
// when the block cannot be allocated or nothing could be read.
int resGet(void** block, ResFile* rf, int item);
// Closes the stream and frees the record: 1; 0 when closing failed, in which
// case the record stays allocated.
int resClose(ResFile* rf);
// resOpen, resGet and resClose in one call: the elements read, 0 when the file
// did not open.
int resLoad(void** block, const char* path, int item);

template <class T> int resGet(T** block, ResFile* rf, int item) {
  return resGet(reinterpret_cast<void**>(block), rf, item);
}
template <class T> int resLoad(T** block, const char* path, int item) {
  return resLoad(reinterpret_cast<void**>(block), path, item);
}
