// A database on a server deleted from the menu, with both server pickers:
// RECORD DELETE SERVER asks for the server (F5 searches: PostgreSQL names
// no servers, so only "[blank]" is listed and the name is typed), the user
// name and password, then browses the server's folders for the database,
// logging on with the user and password the command was given (no log-on
// prompt of its own); after the question the database's files are gone from
// the server's catalog and its neighbour stays. VIEW STANDARD SERVER asks
// for the password once and writes the server database's standard view here.
// Headless in the default look and in a terminal (tmux).
#include <gtest/gtest.h>

#include <string>

#include "../db/storage/pg_support.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db_support.h"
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
         // The file picker logs on with them: its listing comes at once.
         dump("top") +
         "e2e\n{Enter}\n{idle}\n" + dump("folder") + "gone.fdb\n{Enter}\n{idle}\n" + dump("asked") +
         "y\n{idle}\n" + dump("deleted") + "{quit}\n";
}

void checkRun(const E2eDir& dir) {
  const PgTestServer& p = pgTestServer();
  const std::string server = e2eSlurp(dir.file("server.txt"));
  EXPECT_NE(server.find("Look for servers"), std::string::npos) << server;
  const std::string searched = e2eSlurp(dir.file("searched.txt"));
  EXPECT_NE(searched.find("[blank]"), std::string::npos) << searched;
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
  for (const char* name : {"server", "searched", "top", "folder", "asked", "deleted"}) {
    const std::string shown = e2eSlurp(dir.file(std::string(name) + ".txt"));
    EXPECT_EQ(shown.find(p.password), std::string::npos) << name;
    EXPECT_EQ(shown.find("User name on"), std::string::npos) << name << "\n" << shown;
    EXPECT_EQ(shown.find("Password of"), std::string::npos) << name << "\n" << shown;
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

// VIEW STANDARD SERVER from the menu: the server typed, the user and the
// password given once; the file picker lists the server's folders with that
// log-on, and the command writes the view with it: no prompt asks again.
std::string standardScript(const std::string& folder) {
  const PgTestServer& p = pgTestServer();
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\nv\n{idle}\ns\n{idle}\ns\n{idle}\n" + p.server + "\n{Enter}\n{idle}\n" + dump("user") +
         p.user + "\n{Enter}\n{idle}\n" + dump("password") + p.password + "\n{Enter}\n{idle}\n" + dump("top") +
         "e2e\n{Enter}\n{idle}\n" + dump("folder") + "shown.fdb\n{Enter}\n{idle}\n" + dump("written") + "{quit}\n";
}

void checkStandard(const E2eDir& dir) {
  const PgTestServer& p = pgTestServer();
  int passwordPrompts = 0;
  for (const char* name : {"user", "password", "top", "folder", "written"}) {
    const std::string shown = e2eSlurp(dir.file(std::string(name) + ".txt"));
    SCOPED_TRACE(std::string(name) + "\n" + shown);
    EXPECT_FALSE(shown.empty());
    passwordPrompts += shown.find("Password:") != std::string::npos || shown.find("Password of") != std::string::npos;
    EXPECT_EQ(shown.find("User name on"), std::string::npos);
    EXPECT_EQ(shown.find(p.password), std::string::npos);
  }
  EXPECT_EQ(passwordPrompts, 1);
  EXPECT_NE(e2eSlurp(dir.file("password.txt")).find("Password:"), std::string::npos);
  EXPECT_NE(e2eSlurp(dir.file("folder.txt")).find("shown.fdb"), std::string::npos);
  // The view lies here, under the database's name, and holds no password.
  const std::string view = e2eSlurp(dir.file("shown.vws"));
  EXPECT_FALSE(view.empty()) << e2eSlurp(dir.file("written.txt"));
  EXPECT_EQ(view.find(p.password), std::string::npos);
  EXPECT_NE(view.find("/e2e/shown"), std::string::npos);
}

class DataKitServerStandard : public ::testing::Test {
 protected:
  void SetUp() override {
    PG_TEST_SERVER_OR_SKIP();
    const PgTestServer& p = pgTestServer();
    pgTestQuery("DELETE FROM kit_files WHERE path = convert_to('/e2e/shown.fdb', 'UTF8')");
    DbHandle* h = e2eKitDbCreate("/e2e/shown", {{"CODE", DB_T_TEXT, 6}, {"QTY", DB_T_NUMBER, 8}}, 0, p.server, p.user,
                                 p.password);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(e2eDbFinish(h, true, false));
  }
};

TEST_F(DataKitServerStandard, TheStandardViewOfAServerDatabaseAsksForThePasswordOnceHeadless) {
  E2eDir dir;
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, standardScript(dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  checkStandard(dir);
}

TEST_F(DataKitServerStandard, TheStandardViewOfAServerDatabaseAsksForThePasswordOnceInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  E2eResult r = e2eRunIn(TMUX, 0, dir, {{"KORVE", ""}}, standardScript(dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  checkStandard(dir);
}

}  // namespace data_kit_server_e2e
