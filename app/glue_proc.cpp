// Procedures in the running program: their messages on the message row, their
// runs for the supervisor, the keyboard and the command-menu line, and their
// part of the program's end.
#include "app/glue.h"
#include "core/file.h"
#include "lang/proc/pf.h"

void appPfMessage(int n, const char* arg) { appMessage(n, arg, FMSG_ERROR); }
int appPfRunning() { return pfRunning; }
int appPfBreakRequested() { return pfPauseRequest; }
void appPfBreakRequest() { pfPauseRequest = 1; }
void appPfResetRunning() {
  if (pfRunning) pfResetRuntime(1);
}
