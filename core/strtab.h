// Name tables found by name, ignoring case: the stored string tables of the
// overlays (StrTable, read in place from an overlay's data block), hashed
// with the 256-byte permutation of the overlay loaded last (core/hash.h). Stored tables come from outside
// input: every offset is checked against the table's size before it is read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/hash.h"

// A stored string table bound in place. Offsets are relative to `base`; an
// entry at base + offset is {signed step to the next entry of its bucket
// (0 = last), data from byte 1, zero-ended name from byte `nameOffset`}.
struct StrTable {
  const uint8_t* buckets;  // 256 16-bit bucket offsets (0 = empty bucket)
  const uint8_t* entries;  // `count` 16-bit entry offsets (0 = no entry)
  const uint8_t* base;     // start of the stored table
  uint16_t count;
  uint8_t nameOffset;
  uint32_t size;           // bytes readable from base: the bound of every offset
};

// Stored form: {4 reserved, u32 count, name-offset byte, 3 reserved,
// 256 u16 bucket offsets, count u16 entry offsets}, then the entries.
enum : uint32_t { STR_TAB_HEAD = 12, STR_TAB_BUCKETS = 256 };

// Binds a stored table of `size` bytes; 0 when its header or offset arrays do
// not fit, or the table is larger than its 16-bit offsets can address.
int strTabBind(StrTable* t, const uint8_t* stored, uint32_t size);

// Pointer to byte 1 (the data) of the entry named `name` (any case), or null.
const uint8_t* strTabFind(const StrTable* t, const char* name);
// Pointer to byte 1 of entry i; null when i >= count or the entry offset is 0.
const uint8_t* strTabEntry(const StrTable* t, int i);
// Pointer to the name of entry i; null as for strTabEntry.
const char* strTabName(const StrTable* t, int i);

// The eight name tables of the shared overlay, bound at start-up.
extern StrTable strTabFunctions;     // 0x8001 expression-language functions
extern StrTable strTabStatements;    // 0x8002 project-language keywords
extern StrTable strTabDateNames;     // 0x8003 month and weekday names
extern StrTable strTabModuleLibs;    // 0x8005 module overlay file names, entry (module - 1) * 2
extern StrTable strTabFontWords;     // 0x8006 words of font descriptions
extern StrTable strTabKeyNames;      // 0x8007 key names
extern StrTable strTabConstants;     // 0x8008 expression-language constants
extern StrTable strTabProcCommands;  // 0x8009 procedure-file command words

// Table number -> bound table, for whoever binds the shared overlay's tables.
struct StrTabSlot {
  int number;
  StrTable* table;
};
extern const StrTabSlot strTabSlots[8];

// Offset of the first occurrence of `word` in `text`, both folded through
// chrLowerMap; -1 when absent or when either is null.
int strFindNoCase(const char* text, const char* word);

// The bucket of a name in a stored table built with permutation perm: the
// Pearson hash of the name folded to lower case.
int strTabHash(const char* name, const uint8_t* perm);
