// The edit-field side of the supervisor's prompts: the file chooser, the
// command-menu prompts and the command-line prompt. Their key hooks read the
// key in keyCurrent, so an adapter carries each hook into the edit field's
// own hook; it is saved around each edit because a hook may open another
// prompt. The field starts with the cursor after its text (a folder to go on
// typing in), in the standard colour that every caller asks for. A history
// key replaces the whole line: the field is emptied and the entry inserted.
#include "widgets/fileprompt_ui.h"

#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "widgets/keycodes.h"

namespace {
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
// A password: a masked field (the field turns the key layer's secret mode on).
int fpuSecretEdit(int row, int col, int maxlen, int, int (*keyHook)()) {
  int (*saved)() = fpuHook;
  fpuHook = keyHook;
  int r = edLineRun("", row, col, maxlen, scrColorRoles[ROLE_STANDARD], keyHook ? fpuKeyHook : nullptr, nullptr, 1);
  fpuHook = saved;
  if (!r) keyCurrent = K_ESC;
  return r;
}
// The popups' one-line input (the colour chooser): edits buf in place.
int fpuPopupLine(char* buf, int cap, int row, int col, int attr, int (*keyHook)()) {
  int (*saved)() = fpuHook;
  fpuHook = keyHook;
  int max = cap - 1 > ED_TEXT_MAX ? ED_TEXT_MAX : cap - 1;
  if (max < 0) max = 0;
  int r = edLineInput(buf, row, col, max, attr, keyHook ? fpuKeyHook : nullptr);
  fpuHook = saved;
  if (r) strCopyN(buf, edSharedText, max);
  return r;
}
// The command-line prompt: edits buf in place; Up and Down browse the history.
int (*fpuLineHook)(void*);
int fpuLineKeyHook(EdField* f) { return fpuLineHook ? fpuLineHook(f) : 3; }
int fpuFieldKey(void*) { return keyCurrent; }
char* fpuFieldText(void* field) {
  EdField* f = static_cast<EdField*>(field);
  f->ef_buf[0] = '\0';
  f->ef_cur = 1;
  return f->ef_insbuf;
}
void fpuFieldCursor(void*, int) {}  // the insertion leaves the cursor after the entry

int fpuCommandLine(int row, int col, char* buf, int max, int (*keyHook)(void*)) {
  int (*saved)(void*) = fpuLineHook;
  fpuLineHook = keyHook;
  int r = edLineInput(buf, row, col, max, scrColorRoles[ROLE_STANDARD], keyHook ? fpuLineKeyHook : nullptr);
  fpuLineHook = saved;
  if (r) strCopyN(buf, edSharedText, max);
  return r;
}
}  // namespace

void filePromptUiInstall() {
  filePromptUp.lineEdit = fpuLineEdit;
  filePromptUp.secretEdit = fpuSecretEdit;
  filePromptUp.sharedText = edSharedText;
  popupUp.lineInput = fpuPopupLine;
  superUp.lineEdit = fpuCommandLine;
  superHistoryField = SuperHistoryField{fpuFieldKey, fpuFieldText, fpuFieldCursor};
}
