// Compiled procedures run by the real program: "run" from the main menu with
// the trace file of ZQDEBUGPF, a run whose error value shows on the message
// row, and a start-up procedure (option P) whose one statement is the main
// menu's leave command. The compiled files are laid out by the test writer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../common/pf_writer.h"
#include "../common/scratch.h"
#include "lang/expr/eval.h"
#include "lang/values/vars.h"
#include "run_support.h"
#include "tmux_support.h"

namespace {

// n = 1, as compiled: the value, a reference to the global by name, assignment.
const Bytes assignN = {OP_C1, OP_VARREF, VK_GLOBAL, 'n', 0, OP_ASSIGN, OP_END};

TEST(ProcRun, RunFromTheMainMenuWritesOneTraceLinePerStatement) {
  E2eDir dir;
  PfAsm a;
  a.say("1: n = 1").expr(assignN).say("2: n + 1: twice").expr({OP_C1, OP_END}).say("3: return").retNone();
  pfWriteFile(dir.file("gold.rf0"), pfBuildMain(a.finish(), PFH_SOURCE_TEXT));
  // run, the name in the chooser (which starts in the work folder), in memory.
  std::string keys = "{idle}\nr\n{idle}\ngold\n{Enter}\n{idle}\ni\n{idle}\n{dump " + dir.file("after.txt") +
                     "}\n{quit}\n";
  E2eResult r = e2eRun({"-d" + dir.path}, {{"ZQDEBUGPF", dir.file("trace.txt")}}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get(dir.file("trace.txt")),
            "gold.rf0:000001:main:n = 1\n"
            "gold.rf0:000002:main:n + 1: twice\n"
            "gold.rf0:000003:main:return\n");
  std::string after = get(dir.file("after.txt"));
  EXPECT_NE(after.find("KORVELUNE MAIN MENU"), std::string::npos) << after;
}

TEST(ProcRun, TheRunsErrorValueShowsOnTheMessageRow) {
  E2eDir dir;
  // A loop step with no loop on the stack: error 57 ends the main procedure.
  PfAsm a;
  a.push({OP_C1, OP_END}).rec(ST_LOOP_STEP, {0, 0, 0}).retNone();
  pfWriteFile(dir.file("bad.rf0"), pfBuildMain(a.finish()));
  E2eResult r = e2eRun({"-d" + dir.path, "-pbad"}, {}, "{idle}\n{dump " + dir.file("shown.txt") + "}\n{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string shown = get(dir.file("shown.txt"));
  EXPECT_NE(shown.find("The counting loop has no usable variable or values"), std::string::npos) << shown;
}

// A compiled file damaged in two bytes: x = goal(0, 2, datetext(...)) whose
// datetext lost its argument (the trial value a layout mark, the count 0).
// Run from the main menu in memory, the statement's error is shown, the
// procedure ends, and the program takes its next keys and leaves in order.
TEST(ProcRun, DamagedCodeInAGoalSeekIsAnErrorOfTheProcedure) {
  const Bytes damaged = {OP_C0, OP_C2, 209, OP_BLANK1, 116, 0, OP_EMBEDEND,
                         OP_VARREF, VK_GLOBAL, 'x', 0, OP_ASSIGN, OP_END};
  for (E2eDisplay d : {HEADLESS, TMUX}) {
    SCOPED_TRACE(d == TMUX ? "tmux" : "headless");
    E2eDir dir;
    PfAsm a;
    a.expr(damaged).retNone();
    pfWriteFile(dir.file("damaged.rf0"), pfBuildMain(a.finish()));
    const std::string keys = "{idle}\nr\n{idle}\ndamaged\n{Enter}\n{idle}\ni\n{idle}\n{dump " +
                             dir.file("shown.txt") + "}\n{Esc}\n{idle}\nf\n{idle}\n{dump " + dir.file("files.txt") +
                             "}\n{Esc}\n{idle}\nl\n{Enter}\n";
    E2eResult r = e2eRunIn(d, 0, dir, {{"KORVE", ""}}, keys, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string shown = e2eSlurp(dir.file("shown.txt"));
    EXPECT_NE(shown.find("damaged"), std::string::npos) << shown;
    const std::string files = e2eSlurp(dir.file("files.txt"));
    EXPECT_NE(files.find("Remove-Folder"), std::string::npos) << files;
  }
}

TEST(ProcRun, AStartUpProcedureLeavesTheProgram) {
  E2eDir dir;
  // The main menu's leave command: command 2, exit code 255, no closing procedure.
  PfAsm a;
  a.rec(ST_MODULE_CMD, {2, 255, 0}).retNone();
  pfWriteFile(dir.file("gold.rf0"), pfBuildMain(a.finish()));
  // Had the procedure not left, the dump would be written and the script would
  // run out (status 3).
  E2eResult r = e2eRun({"-d" + dir.path, "-pgold"}, {}, "{idle}\n{dump " + dir.file("stayed.txt") + "}\n", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::ifstream(dir.file("stayed.txt")).good());
}

}  // namespace
