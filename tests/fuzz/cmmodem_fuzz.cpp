// Modem library members and column format files: the input is a member's
// bytes, searched for a modem named by its first line and read as a record;
// a damaged member is refused, never looped over. Entry texts go through the
// editor's display form and must read back alike. The first 253 bytes are
// also unpacked as a column format and packed again unchanged.
#include <cstring>
#include <string>

#include "comm/lineio.h"
#include "comm/modem.h"
#include "fuzz.h"
#include "supervisor/keys/msgshow.h"

KORVE_FUZZ_TARGET(cmmodem) {
  msgEnabled = 0;  // a damaged member's message must not wait for a key
  size_t nl = 0;
  while (nl < size && nl < 40 && data[nl] != '\n') nl++;
  std::string name(reinterpret_cast<const char*>(data), nl);
  CmModemDef def{};
  cmModemParse(&def, data, size, name.c_str());
  if (cmModemParse(&def, data, size, nullptr) == 1) {
    for (int i = 1; i <= CM_MODEM_ENTRIES; i++) {
      char shown[4096];
      if (!cmModemShowText(def.text[i], def.len[i], shown, sizeof shown)) continue;
      char back[1024];
      size_t len = 0;
      if (!cmModemReadText(shown, back, sizeof back, &len) || len != def.len[i] || memcmp(back, def.text[i], len) != 0)
        __builtin_trap();
    }
  }
  cmModemFree(&def);
  char* table[CM_MODEM_SLOTS] = {};
  int count = 0;
  cmModemList("fuzz.mdv", data, size, 0, table, &count, 1);
  cmModemFreeList(table, CM_MODEM_SLOTS);
  if (size >= CM_FORMAT_BYTES) {
    uint8_t image[CM_FORMAT_BYTES];
    memcpy(image, data, sizeof image);
    CmColumnFormat f{};
    cmFormatConvert(image, &f, 1);
    uint8_t again[CM_FORMAT_BYTES];
    cmFormatConvert(again, &f, 0);
    if (memcmp(again, image, sizeof image) != 0) __builtin_trap();
  }
  return 0;
}
