// Screen-form files (".is0" to ".is4"): the input is the file; every record
// is read and drawn on a headless screen, and its name and choices are taken
// apart as the runner and the designer take them.
#include <cstdio>

#include "core/file.h"
#include "fuzz.h"
#include "widgets/iscrn.h"

KORVE_FUZZ_TARGET(form) {
  fuzzEvalReady();
  std::string path = fuzzFile("input.is0", data, size);
  iscrnFile = FileRec{};
  std::snprintf(iscrnFile.path, sizeof iscrnFile.path, "%s", path.c_str());
  if (fileOpen(&iscrnFile, FM_READ)) {
    while (iscrnReadRecord()) {
      iscrnDrawRecord();
      char name[ISCRN_LINE + 2];
      iscrnRecordName(iscrnRecord, name, sizeof name);
      iscrnFoldName(name);
      iscrnChoiceIndex(name);
    }
    fileClose(&iscrnFile);
  }
  iscrnReset();
  fuzzEvalEnd();
  return 0;
}
