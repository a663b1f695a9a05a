// Keyboard macro files (".mac"): the input is the file; what loads is listed
// as text again and written back.
#include "fuzz.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"

namespace {
void macQuiet(int, const char*, int, int) {}
}  // namespace

KORVE_FUZZ_TARGET(macro) {
  fuzzLangReady();
  keyUp.message = macQuiet;
  std::string path = fuzzFile("input.mac", data, size);
  if (macLoadFile(path.c_str())) {
    char text[4096];
    for (int key = 1; key < MAC_KEYS; ++key)
      if (MacroNode* m = macFind(key)) macKeysToText(m, text, sizeof text);
    std::string out = fuzzDir() + "saved.mac";
    if (macSaveFile(out.c_str())) {
      macUndefineAll();
      macLoadFile(out.c_str());
    }
  }
  macUndefineAll();
  keyUpcallsReset();
  return 0;
}
