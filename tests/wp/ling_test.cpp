// The linguistic tools on small documents with a fake spelling engine that
// rejects a fixed word list: the command's refusals, the engines' start, the
// error table, the word walk, the list file, the replacement codes, the
// correction dialog's keys, the user dictionaries, hyphenation of a range,
// the thesaurus, reading aloud and the word-list conversion (checked against
// a shell pipeline).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "tests/common/built_names.h"
#include "tests/common/scratch.h"
#include "tests/common/shell_out.h"
#include "tests/wp/block_support.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/ui/ling.h"
#include "wp/model/prefs.h"

namespace ling_test {

// Printable keys are passed as their character codes, so the tests need names just for these
// function and control keys.
enum { F2 = 316, F3 = 317, F4 = 318, F5 = 319, F6 = 320, F8 = 322, ENTER = 749, ESC = 763 };

// ---- the fake engine ----
struct FakeEngine {
  // Compared with the word after its trailing stops and commas are removed, so an entry "om" also
  // rejects "om,".
  std::set<std::string> bad;
  // Holds each text exactly as the caller passed it, in call order and before the fake strips
  // anything, so tests can see what the word walk produced.
  std::vector<std::string> verified;
  // The stripped word of the latest verification. Ignoring, adding a replacement and finding one
  // all act on this word, so they refer to whatever was verified last.
  std::string last;
  std::map<std::string, std::string> changes;
  std::set<std::string> ignored;
  std::vector<std::string> suggestions;
  // Points into the strings of suggestions, so it is rebuilt on each request and goes stale once
  // suggestions changes.
  std::vector<char*> suggestPtrs;
  std::vector<std::string> calls;
  std::vector<std::string> added;  // "dict:word"
  // Nonzero means the engine starts. With 0 the init call is still logged but the ready flag stays
  // unset.
  int initResult = 1, hyInitResult = 1, thInitResult = 1;
  std::map<std::string, std::vector<ThRow>> thes;
  std::vector<std::string> looked;
};
FakeEngine F;
// Outlives the call because fakeVerify returns its address. The next verification overwrites it,
// so a caller must use a result before asking again.
SpellCheckResult fakeResult;

// For "teh." with "teh" in the bad list, verified receives "teh.", last becomes "teh", and the
// result has code -1 with trailing 1. A word that is accepted or ignored leaves the result in its
// cleared state, without a trailing count.
SpellCheckResult* fakeVerify(const char* text) {
  std::string w = text;
  F.verified.push_back(w);
  int trail = 0;
  while (!w.empty() && (w.back() == '.' || w.back() == ',')) w.pop_back(), ++trail;
  F.last = w;
  fakeResult = SpellCheckResult{};
  if (F.bad.count(w) && !F.ignored.count(w)) {
    fakeResult.code = -1;
    fakeResult.trailing = static_cast<uint16_t>(trail);
  }
  return &fakeResult;
}
char** fakeSuggest(int16_t* n) {
  F.suggestPtrs.clear();
  for (std::string& s : F.suggestions) F.suggestPtrs.push_back(s.data());
  // The null entry ends the list for callers that walk it; the count returned through n leaves it
  // out.
  F.suggestPtrs.push_back(nullptr);
  *n = static_cast<int16_t>(F.suggestions.size());
  return F.suggestPtrs.data();
}
// Null tells the caller that no change-all was recorded for the last verified word, which is how
// the check knows it has to ask.
char* fakeFindRepl(char* buffer) {
  auto it = F.changes.find(F.last);
  if (it == F.changes.end()) return nullptr;
  std::strcpy(buffer, it->second.c_str());
  return buffer;
}

// Clears the engine's record, resets the call table and then replaces its entries. The lambdas
// capture nothing and reach their data through the global F, so a test may assign a new FakeEngine
// to F without installing again.
void fakeInstall() {
  F = FakeEngine{};
  wpLingCallsReset();
  WpLingCalls& c = wpLingCalls;
  // The number is stored even when it is refused. The test for following the document relies on
  // this: language 20 gives a failure and still shows up in lingState.language.
  c.setLanguage = [](int l) {
    lingState.language = static_cast<int16_t>(l);
    return l >= 1 && l <= 13 ? 1 : 0;
  };
  // Logs the attempt before looking at the result, so a failed start can be seen in F.calls as
  // well.
  c.scInit = [](const int16_t*) {
    F.calls.push_back("scInit");
    if (F.initResult) lingState.spellReady = 1;
    return F.initResult;
  };
  c.scTerm = [] { F.calls.push_back("scTerm"); lingState.spellReady = 0; };
  // Opening copies the current language into lexLanguage and closing sets it to 0, so the field
  // tells both whether a lexicon is open and for which language.
  c.scOpen = [] { lingState.lexLanguage = lingState.language; return 0; };
  c.scClose = [] { F.calls.push_back("scClose"); lingState.lexLanguage = 0; return 0; };
  c.scVerify = fakeVerify;
  c.scSuggest = fakeSuggest;
  c.scForgetWord = [] {};
  // Adds to the set that fakeVerify consults, so later occurrences of the same word are accepted.
  c.scIgnore = [] { F.ignored.insert(F.last); return 0; };
  c.scAddReplacement = [](const char* r) { F.changes[F.last] = r; return 0; };
  c.scFindReplacement = fakeFindRepl;
  c.scSaveUserDict = [](int) { return 0; };
  c.scAddUserDict = [](const char* n) { F.calls.push_back(std::string("add ") + n); return 0; };
  c.scCreateUserDict = [](const char* n) { F.calls.push_back(std::string("create ") + n); return 1; };
  c.scFindUserDict = [](const char*) { return 1; };
  c.scRemoveUserDict = [](const char* n) { F.calls.push_back(std::string("remove ") + n); return 0; };
  c.scAddWord = [](const char* n, const char* w) { F.added.push_back(std::string(n) + ":" + w); return 0; };
  c.hyInit = [] { F.calls.push_back("hyInit"); if (F.hyInitResult) lingState.hyReady = 1; return F.hyInitResult; };
  c.hyTerm = [] { F.calls.push_back("hyTerm"); lingState.hyReady = 0; };
  c.hyOpen = [](int16_t*, const int16_t*) { lingState.hyLanguage = lingState.language; return 0; };
  c.hyClose = [] { F.calls.push_back("hyClose"); lingState.hyLanguage = 0; };
  c.thInit = [] { F.calls.push_back("thInit"); if (F.thInitResult) lingState.thReady = 1; return F.thInitResult; };
  c.thTerm = [] { lingState.thReady = 0; };
  c.thOpen = [] { lingState.thLanguage = lingState.language; return 0; };
  c.thClose = [] { lingState.thLanguage = 0; };
  // Returns a pointer into the vector stored in F.thes, so the rows stay valid while the map entry
  // is left alone. An unknown word gives null and a count of 0.
  c.thLookup = [](const char* w, int16_t* n) -> ThRow* {
    F.looked.push_back(w);
    auto it = F.thes.find(w);
    if (it == F.thes.end()) {
      *n = 0;
      return nullptr;
    }
    *n = static_cast<int16_t>(it->second.size());
    return it->second.data();
  };
}

// Most texts are just the letter m and the message number, so an expected string shows which
// message was issued, and the format marks show its arguments. A few, such as "chars:" and
// "lines:", are real words because the tests write them in their command ranges.
const std::pair<int, const char*> kTexts[] = {
    {137, "chars:"}, {138, "columns:"}, {140, "lines:"}, {142, ".splc-,"}, {2035, "m2035"},
    {105, "Replace:"}, {106, "m106"}, {109, "Dict:"}, {111, "m111"}, {122, "m122"}, {123, "m123 %d"},
    {124, "m124 %d"}, {125, "m125 %d"}, {126, "m126"}, {127, "m127 %d %d"}, {1004, "m1004"},
    {1018, "m1018 %d"}, {1036, "m1036"}, {1041, " m1041"}, {1042, "m1042 %d"}, {1067, "=udc"}, {1142, "udc"},
    {2002, "m2002"}, {2004, "m2004"}, {2006, "m2006"}, {2007, "m2007"},
    {2022, "m2022 %s"}, {2023, "m2023 %s"}, {2024, "m2024 %s"}, {2078, "m2078"}, {2079, "m2079"},
    {2080, "m2080"}, {2081, "m2081"}, {2082, "m2082"}, {2083, "m2083"}, {2086, "m2086"}, {2087, "m2087"},
    {2093, "m2093"}, {2094, "m2094"}, {2095, "m2095 %s"}, {2117, "m2117 %s"}, {2159, "m2159"},
    {2254, "m2254"}, {35026, "m35026 %s"}, {1174, "Amer"}, {1175, "Brit"}, {1186, "Port"},
};

// Builds a command's parameter bytes with b and t, then run feeds them to the command. Since b and
// t return the fixture, a whole parameter stream can be written as one chain.
class Ling : public WpBlockTest {
 protected:
  // The fake engine is installed first, then spelling is marked as started and requested. Document
  // checks therefore begin with a ready engine whose language, 1, matches the one that line, check
  // and list give the document.
  void SetUp() override {
    WpBlockTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    for (const auto& [n, t] : kTexts) wpTestMessageSet(n, t);
    wpAutoPaginate = 0;
    fakeInstall();
    lingState.spellReady = 1;
    lingState.language = lingState.lexLanguage = 1;
    wpSpellRequested = 1;
    wpSpell = WpSpellState{};
    wpCtx.cx_pref24 = 0;
  }
  // lingState and wpSpell are globals that outlive the fixture, so they are cleared here to keep
  // one test's engine state from reaching the next. The base class is torn down last, in the
  // reverse of the set-up order.
  void TearDown() override {
    lingState.spellReady = lingState.thReady = 0;
    lingState.hyReady = lingState.hyLanguage = 0;
    lingState.language = lingState.lexLanguage = lingState.thLanguage = 0;
    wpSpell = WpSpellState{};
    wpLingCallsReset();
    builtNamesUnbind();
    WpBlockTest::TearDown();
  }

 public:
  Ling& b(int x) {
    stream.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Ling& t(const std::string& s) {
    text(s);
    return *this;
  }
  // Appends the ending 0 before taking the address, because growing the vector may move its bytes.
  // The last message is blanked first, so an empty msg() afterwards means that this command issued
  // none. The stream is emptied for the next chain.
  void run(void (*fn)()) {
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    fn();
    cmdCursor = nullptr;
    stream.clear();
  }
  // The first byte chooses the operation: 0 deletes a user dictionary, 1 hyphenates, 2 opens the
  // thesaurus and 3 checks spelling. For spelling the second byte chooses the dialog with 1, as
  // here, or the list file with 0.
  void check(const std::string& range) {
    if (d) d->dc_lingWordA = 1;
    wpSpell.dictDoc = d;
    b(3).b(1).t(range).run(wpLingCommand);
  }
  void list(const std::string& range, const std::string& file) {
    if (d) d->dc_lingWordA = 1;
    wpSpell.dictDoc = d;
    b(3).b(0).t(range).t(file).run(wpLingCommand);
  }
  std::string msg() { return msgLastText; }
  // Strips each "<fill>" mark, six characters long, so expectations name just the codes a test is
  // about.
  std::string codes(int line) {
    std::string c = wpTestDumpCodes(d, wpTestLine(d, line));
    for (size_t at; (at = c.find("<fill>")) != std::string::npos;) c.erase(at, 6);
    return c;
  }
  // Builds a document of one line and gives it language 1, the same as the engine language set in
  // SetUp.
  void line(const std::string& codes, int cells = 100) {
    doc(fmt(cells) + "pf pe fmt=1 : " + codes + "<eod>\n");
    d->dc_lingWordA = 1;
  }
};

// Queues the keys one at a time because the list is known only at run time; it relies on
// wpTestKeys adding to what is already queued.
void feed(const std::vector<int>& keys) {
  for (int k : keys) wpTestKeys({k});
}

// Drops CR, so files with either line end compare alike. "a\n\nb" gives "a", "" and "b"; a final
// LF adds no empty entry, and a last line without LF is kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out.push_back(cur), cur.clear();
    else cur += c;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// ---- the error table and the command ----------------------------------------------------------

TEST_F(Ling, ErrorTableGivesEachCodeItsThreeMessages) {
  // The columns are hyphenation, thesaurus and spelling, in the order of the table's column
  // numbers 0, 1 and 2.
  struct Row {
    int code, hy, th, sc;
  };
  std::vector<Row> rows;
  // Fills in the default messages for the 25 codes 0 to -24, so the code -n sits at index n. The
  // calls to set below then overwrite the exceptions by that index.
  for (int c = 0; c >= -24; --c) rows.push_back({c, 2024, 2023, 2022});
  auto set = [&](int c, int hy, int th, int sc) { rows[static_cast<size_t>(-c)] = {c, hy, th, sc}; };
  set(-5, 2110, 2095, 2110);
  set(-6, 2111, 2096, 2111);
  for (int c : {-7, -8}) set(c, 2112, 2023, 2112);
  for (int c : {-9, -10}) set(c, 2109, 2023, 2109);
  set(-18, 2105, 2023, 2022);
  for (int c : {-22, -23}) set(c, 2108, 2023, 2022);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(wpLingErrorMsg(r.code, 0), r.hy);
    EXPECT_EQ(wpLingErrorMsg(r.code, 1), r.th);
    EXPECT_EQ(wpLingErrorMsg(r.code, 2), r.sc);
  }
  // Codes on either side of the table, such as 1 and -25, get the messages of code 0.
  for (int c : {1, -25, 300})
    for (int col = 0; col < 3; ++col) EXPECT_EQ(wpLingErrorMsg(c, col), wpLingErrorMsg(0, col)) << c;
  // The message names the engine language; a number outside 1 to 13 shows as digits.
  lingState.language = 2;
  // Code -5 in the thesaurus column is 2095, and language 2 fills the %s with text 1175.
  wpLingError(-5, 1);
  EXPECT_EQ(msg(), "m2095 Brit");
  char name[32];
  // The name's text number is 1173 plus the language here: 13 gives 1186, "Port", as 2 gave 1175
  // above.
  EXPECT_STREQ(wpLingLanguageName(13, name, sizeof name), "Port");
  EXPECT_STREQ(wpLingLanguageName(0, name, sizeof name), "0");
  EXPECT_STREQ(wpLingLanguageName(14, name, sizeof name), "14");
}

// Spelling needs both a started engine and a request for it, so each condition is taken away in
// turn while the other holds.
TEST_F(Ling, CommandRefusesEnginesThatAreNotReady) {
  line("word");
  lingState.spellReady = 0;
  check("chars:l1,0-l1,4");
  EXPECT_EQ(msg(), "m2086");
  lingState.spellReady = 1;
  wpSpellRequested = 0;
  check("chars:l1,0-l1,4");
  EXPECT_EQ(msg(), "m2086");
  // The refusal has to come before the word walk, so the engine must not have seen a single word.
  EXPECT_TRUE(F.verified.empty());
  b(2).t("chars:l1,0-l1,4").run(wpLingCommand);
  EXPECT_EQ(msg(), "m2087");
  // A sub-operation byte above 3 does nothing; the context flags come back.
  wpCtx.cx_ctlWord = 0x1;
  b(7).run(wpLingCommand);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(wpCtx.cx_ctlWord, 0x1);
}

TEST_F(Ling, EnginesStartByTheirBitsAndNameTheLanguageOfAFailure) {
  line("word");
  // Language 2 differs from the language 1 of SetUp, so "Brit" in the messages proves that the
  // restart took the document's language.
  d->dc_lingWordA = 2;
  lingState.spellReady = 0;
  wpSpellRequested = 0;
  F.initResult = F.hyInitResult = F.thInitResult = 0;
  // Bit 0x10 stands for spelling, 0x20 for hyphenation and 0x40 for the thesaurus.
  struct Case {
    int bits;
    const char* message;
    const char* call;
  } cases[] = {{0x10, "m2022 Brit", "scInit"}, {0x20, "m2024 Brit", "hyInit"}, {0x40, "m2023 Brit", "thInit"}};
  for (const Case& c : cases) {
    F.calls.clear();
    msgLastText[0] = 0;
    wpLingEnginesRestart(c.bits);
    EXPECT_EQ(msg(), c.message);
    // Searches the log instead of comparing all of it, because a restart may also log other calls.
    EXPECT_NE(std::find(F.calls.begin(), F.calls.end(), c.call), F.calls.end()) << c.call;
  }
  EXPECT_EQ(wpSpellRequested, 1);  // requested even when the start failed
  // Started engines show in the open bits and stop with the module.
  F.initResult = F.hyInitResult = F.thInitResult = 1;
  // 0x70 is the three engine bits together, 0x10 + 0x20 + 0x40; each then shows as one of the
  // three low bits in the open value, 1 + 2 + 4 = 7.
  wpLingEnginesRestart(0x70);
  EXPECT_EQ(wpLingOpen(), 7);
  EXPECT_EQ(wpCtx.cx_hyphenate, 1);
  wpLingEnginesStopAll();
  EXPECT_EQ(wpLingOpen(), 0);
  // Bit 0 does nothing at all.
  F.calls.clear();
  wpLingEnginesRestart(0);
  EXPECT_TRUE(F.calls.empty());
}

// ---- the word walk ---------------------------------------------------------------------------------

TEST_F(Ling, WordWalkFindsTheWordsAsTheSpellingCheckSeesThem) {
  const std::string seventy(70, 'a');
  // A range's end offset is exclusive: 0 to 6 over "abc defgh" covers "abc de", so the last word
  // is cut to "de". Of three stops one stays with the word, and a run of 70 letters is handed over
  // as 60 and then 10.
  struct Case {
    const char* name;
    std::string notation;
    const char* range;
    std::vector<std::string> words;
  } cases[] = {
      {"decimal number", fmt(100) + "pf pe fmt=1 : 12.50<blank>and<eod>\n", "chars:l1,0-l1,9", {"12.50", "and"}},
      {"three stops", fmt(100) + "pf pe fmt=1 : word...<blank>x<eod>\n", "chars:l1,0-l1,9", {"word.", "x"}},
      {"apostrophe and hyphen", fmt(100) + "pf pe fmt=1 : don't<blank>well-known<eod>\n", "chars:l1,0-l1,16",
       {"don't", "well-known"}},
      {"seventy letters", fmt(100) + "pf pe fmt=1 : " + seventy + "<eod>\n", "chars:l1,0-l1,70",
       {std::string(60, 'a'), std::string(10, 'a')}},
      {"hyphenated at the line end", fmt(100) + "pf shy fmt=1 : hyphen<hyphen><eol>\npe fmt=1 : ation<blank>word<eod>\n",
       "chars:l1,0-l2,10", {"hyphenation", "word"}},
      {"starts inside a word", fmt(100) + "pf pe fmt=1 : abcdef<blank>gh<eod>\n", "chars:l1,2-l1,9", {"cdef", "gh"}},
      {"range ends inside a word", fmt(100) + "pf pe fmt=1 : abc<blank>defgh<eod>\n", "chars:l1,0-l1,6", {"abc", "de"}},
  };
  Scratch s;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc(c.notation);
    F.verified.clear();
    // List mode walks the words without opening a dialog, and with an empty bad list nothing
    // interrupts it. Each case gets a new file name, so no question about an existing file comes
    // up.
    list(c.range, s / ("walk" + std::to_string(++n) + ".txt"));
    EXPECT_EQ(F.verified, c.words);
    EXPECT_EQ(wpCtx.cx_findMarker, 0);
  }
}

// ---- list mode ----------------------------------------------------------------------------------------

// The list is a new text file for people: UTF-8 with LF line ends, so that
// iconv reads the misspelt French word back as the program's characters.
TEST_F(Ling, ListModeWritesEachUnknownWordWithItsPlaceAndASummary) {
  Scratch s;
  line("Teh<blank>cat<blank>sat<blank>om<blank>mat<blank>d<lit 233>veloppment.");
  // The words are in the program's own characters, where é is the single byte E9; in the list file
  // it has to appear as the two bytes C3 A9.
  F.bad = {"Teh", "om", "mat", "d\xE9veloppment"};
  list("chars:l1,0-l1,33", s / "out.txt");
  EXPECT_EQ(msg(), "");
  const std::string bytes = get(s / "out.txt");
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_NE(bytes.find("d\xC3\xA9veloppment\n"), std::string::npos) << bytes;
  const std::string back = s / "back.txt";
  // Converting back both proves that the file is valid UTF-8 and gives bytes that can be compared
  // with the program's one-byte text.
  ASSERT_EQ(std::system(("iconv -f utf-8 -t windows-1252 " + (s / "out.txt") + " > " + back).c_str()), 0);
  const std::vector<std::string> got = lines(get(back));
  // The last number of a place is the word's offset in its line: "Teh cat sat " is 12 cells, so
  // "om" stands at 12. The final stop is missing from the list because the engine reports it as
  // trailing. Six words were checked and four were unknown.
  const std::vector<std::string> want = {"s1.1.1.0    Teh", "s1.1.1.12   om", "s1.1.1.15   mat", "s1.1.1.19   d\xE9veloppment",
                                         "",  "", "m122", "", "m123 6", "m1042 4"};
  EXPECT_EQ(got, want);
  // List mode changes nothing.
  EXPECT_EQ(codes(1), "Teh<blank>cat<blank>sat<blank>om<blank>mat<blank>d<lit 233>veloppment.<eod>");
  // An existing list file is kept when the question is declined.
  ::put(s / "keep.txt", "old");
  F.verified.clear();
  // Answers the question about overwriting. It is asked before the walk begins, which is why no
  // word has been verified afterwards.
  wpTestKeys({'N'});
  list("chars:l1,0-l1,20", s / "keep.txt");
  EXPECT_EQ(get(s / "keep.txt"), "old");
  EXPECT_TRUE(F.verified.empty());
}

TEST_F(Ling, ListModeStopsOnAFailedWrite) {
  line("Teh<blank>cat<blank>om");
  F.bad = {"Teh", "om"};
  // The device already exists, so the overwrite question has to be accepted before any write can
  // fail.
  wpTestKeys({'Y'});
  // On Linux each write to /dev/full fails for lack of space. The failure has to surface at the
  // first unknown word, so "cat" and "om" are never verified. The message shows the file's name
  // without its directory.
  list("chars:l1,0-l1,10", "/dev/full");
  EXPECT_EQ(msg(), "m2117 full");
  EXPECT_EQ(F.verified, std::vector<std::string>({"Teh"}));
}

// ---- replacing ------------------------------------------------------------------------------------------

TEST_F(Ling, ReplacementKeepsTypedTextFromBecomingCodes) {
  // A blank in the typed text becomes a blank code, and the bytes E9 and F0 become literals 233
  // and 240. Stored raw, such bytes could be read as codes of the document.
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"the", "a<blank>the<blank>b<eod>"},
      {"x y", "a<blank>x<blank>y<blank>b<eod>"},
      {"\xe9t\xf0", "a<blank><lit 233>t<lit 240><blank>b<eod>"},
      {"", "a<blank>b<eod>"},  // a deleted word takes the blank after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    line("a<blank>teh<blank>b");
    // Offset 2 is the "t" of "teh", just after "a" and its blank.
    put(1, 2);
    // Finding the word fills wpSpell, and the replacement works on the word found there, so this
    // call must come first.
    ASSERT_TRUE(wpSpellNextWord());
    ASSERT_STREQ(wpSpell.word, "teh");
    EXPECT_EQ(wpSpellReplaceWord(c.text), 1);
    EXPECT_EQ(codes(1), c.expect);
    EXPECT_EQ(d->dc_changed, WP_CHANGED);
  }
  // A replacement whose codes would not fit the build buffer is refused with a beep.
  line("a<blank>teh<blank>b");
  put(1, 2);
  ASSERT_TRUE(wpSpellNextWord());
  // The beep counter keeps running through a test, so the expected value is taken relative to the
  // count before the call.
  const int beeps = wpTestBeeps;
  EXPECT_EQ(wpSpellReplaceWord(std::string(70, '\xe9').c_str()), 0);
  EXPECT_EQ(wpTestBeeps, beeps + 1);
  EXPECT_EQ(codes(1), "a<blank>teh<blank>b<eod>");
}

// The word is joined from two lines, "hyphen" and "ation". After the replacement the first line
// keeps nothing but the forced break, and the whole new word stands at the start of the second.
TEST_F(Ling, ReplacingAHyphenatedWordTurnsItsHyphenIntoAForcedBreak) {
  doc(fmt(100) + "pf shy fmt=1 : hyphen<hyphen><eol>\npe fmt=1 : ation<blank>x<eod>\n");
  ASSERT_TRUE(wpSpellNextWord());
  ASSERT_STREQ(wpSpell.word, "hyphenation");
  wpSpellReplaceWord("word");
  EXPECT_EQ(codes(1), "<softend><eol>");
  EXPECT_EQ(codes(2), "word<blank>x<eod>");
}

// ---- the dialog -------------------------------------------------------------------------------------------

TEST_F(Ling, DialogReplacesDeletesIgnoresAndStops) {
  struct Case {
    const char* name;
    const char* text;
    // Goes into cx_pref24, which turns suggestions on. The engine offers "the" and "ten" in each
    // case, so the setting alone decides whether Enter can take one.
    int suggest;
    std::vector<int> keys;
    const char* expect;
    int beeps;
    const char* message;
  } cases[] = {
      {"typed replacement", "teh<blank>cat", 0, {'t', 'h', 'e', ENTER}, "the<blank>cat<eod>", 0, ""},
      {"enter without a text beeps", "teh<blank>cat", 0, {ENTER, F3, ' '}, "teh<blank>cat<eod>", 1, ""},
      {"enter takes the suggestion", "teh<blank>cat", 1, {ENTER}, "the<blank>cat<eod>", 0, ""},
      {"F8 with suggestions on beeps", "teh<blank>cat", 1, {F8, F3, ' '}, "teh<blank>cat<eod>", 1, ""},
      {"F6 deletes", "a<blank>teh<blank>cat", 0, {F6, ' '}, "a<blank>cat<eod>", 0, ""},
      {"F2 with the word itself", "teh<blank>cat", 0, {'t', 'e', 'h', F2}, "teh<blank>cat<eod>", 0, "m2159"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line(c.text);
    // Drops the words, changes and log of the previous case. The installed calls keep working
    // because they read F afresh.
    F = FakeEngine{};
    F.bad = {"teh"};
    F.suggestions = {"the", "ten"};
    wpCtx.cx_pref24 = static_cast<int16_t>(c.suggest);
    wpTestBeeps = 0;
    wpTestKeysRemove();  // nothing left over from the case before
    wpTestKeysInstall();
    feed(c.keys);
    // The range of 14 is longer than any of the case texts, so one range serves them all.
    check("chars:l1,0-l1,14");
    EXPECT_EQ(codes(1), c.expect);
    EXPECT_EQ(wpTestBeeps, c.beeps);
    if (*c.message) {
      EXPECT_EQ(std::string(msgLastError), c.message);
    }
    // Replacing one word must not record a change-all, and F2 with the word unchanged is refused
    // before anything is recorded.
    EXPECT_TRUE(F.changes.empty());
    // A key left over would mean that the check asked less often than the case expects.
    EXPECT_EQ(wpTestKeysLeft(), 0);
  }
}

TEST_F(Ling, ChangeAllAndIgnoreAllHoldForLaterWords) {
  line("teh<blank>x<blank>teh<blank>y<blank>teh");
  F.bad = {"teh"};
  // Keys for a single question: F2 records "teh" as "the" in F.changes, and the second and third
  // "teh" are replaced through scFindReplacement without asking.
  wpTestKeys({'t', 'h', 'e', F2, ' '});
  check("chars:l1,0-l1,15");
  EXPECT_EQ(codes(1), "the<blank>x<blank>the<blank>y<blank>the<eod>");
  EXPECT_EQ(wpTestKeysLeft(), 0);
  EXPECT_EQ(F.changes["teh"], "the");
  // Ignored: reported once.
  line("teh<blank>x<blank>teh");
  // Without this the change recorded above would replace "teh" again before F4 could be tried.
  F.changes.clear();
  wpTestKeys({F4, ' '});
  check("chars:l1,0-l1,9");
  EXPECT_EQ(codes(1), "teh<blank>x<blank>teh<eod>");
  EXPECT_EQ(wpTestKeysLeft(), 0);
  EXPECT_EQ(F.ignored.count("teh"), 1u);
}

TEST_F(Ling, EscapeAsksAndItsFirstReplyEndsTheCheck) {
  line("teh<blank>cat<blank>dgo");
  F.bad = {"teh", "dgo"};
  // N returns to the dialog for the same word, which is not verified a second time. The two F3
  // keys then skip "teh" and "dgo".
  wpTestKeys({ESC, 'N', F3, F3, ' '});
  check("chars:l1,0-l1,11");
  EXPECT_EQ(F.verified, std::vector<std::string>({"teh", "cat", "dgo"}));
  line("teh<blank>cat<blank>dgo");
  F.verified.clear();
  wpTestKeys({ESC, 'Y'});
  check("chars:l1,0-l1,11");
  EXPECT_EQ(F.verified, std::vector<std::string>({"teh"}));
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

TEST_F(Ling, ProblemLineByVerificationCode) {
  // Codes -30, -31 and -41 share one text, while -19 and -50 have their own. Text 1041 is added
  // when suggestions are on and none were found; its leading blank separates it from text 111.
  struct Case {
    int code, suggest, count;
    const char* text;
  } cases[] = {{-30, 0, 0, "m1038"}, {-31, 0, 0, "m1038"}, {-41, 0, 0, "m1038"}, {-19, 0, 0, "m1039"},
               {-50, 0, 0, "m1040"}, {-1, 0, 0, "m111"},   {-1, 1, 0, "m111 m1041"}, {-1, 1, 2, "m111"}};
  wpTestMessageSet(1038, "m1038");
  wpTestMessageSet(1039, "m1039");
  wpTestMessageSet(1040, "m1040");
  for (const Case& c : cases) {
    char out[200];
    wpSpellProblemText(out, sizeof out, c.code, c.suggest, c.count);
    EXPECT_STREQ(out, c.text) << c.code;
  }
  // The extra text goes only where both fit in 75 characters.
  wpTestMessageSet(111, std::string(70, 'x').c_str());
  char out[200];
  wpSpellProblemText(out, sizeof out, -1, 1, 0);
  EXPECT_EQ(std::string(out), std::string(70, 'x'));
}

// ---- user dictionaries ------------------------------------------------------------------------------------

TEST_F(Ling, UserDictionaryNamesAndSlots) {
  Scratch s;
  line("teh");
  // A sixth name finds no free slot.
  const char* five[] = {"a", "b", "c", "d", "e"};
  // Slots hold the dictionary's name without its extension.
  for (int i = 0; i < 5; ++i) d->dc_opts.op_texts[i] = memStrDup((s / five[i]).c_str());
  std::memset(wpSpell.slots, 0, sizeof wpSpell.slots);
  const std::string sixth = s / "f";
  // The dialog takes the name as typed keys, so the path is turned into one key per character.
  std::vector<int> keys(sixth.begin(), sixth.end());
  keys.push_back(ENTER);
  feed(keys);
  EXPECT_EQ(wpSpellAddToUserDict("teh"), 0);
  EXPECT_EQ(msg(), "m2081");
  // The loop variable is a reference, so memFree gets the address of the slot itself; the null
  // checks below depend on the slots being cleared.
  for (char*& p : d->dc_opts.op_texts) memFree(&p);
  // Declining to make a new one leaves the slots as they were.
  std::memset(wpSpell.slots, 2, sizeof wpSpell.slots);
  const std::string fresh = s / "new";
  keys.assign(fresh.begin(), fresh.end());
  keys.push_back(ENTER);
  keys.push_back('N');
  feed(keys);
  EXPECT_EQ(wpSpellAddToUserDict("teh"), 0);
  for (char* p : d->dc_opts.op_texts) EXPECT_EQ(p, nullptr);
  // Accepting makes it, opens it and adds the word.
  keys.back() = 'Y';
  feed(keys);
  EXPECT_EQ(wpSpellAddToUserDict("teh"), 1);
  ASSERT_NE(d->dc_opts.op_texts[0], nullptr);
  // The word goes to the engine under the name as typed, with its full path and without an
  // extension.
  EXPECT_EQ(F.added, std::vector<std::string>({fresh + ":teh"}));
  EXPECT_EQ(wpSpell.slots[0], 0);
  // Another extension is no user dictionary.
  const std::string other = s / "x.txt";
  keys.assign(other.begin(), other.end());
  keys.push_back(ENTER);
  feed(keys);
  EXPECT_EQ(wpSpellAddToUserDict("teh"), 0);
  EXPECT_EQ(msg(), "m2080");
}

TEST_F(Ling, DeletingAUserDictionary) {
  Scratch s;
  line("x");
  b(0).t(s / "x.txt").run(wpLingCommand);
  EXPECT_EQ(msg(), "m2080");
  b(0).t(s / "nope.udc").run(wpLingCommand);
  std::string upper = s / "nope.udc";
  // The message shows the path in upper case, so the expected text is folded the same way:
  // "nope.udc" becomes "NOPE.UDC".
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  EXPECT_EQ(msg(), "m35026 " + upper);
  // An existing one goes; its slot counts as missing.
  ::put(s / "mine.udc", "word\n");
  // The slot stores "mine" while the command below names "mine.udc"; the two must still be
  // recognised as the same dictionary.
  d->dc_opts.op_texts[1] = memStrDup((s / "mine").c_str());
  // The slot states belong to the document named here, so it is set before slot 1 is marked as
  // present with 0.
  wpSpell.dictDoc = d;
  wpSpell.slots[1] = 0;
  b(0).t(s / "mine.udc").run(wpLingCommand);
  EXPECT_EQ(msg(), "");
  EXPECT_FALSE(std::ifstream(s / "mine.udc").good());
  EXPECT_EQ(wpSpell.slots[1], 1);
  EXPECT_EQ(F.calls.back(), "remove " + (s / "mine.udc"));
}

// ---- hyphenation ------------------------------------------------------------------------------------------

TEST_F(Ling, HyphenatingARangePutsTheSwitchAndTheEnginesBack) {
  doc(fmt(100) + "pf fmt=1 : one<blank>two<blank>\n: three<blank>four<blank>\npe fmt=1 : five<eod>\n");
  d->dc_lingWordA = 1;
  wpCtx.cx_hyphenate = 0;
  // Building the document may already have logged calls, and the reformats are counted below.
  wpTestCalls.clear();
  b(1).t("lines:l1,0-l2,0").run(wpLingCommand);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(wpCtx.cx_hyphenate, 0);
  EXPECT_EQ(lingState.hyReady, 0);  // the document does not hyphenate: closed again
  EXPECT_EQ(std::count(wpTestCalls.begin(), wpTestCalls.end(), "reformat 0"), 2);  // the range, then the rest
  EXPECT_EQ(wpTestLine(d, 2)->ln_flags & LN_PARA_END, 0);
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  EXPECT_EQ(wpCtx.cx_cur.cu_line, wpTestLine(d, 1));
  // An end line that ends its paragraph already gets no second pass.
  wpTestCalls.clear();
  b(1).t("lines:l1,0-l3,0").run(wpLingCommand);
  EXPECT_EQ(std::count(wpTestCalls.begin(), wpTestCalls.end(), "reformat 0"), 1);
  EXPECT_NE(wpTestLine(d, 3)->ln_flags & LN_PARA_END, 0);
  // A character range is refused.
  b(1).t("chars:l1,0-l1,2").run(wpLingCommand);
  EXPECT_EQ(msg(), "m2035");
}

// When the current document changes (load, close, another window or
// document), hyphenation follows its language; only while it is on.
TEST_F(Ling, HyphenationFollowsTheLanguageOfTheCurrentDocument) {
  line("one two");
  lingState.hyReady = 1;
  lingState.hyLanguage = 1;
  // The cases run in order on the same engine state: the third finds language 3 already set by the
  // second. In the last, 20 is outside 1 to 13, so the fake refuses it but still records the
  // number.
  struct Case {
    int hyphenate, docLanguage;
    int language;  // the engines' language afterwards
    std::string message;
  };
  const Case cases[] = {
      {0, 3, 1, ""},       // hyphenation off: nothing changes
      {1, 3, 3, ""},       // on: the document's language is taken
      {1, 3, 3, ""},       // already set: nothing to do
      {1, 20, 20, "m2002"},  // a language the engines refuse
  };
  for (const Case& c : cases) {
    wpCtx.cx_hyphenate = static_cast<int16_t>(c.hyphenate);
    d->dc_lingWordA = static_cast<int16_t>(c.docLanguage);
    msgLastText[0] = 0;
    wpLingFollowDocument();
    EXPECT_EQ(lingState.language, c.language) << c.hyphenate << " " << c.docLanguage;
    EXPECT_EQ(msg(), c.message) << c.hyphenate << " " << c.docLanguage;
  }
  wpCtx.cx_hyphenate = 0;
}

TEST_F(Ling, RowSearchOutsideATableMovesToTheNextRow) {
  doc(wpTestTableDoc);
  put(1, 0);
  EXPECT_EQ(wpTblFindFlaggedLine(LK_BLOCK, 1, 0, 0), 0);
  EXPECT_NE(wpCtx.cx_cur.cu_line->ln_kind & LK_TABLE, 0);
}

// ---- the thesaurus ---------------------------------------------------------------------------------------

TEST_F(Ling, ThesaurusLooksUpChoosesAndReplaces) {
  lingState.thReady = 1;
  // The rows hold bare pointers to these words, so static storage keeps them valid for all
  // lookups.
  static const char* glad[] = {"glad", "cheerful"};
  static const char* close[] = {"happy", "hippy"};
  ThRow meaning{};
  meaning.heading = "glad";
  meaning.mark = 'A';
  meaning.count = 2;
  meaning.words[0] = glad[0];
  meaning.words[1] = glad[1];
  // The row after the meanings is the one F5 shows; with its empty heading, F5 answers with
  // message 2094.
  ThRow extra{};
  extra.heading = "";
  ThRow closeRow{};
  closeRow.heading = "";
  // Mark C makes the rows count as close spellings instead of meanings.
  closeRow.mark = 'C';
  closeRow.count = 2;
  closeRow.words[0] = close[0];
  closeRow.words[1] = close[1];
  F.thes["happy"] = {meaning, extra};
  F.thes["hapy"] = {closeRow};
  // F3 on the meanings with an empty line puts the meaning word in the text.
  line("<blank>happy<blank>day");
  wpTestKeys({F3});
  b(2).t("chars:l1,0-l1,10").run(wpLingCommand);
  EXPECT_EQ(codes(1), "<blank>glad<blank>day<eod>");
  EXPECT_EQ(F.looked, std::vector<std::string>({"happy"}));
  // Enter on a close word looks it up; F6 goes back to the starting word.
  line("hapy");
  F.looked.clear();
  // Enter takes the first close word, "happy", and F6 looks up "hapy" again, which gives the three
  // lookups in that order. Escape leaves the text unchanged.
  wpTestKeys({ENTER, F6, ESC});
  b(2).t("chars:l1,0-l1,4").run(wpLingCommand);
  EXPECT_EQ(F.looked, std::vector<std::string>({"hapy", "happy", "hapy"}));
  EXPECT_EQ(codes(1), "hapy<eod>");
  // An unknown word without close words; F5 with an empty extra row.
  line("zzz");
  b(2).t("chars:l1,0-l1,3").run(wpLingCommand);
  // Read from msgLastError, which run does not blank; each of the two checks here expects a
  // different number, so an old error cannot pass for the new one.
  EXPECT_EQ(std::string(msgLastError), "m2093");
  line("happy");
  wpTestKeys({F5, ESC});
  b(2).t("chars:l1,0-l1,5").run(wpLingCommand);
  EXPECT_EQ(std::string(msgLastError), "m2094");
}

// ---- speech ------------------------------------------------------------------------------------------------

std::vector<std::string> spoken;
int fakeSpeak(TtsDef*, const char* text) {
  spoken.push_back(text);
  return 1;
}
int fakeVoice(TtsDef*, const char* text) {
  spoken.push_back(std::string("[") + text + "]");
  return 1;
}

TEST_F(Ling, ReadingAloudSpeaksInPiecesWithCuesAtFontChanges) {
  TtsDef def{};
  def.kind = 3;
  def.speak = fakeSpeak;
  def.voiceSelect = fakeVoice;
  def.cues = 1;
  static char v1[] = "cue0", v3[] = "cue2";
  def.voiceText[1] = v1;
  def.voiceText[3] = v3;
  // A font leads to its cue in two steps: font 0 picks voice 1, whose text is "cue0", and font 2
  // picks voice 3, whose text is "cue2".
  def.cueVoice[0] = 1;
  def.cueVoice[2] = 3;
  // No voice is current yet, so the first piece of text brings out its font's cue.
  def.voice = -1;
  ttsSlots[0] = &def;
  std::string words;
  // 120 times four letters and a blank makes 600 cells, more than two pieces of at most 250 can
  // hold.
  for (int i = 0; i < 120; ++i) words += "abcd<blank>";
  line(words, 450);
  spoken.clear();
  t("chars:l1,0-l1,600").run([] { wpSpeakRange(); });
  size_t total = 0;
  ASSERT_GE(spoken.size(), 3u);
  EXPECT_EQ(spoken[0], "[cue0]");
  for (size_t i = 1; i < spoken.size(); ++i) {
    EXPECT_LE(spoken[i].size(), 250u);
    // Pieces before the last are well filled and break after a blank, so no word is split. The
    // last one takes whatever remains.
    if (i + 1 < spoken.size()) {
      EXPECT_GT(spoken[i].size(), 200u);
      EXPECT_EQ(spoken[i].back(), ' ');
    }
    total += spoken[i].size();
  }
  EXPECT_EQ(total, 600u);
  // A font change mid-range plays its cue first.
  line("ab<font 2>cd");
  spoken.clear();
  // The first reading left a voice selected; going back to -1 makes "cue0" play again.
  def.voice = -1;
  t("chars:l1,0-l1,4").run([] { wpSpeakRange(); });
  EXPECT_EQ(spoken, std::vector<std::string>({"[cue0]", "ab", "[cue2]", "cd"}));
  // A column block is refused.
  t("columns:l1,0-l1,2").run([] { wpSpeakRange(); });
  EXPECT_EQ(msg(), "m2035");
  // The slot points at a local variable, so it must be cleared before the test returns.
  ttsSlots[0] = nullptr;
}

// ---- word lists ----------------------------------------------------------------------------------------------

TEST_F(Ling, WordListsSortAndDropRepeatsAsTheShellPipelineDoes) {
  Scratch s;
  // The longest word a list keeps has 50 characters, so these two lie on either side of the limit.
  const std::string w50(50, 'q'), w51(51, 'r');
  // Commas are removed and do not separate: "a,b,,c ,d" gives "abc" and "d". A tab stays inside
  // its word, while byte 26 splits like a blank. Its literal is written in two parts because the
  // letters of "beta" would otherwise be read as more hex digits.
  const std::string inputs[] = {
      "word, word\n",
      "b\tc a\r\nb\n",
      "zeta alpha\x1a" "beta\n",
      "",
      "  many   blanks \n\n" + w50 + "\n",
      "a,b,,c ,d\n",
  };
  // With the end mark on, the list would end in byte 26, which the pipeline does not write.
  SysSettings[SET_EOF_MARK] = 0;
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    ::put(s / "w.udc", in);
    t(s / "w").run(wpUdcConvertCmd);
    EXPECT_EQ(msg(), "");
    std::string got = get(s / "w.udc");
    // The list keeps the line ends the file was read with; LF when it had none.
    const size_t lf = in.find('\n');
    // The first LF decides, so the input with "a\r\nb\n" counts as CRLF although its second line
    // ends in a bare LF. The test for lf > 0 guards the look at the byte before it.
    const bool crlf = lf != std::string::npos && lf > 0 && in[lf - 1] == '\r';
    EXPECT_EQ(got.find('\r') != std::string::npos, crlf);
    got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
    ::put(s / "in.txt", in);
    // Does the same job with standard tools: split at blanks and line ends, drop commas, keep
    // lengths 1 to 50, then sort by byte value without repeats. CR is removed from the program's
    // result first, since the pipeline writes none.
    const std::string ref = shellOut("tr '\\r\\n\\032' '   ' < " + (s / "in.txt") +
                                     " | tr -s ' ' '\\n' | tr -d , | awk 'length>=1 && length<=50' | LC_ALL=C sort -u");
    EXPECT_EQ(got, ref);
  }
  // A word of 51 characters is counted; the second reply writes nothing.
  ::put(s / "w.udc", "b a " + w51 + "\n");
  // The N must leave the file byte for byte as it was; with Y below, the long word is dropped and
  // the rest is sorted.
  wpTestKeys({'N'});
  t(s / "w").run(wpUdcConvertCmd);
  EXPECT_EQ(get(s / "w.udc"), "b a " + w51 + "\n");
  wpTestKeys({'Y'});
  t(s / "w").run(wpUdcConvertCmd);
  EXPECT_EQ(lines(get(s / "w.udc")), std::vector<std::string>({"a", "b"}));
  // The end mark setting adds byte 26, also to an empty list.
  SysSettings[SET_EOF_MARK] = 1;
  ::put(s / "w.udc", "");
  t(s / "w").run(wpUdcConvertCmd);
  EXPECT_EQ(get(s / "w.udc"), "\x1a");
  SysSettings[SET_EOF_MARK] = 0;
  // Refusals.
  ::put(s / "big.udc", std::string(65534, 'a'));
  t(s / "big").run(wpUdcConvertCmd);
  EXPECT_EQ(msg(), "m2254");
  EXPECT_EQ(get(s / "big.udc").size(), 65534u);
  t(s / "missing").run(wpUdcConvertCmd);
  EXPECT_EQ(msg(), "m2004");
  // A name of another kind says which files the command takes, and the
  // dictionary of the same stem is left alone; the kind's case does not count.
  wpTestMessageSet(WP_MSG_UDC_KIND, "m2951");
  ::put(s / "w.txt", "b a\n");
  ::put(s / "w.udc", "d c\n");
  t(s / "w.txt").run(wpUdcConvertCmd);
  EXPECT_EQ(msg(), "m2951");
  EXPECT_EQ(get(s / "w.udc"), "d c\n");
  EXPECT_EQ(get(s / "w.txt"), "b a\n");
  // The file on disk is "w.udc", so the upper-case kind must both be accepted and lead to that
  // file.
  t(s / "w.UDC").run(wpUdcConvertCmd);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(lines(get(s / "w.udc")), std::vector<std::string>({"c", "d"}));
}

}  // namespace ling_test
