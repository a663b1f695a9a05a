// Graph definition files as the graph command reads them: charts, text
// charts and composite pages, with range texts parsed on a worksheet. The
// family the reader expects is the file's own first word (1 to 6), so every
// input reaches a reader; whatever it builds is freed again.
#include "fuzz.h"
#include "core/mem.h"
#include "ss/core/sheet.h"
#include "ss/files/graphs/graphdef.h"

KORVE_FUZZ_TARGET(gdef) {
  fuzzEvalReady();
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  ssCurSheet = main;
  ssCellStore(main, 1, 1, 7, nullptr, SK_NUMBER, 0, 0);
  gdefFamily = size >= 1 ? (data[0] + 5) % 6 + 1 : 1;
  void* out = nullptr;
  const int r = gdefReadBytes(data, size, "fuzz", &out);
  if (r == GDEF_READ_GRAPH) {
    GraphRec* g = static_cast<GraphRec*>(out);
    grafRecFree(&g);
  } else if (r == GDEF_READ_PAGE) {
    memFreeRaw(&out);
  }
  grafRecFree(nullptr);
  fuzzSheetEnd();
  fuzzEvalEnd();
  return 0;
}
