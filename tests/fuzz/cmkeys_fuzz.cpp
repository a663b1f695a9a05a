// Key files of the terminal: the input is the file, read as a key file; an
// accepted one is written out and must read back alike. Its first line is
// also parsed as a key sheet text.
#include <cstring>
#include <string>

#include "comm/keys.h"
#include "core/file.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(cmkeys) {
  fuzzLangReady();
  if (!cmKeysAlloc()) return 0;
  std::string path = fuzzFile("input.key", data, size);
  FileRec file{};
  file.handle = -1;
  fileBuildName(path.c_str(), 0, nullptr, &file);
  if (cmKeysRead(&file)) {
    uint8_t out[CM_KEY_FILE_MAX];
    size_t n = cmKeysEncode(cmKeysWork, out);
    CmKeyDefs again{};
    if (!cmKeysDecode(out, n, &again)) __builtin_trap();
    cmKeysFree(&again);
  }
  std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  text = text.substr(0, text.find('\n'));
  uint8_t bytes[CM_KEY_TEXT_MAX];
  int len = 0;
  if (cmKeyTextParse(text.c_str(), bytes, &len) == 1) {
    char shown[256];
    cmKeyTextShow(bytes, len, shown, sizeof shown);
    uint8_t back[CM_KEY_TEXT_MAX];
    int backLen = 0;
    if (cmKeyTextParse(shown, back, &backLen) != 1 || backLen != len || memcmp(back, bytes, len) != 0) __builtin_trap();
  }
  cmKeysRelease();
  return 0;
}
