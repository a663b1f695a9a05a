// The view designer's colour-pair picker: asks for the background colour (the
// high nibble) and the foreground colour (the low nibble) with the chooser of
// the character interface, over the rows from the message row to the menu
// row, which are saved first and put back afterwards.
#include <cstdlib>

#include "core/mem.h"
#include "core/msg.h"
#include "db/design/vwdesign.h"
#include "db/storage/dbhelp.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"

namespace {

// One colour from the chooser: 1 with *colour, 0 on Escape.
int pickOne(int mode, int message, int* colour) {
  if (!colorPick(mode, msgGetText(message, nullptr))) return 0;
  *colour = std::atoi(colorPickText) & 15;
  return 1;
}

}  // namespace

int vwColourPairPick(int flags) {
  const int top = uiMessageRow();
  const int bottom = uiMenuRow();
  CellRect rows{static_cast<int16_t>(top), 1, static_cast<int16_t>(bottom), static_cast<int16_t>(scrScreenCols)};
  void* saved = dbScreenSave(top, 1, bottom, scrScreenCols);
  int high = 0, low = 0, ok = 1;
  if (flags & VW_PICK_HIGH) ok = pickOne(0, VDM_PICK_BACKGROUND, &high);
  if (ok && (flags & VW_PICK_LOW)) ok = pickOne(1, VDM_PICK_FOREGROUND, &low);
  if (saved) {
    scrRestore(saved, &rows);
    memFree(&saved);
  }
  return ok ? (high << 4 | low) : 0;
}
