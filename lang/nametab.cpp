// Loader and lookups of the stored string tables that name functions,
// constants and keywords. The whole table is validated when it is loaded (a
// damaged table is refused), so the lookups only follow offsets already known
// to lie inside it.
#include "lang/nametab.h"

#include <cstring>

#include "core/bytes.h"
#include "lang/lchars.h"

// Static storage starts all three tables zeroed, so base is null and lookups answer null until
// strTabLoad fills them.
StrTable calcFuncNames;
StrTable calcConstNames;
StrTable pfKeywords;
const uint8_t* langNamePerm;

// The default permutation: i * 167 + 13 runs through every byte value once.
static constexpr uint8_t langPermAt(unsigned i) { return static_cast<uint8_t>(i * 167u + 13u); }
const uint8_t langNamePermDefault[256] = {
#define P4(i) langPermAt(i), langPermAt(i + 1), langPermAt(i + 2), langPermAt(i + 3)
#define P16(i) P4(i), P4(i + 4), P4(i + 8), P4(i + 12)
#define P64(i) P16(i), P16(i + 16), P16(i + 32), P16(i + 48)
  P64(0), P64(64), P64(128), P64(192)
#undef P64
#undef P16
#undef P4
};

enum { ST_HEAD = 12, ST_BUCKETS = 256 };

// Folds each lower-cased byte into h through the permutation, so names differing only in case
// share a bucket. With the default permutation "a" (97) gives 97 * 167 + 13 = 16212, modulo 256
// bucket 84. A table stored under another permutation needs langNamePerm set before lookups.
int langNameHash(const char* name) {
  const uint8_t* perm = langNamePerm ? langNamePerm : langNamePermDefault;
  unsigned h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = perm[h ^ langLower(*p)];
  return static_cast<int>(h);
}

// An entry at offset off is sound when its name ends inside the block.
static bool strTabEntryOk(const uint8_t* b, size_t size, size_t dataStart, unsigned off, unsigned k) {
  if (off < dataStart || off + k >= size) return false;
  return std::memchr(b + off + k, 0, size - off - k) != nullptr;
}

int strTabLoad(const uint8_t* block, size_t size, StrTable* out) {
  // Cleared before any check, so a refused block leaves an empty table behind.
  std::memset(out, 0, sizeof *out);
  if (!block || size < ST_HEAD + 2 * ST_BUCKETS) return 0;
  uint32_t n = memGetULong(block + 4);
  unsigned k = block[8];
  size_t dataStart = ST_HEAD + 2 * ST_BUCKETS + 2 * static_cast<size_t>(n);
  if (k < 1 || n > 65535 || dataStart > size) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    unsigned off = memGetUShort(block + ST_HEAD + 2 * ST_BUCKETS + 2 * i);
    if (off && !strTabEntryOk(block, size, dataStart, off, k)) return 0;
  }
  for (unsigned h = 0; h < ST_BUCKETS; ++h) {
    unsigned off = memGetUShort(block + ST_HEAD + 2 * h);
    for (uint32_t steps = 0; off; ++steps) {
      // Steps are signed, so a damaged chain could circle; more than n + 1 entries visited means
      // refusal.
      if (steps > n || !strTabEntryOk(block, size, dataStart, off, k)) return 0;
      int8_t step = static_cast<int8_t>(block[off]);
      if (!step) break;
      // Cannot wrap below zero: off is at least 524 here and a step at least -128. A target before
      // dataStart is refused on the next pass.
      off = static_cast<unsigned>(static_cast<int>(off) + step);
    }
  }
  out->base = block;
  out->size = size;
  out->count = n;
  out->nameOffset = static_cast<uint8_t>(k);
  return 1;
}

static bool strTabSameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (langLower(static_cast<unsigned char>(*a)) != langLower(static_cast<unsigned char>(*b))) return false;
  // Equal only when both names ended together: "sin" against "sinh" stops at 0 and 'h'.
  return *a == *b;
}

const uint8_t* strTabFind(const StrTable* t, const char* name) {
  if (!t->base) return nullptr;
  unsigned off = memGetUShort(t->base + ST_HEAD + 2 * langNameHash(name));
  while (off) {
    const uint8_t* e = t->base + off;
    if (strTabSameName(reinterpret_cast<const char*>(e + t->nameOffset), name)) return e + 1;
    int8_t step = static_cast<int8_t>(e[0]);
    if (!step) break;
    off = static_cast<unsigned>(static_cast<int>(off) + step);
  }
  return nullptr;
}

// 0 can stand for no table, a number out of range and an empty slot alike, because the loader
// accepts no entry below dataStart.
static unsigned strTabOffset(const StrTable* t, unsigned index) {
  if (!t->base || index >= t->count) return 0;
  return memGetUShort(t->base + ST_HEAD + 2 * ST_BUCKETS + 2 * index);
}

const uint8_t* strTabEntry(const StrTable* t, unsigned index) {
  unsigned off = strTabOffset(t, index);
  return off ? t->base + off + 1 : nullptr;
}

const char* strTabName(const StrTable* t, unsigned index) {
  unsigned off = strTabOffset(t, index);
  return off ? reinterpret_cast<const char*>(t->base + off + t->nameOffset) : nullptr;
}

int calcFuncDesc(unsigned index, FuncDesc* out) {
  const uint8_t* d = strTabEntry(&calcFuncNames, index);
  if (!d) return 0;
  out->code = d[0];
  out->flags = d[1];
  out->minArgs = d[2] & 0x0F;
  // The high half is the maximum, with 15 mapped to 254: 0x31 gives 1 to 3 arguments, 0xF2 gives 2
  // to 254.
  out->maxArgs = d[2] > 239 ? 254 : d[2] >> 4;
  // With a name offset of 4, d[3] is already the name's first character, so kind is 0.
  out->kind = calcFuncNames.nameOffset > 4 ? d[3] : 0;
  return 1;
}
