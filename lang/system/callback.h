// Procedures made into callable entry points: code 219 makes an entry that
// outside code can call with a fixed number of 32-bit arguments, which then
// runs the one procedure named when it was made; code 220 frees it. Entries
// live in one list; only numbers found there are ever freed. Unloading the
// procedure module behind an entry disarms it: a later call returns 0 and runs
// nothing, and 220 still frees it.
#pragma once
#include <cstdint>

enum : int {
  CALLBACK_ARGS_MAX = 16,  // arguments an entry can take
};

struct CalcCallback {
  void* thunk;           // the entry point the platform made
  int32_t* argBuf;       // argCount words and one more, null when argCount is 0
  int argCount;
  void* module;          // the procedure module; null once it was unloaded
  int procIndex;         // the procedure's number in it
  int busy;              // 1 while its procedure runs: a call then returns at once
  CalcCallback* next;
};

extern CalcCallback* calcCallbacks;  // the live entries, newest first

// 219 (name, argument count, words removed on return) and 220 (entry).
void calcCallbackOp(int code);
// The entry point, or null (message 35012 for an unknown procedure, 35195
// for a parameter count that does not fit; nothing shown without memory).
void* calcCallbackNew(const char* name, int argCount, int popWords);
// 1 when an entry of the list was freed, else 0.
int calcCallbackFree(void* thunk);
CalcCallback* calcCallbackFind(void* thunk);
// What every entry calls: runs the procedure with the arguments the entry
// copied, and returns word 0 of the result block.
int32_t calcCallbackRun(void* record);
// The procedure module is going away: its entries are disarmed.
void calcCallbackModuleGone(void* module);
// Frees every entry (tests, the program's end).
void calcCallbackFreeAll();
