// The run state of procedures in one place: the loaded-module list, the run
// flags and switches, the call globals, the run position, the by-reference
// table, and the upcalls with their fallbacks. pfStateReset puts every piece
// back to its start value; nothing here runs at load time.
#include <cstring>

#include "core/mem.h"
#include "lang/system/fn_extended.h"
#include "lang/proc/pf.h"
#include "lang/proc/pflocal.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

ProcModule* pfModules;
ProcModule* pfCurModule;
uint16_t pfRunFlags;
int16_t pfStopFlag;
int16_t pfRunning;
int16_t pfPauseRequest;
int16_t pfBreakAllowed;
int16_t pfBreakpointsOn;
uint16_t pfAfterFlags;
int16_t pfTimersSet;
uint16_t pfStmtMsg;
uint16_t pfModuleMsg;
int16_t pfLastError;
char pfErrorProc[PF_NAME_MAX + 1];
char pfNextName[FILE_PATH_MAX];
char pfStmtText[256];
int16_t pfOverlayLoaded;
PfCall pfCall;
PfRun pfRun;
uint16_t pfStmtType;
const uint8_t* pfPayload;
uint32_t pfPayloadLen;
VarCell* pfByRef[PF_BYREF_MAX + 1];
int pfMsgLast;

// ---- Fallbacks of the upcalls --------------------------------------------------

namespace {

void upMessage(int n, const char*) { pfMsgLast = n; }

int upSystemCommand(const uint8_t*, size_t) {
  pfUp.message(34824, nullptr);
  return 34824;
}

int upStepAsk(int) { return 1; }

// The break key is looked for in the event queue only every so many fetches:
// looking pumps the platform's messages, which would cost more than a statement.
int upPause(int) {
  static unsigned fetches;
  int broke = pfPauseRequest;
  if (!broke && pfBreakAllowed && SysSettings[SET_BREAK_ON] && ++fetches % PF_BREAK_POLL == 0)
    broke = keyTake(KEY_BREAK_CHAR);
  if (broke) {
    pfPauseRequest = 0;
    pfStopFlag = 1;
  }
  return pfStopFlag;
}

void upReset(int) {}

constexpr PfUpcalls pfUpDefaults = {upMessage, upSystemCommand, upStepAsk, upPause, upNothing, upReset, upNothing};

}  // namespace

PfUpcalls pfUp = pfUpDefaults;

void pfUpcallsReset() { pfUp = pfUpDefaults; }

void pfStateReset() {
  pfUnloadAll();
  pfCurModule = nullptr;
  pfRunFlags = 0;
  pfStopFlag = 0;
  pfRunning = 0;
  pfPauseRequest = 0;
  pfBreakAllowed = 0;
  pfBreakpointsOn = 0;
  pfAfterFlags = 0;
  pfTimersSet = 0;
  pfStmtMsg = pfModuleMsg = 0;
  pfLastError = 0;
  pfResultCode = 0;
  pfErrorProc[0] = 0;
  pfNextName[0] = 0;
  pfStmtText[0] = 0;
  pfOverlayLoaded = 0;
  pfCall = PfCall{};
  if (pfRun.bufAlloc) memFree(&pfRun.buf);
  pfKeptFree();
  pfRun = PfRun{};
  pfStmtType = 0;
  pfPayload = nullptr;
  pfPayloadLen = 0;
  std::memset(pfByRef, 0, sizeof pfByRef);
  pfMsgLast = 0;
}
