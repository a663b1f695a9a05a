// The VT100/VT52 emulation's state block: created when the settings choose
// emulation 3 or 4 and kept while the module runs. It holds the key table of
// the mode not in use and the cursor-key texts of the other cursor-key mode,
// which are exchanged with the active key definitions.
#pragma once

#include <cstdint>

#include "comm/keys.h"

struct CmVtState {
  int16_t saveFlags, saveRow, saveCol;
  uint16_t saveColour;
  int16_t regionTop, regionBottom, originMode, ansiMode;
  int16_t defNewLine, defAutoWrap, defLocalEcho, keypadMode, cursorKeyMode;
  CmKeyDefs otherKeys;        // key table of the other mode
  CmKeyEntry cursorKeys[4];   // Up, Down, Left, Right of the other cursor-key mode
  uint8_t charset, saveCharset, g0, g1, shiftOut;
};

extern CmVtState* cmVt;
// The emulation's character routine, installed by the set-up for emulations
// 3 and 4; the TTY routine until that emulation is present.
extern void (*cmVtRoutine)(uint8_t c);

enum : int { CM_MSG_VT_MEMORY = 2067 };

// Creates or refills the block for emulation e (3 VT100, 4 VT52); 0 when
// there was no memory (2067 shown).
int cmVtSetUp(int e);
// Sets the cursor-key mode to v, exchanging the cursor keys' texts (key
// numbers 1 to 4) with the block's.
void cmVtCursorKeys(int v);
// Exchanges the whole key table with the other mode's and takes the special
// keys from the table now in use.
void cmVtSwapKeys();
// ESC c: the block's defaults, the whole terminal as region, the screen cleared.
void cmVtReset();
// Frees the block with its texts.
void cmVtRelease();
