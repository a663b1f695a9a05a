// What runs between a procedure's statements: answers prepared for the
// program's questions (temporary ones last one command), the error procedure
// after a statement that left a result code (never again for its own
// failure), timers and sleeps. Each case is a run of a compiled procedure whose
// statements are system-tree lines, with module commands as probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../common/test_clock.h"
#include "core/msg.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/proc/pfcmd.h"
#include "lang/values/vars.h"
#include "pf_cmd_support.h"
#include "supervisor/keys/ask.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Module command 1 asks question 500; command 2 notes the prepared reply for
// question 5 and whether answers apply.
std::vector<int> afterSeen;
void probe(int command) {
  if (command == 1) {
    msgBox.pendingQuestion = 500;
    afterSeen.push_back(askReply("Go on? (Y/N)", "YN"));
  } else if (command == 2) {
    afterSeen.push_back(pfStoredReply(5));
    afterSeen.push_back(pfAutoReply());
  } else if (command == 3) {
    // A question whose text carries no question number: the delete question
    // of the procedure-file command.
    afterSeen.push_back(askMsg(32837));
  }
}

class PfAfter : public ::testing::Test {
 protected:
  Scratch dir;
  PfFileDef def;
  void SetUp() override {
    pfCmdFresh();
    superCommandHandler = probe;
    afterSeen.clear();
  }
  void TearDown() override { pfCmdDone(); }
  // A public procedure of the module under test.
  void proc(const std::string& name, const Bytes& code) {
    PfProcDef p;
    p.name = name;
    p.kind = PFK_PUBLIC;
    p.code = code;
    def.procs.push_back(p);
  }
  // Runs the main procedure of these statements, with the procedures added.
  void run(const Bytes& main) {
    PfProcDef m;
    m.code = main;
    def.procs.insert(def.procs.begin(), m);
    pfWriteFile(dir / "t.rf0", pfBuild(def));
    pfRunProcedure((dir / "t.rf0").c_str(), 1);
  }
  double num(const char* name) { return evalText(name).num; }
};

TEST_F(PfAfter, ATemporaryAnswerServesTheNextCommandOnly) {
  PfAsm a;
  pfLines(a, {"answer with \"n\" 500"})
      .rec(ST_MODULE_CMD, {1})
      .rec(ST_MODULE_CMD, {1})
      .rec(ST_KEYS, {'y', 0})  // the user's answer to the second question
      .retNone();
  run(a.finish());
  EXPECT_EQ(afterSeen, (std::vector<int>{2, 1}));
  EXPECT_TRUE(pfMessages.empty());
}

TEST_F(PfAfter, AQuestionIsAnsweredByItsMessageNumber) {
  PfAsm a;
  pfLines(a, {"answer with \"y\" 32837"}).rec(ST_MODULE_CMD, {3});
  pfLines(a, {"answer with \"y\" 32838"})
      .rec(ST_MODULE_CMD, {3})
      .rec(ST_KEYS, {'n', 0})  // another question's answer: the user answers
      .retNone();
  run(a.finish());
  EXPECT_EQ(afterSeen, (std::vector<int>{1, 2}));
}

TEST_F(PfAfter, PermanentAnswersForgettingAndSuspending) {
  PfAsm a;
  pfLines(a, {"answer with \"a\" 5", "answer always with \"b\" 5"}).rec(ST_MODULE_CMD, {2});
  // The temporary answer was the last entry for 5; forgetting 5 removes it.
  pfLines(a, {"answer with \"a\" 5", "answer forget 5"}).rec(ST_MODULE_CMD, {2});
  pfLines(a, {"answer forget 6"}).rec(ST_MODULE_CMD, {2});  // nothing for 6: nothing changes
  pfLines(a, {"answer suspend"}).rec(ST_MODULE_CMD, {2});
  pfLines(a, {"answer forget-all"}).rec(ST_MODULE_CMD, {2});
  pfLines(a, {"answer always escape 5"}).rec(ST_MODULE_CMD, {2});
  run(a.retNone().finish());
  EXPECT_EQ(afterSeen, (std::vector<int>{'a', 1, 'b', 1, 'b', 1, 'b', 0, -1, 1, 255, 1}));
  EXPECT_TRUE(pfMessages.empty());
  // Outside a run answers do not apply, and none are left.
  EXPECT_EQ(pfAutoReply(), 0);
  EXPECT_EQ(pfStoredReply(5), -1);
}

TEST_F(PfAfter, TwentyTwoAnswersAtMost) {
  std::vector<std::string> lines;
  for (int q = 1; q <= 23; ++q) lines.push_back("answer always nothing " + std::to_string(q));
  PfAsm a;
  run(pfLines(a, lines).retNone().finish());
  EXPECT_EQ(pfMessages, (std::vector<int>{34952}));
}

TEST_F(PfAfter, TheErrorProcedureRunsAfterAResultCodeAndNotForItsOwn) {
  PfAsm h;
  proc("handler", pfLines(h.expr(pfExpr("hits = hits + 1")), {"error 8 \"again\""}).retNone().finish());
  PfAsm a;
  pfLines(a, {"command \"hits = 0\"", "on-error \"handler now\"", "command \"x = 1\"", "error 7 \"first\"", "command \"x = 2\"",
              "error 9 \"second\""});
  run(a.retNone().finish());
  EXPECT_EQ(num("hits"), 2);
  EXPECT_EQ(num("x"), 2);
  EXPECT_TRUE(pfMessages.empty());
  EXPECT_EQ(pfErrorProc[0], 0);  // gone with the run
}

TEST_F(PfAfter, AFailingSystemCommandRunsTheErrorProcedureWithItsMessage) {
  // The messages go through the message row as in the program (shown nowhere:
  // messages are off), where a shown error leaves its number as result code.
  pfUp.message = [](int n, const char*) {
    pfMessages.push_back(n);
    msgError(n);
  };
  PfAsm h;
  proc("handler", h.expr(pfExpr("got = @sysresult")).expr(pfExpr("said = @cmderror")).retNone().finish());
  PfAsm a;
  run(pfLines(a, {"command \"got = 0\"", "command \"said = 0\"", "on-error \"handler\"", "channel close 5",
                  "command \"after = @sysresult\""})
          .retNone()
          .finish());
  EXPECT_EQ(pfMessages, (std::vector<int>{35034}));
  EXPECT_EQ(num("got"), 35034);
  EXPECT_EQ(evalText("said").str, "That file slot has no open file");
  EXPECT_EQ(num("after"), 35034);  // the code stays until the next failure or a clear
}

TEST_F(PfAfter, AnErrorProcedureThatIsNotThere) {
  PfAsm a;
  run(pfLines(a, {"on-error \"nowhere\"", "error 7 \"first\"", "on-error", "error 7 \"again\""}).retNone().finish());
  EXPECT_EQ(pfMessages, (std::vector<int>{34897, 34820}));
}

TEST_F(PfAfter, TimersRunAfterStatementsUntilRemoved) {
  PfAsm t;
  proc("tick", t.expr(pfExpr("hits = hits + 1")).retNone().finish());
  PfAsm a;
  // Interval 0: after every statement from its own on.
  pfLines(a, {"command \"hits = 0\"", "timer start \"tick\" 0 \"one\"", "command \"1\"", "command \"2\"",
              "timer start \"tick\" 0 \"ONE\"",   // a second of that name
              "timer cancel \"two\"",              // no such timer
              "timer cancel \"one\"",              // gone at the next statement
              "command \"3\"", "command \"4\""});
  run(a.retNone().finish());
  EXPECT_EQ(num("hits"), 5);
  EXPECT_EQ(pfMessages, (std::vector<int>{34815, 34814}));
  EXPECT_EQ(pfMessageArgs, (std::vector<std::string>{"ONE", "two"}));
  EXPECT_EQ(pfTimersSet, 0);
}

TEST_F(PfAfter, ATimerWhoseProcedureIsNotThere) {
  PfAsm a;
  run(pfLines(a, {"timer start \"nowhere\" 0 \"lost\"", "timer cancel-all", "command \"1\""}).retNone().finish());
  EXPECT_EQ(pfMessages, (std::vector<int>{34829, 34820}));
  EXPECT_EQ(pfMessageArgs[0], "lost");
}

TEST_F(PfAfter, ATimerOfIntervalOneWaitsAHundredSeconds) {
  TestClock clock;
  PfAsm t;
  proc("tick", t.expr(pfExpr("hits = hits + 1")).retNone().finish());
  PfAsm a;
  std::vector<std::string> lines = {"command \"hits = 0\"", "timer start \"tick\" 1 \"one\""};
  for (int i = 0; i < 9; ++i) lines.push_back("sleep 10000");
  lines.push_back("command \"before = hits\"");  // 90 seconds on
  lines.push_back("sleep 10000");                  // 100 seconds on: the timer runs
  lines.push_back("command \"after = hits\"");
  lines.push_back("sleep 10000");
  lines.push_back("command \"later = hits\"");   // 110 seconds: not yet again
  run(pfLines(a, lines).retNone().finish());
  EXPECT_EQ(num("before"), 0);
  EXPECT_EQ(num("after"), 1);
  EXPECT_EQ(num("later"), 1);
  EXPECT_TRUE(pfMessages.empty());
}

TEST_F(PfAfter, ASleepIsCutToTenSeconds) {
  TestClock clock;
  PfAsm a;
  run(pfLines(a, {"sleep 20000", "sleep 250", "sleep 0"}).retNone().finish());
  EXPECT_EQ(TestClock::sleptMs, 10250u);
  EXPECT_TRUE(pfMessages.empty());
}

}  // namespace
