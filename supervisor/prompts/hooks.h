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
  HOOK_PRINTER = 9,      // printer hook (request, record); never empty
  HOOK_KEY_SOURCE = 10,  // key source
  HOOK_REQUEST = 11,     // the module's requests (request code, text); see superRequest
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
  int (*printer)(int request, void* record);    // 9
  int (*keySource)();                           // 10
  int (*request)(int code, char* text);         // 11
};
extern ModuleHooks moduleHooks;

// Every slot to its stub (return 0; slot 11 returns its first argument) and no
// command handler. The evaluator and the key reader put their own defaults
// into slots 0 and 10 when they start, the printing layer its no-printer hook
// into slot 9.
void superHooksInit();
// The module-switch reset of these hooks: no command handler; slots 1, 5, 6
// and 11 back to the return-0 stub; no idle hook of the key reader. Slot 9
// keeps its printer hook.
void superHooksReset();

// ---- Requests to the module (slot 11) and the prompter's reply
// Shared code that needs an answer from the module while it prompts (a block
// to mark, a position, a value for a special parameter) asks through slot 11
// with a request code and a text (the prompt). The module leaves its answer in
// the shared reply buffer, sets the cancel word when the user gave up (Escape)
// and the clipboard word when the answer names the clipboard.
enum : int { SUPER_REPLY_SIZE = 521 };  // bytes of the reply buffer: 520 characters
// The shared reply buffer (the edit field's edSharedText once the widgets are
// installed; until then a supervisor buffer of the same size).
char* superReplyText();
extern int16_t superReplyCancel;  // set: the user gave up; counts as Escape
extern int16_t superReplyClip;    // set: the answer names the clipboard
// Clears the reply text and both words, then calls slot 11: its result. The
// answer stays in the reply buffer until the next request.
int superRequest(int code, char* text);
// Puts an answer into the reply buffer: 1; 0 when it does not fit (more than
// 520 characters), the buffer then as it was (the caller shows its message).
int superReplySet(const char* text);
// The stub that answers 1, for the file services' hooks.
int superHookTrue();
