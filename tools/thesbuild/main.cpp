// thesbuild: makes a thesaurus ("=ths" file) from a MyThes data file and a
// word list, and writes what it kept as a listing in the MyThes form.
//   thesbuild MYTHES.dat WORD-LIST OUT.ths OUT-LISTING [--language N]
// The entries of the list's words come first (at most 65,535 headwords: the
// entries' own, then the words their meanings name); annotations such as
// "(generic term)" are taken off the words; antonyms and words with a slash
// are left out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tools/lexbuild/cp850text.h"
#include "tools/thesbuild/theswrite.h"

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> v;
  size_t a = 0;
  for (;;) {
    const size_t b = s.find('|', a);
    v.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) return v;
    a = b + 1;
  }
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: thesbuild MYTHES.dat WORD-LIST OUT.ths OUT-LISTING [--language N]\n");
    return 2;
  }
  thw::Options opt;
  opt.rules = thw::englishRules();
  for (int i = 5; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--language")) opt.language = std::atoi(argv[i + 1]);
  std::ifstream in(argv[1], std::ios::binary), wl(argv[2], std::ios::binary);
  if (!in || !wl) {
    std::fprintf(stderr, "thesbuild: cannot read %s\n", !in ? argv[1] : argv[2]);
    return 1;
  }
  std::set<std::string> listed;
  for (std::string w; std::getline(wl, w);) listed.insert(lower(w));
  std::vector<thw::Entry> first, rest;
  std::string line;
  std::getline(in, line);  // the character set
  while (std::getline(in, line)) {
    const size_t bar = line.rfind('|');
    if (bar == std::string::npos) continue;
    const std::string head = line.substr(0, bar);
    const int count = std::atoi(line.c_str() + bar + 1);
    thw::Entry e;
    const bool ok = dictw::cp850FromUtf8(head, &e.head);
    for (int i = 0; i < count && std::getline(in, line); ++i) {
      const std::vector<std::string> f = split(line);
      if (f.empty()) continue;
      thw::Meaning m;
      m.mark = f[0] == "(adj)" ? 'A' : f[0] == "(noun)" ? 'N' : f[0] == "(verb)" ? 'V' : 'Z';
      for (size_t k = 1; k < f.size(); ++k) {
        std::string w = f[k];
        // Antonyms are no synonyms; a slash has no code of its own (it would show as '-').
        if (w.find("(antonym)") != std::string::npos || w.find('/') != std::string::npos) continue;
        const size_t paren = w.find(" (");
        if (paren != std::string::npos && w.back() == ')') w.erase(paren);
        std::string cp;
        if (!w.empty() && dictw::cp850FromUtf8(w, &cp)) m.words.push_back(cp);
      }
      if (!m.words.empty()) e.meanings.push_back(m);
    }
    if (!ok || e.meanings.empty()) continue;
    (listed.count(lower(head)) ? first : rest).push_back(e);
  }
  // The entries of listed words only; the rest are named as words.
  (void)rest;
  std::vector<uint8_t> out;
  std::vector<thw::Entry> kept;
  std::string error;
  if (!thw::write(first, opt, &out, &kept, &error)) {
    std::fprintf(stderr, "thesbuild: %s\n", error.c_str());
    return 1;
  }
  std::ofstream o(argv[3], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  std::ofstream l(argv[4], std::ios::binary);
  l << "UTF-8\n";
  for (const thw::Entry& e : kept) {
    l << dictw::cp850ToUtf8(e.head) << '|' << e.meanings.size() << '\n';
    for (const thw::Meaning& m : e.meanings) {
      l << (m.mark == 'A' ? "(adj)" : m.mark == 'N' ? "(noun)" : m.mark == 'V' ? "(verb)" : "(adv)");
      for (const std::string& w : m.words) l << '|' << dictw::cp850ToUtf8(w);
      l << '\n';
    }
  }
  if (!o || !l) {
    std::fprintf(stderr, "thesbuild: cannot write the output\n");
    return 1;
  }
  return 0;
}
