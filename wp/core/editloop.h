// The word processor's interactive editing loop (its menu-mode handler): one
// key at a time, typed into the text, deleted, or handed to the key routers;
// the status numbers between keys; and the control keys that turn shortcut
// keys into queued command texts.
#pragma once

// The menu-mode result: 3 command mode, 6 call again, else the menu-key
// router's answer.
int wpEditLoop();
// Between two keys: status numbers, a pagination step, a due autosave, then
// the next key.
void wpEditIdle();
// The position numbers and font on the status row, written when they changed.
void wpStatusNumbers();
// The control keys (the menu-key router's default branch); a mode result.
int wpControlKeys();
// The next (key 367) or previous (key 366) open window's number.
int wpWindowCycle();
