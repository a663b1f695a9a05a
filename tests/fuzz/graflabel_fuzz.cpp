// Labels a user types into cells and text lists, as the graph engine reads
// them: the input is cut into counted labels whose percent codes become text
// escapes; the result must stay a counted string of at most 255 characters.
#include <cstdlib>
#include <cstring>

#include "fuzz.h"
#include "graph/data.h"

KORVE_FUZZ_TARGET(graflabel) {
  GrafTextStyle saved = grafLabelStyle;
  for (size_t at = 0; at < size || at == 0;) {
    size_t n = size - at < 255 ? size - at : 255;
    GrafText label;
    label[0] = static_cast<uint8_t>(n);
    if (n) std::memcpy(label + 1, data + at, n);
    label[n + 1] = 0;
    grafLabelEscapes(label);
    if (label[label[0] + 1] != 0) std::abort();
    at += n ? n : 1;
  }
  grafLabelStyle = saved;
  return 0;
}
