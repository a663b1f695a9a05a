// Lotus worksheet files: the input is read as a Lotus record stream into a
// new worksheet (names that cannot be used are refused, as Escape at the
// name prompt does). A worksheet that reads is written as WK1 and that file
// is read again (it may be refused: a formula can grow past the reader's
// limits when a range name stands for its reference); whatever the bytes,
// nothing of the reads outlives the run.
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "fuzz.h"
#include "lang/expr/eval.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/lotus.h"

namespace {
void noWarning(const char*) {}
}  // namespace

KORVE_FUZZ_TARGET(lotus) {
  // The writer's warnings would wait on the message row.
  void (*savedWarn)(const char*) = ssLotusWarn;
  ssLotusWarn = noWarning;
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  SheetRec* target = ssSheetNew("input", "");
  if (!target) std::abort();
  ssCurSheet = target;
  calcSheet = target;
  ssLotusWk1 = 1;
  if (ssLotusReadBytes(data, size)) {
    ssRangeAll(target);
    ssRangeRow2 = static_cast<int16_t>(ssLastUsedRow(target));
    ssRangeCol2 = 256;
    FileRec out{};
    out.handle = -1;
    std::snprintf(out.path, sizeof out.path, "%scopy.wk1", fuzzDir().c_str());
    if (!fileCreate(&out)) std::abort();
    int written = ssLotusWrite(&out);
    fileClose(&out);
    if (written) {
      std::string copy = fuzzDir() + "copy.wk1";
      FILE* f = std::fopen(copy.c_str(), "rb");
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
      ssLotusReadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }
  ssCurSheet = main;
  calcSheet = main;
  ssLotusWarn = savedWarn;
  fuzzSheetEnd();
  return 0;
}
