// The database module's start and end: its globals (db/services/dbstate.h), the
// hooks it installs, the repaint and drawing-suppression hooks, menu mode and
// leaving. Start and leave run their steps in a fixed order; a failed start
// frees what it made and leaves for the main menu with exit code 0.
#pragma once
#include <cstdint>

#include "db/services/dbstate.h"
#include "db/storage/dbview.h"

enum : int {
  DBM_UNNAMED_VIEW = 1,     // the name of a view that has no file
  DBM_FIELD_PICK = 39,      // the label of the field-pick key
  DBM_CLOSE_ALL = 1069,     // the close command's parameter when the module is left
  DB_TEXT_BUF_START = 3000, // bytes of the module's text buffer at start
};

// Calls out of the module that wait for other parts of the program. Each
// starts at a fallback that answers as the part being absent would.
struct DbCmdUpcalls {
  int (*pauseActive)();  // a procedure waits in its interactive pause (fallback 0)
  void (*pauseEnd)();    // ends that pause so the procedure resumes (fallback nothing)
  // Data entry on the current view until the user leaves it (fallback nothing).
  void (*dataEntry)(DbView* view, int mode);
};
extern DbCmdUpcalls dbCmdUp;
void dbCmdUpcallsReset();

int dbModuleStart();
void dbModuleStartHook();  // the supervisor's start routine of module 3
int dbModuleQuit();
int dbMenuModeEntry();
int dbRepaintAll();
int dbDrawSuppress();
// The storage layer's repaint after a record move: contents and status row.
void dbRepaintView(DbView* view);
