// A database on a server deleted from the menu, with both server pickers:
// RECORD DELETE SERVER asks for the server (F5 searches: PostgreSQL names
// no servers, so only "[blank]" is listed and the name is typed), the user
// name and password, then browses the server's folders for the database,
// logging on through its own prompts; after the question the database's
// files are gone from the server's catalog and its neighbour stays.
// Headless in the default look and in a terminal (tmux).
#include <gtest/gtest.h>

#include <string>

#include "../db/storage/pg_support.h"
#include "db/storage/dbup.h"
#include "isam/isam.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_kit_server_e2e {

// "/e2e/gone.fdb" and "/e2e/kept.fdb" on the test server.
bool prepare() {
  const PgTestServer& p = pgTestServer();
  int err = 0;
  void* s = isamKitCalls.logon(p.server.c_str(), p.user.c_str(), p.password.c_str(), &err);
  if (!s) return false;
  DbKitField fields[4] = {{"kldel", 0, 8, 1}, {"klpix", 1, 231, 8}, {"kldta", 9, 144, 1}, {"name", 10, 144, 10}};
  DbKitIndex ix[1] = {};
  ix[0].keyLength = 8;
  ix[0].segCount = 1;
  ix[0].segs[0] = {1, 8, 257, 0};
  DbKitDesc d{1, 4, fields, 1, ix};
  bool ok = isamKitCalls.create(s, "/e2e/gone.fdb", "/e2e/gone.fky", &d) == 0 &&
            isamKitCalls.create(s, "/e2e/kept.fdb", "/e2e/kept.fky", &d) == 0;
  isamKitCalls.logoff(s);
  return ok;
}

std::string count(const char* path) {
  return pgTestQuery(("SELECT count(*) FROM kit_files WHERE path = convert_to('" + std::string(path) + "', 'UTF8')").c_str());
}

std::string script(const std::string& folder) {
  const PgTestServer& p = pgTestServer();
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\nr\n{idle}\nd\n{idle}\ns\n{idle}\n" + dump("server") +
         "{F5}\n{idle}\n" + dump("searched") + p.server + "\n{Enter}\n{idle}\n" +
         p.user + "\n{Enter}\n{idle}\n" + p.password + "\n{Enter}\n{idle}\n" +
         // The file picker logs on through its prompts.
         dump("logon") + p.user + "\n{Enter}\n{idle}\n" + p.password + "\n{Enter}\n{idle}\n" + dump("top") +
         "e2e\n{Enter}\n{idle}\n" + dump("folder") + "gone.fdb\n{Enter}\n{idle}\n" + dump("asked") +
         "y\n{idle}\n" + dump("deleted") + "{quit}\n";
}

void checkRun(const E2eDir& dir) {
  const PgTestServer& p = pgTestServer();
  const std::string server = e2eSlurp(dir.file("server.txt"));
  EXPECT_NE(server.find("Look for servers"), std::string::npos) << server;
  const std::string searched = e2eSlurp(dir.file("searched.txt"));
  EXPECT_NE(searched.find("[blank]"), std::string::npos) << searched;
  const std::string logon = e2eSlurp(dir.file("logon.txt"));
  EXPECT_NE(logon.find("User name on " + p.server), std::string::npos) << logon;
  const std::string top = e2eSlurp(dir.file("top.txt"));
  EXPECT_NE(top.find("e2e/"), std::string::npos) << top;
  const std::string folder = e2eSlurp(dir.file("folder.txt"));
  EXPECT_NE(folder.find("gone.fdb"), std::string::npos) << folder;
  EXPECT_NE(folder.find("kept.fdb"), std::string::npos) << folder;
  EXPECT_NE(folder.find("/e2e/"), std::string::npos) << folder;
  const std::string asked = e2eSlurp(dir.file("asked.txt"));
  EXPECT_NE(asked.find("Delete the database /e2e/gone.fdb"), std::string::npos) << asked;
  EXPECT_EQ(count("/e2e/gone.fdb"), "0");
  EXPECT_EQ(count("/e2e/kept.fdb"), "1");
  for (const char* name : {"server", "searched", "logon", "top", "folder", "asked", "deleted"}) {
    const std::string shown = e2eSlurp(dir.file(std::string(name) + ".txt"));
    EXPECT_EQ(shown.find(p.password), std::string::npos) << name;
  }
}

class DataKitServerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    PG_TEST_SERVER_OR_SKIP();
    ASSERT_TRUE(prepare());
    ASSERT_EQ(count("/e2e/gone.fdb"), "1");
  }
};

TEST_F(DataKitServerRun, TheServerPickersFindADatabaseThatIsThenDeletedHeadless) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST_F(DataKitServerRun, TheServerPickersFindADatabaseThatIsThenDeletedInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

}  // namespace data_kit_server_e2e
