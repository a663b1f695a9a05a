// Name tables of the expression language in their stored string-table form:
// function and operator names (also the opcode-indexed descriptor table that
// the formula unparsers read), constants, project-language keywords. The tables
// and their bounded lookups are the core's stored string tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/strtab.h"

// Table numbers of the shared overlay's string tables.
enum : uint16_t {
  STRTAB_FUNCTIONS = 0x8001, STRTAB_STATEMENTS = 0x8002, STRTAB_KEYNAMES = 0x8007,
  STRTAB_CONSTANTS = 0x8008,
};

// The tables the tokenizer reads; empty until set.
inline StrTable& calcFuncNames = strTabFunctions;   // 0x8001: data {code, flags, counts, operand kind}
inline StrTable& calcConstNames = strTabConstants;  // 0x8008: data {flag byte, i16 value}
inline StrTable& pfKeywords = strTabStatements;     // 0x8002: data {keyword id, token class}
// Function entries are numbered by opcode, extended codes as 256 + code; the
// same table is the opcode-to-descriptor table of the unparsers.
#define calcOpTable calcFuncNames

// Reads a function entry's descriptor bytes.
struct FuncDesc {
  int code, flags, minArgs, maxArgs, kind;
};
int calcFuncDesc(unsigned index, FuncDesc* out);
// A name with one form per argument count: the marker flag (0x04) without the
// modifier byte (0x02), and no arguments the fewest. It is called with none
// (parentheses optional) or with its most arguments, which the 255 marker
// stands for; no count byte follows.
inline bool calcFuncFormsByCount(int flags, int minArgs, int maxArgs) {
  return (flags & 0x06) == 0x04 && minArgs == 0 && maxArgs > 0;
}
