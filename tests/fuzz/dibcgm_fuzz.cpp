// Bitmap files converted into metafiles (the picture conversion command, and
// bitmaps placed or printed by procedures): the input is read as a BMP file,
// converted, and the metafile written is played back into a small bitmap.
#include <string>

#include "fuzz.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgm/cgm.h"
#include "platform/dib.h"

KORVE_FUZZ_TARGET(dibcgm) {
  fuzzEvalReady();
  fuzzQuiet();
  int status = 0;
  GioDib* dib = dibReadBytes(data, size, &status);
  if (!dib) return 0;
  std::string path = fuzzDir() + "converted.cgm";
  if (dibToCgm(dib, path.c_str()) == PIC_OK) dibFree(cgmToDib(path.c_str(), 32, 0));
  dibFree(dib);
  return 0;
}
