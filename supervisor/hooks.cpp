// Storage and defaults of the module hook table and the command handler. The
// defaults do nothing and answer 0, so shared code may call any slot while no
// module is active.
#include "supervisor/hooks.h"

static int hookZero() { return 0; }
static int hookZeroInfo(int, char*) { return 0; }
static int hookZeroText(char*, int) { return 0; }
static intptr_t hookZeroPtr() { return 0; }
static intptr_t hookZeroPtr2(intptr_t, intptr_t) { return 0; }
static int hookZeroKey(int) { return 0; }
static int hookZeroStore(intptr_t) { return 0; }
static int hookZeroPrinter(int, intptr_t) { return 0; }
static intptr_t hookFirstArg(intptr_t item, char*) { return item; }
static intptr_t hookZeroMenu(intptr_t, char*) { return 0; }

SuperCommandFn superCommandHandler = nullptr;
ModuleHooks moduleHooks = {hookZeroText, hookZeroInfo,    hookZeroPtr, hookZeroPtr2,
                           hookZeroKey, hookZero,        hookZeroKey, hookZeroStore,
                           hookZero,    hookZeroPrinter, hookZero,    hookFirstArg};

int superHookTrue() { return 1; }

void superHooksInit() {
  superCommandHandler = nullptr;
  moduleHooks = ModuleHooks{hookZeroText, hookZeroInfo,  hookZeroPtr, hookZeroPtr2,
                            hookZeroKey,  hookZero,      hookZeroKey, hookZeroStore,
                            hookZero,     hookZeroPrinter, hookZero,  hookFirstArg};
}

void superHooksReset() {
  superCommandHandler = nullptr;
  moduleHooks.info = hookZeroInfo;
  moduleHooks.repaint = hookZero;
  moduleHooks.commandKeys = hookZeroKey;
  moduleHooks.menuAction = hookZeroMenu;
}
