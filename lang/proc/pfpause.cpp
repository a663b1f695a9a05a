// Interrupting and pausing a running procedure, single step and breakpoints.
// The pause loop runs inside the statement fetch (or the pausing command), so
// the procedure's frame stays as it is while the user gives commands; those
// commands run as ordinary commands and may run procedures of their own.
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pfdebug.h"
#include "lang/proc/pflocal.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

int16_t pfPaused;
uint16_t pfPauseMode;
PfBreak* pfBreaks;

namespace {

enum {
  MSG_STEP_COMMAND = 32816,  // run or skip the command statement
  MSG_STEP_OTHER = 33810,    // any key runs the statement
  MSG_INTERRUPT = 32833,     // stop or pause the procedure
  MSG_PAUSED = 33797,        // the indicator while paused
  MSG_NO_PAUSE = 34956,      // no pause inside a procedure called from a formula
};

// Set while a condition breakpoint is evaluated: a procedure it calls does not
// check breakpoints of its own (that would recurse without end).
int brkInCondition;

void pfDbgNothing(int) {}
constexpr PfDebugUpcalls pfDbgDefaults = {pfDbgNothing, pfDbgNothing};

// A question the user answers himself: prepared answers of the procedure do
// not apply to it.
int askUser(int (*ask)(const char*), const char* prompt) {
  int16_t running = pfRunning;
  pfRunning = 0;
  int r = ask(prompt);
  pfRunning = running;
  return r;
}

int askStepCommand(const char* prompt) { return askReplyDefault(prompt); }
int askStepOther(const char* prompt) { return askReply(prompt, ""); }
int askInterrupt(const char*) { return askMsgParen(MSG_INTERRUPT); }

void setMode(unsigned mode) {
  pfPauseMode = static_cast<uint16_t>(mode);
  pfDbgUp.menuLine(static_cast<int>(mode));
}

// The pause loop; the stop flag.
int pauseLoop(int flags);

// The interrupt question and its answer (from step 2 of the check).
int interruptAsk() {
  keyFlush();
  int answer = askUser(askInterrupt, nullptr);
  keyFlush();
  scrClearRow(uiMessageRow());
  pfPauseRequest = 0;
  if (answer == 0) return pfStopFlag;
  if (answer == 2) {
    superRepaint = 1;
    return pauseLoop(0);
  }
  pfStopFlag = 1;
  return pfStopFlag;
}

int pauseLoop(int flags) {
  if (pfRunFlags & PF_RUN_NESTED) {
    pfUp.message(MSG_NO_PAUSE, nullptr);
    return pfStopFlag;
  }
  pfPaused = 1;
  pfRunning = 0;
  int32_t msgPause = SysSettings[SET_MSG_SWITCH];
  int32_t updates = SysSettings[SET_DISPLAY_ON];
  SysSettings[SET_MSG_SWITCH] = 1;
  int16_t outputOff = scrOutputOff;
  scrOutputOff = 0;
  uint16_t type = pfStmtType;
  const uint8_t* payload = pfPayload;
  uint32_t payloadLen = pfPayloadLen;
  const uint8_t* cursor = cmdCursor;
  pfPauseRequest = 0;
  if (flags & 4) pfPauseMode = 0;
  else if (flags & 8) pfPauseMode = 1;
  pfDbgUp.pauseScreen(pfPauseMode);
  while (!superQuit && pfPaused) {
    if (SysSettings[SET_PROC_SWITCH]) msgIndicatorSet(MSG_PAUSED);
    int fromLine = pfPauseMode == 0;
    int result = fromLine ? superUp.cmdMenuInput() : superMenuHandler();
    for (int again = 1; again;) {
      again = 0;
      switch (result) {
        case 0:
          // The main menu has no resume command: Escape at its command line
          // lets the procedure go on.
          if (fromLine && superModule == 0 && cmdMenuEscaped) {
            pfPaused = 0;
            break;
          }
          setMode(pfPauseMode ? 0 : 1);
          break;
        case 1:
          result = superUp.cmdMenuInput();
          fromLine = 1;
          again = !(result == 0 && pfPauseMode == 1);
          break;
        case 2: {
          uint8_t code[SUPER_LINE];
          int len = superLineCompile(code, sizeof code);
          if (len < 0) {
            // A typed line whose words stopped short: the command menu asks
            // for the rest, and its result is acted on as any other.
            result = superLineContinue();
            fromLine = 1;
            again = !(result == 0 && pfPauseMode == 1);
            break;
          }
          if (len > 0) {
            cmdCursor = code;
            superUp.msgClear();
            superCmdMsgLink = 0;
            execCommandStep();
            cmdCursor = nullptr;
            if (flags & 2) pfPaused = 0;
            if (superCmdMsgLink) setMode(1);
          }
          break;
        }
        case 3: setMode(0); break;
        case 4: setMode(1); break;
        default: break;
      }
    }
  }
  pfStmtType = type;
  pfPayload = payload;
  pfPayloadLen = payloadLen;
  cmdCursor = cursor;
  SysSettings[SET_MSG_SWITCH] = msgPause;
  SysSettings[SET_DISPLAY_ON] = updates;
  scrOutputOff = updates ? outputOff : 1;
  pfPaused = 0;
  pfRunning = 1;
  msgIndicatorSet(0xFFFF);
  if (superQuit) {
    pfStopFlag = 1;
    return pfStopFlag;
  }
  if (pfPauseRequest) return interruptAsk();
  return pfStopFlag;
}

}  // namespace

PfDebugUpcalls pfDbgUp = pfDbgDefaults;
void pfDbgUpcallsReset() { pfDbgUp = pfDbgDefaults; }

int pfStepAsk(int isCommand) {
  const char* text = msgGetText(isCommand ? MSG_STEP_COMMAND : MSG_STEP_OTHER, nullptr);
  return askUser(isCommand ? askStepCommand : askStepOther, text ? text : "");
}

int pfPause(int flags) {
  if (flags) return pauseLoop(flags);
  if (!pfPauseRequest) {
    // The break key is looked for in the event queue only every so many
    // fetches: looking pumps the platform's messages, which costs more than a
    // statement. The keyboard layer raises the request for a key it reads.
    static unsigned fetches;
    if (!SysSettings[SET_BREAK_ON] || !pfBreakAllowed || ++fetches % PF_BREAK_POLL != 0) return pfStopFlag;
    if (!keyTake(KEY_BREAK_CHAR)) return pfStopFlag;
  }
  return interruptAsk();
}

void pfPauseCommand(int flags) { pfPause(flags ? flags : 1); }

int pfResume() {
  if (!pfPaused) return 0;
  pfPaused = 0;
  return 1;
}

// ---- Breakpoints ------------------------------------------------------------------

PfBreak* brkAdd(int kind, const char* text) {
  PfBreak* b = static_cast<PfBreak*>(memAllocZero(sizeof(PfBreak)));
  if (!b) return nullptr;
  b->kind = static_cast<int16_t>(kind);
  if (text && (kind == BRK_CONDITION || kind == BRK_PROCEDURE)) {
    b->text = memStrDup(text);
    if (!b->text) {
      memFree(&b);
      return nullptr;
    }
  }
  b->next = pfBreaks;
  pfBreaks = b;
  pfAfterFlags |= 1;
  return b;
}

void brkClearAll() {
  while (pfBreaks) {
    PfBreak* b = pfBreaks;
    pfBreaks = b->next;
    memFree(&b->text);
    memFree(&b);
  }
}

namespace {

int brkConditionHolds(const char* text) {
  if (!text || brkInCondition) return 0;
  int16_t lastError = calcLastError;
  int holds = 0;
  brkInCondition = 1;
  int len = parseExprCompile(text);
  if (len > 0 && parseResult == 1) {
    CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
    holds = v->type == CV_NUMBER && v->v.num != 0;
    calcPop();
  }
  brkInCondition = 0;
  calcLastError = lastError;
  return holds;
}

}  // namespace

PfBreak* brkCheck() {
  if (brkInCondition) return nullptr;
  for (PfBreak* b = pfBreaks; b; b = b->next) {
    switch (b->kind) {
      case BRK_EVERY: return b;
      case BRK_ERROR:
        if (pfStmtMsg) return b;
        break;
      case BRK_CONDITION:
        if (brkConditionHolds(b->text)) return b;
        break;
      case BRK_PROCEDURE:
        if (pfRun.proc && b->text && strCompareNoCase(pfRun.proc->name, b->text) == 0) return b;
        break;
      default: break;
    }
  }
  return nullptr;
}

void pfBreakStep() {
  // Only statements that run a command, an expression or a variable list.
  static const uint8_t stops[] = {0, 1, 2, 10, 11, 12, 19};
  if (!std::memchr(stops, pfStmtType, sizeof stops)) return;
  if (PfBreak* b = brkCheck()) trcScreen(b);
}

void pfBreakCommand(int b) {
  if (b == 2) trcScreen(nullptr);
  else pfBreakpointsOn = static_cast<int16_t>(b != 0);
}

void trcFreeAll() {
  brkClearAll();
  while (pfWatches) {
    PfWatch* w = pfWatches;
    pfWatches = w->next;
    memFree(&w);
  }
  trcItemsFree();
}

void pfDebugReset() {
  trcFreeAll();
  pfPaused = 0;
  pfPauseMode = 0;
  brkInCondition = 0;
  pfDbgUpcallsReset();
}
