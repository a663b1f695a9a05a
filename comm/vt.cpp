// The VT100/VT52 state block's set-up and its key exchanges.
#include "comm/vt.h"

#include <cstring>

#include "comm/ansi.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/mem.h"

// Keeps the one VT state block and the key texts it owns. cmVtSetUp creates the block on first use
// and refills it later, cmVtCursorKeys trades its cursor texts with the active keys, and
// cmVtRelease frees everything. Texts change owner with their entry, so each belongs to one table
// at a time.
CmVtState* cmVt = nullptr;
void (*cmVtRoutine)(uint8_t c) = cmEmuVt100;

namespace {

// The application-mode texts of the cursor keys by key number 1 to 4.
constexpr char kCursorFinal[4] = {'A', 'B', 'D', 'C'};

// Stops at the first failed allocation; cmVtSetUp then frees the texts already made through
// cmVtRelease.
int cursorKeysMake(CmKeyEntry* keys) {
  for (int i = 0; i < 4; i++) {
    keys[i].text = static_cast<uint8_t*>(memAlloc(3));
    if (!keys[i].text) return 0;
    keys[i].text[0] = 27;
    keys[i].text[1] = 'O';
    keys[i].text[2] = static_cast<uint8_t>(kCursorFinal[i]);
    keys[i].len = 3;
  }
  return 1;
}

void cursorKeysFree(CmKeyEntry* keys) {
  for (int i = 0; i < 4; i++) {
    if (keys[i].text) memFree(&keys[i].text);
    keys[i].len = 0;
  }
}

}  // namespace

int cmVtSetUp(int e) {
  if (!cmVt) {
    cmVt = static_cast<CmVtState*>(memAllocZero(sizeof(CmVtState)));
    if (!cmVt || !cursorKeysMake(cmVt->cursorKeys)) {
      cmVtRelease();
      cmError(CM_MSG_VT_MEMORY);
      return 0;
    }
  }
  cmKeysFree(&cmVt->otherKeys);
  // Everything but the other cursor-key texts starts afresh.
  CmKeyEntry cursor[4];
  // The entries hold owned pointers, which the clearing would otherwise lose.
  memcpy(cursor, cmVt->cursorKeys, sizeof cursor);
  memset(cmVt, 0, sizeof *cmVt);
  memcpy(cmVt->cursorKeys, cursor, sizeof cursor);
  cmVt->defAutoWrap = CmSettings.autoWrap;
  cmVt->defNewLine = cmTerm.newLineMode;
  cmVt->defLocalEcho = cmTerm.localEcho;
  cmVt->saveRow = cmVt->saveCol = 1;
  cmVt->saveColour = CmScreen.textColour;
  cmVt->ansiMode = e == 3 ? 1 : 0;
  return 1;
}

// Trades on every call, even for an unchanged v, so callers compare the mode first.
void cmVtCursorKeys(int v) {
  if (!cmVt) return;
  cmVt->cursorKeyMode = static_cast<int16_t>(v);
  if (!cmKeysActive) return;
  for (int i = 0; i < 4; i++) {
    CmKeyEntry t = cmKeysActive->kd_entries[1 + i];
    cmKeysActive->kd_entries[1 + i] = cmVt->cursorKeys[i];
    cmVt->cursorKeys[i] = t;
  }
}

void cmVtRelease() {
  if (!cmVt) return;
  cmKeysFree(&cmVt->otherKeys);
  cursorKeysFree(cmVt->cursorKeys);
  memFree(&cmVt);
}
