// Fills the option sheets' upcall slots that belong to the language layer:
// numbers typed into a sheet are read with the configured decimal separator,
// doubles are shown with it, and the edit hook's callback sees the field as
// the command cursor. The slots are reset by opUpcallsReset, not here.
#include "app/opconnect.h"

#include <cstdint>

#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "widgets/opsheet.h"

namespace {
void* opcCursorSwap(void* cursor) {
  const uint8_t* old = cmdCursor;
  cmdCursor = static_cast<const uint8_t*>(cursor);
  return const_cast<uint8_t*>(old);
}
}  // namespace

void opConnectInstall() {
  opUp.numParse = mathParseNumber;
  opUp.decimalLocal = mathLocalDecimal;
  opUp.cmdCursorSwap = opcCursorSwap;
}
