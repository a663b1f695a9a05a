// Metafiles (".cgm", ".met"): the input after its first byte is played into a
// bitmap the way a picture is converted or shown: the first byte picks the
// width (48, 320 or 1,600 pixels, as a dialog, a document and a converted
// picture draw it) and the height (the picture's own proportions, or one of
// three fixed shapes). A message the player shows is answered with Escape,
// as every key is here.
#include <string>

#include "fuzz.h"
#include "graphics/cgm/cgm.h"
#include "platform/dib.h"

KORVE_FUZZ_TARGET(cgm) {
  if (size < 1) return 0;
  fuzzEvalReady();
  fuzzQuiet();
  static const int widths[3] = {48, 320, 1600};
  const int w = widths[data[0] % 3];
  // 0: the picture's proportions; then 5:8 (the 80 x 25 screen), one row,
  // twice the width.
  const int heights[4] = {0, w * 5 / 8, 1, 2 * w};
  const int h = heights[data[0] / 3 % 4];
  std::string path = fuzzFile("input.cgm", data + 1, size - 1);
  dibFree(cgmToDib(path.c_str(), w, h));
  return 0;
}
