// hyphbuild: makes a language's hyphenation rule image ("=hyp") and user
// list ("=hud").
//   hyphbuild SOURCE OUT.hyp OUT.hud [--patterns HYPH.dic --words LIST --left L --right R --long N
//             --wrong-cost K --part-cost K --check LIST]
// With patterns and a word list, the pair weights the source does not give
// are derived from how the patterns split the list's words, then each is
// tuned, and suffix, prefix and compound-part entries are added (as long as
// the tries have room), to what a reader sees at line ends: at every room a
// word may meet, the line end takes the last break that fits; a break taken
// where the patterns break counts 1, one where they do not costs K (default
// 4), since a missed break only leaves a line shorter; the compound-part
// entries, which keep letters whole where the patterns do not break, may be
// judged at a cost of their own (--part-cost, default K: a higher one trades
// more missed breaks for fewer wrong ones). The user list holds the words of
// more than N letters (default 19, what the lexicon's 16-bit masks cannot
// hold) with their 32-bit masks.
// The rules are tuned on nine words of the list in ten; the tenth (picked by
// a hash of the word, the same every build) is kept back, or the words of
// the --check list are used, so that the figures say what words the rules
// never saw can expect. The builder prints, of the breaks the rules make at
// line ends there, the share the patterns do not make (wrong breaks), and of
// the line ends where the patterns allow a break, the share the rules leave
// without a right one (missed breaks).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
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

// Loads the image of a source into the hyphenator's state; false when it
// cannot be written or does not load.
bool loadSource(const hyw::Source& src, HyphState* hs) {
  std::vector<uint8_t> image;
  std::string error;
  if (!hyw::writeImage(src, &image, &error)) return false;
  std::memset(hs->image, 0, sizeof hs->image);
  std::memcpy(hs->image, image.data(), std::min(image.size(), sizeof hs->image));
  hs->imageLen = static_cast<int32_t>(image.size());
  return hyCheckImage(hs) == 0;
}

// What a reader sees of the rules on a word: at every room from 4 letters
// to one less than the word, the line end takes the last break that fits
// (3 letters kept on each side). A break taken where the patterns also break
// counts 1, one where they do not costs gWrongCost: a missed break only
// leaves a line shorter, a wrong one is a mistake on the page.
int gWrongCost = 4;
long rulesScore(const std::string& w, const std::vector<int>& pts) {
  int32_t pv[HY_POINTS];
  hyHyphenate(w.c_str(), pv);
  const int n = static_cast<int>(w.size());
  long score = 0;
  int pick = 0, next = 1;
  for (int room = 4; room < n; ++room) {
    // The points are in order: the last that fits only moves forward.
    while (next <= pv[0]) {
      const int p = (pv[next] & 0xFF) + 1;
      if (p + 1 > room) break;
      if (p >= 3 && n - p >= 3) pick = p;
      ++next;
    }
    if (pick) score += std::find(pts.begin(), pts.end(), pick) != pts.end() ? 1 : -gWrongCost;
  }
  return score;
}

// Tunes the pair weights the source does not give: for each consonant pair
// and vowel pair the words hold, the candidate weights whose line-end
// breaks of those words score best (rulesScore; only the words holding the pair are run
// again for each candidate). The counts of the derivation are a first guess;
// this keeps what the rules actually make of them.
void tunePairs(hyw::Source* src, const std::set<std::pair<uint8_t, uint8_t>>& given,
               const std::vector<std::pair<std::string, std::vector<int>>>& words) {
  static HyphState hs;
  hs.excFile.handle = -1;
  hs.hudFile.handle = -1;
  hySetState(&hs);
  auto isVowel = [&](char c) { return src->vowels.find(c) != std::string::npos; };
  auto isCons = [&](char c) { return src->consonants.find(c) != std::string::npos; };
  std::map<std::pair<uint8_t, uint8_t>, std::vector<size_t>> consWords, vowWords;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].first;
    std::set<std::pair<uint8_t, uint8_t>> seenC, seenV;
    for (size_t j = 0; j + 1 < w.size(); ++j) {
      const std::pair<uint8_t, uint8_t> pr{static_cast<uint8_t>(w[j]), static_cast<uint8_t>(w[j + 1])};
      if (isCons(w[j]) && isCons(w[j + 1]) && seenC.insert(pr).second) consWords[pr].push_back(i);
      if (isVowel(w[j]) && isVowel(w[j + 1]) && seenV.insert(pr).second) vowWords[pr].push_back(i);
    }
  }
  auto score = [&](const std::vector<size_t>& list) {
    long n = 0;
    for (size_t i : list) n += rulesScore(words[i].first, words[i].second);
    return n;
  };
  static const int lefts[] = {0, 1, 5, 10, 20, 30, 40}, rights[] = {0, 10, 20, 30};
  for (const auto& [pr, list] : consWords) {
    if (given.count(pr) || list.size() < 5) continue;
    const auto had = src->pairs.count(pr) ? src->pairs[pr] : std::make_pair(src->defaultLeft, src->defaultRight);
    src->pairs[pr] = had;
    if (!loadSource(*src, &hs)) continue;
    long best = score(list);
    auto bestW = had;
    for (int l : lefts)
      for (int r : rights) {
        src->pairs[pr] = {l, r};
        if (!loadSource(*src, &hs)) continue;
        const long sc = score(list);
        if (sc > best) best = sc, bestW = {l, r};
      }
    src->pairs[pr] = bestW;
  }
  for (const auto& [pr, list] : vowWords) {
    if (list.size() < 5) continue;
    const int had = src->vowelPairs.count(pr) ? src->vowelPairs[pr] : 0;
    src->vowelPairs[pr] = had;
    if (!loadSource(*src, &hs)) continue;
    long best = score(list);
    int bestV = had;
    for (int v : {0, 1, 2}) {
      src->vowelPairs[pr] = v;
      if (!loadSource(*src, &hs)) continue;
      const long sc = score(list);
      if (sc > best) best = sc, bestV = v;
    }
    src->vowelPairs[pr] = bestV;
  }
  hySetState(nullptr);
}

// Adds suffix entries derived from the patterns: for each word ending the
// list's words share (a final s passed over, as the hyphenator does), what
// the patterns most often do there: break before it (with a second break
// inside it), or leave it and the letters before it to the stem with no
// break. An ending is kept when the rules then score better on its words,
// and only while the image still holds the tries; the most
// common endings are tried first.
void tuneSuffixes(hyw::Source* src, const std::vector<std::pair<std::string, std::vector<int>>>& words) {
  static HyphState hs;
  hs.excFile.handle = -1;
  hs.hudFile.handle = -1;
  hySetState(&hs);
  struct Votes {
    std::vector<size_t> list;
    std::map<int, int> action;  // end value -> words
  };
  std::map<std::string, Votes> endings;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].first;
    const size_t n = w.size() - (w.back() == 's' ? 1 : 0);
    std::set<int> pts(words[i].second.begin(), words[i].second.end());
    for (size_t len = 3; len <= 6 && len + 2 <= n; ++len) {
      const int start = static_cast<int>(n - len);  // letters before the ending
      int end = 99;
      if (pts.count(start)) {
        end = 0;
        for (int p : pts)
          if (p > start && p < static_cast<int>(n)) end = p - start;  // a point after letter start + end - 1
      }
      Votes& v = endings[w.substr(n - len, len)];
      v.list.push_back(i);
      ++v.action[end];
    }
  }
  auto score = [&](const std::vector<size_t>& list) {
    long n = 0;
    for (size_t i : list) n += rulesScore(words[i].first, words[i].second);
    return n;
  };
  // What each ending gains alone, per letter it takes in the trie: the
  // endings are tried in that order, since the tries fill up.
  std::vector<std::pair<double, std::string>> order;
  if (!loadSource(*src, &hs)) return;
  for (const auto& [e, v] : endings) {
    if (v.list.size() < 10) continue;
    const long before = score(v.list);
    long best = before;
    for (const auto& [end, n] : v.action) {
      if (n * 4 < static_cast<int>(v.list.size())) continue;
      src->tries[1].push_back(hyw::TrieEntry{e, -1, end});
      if (loadSource(*src, &hs)) best = std::max(best, score(v.list));
      src->tries[1].pop_back();
    }
    if (best - before >= 4) order.emplace_back(static_cast<double>(best - before) / static_cast<double>(e.size()), e);
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  for (const auto& [gain, e] : order) {
    const Votes& v = endings[e];
    if (!loadSource(*src, &hs)) break;
    const long before = score(v.list);
    long best = before + std::max<long>(2, static_cast<long>(v.list.size()) / 50);
    int bestEnd = -1;
    for (const auto& [end, n] : v.action) {
      if (n * 4 < static_cast<int>(v.list.size())) continue;
      hyw::TrieEntry t;
      t.text = e;
      t.end = end;
      src->tries[1].push_back(t);
      if (loadSource(*src, &hs)) {
        const long sc = score(v.list);
        if (sc > best) best = sc, bestEnd = end;
      }
      src->tries[1].pop_back();
    }
    if (bestEnd >= 0) {
      hyw::TrieEntry t;
      t.text = e;
      t.end = bestEnd;
      src->tries[1].push_back(t);
      if (!loadSource(*src, &hs)) src->tries[1].pop_back();
    }
  }
  hySetState(nullptr);
}

// The same for word beginnings, as prefix entries: a beginning after which
// the patterns most often break, with the breaks they make inside it (a
// prefix entry always breaks after itself). The source's own prefixes are
// kept only where they help.
void tunePrefixes(hyw::Source* src, const std::vector<std::pair<std::string, std::vector<int>>>& words) {
  static HyphState hs;
  hs.excFile.handle = -1;
  hs.hudFile.handle = -1;
  hySetState(&hs);
  struct Votes {
    std::vector<size_t> list;
    std::map<int, int> action;  // end value -> words; -1: no break after it
  };
  std::map<std::string, Votes> begins;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].first;
    std::set<int> pts(words[i].second.begin(), words[i].second.end());
    for (size_t len = 2; len <= 7 && len + 3 <= w.size(); ++len) {
      const int P = static_cast<int>(len);
      int end = -1;
      if (pts.count(P)) {
        std::vector<int> inner;
        for (int p : pts)
          if (p < P) inner.push_back(p);
        if (inner.size() == 1) end = inner[0];  // units: a break after that many letters
        else if (inner.size() == 2) end = 10 * inner[0] + inner[1];
        else end = 0;
        if (inner.size() > 2) end = -2;
      }
      Votes& v = begins[w.substr(0, len)];
      v.list.push_back(i);
      ++v.action[end];
    }
  }
  std::vector<std::pair<size_t, std::string>> order;
  for (const auto& [b, v] : begins)
    if (v.list.size() >= 8) order.emplace_back(v.list.size(), b);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  auto score = [&](const std::vector<size_t>& list) {
    long n = 0;
    for (size_t i : list) n += rulesScore(words[i].first, words[i].second);
    return n;
  };
  std::vector<hyw::TrieEntry>& trie = src->tries[0];
  for (const auto& entry : order) {
    const std::string& b = entry.second;
    const Votes& v = begins[b];
    auto had = std::find_if(trie.begin(), trie.end(), [&](const hyw::TrieEntry& t) { return t.text == b; });
    const std::vector<hyw::TrieEntry> kept = trie;
    if (!loadSource(*src, &hs)) break;
    const long before = score(v.list);
    long best = before + (had == trie.end() ? std::max<long>(2, static_cast<long>(v.list.size()) / 50) : 0);
    std::vector<hyw::TrieEntry> bestTrie = kept;
    std::vector<int> tries;
    for (const auto& [end, n] : v.action)
      if (end >= 0 && n * 4 >= static_cast<int>(v.list.size())) tries.push_back(end);
    if (had != trie.end()) tries.push_back(-1);  // without it
    for (int end : tries) {
      trie = kept;
      auto at = std::find_if(trie.begin(), trie.end(), [&](const hyw::TrieEntry& t) { return t.text == b; });
      if (at != trie.end()) trie.erase(at);
      if (end >= 0) {
        hyw::TrieEntry t;
        t.text = b;
        t.end = end;
        trie.push_back(t);
      }
      if (loadSource(*src, &hs)) {
        const long sc = score(v.list);
        if (sc > best) best = sc, bestTrie = trie;
      }
    }
    trie = bestTrie;
  }
  hySetState(nullptr);
}

// Adds compound-part entries where the patterns break a stretch of letters
// otherwise than the cluster rules do (most often a single consonant between
// vowels the patterns leave whole). A part entry marks its letters so that no
// cluster around them breaks, and gives its own points: after its last letter
// unless the patterns leave that out, before it when they break there, and at
// most two inside it; or it keeps its letters whole, with no point at all,
// which is how the image says "no break here" where the cluster rules would
// break (before one consonant between vowels above all). Candidates come
// from the listed words the rules break wrongly, letters around each wrong or
// missing break; each is kept when the rules then score better on the words
// holding it, the best gain per letter first, while the image holds the
// tries. They are tried before the suffixes, which would fill the room.
void tuneCompounds(hyw::Source* src, const std::vector<std::pair<std::string, std::vector<int>>>& words) {
  static HyphState hs;
  hs.excFile.handle = -1;
  hs.hudFile.handle = -1;
  hySetState(&hs);
  if (!loadSource(*src, &hs)) {
    hySetState(nullptr);
    return;
  }
  auto isVowel = [&](char c) { return src->vowels.find(c) != std::string::npos; };
  // The candidates: letters and end value, with the words that gave them.
  std::map<std::pair<std::string, int>, int> votes;
  for (const auto& [w, pts] : words) {
    int32_t pv[HY_POINTS];
    hyHyphenate(w.c_str(), pv);
    std::set<int> got, want(pts.begin(), pts.end());
    for (int i = 1; i <= pv[0]; ++i) got.insert((pv[i] & 0xFF) + 1);
    if (got == want) continue;
    std::set<int> wrong;
    for (int p : got)
      if (!want.count(p)) wrong.insert(p);
    for (int p : want)
      if (!got.count(p)) wrong.insert(p);
    std::set<std::pair<std::string, int>> mine;
    const int n = static_cast<int>(w.size());
    for (int b : wrong)
      for (int i = std::max(0, b - 3); i <= b - 1; ++i)
        for (int j = b + 1; j <= std::min(n, b + 4); ++j) {
          if (j - i < 3 || j - i > 6) continue;
          bool vowel = false;
          for (int k = i; k < j; ++k) vowel = vowel || isVowel(w[static_cast<size_t>(k)]);
          if (!vowel) continue;
          std::vector<int> inner;
          for (int p : want)
            if (p > i && p < j) inner.push_back(p - i);
          if (inner.size() > 2) continue;
          int f = (want.count(i) ? 0 : 0x80) | (want.count(j) ? 0 : 0x40);
          if (!inner.empty()) f |= inner[0];
          if (inner.size() == 2) f |= inner[1] << 3;
          mine.insert({w.substr(static_cast<size_t>(i), static_cast<size_t>(j - i)), f});
          // Around a break the rules make and the patterns do not: the
          // same letters kept whole, no break before, inside or after them.
          if (got.count(b)) mine.insert({w.substr(static_cast<size_t>(i), static_cast<size_t>(j - i)), 0xC0});
        }
    for (const auto& c : mine) ++votes[c];
  }
  // The listed words holding each candidate's letters.
  std::map<std::string, std::vector<size_t>> holders;
  for (const auto& [c, v] : votes)
    if (v >= 6) holders[c.first];
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].first;
    std::set<std::string> seen;
    for (size_t a = 0; a < w.size(); ++a)
      for (size_t len = 3; len <= 6 && a + len <= w.size(); ++len) {
        auto it = holders.find(w.substr(a, len));
        if (it != holders.end() && seen.insert(it->first).second) it->second.push_back(i);
      }
  }
  auto score = [&](const std::vector<size_t>& list) {
    long k = 0;
    for (size_t i : list) k += rulesScore(words[i].first, words[i].second);
    return k;
  };
  std::vector<hyw::TrieEntry>& trie = src->tries[2];
  std::vector<std::pair<double, std::pair<std::string, int>>> order;
  for (const auto& [c, v] : votes) {
    if (v < 6) continue;
    const std::vector<size_t>& list = holders[c.first];
    const long before = score(list);
    trie.push_back(hyw::TrieEntry{c.first, -1, c.second});
    if (loadSource(*src, &hs)) {
      const long gain = score(list) - before;
      if (gain >= 4) order.emplace_back(static_cast<double>(gain) / static_cast<double>(c.first.size() + 2), c);
    }
    trie.pop_back();
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  std::set<std::string> taken;
  for (const auto& [gain, c] : order) {
    if (taken.count(c.first)) continue;
    const std::vector<size_t>& list = holders[c.first];
    if (!loadSource(*src, &hs)) break;
    const long before = score(list);
    trie.push_back(hyw::TrieEntry{c.first, -1, c.second});
    if (!loadSource(*src, &hs) || score(list) - before < 4) {
      trie.pop_back();
      continue;
    }
    taken.insert(c.first);
  }
  hySetState(nullptr);
}

// What the rules of an image make at line ends on words with the patterns'
// points: at every room from 4 letters to one less than the word, the line
// end takes the last rule break that fits, 3 letters kept on each side.
struct LineEnds {
  long words = 0;
  long made = 0;     // line ends the rules break
  long wrong = 0;    // of those, where the patterns do not break
  long allowed = 0;  // line ends where the patterns allow a break
  long kept = 0;     // of those, where the rules make a right one
};

LineEnds lineEnds(const std::vector<std::pair<std::string, std::vector<int>>>& words) {
  LineEnds f;
  for (const auto& [w, pts] : words) {
    int32_t pv[HY_POINTS];
    hyHyphenate(w.c_str(), pv);
    std::vector<int> got;
    for (int i = 1; i <= pv[0]; ++i) got.push_back((pv[i] & 0xFF) + 1);
    ++f.words;
    const int n = static_cast<int>(w.size());
    for (int room = 4; room < n; ++room) {
      auto fits = [&](int p) { return p >= 3 && n - p >= 3 && p + 1 <= room; };
      int pick = 0;
      for (int p : got)
        if (fits(p)) pick = p;
      const bool may = std::any_of(pts.begin(), pts.end(), fits);
      const bool right = pick && std::find(pts.begin(), pts.end(), pick) != pts.end();
      f.made += pick != 0;
      f.wrong += pick && !right;
      f.allowed += may;
      f.kept += may && right;
    }
  }
  return f;
}

// Runs the rule hyphenator of the image just written over words it was not
// tuned on and prints the two figures of what a reader sees there: the share
// of its line-end breaks the patterns do not make, and the share of the line
// ends the patterns would break that it leaves without a right break.
void printAgreement(const std::vector<uint8_t>& image,
                    const std::vector<std::pair<std::string, std::vector<int>>>& words, const char* which) {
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
  const LineEnds f = lineEnds(words);
  hySetState(nullptr);
  const auto share = [](long a, long b) { return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0; };
  std::printf("hyphbuild: on %ld %s, of the %ld breaks the rules make at line ends %ld (%.1f %%) are wrong; "
              "of the %ld line ends the patterns would break, %ld (%.1f %%) are missed\n",
              f.words, which, f.made, f.wrong, share(f.wrong, f.made), f.allowed, f.allowed - f.kept,
              share(f.allowed - f.kept, f.allowed));
}

// The words kept back from tuning: one in ten, by a hash of its letters.
bool keptBack(const std::string& w) {
  uint32_t h = 2166136261u;
  for (char c : w) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h % 10 == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: hyphbuild SOURCE OUT.hyp OUT.hud [--patterns FILE --words FILE --left L --right R --long N "
                 "--wrong-cost K --part-cost K --check FILE]\n");
    return 2;
  }
  std::string patterns, wordList, checkList;
  int partCost = -1;  // the wrong cost
  int left = 2, right = 3, longWords = 19;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--patterns")) patterns = argv[i + 1];
    else if (!std::strcmp(argv[i], "--words")) wordList = argv[i + 1];
    else if (!std::strcmp(argv[i], "--left")) left = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--right")) right = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--long")) longWords = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--wrong-cost")) gWrongCost = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--part-cost")) partCost = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--check")) checkList = argv[i + 1];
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
  std::vector<std::pair<std::string, std::vector<int>>> tuneWords, checkWords;
  if (!patterns.empty() && !wordList.empty()) {
    liang::Patterns pat;
    if (!pat.load(patterns, &error)) {
      std::fprintf(stderr, "hyphbuild: %s\n", error.c_str());
      return 1;
    }
    // The plain lower-case words of a list (upper-case letters lowered),
    // with the patterns' points.
    auto readWords = [&](const std::string& path, std::vector<std::pair<std::string, std::vector<int>>>* out) {
      std::ifstream in(path, std::ios::binary);
      if (!in) return false;
      for (std::string line; std::getline(in, line);) {
        std::string w;
        for (char c : line) w.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        if (!w.empty() && w.back() == '\r') w.pop_back();
        if (plainLower(w)) out->emplace_back(w, pat.positions(w, left, right));
      }
      return true;
    };
    std::vector<std::pair<std::string, std::vector<int>>> words, check;
    for (const std::string& path : {wordList, checkList})
      if (!path.empty() && !readWords(path, path == wordList ? &words : &check)) {
        std::fprintf(stderr, "hyphbuild: cannot read %s\n", path.c_str());
        return 1;
      }
    std::set<std::string> checked;
    for (const auto& cw : check) checked.insert(cw.first);
    std::vector<std::pair<std::string, std::vector<int>>> tuneAll;
    for (const auto& [w, pts] : words) {
      if (static_cast<int>(w.size()) > longWords && !pts.empty() && w.size() <= 33) {
        uint32_t mask = 0;
        for (int p : pts) mask |= 1u << (p - 1);
        userList.emplace_back(w, mask);
      }
      if (checkList.empty() && keptBack(w)) check.emplace_back(w, pts);
      else if (!checked.count(w)) tuneAll.emplace_back(w, pts);
    }
    std::set<std::pair<uint8_t, uint8_t>> given;
    for (const auto& kv : src.pairs) given.insert(kv.first);
    hyw::derivePairs(tuneAll, &src);
    for (const auto& [w, pts] : tuneAll)
      if (w.size() >= 5 && w.size() <= 19) tuneWords.emplace_back(w, pts);
    for (const auto& [w, pts] : check)
      if (w.size() >= 5 && w.size() <= 19) checkWords.emplace_back(w, pts);
    tunePairs(&src, given, tuneWords);
    const int wrongCost = gWrongCost;
    if (partCost > 0) gWrongCost = partCost;
    tuneCompounds(&src, tuneWords);
    gWrongCost = wrongCost;
    tuneSuffixes(&src, tuneWords);
    tunePrefixes(&src, tuneWords);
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
  if (!checkWords.empty())
    printAgreement(image, checkWords,
                   checkList.empty() ? "listed words kept back from tuning" : "words of the check list");
  return 0;
}
