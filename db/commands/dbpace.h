// The pace of record and report output on the screen: after each printed
// record (or report line) the output pauses for the pause setting in
// quarters of a second, and the user changes the setting with the digit keys
// or stops with Escape. The pause line on the message rows tells the speed.
#pragma once
#include <cstdint>

enum : int {
  DBM_PAUSE_LINE = 1066,   // "%s %d": the speed line, with the word of 1067 and the speed
  DBM_SPEED_WORD = 1067,
  DBM_PAUSE_KEYS = 1068,   // the keys that change the speed, on the row below
  DBM_PAUSED = 1235,       // the output is paused; a key goes on
  DB_PAUSE_START = 5,
  DB_PAUSE_STEP_MS = 250,  // one step of the pause setting
};

// 0 (no pause) to 9; the user sees 10 minus the setting as the speed.
extern int32_t dbPrintPause;

// One pacing step: a waiting key first (Escape or Ctrl-Z stops, a digit d
// sets the pause to 10 - d and 0 to none, any other key pauses until the next
// key), then the pause. 1 to go on, 0 to stop.
int dbPrintPace();
// Shows the speed line and, on the row below, the keys that change it.
void dbPrintPauseLine();
