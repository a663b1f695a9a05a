// The main menu from outside: the title row at the first idle, the leave
// command, F9 with nothing typed, the start command of "-a" refused when it
// does not fit, a module that cannot start handing its start command on, and
// a typed command line that stops short asking for the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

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

namespace {

// A command line typed at the main menu's command prompt (the last command,
// which it offers again, emptied first).
std::string typedLine(const std::string& line) { return "{Alt+X}\n{idle}\n{F8}\n" + line + "\n{Enter}\n{idle}\n"; }

// A procedure that makes a file, compiled in dir (its name without extension).
std::string compiledMaker(const E2eDir& dir) {
  dir.write("p.pf0", "options os-shell command \"touch '" + dir.file("made") + "'\"\n");
  E2eResult r = e2eRun({}, {}, "{idle}\n" + typedLine("procedures compile \"" + dir.file("p") + "\"") + "{quit}\n", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("p.rf0"))) << r.err;
  return dir.file("p");
}

// Typed words that stop short of a command are not refused: the command menu
// goes on from where they stopped. "run" alone asks for the procedure, then
// whether to keep it in memory or read it from its file; "files" alone
// offers the file commands, and Escape goes back to the first menu.
TEST(MainMenuRun, ATypedLineThatStopsShortAsksForTheRest) {
  E2eDir dir;
  const std::string proc = compiledMaker(dir);
  auto dump = [&](const char* name) { return "{dump " + dir.file(name) + "}\n"; };
  std::string keys = "{idle}\n" + typedLine("run") + dump("which") + proc + "\n{idle}\n{Enter}\n{idle}\n" +
                     dump("how") + "i\n{idle}\n" + typedLine("files") + dump("files") + "{Esc}\n{idle}\n" +
                     dump("back") + "{Esc}\n{idle}\n" + typedLine("masks") + dump("forms") + "{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    const char* dump;
    std::vector<const char*> shows;
  } cases[] = {
      {"which", {"Procedure to run"}},
      {"how", {"In-Memory", "From-File"}},
      {"files", {"Copy", "List", "Remove-Folder"}},
      {"back", {"Spreadsheet", "Files", "Leave"}},  // the first menu again
      {"forms", {"Design", "Run", "Erase"}},
  };
  for (const Case& c : cases) {
    std::string s = e2eSlurp(dir.file(c.dump));
    for (const char* what : c.shows) EXPECT_NE(s.find(what), std::string::npos) << c.dump << ":\n" << s;
    EXPECT_EQ(s.find("not known"), std::string::npos) << c.dump << ":\n" << s;
  }
  EXPECT_TRUE(e2eWaitForFile(dir.file("made"))) << "the procedure ran";
}

// The same in a text terminal, in the default look.
TEST(MainMenuRun, ATypedLineThatStopsShortAsksForTheRestInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  const std::string proc = compiledMaker(dir);
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  TmuxRun t(env);
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  // The prompt, the line emptied (F8) and typed, then what Enter shows.
  auto typed = [&](const std::string& line, const std::string& shows) {
    ASSERT_TRUE(t.press("M-x", "Command:")) << t.text();
    t.keys("F8");
    ASSERT_TRUE(t.pressRow("-l '" + line + "'", 22, "Command: " + line)) << t.text();
    ASSERT_TRUE(t.press("Enter", shows)) << t.text();
  };
  ASSERT_NO_FATAL_FAILURE(typed("run", "Procedure to run"));
  t.keys("-l '" + proc + "'");
  ASSERT_TRUE(t.press("Enter", "From-File")) << t.text();
  EXPECT_EQ(t.text().find("not known"), std::string::npos) << t.text();
  ASSERT_TRUE(t.press("i", "Spreadsheet")) << t.text();
  EXPECT_TRUE(e2eWaitForFile(dir.file("made"))) << t.text();
  ASSERT_NO_FATAL_FAILURE(typed("files", "Remove-Folder"));
  EXPECT_EQ(t.text().find("not known"), std::string::npos) << t.text();
  ASSERT_TRUE(t.press("Escape", "Spreadsheet")) << t.text();
}

}  // namespace
