// The spelling lexicon ("=lex" file): the input is the file. It is opened as
// the lexicon of the current language (loader checks: -6 for a file outside
// the format's limits) and, when it opens, words are checked against it, so
// its packed blocks are decoded too, and corrections are asked for.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/file.h"
#include "fuzz.h"
#include "lingo/spell.h"

KORVE_FUZZ_TARGET(lexicon) {
  fuzzQuiet();
  const std::string dicts = fuzzDir() + "dicts/";
  std::filesystem::create_directories(dicts);
  std::string name = "dicts/fuzzlex.lex";
  fuzzFile(name.c_str(), data, size);
  static std::string install;
  install = fuzzDir();
  const char* savedInstall = sysInstallPath;
  sysInstallPath = install.c_str();
  char work[LING_WORK_NAME_SIZE] = "fuzzlex.VUD";
  // Language 1 chosen with the base name of the fuzzed file.
  lingState = LingState{};
  lingState.language = 1;
  std::strcpy(lingState.baseName, "fuzzlex");
  lingSetWorkName(work);
  lingSetDefaultLanguage(1);
  if (saScInit(nullptr)) {
    const int r = saScOpen();
    if (r != 0 && r != -6 && r != -2) std::abort();
    if (r == 0) {
      static const char* const words[] = {"house", "House", "HOUSE", "boston", "NASA's", "O'Brien", "caf\xE9",
                                          "well-known", "aardvark", "zzzz", "word.", "Mcdonald", "qu", "mm",
                                          "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"};
      for (const char* w : words) {
        saScForgetWord();
        const SpellCheckResult* res = saScVerify(w);
        if (res->code > 0) std::abort();
        // The corrections read the table's spelling, pair, skeleton and
        // ending sections.
        int16_t n = -1;
        char** list = saScSuggest(&n);
        if (n < 0 || n > LING_CANDIDATES || list[n] != nullptr) std::abort();
      }
      saScClose();
    }
    saScTerm();
  }
  lingState = LingState{};
  sysInstallPath = savedInstall;
  return 0;
}
