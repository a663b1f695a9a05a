// What the spelling dialogue and the thesaurus share: their keys, the screen's
// message row and last column, and the test of a typed character.
#pragma once

#include "lang/values/lchars.h"
#include "supervisor/base/state.h"

// Kept to each source that includes them: other folders use some of these names.
namespace {
enum : int {
  K_F2 = 316, K_F3 = 317, K_F4 = 318, K_F5 = 319, K_F6 = 320, K_F10 = 324, K_BACKSPACE = 744, K_ENTER = 749,
  K_ESC = 763,
};

inline int rightCol() { return ScreenLayout[LAY_LAST_COL]; }
inline int msgRow() { return ScreenLayout[LAY_MSG_ROW]; }

// A character that may be typed into a word.
inline int typeable(int k) { return k >= 0 && k < 256 && (langClass(static_cast<unsigned char>(k)) & 0x4001) != 0; }
}  // namespace
