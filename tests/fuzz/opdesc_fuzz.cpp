// Option descriptions and option-record files: the input is a description
// text, a zero byte, then an option-record file applied to the sheet read.
#include "fuzz.h"
#include "widgets/opsheet.h"

KORVE_FUZZ_TARGET(opdesc) {
  fuzzLangReady();
  size_t cut = fuzzSplit(data, size);
  std::vector<uint8_t> desc(data, data + cut);
  std::vector<uint8_t> rec(cut < size ? data + cut + 1 : data + size, data + size);
  OpSheet* sheet = roSheetReadMem(desc.data(), static_cast<long>(desc.size()), rec.empty() ? nullptr : rec.data(),
                                  static_cast<long>(rec.size()), nullptr, 0, nullptr);
  if (sheet) {
    opSheetReset(&sheet);
    for (int n = 0; n < 1000 && opItemNext(); ++n) {
    }
    roSheetFree(sheet, nullptr);
  }
  return 0;
}
