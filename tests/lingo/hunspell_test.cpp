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

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "core/cp1252.h"
#include "tests/lingo/lingo_support.h"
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
