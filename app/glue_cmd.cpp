// The command language in the running program: the supervisor's command
// words become the compiler's trees, command lines compile against the current
// tree, and the compiled parameters are read for the supervisor's commands.
#include <cstring>

#include "app/glue.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/vars.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/loop/super.h"

const uint8_t** appCursor() { return &cmdCursor; }

// The command words arrive as a menu table with its arrays in blocks of their
// own: lay them out again as one stored tree, which the compiler checks.
static int appTreeFromTable(const MenuTable* t, CmdTree* tree, uint8_t** keep) {
  size_t size = OV_MENU_HEAD;
  for (int i = 0; i < 6; ++i) size += t->arraySize[i];
  uint8_t* bytes = static_cast<uint8_t*>(memAllocZero(size));
  if (!bytes) return 0;
  for (int i = 0; i < 10; ++i) memPutLong(bytes + 4 * i, static_cast<int32_t>(t->head[i]));
  size_t at = OV_MENU_HEAD;
  for (int i = 0; i < 6; ++i) {
    if (t->arraySize[i]) std::memcpy(bytes + at, t->array[i], t->arraySize[i]);
    at += t->arraySize[i];
  }
  memFree(keep);
  *keep = bytes;
  return cmdTreeBind(tree, bytes, size);
}

static CmdTree appSystemTree;
static uint8_t* appSystemTreeBytes;
void appBindSystemTree(const MenuTable* t) {
  if (appTreeFromTable(t, &appSystemTree, &appSystemTreeBytes)) cmdSystemTree = &appSystemTree;
}

// The current menu table is the tree command lines compile against: laid
// out again for each line (a table of a few kilobytes), so a table pushed or
// popped since is never missed.
static CmdTree appCurrentTree;
static uint8_t* appCurrentTreeBytes;
static void appBindCurrentTree() {
  const MenuTable* t = ovTable;
  cmdCurrentTree = nullptr;
  if (t && t != &ovCommandTable && appTreeFromTable(t, &appCurrentTree, &appCurrentTreeBytes))
    cmdCurrentTree = &appCurrentTree;
}

// In system mode (the command lines of procedures) the system tree comes
// first and the current tree after it.
int appCompile(const char* text, uint8_t* out, int size) {
  appBindCurrentTree();
  if (cmdSystemTree) cmdSystemTree->next = cmdSystemMode ? cmdCurrentTree : nullptr;
  int n = cmdCompile(text, out, static_cast<size_t>(size));
  if (cmdSystemTree) cmdSystemTree->next = nullptr;
  return n;
}

// A command line that reached a password parameter is kept out of the history.
int appCmdSecret() { return cmdSecretSeen; }

int appCompileTyped(const char* text, uint8_t* out, int size, CmdLineStep* steps, int* count) {
  *count = 0;
  cmdShortQuiet = 1;
  int n = appCompile(text, out, size);
  cmdShortQuiet = 0;
  if (n > 0 || cmdShortCount <= 0 || cmdShortCount > SUPER_LINE_STEPS) return n;
  for (int i = 0; i < cmdShortCount; ++i)
    steps[i] = {cmdShortSteps[i].node, cmdShortSteps[i].from, cmdShortSteps[i].to};
  *count = cmdShortCount;
  return -1;
}

void appFnMapInit() { fnMapInit(); }

// Today's date in the first date pattern of the preferences.
int appFormatToday(char* out, int cap) {
  char text[CALC_DATE_TEXT_MAX + 1];
  calcClockDate();
  int n = calcFormatDatePref1(text);
  if (n < 0 || n >= cap) return 0;
  std::memcpy(out, text, static_cast<size_t>(n) + 1);
  return n;
}
const char* appParamText() { return prmString(); }
// The file-manager commands read their sub-command and parameters here.
int appCmdNextByte() { return cmdCursor ? *cmdCursor++ : -1; }
const char* appParamLongText() { return prmText(); }
void appRemoteStartVar(const char* folder) { varSetGlobalText("$$zq_start", folder); }
// The compiler reads a module's added words where the command menu line does.
uint16_t appAddedMask() { return cmdMenuUp.addedMask(); }
const char* appAddedWord(int slot) { return cmdMenuUp.addedWord(slot); }

