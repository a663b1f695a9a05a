// hyphbuild: makes a language's hyphenation rule image ("=hyp") and user
// list ("=hud").
//   hyphbuild SOURCE OUT.hyp OUT.hud [--patterns HYPH.dic --words LIST --left L --right R --long N]
// With patterns and a word list, the pair weights the source does not give
// are derived from how the patterns split the list's words, and the user list
// holds the words of more than N letters (default 19, what the lexicon's
// 16-bit masks cannot hold) with their 32-bit masks, and the builder prints how
// many of the list's words the rules alone break as the patterns do.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lingo/hyph.h"
#include "tools/hyphbuild/hyphwrite.h"
#include "tools/hyphbuild/liang.h"

void hySetState(HyphState* hs);

namespace {

bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(o);
}

bool plainLower(const std::string& w) {
  if (w.empty()) return false;
  for (char c : w)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// Runs the rule hyphenator of the image just written over the list's words
// and prints how many it breaks exactly where the patterns do (the lexicon
// gives the listed words their points; this says what words outside the
// list can expect).
void printAgreement(const std::vector<uint8_t>& image, const std::vector<std::pair<std::string, std::vector<int>>>& words) {
  static HyphState hs;
  std::memcpy(hs.image, image.data(), std::min(image.size(), sizeof hs.image));
  hs.imageLen = static_cast<int32_t>(image.size());
  hs.excFile.handle = -1;
  hs.hudFile.handle = -1;
  if (hyCheckImage(&hs)) {
    std::fprintf(stderr, "hyphbuild: the image it wrote does not load\n");
    return;
  }
  hySetState(&hs);
  long agree = 0;
  for (const auto& [w, pts] : words) {
    int32_t pv[HY_POINTS];
    hyHyphenate(w.c_str(), pv);
    std::vector<int> got;
    for (int i = 1; i <= pv[0]; ++i) got.push_back((pv[i] & 0xFF) + 1);
    agree += got == pts;
  }
  hySetState(nullptr);
  std::printf("hyphbuild: the rules break %ld of %zu listed words as the patterns do (%.1f %%)\n", agree, words.size(),
              words.empty() ? 0.0 : 100.0 * static_cast<double>(agree) / static_cast<double>(words.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hyphbuild SOURCE OUT.hyp OUT.hud [--patterns FILE --words FILE --left L --right R --long N]\n");
    return 2;
  }
  std::string patterns, wordList;
  int left = 2, right = 3, longWords = 19;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--patterns")) patterns = argv[i + 1];
    else if (!std::strcmp(argv[i], "--words")) wordList = argv[i + 1];
    else if (!std::strcmp(argv[i], "--left")) left = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--right")) right = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--long")) longWords = std::atoi(argv[i + 1]);
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hyphbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  hyw::Source src;
  std::string error;
  if (!hyw::parseSource(ss.str(), &src, &error)) {
    std::fprintf(stderr, "hyphbuild: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<std::pair<std::string, uint32_t>> userList;
  std::vector<std::pair<std::string, std::vector<int>>> checkWords;
  if (!patterns.empty() && !wordList.empty()) {
    liang::Patterns pat;
    if (!pat.load(patterns, &error)) {
      std::fprintf(stderr, "hyphbuild: %s\n", error.c_str());
      return 1;
    }
    std::ifstream wl(wordList, std::ios::binary);
    if (!wl) {
      std::fprintf(stderr, "hyphbuild: cannot read %s\n", wordList.c_str());
      return 1;
    }
    std::vector<std::pair<std::string, std::vector<int>>> words;
    for (std::string line; std::getline(wl, line);) {
      std::string w;
      for (char c : line) w.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
      if (!plainLower(w)) continue;
      auto pts = pat.positions(w, left, right);
      if (static_cast<int>(w.size()) > longWords && !pts.empty() && w.size() <= 33) {
        uint32_t mask = 0;
        for (int p : pts) mask |= 1u << (p - 1);
        userList.emplace_back(w, mask);
      }
      words.emplace_back(w, std::move(pts));
    }
    for (const auto& [w, pts] : words)
      if (w.size() >= 5 && w.size() <= 19) checkWords.emplace_back(w, pts);
    hyw::derivePairs(words, &src);
  }
  std::vector<uint8_t> image, hud;
  if (!hyw::writeImage(src, &image, &error) || !hyw::writeUserList(userList, &hud, &error)) {
    std::fprintf(stderr, "hyphbuild: %s\n", error.c_str());
    return 1;
  }
  if (!writeFile(argv[2], image) || !writeFile(argv[3], hud)) {
    std::fprintf(stderr, "hyphbuild: cannot write the output\n");
    return 1;
  }
  if (!checkWords.empty()) printAgreement(image, checkWords);
  return 0;
}
