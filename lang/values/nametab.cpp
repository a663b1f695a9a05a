// The descriptor view of the function-name table.
#include "lang/values/nametab.h"

// Unpacks one entry's bytes into *out, which stays untouched when the lookup fails.
int calcFuncDesc(unsigned index, FuncDesc* out) {
  const uint8_t* d = strTabEntry(&calcFuncNames, index);
  if (!d) return 0;
  out->code = d[0];
  out->flags = d[1];
  out->minArgs = d[2] & 0x0F;
  // High nibble 15 reads as 254: 0x31 gives 3, 0xF1 gives 254.
  out->maxArgs = d[2] > 239 ? 254 : d[2] >> 4;
  out->kind = calcFuncNames.nameOffset > 4 ? d[3] : 0;
  return 1;
}
