// Kit database files (".fdb", an SQLite file of records, field list, index
// descriptions and resources): the input is the data file, opened through the
// local kit engine as the storage layer opens a kit database, with its index
// file rebuilt, then its records read.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "fuzz.h"
#include "isam/isam.h"

KORVE_FUZZ_TARGET(kitfile) {
  fuzzLangReady();
  std::string path = fuzzFile("kit.fdb", data, size), index = fuzzDir() + "kit.fky";
  std::remove(index.c_str());
  fuzzDbReady();
  dbKit = isamKitCalls;
  // The index file rebuilt from the data file, then the definition and records.
  int err = 0;
  if (void* s = isamKitCalls.logon(nullptr, "", "", &err)) {
    int file = 0;
    if (isamKitCalls.open(s, path.c_str(), index.c_str(), DB_KIT_OPEN_REBUILD, &file) == 0) isamKitCalls.close(s, file);
    isamKitCalls.logoff(s);
  }
  DbHandle* h = dbHandleCreate((fuzzDir() + "kit").c_str(), DB_STORE_KIT, 0);
  if (h && dbDefRead(h, FM_RW_SHARED, nullptr) == 0 && h->curBuf) {
    for (int32_t r = 1; r <= h->fileState->recCount && r <= 64; ++r) {
      h->curBuf->recNumber = r;
      dbRecRead(h, 0);
    }
  }
  if (h) {
    dbHandleClose(h);
    memFree(&h);
  }
  fcBridgeReset();
  fuzzDbEnd();
  return 0;
}
