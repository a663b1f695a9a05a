// The keyboard queue's codes of the keys the widgets' own files read.
#pragma once

enum : int {
  K_F2 = 316, K_F3 = 317, K_F6 = 320, K_F8 = 322, K_F10 = 324, K_HOME = 327, K_UP = 328, K_PGUP = 329,
  K_LEFT = 331, K_RIGHT = 333, K_END = 335, K_DOWN = 336, K_PGDN = 337, K_CTRL_LEFT = 371, K_CTRL_RIGHT = 372,
  K_CEND = 373, K_CHOME = 375, K_BACKSPACE = 744, K_TAB = 745, K_ENTER = 749, K_ESC = 763, K_PRESS = 0xF200,
  K_RELEASE = 0xF204,
};
