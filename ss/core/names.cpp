// The range-name table of a worksheet: storing a compiled definition under a
// name, compiling a definition text, and freeing the table. A new block is
// made before the old one is given up, so a failed store changes nothing.
#include "ss/core/names.h"

#include <cstring>

#include "core/mem.h"
#include "lang/expr/parse.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"

const uint8_t* ssNameEntry(const SheetRec* sheet, int index) {
  if (!sheet || !sheet->names || index < 1 || index > sheet->nameCount) return nullptr;
  return sheet->names[index];
}

int ssNameStore(const char* name, const uint8_t* code, int length) {
  SheetRec* s = ssCurSheet;
  // The upper limit keeps the name offset, length + 2, within the two bytes that store it: 65533
  // gives 65535.
  if (!s || length < 1 || length > 0xFFFF - 2) return -1;
  size_t nameLen = std::strlen(name);
  // The 3 extra bytes are the two offset bytes and the name's closing zero. Code of 10 bytes under
  // the name AB takes 15 bytes, with the name at offset 12.
  uint8_t* block = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(length) + nameLen + 3));
  if (!block) return -1;
  int offset = length + 2;
  block[0] = static_cast<uint8_t>(offset);
  block[1] = static_cast<uint8_t>(offset >> 8);
  std::memcpy(block + 2, code, static_cast<size_t>(length));
  std::memcpy(block + offset, name, nameLen + 1);

  int index = ssNameFind(name, s);
  if (!index) {
    for (int i = 1; i <= s->nameCount && s->names; ++i)
      if (!s->names[i]) {
        index = i;
        break;
      }
  }
  if (!index) {
    // nameCount is kept in 16 signed bits, so the table stops growing at 32766 entries.
    if (s->nameCount >= 0x7FFF - 1) {
      memFree(&block);
      return -1;
    }
    int count = s->nameCount + 1;
    uint8_t** grown = static_cast<uint8_t**>(memAllocZero(static_cast<size_t>(count + 1) * sizeof(uint8_t*)));
    if (!grown) {
      memFree(&block);
      return -1;
    }
    // Slot 0 is unused but allocated, which is why both tables hold one pointer more than their
    // count.
    if (s->names) std::memcpy(grown, s->names, static_cast<size_t>(s->nameCount + 1) * sizeof(uint8_t*));
    memFree(&s->names);
    s->names = grown;
    s->nameCount = static_cast<int16_t>(count);
    index = count;
  }
  memFree(&s->names[index]);
  s->names[index] = block;
  return index;
}

int ssNameDefine(const char* name, const char* definition) {
  int len = ssFormulaCompile(definition, 1);
  if (!len) {
    if (ssCommandCode != SS_CMD_LOAD) ssCoreCalls.evalError();
    return 0;
  }
  // The store copies the code out of calcCodeBuf, so a later compile may overwrite that buffer.
  return ssNameStore(name, calcCodeBuf, len) >= 0 ? 1 : 0;
}

void ssNameTableFree(SheetRec* sheet) {
  // The entries go first, because the table holds the pointers to them.
  if (sheet->names)
    for (int i = sheet->nameCount; i >= 1; --i) memFree(&sheet->names[i]);
  memFree(&sheet->names);
  sheet->nameCount = 0;
}
