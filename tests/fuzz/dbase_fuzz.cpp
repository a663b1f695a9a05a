// dBASE import: the input is a dBASE file (its length in the first two bytes,
// little-endian) followed by its memo file. It is imported through the
// import command into a new database and view in the scratch folder; the
// files made are removed and no view or database handle may be left behind.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "db/transfer/dbimport.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "fuzz.h"
#include "lang/commands/cmd.h"
#include "supervisor/prompts/password.h"
#include "supervisor/base/state.h"

namespace {

void dbaseQuiet(int, int, const char*) {}
int dbaseModule() { return 3; }

void dbaseFreeViews() {
  dbCurView = nullptr;
  dbCurTable = nullptr;
  while (DbView* v = dbViewList) {
    memFree(&v->vw_window);
    vwFree(v);
  }
}

}  // namespace

KORVE_FUZZ_TARGET(dbase) {
  if (size < 2) return 0;
  size_t dbfLen = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  if (dbfLen > size - 2) dbfLen = size - 2;
  fuzzEvalReady();
  dbStorageCallsReset();
  dbIndex = ctIndexCalls;
  dbDoc = {enHeaderRead, enHeaderWrite, enPasswordEntry, enCipherOpen, enCipherClose, enCipher};
  dbUp.message = dbaseQuiet;
  docUp.module = dbaseModule;
  superModule = 3;
  dbViewOpsReset();
  vwOpsInstall();
  dbViewList = dbCurView = nullptr;
  auto keptBuild = cmdHooks.buildFileName;
  cmdHooks.buildFileName = [](const char* t, int f, const char* r, void* rec) {
    return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
  };
  char keptFolder[FILE_DIR_MAX];
  std::memcpy(keptFolder, fileFolderTable[0], sizeof keptFolder);
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", fuzzDir().c_str());

  const std::string dbf = fuzzFile("in.dbf", data + 2, dbfLen);
  fuzzFile("in.dbt", data + 2 + dbfLen, size - 2 - dbfLen);
  std::vector<uint8_t> code = {1, CP_EXPR};
  const size_t n = dbf.size() + 5;
  code.push_back(static_cast<uint8_t>(n & 0xFF));
  code.push_back(static_cast<uint8_t>(n >> 8));
  code.push_back(0x14);
  code.insert(code.end(), dbf.begin(), dbf.end());
  code.insert(code.end(), {0, 0, 0});
  cmdCursor = code.data();
  dbImport(30);
  cmdCursor = nullptr;
  dbaseFreeViews();
  if (dbHandleList) __builtin_trap();
  for (const char* ext : {"db", "pix", "key", "vws"}) std::remove((fuzzDir() + "in." + ext).c_str());

  std::memcpy(fileFolderTable[0], keptFolder, sizeof keptFolder);
  cmdHooks.buildFileName = keptBuild;
  dbViewOpsReset();
  dbStorageCallsReset();
  docUpcallsReset();
  superModule = 0;
  fuzzEvalEnd();
  return 0;
}
