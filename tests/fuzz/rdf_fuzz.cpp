// Spreadsheet report definition files as the report command loads them: the
// option list is read, an older definition converted where the template can
// be had, header lines that name a cell replaced by its text, and the paper
// parsed; whatever is built is freed again.
#include "fuzz.h"
#include "ss/core/sheet.h"
#include "ss/files/print/ssreport.h"

KORVE_FUZZ_TARGET(rdf) {
  fuzzEvalReady();
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  ssCurSheet = main;
  ssCellStore(main, 2, 3, 12.5, nullptr, SK_NUMBER, 0, 0);
  std::string path = fuzzFile("input.rdf", data, size);
  ReportRec rec{};
  if (ssReportLoadFile(&rec, path.c_str())) ssReportFree(&rec);
  fuzzSheetEnd();
  fuzzEvalEnd();
  return 0;
}
