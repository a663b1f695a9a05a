// Option-list files (".def" settings files): the input is the file; its first
// sections are read, and a list that reads is written back and read again.
#include "core/file.h"
#include "fuzz.h"
#include "widgets/optlist.h"

namespace {
void optQuiet(int, const char*, int) {}
}  // namespace

KORVE_FUZZ_TARGET(optlist) {
  fuzzLangReady();
  optUp.error = optQuiet;
  std::string path = fuzzFile("input.def", data, size);
  for (int section = 0; section < 4; ++section) {
    FileRec file{};
    file.handle = -1;
    OptRec* list = optListLoad(path.c_str(), &file, section, section == 1 ? FM_RW_READERS : FM_READ);
    if (list) {
      for (OptRec* r = list; r; r = r->opt_next) optWordCount(r);
      if (section == 1) {
        optListWrite(list, &file);
        optListFree(list, &file);
        FileRec again{};
        again.handle = -1;
        list = optListLoad(path.c_str(), &again, section, FM_READ);
        optListFree(list, &again);
        fileClose(&again);
      } else {
        optListFree(list, &file);
      }
    }
    fileClose(&file);
  }
  optUpcallsReset();
  return 0;
}
