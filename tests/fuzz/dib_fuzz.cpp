// Bitmap files (".bmp") and packed bitmaps from the clipboard: the input is
// read both ways, and a bitmap that reads is written out and read back.
#include <cstdio>

#include "fuzz.h"
#include "platform/dib.h"

KORVE_FUZZ_TARGET(dib) {
  int status = 0;
  if (GioDib* dib = dibReadBytes(data, size, &status)) {
    std::string path = fuzzDir() + "saved.bmp";
    if (dibSave(dib, path.c_str())) dibFree(dibLoad(path.c_str(), &status));
    dibFree(dib);
  }
  dibFree(dibReadPacked(data, size, &status));
  return 0;
}
