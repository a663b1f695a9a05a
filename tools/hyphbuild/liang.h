// Hyphenation patterns in the form of the system's hyphenation library
// (hyph_*.dic: a character set line, then patterns of letters with digits
// between them): the points a word may break at, as the library finds them.
#pragma once
#include <algorithm>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace liang {

struct Patterns {
  // Letters of a pattern -> offset of its first non-zero value, and the values.
  std::unordered_map<std::string, std::pair<int, std::vector<int>>> map;
  size_t maxLen = 0;

  bool load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      *error = "cannot read " + path;
      return false;
    }
    std::string line;
    std::getline(in, line);  // the character set
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      size_t b = 0;
      while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
      line.erase(0, b);
      if (line.empty() || line[0] == '%' || line[0] == '#' || line.rfind("LEFTHYPHENMIN", 0) == 0 ||
          line.rfind("RIGHTHYPHENMIN", 0) == 0 || line.rfind("COMPOUND", 0) == 0 || line.rfind("NEXTLEVEL", 0) == 0)
        continue;
      if (line.find('/') != std::string::npos) continue;  // non-standard breaks: not used
      std::string tags;
      std::vector<int> values;
      int pending = 0;
      for (char c : line) {
        if (c >= '0' && c <= '9') {
          pending = c - '0';
        } else {
          values.push_back(pending);
          pending = 0;
          tags.push_back(c);
        }
      }
      values.push_back(pending);
      if (*std::max_element(values.begin(), values.end()) == 0) continue;
      size_t s = 0, e = values.size();
      while (!values[s]) ++s;
      while (!values[e - 1]) --e;
      map[tags] = {static_cast<int>(s), std::vector<int>(values.begin() + static_cast<long>(s),
                                                         values.begin() + static_cast<long>(e))};
      maxLen = std::max(maxLen, tags.size());
    }
    if (map.empty()) {
      *error = path + " holds no patterns";
      return false;
    }
    return true;
  }

  // The numbers of letters before each break of a lower-case word, with at
  // least left letters before it and right after it.
  std::vector<int> positions(const std::string& word, int left, int right) const {
    const std::string w = "." + word + ".";
    std::vector<int> ref(w.size() + 1, 0);
    for (size_t i = 0; i + 1 < w.size(); ++i)
      for (size_t j = i + 1; j <= std::min(i + maxLen, w.size()); ++j) {
        auto it = map.find(w.substr(i, j - i));
        if (it == map.end()) continue;
        const size_t at = i + static_cast<size_t>(it->second.first);
        for (size_t k = 0; k < it->second.second.size() && at + k < ref.size(); ++k)
          ref[at + k] = std::max(ref[at + k], it->second.second[k]);
      }
    std::vector<int> out;
    const int n = static_cast<int>(word.size());
    for (size_t i = 0; i < ref.size(); ++i) {
      const int p = static_cast<int>(i) - 1;
      if (ref[i] % 2 && p >= left && p <= n - right) out.push_back(p);
    }
    return out;
  }
};

}  // namespace liang
