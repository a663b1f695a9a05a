// The edit-field side of the supervisor's file chooser and command-menu
// prompts: their key hooks read the key in keyCurrent and take no field, so
// an adapter carries the hook into the edit field's own hook; it is saved
// around each edit because a hook may open another prompt. The field starts
// with the cursor after its text (a folder to go on typing in), in the
// standard colour that every caller asks for.
#include "widgets/fileprompt_ui.h"

#include "core/str.h"
#include "supervisor/fileprompt.h"
#include "supervisor/key.h"
#include "widgets/editfield.h"

namespace {
enum : int { K_ESC = 763 };

int (*fpuHook)();

int fpuKeyHook(EdField*) { return fpuHook ? fpuHook() : 3; }

int fpuLineEdit(const char* start, int row, int col, int maxlen, int, int (*keyHook)()) {
  int (*saved)() = fpuHook;
  fpuHook = keyHook;
  if (start != edSharedText) strCopyN(edSharedText, start ? start : "", ED_TEXT_MAX);
  int r = edLineScratch(row, col, maxlen, keyHook ? fpuKeyHook : nullptr);
  fpuHook = saved;
  if (!r) keyCurrent = K_ESC;
  return r;
}
}  // namespace

void filePromptUiInstall() {
  filePromptUp.lineEdit = fpuLineEdit;
  filePromptUp.sharedText = edSharedText;
}
