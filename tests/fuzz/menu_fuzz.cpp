// Menu files (".mnu", text or binary form): the input is read into a fresh
// tree; a tree that reads is written out in both forms and each is read back,
// which must succeed.
#include <cstdlib>
#include <string>

#include "fuzz.h"
#include "supervisor/menu/mnu.h"
#include "supervisor/menu/mnufile.h"

KORVE_FUZZ_TARGET(menu) {
  fuzzLangReady();
  fuzzQuiet();
  MnuMenu* root = mnuCreate(1, nullptr);
  if (!root) return 0;
  MnuReadStatus st{};
  if (mnuFileReadBytes(root, data, size, nullptr, nullptr, &st) == 0) {
    for (int form : {0, 1}) {
      std::string path = fuzzDir() + "written.mnu";
      if (mnuFileWrite(root, path.c_str(), form) != 0) continue;
      MnuMenu* again = mnuCreate(1, nullptr);
      if (!again) break;
      MnuReadStatus st2{};
      int rc = mnuFileRead(again, path.c_str(), nullptr, nullptr, &st2);
      mnuFree(again);
      if (rc != 0) std::abort();  // the writer made a file its reader refuses
    }
  }
  mnuFree(root);
  return 0;
}
