// Profiles (".ini" files): the input is the file; the first line's text
// names the section and key that are read, and a value is written back.
#include <cstring>

#include "core/profile.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(profile) {
  fuzzQuiet();
  std::string path = fuzzFile("input.ini", data, size);
  char section[64] = "Korvelune", key[64] = "Size";
  // A few names from the input itself, so lookups meet its sections and keys.
  size_t n = 0;
  while (n < size && n < 40 && data[n] != '\n' && data[n] != 0) ++n;
  if (n > 2) {
    std::memcpy(section, data + 1, n / 2 - 1);
    section[n / 2 - 1] = 0;
    std::memcpy(key, data + n / 2, n - n / 2);
    key[n - n / 2] = 0;
  }
  char buf[128];
  for (const char* s : {static_cast<const char*>(section), "Korvelune", "Fonts"})
    for (const char* k : {static_cast<const char*>(key), "Size", "FontSize", "Language"}) {
      iniReadString(s, k, "none", buf, sizeof buf, path.c_str());
      iniReadInt(s, k, 7, path.c_str());
    }
  iniReadString(section, nullptr, "", buf, sizeof buf, path.c_str());  // the key list
  iniWriteString(section, key, "12", path.c_str());
  iniWriteString("New", "Key", "value", path.c_str());
  iniReadString(section, key, "none", buf, sizeof buf, path.c_str());
  return 0;
}
