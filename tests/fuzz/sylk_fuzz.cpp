// SYLK files: the input is read as SYLK lines into a new worksheet (cells,
// formats, names, escapes and formulas through the SYLK compiler, whose code
// must pass the code check before it is stored); a formula that does not
// compile is answered with the first reply, so the reading goes on. Nothing
// of the read outlives the run.
#include <cstdlib>

#include "fuzz.h"
#include "lang/expr/eval.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/foreign.h"

namespace {
int keepValue(int, const char*) { return 1; }
}  // namespace

KORVE_FUZZ_TARGET(sylk) {
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  SheetRec* target = ssSheetNew("input", "");
  if (!target) std::abort();
  ssCurSheet = target;
  calcSheet = target;
  int (*savedAsk)(int, const char*) = ssCoreCalls.ask;
  ssCoreCalls.ask = keepValue;
  ssImportFromText(reinterpret_cast<const char*>(data), size);
  ssSylkRead();
  ssImportFromText(nullptr, 0);
  ssCoreCalls.ask = savedAsk;
  ssCurSheet = main;
  calcSheet = main;
  fuzzSheetEnd();
  return 0;
}
