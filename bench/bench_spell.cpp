// Spelling check of a 10 MB text (50 KB in a smoke run): our command-line checker (bin/korvespell,
// the spelling adapter over the installed US English lexicon) beside
// hunspell -l with Debian's en_US dictionary. Both are whole programs that
// read the same UTF-8 text from standard input and write the words they do
// not accept; the time is the wall time of each run, start-up and dictionary
// load included. The text is made with a fixed seed from the wamerican list:
// words drawn by a Zipf law over a shuffled list, 5% of them with a one-letter
// edit, capitals after a period and some words in capitals, commas and
// periods, lines of at most 72 characters.
//
// Second case: the word processor's list mode (the linguistics command's check
// of the whole document into a list file) over the first 2 MB of the same text
// loaded as a document, the whole program run headless with a key script
// (start, load, check, list, leave), beside hunspell -l on those 2 MB.
//
// Counters: words, our time and hunspell's (seconds), their ratio, and the
// words the two reject differently once repetitions (which only we report)
// are set aside: through the lists' contents, through irregular capitals, and
// otherwise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/zipf_words.h"
#include "bench/bench_smoke.h"

namespace {

const char* kWordList = "/usr/share/dict/american-english";

struct SpellText {
  std::string path;
  long words = 0;
};

// Capitalises the first letter (ASCII words only change).
std::string capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
  return w;
}

const SpellText& spellText() {
  static SpellText t = [] {
    SpellText s;
    std::vector<std::string> list;
    std::ifstream in(kWordList);
    for (std::string w; std::getline(in, w);) list.push_back(w);
    ZipfWords words(std::move(list), 20261214);
    std::mt19937& rng = words.rng();
    char tmpl[] = "/tmp/kvspellbenchXXXXXX";
    s.path = std::string(mkdtemp(tmpl)) + "/text.txt";
    std::ofstream out(s.path);
    std::string line;
    long bytes = 0;
    bool sentenceStart = true;
    const long size = benchSize(10L * 1000 * 1000, 50L * 1000);
    while (bytes < size) {
      std::string w = words.next();
      if (words.percent() < 5 && w.size() > 1) {
        const size_t at = static_cast<size_t>(rng() % w.size());
        if (static_cast<unsigned char>(w[at]) < 0x80) w[at] = static_cast<char>('a' + rng() % 26);
      }
      if (sentenceStart) w = capitalised(w);
      else if (words.percent() < 1)
        for (char& c : w)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      sentenceStart = false;
      const int p = words.percent();
      if (p < 6) w += ',';
      else if (p < 11) {
        w += '.';
        sentenceStart = true;
      }
      if (line.size() + 1 + w.size() > 72) {
        out << line << '\n';
        bytes += static_cast<long>(line.size()) + 1;
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += w;
      ++s.words;
    }
    out << line << '\n';
    return s;
  }();
  return t;
}

double runTimed(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A word cut at blanks without its leading and trailing punctuation.
std::string trimmed(const std::string& w) {
  size_t a = 0, b = w.size();
  auto punct = [](char c) { return c == ',' || c == '.' || c == '\''; };
  while (a < b && punct(w[a])) ++a;
  while (b > a && punct(w[b - 1])) --b;
  return w.substr(a, b - a);
}

std::string lowered(std::string w) {
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return w;
}

bool irregularCapitals(const std::string& w) {
  bool later = false, lower = false;
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] >= 'A' && w[i] <= 'Z' && i > 0) later = true;
    if (w[i] >= 'a' && w[i] <= 'z') lower = true;
  }
  return later && lower;
}

struct Differences {
  long lists = 0, capitals = 0, other = 0;
};

// A difference is the irregular capitals' when the word has a capital after
// its first letter and is not all capitals; the lists' when hunspell rejects
// a word wamerican lists (in any case) or we reject a form wamerican does
// not list (hunspell's list is larger); any other is the checkers'.
Differences compareRejected(const std::map<std::string, long>& oursRejected,
                            const std::map<std::string, long>& theirsRejected) {
  static const std::pair<std::set<std::string>, std::set<std::string>> lists = [] {
    std::pair<std::set<std::string>, std::set<std::string>> l;
    std::ifstream in(kWordList);
    for (std::string w; std::getline(in, w);) {
      l.first.insert(lowered(w));
      l.second.insert(w);
    }
    return l;
  }();
  const std::set<std::string>& listed = lists.first;
  const std::set<std::string>& listedExact = lists.second;
  Differences d;
  std::set<std::string> all;
  for (const auto& [w, n] : oursRejected) all.insert(w);
  for (const auto& [w, n] : theirsRejected) all.insert(w);
  for (const std::string& w : all) {
    const bool o = oursRejected.count(w) != 0, h = theirsRejected.count(w) != 0;
    if (o == h) continue;
    if (irregularCapitals(w)) ++d.capitals;
    else if ((h && listed.count(lowered(w))) || (o && !listedExact.count(w))) ++d.lists;
    else ++d.other;
  }
  return d;
}

void differenceCounters(benchmark::State& state, const Differences& d) {
  state.counters["differ_lists"] = static_cast<double>(d.lists);
  state.counters["differ_capitals"] = static_cast<double>(d.capitals);
  state.counters["differ_other"] = static_cast<double>(d.other);
}

bool havePeers() {
  return !access(kWordList, R_OK) && !access("/usr/bin/hunspell", X_OK) &&
         !access("/usr/share/hunspell/en_US.dic", R_OK);
}

void BM_SpellTenMegabytes(benchmark::State& state) {
  if (!havePeers()) {
    state.SkipWithError("needs wamerican, hunspell and hunspell-en-us");
    return;
  }
  const SpellText& text = spellText();
  const std::string dir = text.path.substr(0, text.path.rfind('/'));
  const std::string ours = dir + "/ours.txt", theirs = dir + "/hunspell.txt";
  double tOurs = 0, tTheirs = 0;
  for (auto _ : state) {
    tOurs = runTimed(std::string(KORVE_BUILD_ROOT) + "/bin/korvespell -u -c < " + text.path + " > " + ours);
    tTheirs = runTimed("hunspell -d en_US -i utf-8 -l < " + text.path + " > " + theirs);
    if (tOurs < 0 || tTheirs < 0) {
      state.SkipWithError("a checker failed");
      return;
    }
    state.SetIterationTime(tOurs);
  }
  // The rejected words of each, repetitions set aside.
  std::map<std::string, long> oursRejected, theirsRejected;
  for (const std::string& l : readLines(ours)) {
    const size_t sp = l.find(' ');
    if (sp == std::string::npos || l.compare(0, sp, "-19") == 0) continue;
    ++oursRejected[trimmed(l.substr(sp + 1))];
  }
  for (const std::string& l : readLines(theirs)) ++theirsRejected[l];
  const Differences d = compareRejected(oursRejected, theirsRejected);
  state.counters["words"] = static_cast<double>(text.words);
  state.counters["ours_s"] = tOurs;
  state.counters["hunspell_s"] = tTheirs;
  state.counters["ratio"] = tOurs / tTheirs;
  state.counters["ours_rejected"] = static_cast<double>(oursRejected.size());
  state.counters["hunspell_rejected"] = static_cast<double>(theirsRejected.size());
  differenceCounters(state, d);
}
BENCHMARK(BM_SpellTenMegabytes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// UTF-8 text in Latin-1 ('?' for what Latin-1 lacks), and back.
std::string latin1(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      o += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3Fu);
      o += cp < 0x100 ? static_cast<char>(cp) : '?';
    } else {
      while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
      o += '?';
    }
  }
  return o;
}

std::string utf8(const std::string& s) {
  std::string o;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      o += ch;
    } else {
      o += static_cast<char>(0xC0 | (c >> 6));
      o += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o;
}

// The installation the program runs from: the build tree's data with both
// linguistic preferences on (spelling and hyphenation engines started).
std::string wordInstallation(const std::string& dir) {
  const std::string root = KORVE_BUILD_ROOT;
  const std::string inst = dir + "/inst";
  if (std::system(("rm -rf '" + inst + "' && mkdir -p '" + inst + "/bin' && cp -r '" + root + "/resource' '" + root +
                   "/zqsys' '" + root + "/dicts' '" + inst + "/' && cp '" + root + "/bin/kleng.dll' '" + inst + "/bin/'")
                      .c_str()) != 0)
    return "";
  const std::string prefs = inst + "/zqsys/wppref.def";
  std::ifstream in(prefs, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  for (const char* key : {"m[22]", "m[25]"}) {
    const size_t at = s.find(key);
    if (at == std::string::npos) return "";
    const size_t value = s.find('\n', at) + 1;
    if (value >= s.size()) return "";
    s[value] = '1';
  }
  std::ofstream(prefs, std::ios::binary) << s;
  return inst;
}

void BM_WordListModeTwoMegabytes(benchmark::State& state) {
  if (!havePeers()) {
    state.SkipWithError("needs wamerican, hunspell and hunspell-en-us");
    return;
  }
  const SpellText& text = spellText();
  const std::string dir = text.path.substr(0, text.path.rfind('/'));
  // The first 2 MB of the text, whole lines: for hunspell as they are, for the
  // word processor in its character set (Latin-1) with lines ending in CR LF
  // as its text files do.
  const std::string doc = dir + "/doc.txt", docUtf8 = dir + "/doc8.txt", list = dir + "/list.txt",
                    theirs = dir + "/hunspell2.txt";
  long words = 0;
  {
    const long size = benchSize(2L * 1000 * 1000, 50L * 1000);
    std::ofstream out(doc, std::ios::binary), out8(docUtf8, std::ios::binary);
    long bytes = 0;
    for (const std::string& l : readLines(text.path)) {
      if (bytes + static_cast<long>(l.size()) + 2 > size) break;
      out << latin1(l) << "\r\n";
      out8 << l << "\n";
      bytes += static_cast<long>(l.size()) + 2;
      std::istringstream ws(l);
      for (std::string w; ws >> w;) ++words;
    }
  }
  // Words written twice in a row (only we report the repetition; hunspell
  // has no such check), across line ends as the document joins them.
  std::set<std::string> doubled;
  {
    std::string previous;
    for (const std::string& l : readLines(docUtf8)) {
      std::istringstream ws(l);
      for (std::string w; ws >> w;) {
        const bool ends = !w.empty() && w.back() == '.';  // a comma does not part them
        const std::string t = trimmed(w);
        if (t == previous) doubled.insert(t);
        previous = ends ? std::string() : t;
      }
    }
  }
  const std::string inst = wordInstallation(dir);
  if (inst.empty()) {
    state.SkipWithError("the installation cannot be copied");
    return;
  }
  {
    std::ofstream keys(dir + "/keys.txt");
    keys << "{idle}\n{Esc}\n{idle}\nd\n{idle}\nt\n{idle}\ns\n{idle}\nl\n{idle}\n{F8}\n{idle}\n" << list
         << "\n{Enter}\n{idle}\n{quit}\n";
  }
  const std::string program = "env -u DISPLAY KORVE='" + inst + "' KORVE_DISPLAY=headless KORVE_SCREEN='" + dir +
                              "/screen.txt' KORVE_INPUT='" + dir + "/keys.txt' HOME='" + dir + "' '" +
                              KORVE_BUILD_ROOT + "/bin/korvelune' word -aload '\"" + doc + "\"' >/dev/null 2>&1";
  double tOurs = 0, tTheirs = 0;
  for (auto _ : state) {
    std::remove(list.c_str());
    tOurs = runTimed(program);
    tTheirs = runTimed("hunspell -d en_US -i utf-8 -l < " + docUtf8 + " > " + theirs);
    if (tOurs < 0 || tTheirs < 0) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(tOurs);
  }
  // The list's word lines: "s", the place, blanks to column 12, the word.
  std::map<std::string, long> oursRejected, theirsRejected;
  for (std::string l : readLines(list)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > 12 && l[0] == 's') ++oursRejected[utf8(l.substr(12))];
  }
  for (const std::string& l : readLines(theirs)) ++theirsRejected[l];
  long repeats = 0;
  for (auto it = oursRejected.begin(); it != oursRejected.end();) {
    if (doubled.count(it->first) && !theirsRejected.count(it->first)) {
      ++repeats;
      it = oursRejected.erase(it);
    } else {
      ++it;
    }
  }
  if (oursRejected.empty() && !theirsRejected.empty()) {
    state.SkipWithError("the word processor wrote no list");
    return;
  }
  state.counters["words"] = static_cast<double>(words);
  state.counters["ours_s"] = tOurs;
  state.counters["hunspell_s"] = tTheirs;
  state.counters["ratio"] = tOurs / tTheirs;
  state.counters["ours_rejected"] = static_cast<double>(oursRejected.size());
  state.counters["hunspell_rejected"] = static_cast<double>(theirsRejected.size());
  state.counters["ours_repeats"] = static_cast<double>(repeats);
  differenceCounters(state, compareRejected(oursRejected, theirsRejected));
}
BENCHMARK(BM_WordListModeTwoMegabytes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Third case: French and German. Our checker with the lexicon of language 3
// (from wfrench) or 7 (from wngerman) beside hunspell -l with Debian's fr_FR or
// de_DE, on 2,000 words of running text made as above from the word list (in
// French with an elided article before some words), and on 2 MB of it. Each
// pair is run three times side by side; the counters give the medians, their
// ratio and the rejected words of each.
struct Other {
  const char* list;
  int language;
  const char* dict;
  bool elision;
};
const Other kOthers[] = {{"/usr/share/dict/french", 3, "fr_FR", true}, {"/usr/share/dict/ngerman", 7, "de_DE", false}};

std::string otherText(const Other& o, long words, const std::string& dir) {
  std::vector<std::string> list;
  std::ifstream in(o.list);
  for (std::string w; std::getline(in, w);) list.push_back(w);
  ZipfWords drawn(std::move(list), 20261216);
  std::mt19937& rng = drawn.rng();
  const std::string path = dir + "/text" + std::to_string(o.language) + "-" + std::to_string(words) + ".txt";
  std::ofstream out(path);
  std::string line;
  bool sentenceStart = true;
  for (long n = 0; n < words; ++n) {
    std::string w = drawn.next();
    if (drawn.percent() < 5 && w.size() > 2) {
      const size_t at = 1 + static_cast<size_t>(rng() % (w.size() - 1));
      if (static_cast<unsigned char>(w[at]) < 0x80 && w[at] != '\'' && w[at] != '-')
        w[at] = static_cast<char>('a' + rng() % 26);
    }
    if (o.elision && drawn.percent() < 8 && std::strchr("aeiouh", w[0]))
      w = (drawn.percent() < 50 ? "l'" : "d'") + w;
    if (sentenceStart) w = capitalised(w);
    sentenceStart = false;
    const int p = drawn.percent();
    if (p < 6) w += ',';
    else if (p < 11) {
      w += '.';
      sentenceStart = true;
    }
    if (line.size() + 1 + w.size() > 72) {
      out << line << '\n';
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += w;
  }
  out << line << '\n';
  return path;
}

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

void BM_SpellOtherLanguage(benchmark::State& state) {
  const Other& o = kOthers[state.range(0)];
  const std::string dict = std::string("/usr/share/hunspell/") + o.dict + ".dic";
  if (access(o.list, R_OK) || access(dict.c_str(), R_OK) || access("/usr/bin/hunspell", X_OK)) {
    state.SkipWithError("needs wfrench, wngerman, hunspell, hunspell-fr and hunspell-de-de");
    return;
  }
  char tmpl[] = "/tmp/kvspellotherXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const long words = benchSmoke() ? std::min<long>(state.range(1), 2000) : state.range(1);
  const std::string text = otherText(o, words, dir);
  const std::string ours = dir + "/ours.txt", theirs = dir + "/hunspell.txt";
  const std::string ourCommand = std::string(KORVE_BUILD_ROOT) + "/bin/korvespell -u -l " +
                                 std::to_string(o.language) + " < " + text + " > " + ours;
  const std::string theirCommand = std::string("hunspell -d ") + o.dict + " -i utf-8 -l < " + text + " > " + theirs;
  double tOurs[3] = {}, tTheirs[3] = {};
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      tOurs[i] = runTimed(ourCommand);
      tTheirs[i] = runTimed(theirCommand);
      if (tOurs[i] < 0 || tTheirs[i] < 0) {
        state.SkipWithError("a checker failed (is the lexicon built?)");
        return;
      }
    }
    state.SetIterationTime(median3(tOurs[0], tOurs[1], tOurs[2]));
  }
  const double mOurs = median3(tOurs[0], tOurs[1], tOurs[2]), mTheirs = median3(tTheirs[0], tTheirs[1], tTheirs[2]);
  std::set<std::string> oursRejected, theirsRejected;
  for (const std::string& l : readLines(ours)) oursRejected.insert(trimmed(l));
  for (const std::string& l : readLines(theirs)) theirsRejected.insert(l);
  long onlyOurs = 0, onlyTheirs = 0;
  for (const std::string& w : oursRejected) onlyOurs += theirsRejected.count(w) == 0;
  for (const std::string& w : theirsRejected) onlyTheirs += oursRejected.count(w) == 0;
  state.counters["words"] = static_cast<double>(words);
  state.counters["ours_s"] = mOurs;
  state.counters["hunspell_s"] = mTheirs;
  state.counters["ratio"] = mOurs / mTheirs;
  state.counters["ours_rejected"] = static_cast<double>(oursRejected.size());
  state.counters["hunspell_rejected"] = static_cast<double>(theirsRejected.size());
  state.counters["only_ours"] = static_cast<double>(onlyOurs);
  state.counters["only_hunspell"] = static_cast<double>(onlyTheirs);
  if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) state.SkipWithError("the text folder stays");
}
// Language (0 French, 1 German) and words of text.
BENCHMARK(BM_SpellOtherLanguage)
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({0, 300000})
    ->Args({1, 300000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
