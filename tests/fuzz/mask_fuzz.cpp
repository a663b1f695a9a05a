// Masks and the texts checked against them (the database views test stored
// values this way): the input is a mask, a zero byte, then the text.
#include <cstring>

#include "fuzz.h"
#include "supervisor/prompts/mask.h"

KORVE_FUZZ_TARGET(mask) {
  fuzzLangReady();
  size_t cut = fuzzSplit(data, size);
  FuzzText mask(data, cut);
  char text[INP_MAX_ELEMENTS + 1] = "";
  if (cut < size) {
    size_t n = size - cut - 1;
    if (n > INP_MAX_ELEMENTS) n = INP_MAX_ELEMENTS;
    std::memcpy(text, data + cut + 1, n);
    text[n] = '\0';
  }
  inpMaskEdit(0, 0, 0, 0, 0, mask.get(), text, sizeof text, 0, nullptr);
  return 0;
}
