// The main menu from outside: the title row at the first idle, the leave
// command, F9 with nothing typed, the start command of "-a" refused when it
// does not fit, and a module that cannot start handing its start command on.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

namespace fs = std::filesystem;

// A 80-column screen: the work area starts on row 1.
TEST(MainMenuRun, TitleRowAtTheFirstIdle) {
  E2eDir out;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, "{idle}\n{dump first.txt}\n{quit}\n", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows = e2eLines(r.screen);
  ASSERT_FALSE(rows.empty());
  const std::string& title = rows[0];
  const std::string name = "KORVELUNE MAIN MENU";
  size_t at = title.find(name);
  ASSERT_NE(at, std::string::npos) << r.screen;
  size_t cols = 80;
  EXPECT_EQ(at, (cols - name.size()) / 2);
  ASSERT_GE(title.size(), 2u);
  EXPECT_EQ(title[0], ' ');
  EXPECT_NE(title[1], ' ');               // the weekday from column 2
  EXPECT_EQ(title.size(), cols - 1);      // the date ends in column 79
  EXPECT_NE(title.find("20"), std::string::npos);
}

TEST(MainMenuRun, KeysOfTheMenu) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* keys;
    int status;  // 0 the program's own end, or the harness stop
  } cases[] = {
      {"leave", {}, "{idle}\nl\n{Enter}\n", 0},
      {"F9 with nothing typed, then leave", {}, "{idle}\n{F9}\n{idle}\nl\n{Enter}\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    E2eResult r = e2eRun(c.args, {{"KORVE", ""}}, c.keys, 30);
    EXPECT_EQ(r.status, c.status) << r.err;
  }
}

// Refused with its message, not cut: the program starts without it.
TEST(MainMenuRun, AStartCommandThatDoesNotFitIsRefused) {
  std::string word(300, 'w');
  // The refusal waits on the message row for a key; then the main menu runs.
  E2eResult r = e2eRun({"-a" + word}, {{"KORVE", ""}}, "{idle}\n{Esc}\n{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

}  // namespace

namespace {

// Module letter S with a start command, in an installation without the
// spreadsheet's parameter file: the spreadsheet cannot start, so its visit
// comes back to the main menu, which runs what it can.
TEST(MainMenuRun, AStartModuleAndCommandLeadBackToTheMainMenu) {
  E2eDir inst;
  e2eCopyInstallation(inst);
  fs::remove(inst.file("zqsys/ssparam.def"));
  // The start failure waits on the message row for a key, and so does the
  // main menu's answer to a command it does not have.
  E2eResult r = e2eRun({"S", "-aremember", "execute", "\"name\"", "in-memory"}, {{"KORVE", inst.path}},
                       "{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

}  // namespace
