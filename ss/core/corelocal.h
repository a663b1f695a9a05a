// What the worksheet core's own files share: the keys they read, the
// formula token codes the tokenizer and the unparser both know, menu words
// and messages, and the cut to a 16-bit word.
#pragma once
#include <cstdint>

// Kept to each source that includes them: other folders use some of these names.
namespace {
inline int16_t s16(int v) { return static_cast<int16_t>(v); }

enum : int {
  K_F2 = 316, K_F3 = 317, K_F4 = 318, K_F6 = 320, K_F9 = 323, K_UP = 328, K_LEFT = 331, K_RIGHT = 333,
  K_END = 335, K_DOWN = 336, K_PGDN = 337, K_CRIGHT = 372, K_CEND = 373, K_TAB = 745,
};

enum : int {
  F_ATBYTE = 0x02, F_MARK = 0x04, STAT_FIRST = 79, STAT_LAST = 88,
  STAT_DB_SHIFT = 265,  // the database form of statistic n is entry n + 265
};

// Words of the menu texts and of the messages.
enum : int { W_JUMP = 1, W_TO = 5, MSG_ERROR_WORD = 3 };
}  // namespace
