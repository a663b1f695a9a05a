// The select-records command: the user marks records by hand in a browse of
// the current view, the marks are written as a selection file and the view is
// ordered by it.
#pragma once
#include "core/file.h"

enum : int { DBM_SEL_BUTTONS = 1240 };  // the button row of the marking run

// Command 59: one file-name parameter ("=idx"). Returns 1 when a selection was kept.
int dbSelCommand(int command);
// The marking run over the open file whose run state dbSelRunBegin set up;
// 1 when the user kept at least one record (F10), 0 otherwise. The file is
// closed (and deleted where the run says so) on every path.
int dbSelMark(FileRec* file);
