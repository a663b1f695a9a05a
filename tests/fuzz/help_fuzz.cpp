// Help areas of overlays and of the information file: the input is an
// overlay file made the module's overlay; topics are looked up and every
// record of the area is walked forward and back.
#include "fuzz.h"
#include "supervisor/base/help.h"
#include "supervisor/tables/overlay.h"

KORVE_FUZZ_TARGET(help) {
  fuzzLangReady();
  std::string path = fuzzFile("input.ovl", data, size);
  Overlay ov{};
  helpReset();
  if (ovOpen(&ov, path.c_str()) && ovLoad(&ov, 0)) {
    ovSetModule(&ov);
    if (helpAreaOpen(0)) {
      for (unsigned ctx : {0x7C00u | 1, 0x7C00u | 100, 0x7FFEu, 0x7FFFu, 1u, 2u, 1000u, 2001u}) {
        int32_t pos = helpTopicFind(ctx);
        for (int steps = 0; pos > 9 && steps < 200; ++steps) {
          int len = 0;
          if (!helpRecord(pos, &len) || len <= 0) break;
          helpLengthBefore(pos);
          pos += len;
        }
      }
    }
    ovSetModule(nullptr);
  }
  helpReset();
  ovFree(&ov);
  return 0;
}
