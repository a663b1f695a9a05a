// The font map ("fontmap.def"): the input is the file. The printer's record
// is read into the mapped fonts, and requests for the default font in every
// width mode go through the map; the map is left empty afterwards.
#include <cstdlib>
#include <cstring>

#include "fuzz.h"
#include "print/setup/fontmap.h"
#include "print/setup/hdwpref.h"
#include "widgets/optlist.h"

namespace {
void fmapQuiet(int, const char*, int) {}
}  // namespace

KORVE_FUZZ_TARGET(fontmap) {
  // A damaged file's message would wait for a key: the keys answer Escape,
  // and the reader's own reports go nowhere.
  fuzzEvalReady();
  optUp.error = fmapQuiet;
  char savedName[sizeof prefPrinterName];
  std::memcpy(savedName, prefPrinterName, sizeof savedName);
  std::strcpy(prefPrinterName, "Fuzz");
  std::string path = fuzzFile("fontmap.def", data, size);
  prFontMapLoadFrom(path.c_str());
  for (uint16_t width : {1, 2, 4, 8, 3}) {
    PrFont request{};
    request.pf_name[0] = 1;
    request.pf_size = 120;
    request.pf_flags = static_cast<uint16_t>(0x120 | width);
    request.pf_slot = 7;
    if (prFontMapApply(&request) && request.pf_slot != 7) std::abort();
  }
  prFontMapMask = 0;
  for (PrFont& f : prFontMap) f = PrFont{};
  std::memcpy(prefPrinterName, savedName, sizeof savedName);
  optUpcallsReset();
  return 0;
}
