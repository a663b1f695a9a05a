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
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Why the two checkers answer a word differently. The bare word is the
// word after an elided prefix, the one before a pronoun, or the word itself.
struct Classes {
  long leftOut = 0;       // we reject a listed word the builder left out of an over-full group
  long theirListOnly = 0; // we reject a word our list lacks (nor its bare word), hunspell accepts it
  long ourListOnly = 0;   // we accept a listed word hunspell rejects, or one whose listed bare word it rejects
  long quPlural = 0;      // we reject QU' before a plural (the form check takes only class 0 there)
  long elidedVerb = 0;    // we accept an elided verb form that hunspell gives no such elision
                          // (the form check reads a verb form's class and ending, not its person,
                          // mood or whether the verb takes S')
  long other = 0;
};

std::string strip(const std::string& w) {
  size_t a = 0, b = w.size();
  auto punct = [](char c) { return c == ',' || c == '.' || c == ';' || c == ':'; };
  while (a < b && punct(w[a])) ++a;
  while (b > a && punct(w[b - 1])) --b;
  return w.substr(a, b - a);
}

// The elided prefix of a word (up to and with its first apostrophe), or "".
std::string elidedPrefix(const std::string& w) {
  const size_t at = w.find('\'');
  return at == std::string::npos ? "" : w.substr(0, at + 1);
}

// The bare word: after an elided prefix, before a hyphen, or the word.
std::string bareWord(const std::string& w) {
  const std::string p = elidedPrefix(w);
  if (!p.empty()) return w.substr(p.size());
  const size_t dash = w.find('-');
  return dash == std::string::npos ? w : w.substr(0, dash);
}

// French forms a text holds besides its plain words, made from the listed
// verbs in ER of vowel-initial stems (a form is taken only when listed):
// verb forms after N' (present, imperfect, future), J' (the first person)
// and S' (the third person); listed words after QU'; and imperatives of the
// second person with a pronoun after them.
struct FrenchForms {
  std::vector<std::string> stems;  // Windows-1252
  std::unordered_set<std::string> listed;
  explicit FrenchForms(const std::vector<std::string>& list) {
    for (const std::string& u : list) {
      const std::string a = ansi(u);
      listed.insert(a);
      if (a.size() > 4 && a.compare(a.size() - 2, 2, "er") == 0 && std::strchr("aeiouyh\xE9\xE8\xEA\xE2\xEE\xF4\xFB", a[0]) &&
          a == lower(a))
        stems.push_back(a.substr(0, a.size() - 2));
    }
  }
  static std::string lower(std::string a) {
    for (char& c : a) c = hunspell_test::lowerOf(c);
    return a;
  }
  // One of the endings after the stem, when that form is listed.
  std::string form(const std::string& stem, std::initializer_list<const char*> endings, std::mt19937& rng) const {
    std::vector<std::string> have;
    for (const char* e : endings)
      if (listed.count(stem + e)) have.push_back(stem + e);
    return have.empty() ? "" : have[rng() % have.size()];
  }
  // A form of the kind k (0 N', 1 J', 2 S', 3 QU', 4 an imperative), or "".
  std::string make(int k, const std::string& word, std::mt19937& rng) const {
    const std::string& st = stems[rng() % stems.size()];
    switch (k) {
      case 0: {
        const std::string f = form(st, {"e", "es", "ent", "ons", "ez", "ais", "ait", "aient", "ions", "erai", "era", "er"}, rng);
        return f.empty() ? "" : "n'" + f;
      }
      case 1: {
        const std::string f = form(st, {"e", "ais", "ai", "erai", "erais"}, rng);
        return f.empty() ? "" : "j'" + f;
      }
      case 2: {
        const std::string f = form(st, {"e", "ent", "ait", "aient", "a", "era", "erait", "eront"}, rng);
        return f.empty() ? "" : "s'" + f;
      }
      case 3:
        return std::strchr("aeiouyh\xE9\xE8\xEA\xE2\xEE\xF4\xFB", word[0]) ? "qu'" + word : "";
      default: {
        if (!listed.count(st + "ez")) return "";
        static const char* const kPronouns[] = {"le", "la", "les", "moi", "nous", "vous", "en", "y", "lui", "leur"};
        return form(st, {"ez", "e"}, rng) + "-" + kPronouns[rng() % 10];
      }
    }
  }
};

class LingoHunspellOther : public ::testing::TestWithParam<OtherLanguage> {};

// 2,000 words of running text in the language (from a fixed start: words drawn by a Zipf
// law over the shuffled word list, one in twenty with a letter changed,
// capitals after a period, commas and periods; in French an elided article
// before some words that begin with a vowel, and one word in ten an elided
// verb form, a word after QU' or an imperative with its pronoun) checked word
// by word by the verifier over the installed lexicon and by hunspell -l.
// Every word they answer differently is one of the word lists' differences
// or one of the named differences of the French form check; the count of
// each class is printed.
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
  const FrenchForms french(L.elision ? list : std::vector<std::string>{});
  std::vector<std::string> tokens;
  long made = 0;
  bool sentenceStart = true;
  while (tokens.size() < 2000) {
    std::string w = ansi(drawn.next());
    if (w.empty()) continue;
    if (drawn.percent() < 5 && w.size() > 2) {
      const size_t at = 1 + static_cast<size_t>(rng() % (w.size() - 1));
      if (static_cast<unsigned char>(w[at]) < 0x80 && w[at] != '\'' && w[at] != '-')
        w[at] = static_cast<char>('a' + rng() % 26);
    }
    if (L.elision && drawn.percent() < 10) {
      const std::string f = french.make(drawn.percent() % 5, w, rng);
      if (!f.empty()) {
        w = f;
        ++made;
      }
    } else if (L.elision && drawn.percent() < 8 && std::strchr("aeiouh", w[0])) {
      w = (drawn.percent() < 50 ? "l'" : "d'") + w;
    }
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
  // hunspell's answer for each word and each bare word, one a line.
  const auto rejectedBy = [&](const std::vector<std::string>& words, const char* name) {
    const std::string file = inst.root + "/" + name;
    {
      std::ofstream out(file);
      for (const std::string& t : words) out << t << '\n';
    }
    const std::vector<std::string> lines = runLines(std::string("hunspell -d ") + L.hunspell + " -i utf-8 -l < " + file);
    return std::set<std::string>(lines.begin(), lines.end());
  };
  std::vector<std::string> words, bare;
  for (const std::string& t : tokens) {
    words.push_back(strip(t));
    bare.push_back(bareWord(words.back()));
  }
  const std::set<std::string> rejected = rejectedBy(words, "words.txt"), bareRejected = rejectedBy(bare, "bare.txt");

  Classes c;
  long oursRejected = 0;
  std::set<std::string> seen;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& word = words[i];
    const int code = lingo_test::check(ansi(tokens[i]).c_str()).code;
    const bool ours = code == 0, theirs = !rejected.count(word);
    if (!ours) ++oursRejected;
    if (ours == theirs || !seen.insert(word).second) continue;
    const std::string& b = bare[i];
    const std::string prefix = FrenchForms::lower(ansi(elidedPrefix(word)));
    const bool theirsBare = !bareRejected.count(b);
    // What our verifier says of the bare word after N' and L': a verb form
    // passes after N', a plural is refused after L'.
    const auto after = [&](const char* p) {
      lingo_test::check((std::string(p) + ansi(b)).c_str());
      return static_cast<int>(lingState.ver->lastResult);
    };
    if (!ours && (anyIn(leftOut, word) || anyIn(leftOut, b))) ++c.leftOut;
    else if (!ours && !anyIn(listed, word) && !anyIn(listed, b)) ++c.theirListOnly;
    else if (ours && (anyIn(listed, word) || (!theirsBare && anyIn(listed, b)))) ++c.ourListOnly;
    else if (!ours && prefix == "qu'" && after("l'") == -4) ++c.quPlural;
    else if (ours && !prefix.empty() && theirsBare && after("n'") >= 0) ++c.elidedVerb;
    else if (++c.other <= 20)
      ADD_FAILURE() << word << ": ours " << code << ", hunspell " << (theirs ? "accepts" : "rejects");
  }
  std::printf("[ %s ] %zu words (%ld elided verb forms, words after QU' and imperatives), we reject %ld, "
              "hunspell %zu; differing words: left out of a full group %ld, only in hunspell's list %ld, only in "
              "ours %ld, QU' before a plural %ld, an elided verb form hunspell does not elide so %ld, other %ld\n",
              L.base, tokens.size(), made, oursRejected, rejected.size(), c.leftOut, c.theirListOnly, c.ourListOnly,
              c.quPlural, c.elidedVerb, c.other);
  EXPECT_EQ(c.other, 0);
  EXPECT_EQ(c.leftOut, 0);
  if (L.elision) {
    EXPECT_GT(made, 100);
  }
  // The changed letters make rejected words: both checkers find most of them.
  EXPECT_GT(oursRejected, 40);
  EXPECT_GT(static_cast<long>(rejected.size()), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LingoHunspellOther,
    ::testing::Values(OtherLanguage{3, "french", "/usr/share/dict/french", "fr_FR", "wfrench and hunspell-fr", true},
                      OtherLanguage{7, "german", "/usr/share/dict/ngerman", "de_DE", "wngerman and hunspell-de-de",
                                    false}),
    [](const ::testing::TestParamInfo<OtherLanguage>& i) { return std::string(i.param.base); });

}  // namespace hunspell_other_test

namespace hunspell_prose_test {

using hunspell_test::runLines;

// A prose text of the language (the vim tutor that vim-runtime installs),
// the language's number, its word list and hunspell's dictionary.
struct ProseCase {
  const char* name;
  const char* tutor;  // tutor.<xx>.utf-8
  int language;
  const char* list;
  const char* hunspell;
};

class LingoHunspellProse : public ::testing::TestWithParam<ProseCase> {};

// The words of the text, cut at blanks with the punctuation around them taken
// off (a typographic apostrophe read as '), each once, go to the command-line
// checker (bin/korvespell -u) and to hunspell -l alike. Every word only ours
// rejects is one the word list does not hold in any case (a name, a technical
// token, a word the list lacks); one with an apostrophe or a hyphen has a part
// of two letters or more that the list does not hold (or none), so no elided
// or hyphenated form of the language's own words is among them. Both lists of
// differences are printed.
TEST_P(LingoHunspellProse, OnlyWordsTheListLacksAreOursAloneToReject) {
  const ProseCase& P = GetParam();
  const std::string program = KORVE_BUILD_ROOT "/bin/korvespell";
  std::string tutor;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/vim", std::filesystem::directory_options::skip_permission_denied))
    if (std::ifstream(e.path() / "tutor" / P.tutor)) tutor = (e.path() / "tutor" / P.tutor).string();
  if (tutor.empty() || access(program.c_str(), X_OK) || access("/usr/bin/hunspell", X_OK) || !std::ifstream(P.list) ||
      !std::ifstream(std::string("/usr/share/hunspell/") + P.hunspell + ".dic"))
    KORVE_MISSING("needs " << program << ", vim-runtime, hunspell and the " << P.name
                           << " word list and dictionary (scripts/deps.sh --test)");
  std::ifstream in(tutor);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  for (size_t at; (at = text.find("\xE2\x80\x99")) != std::string::npos;) text.replace(at, 3, "'");
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; };
  long count = 0;
  std::set<std::string> words;
  std::istringstream ts(text);
  for (std::string w; ts >> w;) {
    size_t a = 0, b = w.size();
    while (a < b && !letter(w[a])) ++a;
    while (b > a && !letter(w[b - 1])) --b;
    w = w.substr(a, b - a);
    if (w.empty() || !std::all_of(w.begin(), w.end(), [&](char c) { return letter(c) || c == '\'' || c == '-'; }))
      continue;
    ++count;
    words.insert(w);
  }
  ASSERT_GE(count, 4000) << tutor;
  const std::string file = ::testing::TempDir() + "/prose-" + P.name + ".txt";
  {
    std::ofstream out(file);
    for (const std::string& w : words) out << w << '\n';
  }
  const std::vector<std::string> oursList =
      runLines(program + " -l " + std::to_string(P.language) + " -u < " + file);
  const std::vector<std::string> theirsList = runLines(std::string("hunspell -d ") + P.hunspell + " -i utf-8 -l < " + file);
  const std::set<std::string> ours(oursList.begin(), oursList.end()), theirs(theirsList.begin(), theirsList.end());
  // The list's words in small letters (Windows-1252 case rules).
  const auto lower = [](const std::string& u) {
    std::string a = hunspell_test::ansi(u);
    for (char& c : a) c = hunspell_test::lowerOf(c);
    return a;
  };
  std::unordered_set<std::string> listed;
  {
    std::ifstream li(P.list);
    for (std::string w; std::getline(li, w);) listed.insert(lower(w));
  }
  std::string oursOnly, theirsOnly;
  long nOurs = 0, nTheirs = 0;
  for (const std::string& w : ours) {
    if (theirs.count(w)) continue;
    ++nOurs;
    oursOnly += " " + w;
    EXPECT_FALSE(listed.count(lower(w))) << w << ": listed, but only ours rejects it";
    if (w.find_first_of("'-") != std::string::npos) {
      // A form of the language's words: each part of two letters or more
      // listed (an elided article is one letter), and one such part at least.
      int words = 0, unlisted = 0;
      std::string part;
      for (char c : w + "-") {
        if (c == '\'' || c == '-') {
          if (hunspell_test::ansi(part).size() >= 2) {
            ++words;
            unlisted += !listed.count(lower(part));
          }
          part.clear();
        } else {
          part += c;
        }
      }
      EXPECT_TRUE(words == 0 || unlisted > 0) << w << ": an elided or hyphenated form of listed words, and only ours rejects it";
    }
  }
  for (const std::string& w : theirs)
    if (!ours.count(w)) {
      ++nTheirs;
      theirsOnly += " " + w;
    }
  std::printf("[ %s ] %ld words, %zu different; only ours rejects %ld:%s\n[ %s ] only hunspell rejects %ld:%s\n", P.name,
              count, words.size(), nOurs, oursOnly.c_str(), P.name, nTheirs, theirsOnly.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, LingoHunspellProse,
                         ::testing::Values(ProseCase{"french", "tutor.fr.utf-8", 3, "/usr/share/dict/french", "fr_FR"},
                                           ProseCase{"german", "tutor.de.utf-8", 7, "/usr/share/dict/ngerman", "de_DE"}),
                         [](const ::testing::TestParamInfo<ProseCase>& i) { return std::string(i.param.name); });

}  // namespace hunspell_prose_test
