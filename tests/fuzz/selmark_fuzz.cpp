// Selection files opened for marking by hand: the input is the file, taken
// for a database of 300 records named "fuzz"; the header is checked as the
// select-records command checks it, the marking run starts (or refuses), a
// few records are marked and unmarked, and the result is compacted or the
// run undone. Nothing may be read or written past the blocks in use.
#include <cstring>

#include "core/file.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "fuzz.h"

namespace {

void selMarkQuiet(int, int, const char*) {}

}  // namespace

KORVE_FUZZ_TARGET(selmark) {
  fuzzLangReady();
  const std::string path = fuzzFile("mark.idx", data, size);
  dbUp.message = selMarkQuiet;
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  if (fileOpen(&f, FM_RW_EXCL)) {
    uint8_t bytes[DB_SEL_HEADER];
    if (filePread(0, DB_SEL_HEADER, bytes, &f)) {
      DbSelHeader h{};
      dbSelHeaderUnpack(bytes, &h);
      if (strCompareNoCaseN(h.sh_dbname, "fuzz", DB_SEL_STEM) == 0 && dbSelRunBegin(&f, h.sh_count, 300, 0)) {
        // The last bytes of the input choose what is marked.
        for (size_t i = 0; i < 6 && i < size; ++i) dbSelToggle(1 + data[size - 1 - i] % 300, &f);
        if (size % 2) dbSelCompact(&f);
        else dbSelRunUndo(&f);
        dbSelRunEnd();
      }
    }
    fileClose(&f);
  }
  dbStorageCallsReset();
  return 0;
}
