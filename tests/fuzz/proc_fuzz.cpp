// Compiled procedure files (".rf0" and the other procedure extensions): the
// input is the file, loaded read from the file and read into memory, with
// every procedure's record taken; nothing is run (a procedure may loop on
// purpose).
#include "fuzz.h"
#include "lang/langup.h"
#include "lang/proc/pf.h"
#include "lang/vars.h"

namespace {
void procPfQuiet(int, const char*) {}
}  // namespace

KORVE_FUZZ_TARGET(proc) {
  fuzzLangReady();
  std::string path = fuzzFile("input.rf0", data, size);
  for (int intoMemory = 0; intoMemory < 2; ++intoMemory) {
    pfStateReset();
    pfUpcallsReset();
    pfUp.message = procPfQuiet;
    langUp.localCell = pfLocalCell;
    langUp.localArray = pfLocalArray;
    langUp.moduleEntry = pfModuleEntry;
    if (ProcModule* m = pfLoadModule(path.c_str(), intoMemory)) {
      for (int n = 0; n < 64; ++n) pfProcEntry(m, n);
      void* module = nullptr;
      int number = 0, params = 0;
      pfFindProc("main", &module, &number, &params);
    }
    pfUnloadAll();
    pfStateReset();
    pfUpcallsReset();
    langUpcallsReset();
    varFreeAll();
  }
  return 0;
}
