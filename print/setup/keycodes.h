// The keyboard queue's codes of the keys the printer set-up's own files read.
#pragma once

enum : int {
  K_F3 = 317, K_F6 = 320, K_F10 = 324, K_UP = 328, K_LEFT = 331, K_RIGHT = 333, K_DOWN = 336, K_ENTER = 749,
  K_ESCAPE = 763,
};
