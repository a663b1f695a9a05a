// The database dispatcher: every compiled database command, from the command
// line, a menu word or a procedure, runs through dbCommandDispatch. It writes
// the current record back for the commands that need it, hides the cursor,
// runs the handler the table holds for the number, which reads its own bytes
// from the stream, and restores the cursor. The program's wiring fills the
// table; a number without a handler beeps and leaves the stream as it is.
#include "db/commands/dbprecom.h"

#include <cstring>

#include "core/file.h"
#include "db/commands/dbcmdshared.h"
#include "db/commands/dbmaint.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbviewcmd.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "lang/commands/cmd.h"
#include "supervisor/base/help.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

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

DbCommandFn dbCommands[DB_COMMAND_LAST + 1];

int notAvailable() {
  noiseError();
  return 0;
}

void writeBack() {
  if (dbCurView) dbViewOps.writeRecord(dbCurView);
}

}  // namespace

// ---- The table

int dbCommandRegister(int command, DbCommandFn fn) {
  if (command < 1 || command > DB_COMMAND_LAST) return 0;
  dbCommands[command] = fn;
  return 1;
}

DbCommandFn dbCommandHandler(int command) {
  return command >= 1 && command <= DB_COMMAND_LAST ? dbCommands[command] : nullptr;
}

void dbCommandsReset() {
  for (DbCommandFn& fn : dbCommands) fn = nullptr;
}

void dbCommandDispatch(int command) {
  scrCursorPush(0);
  if (command < 68 && command >= 0 && dbWriteBackTable[command]) writeBack();
  DbCommandFn fn = dbCommandHandler(command);
  if (fn)
    fn(command);
  else
    notAvailable();
  scrCursorPop();
}

// ---- The dispatcher's own commands

int dbCmdHelp(int) {
  unsigned context = 0;
  if (cmdCursor) context = static_cast<unsigned>(cmdCursor[0]) | static_cast<unsigned>(cmdCursor[1]) << 8;
  helpShow(context, superMenuMode);
  return 1;
}

int dbCmdLeave(int) {
  dbModuleLeave();
  return 1;
}

int dbCmdShared(int command) {
  mnuCommand(command);
  return 1;
}

int dbCmdProcedure(int command) {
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

int dbCmdDataEntry(int) {
  dbCmdUp.dataEntry(dbCurView, cmdCursor ? *cmdCursor : 0);
  return 1;
}

int dbCmdSave(int) {
  dbSaveCommand();
  return 1;
}

int dbCmdTutorial(int) {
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

// The byte before the parameters is skipped.
int dbCmdStdView(int) {
  byteNext();
  if (!dbKeyParamsFetch()) return 0;
  const DbKeyFileParams& k = dbKeyParams;
  return dbStdViewCmd(k.mode, k.names[0], k.names[1], k.names[2], k.names[3], k.namesFlag);
}

// The sub-operation, then the parameters and the file name.
int dbCmdCompress(int) {
  dbKeyParams.subOp = static_cast<int16_t>(byteNext());
  if (!dbKeyParamsFetch()) return 0;
  const DbKeyFileParams& k = dbKeyParams;
  return dbCompressCmd(k.subOp, k.mode, k.names[0], k.names[1], k.names[2], k.namesFlag);
}

int dbCmdRecompute(int) {
  DbView* v = dbCurView;
  if (!v) return 0;
  const int lock = dbViewNeedsLock(v);
  if (lock && !dbViewRecLock(v, 1, 1)) return 0;
  dbCalcFieldsUpdate(v, 1);
  if (lock) dbViewOps.writeRecord(v);
  dbViewOps.redraw(v, 0);
  return 1;
}

int dbCmdLock(int) { return dbCurView ? dbViewRecLock(dbCurView, 1, 1) : 0; }
int dbCmdRelease(int) { return dbCurView ? dbViewRecRelease(dbCurView) : 0; }
int dbCmdWriteBack(int) { return dbCurView ? dbViewOps.writeRecord(dbCurView) : 0; }

// Peeks at the item at p: 1 when it is a text. Only the tag is read; a byte
// that only looks like an expression's tag is never run as code.
// Whether the stream item at p reads as text (a text, or an expression
// giving one); the cursor is left where it was.
static int dbItemIsText(const uint8_t* p) {
  if (!p) return 0;
  const uint8_t* saved = cmdCursor;
  cmdCursor = p;
  const int kind = prmNext(nullptr, 0, 0);
  cmdCursor = saved;
  return kind == PK_TEXT;
}

int dbKeyParamsFetch() {
  DbKeyFileParams& k = dbKeyParams;
  for (auto& n : k.names) n[0] = '\0';
  k.namesFlag = 0;
  // A storage byte (0 to 2) comes before a text; without one the text comes
  // first. The byte is looked for first: byte 1 is also an expression's tag,
  // and read as one it would run the bytes after it as code.
  const int byteFirst = cmdCursor && *cmdCursor <= 2 && dbItemIsText(cmdCursor + 1);
  if (!byteFirst && dbItemIsText(cmdCursor) && !dbItemIsText(cmdCursor + 1)) {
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
