// The statement executor and procedure runs: calls and their errors, counting
// loops and selections in the shapes the compiler writes, by-reference
// parameters across nested calls, key lists for commands, variable lists,
// buffered reading from the file, resident modules, the run command's
// expression form and chaining. Every program runs from memory and from its
// file and must give the same result both ways.
#include <gtest/gtest.h>

#include <string>

#include "../common/scratch.h"
#include "core_support.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/proc/pf.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "pf_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

namespace {

// Test programs are public procedures of one module, called by name from an
// expression outside any run; the module is loaded from memory or from its file.
class PfExec : public ::testing::TestWithParam<int> {
 protected:
  Scratch dir;
  PfFileDef def;
  PfNames names;
  void SetUp() override {
    pfFresh();
    PfProcDef main;
    main.code = PfAsm().retNone().finish();
    def.procs.push_back(main);
  }
  void TearDown() override {
    pfStateReset();
    varFreeAll();
    superHookGlobalsReset();
    superHooksInit();
  }
  int inMemory() const { return GetParam(); }
  // Adds a public procedure (number = its place in the table) and names it.
  void proc(const std::string& name, int params, int scalars, const Bytes& code, std::vector<int> byRef = {},
            std::vector<std::vector<uint16_t>> arrays = {}) {
    PfProcDef p;
    p.name = name;
    p.kind = PFK_PUBLIC;
    p.params = params;
    p.scalars = scalars;
    p.code = code;
    p.byRef = byRef;
    p.arrays = arrays;
    def.procs.push_back(p);
  }
  void declare(const std::string& name, int params) {
    names.procs[name] = {static_cast<int>(def.procs.size()) + 1, params};
  }
  std::string load(const std::string& file = "t.rf0") {
    pfWriteFile(dir / file, pfBuild(def));
    EXPECT_NE(pfLoadModule((dir / file).c_str(), inMemory()), nullptr);
    return dir / file;
  }
  void local(const std::string& name, int index) { names.vars[name] = {VK_LOCAL, index, {}}; }
};

INSTANTIATE_TEST_SUITE_P(Both, PfExec, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "InMemory" : "FromFile"; });

// ---- Calls and run errors -----------------------------------------------------------

int commandsSeen;
void countingHandler(int) { ++commandsSeen; }

TEST_P(PfExec, CallsAndTheirErrors) {
  declare("three", 3);
  proc("three", 3, 3, PfAsm().ret(pfExpr("1")).finish());
  declare("twoofthree", 0);
  local("x", 1);
  proc("twoofthree", 0, 0, PfAsm().ret(pfExpr("three(1, 2)", names)).finish());
  declare("command", 0);
  proc("command", 0, 0, PfAsm().rec(ST_MODULE_CMD, {7}).ret(pfExpr("1")).finish());
  declare("starts", 0);
  proc("starts", 0, 0, PfAsm().rec(ST_SYSTEM_CMD, {2}).ret(pfExpr("1")).finish());
  declare("noreturn", 0);
  proc("noreturn", 0, 0, PfAsm().expr(pfExpr("1")).finish());
  declare("badrecord", 0);
  proc("badrecord", 0, 0, PfAsm().rec(20).ret(pfExpr("1")).finish());
  declare("jumpsout", 0);
  proc("jumpsout", 0, 0, PfAsm().rec(ST_JUMP, {0x40, 0, 0}).ret(pfExpr("1")).finish());
  std::string other = dir / "other.rf0";
  pfWriteFile(other, pfBuildMain(PfAsm().retNone().finish()));
  load();
  superCommandHandler = countingHandler;
  pfUp.systemCommand = [](const uint8_t*, size_t) {
    pfRunProcedure("other.rf0", 0);
    return 0;
  };
  struct Case {
    const char* call;
    int err;
    std::vector<int> messages;
  } cases[] = {
      {"command()", 68, {}},                  // no module command from inside an expression
      {"starts()", 0, {34975}},               // nor a run by name
      {"noreturn()", 59, {}},
      {"badrecord()", 56, {}},
      {"jumpsout()", 56, {}},
      {"twoofthree()", 0, {0x8000 + 2027}},   // the nested error is the statement's, shown
  };
  // Called by name with two arguments: error 27 is the call's result.
  EvalOut direct = evalCode({OP_C1, OP_C2, OP_PROC, 2, 't', 'h', 'r', 'e', 'e', 0, OP_END});
  EXPECT_EQ(direct.type, static_cast<uint32_t>(CV_ERROR));
  EXPECT_EQ(direct.err, 27);
  EXPECT_EQ(direct.cellsLeft, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    pfMessages.clear();
    commandsSeen = 0;
    PfResult r = pfCallExpr(c.call);
    if (c.err) {
      EXPECT_EQ(r.type, static_cast<int>(CV_ERROR));
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.type, static_cast<int>(CV_NUMBER));
    }
    EXPECT_EQ(pfMessages, c.messages);
    EXPECT_EQ(commandsSeen, 0);
    EXPECT_EQ(pfRun.depth, 0);
    EXPECT_EQ(pfRunFlags & PF_RUN_NESTED, 0);
  }
  // From a run the same procedures' errors end it with the error's message.
  pfUp.systemCommand = [](const uint8_t*, size_t) { return 0; };
  for (const char* name : {"noreturn", "badrecord"}) {
    pfMessages.clear();
    PfFileDef single;
    PfProcDef main;
    main.code = std::string(name) == "noreturn" ? PfAsm().expr(pfExpr("1")).finish() : PfAsm().rec(20).finish();
    single.procs.push_back(main);
    pfWriteFile(dir / "single.rf0", pfBuild(single));
    pfRunProcedure((dir / "single.rf0").c_str(), inMemory());
    EXPECT_EQ(pfMessages, std::vector<int>{0x8000 + 2000 + (std::string(name) == "noreturn" ? 59 : 56)}) << name;
  }
}

// Damaged code whose statements keep values without end (pushes, loop starts,
// default steps, each jumped back to): the run ends with the stack error before
// the stack is full, from an expression's call and from a run.
TEST_P(PfExec, StatementsThatKeepValuesEndWithTheStackError) {
  const struct {
    const char* name;
    int type;
  } kinds[] = {{"pushes", ST_PUSH}, {"starts", ST_LOOP_START}, {"steps", ST_DEFAULT_STEP}};
  for (const auto& k : kinds) {
    declare(k.name, 0);
    PfAsm a;
    a.label("top");
    if (k.type == ST_DEFAULT_STEP) a.rec(ST_DEFAULT_STEP);
    else a.rec(k.type, pfExpr("1"));
    proc(k.name, 0, 0, a.back("top").finish());
  }
  load();
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    pfMessages.clear();
    PfResult r = pfCallExpr(std::string(k.name) + "()");
    EXPECT_EQ(r.type, static_cast<int>(CV_ERROR));
    EXPECT_EQ(r.err, 43);
    EXPECT_EQ(pfRun.depth, 0);
    EXPECT_EQ(calcTop, calcStack + 1);  // nothing left behind
  }
  PfFileDef single;
  PfProcDef main;
  main.code = PfAsm().label("top").push(pfExpr("1")).back("top").finish();
  single.procs.push_back(main);
  pfWriteFile(dir / "fills.rf0", pfBuild(single));
  pfMessages.clear();
  pfRunProcedure((dir / "fills.rf0").c_str(), inMemory());
  EXPECT_EQ(pfMessages, std::vector<int>{0x8000 + 2000 + 43});
}

TEST_P(PfExec, LocalsHoldTextsAsWellAsNumbers) {
  local("s", 1);
  local("n", 2);
  declare("texts", 0);
  proc("texts", 0, 2,
       PfAsm().expr(pfExpr("n = 2", names)).expr(pfExpr("s = \"ab\"", names)).expr(pfExpr("s = s | \"cdefg\"", names))
           .expr(pfExpr("n = n * 3", names)).expr(pfExpr("s = s | n", names)).ret(pfExpr("s", names)).finish());
  declare("turns", 0);
  proc("turns", 0, 2,
       PfAsm().expr(pfExpr("s = \"x\"", names)).expr(pfExpr("s = 4", names)).expr(pfExpr("n = s + 1", names))
           .ret(pfExpr("n", names)).finish());
  load();
  EXPECT_EQ(pfCallExpr("texts()").str, "abcdefg");  // a number joins as an empty text
  EXPECT_EQ(pfCallExpr("turns()").num, 5);
  EXPECT_TRUE(pfMessages.empty());
}

// ---- Loops and selections ----------------------------------------------------------

// for i = start to limit [step s]: body; then the value of `result`.
Bytes countingLoop(const PfNames& n, const char* start, const char* limit, const char* step,
                   const std::vector<const char*>& body, const char* result) {
  PfAsm a;
  a.rec(ST_LOOP_START, pfExpr(start, n)).label("top").push(pfExpr(limit, n));
  if (step) a.push(pfExpr(step, n));
  else a.rec(ST_DEFAULT_STEP);
  a.push(pfRef(VK_LOCAL, 1)).jump(ST_LOOP_STEP, "end");
  for (const char* b : body) a.expr(pfExpr(b, n));
  a.back("top").label("end");
  return a.ret(pfExpr(result, n)).finish();
}

TEST_P(PfExec, CountingLoops) {
  local("i", 1);
  local("n", 2);
  struct Case {
    const char* start;
    const char* limit;
    const char* step;
    std::vector<const char*> body;
    double result;  // i * 1000 + n
  } cases[] = {
      {"5", "3", nullptr, {"n = n + 1"}, 5000},                   // start past the limit: no pass, i keeps it
      {"1", "3", "0", {"i = i + 1", "n = n + 1"}, 4003},      // step 0 counts up: ends when the body passes 3
      {"1", "4", "2", {"n = n + i"}, 5004},
      {"3", "1", "-1", {"n = n * 10 + i"}, 321},
      {"1", "1", nullptr, {"n = n + 7"}, 2007},
      {"0.1", "0.3", "0.1", {"n = n + 1"}, 400 + 3},          // the tolerant comparison reaches 0.3
  };
  int number = 2;
  for (const Case& c : cases) {
    std::string name = "loop" + std::to_string(number);
    declare(name, 0);
    proc(name, 0, 2, countingLoop(names, c.start, c.limit, c.step, c.body, "i * 1000 + n"));
    ++number;
  }
  load();
  number = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " to " + c.limit);
    PfResult r = pfCallExpr("loop" + std::to_string(number++) + "()");
    ASSERT_EQ(r.type, static_cast<int>(CV_NUMBER)) << r.err;
    EXPECT_NEAR(r.num, c.result, 1e-9);
  }
  EXPECT_TRUE(pfMessages.empty());
}

TEST_P(PfExec, SelectionsKeepTheSelectorUntilACaseMatches) {
  local("s", 1);
  local("r", 2);
  // select s: case 1: r = 10; case 2: r = 20; otherwise r = 30
  PfAsm a;
  a.push(pfExpr("s", names))
      .push(pfExpr("1", names)).jump(ST_CASE, "n1").expr(pfExpr("r = 10", names)).jump(ST_JUMP, "x")
      .label("n1").push(pfExpr("2", names)).jump(ST_CASE, "n2").expr(pfExpr("r = 20", names)).jump(ST_JUMP, "x")
      .label("n2").rec(ST_DROP).expr(pfExpr("r = 30", names))
      .label("x").ret(pfExpr("r", names));
  declare("pick", 1);
  proc("pick", 1, 2, a.finish());
  // select (no selector): case s > 1: r = 5; end (no remaining case)
  PfAsm b;
  b.push(pfExpr("s > 1", names)).jump(ST_JUMP_FALSE, "n1").expr(pfExpr("r = 5", names)).label("n1")
      .ret(pfExpr("r", names));
  declare("cond", 1);
  proc("cond", 1, 2, b.finish());
  load();
  struct Case {
    const char* call;
    double result;
  } cases[] = {{"pick(1)", 10}, {"pick(2)", 20}, {"pick(7)", 30}, {"pick(\"2\")", 30}, {"cond(2)", 5}, {"cond(0)", 0}};
  for (const Case& c : cases) {
    PfResult r = pfCallExpr(c.call);  // also checks that exactly one cell is left
    EXPECT_EQ(r.num, c.result) << c.call;
  }
}

// ---- By reference ----------------------------------------------------------------------

TEST_P(PfExec, ByReferenceParametersReachTheCallersVariableAfterANestedCall) {
  // q(a): returns a. p(ref x): q(1); x = 42. Each caller: v = 5; p(arg); returns v.
  local("x", 1);
  declare("q", 1);
  proc("q", 1, 1, PfAsm().ret(pfExpr("x", names)).finish());
  declare("p", 1);
  proc("p", 1, 1, PfAsm().expr(pfExpr("q(1)", names)).expr(pfExpr("x = 42", names)).retNone().finish(), {1});
  PfNames callers = names;
  callers.vars["v"] = {VK_LOCAL, 1, {}};
  callers.vars["w"] = {VK_LOCAL, 2, {}};
  declare("plain", 0);
  callers.procs = names.procs;
  proc("plain", 0, 1, PfAsm().expr(pfExpr("v = 5", callers)).expr(pfExpr("p(v)", callers)).ret(pfExpr("v", callers)).finish());
  declare("expr", 0);
  proc("expr", 0, 1,
       PfAsm().expr(pfExpr("v = 5", callers)).expr(pfExpr("p(v + 0)", callers)).ret(pfExpr("v", callers)).finish());
  declare("relay", 1);
  callers.procs = names.procs;
  // relay(ref w): p(w) — a by-reference parameter passed on by reference.
  proc("relay", 1, 1, PfAsm().expr(pfExpr("p(v)", callers)).retNone().finish(), {1});
  declare("outer", 0);
  callers.procs = names.procs;
  proc("outer", 0, 1,
       PfAsm().expr(pfExpr("v = 5", callers)).expr(pfExpr("relay(v)", callers)).ret(pfExpr("v", callers)).finish());
  load();
  EXPECT_EQ(pfCallExpr("plain()").num, 42);
  EXPECT_EQ(pfCallExpr("expr()").num, 5);  // a value, not a variable
  EXPECT_EQ(pfCallExpr("outer()").num, 42);
  pfCallExpr("gv = 1");
  pfCallExpr("p(gv)");
  EXPECT_EQ(pfCallExpr("gv").num, 42);
  pfCallExpr("p(gv * 1)");
  EXPECT_EQ(pfCallExpr("gv").num, 42);
  EXPECT_TRUE(pfMessages.empty());
}

// A procedure that calls itself with a local named like a global: inside, the
// name is the frame's local; the global read by the same code outside and by
// a procedure without that local keeps its own value at every depth.
TEST_P(PfExec, ALocalNamedLikeAGlobalThroughRecursion) {
  PfNames none;
  declare("readg", 0);
  proc("readg", 0, 0, PfAsm().ret(pfExpr("n", none)).finish());
  local("n", 1);
  declare("down", 1);
  proc("down", 1, 1,
       PfAsm().push(pfExpr("n > 0", names)).jump(ST_JUMP_FALSE, "last")
           .ret(pfExpr("n * 1000 + down(n - 1) + readg()", names)).label("last").ret(pfExpr("readg()", names)).finish());
  load();
  pfCallExpr("n = 7");
  // 3000 + 2000 + 1000 and the global four times inside, twice outside.
  for (int run = 0; run < 2; ++run) EXPECT_EQ(pfCallExpr("n + down(3) + n").num, 6000 + 6 * 7) << run;
  pfCallExpr("n = 1");
  EXPECT_EQ(pfCallExpr("n + down(2) + n").num, 3000 + 5);
  EXPECT_TRUE(pfMessages.empty());
}

// ---- Commands, key lists and variable lists ----------------------------------------

std::vector<int> handled;
void keyReadingHandler(int command) {
  handled.push_back(command);
  handled.push_back(*cmdCursor);  // the command's own byte
  if (command == 1) {
    handled.push_back(keyGet());
    handled.push_back(keyGet());
  }
}

TEST_P(PfExec, ModuleCommandsTakeTheKeysOfAKeyListThatFollows) {
  // Command 1 reads two keys of its list of three; command 2 has none; the
  // leftover key is dropped, and a key list alone is passed over.
  PfAsm a;
  a.rec(ST_MODULE_CMD, {1, 9}).rec(ST_KEYS, {'a', 'b', 'c', 0}).rec(ST_MODULE_CMD, {2, 8})
      .rec(ST_KEYS, {'z', 0}).ret(pfExpr("3"));
  def.procs[0].code = a.finish();
  std::string path = load();
  superCommandHandler = keyReadingHandler;
  handled.clear();
  pfRunProcedure(path.c_str(), inMemory());
  EXPECT_EQ(handled, (std::vector<int>{1, 9, 'a', 'b', 2, 8}));
  EXPECT_EQ(keyPlayList, nullptr);
  EXPECT_TRUE(pfMessages.empty());
}

TEST_P(PfExec, VariableListsClearValuesAndSetAttributes) {
  local("k", 1);
  local("t", 2);
  names.vars["kept"] = {VK_GLOBALDECL, 1, {}};
  names.vars["gone"] = {VK_GLOBALDECL, 2, {}};
  def.tables[1].scalars = {"kept", "gone"};
  // kept = 1; gone = 2; t = 7; clear all local non-parameters; attribute 0x10 on kept.
  declare("lists", 1);
  proc("lists", 1, 2,
       PfAsm().expr(pfExpr("kept = 1", names)).expr(pfExpr("gone = 2", names)).expr(pfExpr("t = 7", names))
           .rec(ST_VAR_LIST, {3, 0x80, 0xFF}).rec(ST_VAR_LIST, {1 | 0x10, VK_GLOBALDECL, 1, 0xFF})
           .ret(pfExpr("k * 100 + t", names)).finish());
  std::string path = load();
  EXPECT_EQ(pfCallExpr("lists(4)").num, 400);  // the parameter stays, t is cleared
  ASSERT_EQ(pfUnloadModule(pfFindModule(path.c_str()), 0), 1);
  ASSERT_NE(varFindGlobalTab("kept"), nullptr);  // its attribute keeps it
  EXPECT_EQ(varFindGlobalTab("kept")->cell.u.num, 1);
  EXPECT_EQ(varFindGlobalTab("gone"), nullptr);
}

// ---- Reading from the file ----------------------------------------------------------------

TEST_P(PfExec, LargeRecordsAndJumpsBackBeforeTheBuffer) {
  local("i", 1);
  local("n", 2);
  Bytes big(1500, OP_NOP18);  // layout marks: no-ops of the evaluator
  Bytes add = pfExpr("n = n + 1", names);
  big.insert(big.end(), add.begin(), add.end());
  declare("large", 0);
  proc("large", 0, 2, PfAsm().expr(big).ret(pfExpr("n", names)).finish());
  // A loop whose body is larger than the buffer: every jump back lands before
  // the buffer's start.
  Bytes half(700, OP_NOP18);
  half.insert(half.end(), add.begin(), add.end());
  PfAsm a;
  a.rec(ST_LOOP_START, pfExpr("1", names)).label("top").push(pfExpr("3", names)).rec(ST_DEFAULT_STEP)
      .push(pfRef(VK_LOCAL, 1)).jump(ST_LOOP_STEP, "end").expr(half).expr(half).back("top").label("end")
      .ret(pfExpr("n", names));
  declare("wide", 0);
  proc("wide", 0, 2, a.finish());
  load();
  EXPECT_EQ(pfCallExpr("large()").num, 1);
  EXPECT_EQ(pfCallExpr("wide()").num, 6);
  EXPECT_TRUE(pfMessages.empty());
}

// ---- Modules --------------------------------------------------------------------------------

TEST_P(PfExec, ResidentModulesRunCommandAndChains) {
  // Each run counts in a module variable and copies the count to a global.
  PfNames m;
  m.vars["count"] = {VK_MODULE, 1, {}};
  def.procs[0].code =
      PfAsm().expr(pfExpr("count = count + 1", m)).expr(pfExpr("seen = count", m)).retNone().finish();
  def.tables[0].scalars = {"count"};
  pfWriteFile(dir / "count.rf0", pfBuild(def));
  std::string path = dir / "count.rf0";
  int flags = inMemory();
  pfRunProcedure(path.c_str(), flags | 2);
  pfRunProcedure(path.c_str(), flags | 2);
  EXPECT_EQ(pfCallExpr("seen").num, 2);  // loaded once
  ASSERT_NE(pfFindModule(path.c_str()), nullptr);
  pfRunProcedure(path.c_str(), 4);       // no longer resident: unloaded
  EXPECT_EQ(pfModules, nullptr);
  pfCallExpr("target = \"" + path + "\"");
  pfRunCommand("=target", flags);
  EXPECT_EQ(pfCallExpr("seen").num, 1);  // a fresh load
  EXPECT_EQ(pfModules, nullptr);
  pfRunCommand("=1 + 1", flags);         // no text: the text is the name
  EXPECT_EQ(pfMessages, std::vector<int>{34846});

  // A chain: the first module names the second and stops, as the chaining
  // command does; the second runs after it, with the first unloaded.
  pfMessages.clear();
  pfWriteFile(dir / "first.rf0", pfBuildMain(PfAsm().expr(pfExpr("one = 1")).rec(ST_SYSTEM_CMD, {3}).retNone().finish()));
  pfWriteFile(dir / "second.rf0",
              pfBuildMain(PfAsm().rec(ST_SYSTEM_CMD, {4}).expr(pfExpr("two = one + 1")).retNone().finish()));
  static std::string firstPath, secondPath;
  static int firstGone;
  firstPath = dir / "first.rf0";
  secondPath = dir / "second.rf0";
  firstGone = -1;
  pfUp.systemCommand = [](const uint8_t* p, size_t) {
    if (p[0] == 3) {
      std::snprintf(pfNextName, sizeof pfNextName, "%s", secondPath.c_str());
      pfRunFlags |= PF_RUN_CHAIN;
      pfStopFlag = 1;
    } else {
      firstGone = pfFindModule(firstPath.c_str()) == nullptr;
    }
    return 0;
  };
  pfRunProcedure(firstPath.c_str(), flags);
  EXPECT_EQ(pfCallExpr("two").num, 2);
  EXPECT_EQ(firstGone, 1);
  EXPECT_EQ(pfModules, nullptr);
  EXPECT_EQ(pfRunFlags, 0);
  EXPECT_TRUE(pfMessages.empty());
}

}  // namespace
