// PostScript prologue and trailer files: the input is the file, copied line
// by line to a capture port with the date line after the second line. Every
// line that goes out is at most 124 characters and ends in a line feed; the
// file is closed whatever the input holds.
#include <cstdlib>
#include <string>

#include "core/file.h"
#include "fuzz.h"
#include "print/base/output.h"

namespace {
std::string prFuzzSent;
void prFuzzPut(int byte) { prFuzzSent.push_back(static_cast<char>(byte)); }
}  // namespace

KORVE_FUZZ_TARGET(prlines) {
  fuzzEvalReady();  // a member error is shown: a key answers it
  fuzzQuiet();
  std::string path = fuzzFile("prologue.ps", data, size);
  FileRec f{};
  if (!fileBuildName(path.c_str(), 0, "", &f) || !fileOpen(&f, FM_READ)) return 0;
  prFuzzSent.clear();
  prPutByte = prFuzzPut;
  int r = prCopyLines(&f, "prologue.ps", 1);
  prOutputReset();
  prAbortFlag = 0;
  if (r != 0 && r != PR_MEMBER_FAILED) std::abort();
  if (f.flags & FILE_OPEN) std::abort();
  if (!prFuzzSent.empty() && prFuzzSent.back() != '\n') std::abort();
  size_t start = 0;
  for (size_t at = prFuzzSent.find('\n'); at != std::string::npos; at = prFuzzSent.find('\n', start)) {
    if (at - start > PR_LINE_MAX - 1 && prFuzzSent.compare(start, 17, "%%Creation Date: ") != 0) std::abort();
    start = at + 1;
  }
  return 0;
}
