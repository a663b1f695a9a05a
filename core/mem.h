// Memory helpers: every heap block of the program comes from here. A request for
// 0 bytes is served as 1; a failure is reported once on the message row and the
// caller only tests for null. memFree frees and clears the caller's pointer.
#pragma once
#include <cstddef>
#include <cstdint>

// A field list entry: {location, size}; the list ends with location -1. With a
// record base, location is the byte offset of a pointer field in the record;
// with a null base it names a pointer variable by a handle from memFieldVar.
struct MemField {
  intptr_t location;
  int32_t size;
};

void* memAlloc(size_t size);
void* memAllocZero(size_t size);
// Frees the block *pp holds (if any) and clears it; returns pp.
template <class T> T** memFree(T** pp);
void* memFreeRaw(void** pp);
void memFreeArray(int n, void** array);
char* memDupN(const char* src, size_t n);
char* memStrDup(const char* text);
char* memStrDupLen(const char* text, int* len);
void* memFailSize(long size);
void* memFail();
int memAllocFields(void* base, const MemField* list);
void memFreeFields(void* base, int absolute, const MemField* list);
char* nstrncpy(char* dst, const char* src, size_t n);

// The out-of-memory text (at most 49 characters).
extern char memOutOfMemoryText[56];
void memSetOutOfMemoryText(const char* msg34826);

template <class T> T** memFree(T** pp) {
  memFreeRaw(reinterpret_cast<void**>(pp));
  return pp;
}
