// Module overlays: the input is an overlay file, made the module's overlay;
// its message tables, string tables and menu tables are read, the menu words
// through a pushed table.
#include <cstring>

#include "core/bytes.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "fuzz.h"
#include "supervisor/tables/overlay.h"

KORVE_FUZZ_TARGET(overlay) {
  fuzzLangReady();
  uint8_t perm[256];
  std::memcpy(perm, strHashPerm, sizeof perm);  // an overlay may bring its own
  std::string path = fuzzFile("input.ovl", data, size);
  Overlay ov{};
  if (ovOpen(&ov, path.c_str()) && ovLoad(&ov, 1)) {
    ovSetModule(&ov);
    char buf[256];
    for (int t = 0; t < 3; ++t)
      for (int e = 0; e < 40; ++e) {
        msgGetText(t * 1000 + e, buf, sizeof buf);
        char* copy = const_cast<char*>(msgGetText(t * 1000 + e, &msgNewCopy));
        memFree(&copy);
      }
    for (int number : {0x8001, 0x8002, 0x8003, 0x8005, 0x8006, 0x8007, 0x8008, 0x8009, 1, 2}) {
      StrTable st;
      if (!ovStrTable(&ov, number, &st)) continue;
      for (int i = 0; i < 64; ++i) strTabName(&st, i);
      strTabFind(&st, "sum");
    }
    if (ov.menuDir) {
      uint32_t count = memGetULong(ov.menuDir);
      for (uint32_t i = 0; i < count && i < 8; ++i) {
        int number = static_cast<int>(memGetULong(ov.menuDir + 4 + OV_DIR_ENTRY * i + 8) & 0x7FFF);
        MenuTable table{};
        if (number && ovPush(number, &table, nullptr, nullptr)) {
          char word[16];
          for (int w = 0; w < 32; ++w) {
            strMenuWord(w, nullptr);
            strMenuWord(w, word, sizeof word);
          }
          ovPush(-1, nullptr, nullptr, nullptr);
        }
        ovMenuRelease(&table);
      }
    }
    ovSetModule(nullptr);
  }
  ovFree(&ov);
  hashTableLoad(perm);
  return 0;
}
