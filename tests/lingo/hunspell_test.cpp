// The installed US English lexicon against hunspell with Debian's en_US
// dictionary: the words of both lists as listed, in lower case, capitalised
// and in capitals, and seeded one-letter edits that neither list holds, are
// accepted by the verifier exactly when hunspell accepts them.
//
// Left out, each for a reason of its own: one-letter words (the verifier
// accepts every one); listed words with a capital after the first letter that
// are not all capitals, with their case forms (the verifier folds case piece
// by piece, hunspell keeps the listed form); case forms whose folded word has
// other listed forms in one list than in the other (there the lists differ,
// not the checkers); edits that begin or end with an apostrophe (punctuation
// to both, trimmed each its own way); forms with a letter the language table cannot hold (it
// has room for 26 accented letters, not for every capital).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_set>

#include "core/cp1252.h"
#include "tests/lingo/lingo_support.h"
#include "tests/common/zipf_words.h"
#include "tests/common/need_tool.h"

namespace hunspell_test {

using lingo_test::LingoInstall;

std::vector<std::string> runLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return lines;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  pclose(p);
  return lines;
}

// Windows-1252 text of UTF-8, and back.
std::string ansi(const std::string& utf8) {
  char out[256];
  return cpFromUtf8(utf8.c_str(), out, sizeof out) >= 0 ? out : "";
}
std::string utf8(const std::string& text) {
  char out[512];
  return cpToUtf8(text.c_str(), out, sizeof out) >= 0 ? out : "";
}
// Case mapping of Windows-1252 letters.
char lowerOf(char c) {
  const unsigned u = static_cast<uint8_t>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<char>(u + 0x20);
  return c;
}
char upperOf(char c) {
  const unsigned u = static_cast<uint8_t>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<char>(u - 0x20);
  return c;
}
bool isUpper(char c) { return lowerOf(c) != c; }

// The folded word of a form, or "" when the language table cannot hold it.
std::string foldOf(const std::string& utf8Word) {
  std::string folded, error;
  int cc = 0;
  if (!lexw::foldListed(lingo_test::language1(), utf8Word, &folded, &cc, &error)) return "";
  return folded;
}

TEST(LingoHunspell, AcceptsExactlyWhatHunspellAccepts) {
  const std::string built = KORVE_BUILD_ROOT "/dicts/american.lex";
  std::ifstream lex(built, std::ios::binary);
  if (!lex || !std::ifstream("/usr/share/hunspell/en_US.dic") || access("/usr/bin/hunspell", X_OK) ||
      access("/usr/bin/unmunch", X_OK))
    KORVE_MISSING("needs " << built << ", hunspell, hunspell-en-us and hunspell-tools (scripts/deps.sh --test)");
  LingoInstall inst;
  inst.putLexicon("american", std::vector<uint8_t>((std::istreambuf_iterator<char>(lex)), std::istreambuf_iterator<char>()));
  const int16_t lang1 = 1;
  ASSERT_EQ(saScInit(&lang1), 1);
  ASSERT_EQ(saScOpen(), 0);

  std::vector<std::string> wa;
  {
    std::ifstream in("/usr/share/dict/american-english");
    for (std::string w; std::getline(in, w);) wa.push_back(w);
  }
  const std::vector<std::string> un =
      runLines("unmunch /usr/share/hunspell/en_US.dic /usr/share/hunspell/en_US.aff 2>/dev/null");
  ASSERT_GT(un.size(), 100000u);
  const std::set<std::string> unSet(un.begin(), un.end());
  std::map<std::string, std::set<std::string>> formsWa, formsUn;
  for (const std::string& w : wa) formsWa[foldOf(w)].insert(w);
  for (const std::string& w : un) formsUn[foldOf(w)].insert(w);

  std::vector<std::string> tokens;  // UTF-8
  std::set<std::string> seen;
  std::vector<std::string> both;
  for (const std::string& w : wa) {
    if (!unSet.count(w)) continue;
    both.push_back(w);
    const std::string a = ansi(w);
    if (a.size() < 2) continue;
    bool irregular = false;
    bool allCaps = true;
    for (size_t i = 0; i < a.size(); ++i) {
      if (i > 0 && isUpper(a[i])) irregular = true;
      if (lowerOf(a[i]) != a[i] || upperOf(a[i]) != a[i]) allCaps = allCaps && isUpper(a[i]);
    }
    if (irregular && !allCaps) continue;
    std::string lower, upper, cap;
    for (char c : a) {
      lower += lowerOf(c);
      upper += upperOf(c);
    }
    cap = lower;
    cap[0] = upperOf(cap[0]);
    for (const std::string& f : {a, lower, cap, upper}) {
      const std::string u = utf8(f);
      const std::string key = foldOf(u);
      if (key.empty() || !seen.insert(u).second) continue;
      if (f != a && formsWa[key] != formsUn[key]) continue;
      tokens.push_back(u);
    }
  }
  ASSERT_GT(both.size(), 100000u);
  // One-letter edits (substitution, insertion, deletion) that neither list holds.
  std::mt19937 rng(101);
  int edits = 0;
  while (edits < 20000) {
    const std::string a = ansi(both[rng() % both.size()]);
    if (a.size() < 3) continue;
    std::string e = a;
    const size_t at = rng() % a.size();
    const char letter = static_cast<char>('a' + rng() % 26);
    switch (rng() % 3) {
      case 0: e[at] = isUpper(e[at]) ? upperOf(letter) : letter; break;
      case 1: e.insert(at + 1, 1, letter); break;
      default: e.erase(at, 1); break;
    }
    const std::string u = utf8(e);
    const std::string key = foldOf(u);
    // Apostrophes at the ends are punctuation to both checkers, each its own way.
    if (e.size() < 2 || e.front() == '\'' || e.back() == '\'') continue;
    if (key.empty() || formsWa.count(key) || formsUn.count(key) || !seen.insert(u).second) continue;
    tokens.push_back(u);
    ++edits;
  }

  const std::string file = inst.root + "/tokens.txt";
  {
    std::ofstream out(file);
    for (const std::string& t : tokens) out << t << '\n';
  }
  const std::vector<std::string> rejectedList = runLines("hunspell -d en_US -i utf-8 -l < " + file);
  const std::set<std::string> rejected(rejectedList.begin(), rejectedList.end());
  long disagree = 0, accepted = 0;
  for (const std::string& t : tokens) {
    const int code = lingo_test::check(ansi(t).c_str()).code;
    const bool ours = code == 0, theirs = !rejected.count(t);
    if (ours) ++accepted;
    if (ours != theirs && ++disagree <= 40)
      ADD_FAILURE() << t << ": ours " << code << ", hunspell " << (theirs ? "accepts" : "rejects");
  }
  EXPECT_EQ(disagree, 0) << "of " << tokens.size() << " tokens";
  EXPECT_GT(tokens.size(), 300000u);
  EXPECT_GT(accepted, 200000);
}

}  // namespace hunspell_test

namespace hunspell_other_test {

using hunspell_test::ansi;
using hunspell_test::runLines;
using hunspell_test::upperOf;
using hunspell_test::utf8;
using lingo_test::LingoInstall;

// A language whose lexicon the build makes from a Debian word list, and
// hunspell's dictionary of the same language.
struct OtherLanguage {
  int16_t number;
  const char* base;       // dicts/<base>.lex, resources/dicts/<base>.txt
  const char* list;       // the word list it is made from
  const char* hunspell;   // the hunspell dictionary
  const char* packages;   // what brings them
  bool elision;           // the text has elided articles (l', d')
};

// Why the two checkers answer a word differently.
struct Classes {
  long leftOut = 0;       // we reject a listed word the builder left out of an over-full group
  long theirListOnly = 0; // we reject a word our list lacks, hunspell accepts it
  long ourListOnly = 0;   // we accept a listed word hunspell rejects
  long cutting = 0;       // a form with an apostrophe or hyphen, which each checker cuts its own way
  long other = 0;
};

std::string strip(const std::string& w) {
  size_t a = 0, b = w.size();
  auto punct = [](char c) { return c == ',' || c == '.' || c == ';' || c == ':'; };
  while (a < b && punct(w[a])) ++a;
  while (b > a && punct(w[b - 1])) --b;
  return w.substr(a, b - a);
}

class LingoHunspellOther : public ::testing::TestWithParam<OtherLanguage> {};

// 2,000 words of running text in the language (from a fixed start: words drawn by a Zipf
// law over the shuffled word list, one in twenty with a letter changed,
// capitals after a period, commas and periods, and in French an elided article
// before some words that begin with a vowel) checked word by word by the
// verifier over the installed lexicon and by hunspell -l. Every word they
// answer differently is one of the word lists' differences or a form each
// cuts its own way; the count of each class is printed.
TEST_P(LingoHunspellOther, RejectsWhatHunspellRejectsButForTheWordLists) {
  const OtherLanguage& L = GetParam();
  const std::string built = std::string(KORVE_BUILD_ROOT "/dicts/") + L.base + ".lex";
  const std::string dic = std::string("/usr/share/hunspell/") + L.hunspell + ".dic";
  std::ifstream lex(built, std::ios::binary);
  if (!lex || !std::ifstream(dic) || !std::ifstream(L.list) || access("/usr/bin/hunspell", X_OK))
    KORVE_MISSING("needs " << built << ", hunspell and " << L.packages << " (scripts/deps.sh --test)");
  // The listed forms, and those the builder left out of an over-full group.
  const auto linesOf = [](const std::string& path) {
    std::unordered_set<std::string> set;
    std::ifstream in(path);
    for (std::string w; std::getline(in, w);) set.insert(w);
    return set;
  };
  std::vector<std::string> list;
  {
    std::ifstream in(L.list);
    for (std::string w; std::getline(in, w);) list.push_back(w);
  }
  const std::unordered_set<std::string> listed(list.begin(), list.end());
  const std::string leftOutFile = std::string(KORVE_BUILD_ROOT "/resources/") + L.base + "-left-out.txt";
  ASSERT_TRUE(std::ifstream(leftOutFile)) << leftOutFile;
  const std::unordered_set<std::string> leftOut = linesOf(leftOutFile);
  // A word as typed, all in lower case, and with its first letter in lower case.
  const auto formsOf = [](const std::string& u) {
    std::string a = ansi(u), lower = a, first = a;
    for (char& ch : lower) ch = hunspell_test::lowerOf(ch);
    if (!first.empty()) first[0] = hunspell_test::lowerOf(first[0]);
    return std::vector<std::string>{u, utf8(lower), utf8(first)};
  };
  const auto anyIn = [&](const std::unordered_set<std::string>& set, const std::string& u) {
    for (const std::string& f : formsOf(u))
      if (set.count(f)) return true;
    return false;
  };

  LingoInstall inst;
  inst.putLexicon(L.base, std::vector<uint8_t>((std::istreambuf_iterator<char>(lex)), std::istreambuf_iterator<char>()));
  ASSERT_EQ(saScInit(&L.number), 1);
  ASSERT_EQ(saScOpen(), 0);

  // The text.
  ZipfWords drawn(list, 20261216);
  std::mt19937& rng = drawn.rng();
  std::vector<std::string> tokens;
  bool sentenceStart = true;
  while (tokens.size() < 2000) {
    std::string w = ansi(drawn.next());
    if (w.empty()) continue;
    if (drawn.percent() < 5 && w.size() > 2) {
      const size_t at = 1 + static_cast<size_t>(rng() % (w.size() - 1));
      if (static_cast<unsigned char>(w[at]) < 0x80 && w[at] != '\'' && w[at] != '-')
        w[at] = static_cast<char>('a' + rng() % 26);
    }
    if (L.elision && drawn.percent() < 8 && std::strchr("aeiouh", w[0]))
      w = (drawn.percent() < 50 ? "l'" : "d'") + w;
    if (sentenceStart) w[0] = upperOf(w[0]);
    sentenceStart = false;
    const int p = drawn.percent();
    if (p < 6) w += ',';
    else if (p < 11) {
      w += '.';
      sentenceStart = true;
    }
    tokens.push_back(utf8(w));
  }
  // hunspell's answer for each word, one a line.
  const std::string file = inst.root + "/words.txt";
  {
    std::ofstream out(file);
    for (const std::string& t : tokens) out << strip(t) << '\n';
  }
  const std::vector<std::string> rejectedList =
      runLines(std::string("hunspell -d ") + L.hunspell + " -i utf-8 -l < " + file);
  const std::set<std::string> rejected(rejectedList.begin(), rejectedList.end());

  Classes c;
  long oursRejected = 0;
  std::set<std::string> seen;
  for (const std::string& t : tokens) {
    const std::string word = strip(t);
    const int code = lingo_test::check(ansi(t).c_str()).code;
    const bool ours = code == 0, theirs = !rejected.count(word);
    if (!ours) ++oursRejected;
    if (ours == theirs || !seen.insert(word).second) continue;
    if (word.find('\'') != std::string::npos || word.find('-') != std::string::npos) ++c.cutting;
    else if (!ours && anyIn(leftOut, word)) ++c.leftOut;
    else if (!ours && !anyIn(listed, word)) ++c.theirListOnly;
    else if (ours && anyIn(listed, word)) ++c.ourListOnly;
    else if (++c.other <= 20)
      ADD_FAILURE() << word << ": ours " << code << ", hunspell " << (theirs ? "accepts" : "rejects");
  }
  std::printf("[ %s ] %zu words, we reject %ld, hunspell %zu; differing words: left out of a full group %ld, "
              "only in hunspell's list %ld, only in ours %ld, apostrophe or hyphen forms %ld, other %ld\n",
              L.base, tokens.size(), oursRejected, rejectedList.size(), c.leftOut, c.theirListOnly, c.ourListOnly,
              c.cutting, c.other);
  EXPECT_EQ(c.other, 0);
  // The changed letters make rejected words: both checkers find most of them.
  EXPECT_GT(oursRejected, 40);
  EXPECT_GT(static_cast<long>(rejectedList.size()), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LingoHunspellOther,
    ::testing::Values(OtherLanguage{3, "french", "/usr/share/dict/french", "fr_FR", "wfrench and hunspell-fr", true},
                      OtherLanguage{7, "german", "/usr/share/dict/ngerman", "de_DE", "wngerman and hunspell-de-de",
                                    false}),
    [](const ::testing::TestParamInfo<OtherLanguage>& i) { return std::string(i.param.base); });

}  // namespace hunspell_other_test
