// Procedures in the running program, as a user tries them from the menus: a
// key recording replays its command; a prepared answer answers the question of
// a command by its message number; a failing system command runs the error
// procedure with its result code; a paused procedure goes on from the
// spreadsheet, the word processor and the main menu; a procedure declared
// with no parameters runs; menus saved by a procedure read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "run_support.h"

namespace {

// A command line typed at the main menu's command prompt (the last command,
// which it offers again, emptied first).
std::string typed(const std::string& line) { return "{Alt+X}\n{idle}\n{F8}\n" + line + "\n{Enter}\n{idle}\n"; }

// Compiles the source base.pf0 and runs it from the main menu.
std::string compileAndRun(const std::string& base) {
  return "{idle}\n" + typed("procedures compile \"" + base + "\"") + typed("run \"" + base + "\" in-memory");
}

// The shell command that makes the file, recorded as keys and replayed after
// the file was deleted; the keys that stopped the recording are not in it.
void recordingReplays(bool terminal) {
  E2eDir dir;
  const std::string made = dir.file("made"), rec = dir.file("rec");
  std::string keys = "{idle}\n" + typed("procedures record keys \"" + rec + "\"") +
                     typed("options os-shell command \"touch '" + made + "'\"") + typed("procedures finish") + "{quit}\n";
  E2eResult r = terminal ? e2eRunTerminal({}, {}, keys, 60) : e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(e2eWaitForFile(made));
  std::string src = e2eSlurp(rec + ".pf0");
  EXPECT_EQ(src.find("procedures finish"), std::string::npos) << src;
  // One command's keys, after the pause that replays them.
  EXPECT_EQ(src.rfind("pause once command-line"), 0u) << src;
  EXPECT_NE(src.find("keys alt-x,f8,\"options os-shell command"), std::string::npos) << src;
  ASSERT_TRUE(std::filesystem::exists(rec + ".rf0")) << src;
  std::filesystem::remove(made);
  keys = "{idle}\n" + typed("run \"" + rec + "\" in-memory") + "{quit}\n";
  r = terminal ? e2eRunTerminal({}, {}, keys, 60) : e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(e2eWaitForFile(made));
}

TEST(ProcRepair, AKeyRecordingReplaysItsCommand) { recordingReplays(false); }
TEST(ProcRepair, AKeyRecordingReplaysItsCommandInATerminal) { recordingReplays(true); }

TEST(ProcRepair, APreparedAnswerAnswersTheDeleteQuestion) {
  E2eDir dir;
  dir.write("x.pf0", "shared n\n");
  dir.write("x.rf0", "compiled\n");
  dir.write("a.pf0", "answer with \"y\" 32837\nprocedures delete \"" + dir.file("x") + "\"\n");
  // No key answers the question: were it asked, the run would wait for one.
  E2eResult r = e2eRun({}, {}, compileAndRun(dir.file("a")) + "{dump " + dir.file("after.txt") + "}\n{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.pf0"))) << e2eSlurp(dir.file("after.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.rf0")));
  EXPECT_EQ(e2eSlurp(dir.file("after.txt")).find("(Y/N)"), std::string::npos);
}

TEST(ProcRepair, AFailingSystemCommandRunsTheErrorProcedure) {
  E2eDir dir;
  const std::string err = dir.file("err"), after = dir.file("after");
  dir.write("e.pf0", "global handler(0)\n"
                     "on-error \"handler\"\n"
                     "channel close 5\n"
                     "channel open \"" + after + "\" into 1\n"
                     "channel write 1 line \"went on\"\n"
                     "channel close 1\n"
                     "end main\n"
                     "procedure handler()\n"
                     "  channel open \"" + err + "\" into 2\n"
                     "  channel write 2 line str(sysresult)\n"
                     "  channel write 2 line cmderror\n"
                     "  channel close 2\n"
                     "end\n");
  // The error waits on the message row for a key.
  E2eResult r = e2eRun({}, {}, compileAndRun(dir.file("e")) + "{Enter}\n{idle}\n{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2eSlurp(err), "35034\r\nThat file slot has no open file\r\n");
  EXPECT_EQ(e2eSlurp(after), "went on\r\n");
}

// A procedure that writes before and after a key it waits for; Ctrl+Z during
// the wait brings the break key's question, "p" pauses it before its next
// statement. The keys given then are the module's; resume lets it go on.
struct PauseCase {
  const char* where;
  std::string enter;   // from the main menu into the module (after the compile)
  std::string runIt;   // runs the compiled procedure there
  std::string resume;  // the module's way to let the paused procedure go on
};

void pausesAndGoesOn(const PauseCase& c, bool terminal) {
  SCOPED_TRACE(c.where);
  E2eDir dir;
  const std::string out = dir.file("out"), base = dir.file("p");
  dir.write("p.pf0", "break-key on\n"
                     "channel open \"" + out + "\" into 1\n"
                     "channel write 1 line \"before\"\n"
                     "await-key \"press\"\n"
                     "channel write 1 line \"after\"\n"
                     "channel close 1\n");
  std::string runIt = c.runIt;
  for (size_t at; (at = runIt.find("@P")) != std::string::npos;) runIt.replace(at, 2, base + ".rf0");
  std::string keys = "{idle}\n" + typed("procedures compile \"" + base + "\"") + c.enter + runIt +
                     "{Ctrl+Z}\n{idle}\np\n{idle}\n{dump " + dir.file("paused.txt") + "}\n" + c.resume +
                     "{idle}\n{quit}\n";
  E2eResult r = terminal ? e2eRunTerminal({}, {}, keys, 60) : e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string paused = e2eSlurp(dir.file("paused.txt"));
  EXPECT_NE(paused.find("PROCEDURE PAUSED"), std::string::npos) << paused;
  EXPECT_EQ(e2eSlurp(out), "before\r\nafter\r\n") << paused;
}

const PauseCase pauseCases[] = {
    {"main menu", "", typed("run \"@P\" in-memory"), "{Esc}\n"},
    // In the spreadsheet and the word processor the command line's letters
    // pick the words: Run (the file, in memory), and Unpause.
    {"spreadsheet", typed("spreadsheet") + "{Esc}\n{idle}\n", "r\n{idle}\n@P\n{Enter}\n{idle}\ni\n{idle}\n", "u\n"},
    {"word processor", typed("words") + "{Esc}\n{idle}\n", "p\n{idle}\n@P\n{Enter}\n{idle}\ni\n{idle}\n", "u\n"},
};

TEST(ProcRepair, APausedProcedureGoesOnFromEveryModule) {
  for (const PauseCase& c : pauseCases) pausesAndGoesOn(c, false);
}

TEST(ProcRepair, APausedProcedureGoesOnInATerminal) {
  for (const PauseCase& c : pauseCases) pausesAndGoesOn(c, true);
}

// While a procedure is paused, a typed line that stops short asks for the
// rest too: "options" alone offers its words, the calculator opens and closes,
// and Escape at the first menu lets the procedure go on.
TEST(ProcRepair, APausedProceduresTypedLineThatStopsShortAsksForTheRest) {
  E2eDir dir;
  const std::string out = dir.file("out"), base = dir.file("p");
  dir.write("p.pf0", "channel open \"" + out + "\" into 1\n"
                     "channel write 1 line \"before\"\n"
                     "pause\n"
                     "channel write 1 line \"after\"\n"
                     "channel close 1\n");
  std::string keys = compileAndRun(base) + typed("options") + "{dump " + dir.file("words.txt") + "}\nc\n{idle}\n" +
                     "{dump " + dir.file("calc.txt") + "}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string words = e2eSlurp(dir.file("words.txt"));
  EXPECT_NE(words.find("Calculator"), std::string::npos) << words;
  EXPECT_NE(words.find("PROCEDURE PAUSED"), std::string::npos) << words;
  EXPECT_EQ(words.find("not known"), std::string::npos) << words;
  EXPECT_NE(e2eSlurp(dir.file("calc.txt")).find("Formula"), std::string::npos) << e2eSlurp(dir.file("calc.txt"));
  EXPECT_EQ(e2eSlurp(out), "before\r\nafter\r\n");
}

TEST(ProcRepair, AProcedureDeclaredWithoutParametersRuns) {
  E2eDir dir;
  const std::string out = dir.file("out");
  dir.write("z.pf0", "global p(0)\nshared r\nr = p()\nchannel open \"" + out +
                         "\" into 1\nchannel write 1 line str(r)\nchannel close 1\n"
                         "end main\nprocedure p()\n  return 7\nend\n");
  E2eResult r = e2eRun({}, {}, compileAndRun(dir.file("z")) + "{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(std::filesystem::exists(dir.file("z.rf0")));
  EXPECT_EQ(e2eSlurp(out), "7\r\n");
}

// Saved to a new file, changed and saved over it, read back into a new menu:
// its labels are those of the second save.
TEST(ProcRepair, AMenuSavedByAProcedureReadsBack) {
  E2eDir dir;
  const std::string file = dir.file("saved.mnu"), out = dir.file("out");
  dir.write("m.pf0", "shared m, n, a, b\n"
                     "m = menunew(\"\")\n"
                     "a = menuinsert(m, 1, \"One\", 0, 301)\n"
                     "a = menuinsert(m, 2, \"Two\", 0, 302)\n"
                     "a = menusave(m, \"" + file + "\", 0)\n"
                     "b = menuattr(m, 2, 1, 1, 27, \"Second\")\n"
                     "b = menusave(m, \"" + file + "\", 0)\n"
                     "n = menunew(\"" + file + "\")\n"
                     "channel open \"" + out + "\" into 1\n"
                     "channel write 1 line str(a) & str(b)\n"
                     "channel write 1 line menuattr(n, 1, 1, 1, 27) & menuattr(n, 2, 1, 1, 27)\n"
                     "channel close 1\n");
  E2eResult r = e2eRun({}, {}, compileAndRun(dir.file("m")) + "{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2eSlurp(out), "1 1\r\nOne Second\r\n") << r.err;
  std::string saved = e2eSlurp(file);
  EXPECT_NE(saved.find("Second"), std::string::npos) << saved;
}

}  // namespace
