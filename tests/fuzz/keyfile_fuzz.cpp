// Keystroke files (".key", replayed as typed keys): the input is the file;
// it is replayed to its end.
#include "fuzz.h"
#include "platform/event.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"

namespace {
void keyQuiet(int, const char*, int, int) {}
}  // namespace

KORVE_FUZZ_TARGET(keyfile) {
  fuzzEvalReady();
  keyUp.message = keyQuiet;
  std::string path = fuzzFile("input.key", data, size);
  if (keyFileReplayOpen(path.c_str())) {
    GioEvent ev;
    for (int n = 0; n < 100000 && keyFileReplayNext(&ev) != KEY_NONE; ++n) {
    }
  }
  keyFileReplayClose();
  keyUpcallsReset();
  keyReset();
  return 0;
}
