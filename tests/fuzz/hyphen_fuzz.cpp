// The hyphenation files: the input's first byte chooses the file it stands
// for (0 the rule image "=hyp", 1 the user list "=hud", 2 the exception
// file), the rest is that file; the other two are sound ones made by the
// build's own writer. The files are opened for a language with an exception
// file (codes -19 to -23 for what is outside the formats) and, when they
// open, words are hyphenated, so the tries, tables and list pages are read.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/bytes.h"
#include "core/file.h"
#include "fuzz.h"
#include "lingo/hyph.h"
#include "lingo/spell.h"
#include "tools/hyphbuild/hyphwrite.cpp"

namespace hyphen_fuzz {

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> soundImage() {
  hyw::Source s;
  s.kind = 28;
  s.language = 7;
  s.vowels = "aeiouy\x84\x94\x81";
  s.consonants = "bcdfghjklmnpqrstvwxz";
  s.separators = "'-";
  s.tries[HT_PREFIX] = {{"ver", -1, 0}, {"un", -1, 0}};
  s.tries[HT_SUFFIX] = {{"ung", -1, 0}, {"heit", -1, 0}};
  s.tries[HT_COMPOUND] = {{"haus", -1, 0}, {"tor", -1, 0x40}};
  s.tries[HT_ENDING] = {{"en", -1, 0}};
  s.tries[HT_CLUSTER] = {{"schl", -1, 1}};
  s.restore.push_back({'f', {{"schi", 4}}});
  std::vector<uint8_t> img;
  std::string error;
  hyw::writeImage(s, &img, &error);
  return img;
}

std::vector<uint8_t> soundUserList() {
  std::vector<std::pair<std::string, uint32_t>> words;
  for (int i = 0; i < 120; ++i) words.emplace_back("haus" + std::to_string(1000 + i) + "tor", 0x24);
  std::vector<uint8_t> out;
  std::string error;
  hyw::writeUserList(words, &out, &error);
  return out;
}

std::vector<uint8_t> soundExceptions() {
  std::vector<uint8_t> f(256 + 40 + 8, 0);
  memPutShort(f.data() + 12, 30);
  memPutShort(f.data() + 24, 40);
  memPutShort(f.data() + 26, 4);
  memPutShort(f.data() + 28, 100);
  memPutShort(f.data() + 30, 8);
  memPutLong(f.data() + 36, static_cast<int32_t>(f.size()));
  f.resize(f.size() + 116, 0);
  return f;
}

}  // namespace hyphen_fuzz

KORVE_FUZZ_TARGET(hyphen) {
  using namespace hyphen_fuzz;
  if (size < 1) return 0;
  fuzzQuiet();
  const std::string dicts = fuzzDir() + "dicts/";
  std::filesystem::create_directories(dicts);
  static const std::vector<uint8_t> image = soundImage(), hud = soundUserList(), exc = soundExceptions();
  const int which = data[0] % 3;
  writeFile(dicts + "fuzzhy.hyp", which == 0 ? data + 1 : image.data(), which == 0 ? size - 1 : image.size());
  writeFile(dicts + "fuzzhy.hud", which == 1 ? data + 1 : hud.data(), which == 1 ? size - 1 : hud.size());
  writeFile(dicts + "fuzzhy.exc", which == 2 ? data + 1 : exc.data(), which == 2 ? size - 1 : exc.size());
  static std::string install;
  install = fuzzDir();
  const char* savedInstall = sysInstallPath;
  sysInstallPath = install.c_str();
  lingState = LingState{};
  lingState.language = 7;
  std::strcpy(lingState.baseName, "fuzzhy");
  if (saHyInit()) {
    int16_t flag = 1;
    const int r = saHyOpen(&flag, nullptr);
    if (r != 0 && (r < -23 || r > -18)) std::abort();
    if (r == 0) {
      static const char* const words[] = {"schiffahrt", "Verhaus", "haustor", "haus1000tor", "haus1119tor",
                                          "Schlagsahne", "unheit", "well-known", "l'arbre", "\x8e\x99\x9a\x84",
                                          "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab",
                                          "a", "", "---", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
      for (const char* w : words) {
        const int32_t* pv = saHyphenate(w, 0);
        if (pv[0] < 0 || pv[0] > HY_POINTS_MAX) std::abort();
        for (int i = 1; i <= pv[0]; ++i)
          if ((pv[i] & 0xFF) >= 90) std::abort();
      }
    }
    saHyTerm();
  }
  lingState = LingState{};
  sysInstallPath = savedInstall;
  return 0;
}
