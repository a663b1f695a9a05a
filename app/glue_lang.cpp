// The expression language in the running program: the active module, key
// names from the key layer's table, messages on the message row, names built
// by the file services, platform objects counted, the module hooks of the
// variable store, the clock and texts of the calendar, collation by the
// loaded table.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/glue.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "lang/functions/fn_env.h"
#include "lang/values/vars.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

// 1 spreadsheet, 2 word processor, 3 database; 0 for the main menu and the
// communications module, which have no functions of their own.
int appLangModule() { return superModule >= 1 && superModule <= 3 ? superModule : 0; }
int appCmdModule() { return superModule; }
int appKeyNameToCode(const char* name) { return keyNameToCode(name); }
void appLangMessage(int number) { appMessage(number, nullptr, FMSG_ERROR); }
// The text of a message whose declared conversions are a text and a number,
// in that order (the resource builder checks them).
void appLangMessageTextNum(int number, const char* text, long value) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  int v = value > 2147483647L ? 2147483647 : value < -2147483647L ? -2147483647 : static_cast<int>(value);
  msgErrorf(format, text ? text : "", v);
}

// The variable store's calls into the active module (and, while a procedure
// compiles, into the compiler that holds these slots): slot 7 stores into a
// cell or field reference, slot 2 classifies a name, slot 3 answers for a
// procedure name.
int appStoreRef(const char*, int, VarRef* ref) { return moduleHooks.store(reinterpret_cast<intptr_t>(ref)) != 0; }
int appClassifyName(int, VarRef*) { return static_cast<int>(moduleHooks.varPlain()); }
int appCompilerProc(const char* name, int argCount) {
  return static_cast<int>(moduleHooks.varArgs(reinterpret_cast<intptr_t>(name), argCount));
}

int appBuildFileName(const char* text, int folder, const char* rule, void* fileRec) {
  return fileBuildName(text, folder, rule, static_cast<FileRec*>(fileRec)) != nullptr;
}

// The calendar's clock is the program's one clock.
void appCalcClock(DateTime* out) {
  TimerClock c{};
  sysClock.wall(&c);
  out->year = static_cast<int16_t>(c.year);
  out->month = static_cast<int16_t>(c.month);
  out->day = static_cast<int16_t>(c.day);
  out->hour = static_cast<int16_t>(c.hour);
  out->minute = static_cast<int16_t>(c.minute);
  out->second = static_cast<int16_t>(c.second);
  out->hundredths = 0;
}

int appCollate(const char* a, const char* b) { return strCollate(a, b); }
