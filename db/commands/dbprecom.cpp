// The database dispatcher: every compiled database command, from the command
// line, a menu word or a procedure, runs through dbCommandDispatch. It writes
// the current record back for the commands that need it, hides the cursor,
// runs the handler, which reads its own bytes from the stream, and restores
// the cursor. Commands whose handlers are not part of the program yet beep as
// the unavailable numbers do, and leave the stream as it is.
#include "db/commands/dbprecom.h"

#include <cstring>

#include "core/file.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbwindow.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "lang/cmd.h"
#include "supervisor/help.h"
#include "supervisor/mainmenu.h"
#include "supervisor/msgshow.h"
#include "supervisor/popup.h"
#include "supervisor/state.h"
#include "supervisor/super.h"

DbKeyFileParams dbKeyParams;

// 1: the current view's modified record is written back before the command.
const uint8_t dbWriteBackTable[68] = {
    //0 1  2  3  4  5  6  7  8  9
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //  0
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1,  // 10
    1, 1, 1, 1, 1, 1, 1, 1, 0, 0,  // 20
    1, 1, 1, 0, 0, 1, 0, 1, 0, 1,  // 30
    1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 40
    0, 0, 1, 0, 0, 1, 0, 0, 0, 0,  // 50
    0, 0, 0, 0, 0, 0, 0, 0,        // 60
};

namespace {

int byteNext() { return cmdCursor ? *cmdCursor++ : 0; }

int notAvailable() {
  noiseError();
  return 0;
}

void writeBack() {
  if (dbCurView) dbViewOps.writeRecord(dbCurView);
}

// 1: help of the 16-bit context at the cursor; the cursor stays.
int cmdHelp() {
  unsigned context = 0;
  if (cmdCursor) context = static_cast<unsigned>(cmdCursor[0]) | static_cast<unsigned>(cmdCursor[1]) << 8;
  helpShow(context, superMenuMode);
  return 1;
}

// The services the main menu runs, run as it runs them.
int cmdShared(int command) {
  mnuCommand(command);
  return 1;
}

// 14, 15, 16: run or release a procedure.
int cmdProcedure(int command) {
  if (command == 14 && dbCmdUp.pauseActive()) {
    dbCmdUp.pauseEnd();
    return 1;
  }
  FileRec file{};
  file.handle = -1;
  if (!prmFileName(command == 16 ? "" : "rf3", &file)) return 0;
  int flags = 4;
  if (command != 16) flags = (command == 15 ? 2 : 0) + (byteNext() ? 1 : 0);
  char path[FILE_PATH_MAX];
  return superUp.pfRunProcedure(fileGetPath(path, &file), flags);
}

// 21, 22: data entry on the current view; the mode byte stays in the stream.
int cmdDataEntry() {
  dbCmdUp.dataEntry(dbCurView, cmdCursor ? *cmdCursor : 0);
  return 1;
}

// 34: the tutorial procedure from the program's own folders.
int cmdTutorial() {
  if (dbCmdUp.pauseActive()) {
    msgError(DBM_TUTORIAL_PAUSED);
    return 0;
  }
  FileRec file{};
  file.handle = -1;
  if (!fileFindSys("zuzidove.rfc", &file, 0x2000, "")) {
    msgError(DBM_TUTORIAL_MISSING);
    return 0;
  }
  char path[FILE_PATH_MAX];
  return superUp.pfRunProcedure(fileGetPath(path, &file), 1);
}

// 42: the byte before the parameters is skipped; the standard-view command
// that takes them comes with the open-file commands.
int cmdStdView() {
  byteNext();
  if (!dbKeyParamsFetch()) return 0;
  return notAvailable();
}

// 43: the sub-operation, then the parameters of the compress command.
int cmdCompress() {
  dbKeyParams.subOp = static_cast<int16_t>(byteNext());
  if (!dbKeyParamsFetch()) return 0;
  return notAvailable();
}

// 60: recompute the calculated fields of the current view and store them.
int cmdRecompute() {
  DbView* v = dbCurView;
  if (!v) return 0;
  const int lock = dbViewNeedsLock(v);
  if (lock && !dbViewRecLock(v, 1, 1)) return 0;
  dbCalcFieldsUpdate(v, 1);
  if (lock) dbViewOps.writeRecord(v);
  dbViewOps.redraw(v, 0);
  return 1;
}

int cmdLock() { return dbCurView ? dbViewRecLock(dbCurView, 1, 1) : 0; }
int cmdRelease() { return dbCurView ? dbViewRecRelease(dbCurView) : 0; }
int cmdWriteBack() { return dbCurView ? dbViewOps.writeRecord(dbCurView) : 0; }

int runCommand(int n) {
  switch (n) {
    case 1: return cmdHelp();                       // help
    case 2: dbModuleLeave(); return 1;              // leave the module
    case 3: case 4: case 5: case 6: case 7:         // preferences, file manager, macros
    case 8: case 9: case 10: case 12: case 240:     // editor, calculator, shell, screen forms, speech
      return cmdShared(n);
    case 14: case 15: case 16: return cmdProcedure(n);
    case 21: case 22: return cmdDataEntry();        // data entry
    case 32: dbSaveCommand(); return 1;            // save the database definitions
    case 34: return cmdTutorial();                  // the tutorial
    case 42: return cmdStdView();                   // open a file, write its standard view
    case 43: return cmdCompress();                  // compress
    case 45: return dbWinClose();                   // close the current window
    case 47: return dbSplit();                      // split the current window
    case 50: return dbZoom(1);                      // zoom
    case 60: return cmdRecompute();                 // recompute and store the record
    case 62: return cmdLock();                      // lock the current records
    case 63: return cmdRelease();                   // end editing of the current records
    case 64: return cmdWriteBack();                 // write the current record back
    default:
      // 13, 17, 54, 56, 57 and 69 to 239 are no commands; the rest wait for
      // the parts of the module that run them (procedure files,
      // views, queries, relations, reports, printing and the procedure-file commands).
      return notAvailable();
  }
}

}  // namespace

void dbCommandDispatch(int command) {
  scrCursorPush(0);
  if (command < 68 && command >= 0 && dbWriteBackTable[command]) writeBack();
  if (command == 0 || command > 241) notAvailable();
  else runCommand(command);
  scrCursorPop();
}

// Peeks at the item at p: 1 when it is a text. Only the tag is read; a byte
// that only looks like an expression's tag is never run as code.
static int dbItemIsText(const uint8_t* p) { return p && p[0] == CP_TEXT; }

int dbKeyParamsFetch() {
  DbKeyFileParams& k = dbKeyParams;
  for (auto& n : k.names) n[0] = '\0';
  k.namesFlag = 0;
  if (dbItemIsText(cmdCursor) && !dbItemIsText(cmdCursor + 1)) {
    k.mode = 1;
    return 1;
  }
  const int b = byteNext();
  k.mode = b == 0 ? 1 : 2;
  k.namesFlag = b == 2 ? 1 : 0;
  if (k.mode == 2 && k.namesFlag) {
    for (int i = 0; i < 3; ++i) {
      // The long text buffer, so that a name too long for its field shows.
      const char* s = prmText();
      if (!s) s = "";
      // A name longer than its field is refused, never cut: a cut name would
      // name another file.
      if (std::strlen(s) > 255) {
        for (auto& n : k.names) n[0] = '\0';
        msgError(DBM_NAME_TOO_LONG);
        return 0;
      }
      std::memcpy(k.names[i], s, std::strlen(s) + 1);
    }
  }
  return 1;
}
