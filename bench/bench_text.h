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

// The paragraph text of the document benchmarks: paragraphs of 40 to 220
// words of plain ASCII, written as ragged lines of 30 to 100 columns with a
// blank line between paragraphs, up to at least target bytes; drawn with a
// fixed start value, so every run and every benchmark gets the same text.
inline std::string benchParagraphText(size_t target) {
  std::vector<std::string> dict;
  for (std::string& w : benchWords()) {
    bool ascii = true;
    for (char c : w) ascii = ascii && static_cast<unsigned char>(c) < 128;
    if (ascii) dict.push_back(std::move(w));
  }
  std::mt19937 r(1);
  std::string file;
  file.reserve(target + 4096);
  while (file.size() < target) {
    std::string line;
    size_t width = 30 + r() % 71;
    if (!file.empty()) file += '\n';
    for (int n = 40 + static_cast<int>(r() % 181); n > 0; --n) {
      const std::string& w = dict[r() % dict.size()];
      if (!line.empty() && line.size() + 1 + w.size() > width) {
        file += line + '\n';
        line.clear();
        width = 30 + r() % 71;
      }
      if (!line.empty()) line += ' ';
      line += w;
    }
    file += line + '\n';
  }
  return file;
}

// Writes text to a new temporary file: its path (the caller removes it).
inline std::string benchTempFile(const std::string& text) {
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  std::ofstream(tmpl, std::ios::binary) << text;
  return tmpl;
}
