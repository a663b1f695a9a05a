// Callbacks: procedures made into entry points that outside code can call.
// An entry runs only the procedure found when it was made; a number handed to
// 220 is only compared with the list's entries, never called or followed; an
// entry whose procedure module was unloaded returns 0 and runs nothing; and an
// entry freed while its own procedure runs goes when that run ends.
#include "lang/system/callback.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "lang/functions/fn_args.h"
#include "lang/system/fn_extended.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/app.h"

CalcCallback* calcCallbacks;

namespace {

// The entry is freed once its running procedure returns.
CalcCallback* calcCallbackDoomed;
int calcCallbackDepth;  // callback runs in progress

void calcCallbackRelease(CalcCallback* cb) {
  gioCallbackFree(cb->thunk);
  std::free(cb->argBuf);
  std::free(cb);
}

void calcCallbackLink(CalcCallback* cb) {
  cb->next = calcCallbacks;
  calcCallbacks = cb;
}

void calcCallbackUnlink(CalcCallback* cb) {
  for (CalcCallback** p = &calcCallbacks; *p; p = &(*p)->next) {
    if (*p == cb) {
      *p = cb->next;
      cb->next = nullptr;
      return;
    }
  }
}

// The entry a number names, or null: numbers that are no whole address are none.
void* calcCallbackAddress(double x) {
  if (!(x >= 1.0 && x < 9007199254740992.0) || x != std::floor(x)) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(x));
}

}  // namespace

CalcCallback* calcCallbackFind(void* thunk) {
  for (CalcCallback* cb = calcCallbacks; cb; cb = cb->next)
    if (thunk && cb->thunk == thunk) return cb;
  return nullptr;
}

void* calcCallbackNew(const char* name, int argCount, int popWords) {
  CalcCallback* cb = static_cast<CalcCallback*>(std::calloc(1, sizeof(CalcCallback)));
  if (!cb) return nullptr;
  size_t len = std::strlen(name);
  void* module = nullptr;
  int found = 0;
  std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
  if (len > 0 && len <= VAR_NAME_MAX) {
    for (size_t i = 0; i < len; ++i)
      calcRefSlot.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(name[i])));
    found = varFindProcModule(&module) && module;
  }
  if (!found) {
    langUp.message(CALC_MSG_NO_PROC);
    std::free(cb);
    return nullptr;
  }
  int params = calcRefSlot.sub1;
  if (params != (argCount != 0 ? 1 : 0)) {
    langUp.messageTextNum(CALC_MSG_PROC_ARGS, name, params);
    std::free(cb);
    return nullptr;
  }
  if (argCount < 0 || argCount > CALLBACK_ARGS_MAX) {  // no entry takes that many
    std::free(cb);
    return nullptr;
  }
  if (argCount > 0) {
    cb->argBuf = static_cast<int32_t*>(std::calloc(static_cast<size_t>(argCount) + 1, sizeof(int32_t)));
    if (!cb->argBuf) {
      std::free(cb);
      return nullptr;
    }
  }
  cb->argCount = argCount;
  cb->module = module;
  cb->procIndex = calcRefSlot.index;
  cb->thunk = gioCallbackCreate(cb, cb->argBuf, argCount, popWords);
  if (!cb->thunk) {
    std::free(cb->argBuf);
    std::free(cb);
    return nullptr;
  }
  calcCallbackLink(cb);
  return cb->thunk;
}

int calcCallbackFree(void* thunk) {
  CalcCallback* cb = calcCallbackFind(thunk);
  if (!cb) return 0;
  calcCallbackUnlink(cb);
  if (cb->busy) {  // its procedure is running: it goes when the run ends
    cb->next = calcCallbackDoomed;
    calcCallbackDoomed = cb;
    return 1;
  }
  calcCallbackRelease(cb);
  return 1;
}

int32_t calcCallbackRun(void* record) {
  CalcCallback* cb = static_cast<CalcCallback*>(record);
  if (!cb || cb->busy || !cb->module || !calcStack || !calcTop) return 0;
  cb->busy = 1;
  // A callback run inside another keeps the outer one's blocks.
  uint32_t outerReceived[CALC_CB_WORDS], outerResult[CALC_CB_WORDS];
  std::memcpy(outerReceived, calcCbReceived, sizeof outerReceived);
  std::memcpy(outerResult, calcCbResult, sizeof outerResult);
  ++calcCallbackDepth;
  // The entry saves no register block here: the received words are 0, and
  // the result block starts as their copy.
  std::memset(calcCbReceived, 0, sizeof calcCbReceived);
  std::memcpy(calcCbResult, calcCbReceived, sizeof calcCbResult);
  CalcValue* top = calcTop;
  int argc = 0;
  if (cb->argCount > 0) {
    // One text of the argument words, byte 0xBC where its terminator stands,
    // so zero bytes inside the words survive.
    char text[CALLBACK_ARGS_MAX * 4 + 1];
    for (int i = 0; i < cb->argCount; ++i) memPutLong(text + 4 * i, cb->argBuf[i]);
    text[4 * cb->argCount] = static_cast<char>(0xBC);
    calcPushStringLen(text, 4 * cb->argCount);
    argc = 1;
  }
  langUp.runProc(cb->module, cb->procIndex, argc, 0);
  while (calcTop > top) calcPop();
  int32_t result = static_cast<int32_t>(calcCbResult[0]);
  if (--calcCallbackDepth > 0) {
    std::memcpy(calcCbReceived, outerReceived, sizeof outerReceived);
    std::memcpy(calcCbResult, outerResult, sizeof outerResult);
  }
  cb->busy = 0;
  for (CalcCallback** p = &calcCallbackDoomed; *p; p = &(*p)->next) {
    if (*p == cb) {
      *p = cb->next;
      calcCallbackRelease(cb);
      break;
    }
  }
  return result;
}

void calcCallbackModuleGone(void* module) {
  for (CalcCallback* cb = calcCallbacks; cb; cb = cb->next)
    if (cb->module == module) cb->module = nullptr;
  for (CalcCallback* cb = calcCallbackDoomed; cb; cb = cb->next)
    if (cb->module == module) cb->module = nullptr;
}

void calcCallbackFreeAll() {
  while (CalcCallback* cb = calcCallbacks) {
    calcCallbacks = cb->next;
    if (cb->busy) {
      cb->next = calcCallbackDoomed;
      calcCallbackDoomed = cb;
    } else {
      calcCallbackRelease(cb);
    }
  }
}

void calcCallbackOp(int code) {
  double result = 1;  // arguments of the wrong classes
  if (code == 219) {
    argBegin(3);
    if (argType(0) == ARG_TEXT && argType(1) == ARG_NUMBER && argType(2) == ARG_NUMBER) {
      void* entry = calcCallbackNew(argString(0), argInt(1), argInt(2));
      result = entry ? static_cast<double>(reinterpret_cast<uintptr_t>(entry)) : 0.0;
    }
  } else {
    argBegin(1);
    if (argType(0) == ARG_NUMBER) result = calcCallbackFree(calcCallbackAddress(argNumber(0)));
  }
  argEnd(0);
  calcSetNumber(result);
}
