// Worksheet files: the input is a file in the data folder, loaded by the load
// command (current and old kinds; a password question is answered with
// Escape). A worksheet that loads is written out again in the program's own
// kind and that copy must load too; whatever the bytes, the open worksheets
// are as before once the loaded ones are closed.
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "lang/expr/eval.h"
#include "fuzz.h"
#include "ss/core/recalc.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "supervisor/keys/key.h"

namespace {

SheetRec* sheetNamed(const char* name) {
  for (SheetRec* s = ssSheetList; s; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

}  // namespace

KORVE_FUZZ_TARGET(wsfile) {
  fuzzEvalReady();
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  char savedData[FILE_DIR_MAX];
  std::memcpy(savedData, fileFolderTable[FOLDER_DATA], sizeof savedData);
  std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s", fuzzDir().c_str());
  fuzzFile("input.ws", data, size);
  ssFirstWindow.sheet = main;
  // A key waits, as if typed: the recalculation that ends a load stops at
  // once (a file may ask for thousands of iteration passes, each a whole
  // recalculation, which a user interrupts by a key); a password question
  // takes it as Escape.
  keyUnget(KEY_ESCAPE);
  // Read-only allowed, the worksheets open kept: nothing is shown in a window.
  int ran = ssLoadRun("input", 0x05);
  keyReset();  // the key, when nothing took it
  if (ran) {
    SheetRec* loaded = sheetNamed("input");
    if (!loaded) std::abort();
    // The recalculation the key stopped, run to the end when the passes
    // are few.
    if (loaded->calcPhase && loaded->maxIterations <= 8) {
      ssCurSheet = loaded;
      calcSheet = loaded;
      ssRecalc(1);
    }
    FileRec out{};
    out.handle = -1;
    std::snprintf(out.path, sizeof out.path, "%scopy.ws", fuzzDir().c_str());
    if (!fileCreate(&out)) std::abort();
    int written = ssFileWriteCopy(loaded, &out);
    fileClose(&out);
    // A worksheet the loader took is one the writer can write and the
    // loader takes again (a password copy would ask its password again).
    // The copy's load ends with the same recalculation: a key waits again.
    if (written && !loaded->cipher.method) {
      keyUnget(KEY_ESCAPE);
      const int again = ssLoadRun("copy", 0x05);
      keyReset();
      if (!again) std::abort();
    }
  }
  ssFirstWindow.sheet = nullptr;
  for (SheetRec* s = ssSheetList; s; s = s->next) ssSheetClose(s);  // their files too
  std::memcpy(fileFolderTable[FOLDER_DATA], savedData, sizeof savedData);
  fuzzSheetEnd();
  return 0;
}
