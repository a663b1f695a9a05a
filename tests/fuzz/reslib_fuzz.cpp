// Resource libraries ("resource.lrl", "resource.srl") and their members: the
// input is the user's library (the installation's is absent); every type is
// listed and each listed member is opened and read through the file services.
#include <cstring>
#include <filesystem>

#include "core/file.h"
#include "core/reslib.h"
#include "fuzz.h"

namespace {
void libQuiet(int, const char*) {}
int libNo(int, const char*) { return 0; }
void libFatal() {}
}  // namespace

KORVE_FUZZ_TARGET(reslib) {
  fuzzLangReady();
  static std::string install;
  if (install.empty()) {
    install = fuzzDir() + "lib/";
    std::filesystem::create_directories(install + "resource");
  }
  char savedFolder[FILE_DIR_MAX];
  std::memcpy(savedFolder, fileFolderTable[4], sizeof savedFolder);
  const char* savedInstall = sysInstallPath;
  std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s", install.c_str());
  sysInstallPath = install.c_str();
  FILE* f = std::fopen((install + "resource.lrl").c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
  resLibUpcallsReset();
  resLibUp.error = libQuiet;
  resLibUp.ask = libNo;
  resLibUp.fatal = libFatal;
  if (resLibOpen()) {
    for (int type : {7, 8, 9, 11, 12, 13, 14, 15, 1, 20}) {
      ResLibEntry* list = resLibFind("*", type, 0);
      int n = 0;
      for (ResLibEntry* e = list; e && n < 16; e = e->next, ++n) {
        FileRec m;
        fileBuildName(e->name, 3, nullptr, &m);
        if (!fileOpenMember(&m, type, 0)) continue;
        std::vector<char> bytes(m.size > 0 && m.size < (1 << 20) ? static_cast<size_t>(m.size) : 1);
        fileRead(static_cast<long>(bytes.size()), bytes.data(), &m);
        fileClose(&m);
      }
      resLibFreeList(list);
    }
  }
  resLibClose();
  resLibUpcallsReset();
  std::memcpy(fileFolderTable[4], savedFolder, sizeof savedFolder);
  sysInstallPath = savedInstall;
  return 0;
}
