// The thesaurus ("=ths" file): the input is the file. It is opened for
// language 1 (-6 for a file outside the format's limits) and, when it opens,
// words are looked up, so its blocks, meaning and reference areas, language
// table and close-key rules are read.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/file.h"
#include "fuzz.h"
#include "lingo/spell.h"
#include "lingo/thes.h"

KORVE_FUZZ_TARGET(thesaurus) {
  fuzzQuiet();
  const std::string dicts = fuzzDir() + "dicts/";
  std::filesystem::create_directories(dicts);
  fuzzFile("dicts/fuzzths.ths", data, size);
  static std::string install;
  install = fuzzDir();
  const char* savedInstall = sysInstallPath;
  sysInstallPath = install.c_str();
  lingState = LingState{};
  lingState.language = 1;
  std::strcpy(lingState.baseName, "fuzzths");
  if (saThInit()) {
    const int r = saThOpen();
    if (r != 0 && r != -6) std::abort();
    if (r == 0) {
      static const char* const words[] = {"happy", "HAPPY", "Happy", "felicitous", "runs", "qqqa", "zzz", "zzzzzz",
                                          "new york", "jack-in-the-Box", "\xC9lan", "ha3ppy", "", "a",
                                          "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"};
      for (const char* w : words) {
        int16_t n = -99;
        ThRow* rows = saThLookup(w, &n);
        if (rows && (n < 1 || n > TH_ROWS)) std::abort();
        for (int i = 0; rows && i < n; ++i)
          if (!rows[i].heading || rows[i].count < 0 || rows[i].count > TH_ROW_WORDS) std::abort();
      }
    }
    saThTerm();
  }
  lingState = LingState{};
  sysInstallPath = savedInstall;
  return 0;
}
