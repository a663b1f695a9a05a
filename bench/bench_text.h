// The text the word-processor benchmarks are made of: dictionary words
// (/usr/share/dict/words, Debian's wamerican, when it is there, else made-up
// words of a few syllables), and a temporary file holding a text, for the
// shell tools the benchmarks are held against.
#pragma once
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

inline std::vector<std::string> benchWords() {
  std::vector<std::string> words;
  std::ifstream in("/usr/share/dict/words");
  std::string w;
  while (std::getline(in, w))
    if (!w.empty() && w.find('\'') == std::string::npos && static_cast<unsigned char>(w[0]) < 128) words.push_back(w);
  if (words.size() < 1000) {
    words.clear();
    const char* syl[] = {"ka", "ro", "mi", "ten", "dor", "va", "lu", "sen", "pre", "tor", "al", "est"};
    std::mt19937 r(7);
    for (int i = 0; i < 5000; ++i) {
      std::string s;
      for (int k = 1 + static_cast<int>(r() % 4); k > 0; --k) s += syl[r() % 12];
      words.push_back(s);
    }
  }
  return words;
}

// Writes text to a new temporary file: its path (the caller removes it).
inline std::string benchTempFile(const std::string& text) {
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  std::ofstream(tmpl, std::ios::binary) << text;
  return tmpl;
}
