// Stored string tables and the case-blind text search of the message layer. Stored tables are read in
// place and bounded by their size: a damaged table gives "not found", and a
// bucket chain that loops is cut after as many steps as the table has entries.
#include "core/strtab.h"

#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/hash.h"
#include "core/mem.h"

StrTable strTabFunctions, strTabStatements, strTabDateNames, strTabModuleLibs, strTabFontWords,
    strTabKeyNames, strTabConstants, strTabProcCommands;

const StrTabSlot strTabSlots[8] = {
    {0x8001, &strTabFunctions}, {0x8002, &strTabStatements}, {0x8003, &strTabDateNames},
    {0x8005, &strTabModuleLibs}, {0x8006, &strTabFontWords}, {0x8007, &strTabKeyNames},
    {0x8008, &strTabConstants},  {0x8009, &strTabProcCommands},
};

// Folding before the character tables are loaded (tests, early start-up)
// keeps to ASCII; afterwards the loaded maps decide.
static uint8_t strLowerOf(uint8_t c) {
  if (chrLowerMap) return chrLowerMap[c];
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
}

static int strIsLetter(uint8_t c) {
  if (chrClassTable) return (chrClassTable[c] & CHR_LETTER) != 0;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Names equal ignoring case: characters equal, or both letters whose
// equivalence values agree.
static int strEquivEqual(const char* a, const char* b) {
  for (;; ++a, ++b) {
    uint8_t x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
    if (x != y) {
      if (!strIsLetter(x) || !strIsLetter(y)) return 0;
      uint8_t ex = chrEquivTable ? chrEquivTable[x] : strLowerOf(x);
      uint8_t ey = chrEquivTable ? chrEquivTable[y] : strLowerOf(y);
      if (ex != ey) return 0;
    }
    if (!x) return 1;
  }
}

int strFindNoCase(const char* text, const char* word) {
  if (!text || !word) return -1;
  for (int i = 0; text[i]; ++i) {
    int k = 0;
    while (word[k] && text[i + k] &&
           strLowerOf(static_cast<uint8_t>(text[i + k])) == strLowerOf(static_cast<uint8_t>(word[k])))
      ++k;
    if (!word[k]) return i;
  }
  return word[0] ? -1 : 0;
}

int strTabHash(const char* name, const uint8_t* perm) {
  uint8_t h = 0;
  for (const char* p = name; *p; ++p) h = perm[h ^ strLowerOf(static_cast<uint8_t>(*p))];
  return h;
}

int strTabBind(StrTable* t, const uint8_t* stored, uint32_t size) {
  std::memset(t, 0, sizeof *t);
  if (!stored || size < STR_TAB_HEAD + 2 * STR_TAB_BUCKETS || size > 0x10000) return 0;
  uint32_t count = memGetULong(stored + 4);
  if (count > 0xFFFF || STR_TAB_HEAD + 2 * STR_TAB_BUCKETS + 2 * count > size) return 0;
  t->base = stored;
  t->size = size;
  t->count = static_cast<uint16_t>(count);
  t->nameOffset = stored[8];
  t->buckets = stored + STR_TAB_HEAD;
  t->entries = stored + STR_TAB_HEAD + 2 * STR_TAB_BUCKETS;
  return 1;
}

// An entry offset is usable when its step byte, its name and the name's
// terminator all lie inside the table.
static int strEntryOk(const StrTable* t, uint32_t off) {
  if (off == 0 || off + t->nameOffset >= t->size || t->nameOffset == 0) return 0;
  return std::memchr(t->base + off + t->nameOffset, 0, t->size - off - t->nameOffset) != nullptr;
}

const uint8_t* strTabEntry(const StrTable* t, int i) {
  if (!t || !t->base || i < 0 || i >= t->count) return nullptr;
  uint32_t off = memGetUShort(t->entries + 2 * i);
  return strEntryOk(t, off) ? t->base + off + 1 : nullptr;
}

const char* strTabName(const StrTable* t, int i) {
  const uint8_t* e = strTabEntry(t, i);
  return e ? reinterpret_cast<const char*>(e - 1 + t->nameOffset) : nullptr;
}

const uint8_t* strTabFind(const StrTable* t, const char* name) {
  if (!t || !t->base || !name || !strHashPerm) return nullptr;
  uint32_t off = memGetUShort(t->buckets + 2 * strTabHash(name, strHashPerm));
  for (uint32_t steps = 0; off && steps <= t->count; ++steps) {
    if (!strEntryOk(t, off)) return nullptr;
    const char* entryName = reinterpret_cast<const char*>(t->base + off + t->nameOffset);
    if (strEquivEqual(name, entryName)) return t->base + off + 1;
    int8_t step = static_cast<int8_t>(t->base[off]);
    if (step == 0) return nullptr;
    long next = static_cast<long>(off) + step;
    if (next <= 0 || next >= static_cast<long>(t->size)) return nullptr;
    off = static_cast<uint32_t>(next);
  }
  return nullptr;
}
