// DIF files: the input is read as DIF lines into a new worksheet at R1C1; a
// worksheet that reads is written as DIF again and that file read once more.
// Nothing of the reads outlives the run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file.h"
#include "fuzz.h"
#include "lang/expr/eval.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/foreign.h"

KORVE_FUZZ_TARGET(dif) {
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  SheetRec* target = ssSheetNew("input", "");
  if (!target) std::abort();
  ssCurSheet = target;
  calcSheet = target;
  ssCurRow = 1;
  ssCurCol = 1;
  ssImportFromText(reinterpret_cast<const char*>(data), size);
  int read = ssDifRead();
  ssImportFromText(nullptr, 0);
  if (read) {
    ssRangeAll(target);
    ssRangeRow2 = static_cast<int16_t>(ssLastUsedRow(target) > 50 ? 50 : ssLastUsedRow(target));
    ssRangeCol2 = 20;
    FileRec out{};
    out.handle = -1;
    std::snprintf(out.path, sizeof out.path, "%scopy.dif", fuzzDir().c_str());
    std::remove(out.path);
    if (ssDifWrite(&out, 0, 0)) {
      FILE* f = std::fopen(out.path, "rb");
      if (!f) std::abort();
      std::string bytes;
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      std::fclose(f);
      SheetRec* again = ssSheetNew("again", "");
      if (!again) std::abort();
      ssCurSheet = again;
      calcSheet = again;
      ssImportFromText(bytes.data(), bytes.size());
      if (!ssDifRead()) std::abort();  // what we write we read
      ssImportFromText(nullptr, 0);
    }
  }
  ssCurSheet = main;
  calcSheet = main;
  fuzzSheetEnd();
  return 0;
}
