// The server pickers typed on a headless screen against a fake kit: the
// search (answers listed once, the pause after an empty answer, the end at
// the search time), the choices of the server list ("[blank]", an entry, a
// typed name, Escape), the file picker's walk through folders (the parent
// at the top, a wildcard returned as typed, a folder typed by name, a
// server that lists nothing), and the listing reader's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../common/test_clock.h"
#include "db/commands/dbparams.h"
#include "db/commands/dbsrvpick.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "screen_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"

namespace dbsrvpick_test {

enum : int { F5 = 319, DOWN = 336, RIGHT = 333, ENTER = 749, ESC = 763 };

// The fake kit: a script of search answers ("" after it), each taking a
// tenth of a second, and a server whose catalog holds files by path.
struct FakeKit {
  static inline std::vector<std::pair<std::string, int>> answers;  // text, complete
  static inline size_t next;
  static inline int searches;
  static inline int listing = 1;  // the server answers the listing question
  static inline std::set<std::string> files;
  static inline std::vector<std::string> logons;  // "user/password" of each
  static inline int session = 1;

  static void* logon(const char*, const char* user, const char* password, int* err) {
    logons.push_back(std::string(user) + "/" + password);
    *err = 0;
    return &session;
  }
  static void logoff(void*) {}
  static int search(int, char* out, int size) {
    ++searches;
    TestClock::advance(100);
    out[0] = '\0';
    if (next >= answers.size()) return 0;
    const auto& a = answers[next++];
    std::snprintf(out, static_cast<size_t>(size), "%s", a.first.c_str());
    return a.second;
  }
  // The catalog's folders: a listing, a folder check, the listing question.
  static int dir(void*, const char* request, char* out, int size) {
    if (std::strcmp(request, DB_KIT_DIR_QUESTION) == 0) return listing ? DB_KIT_LISTING : 0;
    if (request[0] == DB_KIT_DIR_CHECK) {
      std::string f = request + 1;
      if (f.back() != '/') f += '/';
      for (const std::string& p : files)
        if (p.compare(0, f.size(), f) == 0) return 0;
      return DB_KIT_NOT_FOUND;
    }
    const char* sep = std::strchr(request, DB_KIT_DIR_LIST);
    std::string folder = sep[1] ? sep + 1 : "/";
    if (folder.back() != '/') folder += '/';
    std::string ext = std::string(request, sep).substr(1);  // ".fdb"
    std::string body = std::string(1, DB_KIT_DIR_LIST) + folder + '\0';
    std::set<std::string> subs;
    std::vector<std::string> names;
    for (const std::string& p : files) {
      if (p.compare(0, folder.size(), folder) != 0) continue;
      std::string rest = p.substr(folder.size());
      size_t slash = rest.find('/');
      if (slash != std::string::npos) subs.insert(rest.substr(0, slash + 1));
      else if (rest.size() > ext.size() && rest.compare(rest.size() - ext.size(), ext.size(), ext) == 0)
        names.push_back(rest);
    }
    for (const std::string& s : subs) body += s + '\0';
    for (const std::string& n : names) body += n + '\0';
    body += '\0';
    if (static_cast<int>(body.size()) > size) return static_cast<int>(body.size());
    std::memcpy(out, body.data(), body.size());
    return 0;
  }
};

class ServerPickers : public DbScreenTest {
 protected:
  DbKitCalls savedKit{};
  DbKitUp savedUp{};
  void SetUp() override {
    DbScreenTest::SetUp();
    savedKit = dbKit;
    savedUp = fcUp;
    dbKit.logon = FakeKit::logon;
    dbKit.logoff = FakeKit::logoff;
    dbKit.serverSearch = FakeKit::search;
    dbKit.serverDir = FakeKit::dir;
    fcUp.settings = [] { return DbKitSettings{0, "", 0, ""}; };
    fcBridgeReset();
    FakeKit::answers.clear();
    FakeKit::next = 0;
    FakeKit::searches = 0;
    FakeKit::listing = 1;
    FakeKit::files = {"/kits/a.fdb", "/kits/b.fdb", "/kits/notes.txt", "/kits/sub/c.fdb", "/top.fdb"};
    FakeKit::logons.clear();
    dbServerSeconds = 5;
    std::snprintf(dbServerChoice, sizeof dbServerChoice, "%s", "db1");
    std::snprintf(dbServerUser, sizeof dbServerUser, "%s", "ann");
    std::snprintf(dbServerPassword, sizeof dbServerPassword, "%s", "pw");
  }
  void TearDown() override {
    fcBridgeReset();
    dbKit = savedKit;
    fcUp = savedUp;
    dbServerSeconds = 0;
    DbScreenTest::TearDown();
  }
  static void typeText(const std::string& s) {
    for (char c : s) feed(static_cast<unsigned char>(c));
  }
};

TEST_F(ServerPickers, ASearchListsEachServerOnceAndEndsWhenTheKitSaysSo) {
  TestClock clock;
  FakeKit::answers = {{"alpha|10.0.0.1|extra", 0}, {"", 0}, {"beta|10.0.0.2|", 0}, {"alpha|10.0.0.1|", 0},
                      {"gamma", 1}, {"delta|x|", 0}};
  feed(F5);
  feed(ENTER);  // the list's first entry: no server
  dbServerPick();
  const std::vector<std::string> want = {"[blank]", "alpha@10.0.0.1", "beta@10.0.0.2", "gamma"};
  EXPECT_EQ(dbServerList(), want);
  EXPECT_EQ(FakeKit::searches, 5);  // nothing asked after the complete answer
  EXPECT_EQ(TestClock::sleeps, 1);  // one pause, after the empty answer
  EXPECT_STREQ(dbServerChoice, "");
  EXPECT_STREQ(superReplyText(), "");
  EXPECT_NE(keyCurrent, ESC);
}

TEST_F(ServerPickers, ASearchWithoutAnswersPausesUntilItsTimeHasPassed) {
  TestClock clock;
  dbServerSeconds = 2;
  feed(F5);
  feed(ESC);
  dbServerPick();
  EXPECT_EQ(dbServerList(), std::vector<std::string>{"[blank]"});
  EXPECT_GE(TestClock::nowMs, 2000u);
  EXPECT_LT(TestClock::nowMs, 2200u);
  EXPECT_GT(TestClock::sleeps, 0);
  EXPECT_EQ(FakeKit::searches, TestClock::sleeps);  // a pause after every empty answer
  EXPECT_EQ(keyCurrent, ESC);
}

TEST_F(ServerPickers, TheChoiceIsAnEntryATypedNameOrNothing) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* choice;
    bool escaped;
  } cases[] = {
      {"typed without a list", {'h', 'o', 's', 't', ':', '5', '4', '3', '2', ENTER}, "host:5432", false},
      {"Escape", {'h', ESC}, "", true},
      {"an entry", {F5, RIGHT, ENTER}, "alpha@10.0.0.1", false},
      {"[blank]", {F5, ENTER}, "", false},
      {"typed over the list", {F5, 'x', 'y', ENTER}, "xy", false},
      {"Escape in the list", {F5, RIGHT, ESC}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestClock clock;
    FakeKit::answers = {{"alpha|10.0.0.1|", 0}, {"beta|10.0.0.2|", 1}};
    FakeKit::next = 0;
    for (int k : c.keys) feed(k);
    dbServerPick();
    EXPECT_STREQ(dbServerChoice, c.choice);
    EXPECT_STREQ(superReplyText(), c.choice);
    EXPECT_EQ(keyCurrent == ESC, c.escaped);
  }
}

TEST_F(ServerPickers, TheFilePickerWalksTheFoldersOfTheServer) {
  struct Case {
    const char* what;
    int listing;
    std::string keys;  // '\r' Enter, '\x1b' Escape, '>' Right
    const char* result;
  } cases[] = {
      // The first entry at the top is the folder "kits/": it is opened, and
      // its third entry (after "sub/" and "a.fdb") is taken.
      {"a folder, then a file", 1, "\r>>\r", "/kits/b.fdb"},
      {"the parent at the top stays there", 1, "../\rtop.fdb\r", "/top.fdb"},
      {"into a folder and up again", 1, "kits\r../\rtop.fdb\r", "/top.fdb"},
      {"a wildcard as typed", 1, "kits/*.fdb\r", "kits/*.fdb"},
      {"a folder by its path", 1, "/kits/sub\rc.fdb\r", "/kits/sub/c.fdb"},
      {"Escape", 1, "\x1b", ""},
      {"no listing: the typed name", 0, "new.fdb\r", "/new.fdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKit::listing = c.listing;
    for (char k : c.keys) feed(k == '\r' ? int{ENTER} : k == '\x1b' ? int{ESC} : k == '>' ? int{RIGHT} : int{k});
    dbServerFilePick("$fdb:Databases");
    EXPECT_STREQ(superReplyText(), c.result);
    EXPECT_EQ(keyCurrent == ESC, c.result[0] == '\0');
  }
  // Every request logged on with the caller's user name and password.
  ASSERT_FALSE(FakeKit::logons.empty());
  for (const std::string& l : FakeKit::logons) EXPECT_EQ(l, "ann/pw");
}

// From the command menu the picker logs on with the user and password the
// command was given (none given: those held), and keeps none of the
// command's after: the log-on held before (a procedure's) is back.
TEST_F(ServerPickers, TheMenusFilePickerLogsOnWithTheCommandsUserAndPassword) {
  struct Case {
    const char* user;
    const char* password;
    const char* logon;
  } cases[] = {{"bob", "secret", "bob/secret"}, {nullptr, nullptr, "ann/pw"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logon);
    FakeKit::logons.clear();
    FakeKit::listing = 1;
    std::snprintf(dbServerUser, sizeof dbServerUser, "%s", "ann");
    std::snprintf(dbServerPassword, sizeof dbServerPassword, "%s", "pw");
    for (char k : std::string("top.fdb\r")) feed(k == '\r' ? int{ENTER} : int{k});
    dbServerFilePickLogon("$fdb:Databases", c.user, c.password);
    EXPECT_STREQ(superReplyText(), "/top.fdb");
    ASSERT_FALSE(FakeKit::logons.empty());
    for (const std::string& l : FakeKit::logons) EXPECT_EQ(l, c.logon);
    EXPECT_STREQ(dbServerUser, "ann");
    EXPECT_STREQ(dbServerPassword, "pw");
  }
}

TEST_F(ServerPickers, AListingIsReadWithinItsLengthAndCutAtTheTable) {
  struct Case {
    const char* what;
    std::string buf;
    const char* folder;
    std::vector<std::string> entries;
  } cases[] = {
      {"whole", std::string("\x02/k/\0sub/\0a.fdb\0\0", 18), "/k/", {"sub/", "a.fdb"}},
      {"no end mark", std::string("\x02/k/\0a.fdb\0b.f", 14), "/k/", {"a.fdb"}},
      {"nothing", std::string(), "", {}},
      {"a second folder entry is not the folder", std::string("\x02/a/\0\x02/b/\0x\0\0", 12), "/a/", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder;
    std::vector<std::string> entries;
    EXPECT_EQ(dbServerListingRead(c.buf.data(), static_cast<int>(c.buf.size()), &folder, &entries), 0);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(entries, c.entries);
  }
  std::string many;
  for (int i = 0; i < DB_SERVER_FILES_MAX + 5; ++i) many += "f" + std::to_string(i) + '\0';
  std::vector<std::string> entries;
  EXPECT_EQ(dbServerListingRead(many.data(), static_cast<int>(many.size()), nullptr, &entries), 1);
  EXPECT_EQ(entries.size(), static_cast<size_t>(DB_SERVER_FILES_MAX));
}

}  // namespace dbsrvpick_test
