// Plain text files in and out of the word processor for the outside checks
// of the block and search tests: the loader reads a text file into a new
// document, the text writer writes the current one.
#include <string>
#include <vector>

#include "core/dochdr.h"
#include "core/file.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/files/docfile.h"
#include "wp/files/files.h"

WpDocRec* wpTestLoadText(const std::string& path, std::vector<WpDocRec*>& docs) {
  docUpcallsReset();
  docUp.module = [] { return 2; };
  wpTestPrinter.fonts = {{"Mono", 30, {}}};
  FileRec f{};
  if (!fileBuildName(path.c_str(), FOLDER_AS_TYPED, nullptr, &f) || !fileOpen(&f, FM_READ)) return nullptr;
  WpDocRec* d = wpDocNew(path.c_str());
  const int flags = wpLoadFile(&f, d);
  fileClose(&f);
  docs.push_back(d);
  return flags ? d : nullptr;
}

bool wpTestSaveText(const std::string& path) {
  FileRec f{};
  if (!fileBuildName(path.c_str(), FOLDER_AS_TYPED, nullptr, &f) || !fileCreate(&f)) return false;
  const int ok = wpTextWrite(&f);
  fileClose(&f);
  return ok != 0;
}
