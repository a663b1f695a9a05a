// Name tables of the expression language in their stored string-table form:
// function and operator names (also the opcode-indexed descriptor table that
// the formula unparsers read), constants, project-language keywords. The loader
// checks every offset and name once, so lookups never leave the table's bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// A loaded table. Stored form (offsets relative to the table's first byte):
//   0  u32  reserved
//   4  u32  entry count n
//   8  u8   name offset k (from the entry's first byte)
//   9  3    reserved
//  12  256 x u16  bucket offsets (0: empty bucket)
// 524  n x u16    entry offsets, by entry number (0: empty slot)
// Entry: a signed step byte (distance to the next entry of the bucket, 0 last),
// the data bytes 1 .. k-1, the name (zero-terminated, lower case) at byte k.
struct StrTable {
  const uint8_t* base;
  size_t size;
  uint32_t count;
  uint8_t nameOffset;
};

// Table numbers of the shared overlay's string tables.
enum : uint16_t {
  STRTAB_FUNCTIONS = 0x8001, STRTAB_STATEMENTS = 0x8002, STRTAB_KEYNAMES = 0x8007,
  STRTAB_CONSTANTS = 0x8008,
};

// The 256-byte Pearson permutation the tables were hashed with (null: the
// program's own default, langNamePermDefault).
extern const uint8_t* langNamePerm;
extern const uint8_t langNamePermDefault[256];
int langNameHash(const char* name);

// 1 when block holds a sound table (every bucket chain, entry and name inside
// it); the table then refers to block, which must stay alive.
int strTabLoad(const uint8_t* block, size_t size, StrTable* out);
// Data bytes (byte 1) of the entry so named, ignoring case; null when absent.
const uint8_t* strTabFind(const StrTable* t, const char* name);
const uint8_t* strTabEntry(const StrTable* t, unsigned index);
const char* strTabName(const StrTable* t, unsigned index);

// The tables the tokenizer reads; empty until set.
extern StrTable calcFuncNames;   // 0x8001: data {code, flags, counts, operand kind}
extern StrTable calcConstNames;  // 0x8008: data {flag byte, i16 value}
extern StrTable pfKeywords;      // 0x8002: data {keyword id, token class}
// Function entries are numbered by opcode, extended codes as 256 + code; the
// same table is the opcode-to-descriptor table of the unparsers.
#define calcOpTable calcFuncNames

// Reads a function entry's descriptor bytes.
struct FuncDesc {
  int code, flags, minArgs, maxArgs, kind;
};
int calcFuncDesc(unsigned index, FuncDesc* out);
