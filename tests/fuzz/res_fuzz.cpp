// Resource containers ("kp_res.qrf" and files of its form): the input is the
// container; every item is opened and loaded.
#include "core/mem.h"
#include "core/res.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(res) {
  std::string path = fuzzFile("input.qrf", data, size);
  ResFile* rf = resOpen(path.c_str());
  if (!rf) return 0;
  for (int item = -1; item <= RES_ITEMS; ++item) {
    void* block = nullptr;
    int n = resGet(&block, rf, item);
    if (n > 0 && block) {
      // Every element the reader reports must lie in the block it gave.
      volatile uint8_t last = static_cast<uint8_t*>(block)[static_cast<size_t>(n) * rf->index[item].size - 1];
      (void)last;
    }
    memFreeRaw(&block);
  }
  resClose(rf);
  return 0;
}
