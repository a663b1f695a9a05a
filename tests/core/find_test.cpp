// File-name patterns, the stack of open finds over a small folder, the record
// layer and the expression functions over it, and the check of typed folders.
#include "core/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "core/sys.h"
#include "core/timer.h"
#include "file_support.h"

namespace {

// Each message is kept with its text copied into a string, so a test can check number, text and
// order after the call that raised it has returned.
struct FindShown {
  int number;
  std::string arg;
};
std::vector<FindShown> findShown;
// The middle argument is dropped, and a null text is stored as an empty one because a std::string
// must not be built from a null pointer.
void recordMessage(int number, int, const char* arg) { findShown.push_back({number, arg ? arg : ""}); }

int startupOn() { return 1; }

// Every test starts with three files and a folder in a temporary folder, an empty message list and
// the find hooks reset. The names differ in case and extension so that one small set serves both
// wildcard and exact finds.
class Find : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    findHooksReset();
    findShown.clear();
    fileUp.message = recordMessage;
    writeFile(dir / "report.txt", "12345");
    writeFile(dir / "Readme.TXT", "");
    writeFile(dir / "notes.doc", "");
    mkdir((dir / "sub").c_str(), 0777);
  }
  void TearDown() override {
    // mdlast gives 0 once nothing is open, so this empties the stack even when a failed ASSERT
    // left a test with finds still open.
    while (mdlast()) {
    }
    findUserCount = 0;
    findHooksReset();
    // Tests write entries 0 and 5 of this global table, and a leftover folder would change where a
    // later test looks.
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
    FileTest::TearDown();
  }
  // Every name a find over pattern gives, ended again.
  std::set<std::string> walk(const std::string& pattern, int attrib) {
    std::set<std::string> names;
    // A first call that fails leaves nothing on the stack, so this return needs no mdlast.
    if (!mdfirst((dir / pattern).c_str(), attrib)) return names;
    // mdfirst has already put the first match into fileFindRec, so the name is taken before mdnext
    // overwrites it.
    do names.insert(fileFindRec.name);
    while (mdnext());
    EXPECT_EQ(fileStatus, FST_FAIL);
    // Running out of matches does not end the find; without this call it would stay on the stack
    // and upset the depth checks.
    mdlast();
    return names;
  }
};

TEST(Pattern, MatchesNamesByTheWildcardRules) {
  // Used by the last case: many stars and a final "b" that the name never has. A matcher that
  // retried every way of sharing out the letters would practically never finish.
  std::string longName(200, 'a');
  struct {
    const char* name;
    const char* pattern;
    int match;
  } cases[] = {
      {"report.txt", "report", 1},         // a pattern without a dot takes any extension
      {"report.txt", "rep*", 1},           // a final star takes the rest, dots included
      {"report.txt", "*.txt", 1},
      {"report.txt", "*.t?t", 1},
      {"report.txt", "r[a-f]port.txt", 1},
      {"report.txt", "r[f-z]port.txt", 0},
      {"report.txt", "[!a-q]*", 1},
      {"report.txt", "*", 1},
      {"report.txt", "report.", 0},
      {"abc", "abc.", 1},
      {"abc", "abc.*", 1},
      {"abc", "abc", 1},
      {"abc", "abc.?", 0},
      {"a.b.c", "a*.c", 0},                // a star followed by more stops at a dot
      {"a.b.c", "a.*", 1},
      {"README", "readme", 1},             // letters in any case
      {"README", "[r]eadme", 0},           // sets compare exact codes
      {"ab", "ab?", 0},                    // "?" needs a character
      {"a]b", "a[]]b", 1},
      {"a-b", "a[!a-z]b", 1},
      {"a", "a[!x]", 0},                   // a negated set never takes the end
      {"x", "[z-a]", 0},                   // a malformed set fails
      {longName.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*b", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(patMatch(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

// A "]" straight after "[" or "[!" is a member of the set and not its end, so "[]]" is usable. An
// unclosed set, a backward range and an empty pattern are not.
TEST(Pattern, ChecksBracketSets) {
  struct {
    const char* pattern;
    int usable;
  } cases[] = {
      {"", 0}, {"[z-a]", 0}, {"[abc", 0}, {"[a-", 0}, {"[]]", 1}, {"[!]]", 1}, {"[-a]", 1}, {"*.t?t", 1}, {"x[a-c]y[!d]", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(patcheck(c.pattern), c.usable) << c.pattern;
  // Only the presence of a wildcard character counts here, so the unclosed set still answers 1.
  EXPECT_EQ(patHasWild("a[b"), 1);
  EXPECT_EQ(patHasWild("plain.txt"), 0);
}

TEST_F(Find, WalksTheMatchesOfAPatternWithNamesAsOnDisk) {
  EXPECT_EQ(walk("*.txt", 0), (std::set<std::string>{"report.txt", "Readme.TXT"}));
  EXPECT_EQ(walk("*", 0), (std::set<std::string>{"report.txt", "Readme.TXT", "notes.doc"}));
  EXPECT_EQ(walk("*", 1), (std::set<std::string>{"report.txt", "Readme.TXT", "notes.doc", "sub"}));
  // Readme.TXT is left out too, so a find does not hold the set against the capital R on disk,
  // whereas patMatch above does not let "[r]" take "R".
  EXPECT_EQ(walk("[!r]*", 0), (std::set<std::string>{"notes.doc"}));
  EXPECT_EQ(findDepth(), 0);
  EXPECT_TRUE(findShown.empty());
}

TEST_F(Find, FindsOneNameWithoutWildcardsAndFoldersOnlyWhenAsked) {
  ASSERT_EQ(mdfirst((dir / "README.txt").c_str(), 0), 1);
  EXPECT_STREQ(fileFindRec.name, "Readme.TXT");
  EXPECT_EQ(mdnext(), 0);  // such a find has no further match
  EXPECT_EQ(mdlast(), 1);

  EXPECT_EQ(mdfirst((dir / "sub").c_str(), 0), 0);
  EXPECT_EQ(fileStatus, FST_FAIL);
  ASSERT_EQ(mdfirst((dir / "sub").c_str(), 1), 1);
  EXPECT_EQ(fileFindRec.attrib, FIND_FOLDER);
  EXPECT_EQ(mdlast(), 1);
  // Only the find opened with attrib 1 was there to end; the refused one before it had added
  // nothing.
  EXPECT_EQ(mdlast(), 0);
}

TEST_F(Find, FillsTheRecordWithSizeDateAndTime) {
  struct tm tm{};
  // tm counts years from 1900 and months from 0, so this is 4 March 2021, 05:06:59 local time; -1
  // lets mktime work out daylight saving.
  tm.tm_year = 121, tm.tm_mon = 2, tm.tm_mday = 4, tm.tm_hour = 5, tm.tm_min = 6, tm.tm_sec = 59, tm.tm_isdst = -1;
  struct utimbuf t = {mktime(&tm), mktime(&tm)};
  ASSERT_EQ(utime((dir / "report.txt").c_str(), &t), 0);
  sysDateTime = {};
  // An exact name and a wildcard pattern must fill the record alike.
  for (const char* pattern : {"report.txt", "rep*.txt"}) {
    ASSERT_EQ(mdfirst((dir / pattern).c_str(), 0), 1) << pattern;
    EXPECT_EQ(fileFindRec.attrib, 0);
    EXPECT_EQ(fileFindRec.size, 5);
    // Years since 1980, month and day are packed into one number: 41 * 512 + 3 * 32 + 4 = 21092.
    EXPECT_EQ(fileFindRec.date, (2021 - 1980) * 512 + 3 * 32 + 4);
    EXPECT_EQ(fileFindRec.time, 5 * 2048 + 6 * 32);  // seconds dropped
    EXPECT_EQ(sysDateTime.year, 2021);
    EXPECT_EQ(sysDateTime.month, 3);
    EXPECT_EQ(sysDateTime.day, 4);
    mdlast();
  }
}

TEST_F(Find, TheHundredAndFirstNestedFindIsRefused) {
  std::string path = dir / "*.doc";
  for (int i = 0; i < FIND_DEPTH; ++i) ASSERT_EQ(mdfirst(path.c_str(), 0), 1) << i;
  // The stack is full, so this is refused with a message naming the whole path, and the finds
  // already open stay countable and can be ended one by one.
  EXPECT_EQ(mdfirst(path.c_str(), 0), 0);
  ASSERT_EQ(findShown.size(), 1u);
  EXPECT_EQ(findShown[0].number, 34847);
  EXPECT_EQ(findShown[0].arg, path);
  EXPECT_EQ(findDepth(), FIND_DEPTH);
  for (int i = 0; i < FIND_DEPTH; ++i) EXPECT_EQ(mdlast(), 1);
  EXPECT_EQ(mdlast(), 0);
}

TEST_F(Find, AFindInsideAFindLeavesTheOuterWalkWhereItWas) {
  ASSERT_EQ(mdfirst((dir / "*.txt").c_str(), 0), 1);
  // The name is copied now because the inner find reuses the same fileFindRec.
  std::set<std::string> outer = {fileFindRec.name};
  ASSERT_EQ(mdfirst((dir / "*.doc").c_str(), 0), 1);
  EXPECT_STREQ(fileFindRec.name, "notes.doc");
  EXPECT_EQ(mdnext(), 0);
  mdlast();
  // With the inner find ended, mdnext acts on the outer one again. Had the walk started over, the
  // set would hold one name instead of two.
  ASSERT_EQ(mdnext(), 1);
  outer.insert(fileFindRec.name);
  EXPECT_EQ(outer, (std::set<std::string>{"report.txt", "Readme.TXT"}));
  EXPECT_EQ(mdnext(), 0);
  mdlast();
}

TEST_F(Find, FailuresLeaveTheStackAsItWas) {
  EXPECT_EQ(mdfirst((dir / "x[z-a]").c_str(), 0), 0);
  EXPECT_EQ(mdfirst((dir / "none/*.txt").c_str(), 0), 0);
  // The failures above may have left a failing status, so it is cleared to show that the find
  // without a match sets it itself.
  fileStatus = FST_OK;
  EXPECT_EQ(mdfirst((dir / "*.xls").c_str(), 0), 0);
  EXPECT_EQ(fileStatus, FST_FAIL);  // no match: status 3 without a message
  EXPECT_EQ(findDepth(), 0);
  // The bad set gives one message and the missing folder two; the "*.xls" find adds none.
  ASSERT_EQ(findShown.size(), 3u);
  EXPECT_EQ(findShown[0].number, 35144);
  EXPECT_EQ(findShown[0].arg, "x[z-a]");
  EXPECT_EQ(findShown[1].number, 34849);  // the listing, then the find
  EXPECT_EQ(findShown[2].number, 34847);
  EXPECT_EQ(findShown[2].arg, dir / "none/");
}

TEST_F(Find, RecordLayerPutsTheNameFoundIntoThePath) {
  FileRec f;
  fileBuildName((dir / "REP*").c_str(), 3, nullptr, &f);
  ASSERT_EQ(fileExists(&f), 1);
  // The pattern in the path has been replaced by the name as it is on disk, and the find used for
  // it is already ended.
  EXPECT_EQ(std::string(f.path), dir / "report.txt");
  EXPECT_EQ(findDepth(), 0);

  fileBuildName((dir / "sub").c_str(), 3, nullptr, &f);
  EXPECT_EQ(fileExists(&f), 0);  // a folder is no file

  findInstall();
  // The extensions are run together in threes: there is no readme.doc, so "txt" is what finds
  // Readme.TXT.
  EXPECT_NE(fileFindExt((dir / "readme").c_str(), 3, "doctxt", &f), 0);
  EXPECT_EQ(std::string(f.path), dir / "Readme.TXT");
  EXPECT_EQ(fileFindExt((dir / "nothing").c_str(), 3, "doctxt", &f), 0);
  // Puts the hooks back for later tests. The checks since findInstall are EXPECTs, so a failed one
  // still gets here.
  fileExistsHook = fileExistsPlain;
  sysExitHooksReset();
}

TEST_F(Find, ExpressionFunctionsWalkAndEndTheirFinds) {
  writeFile(dir / "a.db", "");
  writeFile(dir / "b.db", "");
  // The pattern below names no folder, so the find looks in the one held in entry 0.
  std::strcpy(fileFolderTable[0], dir.path.c_str());
  StubArg pattern = {STUB_ARG_TEXT, 0, "*.db"};
  StubResult r;
  ASSERT_EQ(fileFindFunction(216, &pattern, 1, &r), 1);
  std::set<std::string> names;
  // Function 216 gave the first name and 217 gives each next one, with an empty text at the end.
  // The limit of five keeps a walk that never ends from hanging the test.
  for (int i = 0; i < 5 && r.text[0]; ++i) {
    names.insert(r.text);
    fileFindFunction(217, nullptr, 0, &r);
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.db", "b.db"}));
  EXPECT_EQ(r.kind, STUB_RESULT_TEXT);
  // The walk has run out, but its find still counts as open until function 218 ends it.
  EXPECT_EQ(findUserCount, 1);
  ASSERT_EQ(fileFindFunction(218, nullptr, 0, &r), 1);
  EXPECT_EQ(r.kind, STUB_RESULT_NUMBER);
  EXPECT_EQ(r.number, 0);
  EXPECT_EQ(findDepth(), 0);

  // Finds left open by procedures are ended by the run-time reset.
  fileFindFunction(216, &pattern, 1, &r);
  fileFindFunction(216, &pattern, 1, &r);
  EXPECT_EQ(findDepth(), 2);
  fileFindCloseAll();
  EXPECT_EQ(findDepth(), 0);
  EXPECT_EQ(findUserCount, 0);

  StubArg none = {STUB_ARG_TEXT, 0, "*.xls"};
  fileFindFunction(216, &none, 1, &r);
  EXPECT_STREQ(r.text, "");
  // A find without a match gives an empty text and is not counted, so there is nothing for 218 to
  // end.
  EXPECT_EQ(findUserCount, 0);
  EXPECT_EQ(fileFindFunction(219, nullptr, 0, &r), 0);
}

TEST_F(Find, ChecksAndNormalisesTypedFolders) {
  // dir.path ends in a slash; this is the same folder without it.
  std::string d = dir.path.substr(0, dir.path.size() - 1);
  char out[FILE_DIR_MAX];
  struct {
    std::string text;
    std::string out;  // empty: refused
  } good[] = {
      {"  " + d + "  ", d + "/"},
      {d + "/", d + "/"},
      {dir / "sub\\", dir / "sub/"},
      {"", ""},
  };
  // Every row is accepted: outer blanks go, a backslash becomes a slash, and the result ends in
  // exactly one slash. An empty text stays empty.
  for (const auto& c : good) {
    EXPECT_EQ(pathCheckDir(c.text.c_str(), out), 1) << c.text;
    EXPECT_EQ(std::string(out), c.out);
  }
  EXPECT_TRUE(findShown.empty());

  EXPECT_EQ(pathCheckDir((dir / "none").c_str(), out), 0);
  EXPECT_STREQ(out, "");
  std::string longText(300, 'x');
  EXPECT_EQ(pathCheckDir(longText.c_str(), out), 0);
  ASSERT_EQ(findShown.size(), 2u);
  EXPECT_EQ(findShown[0].number, 34849);
  EXPECT_EQ(findShown[1].number, 34847);
  // The 300 characters are cut to 30 and three dots in the message.
  EXPECT_EQ(findShown[1].arg, std::string(30, 'x') + "...");

  findHooks.startupPhase = startupOn;  // quiet while start-up runs
  // The folder is still refused; only the message is held back, so the count stays at two.
  EXPECT_EQ(pathCheckDir(longText.c_str(), out), 0);
  EXPECT_EQ(findShown.size(), 2u);
}

TEST_F(Find, SetsTheDataFolder) {
  // Entry 5 is what setdpath falls back on when it is given only blanks.
  std::strcpy(fileFolderTable[5], "start/");
  ASSERT_EQ(setdpath((dir / "sub").c_str()), 1);
  EXPECT_EQ(std::string(fileFolderTable[0]), dir / "sub/");
  ASSERT_EQ(setdpath("  "), 1);
  EXPECT_STREQ(fileFolderTable[0], "start/");
  EXPECT_EQ(setdpath((dir / "none").c_str()), 0);
  // A refused folder leaves the data folder that was set before.
  EXPECT_STREQ(fileFolderTable[0], "start/");
}

}  // namespace
