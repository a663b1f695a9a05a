// Button-row layout texts (procedures hand them over as well as the shipped
// resources): the input, split at its first byte 0 into the two lines, is
// made into a row and freed. Any text must end in a row: a malformed item is
// shown as text, never read again.
#include "fuzz.h"
#include "supervisor/keys/btnrow.h"

KORVE_FUZZ_TARGET(btnrow) {
  fuzzEvalReady();
  fuzzQuiet();
  FuzzText text(data, size);
  const size_t first = fuzzSplit(data, size);
  const char* line1 = text.get();
  const char* line2 = first < size ? text.get() + first + 1 : nullptr;
  if (BtnRow* r = mbtnBarNew(line1, line2, 24, 0x07, nullptr)) mbtnBarFree(r);
  return 0;
}
