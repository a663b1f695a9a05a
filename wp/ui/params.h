// The parameters command (72: the preferences sheet of "wppref.def", applied
// and written back), the password command (62) and the send command (74: a
// document handed to another module with a procedure to run there).
// A typed password is never stored: the prompts keep it out of every
// recording, and the document keeps only the salted check value.
#pragma once
#include <cstdint>

void wpParamsCommand();    // 72
void wpPasswordCommand();  // 62
void wpSendCommand();      // 74
// Fills the command table's rows of these commands and of the write and
// read commands.
void wpDocCmdsInstall();

// The linguistic request word of the preferences goes here until the
// linguistic engines take it: the last non-zero word is kept, and a count.

enum {
  WP_CMD_PASSWORD = 62, WP_CMD_PARAMS = 72, WP_CMD_SEND = 74,
  WP_MSG_SEND_STEM = 1136,      // the temporary file's stem for the untitled document
  WP_MSG_SEND_KIND = 1137,      // the temporary file's kind
  WP_MSG_PW_TEXT = 2017,        // plain text has no password
  WP_MSG_PREFS_READONLY = 2050,
  WP_MSG_PREFS_UNWRITTEN = 2051,
  WP_MSG_SEND_PROC_LONG = 2239,
  WP_MSG_SEND_LOCKED = 2240,
  WP_SEND_NAME_MAX = 522,       // a name this long or longer is refused
  WP_SEND_PROC_MAX = 521,       // a procedure text this long or longer is refused
};
