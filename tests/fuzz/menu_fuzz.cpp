// Menu files (".mnu", text or binary form): the input is read into a fresh
// tree; a tree that reads is written out in each form and read back, again
// and again: what the writer writes its reader must take, and what comes back
// must be what was written. Reading puts each language and user mode after
// the first one, so their order turns round at every reading and the same
// bytes come back every second time; the text form drops the blanks a text
// starts with, once.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz.h"
#include "supervisor/menu/mnu.h"
#include "supervisor/menu/mnufile.h"

namespace {

std::string menuBytes(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

KORVE_FUZZ_TARGET(menu) {
  fuzzLangReady();
  fuzzQuiet();
  MnuMenu* root = mnuCreate(1, nullptr);
  if (!root) return 0;
  MnuReadStatus st{};
  if (mnuFileReadBytes(root, data, size, nullptr, nullptr, &st) == 0) {
    for (int form : {0, 1}) {
      std::string path = fuzzDir() + "written.mnu";
      std::string written[4];
      MnuMenu* from = root;
      int cycles = 0;
      for (; cycles < 4; ++cycles) {
        if (mnuFileWrite(from, path.c_str(), form) != 0) break;  // refused: nothing written
        written[cycles] = menuBytes(path);
        MnuMenu* again = mnuCreate(1, nullptr);
        if (!again) break;
        MnuReadStatus st2{};
        int rc = mnuFileRead(again, path.c_str(), nullptr, nullptr, &st2);
        if (from != root) mnuFree(from);
        from = again;
        if (rc != 0) {
          std::fprintf(stderr, "fuzz: the menu file the writer made (form %d) is refused with %d at %d\n", form, rc,
                       st2.position);
          std::abort();
        }
      }
      if (from != root) mnuFree(from);
      if (cycles == 4 && (written[1] != written[3] || (form == 1 && written[0] != written[2]))) {
        std::fprintf(stderr, "fuzz: the menu file (form %d) does not come back as it was written\n", form);
        std::abort();
      }
    }
  }
  mnuFree(root);
  return 0;
}
