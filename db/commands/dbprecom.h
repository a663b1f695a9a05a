// The database module's command dispatcher with its table of handlers by
// command number, and the parameter fetch of the two commands that name
// database files.
#pragma once
#include <cstdint>

struct DbKeyFileParams {
  int16_t mode;       // 1 no names given, 2 names form
  int16_t namesFlag;  // names form: 1 when three names follow
  int16_t subOp;      // command 43: the byte after the command number
  char names[4][256];
};
extern DbKeyFileParams dbKeyParams;
extern const uint8_t dbWriteBackTable[68];

enum : int {
  DBM_TUTORIAL_MISSING = 34846,
  DBM_TUTORIAL_PAUSED = 35133,
  DBM_NAME_TOO_LONG = 34976,
};

// Runs command number command (0..255) against the command stream: the
// current record written back first where dbWriteBackTable says so, the
// cursor hidden, the handler run, the cursor put back. A number without a
// handler beeps. (The supervisor's command hook: the handler's answer is
// not used.)
void dbCommandDispatch(int command);

// ---- The command table
// One handler per command number. Each command's code registers its handler
// at start-up through the program's wiring; a number that has none (and 0
// and 244 to 255, which never do) is not available. A handler reads its own
// sub-operation bytes and parameters from the stream and answers 1, or 0
// after a failure it reported.
typedef int (*DbCommandFn)(int command);
enum : int { DB_COMMAND_LAST = 243 };
// 1; 0 for a number outside 1..243. A null handler takes the number out.
int dbCommandRegister(int command, DbCommandFn fn);
DbCommandFn dbCommandHandler(int command);  // null when none
void dbCommandsReset();                    // no number has a handler

// The handlers of the commands the dispatcher runs itself.
int dbCmdHelp(int command);        // 1: help of the 16-bit context at the cursor (the cursor stays)
int dbCmdLeave(int command);       // 2: leave the database module
int dbCmdShared(int command);      // 3-10, 12, 240: the main menu's services, run as it runs them
int dbCmdProcedure(int command);   // 14, 15, 16: run, run and keep, release a procedure
int dbCmdDataEntry(int command);   // 21, 22: data entry; the mode byte stays in the stream
int dbCmdSave(int command);        // 32: save the database definitions
int dbCmdTutorial(int command);    // 34: the tutorial procedure
int dbCmdStdView(int command);     // 42: write a database's standard view file
int dbCmdCompress(int command);    // 43: the parameters of the compress command
int dbCmdRecompute(int command);   // 60: recompute and store the current record
int dbCmdLock(int command);        // 62: lock the current view's records
int dbCmdRelease(int command);     // 63: end editing of the current view's records
int dbCmdWriteBack(int command);   // 64: write the current view's record back
// Fills dbKeyParams from the command stream; 0 when a name is longer than 255
// characters (refused with its message).
int dbKeyParamsFetch();
