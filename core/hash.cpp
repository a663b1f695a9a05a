// Pearson hash and bucket chains of the hashed name tables. Entries are owned
// by their tables' owners; these routines only link and walk them. The chain
// pointer is the entry's first field, read and written as a pointer in memory.
#include "core/hash.h"

#include <array>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"

namespace {

// A shuffle of 0-255 by a fixed linear congruential sequence, made once at
// compile time so that every build hashes names the same way.
constexpr std::array<uint8_t, 256> hashMakeLangPerm() {
  std::array<uint8_t, 256> p{};
  for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
  uint32_t x = 0x2545F491u;
  for (int i = 255; i > 0; --i) {
    x = x * 1664525u + 1013904223u;
    int j = static_cast<int>((x >> 8) % static_cast<uint32_t>(i + 1));
    uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
  return p;
}

constexpr std::array<uint8_t, 256> kLangPerm = hashMakeLangPerm();

void*& hashNext(void* entry) { return *static_cast<void**>(entry); }

}  // namespace

const uint8_t strLangPerm[256] = {
#define P(i) kLangPerm[i], kLangPerm[i + 1], kLangPerm[i + 2], kLangPerm[i + 3]
#define P16(i) P(i), P(i + 4), P(i + 8), P(i + 12)
    P16(0),   P16(16),  P16(32),  P16(48),  P16(64),  P16(80),  P16(96),  P16(112),
    P16(128), P16(144), P16(160), P16(176), P16(192), P16(208), P16(224), P16(240),
#undef P16
#undef P
};

uint8_t* strHashPerm;

int strhash(const char* text, int* len, const uint8_t* perm) {
  unsigned h = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (; *p; ++p) h = perm[h ^ *p];
  if (len) *len = static_cast<int>(p - reinterpret_cast<const unsigned char*>(text));
  return static_cast<int>(h);
}

void strHashPermFree() { memFree(&strHashPerm); }

int hashTableLoad(const uint8_t* table) {
  if (!strHashPerm) {
    strHashPerm = static_cast<uint8_t*>(memAlloc(256));
    if (!strHashPerm) return 0;
  }
  std::memcpy(strHashPerm, table, 256);
  return 1;
}

void* hashFind(const StrHashTable* table, const char* name, int nameOffset, const uint8_t* perm) {
  for (void* e = table->head[strhash(name, nullptr, perm)]; e; e = hashNext(e))
    if (equivcmp(static_cast<const char*>(e) + nameOffset, name)) return e;
  return nullptr;
}

void hashInsert(StrHashTable* table, void* entry, int nameOffset, const uint8_t* perm) {
  int b = strhash(static_cast<const char*>(entry) + nameOffset, nullptr, perm);
  hashNext(entry) = table->head[b];
  table->head[b] = entry;
}
