// Memory helpers over the C allocator. Out-of-memory is reported through the
// message upcall with linked message 58 of the shared overlay; the helpers never
// stop the program, callers decide what a null result means.
#include "core/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/upcall.h"

char memOutOfMemoryText[56] = "Insufficient memory to initialize";

// Replaces the start-up text by message 34826 (cut to 49 characters) or, when
// that message is empty, by the first 19 characters of the start-up text.
void memSetOutOfMemoryText(const char* msg34826) {
  if (msg34826 && *msg34826) {
    nstrncpy(memOutOfMemoryText, msg34826, 49);
  } else {
    memOutOfMemoryText[19] = '\0';
  }
}

static void memReport(const char* text) {
  coreUp.msgState(58, 0xFC3A);
  coreUp.errorText(text);
}

void* memFailSize(long size) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s (%ld)", memOutOfMemoryText, size);
  memReport(buf);
  return nullptr;
}

void* memFail() {
  memReport(memOutOfMemoryText);
  return nullptr;
}

void* memAlloc(size_t size) {
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) return memFailSize(static_cast<long>(size));
  return p;
}

void* memAllocZero(size_t size) {
  if (size == 0) size = 1;
  void* p = std::calloc(1, size);
  if (!p) return memFailSize(static_cast<long>(size));
  return p;
}

void* memFreeRaw(void** pp) {
  if (*pp) {
    std::free(*pp);
    *pp = nullptr;
  }
  return pp;
}

void memFreeArray(int n, void** array) {
  for (int i = 0; i < n; ++i) memFreeRaw(&array[i]);
}

char* memDupN(const char* src, size_t n) {
  char* p = static_cast<char*>(memAlloc(n + 1));
  if (!p) return nullptr;
  std::memcpy(p, src, n);
  p[n] = '\0';
  return p;
}

char* memStrDup(const char* text) { return memDupN(text, std::strlen(text)); }

char* memStrDupLen(const char* text, int* len) {
  size_t n = std::strlen(text);
  *len = static_cast<int>(n);
  return memDupN(text, n);
}

// The pointer slot that a field-list entry names.
static void** memFieldSlot(void* base, const MemField& f) {
  if (base) return reinterpret_cast<void**>(static_cast<char*>(base) + f.location);
  return reinterpret_cast<void**>(f.location);
}

int memAllocFields(void* base, const MemField* list) {
  for (; list->location != -1; ++list) {
    void** slot = memFieldSlot(base, *list);
    if (list->size > 0) {
      *slot = memAllocZero(static_cast<size_t>(list->size));
      if (!*slot) return 1;
    } else {
      *slot = nullptr;
    }
  }
  return 0;
}

void memFreeFields(void* base, int absolute, const MemField* list) {
  if (!base && !absolute) return;
  for (; list->location != -1; ++list) {
    if (list->size != 0) memFreeRaw(memFieldSlot(base, *list));
  }
}

char* nstrncpy(char* dst, const char* src, size_t n) {
  std::strncpy(dst, src, n);
  dst[n] = '\0';
  return dst;
}
