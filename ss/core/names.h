// The range-name table of a worksheet: entries 1..nameCount of `names`, each
// one block {u16 name offset = code length + 2, the compiled definition with its
// end byte, the name and its zero}. An entry may be empty (null) after a delete.
#pragma once
#include <cstddef>
#include <cstdint>

struct SheetRec;

enum : int { SS_RANGE_NAME_MAX = 15, SS_NAME_DEF_MAX = 35 };

// The parts of a name block.
inline int ssNameCodeLength(const uint8_t* entry) { return (entry[0] | entry[1] << 8) - 2; }
inline const uint8_t* ssNameCode(const uint8_t* entry) { return entry + 2; }
inline const char* ssNameText(const uint8_t* entry) {
  return reinterpret_cast<const char*>(entry + (entry[0] | entry[1] << 8));
}
// Entry index of a worksheet, null when it is out of range or empty.
const uint8_t* ssNameEntry(const SheetRec* sheet, int index);

// Stores a definition under a name in the current worksheet's table: replaces
// an entry of that name that resolves, else takes the lowest empty slot or a new
// one. The entry index, or -1 when memory ran out (the table is as it was).
int ssNameStore(const char* name, const uint8_t* code, int length);
// Compiles the definition text (absolute marks kept) and stores it; 1 on
// success. A compile error shows the evaluator's message, except while a
// worksheet file is being loaded.
int ssNameDefine(const char* name, const char* definition);
// Frees every entry and the table.
void ssNameTableFree(SheetRec* sheet);
