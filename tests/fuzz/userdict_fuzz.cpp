// A user dictionary file: the input is the file. It is opened beside a
// small lexicon, words are added to it, checked and corrected, and the
// dictionaries saved. Whatever the file holds, nothing of it is lost: a file
// that could not be opened is left as it was, and every line of one that was
// is still in it after the save.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/file.h"
#include "fuzz.h"
#include "lingo/spell.h"

namespace userdict_fuzz {

std::string udfRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The words a dictionary file holds: its lines up to the end byte.
std::set<std::string> udfLines(const std::string& data) {
  std::set<std::string> lines;
  const std::string body = data.substr(0, data.find('\x1A'));
  size_t at = 0;
  while (at < body.size()) {
    size_t lf = body.find('\n', at);
    if (lf == std::string::npos) lf = body.size();
    size_t n = lf - at;
    if (n > 0 && body[at + n - 1] == '\r') --n;
    if (n > 0) lines.insert(body.substr(at, n));
    at = lf + 1;
  }
  return lines;
}

}  // namespace userdict_fuzz

KORVE_FUZZ_TARGET(userdict) {
  using namespace userdict_fuzz;
  fuzzQuiet();
  const std::string dicts = fuzzDir() + "dicts/";
  std::filesystem::create_directories(dicts);
  std::filesystem::copy_file(KORVE_FUZZ_DATA "/corpus/lexicon/small.lex", dicts + "udfuzz.lex",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string path = fuzzFile("mine.udc", data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);
  static std::string install;
  install = fuzzDir();
  const char* savedInstall = sysInstallPath;
  sysInstallPath = install.c_str();
  char work[LING_WORK_NAME_SIZE] = "udfuzz.VUD";
  lingState = LingState{};
  lingState.language = 1;
  std::strcpy(lingState.baseName, "udfuzz");
  lingSetWorkName(work);
  lingSetDefaultLanguage(1);
  if (saScInit(nullptr)) {
    if (saScOpen() == 0) {
      const std::string name = fuzzDir() + "mine";
      const int added = saScAddUserDict(name.c_str());
      if (added == 0) {
        for (const char* w : {"zork", "Korvelune", "house", "aardvark"}) saScAddWord(name.c_str(), w);
        for (const char* w : {"zork", "hous", "Korvelnue", "qu"}) {
          saScForgetWord();
          saScVerify(w);
          int16_t n = 0;
          char** list = saScSuggest(&n);
          if (n < 0 || n > LING_CANDIDATES || list[n] != nullptr) std::abort();
        }
      }
      if (saScSaveUserDict(0) != 0) std::abort();
      const std::string after = udfRead(path);
      if (added != 0 && after != before) std::abort();
      for (const std::string& line : udfLines(before))
        if (!udfLines(after).count(line)) std::abort();
      saScClose();
    }
    saScTerm();
  }
  lingState = LingState{};
  sysInstallPath = savedInstall;
  return 0;
}
