// Storage and defaults of the module hook table and the command handler, and
// the requests to the module through slot 11 with the reply they leave. The
// defaults do nothing and answer 0, so shared code may call any slot while no
// module is active.
#include "supervisor/prompts/hooks.h"

#include "core/str.h"
#include "supervisor/prompts/editcalls.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/printcalls.h"

// Holds the do-nothing functions that fill the module hook table and the printing table, and the
// calls that put them back. Shared code can therefore call a slot without testing it for null.
// superRequest sends a request through the module's request hook, and the answer's text is left in
// the line editor's shared buffer, reached through superReplyText.
static int hookZero() { return 0; }
static int hookZeroInfo(int, char*) { return 0; }
static int hookZeroText(char*, int) { return 0; }
static intptr_t hookZeroPtr() { return 0; }
static intptr_t hookZeroPtr2(intptr_t, intptr_t) { return 0; }
static int hookZeroKey(int) { return 0; }
static int hookZeroStore(intptr_t) { return 0; }
static int hookZeroPrinter(int, void*) { return 0; }
// Answers a request with its own code, unlike the other defaults, which answer 0.
static int hookFirstArg(int code, char*) { return code; }
static int hookZeroRequest(int, char*) { return 0; }

SuperCommandFn superCommandHandler = nullptr;
ModuleHooks moduleHooks = {hookZeroText, hookZeroInfo,    hookZeroPtr, hookZeroPtr2,
                           hookZeroKey, hookZero,        hookZeroKey, hookZeroStore,
                           hookZero,    hookZeroPrinter, hookZero,    hookFirstArg};

int superHookTrue() { return 1; }

// Restores every slot. The initialiser goes by position, so its order must match the fields of
// ModuleHooks.
void superHooksInit() {
  superCommandHandler = nullptr;
  moduleHooks = ModuleHooks{hookZeroText, hookZeroInfo,  hookZeroPtr, hookZeroPtr2,
                            hookZeroKey,  hookZero,      hookZeroKey, hookZeroStore,
                            hookZero,     hookZeroPrinter, hookZero,  hookFirstArg};
  keyIdleHook = nullptr;
}

// Puts back four slots and leaves the others as the module set them. request becomes
// hookZeroRequest here: superRequest(7, text) answers 0 after this call but 7 after
// superHooksInit.
void superHooksReset() {
  superCommandHandler = nullptr;
  moduleHooks.info = hookZeroInfo;
  moduleHooks.repaint = hookZero;
  moduleHooks.commandKeys = hookZeroKey;
  moduleHooks.request = hookZeroRequest;
  keyIdleHook = nullptr;
}

// ---------------------------------------------------------------------------
// Requests and the reply

int16_t superReplyCancel;
int16_t superReplyClip;

// Never null: a missing buffer brings back the editor's whole default table, its edit functions
// included.
char* superReplyText() {
  if (!filePromptUp.sharedText) filePromptUpcallsReset();
  return filePromptUp.sharedText;
}

// Text and flags are cleared before the call, so an earlier answer cannot pass for this one. text
// must not point into the reply buffer, or the module would receive it empty.
int superRequest(int code, char* text) {
  superReplyText()[0] = '\0';
  superReplyCancel = 0;
  superReplyClip = 0;
  return moduleHooks.request(code, text);
}

int superReplySet(const char* text) { return strCopyBounded(superReplyText(), SUPER_REPLY_SIZE, text); }

// ---------------------------------------------------------------------------
// The job's flags, and the printing services' table until the printing layer
// fills it

int16_t prAbortFlag;
int16_t prStopFlag;
uint32_t prBusyMessage = 33842;  // "printing", until a job names its own

static int prNoOpen(const char*) { return -1; }
static void prNoClose() {}
static int prNoText(const char*) { return 0; }
static int prNoChar(int) { return 0; }
// The summary is zeroed even though the answer is 0, so a caller that ignores the result reads
// zeros and a null name.
static int prNoInfo(PrInfo* info) {
  if (info) *info = PrInfo{};
  return 0;
}
static int prNoPort(int) { return 0; }
static void* prNoFind(PrFont*, int, int* count) {
  if (count) *count = 0;
  return nullptr;
}
static int prNoRelease(PrFont*) { return 0; }
static void prNoPicture(const char*, int, int) {}
static void prNoMap() {}
static int prNoPreview(PvwRequest*) { return 0; }
static void prNoPlot(const char*) {}
static int prNoPick(int, int, int, const FontId* (*)(int*), FontId*, uint8_t*) { return -1; }
static int prNoDescEdit(int) { return 0; }
// Filled by position as well; one stub may serve several slots of the same signature, as prNoOpen
// does for both opens.
static constexpr SuperPrintCalls superPrintFallbacks{prNoOpen, prNoOpen,    prNoClose,    prNoText,    prNoChar,
                                                     prNoInfo, prNoPort,    prNoFind,     prNoRelease,
                                                     prNoPicture, prNoMap,      prNoPreview, prNoPlot,
                                                     prNoPick, prNoMap,      prNoDescEdit};
SuperPrintCalls superPrint = superPrintFallbacks;
void superPrintReset() { superPrint = superPrintFallbacks; }
