// Settings files of the terminal: the input is the file, loaded as an option
// list and converted into a settings record, which then fills a sheet again.
#include <cstring>
#include <string>

#include "comm/keys.h"
#include "comm/module.h"
#include "core/file.h"
#include "core/pwkey.h"
#include "fuzz.h"
#include "widgets/optlist.h"

namespace {
void cmsettingsOptQuiet(int, const char*, int) {}
}  // namespace

KORVE_FUZZ_TARGET(cmsettings) {
  fuzzLangReady();
  optUp.error = cmsettingsOptQuiet;
  // Clear passwords in the input are checked anew: few rounds keep a run short.
  pwRounds = 1000;
  if (!cmKeysAlloc()) return 0;
  std::string path = fuzzFile("input.ucp", data, size);
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoad(path.c_str(), &file, 1, FM_READ);
  if (list) {
    CmSettingsRec rec{};
    cmSettingsFromSheet(list, &rec);
    cmSettingsToSheet(list, &rec);
    CmSettingsRec again{};
    cmSettingsFromSheet(list, &again);
    optListFree(list, &file);
  }
  fileClose(&file);
  cmKeysRelease();
  pwRounds = PW_ROUNDS;
  cmReloadEmulation = cmReloadKeys = 0;
  optUpcallsReset();
  return 0;
}
