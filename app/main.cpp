// The executable's entry: connects the supervisor's upcalls to the layers
// above it (the command compiler and the evaluator), then hands the command
// line to the program entry.
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "lang/cmd.h"
#include "lang/fnmap.h"
#include "lang/value.h"
#include "supervisor/entry.h"
#include "supervisor/fti_standin.h"
#include "supervisor/overlay.h"
#include "supervisor/super.h"

static int appCompile(const char* text, uint8_t* out, int size) {
  return cmdCompile(text, out, static_cast<size_t>(size));
}
static const uint8_t** appCursor() { return &cmdCursor; }

// The command words arrive as a menu table with its arrays in blocks of their
// own: lay them out again as one stored tree, which the compiler checks.
static CmdTree appSystemTree;
static uint8_t* appSystemTreeBytes;
static void appBindSystemTree(const MenuTable* t) {
  size_t size = OV_MENU_HEAD;
  for (int i = 0; i < 6; ++i) size += t->arraySize[i];
  uint8_t* bytes = static_cast<uint8_t*>(memAllocZero(size));
  if (!bytes) return;
  for (int i = 0; i < 10; ++i) memPutLong(bytes + 4 * i, static_cast<int32_t>(t->head[i]));
  size_t at = OV_MENU_HEAD;
  for (int i = 0; i < 6; ++i) {
    if (t->arraySize[i]) std::memcpy(bytes + at, t->array[i], t->arraySize[i]);
    at += t->arraySize[i];
  }
  memFree(&appSystemTreeBytes);
  appSystemTreeBytes = bytes;
  if (cmdTreeBind(&appSystemTree, bytes, size)) cmdSystemTree = &appSystemTree;
}

static void appFnMapInit() { fnMapInit(); }

int main(int argc, char** argv) {
  superUp.cmdCompile = appCompile;
  superUp.cmdCursor = appCursor;
  ftiUp.stacksInit = calcStacksInit;
  ftiUp.fnMapInit = appFnMapInit;
  ftiUp.bindSystemTree = appBindSystemTree;
  return korveMain(argc, argv);
}
