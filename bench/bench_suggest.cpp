// Correction candidates for 1,000 misspelt words (20 in a smoke run): our
// command-line checker with candidates (bin/korvespell -u -s, the spelling
// adapter's saScSuggest over the installed US English lexicon) beside
// hunspell -a with Debian's en_US dictionary. Both are whole programs that
// read the same list, one word a line, and print candidates for each; the
// time is the wall time of each run, start-up and dictionary load included.
//
// The words: with a fixed seed, wamerican words of five letters or more (all
// small letters) get one edit after their second letter (a letter deleted,
// inserted, changed, or swapped with the next); an edit that either list
// accepts is left out.
//
// Counters: words, our time and hunspell's (seconds, and milliseconds a
// word), and for each the words whose original is among its candidates.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"

namespace bench_suggest {

const char* kList = "/usr/share/dict/american-english";

double sgRun(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

std::vector<std::string> sgLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// "word: a, b, c" or "& word n off: a, b" into the word and its candidates.
void sgSplit(const std::string& rest, std::set<std::string>* out) {
  std::stringstream ss(rest);
  for (std::string c; std::getline(ss, c, ',');) {
    while (!c.empty() && c[0] == ' ') c.erase(0, 1);
    if (!c.empty()) out->insert(c);
  }
}

void BM_SuggestThousandWords(benchmark::State& state) {
  if (access(kList, R_OK) || access("/usr/bin/hunspell", X_OK) || access("/usr/share/hunspell/en_US.dic", R_OK)) {
    state.SkipWithError("needs wamerican, hunspell and hunspell-en-us");
    return;
  }
  const size_t wanted = benchSize<size_t>(1000, 20);
  std::vector<std::string> list = sgLines(kList);
  const std::set<std::string> listed(list.begin(), list.end());
  std::vector<std::string> pool;
  for (const std::string& w : list) {
    bool plain = w.size() >= 5;
    for (char c : w) plain = plain && c >= 'a' && c <= 'z';
    if (plain) pool.push_back(w);
  }
  std::mt19937 rng(102);
  std::map<std::string, std::string> edits;  // edit -> original
  while (edits.size() < wanted * 13 / 10) {
    const std::string w = pool[rng() % pool.size()];
    const size_t at = 2 + rng() % (w.size() - 2);
    const char letter = static_cast<char>('a' + rng() % 26);
    std::string e = w;
    switch (rng() % 4) {
      case 0: e.erase(at, 1); break;
      case 1: e.insert(at, 1, letter); break;
      case 2: e[at] = letter; break;
      default:
        if (at + 1 < e.size()) std::swap(e[at], e[at + 1]);
        break;
    }
    if (e != w && !listed.count(e) && !edits.count(e)) edits[e] = w;
  }
  char tmpl[] = "/tmp/kvsuggestXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string all = dir + "/all.txt", words = dir + "/words.txt", known = dir + "/known.txt";
  {
    std::ofstream out(all);
    for (const auto& [e, w] : edits) out << e << '\n';
  }
  // hunspell -l prints the words it does not accept: the others go.
  sgRun("hunspell -d en_US -i utf-8 -l < " + all + " > " + known);
  std::vector<std::string> kept;
  for (const std::string& e : sgLines(known))
    if (edits.count(e) && kept.size() < wanted) kept.push_back(e);
  {
    std::ofstream out(words);
    for (const std::string& e : kept) out << e << '\n';
  }
  const std::string ours = dir + "/ours.txt", theirs = dir + "/hunspell.txt";
  double tOurs = 0, tTheirs = 0;
  for (auto _ : state) {
    tOurs = sgRun(std::string(KORVE_BUILD_ROOT) + "/bin/korvespell -u -s < " + words + " > " + ours);
    tTheirs = sgRun("hunspell -d en_US -i utf-8 -a < " + words + " > " + theirs);
    state.SetIterationTime(tOurs);
  }
  if (tOurs < 0 || tTheirs < 0) {
    state.SkipWithError("a checker did not run");
    return;
  }
  long hitsOurs = 0, hitsTheirs = 0;
  for (const std::string& l : sgLines(ours)) {
    const size_t colon = l.find(": ");
    if (colon == std::string::npos) continue;
    std::set<std::string> c;
    sgSplit(l.substr(colon + 2), &c);
    const auto it = edits.find(l.substr(0, colon));
    if (it != edits.end() && c.count(it->second)) ++hitsOurs;
  }
  for (const std::string& l : sgLines(theirs)) {
    if (l.size() < 2 || l[0] != '&') continue;
    std::stringstream ss(l.substr(2));
    std::string word;
    ss >> word;
    const size_t colon = l.find(": ");
    if (colon == std::string::npos) continue;
    std::set<std::string> c;
    sgSplit(l.substr(colon + 2), &c);
    const auto it = edits.find(word);
    if (it != edits.end() && c.count(it->second)) ++hitsTheirs;
  }
  const double n = static_cast<double>(kept.size());
  state.counters["words"] = n;
  state.counters["ours_s"] = tOurs;
  state.counters["hunspell_s"] = tTheirs;
  state.counters["ours_ms_word"] = n ? 1000 * tOurs / n : 0;
  state.counters["hunspell_ms_word"] = n ? 1000 * tTheirs / n : 0;
  state.counters["ours_hits"] = static_cast<double>(hitsOurs);
  state.counters["hunspell_hits"] = static_cast<double>(hitsTheirs);
  if (std::system(("rm -rf " + dir).c_str()) != 0) state.counters["cleanup_failed"] = 1;
}

BENCHMARK(BM_SuggestThousandWords)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace bench_suggest

BENCHMARK_MAIN();
