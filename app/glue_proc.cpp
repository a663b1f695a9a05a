// Procedures in the running program: their messages on the message row, their
// runs for the supervisor, the keyboard and the command-menu line, and their
// part of the program's end.
#include "app/glue.h"
#include "core/file.h"
#include "lang/proc/pf.h"
#include "supervisor/dispfile.h"

void appPfMessage(int n, const char* arg) { appMessage(n, arg, FMSG_ERROR); }
int appPfRunning() { return pfRunning; }
int appPfBreakRequested() { return pfPauseRequest; }
void appPfBreakRequest() { pfPauseRequest = 1; }
void appPfResetRunning() {
  if (pfRunning) pfResetRuntime(1);
}

// The procedure of the user's own menu entry just chosen, with the flag of
// the start-up and closing procedures.
void appRunMenuEntryProc(int flag) {
  if (cmdMenuEntryProc && *cmdMenuEntryProc) pfRunCommand(cmdMenuEntryProc, flag);
}
