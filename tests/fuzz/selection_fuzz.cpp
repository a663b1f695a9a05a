// Selection files (".idx"): the input is the file a view is ordered by, read
// for a database of 1000 records named "fuzz"; every entry is looked up, in
// order and then from the end, as a view walks it both ways.
#include <cstring>

#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "fuzz.h"

namespace {

void selQuiet(int, int, const char*) {}

}  // namespace

KORVE_FUZZ_TARGET(selection) {
  fuzzLangReady();
  fuzzFile("input.idx", data, size);
  dbUp.message = selQuiet;
  static DbFileState fs;
  std::memset(&fs, 0, sizeof fs);
  fs.recCount = 1000;
  std::strcpy(fs.stem, "fuzz");
  DbHandle h{};
  h.fileState = &fs;
  DbViewOrder order{};
  if (dbSelOpen(&order, (fuzzDir() + "input").c_str())) {
    if (dbSelHeaderRead(&order, &h)) {
      for (int32_t k = 0; k <= order.count + 1; ++k) {
        const int32_t p = dbSelPosition(&order, k, fs.recCount);
        if (p < 0 || p > fs.recCount) __builtin_trap();
      }
      for (int32_t k = order.count; k >= 1; k -= 97) dbSelPosition(&order, k, fs.recCount);
    }
    memFree(&order.buffer);
    dbSelClose(&order.selFile);
  }
  dbStorageCallsReset();
  return 0;
}
