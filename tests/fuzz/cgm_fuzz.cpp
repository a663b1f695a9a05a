// Metafiles (".cgm", ".met"): the input is played into a small bitmap, the
// way a picture is shown in a document or a dialog. A message the player shows
// is answered with Escape, as every key is here.
#include <string>

#include "fuzz.h"
#include "graphics/cgm/cgm.h"
#include "platform/dib.h"

KORVE_FUZZ_TARGET(cgm) {
  fuzzEvalReady();
  fuzzQuiet();
  std::string path = fuzzFile("input.cgm", data, size);
  dibFree(cgmToDib(path.c_str(), 48, 0));
  return 0;
}
