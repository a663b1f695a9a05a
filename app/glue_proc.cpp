// Procedures in the running program: their messages on the message row, their
// runs for the supervisor, the keyboard and the command-menu line, and their
// part of the program's end.
#include "app/glue.h"
#include "core/file.h"
#include "core/msg.h"
#include "host/serial.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/values/value.h"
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

// Procedure memory blocks go with the module's variables when the module is
// left, and with the procedure modules at the program's end.
void appPfModuleLeave() {
  pfVarsRelease();
  pfFreeBlocks();
}
void appPfUnload() {
  pfFreeBlocks();
  pfUnloadAll();
}

// Key bindings: the bound procedure is found among the loaded modules by its
// name and run, as an outermost run, with the key code as its one argument.
static ProcModule* appBoundModule;
int appKeyBindFind(const char* name, int* symType) {
  void* module = nullptr;
  int number = 0;
  if (!pfFindProc(name, &module, &number, nullptr)) return 0;
  appBoundModule = static_cast<ProcModule*>(module);
  *symType = 1;
  return number;
}
void appKeyBindRun(int index, int key) {
  PfCall saved = pfCall;
  pfCall = PfCall{appBoundModule, static_cast<uint16_t>(index), 1};
  calcPushNumber(key);
  pfExecLoop();
  pfCall = saved;
  if (calcTop->type == CV_ERROR) appPfMessage(MSG_SHARED | (2000 + calcTop->v.err), nullptr);
  calcPop();
}

const char* appSerialDevicePath(const char* name) {
  static char path[512];
  if (!name || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') ||
      (name[2] != 'M' && name[2] != 'm'))
    return nullptr;
  int n = 0;
  const char* p = name + 3;
  if (*p < '1' || *p > '9') return nullptr;
  for (; *p >= '0' && *p <= '9' && n < 100; p++) n = n * 10 + (*p - '0');
  // "COM1:" is the same device as "COM1".
  if (*p == ':') p++;
  if (*p || n < 1 || n > 99) return nullptr;
  return hostSerialPath(n - 1, path, sizeof path) ? path : nullptr;
}
