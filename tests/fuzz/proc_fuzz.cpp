// Compiled procedure files (".rf0" and the other procedure extensions): the
// input is the file, loaded read from the file and read into memory, with
// every procedure's record taken, and then run both ways from its main
// procedure. A run may loop on purpose: after so many statements the target
// stops it as the user's break key would. Keys answer Escape, programs are
// not started, and no system command (file slots, waits) is served.
#include <cstdio>
#include <cstdlib>

#include "fuzz.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/proc/pf.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

void procPfQuiet(int, const char*) {}

enum { PF_FUZZ_STATEMENTS = 20000 };
int pfFuzzFetches;

// The interrupt check at each statement: the break after PF_FUZZ_STATEMENTS.
int pfFuzzPause(int flags) {
  if (!flags && ++pfFuzzFetches > PF_FUZZ_STATEMENTS) pfStopFlag = 1;
  return pfStopFlag;
}

void pfFuzzHooks() {
  pfStateReset();
  pfUpcallsReset();
  pfUp.message = procPfQuiet;
  pfUp.pause = pfFuzzPause;
  langUp.localCell = pfLocalCell;
  langUp.localArray = pfLocalArray;
  langUp.moduleEntry = pfModuleEntry;
}

void pfFuzzEnd() {
  pfUnloadAll();
  pfStateReset();
  pfUpcallsReset();
  langUpcallsReset();
  varFreeAll();
}

}  // namespace

KORVE_FUZZ_TARGET(proc) {
  fuzzEvalReady();
  std::string path = fuzzFile("input.rf0", data, size);
  for (int intoMemory = 0; intoMemory < 2; ++intoMemory) {
    pfFuzzHooks();
    if (ProcModule* m = pfLoadModule(path.c_str(), intoMemory)) {
      for (int n = 0; n < 64; ++n) pfProcEntry(m, n);
      void* module = nullptr;
      int number = 0, params = 0;
      pfFindProc("main", &module, &number, &params);
    }
    pfFuzzEnd();
  }
  for (int intoMemory = 0; intoMemory < 2; ++intoMemory) {
    pfFuzzHooks();
    pfFuzzFetches = 0;
    CalcValue* base = calcTop;
    pfRunProcedure(path.c_str(), intoMemory);
    if (calcTop != base) {
      std::fprintf(stderr, "fuzz: the run left %d cells\n", static_cast<int>(calcTop - base));
      std::abort();
    }
    pfFuzzEnd();
    fuzzEvalEnd();
  }
  return 0;
}
