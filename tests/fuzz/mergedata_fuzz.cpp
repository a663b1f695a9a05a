// Merge data files: the input is the data file, opened as the print command
// opens a data file the user names (its coding decided, UTF-8 decoded line by
// line), then read as a header of field names and record after record until
// the data ends or a record fails.
#include <cstdio>
#include <string>

#include "core/file.h"
#include "fuzz.h"
#include "supervisor/keys/msgshow.h"
#include "wp/output/merge.h"

KORVE_FUZZ_TARGET(mergedata) {
  std::string path = fuzzFile("input.txt", data, size);
  int16_t kept = msgEnabled;
  msgEnabled = 0;
  wpMergeClear();
  if (wpMergeOpenData(path.c_str(), nullptr)) {
    if (wpMergeReadFields(1))
      while (wpMergeReadFields(0)) {
      }
    fileClose(&wpMergeWk.dataFile);
  }
  wpMergeClear();
  wpMergeFromFile = 0;
  msgEnabled = kept;
  return 0;
}
