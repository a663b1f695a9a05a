// Calls from the expression core up into the layers and modules built on it
// (the supervisor's key names, the active module, procedure modules and frames,
// platform objects). Each slot starts at a plain fallback; the owner fills it at
// start-up and langUpcallsReset puts every fallback back.
#pragma once
#include <cstdint>

struct VarRef;
struct VarCell;
struct VarArrayDesc;

struct LangUpcalls {
  // The active module: 1 spreadsheet, 2 word processor, 3 database, 0 none.
  int (*activeModule)();
  // Key name in braces to key code, 0 when unknown (fallback: one character is
  // its own code, "#n" is n, a few common names).
  int (*keyNameToCode)(const char* name);
  // Reference counting of platform objects held by cells and variables.
  void (*objAddRef)(void* obj);
  void (*objRelease)(void* obj);
  // An internal fault that cannot go on (fallback: message on stderr, abort).
  void (*assertFail)(const char* expr, const char* file, int line);
  // Module hooks the variable store calls: store the top cell into a cell or
  // field reference (kind 10); classify a name while a procedure compiles;
  // ask the procedure compiler about a procedure name (argCount or 0xFFFF).
  int (*storeRef)(const char* name, int kind, VarRef* ref);
  int (*classifyName)(int which, VarRef* ref);
  int (*compilerProc)(const char* name, int argCount);
  // Procedure-local and module variables (kinds 0-7): the cell or the array
  // descriptor of the reference, null when there is none.
  VarCell* (*localCell)(const VarRef* ref);
  VarArrayDesc* (*localArray)(const VarRef* ref);
  // Global entries a procedure module declares (kinds 4-7): its VarGlobalEntry
  // (kinds 4, 6) or VarArrayEntry (kinds 5, 7), null when there is none.
  void* (*moduleEntry)(const VarRef* ref);
  // Shows message n on the message row (fallback: nothing).
  void (*message)(int n);
  // Shows message n as a format filled with a text and a number, in that
  // order (fallback: message(n)).
  void (*messageTextNum)(int n, const char* text, long number);
  // Finds a public procedure by name in the loaded procedure modules: 1 with
  // *module, *number and *params set, else 0.
  int (*findProc)(const char* name, void** module, int* number, int* params);
  // Runs procedure number of module with argCount arguments on the stack; leaves
  // one result cell in their place. The index form passes module null.
  int (*runProc)(void* module, int number, int argCount, int byIndex);
  // 1 while a procedure is being compiled.
  int (*compiling)();
};
extern LangUpcalls langUp;
void langUpcallsReset();
