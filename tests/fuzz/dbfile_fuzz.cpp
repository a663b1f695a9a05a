// Database data files and their definitions (".db" with its position and key
// files): the input is the data file, opened as the database module opens it,
// with the stand-ins of fuzzDbReady for the document header and the index.
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(dbfile) {
  fuzzLangReady();
  fuzzFile("input.db", data, size);
  fuzzFile("input.pix", std::vector<uint8_t>(512).data(), 512);
  fuzzFile("input.key", std::vector<uint8_t>(64).data(), 64);
  fuzzDbReady();
  // Read-only, then exclusive: a close under the lock writes the definition back.
  for (unsigned mode : {static_cast<unsigned>(FM_READ), static_cast<unsigned>(FM_RW_EXCL)}) {
    DbHandle* h = fuzzDbOpen((fuzzDir() + "input").c_str(), mode, nullptr);
    if (!h) break;
    dbHandleClose(h);
    memFree(&h);
  }
  fuzzDbEnd();
  return 0;
}
