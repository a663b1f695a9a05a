// lexbuild: makes a spelling lexicon ("=lex" file) from a word list (UTF-8,
// one word a line) and a language table source.
//   lexbuild LANGUAGE-SOURCE WORD-LIST OUTPUT [--block N] [--hyphen PATTERNS] [--left-out FILE]
//            [--morph HUNSPELL.dic] [--more HUNSPELL.dic]
// With a hunspell dictionary that has morphological fields (and its .aff
// beside it), the words take the classes the language source gives their
// readings (verb forms, plurals); the builder says which dictionary it read.
// With --more, the plain words (letters only) of a hunspell dictionary's
// entries that the word list lacks in any case are taken as listed too; the
// builder says how many.
// With hyphenation patterns (hyph_*.dic) every word of plain letters carries
// the 16-bit mask of its points: bit k stands for the point after letter
// (length - 3 - k), with at least 2 letters before a break and 3 after it.
// A word with no point carries bit 0 alone ("no break"; bit 0 is never a
// point). Words of more than 19 letters get no mask (the user list holds them).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/hyphbuild/liang.h"
#include "tools/lexbuild/lexwrite.h"
#include "tools/lexbuild/morph.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: lexbuild LANGUAGE-SOURCE WORD-LIST OUTPUT [--block N] [--hyphen PATTERNS] [--left-out FILE] "
                 "[--morph HUNSPELL.dic] [--more HUNSPELL.dic]\n");
    return 2;
  }
  lexw::Options opt;
  std::string hyphen, leftOutPath, morphDic, moreDic;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--block") == 0) opt.blockSize = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--hyphen") == 0) hyphen = argv[i + 1];
    if (std::strcmp(argv[i], "--left-out") == 0) leftOutPath = argv[i + 1];
    if (std::strcmp(argv[i], "--morph") == 0) morphDic = argv[i + 1];
    if (std::strcmp(argv[i], "--more") == 0) moreDic = argv[i + 1];
  }
  std::ifstream langIn(argv[1], std::ios::binary);
  std::ifstream listIn(argv[2], std::ios::binary);
  if (!langIn || !listIn) {
    std::fprintf(stderr, "lexbuild: cannot read %s\n", !langIn ? argv[1] : argv[2]);
    return 1;
  }
  std::stringstream ls;
  ls << langIn.rdbuf();
  std::string error;
  lexw::Language lang;
  if (!lexw::parseLanguage(ls.str(), &lang, &error)) {
    std::fprintf(stderr, "lexbuild: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(listIn, line);) lines.push_back(line);
  if (!moreDic.empty()) {
    // The dictionary's stems of letters only that the list lacks in any case.
    const auto lower = [](std::string w) {
      for (char& c : w)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      return w;
    };
    std::unordered_set<std::string> have, taken;
    for (const std::string& l : lines) have.insert(lower(l));
    std::ifstream more(moreDic, std::ios::binary);
    if (!more) {
      std::fprintf(stderr, "lexbuild: cannot read %s\n", moreDic.c_str());
      return 1;
    }
    std::string line;
    std::getline(more, line);  // the number of entries
    long added = 0;
    while (std::getline(more, line)) {
      const std::string w = line.substr(0, line.find_first_of("/ \t\r"));
      if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
          }))
        continue;
      if (have.count(lower(w)) || !taken.insert(w).second) continue;
      lines.push_back(w);
      ++added;
    }
    std::printf("lexbuild: %s: %ld plain words of %s that the list lacks\n", argv[3], added, moreDic.c_str());
  }
  std::vector<lexw::Word> words;
  std::vector<uint8_t> out;
  lexw::Morphology morph;
  if (!morphDic.empty()) {
    const std::string aff = morphDic.substr(0, morphDic.rfind('.')) + ".aff";
    if (!lexw::readMorphology(morphDic, aff, &morph, &error)) {
      std::fprintf(stderr, "lexbuild: %s\n", error.c_str());
      return 1;
    }
  }
  if (!lexw::prepareWords(lang, lines, &words, &error, morphDic.empty() ? nullptr : &morph)) {
    std::fprintf(stderr, "lexbuild: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  if (!morphDic.empty()) {
    long verbs = 0, plurals = 0;
    for (const lexw::Word& w : words) {
      verbs += w.cls == lang.verbClass || w.cls == lang.firstPersonClass;
      plurals += w.cls == lang.pluralClass;
    }
    std::printf("lexbuild: %s: word classes from the readings in %s and its .aff: %ld verb forms, %ld plurals\n",
                argv[3], morphDic.c_str(), verbs, plurals);
  }
  if (const long n = lexw::giveParadigmClasses(lang, &words))
    std::printf("lexbuild: %s: %ld words have every form of a paradigm listed\n", argv[3], n);
  // Forms the ending rules find are as long as the verifier takes.
  for (const lexw::Word& w : words) opt.longestWord = std::max(opt.longestWord, static_cast<int>(w.codes.size()));
  std::vector<std::string> leftOut;
  for (const lexw::GroupCut& c : lexw::fitGroups(lang, &words, &leftOut)) {
    if (c.moved)
      std::printf("lexbuild: %s: %ld of the %ld words beginning %s are found by the ending rules, not stored\n",
                  argv[3], c.moved, c.had, c.group.c_str());
    if (c.left)
      std::printf("lexbuild: %s: %ld of the %ld words beginning %s left out (a group holds fewer than %d)\n",
                  argv[3], c.left, c.had, c.group.c_str(), lexw::kGroupLimit);
  }
  if (!leftOutPath.empty()) {
    // The listed forms of the words left out, one a line as listed.
    const std::set<std::string> gone(leftOut.begin(), leftOut.end());
    std::ofstream o(leftOutPath, std::ios::binary);
    for (const std::string& line : lines) {
      std::string folded;
      int cc = 0;
      if (lexw::foldListed(lang, line, &folded, &cc, &error) && gone.count(lexw::encode(lang, folded)))
        o << line << '\n';
    }
    if (!o) {
      std::fprintf(stderr, "lexbuild: cannot write %s\n", leftOutPath.c_str());
      return 1;
    }
  }
  if (!hyphen.empty()) {
    liang::Patterns pat;
    if (!pat.load(hyphen, &error)) {
      std::fprintf(stderr, "lexbuild: %s\n", error.c_str());
      return 1;
    }
    opt.extraBits = true;
    for (lexw::Word& w : words) w.extra = lexw::hyphenMask(lang, w.codes, pat);
  }
  std::printf("lexbuild: %s: %zu words stored\n", argv[3], words.size());
  if (!lexw::write(lang, words, opt, &out, &error)) {
    std::fprintf(stderr, "lexbuild: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  std::ofstream o(argv[3], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!o) {
    std::fprintf(stderr, "lexbuild: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
