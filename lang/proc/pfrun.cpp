// Procedure runs for the rest of the program: a module run by name (start-up
// and closing procedures, the run commands of every module), the run command's
// expression form, chaining one module to the next, the outermost run's set-up
// and the reset of everything procedures leave behind, and the procedure
// picker of the command-menu line. A run by name never starts while a
// procedure called from an expression or a module command is running.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_extended.h"
#include "lang/expr/parse.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfscreen.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"

namespace {

enum {
  MSG_RUNNING = 34975,   // a run by name while one may not start
  MSG_PICK_INFO = 33782,
  MSG_PICK_TITLE = 33783,
  PF_PICK_MAX = 249,
  PF_PICK_FIELD = 12,
  PF_KEY_ESC = 763, PF_KEY_ENTER = 749, PF_KEY_NAME_EDIT = 744,
};

// The command buffer's text at the outermost run, put back when it ends.
char pfSavedLine[SUPER_LINE];
// The cursor as the outermost run found it.
int pfSavedShape;
uint16_t pfSavedPos;

}  // namespace

// ---- Runs by name ------------------------------------------------------------

int pfRunProcedure(const char* name, int flags) {
  if (pfRun.depth == 0) {
    std::memcpy(pfSavedLine, cmdLineBuffer, sizeof pfSavedLine);
    cmdLineBuffer[0] = 0;
  }
  ProcModule* m = nullptr;
  int ran = 0;
  if (flags == 4) {
    if ((m = pfFindModule(name))) m->resident = 0;
  } else if (pfRunFlags & PF_RUN_NESTED) {
    pfUp.message(MSG_RUNNING, nullptr);
  } else if ((m = pfLoadModule(name, flags & 1))) {
    if (flags & 2) m->resident = 1;
    for (;;) {
      ran = 1;
      uint16_t active = pfRunFlags & PF_RUN_ACTIVE;
      PfCall saved = pfCall;
      pfCall = PfCall{m, 1, 0};
      pfRunFlags |= PF_RUN_ACTIVE;
      pfExecLoop();
      if (!active) pfRunFlags &= static_cast<uint16_t>(~PF_RUN_ACTIVE);
      pfCall = saved;
      if (calcTop->type == CV_ERROR) pfUp.message(MSG_SHARED | (2000 + calcTop->v.err), nullptr);
      calcPop();
      if (!(pfRunFlags & PF_RUN_CHAIN)) break;
      ProcModule* next = pfLoadModule(pfNextName, pfRunFlags & PF_RUN_CHAIN_MEM);
      pfRunFlags &= static_cast<uint16_t>(~PF_RUN_CHAIN);
      pfStopFlag = 0;
      if (!next) {
        if (pfRun.depth == 0) pfResetRuntime(0);
        break;
      }
      if (next != m) {
        ++next->useCount;
        pfUnloadModule(m, 0);
        --next->useCount;
      }
      m = next;
    }
  }
  pfUnloadUnused(m);
  if (pfRun.depth == 0) std::memcpy(cmdLineBuffer, pfSavedLine, sizeof pfSavedLine);
  return ran;
}

int pfRunCommand(const char* text, int flags) {
  if (!text) return 0;
  // "=expression": a text result names the procedure; anything else leaves
  // the text itself as the name.
  char name[FILE_PATH_MAX];
  std::snprintf(name, sizeof name, "%s", text);
  if (text[0] == '=' && parseExprCompile(text + 1)) {
    CalcValue* v = calcEvalCompiled(calcCodeBuf, parseCodeLen);
    if (calcIsText(v)) {
      size_t n = v->v.str.len ? v->v.str.len - 1u : 0u;
      if (n >= sizeof name) n = sizeof name - 1;
      std::memcpy(name, v->v.str.ptr, n);
      name[n] = 0;
    }
    calcPop();
  }
  return pfRunProcedure(name, flags);
}

// ---- The outermost run ----------------------------------------------------------

void pfRunTop() {
  uint8_t own[PF_STATIC_BUF];
  pfRun.depth = 1;
  pfRun.staticBuf = pfRun.buf = own;
  pfRun.cap = PF_STATIC_BUF;
  pfRun.bufAlloc = 0;
  // The callback registers a run receives start clear, word 11 holding 0x200.
  std::memset(calcCbReceived, 0, sizeof calcCbReceived);
  calcCbReceived[CALC_CB_WORDS - 1] = 0x200;
  SysSettings[SET_PROC_SWITCH] = 1;
  pfRunning = 1;
  pfBreakAllowed = 1;
  pfBreakpointsOn = 1;
  pfAfterFlags &= 1;
  pfStopFlag = 0;
  pfPauseRequest = 0;
  pfResultCode = 0;
  pfErrorProc[0] = 0;
  pfSavedShape = scrCurShape;
  pfSavedPos = scrCursorPos;
  scrCursorShape(0);
  pfExecLoop();
  if (!(pfRunFlags & PF_RUN_CHAIN)) pfResetRuntime(superExitCode != SUPER_EXIT_END);
  // The buffer of this routine goes with it, and the blocks of the run.
  if (pfRun.bufAlloc) memFree(&pfRun.buf);
  pfKeptFree();
  pfRun.buf = pfRun.staticBuf = nullptr;
  pfRun.cap = 0;
  pfRun.bufAlloc = 0;
  pfRun.depth = 0;
}

void pfResetRuntime(int keepStatus) {
  if (pfRun.bufAlloc) {
    memFree(&pfRun.buf);
    pfRun.bufAlloc = 0;
    pfRun.buf = pfRun.staticBuf;
    pfRun.cap = pfRun.staticBuf ? PF_STATIC_BUF : 0;
  }
  for (int n = 0; n < 1000 && pbtnGroupPop(); ++n) {
  }
  pfUp.drawingEnd();
  for (int n = 0; n < FIND_DEPTH && findDepth() > 0; ++n) mdlast();
  SysSettings[SET_PROC_SWITCH] = 1;
  if (!keepStatus) {
    // The scroll bars that switching output off hid come back with it.
    int wasOff = scrOutputOff;
    scrOutputOff = 0;
    SysSettings[SET_DISPLAY_ON] = 1;
    if (wasOff) sbShowLevel();
  }
  SysSettings[SET_MSG_SWITCH] = 1;
  SysSettings[SET_SHELL_ALLOWED] = 1;
  pfPauseRequest = 0;
  pfBreakAllowed = 0;
  pfRunning = 0;
  pfErrorProc[0] = 0;
  pfCurModule = nullptr;
  superRepaint = 1;
  superUp.descOverrideClear();
  if (!superQuit) {
    scrCursorShape(pfSavedShape);
    scrCursorSet(pfSavedPos >> 8, pfSavedPos & 0xFF);
  }
  pfUp.runtimeReset(keepStatus);
  pfPrintingEnd();
}

// ---- The procedure picker ------------------------------------------------------------

namespace {

int pfPickTyped;  // the key that ended the list to start the typing field

int pfIsNameKey(int k) { return k > 0 && k < 256 && chrClassTable && (chrClassTable[k] & 0x4001); }

// The list's keys: a name character leaves the list for the typing field.
int pfPickListKey() {
  int k = keyGet();
  if (pfIsNameKey(k)) {
    pfPickTyped = k;
    return 0;
  }
  return 1;
}

// The typing field handles name characters and key 744; any other key ends it.
int pfPickFieldKey(EdField*) {
  int k = keyCurrent;
  return pfIsNameKey(k) || k == PF_KEY_NAME_EDIT ? 3 : 4;
}

}  // namespace

void pfPickProcedure() {
  char* names[PF_PICK_MAX];
  int n = 0;
  for (ProcModule* m = pfModules; m && n < PF_PICK_MAX; m = m->next)
    if (m->resident) names[n++] = m->name;
  char* reply = filePromptUp.sharedText ? filePromptUp.sharedText : edSharedText;
  reply[0] = 0;
  int col = msgInfo(MSG_PICK_INFO);
  pfPickTyped = 0;
  if (n) {
    int widest = 0;
    for (int i = 0; i < n; ++i) widest = std::max(widest, static_cast<int>(std::strlen(names[i])));
    int rows = std::min(n, std::max(1, scrScreenRows - 9));
    int width = std::min(widest + 5, std::max(8, scrScreenCols - 4));
    int top = std::max(1, (scrScreenRows - rows - 5) / 2);
    int left = std::max(1, (scrScreenCols - width - 3) / 2 + 2);
    char title[80];
    std::snprintf(title, sizeof title, "%s", msgGetText(MSG_PICK_TITLE, nullptr));
    scrCursorPush(0);
    int pick = promptList(names, 0, uiColour(ROLE_INV_PLEASING), top, left, top + rows + 1, left + width + 2,
                          pfPickListKey, n, title, 0);
    scrCursorPop();
    if (pick >= 0 && pick < n) {
      std::snprintf(pfNextName, sizeof pfNextName, "%s", names[pick]);
      strCopyBounded(reply, ED_SHARED_SIZE, names[pick]);  // a module name: always fits
      keyCurrent = PF_KEY_ENTER;
      return;
    }
    if (!pfPickTyped) {
      keyCurrent = PF_KEY_ESC;
      return;
    }
    keyUnget(pfPickTyped);
  }
  if (edLineInput("", uiMessageRow(), col + 1, PF_PICK_FIELD, uiColour(ROLE_STANDARD), pfPickFieldKey) &&
      keyCurrent != PF_KEY_ESC && edSharedText != reply)
    strCopyBounded(reply, ED_SHARED_SIZE, edSharedText);
}
