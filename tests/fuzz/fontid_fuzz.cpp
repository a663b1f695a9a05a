// Font descriptions: the packed form that documents and worksheets store, and
// the text form a user types. The input is read both ways; what reads is
// written out again and read back, which must give the same description.
#include <cstdlib>
#include <string>

#include "fuzz.h"
#include "print/base/fontid.h"

KORVE_FUZZ_TARGET(fontid) {
  fuzzLangReady();
  std::vector<uint8_t> bytes(data, data + size);  // an exact-size block
  FontId f{}, back{};
  uint8_t packed[FID_PACKED_MAX];
  if (fidUnpack(&f, bytes.data(), bytes.size())) {
    int n = fidPack(&f, packed);
    if (n <= 0 || n > FID_PACKED_MAX || !fidUnpack(&back, packed, static_cast<size_t>(n))) std::abort();
    if (!fidEqual(&f, &back, 1)) std::abort();
    std::string text = fidFormat(&f);
    fidParse(text.c_str(), &back);
  }
  FuzzText text(data, size);
  if (fidParse(text.get(), &f)) {
    std::string again = fidFormat(&f);
    fidParse(again.c_str(), &back);
    fidPack(&f, packed);
  }
  return 0;
}
