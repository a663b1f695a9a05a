// Delimited text: the input is read as lines of fields separated by blanks or
// commas into a new worksheet at R1C1, once with each decimal separator.
// Nothing of the reads outlives the run.
#include <cstdlib>

#include "fuzz.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/foreign.h"

KORVE_FUZZ_TARGET(textimport) {
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  for (char sep : {'.', ','}) {
    SheetRec* target = ssSheetNew(sep == '.' ? "dot" : "comma", "");
    if (!target) std::abort();
    ssCurSheet = target;
    calcSheet = target;
    ssCurRow = 1;
    ssCurCol = 1;
    mathDecimalSep = sep;
    ssImportFromText(reinterpret_cast<const char*>(data), size);
    ssTextRead();
    ssImportFromText(nullptr, 0);
  }
  mathDecimalSep = '.';
  ssCurSheet = main;
  calcSheet = main;
  fuzzSheetEnd();
  return 0;
}
