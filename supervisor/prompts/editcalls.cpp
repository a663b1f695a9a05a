// The line editor's table and its stand-ins: the popups' small editor on the
// supervisor's own reply buffer, until the widgets put the edit field in.
#include "supervisor/prompts/editcalls.h"

#include "core/str.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/prompts/promptshared.h"

namespace {

char fpOwnText[SUPER_REPLY_SIZE];  // the reply buffer until the edit field is installed

// The popups' small editor on the shared buffer.
int fpFallbackEdit(const char* start, int row, int col, int maxlen, int attr, int (*keyHook)()) {
  if (!popupUp.lineInput) popupUpcallsReset();
  char* out = filePromptUp.sharedText ? filePromptUp.sharedText : fpOwnText;
  if (maxlen > FILEP_TEXT_MAX) maxlen = FILEP_TEXT_MAX;
  if (maxlen < 0) maxlen = 0;
  strCopyN(out, start ? start : "", maxlen);
  int r = popupUp.lineInput(out, maxlen + 1, row, col, attr, keyHook);
  if (!r) keyCurrent = K_ESC;
  return r;
}

// Without the edit field the popups' editor cannot mask; the keys still stay
// out of every recording.
int fpFallbackSecret(int row, int col, int maxlen, int attr, int (*keyHook)()) {
  keySetSecret(1);
  int r = fpFallbackEdit("", row, col, maxlen, attr, keyHook);
  keySetSecret(0);
  return r;
}

constexpr FilePromptUpcalls fpDefaults = {fpFallbackEdit, fpFallbackSecret, fpOwnText};
}  // namespace

FilePromptUpcalls filePromptUp = fpDefaults;

void filePromptUpcallsReset() { filePromptUp = fpDefaults; }
