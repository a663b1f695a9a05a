// The thesaurus on files of our own writer: the adapter's codes, the rows of
// a lookup (meanings, cross-references, the row for another word), display
// case, close keys, the accent variants of language 3, and every headword of
// a file of several blocks found with exactly its meanings.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/msg.h"
#include "lingo/spell.h"
#include "lingo/thes.h"
#include "tests/lingo/lingo_support.h"
#include "tools/thesbuild/theswrite.cpp"
#include "tests/common/need_tool.h"

namespace thesaurus_test {

using lingo_test::LingoInstall;

// Six hand-made entries for the cases the tests name, then 26 * 26 = 676 generated ones, wordaa to
// wordzz. The first word of each meaning becomes the row's heading in a lookup, the others its
// word list. The tests quote these words exactly, so a change here changes the rows they expect.
std::vector<thw::Entry> thesFixture() {
  std::vector<thw::Entry> e = {
      {"happy", {{'A', {"felicitous", "glad", "joyful"}}, {'A', {"well-chosen", "felicitous"}}}},
      {"glad", {{'A', {"happy", "joyful"}}}},
      {"joyful", {{'A', {"happy"}}}},
      {"run", {{'V', {"move", "go"}}, {'N', {"race", "sprint"}}}},
      {"New York", {{'N', {"city", "Big Apple"}}}},
      {"zzz", {{'N', {"sleep"}}}},
  };
  // Enough words for several blocks.
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b) {
      const std::string w = std::string("word") + a + b;
      // Each generated word heads its own single meaning, so a lookup that landed on a
      // neighbouring entry shows a wrong heading.
      e.push_back({w, {{'N', {w, "happy"}}}});
    }
  return e;
}

// The written file together with the entries the writer says it kept; a test compares lookups with
// kept, not with the list it passed in.
struct ThesFile {
  std::vector<uint8_t> bytes;
  std::vector<thw::Entry> kept;
};

// The check is EXPECT and not ASSERT because a fatal assertion needs a function that returns void.
// After a refusal the test goes on with whatever bytes the writer left.
ThesFile thesWrite(const std::vector<thw::Entry>& entries, thw::Options opt) {
  ThesFile f;
  std::string error;
  EXPECT_TRUE(thw::write(entries, opt, &f.bytes, &f.kept, &error)) << error;
  return f;
}

// Each test gets its own installation folder. TearDown runs before the members are destroyed, so
// the thesaurus is ended while that folder still exists.
class Thesaurus : public ::testing::Test {
 protected:
  LingoInstall inst;
  void TearDown() override { saThTerm(); }
  // Puts the file where the program looks for it and opens it. The order matters: the open needs
  // the file on disk, a language and a completed saThInit, and AdapterCodes shows the code
  // returned when each is lacking.
  void install(int language, const ThesFile& f) {
    char base[64];
    // The file's base name comes from the message table by language number; for language 1 it is
    // american, the name AdapterCodes writes out in full.
    msgGetText(LING_MSG_BASE_NAME + language, base, sizeof base);
    std::ofstream out(inst.root + "/dicts/" + base + ".ths", std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    // Closed by hand so that all bytes are on disk before saThOpen reads them; the stream's own
    // destructor would run only at the end of the function.
    out.close();
    ASSERT_EQ(saSetLanguage(language), 1);
    ASSERT_EQ(saThInit(), 1);
    ASSERT_EQ(saThOpen(), 0);
  }
  // The rows as texts: "mark heading: word, word".
  static std::vector<std::string> rows(const char* word, int16_t* count = nullptr) {
    // A count no lookup gives, so a call that leaves the count untouched shows up in the tests
    // that expect 0.
    int16_t n = -99;
    ThRow* r = saThLookup(word, &n);
    if (count) *count = n;
    std::vector<std::string> out;
    if (!r) return out;
    for (int i = 0; i < n; ++i) {
      // A row without words ends at the colon, which is how the row for another word comes out as
      // "X Look up another word:".
      std::string s = std::string(1, r[i].mark) + " " + r[i].heading + ":";
      for (int k = 0; k < r[i].count; ++k) s += std::string(k ? ", " : " ") + r[i].words[k];
      out.push_back(s);
    }
    return out;
  }
};

// Walks through the refusals in the order the open meets them: each step removes one cause, and
// the next code appears. Swapping steps would hide a later code behind an earlier one.
TEST_F(Thesaurus, AdapterCodes) {
  EXPECT_EQ(saThOpen(), -24) << "not ready";
  ASSERT_EQ(saThInit(), 1);
  // A second start is no error and gives the same answer as the first.
  EXPECT_EQ(saThInit(), 1);
  EXPECT_EQ(saThOpen(), -4) << "no language";
  ASSERT_EQ(saSetLanguage(1), 1);
  EXPECT_EQ(saThOpen(), -5) << "no file";
  // The unnamed stream is destroyed at the end of this statement, so the five bytes are written
  // and the file closed before the open below.
  std::ofstream(inst.root + "/dicts/american.ths") << "short";
  EXPECT_EQ(saThOpen(), -6) << "a file that cannot be read";
  thw::Options opt;
  opt.rules = thw::englishRules();
  ThesFile f = thesWrite(thesFixture(), opt);
  // Each case overwrites one header field, given by its byte offset, with a value the open must
  // refuse. Offset 14 is the block count, which EveryHeadwordFound reads back.
  struct Case {
    const char* what;
    int at, value;
  } damaged[] = {{"item width 9", 48, 9}, {"reference width 17", 50, 17}, {"blocks past the file", 14, 9000},
                 {"meaning area past the file", 20, 0x7FFFFFF}, {"alphabet of 41", 12, 41}};
  for (const Case& c : damaged) {
    // A fresh copy for each case, so that only one field is wrong at a time.
    std::vector<uint8_t> b = f.bytes;
    memPutShort(b.data() + c.at, static_cast<int16_t>(c.value));
    // The field at 20 is four bytes wide and 0x7FFFFFF does not fit a short, so the long write
    // replaces the cut value put there just before.
    if (c.at == 20) memPutLong(b.data() + c.at, c.value);
    std::ofstream out(inst.root + "/dicts/american.ths", std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    out.close();
    EXPECT_EQ(saThOpen(), -6) << c.what;
  }
  // The undamaged bytes open at last, which shows that the refusals came from the changed fields
  // and that a failed open does not block a later one.
  std::ofstream out(inst.root + "/dicts/american.ths", std::ios::binary);
  out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
  out.close();
  EXPECT_EQ(saThOpen(), 0);
  // The language number stands in the state only while a file is open; closing sets it back to 0.
  EXPECT_EQ(lingState.thLanguage, 1);
  saThClose();
  EXPECT_EQ(lingState.thLanguage, 0);
}

TEST_F(Thesaurus, RowsOfALookup) {
  thw::Options opt;
  opt.rules = thw::englishRules();
  install(1, thesWrite(thesFixture(), opt));
  const std::string other = "X Look up another word:";
  // The query's case carries over to the row, but lower case leaves stored capitals alone, as in
  // Big Apple. For felicitous, happy's first meaning (felicitous, glad, joyful) is used with happy
  // put in place of the query. A meaning of one word, such as joyful's, repeats that word as
  // heading and as list.
  struct Case {
    const char* word;
    std::vector<std::string> want;
  } cases[] = {
      {"happy", {"A felicitous: glad, joyful", "A well-chosen: felicitous", other}},
      {"HAPPY", {"A FELICITOUS: GLAD, JOYFUL", "A WELL-CHOSEN: FELICITOUS", other}},
      {"Happy", {"A Felicitous: Glad, Joyful", "A Well-chosen: Felicitous", other}},
      // A word without an entry: the meaning naming it, the headword in its place.
      {"felicitous", {"A happy: glad, joyful", other}},
      {"well-chosen", {"A happy: felicitous", other}},
      {"well-Chosen", {"A Happy: Felicitous", other}},
      {"joyful", {"A happy: happy", other}},
      {"run", {"V move: go", "N race: sprint", other}},
      {"new york", {"N city: Big Apple", other}},
      // Close keys: one group marked 'C', no row for another word.
      {"runs", {"C close key(s): run"}},
      {"happily", {"C close key(s): happy"}},
      {"Happier", {"C close key(s): Happy"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.word), c.want) << c.word;
  int16_t n = 0;
  EXPECT_TRUE(rows("qwxyzzy", &n).empty());
  EXPECT_EQ(n, 0) << "absent, no close key";
  EXPECT_TRUE(rows("zzzzzz", &n).empty()) << "beyond every headword";
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(rows("zzz", &n).empty()) << "the stop word is never looked up";
  EXPECT_TRUE(rows("ha3ppy", &n).empty()) << "a digit among letters";
  // Reads the pattern left by the latest query, so this line must directly follow the lookup of
  // ha3ppy.
  EXPECT_EQ(thState()->forms.casePattern, TH_PATTERN_BAD);
}

// Every headword with an entry gives exactly its meanings and words, the
// first word of every block included (its key equals the block's key).
TEST_F(Thesaurus, EveryHeadwordFound) {
  thw::Options opt;
  // Small blocks spread the fixture over more than five of them, so that the search has to choose
  // between blocks and not just within one.
  opt.blockSize = 200;
  ThesFile f = thesWrite(thesFixture(), opt);
  install(1, f);
  ASSERT_GT(memGetShort(f.bytes.data() + 14), 5) << "several blocks";
  for (const thw::Entry& e : f.kept) {
    if (e.head == "zzz") continue;  // the stop word is never looked up
    int16_t n = 0;
    ThRow* r = saThLookup(e.head.c_str(), &n);
    ASSERT_NE(r, nullptr) << e.head;
    // One row for each meaning plus the closing row for another word.
    ASSERT_EQ(n, static_cast<int>(e.meanings.size()) + 1) << e.head;
    for (size_t m = 0; m < e.meanings.size(); ++m) {
      const auto& words = e.meanings[m].words;
      std::string got = r[m].heading, want = words[0];
      // With a single word the row repeats the heading in its list, so the list is skipped.
      // Otherwise both sides have the same form: for glad, "happy|joyful".
      for (int k = 0; k < r[m].count && words.size() > 1; ++k) got += std::string("|") + r[m].words[k];
      for (size_t k = 1; k < words.size(); ++k) want += "|" + words[k];
      // Both sides are lowered because the display follows the query's case: the headword New York
      // is itself typed with capitals and so changes the case of its words.
      for (char& ch : want) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (char& ch : got) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(got, want) << e.head;
      EXPECT_EQ(r[m].mark, e.meanings[m].mark) << e.head;
    }
  }
}

TEST_F(Thesaurus, CloseKeysOnceAndAtMostSixteen) {
  thw::Options opt;
  opt.rules = {{"s", "", 0, 0}, {"s", "", 0, 0}};  // the same key twice
  // Twenty rules that turn a leading qqq into worda to wordt. The query qqqa thus yields wordaa,
  // wordba and so on, all in the fixture; the list must stop at the sixteenth, wordpa, and keep
  // the order of the rules.
  for (char c = 'a'; c <= 't'; ++c) opt.rules.push_back({"qqq", std::string("word") + c, 1, 0});
  install(1, thesWrite(thesFixture(), opt));
  EXPECT_EQ(rows("runs"), (std::vector<std::string>{"C close key(s): run"}));
  int16_t n = 0;
  ThRow* r = saThLookup("qqqa", &n);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(r[0].mark, 'C');
  EXPECT_EQ(r[0].count, 16);
  EXPECT_STREQ(r[0].words[0], "wordaa");
  EXPECT_STREQ(r[0].words[15], "wordpa");
}

// Language 3: a capitalised word whose first letter is stored with an accent
// is found through the accent variants.
TEST_F(Thesaurus, AccentVariantsOfLanguage3) {
  thw::Options opt;
  opt.language = 3;
  // The headword is stored in code page 850, where 0x82 is e acute, while the query below is typed
  // in Windows-1252, where the capital is 0xC9. Both that query and the plain Elan must reach this
  // entry.
  install(3, thesWrite({{"\x82lan", {{'N', {"vigueur", "allant"}}}}, {"vigueur", {{'N', {"force"}}}}}, opt));
  EXPECT_EQ(rows("Elan"), (std::vector<std::string>{"N Vigueur: Allant", "X Look up another word:"}));
  EXPECT_EQ(rows("\xC9lan"), rows("Elan")) << "typed with its accent";
}

// The build's US English thesaurus against mythes-en-us: the builder's
// listing is a sub-list of th_en_US_v2.dat (annotations and antonyms taken
// off), and every kept headword looks up to exactly its listed meanings.
namespace {
// One meaning line: its first field, such as (noun), and the words after it.
struct ThesMythes {
  std::string pos;
  std::vector<std::string> words;
};
// Reads both the source and the listing, which share one layout: a line "head|n" followed by n
// lines "pos|word|word". With strip set, antonyms and fields with a slash are dropped and a
// closing note in brackets is cut off; the listing is read as it stands.
std::map<std::string, std::vector<ThesMythes>> thesReadMythes(const std::string& path, bool strip) {
  std::map<std::string, std::vector<ThesMythes>> m;
  std::ifstream in(path);
  std::string line;
  // The first line names the character set and holds no entry.
  std::getline(in, line);
  while (std::getline(in, line)) {
    const size_t bar = line.rfind('|');
    if (bar == std::string::npos) continue;
    const std::string head = line.substr(0, bar);
    const int n = std::atoi(line.c_str() + bar + 1);
    // A headword that occurs twice gathers the meanings of both places in one list.
    std::vector<ThesMythes>& list = m[head];
    // The count is tested before the read, so the loop does not swallow the next headword's line.
    // A count that is no number reads as 0 and gives no meanings.
    for (int i = 0; i < n && std::getline(in, line); ++i) {
      ThesMythes t;
      size_t a = 0;
      bool first = true;
      for (;;) {
        const size_t b = line.find('|', a);
        std::string f = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
        if (first) {
          t.pos = f;
          first = false;
        } else if (!strip || (f.find("(antonym)") == std::string::npos && f.find('/') == std::string::npos)) {
          // "felid (generic term)" becomes "felid"; the cut starts at the first " (" and is made
          // only when the field ends with a bracket.
          const size_t paren = f.find(" (");
          if (strip && paren != std::string::npos && f.back() == ')') f.erase(paren);
          t.words.push_back(f);
        }
        if (b == std::string::npos) break;
        a = b + 1;
      }
      list.push_back(t);
    }
  }
  return m;
}
// True when small can be made from big by leaving words out, order kept: {a, c} fits {a, b, c},
// {c, a} does not. An empty small always fits.
bool thesSubsequence(const std::vector<std::string>& small, const std::vector<std::string>& big) {
  size_t j = 0;
  for (const std::string& w : small) {
    while (j < big.size() && big[j] != w) ++j;
    if (j == big.size()) return false;
    // Steps past the match, so a word listed twice must also stand twice in big.
    ++j;
  }
  return true;
}
std::string thesLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
bool thesAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

TEST_F(Thesaurus, AmericanAgainstMythes) {
  const std::string ths = KORVE_BUILD_ROOT "/dicts/american.ths";
  const std::string listing = KORVE_BUILD_ROOT "/resources/american-ths-listing.txt";
  const std::string source = "/usr/share/mythes/th_en_US_v2.dat";
  if (!std::filesystem::exists(ths) || !std::filesystem::exists(listing) || !std::filesystem::exists(source))
    KORVE_MISSING("needs mythes-en-us and the build's american.ths");
  const auto mythes = thesReadMythes(source, true);
  const auto kept = thesReadMythes(listing, false);
  // Guards the loops below, which would pass without checking anything on an empty listing.
  EXPECT_GT(kept.size(), 30000u);
  for (const auto& [head, meanings] : kept) {
    auto it = mythes.find(head);
    ASSERT_NE(it, mythes.end()) << head;
    // Runs on over all meanings of the headword and never goes back, so the kept meanings must
    // follow the source's order and no source meaning can serve twice.
    size_t j = 0;
    for (const ThesMythes& m : meanings) {
      while (j < it->second.size() &&
             !(it->second[j].pos == m.pos && thesSubsequence(m.words, it->second[j].words)))
        ++j;
      ASSERT_LT(j, it->second.size()) << head << ": a meaning not in the source, or out of order";
      ++j;
    }
  }
  std::filesystem::copy_file(ths, inst.root + "/dicts/american.ths");
  ASSERT_EQ(saSetLanguage(1), 1);
  ASSERT_EQ(saThInit(), 1);
  ASSERT_EQ(saThOpen(), 0);
  long looked = 0, differ = 0;
  for (const auto& [head, meanings] : kept) {
    // Headwords typed with a period are stored with it shown, so a query
    // (whose period is a separator) does not reach them.
    if (!thesAscii(head) || thesLower(head) == "zzz" || head.find('.') != std::string::npos) continue;
    int16_t n = 0;
    ThRow* r = saThLookup(head.c_str(), &n);
    ++looked;
    // A null result ends the comparison here; the later steps read r only while same holds.
    bool same = r && n == static_cast<int>(meanings.size()) + 1;
    for (size_t m = 0; same && m < meanings.size(); ++m) {
      const auto& w = meanings[m].words;
      // The source's word class maps to the row's mark; a class other than the three named must
      // come out as Z.
      same = thesLower(r[m].heading) == thesLower(w[0]) &&
             r[m].mark == (meanings[m].pos == "(adj)" ? 'A' : meanings[m].pos == "(noun)" ? 'N'
                                                          : meanings[m].pos == "(verb)" ? 'V' : 'Z') &&
             (w.size() == 1 ? r[m].count == 1 : r[m].count == static_cast<int>(w.size()) - 1);
      // Shifted by one because the meaning's first word is the row's heading.
      for (size_t k = 1; same && k < w.size(); ++k) same = thesLower(r[m].words[k - 1]) == thesLower(w[k]);
      // All-lower-case entries compare exactly.
      if (same && thesLower(head) == head && head.find(' ') == std::string::npos && thesLower(w[0]) == w[0])
        same = std::string(r[m].heading) == w[0] || r[m].heading == std::string(w[0]);
    }
    // Every difference is counted, but only the first ten are printed.
    if (!same && ++differ <= 10) {
      std::string got;
      for (int i = 0; r && i < n; ++i) {
        got += std::string(" [") + r[i].heading;
        for (int k = 0; k < r[i].count; ++k) got += std::string("|") + r[i].words[k];
        got += "]";
      }
      ADD_FAILURE() << head << ":" << got;
    }
  }
  EXPECT_GT(looked, 30000);
  EXPECT_EQ(differ, 0);
  // All capitals: every result in capitals.
  for (const char* w : {"HAPPY", "RUN", "HOUSE", "QUICK"}) {
    int16_t n = 0;
    ThRow* r = saThLookup(w, &n);
    ASSERT_NE(r, nullptr) << w;
    // Stops before the last row, the one for another word, whose text is not in capitals.
    for (int i = 0; i + 1 < n; ++i)
      for (int k = 0; k < r[i].count; ++k)
        for (const char* c = r[i].words[k]; *c; ++c) EXPECT_FALSE(*c >= 'a' && *c <= 'z') << w << ": " << r[i].words[k];
  }
  // Unknown words: at most 16 close keys, each a headword, none twice.
  for (const char* w : {"happinesses", "unrunning", "quickliest", "houseses", "rereading"}) {
    int16_t n = 0;
    ThRow* r = saThLookup(w, &n);
    // Having no close key at all is accepted; the limits apply only when a row comes back.
    if (!r) continue;
    ASSERT_EQ(n, 1) << w;
    EXPECT_EQ(r[0].mark, 'C');
    EXPECT_LE(r[0].count, 16);
    std::set<std::string> seen;
    std::vector<std::string> keys;
    // Copied out first, because the loop below makes new lookups and must not depend on r staying
    // valid through them.
    for (int k = 0; k < r[0].count; ++k) keys.push_back(r[0].words[k]);
    for (const std::string& k : keys) {
      EXPECT_TRUE(seen.insert(k).second) << w << ": " << k << " twice";
      int16_t m = 0;
      EXPECT_NE(saThLookup(k.c_str(), &m), nullptr) << w << ": " << k;
    }
  }
}

}  // namespace thesaurus_test
