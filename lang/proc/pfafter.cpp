// What a running procedure sets up to happen between its statements: answers
// prepared for the program's questions, the error procedure that runs after a
// statement that left a result code, and timers that run procedures at
// intervals. pfPostStatement does that work after each statement while any of
// it is in use. A procedure run from here never starts itself again: the error
// procedure's name is put aside while it runs, and timers are not looked at
// while a timer's procedure runs.
#include <cstdio>
#include <cstring>

#include "lang/values/lchars.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/timer.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pflocal.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/keys/key.h"

namespace {

enum {
  MSG_NO_TIMER = 34814,       // no timer of that name
  MSG_TIMER_EXISTS = 34815,   // a timer of that name exists
  MSG_NOT_FOUND = 34820,      // the procedure is not loaded
  MSG_TIMER_FAILED = 34829,   // a timer's procedure failed
  MSG_ERRPROC_FAILED = 34897, // the error procedure failed
  MSG_ANSWERS_FULL = 34952,
  PF_TIMER_NAME = 32,
  PF_TIMER_UNIT_MS = 100000,  // a timer's interval counts in these
};
enum : uint16_t {
  PF_AFTER_ERRPROC = 0x02,    // an error procedure is named
  PF_AFTER_ANSWERS = 0x04,    // prepared answers were used
};

// ---- Prepared answers -----------------------------------------------------------

// Permanent entries first, then the temporary ones.
struct PfAnswer {
  uint8_t reply;       // a letter, 255 Escape, 0 no reply
  uint16_t question;
};
PfAnswer pfAnswers[PF_ANSWERS];
int pfAnswerCount;
int pfAnswerTemp;       // temporary entries at the end
int pfAnswerThisCmd;    // prepared by the command that just ran
int pfAnswerSuspend;


// 44: forms 0-2 temporary, 3 permanent, 4 forget one, 5 forget all, 6 suspend.
void pfAnswerCommand() {
  int form = pfByte();
  if (form <= 3) {
    int permanent = form == 3;
    int kind = permanent ? pfByte() : form;
    uint8_t reply = 0;
    if (kind == 0) reply = static_cast<uint8_t>(prmString()[0]);
    else if (kind == 1) reply = 255;
    uint16_t question = prmInt();
    if (pfAnswerCount >= PF_ANSWERS) {
      pfMessage(MSG_ANSWERS_FULL);
      return;
    }
    int at = permanent ? pfAnswerCount - pfAnswerTemp : pfAnswerCount;
    std::memmove(&pfAnswers[at + 1], &pfAnswers[at], (pfAnswerCount - at) * sizeof(PfAnswer));
    pfAnswers[at] = {reply, question};
    ++pfAnswerCount;
    if (!permanent) ++pfAnswerTemp;
    pfAnswerThisCmd = 1;
    pfAfterFlags |= PF_AFTER_ANSWERS;
  } else if (form == 4) {
    uint16_t question = prmInt();
    for (int i = pfAnswerCount - 1; i >= 0; --i) {
      if (pfAnswers[i].question != question) continue;
      if (i >= pfAnswerCount - pfAnswerTemp) --pfAnswerTemp;
      std::memmove(&pfAnswers[i], &pfAnswers[i + 1], (pfAnswerCount - i - 1) * sizeof(PfAnswer));
      --pfAnswerCount;
      break;
    }
  } else if (form == 5) {
    pfAnswerCount = pfAnswerTemp = 0;
    pfAnswerSuspend = 0;
  } else if (form == 6) {
    ++pfAnswerSuspend;
  }
}

// ---- The error procedure and timers ------------------------------------------------

int pfErrorNamed;    // the error procedure was named during the current run of it
int pfErrorRunning;

struct PfTimer {
  PfTimer* next;
  char name[PF_TIMER_NAME + 1];
  char proc[PF_NAME_MAX + 2];
  int32_t interval;  // in units of 100 seconds; -1 marks it for removal
  uint32_t lastRun;  // tick of its creation or last run
};
PfTimer* pfTimers;  // newest first
int pfTimersBusy;

// The first word of a text (letters and digits, at most max characters).
void pfFirstWord(const char* text, char* out, int max) {
  while (*text == ' ' || *text == '\t') ++text;
  int n = 0;
  while (n < max && text[n] && langIsNameChar(static_cast<unsigned char>(text[n]))) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

int pfSameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (langLower(static_cast<unsigned char>(*a)) != langLower(static_cast<unsigned char>(*b))) return 0;
  return *a == *b;
}

PfTimer* pfTimerFind(const char* name) {
  for (PfTimer* t = pfTimers; t; t = t->next)
    if (pfSameText(t->name, name)) return t;
  return nullptr;
}

// 43: names the error procedure (an empty text removes it).
void pfErrorProcCommand() {
  char name[PF_NAME_MAX + 1] = "";
  if (pfByte()) pfFirstWord(prmString(), name, PF_NAME_MAX);
  pfErrorNamed = 1;
  std::snprintf(pfErrorProc, sizeof pfErrorProc, "%s", name);
  if (name[0]) pfAfterFlags |= PF_AFTER_ERRPROC;
  else pfAfterFlags &= static_cast<uint16_t>(~PF_AFTER_ERRPROC);
}

// 69: 0 marks every timer for removal, 1 the one named; 2 starts one.
void pfTimerCommand() {
  int form = pfByte();
  if (form == 0) {
    for (PfTimer* t = pfTimers; t; t = t->next) t->interval = -1;
    return;
  }
  if (form == 1) {
    char name[PF_TIMER_NAME + 1];
    std::snprintf(name, sizeof name, "%s", prmString());
    PfTimer* t = pfTimerFind(name);
    if (!t) pfMessage(MSG_NO_TIMER, name);
    else t->interval = -1;
    return;
  }
  if (form != 2) return;
  char proc[PF_NAME_MAX + 2];
  pfFirstWord(prmString(), proc, PF_NAME_MAX + 1);
  int interval = prmInt();
  char name[PF_TIMER_NAME + 1];
  std::snprintf(name, sizeof name, "%s", prmString());
  if (pfTimerFind(name)) {
    pfMessage(MSG_TIMER_EXISTS, name);
    return;
  }
  PfTimer* t = static_cast<PfTimer*>(memAllocZero(sizeof(PfTimer)));
  if (!t) return;  // the allocator reported it
  std::snprintf(t->name, sizeof t->name, "%s", name);
  std::snprintf(t->proc, sizeof t->proc, "%s", proc);
  t->interval = interval;
  t->lastRun = sysTickCount();
  t->next = pfTimers;
  pfTimers = t;
  pfTimersSet = 1;
}

// Runs the procedure of that name with no arguments, as the statement loop
// runs a call; failures are reported after the message failMsg (with arg).
void pfRunNamed(const char* name, int failMsg, const char* arg) {
  std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
  std::snprintf(calcRefSlot.name, sizeof calcRefSlot.name, "%s", name);
  void* module = nullptr;
  if (!varFindProcModule(&module) || !module) {
    pfMessage(failMsg, arg);
    pfMessage(MSG_NOT_FOUND);
    return;
  }
  PfCall saved = pfCall;
  pfCall = PfCall{static_cast<ProcModule*>(module), calcRefSlot.index, 0};
  pfExecLoop();
  pfCall = saved;
  if (calcTop->type == CV_ERROR) {
    int err = calcTop->v.err;
    pfMessage(failMsg, arg);
    pfMessage(MSG_SHARED | (2000 + err));
  }
  calcPop();
}

void pfErrorProcRun() {
  uint16_t code = pfModuleMsg;
  int16_t last = pfLastError;
  char name[sizeof pfErrorProc];
  std::memcpy(name, pfErrorProc, sizeof name);
  pfErrorRunning = 1;
  pfErrorNamed = 0;
  pfErrorProc[0] = 0;
  pfRunNamed(name, MSG_ERRPROC_FAILED, nullptr);
  if (!pfErrorNamed) std::memcpy(pfErrorProc, name, sizeof name);
  pfErrorRunning = 0;
  pfModuleMsg = code;
  pfLastError = last;
}

void pfTimersRun() {
  for (PfTimer** p = &pfTimers; *p;) {
    if ((*p)->interval < 0) {
      PfTimer* gone = *p;
      *p = gone->next;
      memFree(&gone);
    } else {
      p = &(*p)->next;
    }
  }
  pfTimersSet = pfTimers != nullptr;
  pfTimersBusy = 1;
  // Timers made by a timer's procedure go to the head: this pass does not see
  // them. None is freed while the pass runs.
  for (PfTimer* t = pfTimers; t && !pfStopFlag; t = t->next) {
    uint32_t now = sysTickCount();
    if (t->interval < 0 || (now - t->lastRun) / PF_TIMER_UNIT_MS < static_cast<uint32_t>(t->interval)) continue;
    char name[PF_TIMER_NAME + 1];
    std::memcpy(name, t->name, sizeof name);
    pfRunNamed(t->proc, MSG_TIMER_FAILED, name);
    t->lastRun = sysTickCount();
  }
  pfTimersBusy = 0;
}

}  // namespace

void pfPostStatement() {
  if (pfAnswerThisCmd) {
    pfAnswerThisCmd = 0;
  } else if (pfAnswerTemp) {
    pfAnswerCount -= pfAnswerTemp;
    pfAnswerTemp = 0;
    pfAfterFlags &= static_cast<uint16_t>(~PF_AFTER_ANSWERS);
  } else {
    pfAfterFlags &= static_cast<uint16_t>(~PF_AFTER_ANSWERS);
  }
  if (pfStopFlag) return;
  if (pfBreakpointsOn) pfCmdUp.breakStep();
  if (pfModuleMsg && pfErrorProc[0] && !pfErrorRunning) pfErrorProcRun();
  if (pfTimers && !pfTimersBusy) pfTimersRun();
}

int pfAutoReply() {
  if (pfRunning && !pfAnswerSuspend) return 1;
  return cmdHooks.pausedForUser() && keyOrigin != 1;
}

int pfStoredReply(int question) {
  for (int i = pfAnswerCount - 1; i >= 0; --i)
    if (pfAnswers[i].question == question) return pfAnswers[i].reply;
  return -1;
}

void pfAfterReset() {
  pfAnswerCount = pfAnswerTemp = 0;
  pfAnswerThisCmd = 0;
  pfAnswerSuspend = 0;
  pfErrorNamed = pfErrorRunning = 0;
  pfErrorProc[0] = 0;
  pfAfterFlags &= static_cast<uint16_t>(~(PF_AFTER_ANSWERS | PF_AFTER_ERRPROC));
  pfTimersFree();
}

void pfTimersFree() {
  while (pfTimers) {
    PfTimer* t = pfTimers;
    pfTimers = t->next;
    memFree(&t);
  }
  pfTimersSet = 0;
  pfTimersBusy = 0;
}

void pfAfterCommand(int opcode) {
  switch (opcode) {
    case 43: pfErrorProcCommand(); break;  // the error procedure
    case 44: pfAnswerCommand(); break;     // prepared answers
    case 69: pfTimerCommand(); break;      // timers
    default: break;
  }
}
