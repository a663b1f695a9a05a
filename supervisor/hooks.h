// The hook globals through which shared code calls the active module: the
// command handler and the twelve ModuleHooks slots. A module's start routine
// fills them; the supervisor's reset puts the harmless defaults back. Shared
// code calls a slot only through these pointers, never a module directly.
#pragma once
#include <cstdint>

// The module's dispatcher of compiled commands, called with the command byte;
// null while no module is active.
using SuperCommandFn = void (*)(int command);
extern SuperCommandFn superCommandHandler;

// The slots, in their fixed order.
enum ModuleHookSlot {
  HOOK_EVAL_TEXT = 0,    // evaluator text function
  HOOK_INFO = 1,         // module information query (query, buffer)
  HOOK_VAR_PLAIN = 2,    // project-language variable hook
  HOOK_VAR_ARGS = 3,     // project-language variable hook (two arguments)
  HOOK_EDIT_KEY = 4,     // editor key hook (key)
  HOOK_REPAINT = 5,      // repaint
  HOOK_COMMAND_KEYS = 6, // command-mode special keys (key); menu-table pushes set it
  HOOK_STORE = 7,        // store a value into a cell or field reference
  HOOK_DRAW_FIELD = 8,   // field drawing
  HOOK_PRINTER = 9,      // printer driver (operation, argument)
  HOOK_KEY_SOURCE = 10,  // key source
  HOOK_MENU_ACTION = 11, // special menu action of the command-menu line (item code, buffer)
  HOOK_SLOTS = 12,
};

using HookCommandKeysFn = int (*)(int key);

struct ModuleHooks {
  // 0: the module's evaluator text function: fills buffer (1024 bytes) with
  // its text for n and answers 1; the stub answers 0 (evaluation error 4).
  int (*evalText)(char* buffer, int n);
  int (*info)(int query, char* buffer);         // 1
  intptr_t (*varPlain)();                       // 2
  intptr_t (*varArgs)(intptr_t a, intptr_t b);  // 3
  int (*editKey)(int key);                      // 4
  int (*repaint)();                             // 5
  HookCommandKeysFn commandKeys;                // 6
  int (*store)(intptr_t reference);             // 7
  int (*drawField)();                           // 8
  int (*printer)(int operation, intptr_t argument);  // 9
  int (*keySource)();                           // 10
  intptr_t (*menuAction)(intptr_t item, char* buffer);  // 11 (result not used)
};
extern ModuleHooks moduleHooks;

// Every slot to its stub (return 0; slot 11 returns its first argument) and no
// command handler. The evaluator and the key reader put their own defaults
// into slots 0 and 10 when they start.
void superHooksInit();
// The module-switch reset of these hooks: no command handler; slots 1, 5, 6
// and 11 back to the return-0 stub.
void superHooksReset();
// The stub that answers 1, for the file services' hooks.
int superHookTrue();
