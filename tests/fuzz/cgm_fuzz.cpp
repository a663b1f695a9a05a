// Metafiles (".cgm", ".met"): the input is played into a small bitmap, the
// way a picture is shown in a document or a dialog.
#include <string>

#include "fuzz.h"
#include "graphics/cgm/cgm.h"
#include "platform/dib.h"

KORVE_FUZZ_TARGET(cgm) {
  fuzzLangReady();
  fuzzQuiet();
  std::string path = fuzzFile("input.cgm", data, size);
  dibFree(cgmToDib(path.c_str(), 48, 0));
  return 0;
}
