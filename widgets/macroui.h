// Connects the keyboard layer's prompt, editor and viewer slots (keyUp) to the
// one-line edit field and the text editor, for the macro command and the
// keystroke files. Installed once at start-up, after the message row.
#pragma once

struct EdWork;

void macUiInstall();

// The editor key hooks of the macro command (for tests): F6 switches the
// key-name mode (its flag is the int that ed_hookdata points at); the viewing
// hook lets only the moving keys through and turns F10 into Escape.
int macUiNameHook(EdWork* ed);
int macUiViewHook(EdWork* ed);
