// The program's key numbers that the tests type, under the short names the
// tests use (function keys from 316, cursor keys from 327, Enter and Escape
// from 744). One list for all tests: files of one folder are compiled together
// in batches, so two files must not each define these names.
#pragma once

enum : int {
  SPACE = 32, BS = 744, TAB = 745, SHIFT_TAB = 271, ENTER = 749, ESC = 763, INS = 338, DEL = 339,
  UP = 328, DOWN = 336, LEFT = 331, RIGHT = 333, HOME = 327, END = 335, PGUP = 329, PGDN = 337,
  CTRL_LEFT = 371, CTRL_RIGHT = 372, CTRL_HOME = 375, CTRL_END = 373,
  F2 = 316, F3 = 317, F4 = 318, F5 = 319, F6 = 320, F7 = 321, F8 = 322, F9 = 323, F10 = 324,
  SHIFT_F3 = 342, SHIFT_F4 = 343,
};
