// Callbacks: procedures made into entry points and called the way outside
// code calls them (as C functions of 32-bit arguments), with real compiled
// procedures, and with a stand-in procedure runner where a test must act
// while the procedure runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "core_support.h"
#include "lang/system/callback.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_extended.h"
#include "lang/values/langup.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "pf_support.h"
#include "platform/later.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/state.h"

namespace {

using Entry0 = int32_t (*)();
using Entry2 = int32_t (*)(int32_t, int32_t);

std::vector<int> callbackShown;
std::string shownText;
long shownNumber;
void callbackRecordMessage(int n) { callbackShown.push_back(n); }
void recordMessageTextNum(int n, const char* text, long number) {
  callbackShown.push_back(n);
  shownText = text;
  shownNumber = number;
}

class Callbacks : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    pfFresh();
    gioLater.callbackRun = calcCallbackRun;
    langUp.message = callbackRecordMessage;
    langUp.messageTextNum = recordMessageTextNum;
    callbackShown.clear();
  }
  void TearDown() override {
    calcCallbackFreeAll();
    pfStateReset();
    varFreeAll();
    gioLaterReset();
    superHookGlobalsReset();
    superHooksInit();
    coreFresh();
  }
  // A module of procedures: "one" takes one parameter p, keeps it in the
  // global got, counts its runs in calls and puts 42 in word 0 of the result
  // block; "none" takes none and counts too. (A call of a function is
  // compiled outside the procedure's names, where every unknown name is a
  // variable.)
  void load() {
    PfNames names;
    names.vars["p"] = {VK_LOCAL, 1, {}};
    PfFileDef def;
    PfProcDef main;
    main.code = PfAsm().retNone().finish();
    def.procs.push_back(main);
    PfProcDef one;
    one.name = "one";
    one.kind = PFK_PUBLIC;
    one.params = 1;
    one.scalars = 1;
    one.code = PfAsm()
                   .expr(pfExpr("got = p", names))
                   .expr(pfExpr("calls = calls + 1", names))
                   .expr(compileText("setresult(0, 42)"))
                   .retNone()
                   .finish();
    def.procs.push_back(one);
    PfProcDef none;
    none.name = "none";
    none.kind = PFK_PUBLIC;
    none.code = PfAsm().expr(pfExpr("calls = calls + 1", names)).retNone().finish();
    def.procs.push_back(none);
    pfWriteFile(dir / "cb.rf0", pfBuild(def));
    module = pfLoadModule((dir / "cb.rf0").c_str(), 1);
    ASSERT_NE(module, nullptr);
    evalText("calls = 0", 1);
  }
  static double number(const char* text) {
    EvalOut o = evalText(text);
    EXPECT_EQ(o.type, CV_NUMBER) << text << " error " << o.err;
    EXPECT_EQ(o.cellsLeft, 1) << text;
    return o.num;
  }
  static void* entryOf(double x) { return reinterpret_cast<void*>(static_cast<uintptr_t>(x)); }
  ProcModule* module = nullptr;
};

TEST_F(Callbacks, WrongArgumentsAndUnknownEntriesMakeNothing) {
  load();
  EXPECT_EQ(number("callback(1, 2, 0)"), 1);
  EXPECT_EQ(number("callback(\"one\", \"2\", 0)"), 1);
  EXPECT_EQ(number("freecallback(\"x\")"), 1);
  EXPECT_EQ(calcCallbacks, nullptr);
  EXPECT_EQ(number("freecallback(12345)"), 0);
  EXPECT_EQ(number("freecallback(-1)"), 0);
  EXPECT_EQ(number("freecallback(0.5)"), 0);
  EXPECT_TRUE(callbackShown.empty());

  EXPECT_EQ(number("callback(\"nosuch\", 2, 0)"), 0);
  EXPECT_EQ(callbackShown, std::vector<int>{35012});
  callbackShown.clear();
  EXPECT_EQ(number("callback(\"one\", 0, 0)"), 0);
  EXPECT_EQ(callbackShown, std::vector<int>{35195});
  EXPECT_EQ(shownText, "one");
  EXPECT_EQ(shownNumber, 1);
  callbackShown.clear();
  EXPECT_EQ(number("callback(\"none\", 1, 0)"), 0);
  EXPECT_EQ(callbackShown, std::vector<int>{35195});
  EXPECT_EQ(shownNumber, 0);
  // More arguments than an entry can take: nothing is made, nothing shown.
  callbackShown.clear();
  EXPECT_EQ(number("callback(\"one\", 17, 0)"), 0);
  EXPECT_TRUE(callbackShown.empty());
  EXPECT_EQ(calcCallbacks, nullptr);
}

TEST_F(Callbacks, AnEntryRunsItsProcedureWithTheArgumentWords) {
  load();
  double x = number("callback(\"one\", 2, 2)");
  ASSERT_NE(x, 0);
  Entry2 entry = reinterpret_cast<Entry2>(entryOf(x));
  EXPECT_EQ(entry(0x04030201, 0x08070605), 42);
  // The procedure ran once and its parameter was the eight argument bytes.
  EXPECT_EQ(number("calls"), 1);
  VarGlobalEntry* got = varFindGlobalTab("got");
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->cell.tag, VT_HEAPSTR);
  ASSERT_EQ(got->cell.len, 9);
  EXPECT_EQ(std::memcmp(got->cell.u.heap, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
  EXPECT_EQ(calcTop, calcStack + 1) << "the run leaves the stack as it found it";
  EXPECT_EQ(strstkused, 0);
  // Without arguments.
  double y = number("callback(\"none\", 0, 0)");
  ASSERT_NE(y, 0);
  EXPECT_EQ(reinterpret_cast<Entry0>(entryOf(y))(), 0);
  EXPECT_EQ(number("calls"), 2);
  // 220: once, then the number is none.
  std::string free = "freecallback(" + std::to_string(static_cast<uint64_t>(x)) + ")";
  EXPECT_EQ(number(free.c_str()), 1);
  EXPECT_EQ(number(free.c_str()), 0);
  EXPECT_EQ(calcCallbackFind(entryOf(y))->thunk, entryOf(y));
}

TEST_F(Callbacks, UnloadingTheModuleDisarmsItsEntries) {
  load();
  double x = number("callback(\"one\", 2, 0)");
  ASSERT_NE(x, 0);
  ASSERT_EQ(pfUnloadModule(module, 0), 1);
  Entry2 entry = reinterpret_cast<Entry2>(entryOf(x));
  EXPECT_EQ(entry(1, 2), 0);
  EXPECT_EQ(number("calls"), 0) << "nothing ran";
  std::string free = "freecallback(" + std::to_string(static_cast<uint64_t>(x)) + ")";
  EXPECT_EQ(number(free.c_str()), 1);
}

// ---- with a stand-in runner -------------------------------------------------------

struct CallbackFake {
  std::string text;  // the parameter's bytes, terminator position included
  int runs = 0;
  int32_t innerAnswer = -1;
  Entry2 self = nullptr;       // called again while running
  Entry2 other = nullptr;      // another entry called while running
  double freeSelf = 0;         // freed while running
} callbackFake;

int callbackFakeFind(const char* name, void** module, int* number, int* params) {
  if (std::strcmp(name, "one") != 0 && std::strcmp(name, "other") != 0) return 0;
  *module = &callbackFake;
  *number = name[1] == 't' ? 2 : 1;  // "other" is procedure 2
  *params = 1;
  return 1;
}

int callbackFakeRun(void*, int number, int argc, int) {
  ++callbackFake.runs;
  if (argc == 1 && calcTop->type == CV_STRING) callbackFake.text.assign(calcTop->v.str.ptr, calcTop->v.str.len);
  if (number == 2) {  // the other procedure: its own result word
    calcCbResult[0] = 9;
  } else {
    calcCbResult[0] = 5;
    if (callbackFake.self) callbackFake.innerAnswer = callbackFake.self(1, 2);
    if (callbackFake.other) callbackFake.innerAnswer = callbackFake.other(1, 2);
    if (callbackFake.freeSelf != 0) {
      std::string text = "freecallback(" + std::to_string(static_cast<uint64_t>(callbackFake.freeSelf)) + ")";
      EXPECT_EQ(evalText(text.c_str()).num, 1);
    }
  }
  for (int i = 0; i < argc; ++i) calcPop();
  calcPushNumber(0);
  return 1;
}

TEST_F(Callbacks, ARunningEntryIsNotRunAgainNorFreedUnderItself) {
  langUp.findProc = callbackFakeFind;
  langUp.runProc = callbackFakeRun;
  callbackFake = CallbackFake{};
  double x = number("callback(\"one\", 2, 0)");
  Entry2 entry = reinterpret_cast<Entry2>(entryOf(x));
  EXPECT_EQ(entry(0x04030201, 0x08070605), 5);
  EXPECT_EQ(callbackFake.text, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xBC", 9));
  // Called again from inside its own run: back at once, nothing fake.
  callbackFake = CallbackFake{};
  callbackFake.self = entry;
  EXPECT_EQ(entry(1, 2), 5);
  EXPECT_EQ(callbackFake.runs, 1);
  EXPECT_EQ(callbackFake.innerAnswer, 0);
  // Another entry inside the run has its own result word, and the outer keeps its.
  callbackFake = CallbackFake{};
  double y = number("callback(\"other\", 2, 0)");
  callbackFake.other = reinterpret_cast<Entry2>(entryOf(y));
  EXPECT_EQ(entry(1, 2), 5);
  EXPECT_EQ(callbackFake.innerAnswer, 9);
  EXPECT_EQ(callbackFake.runs, 2);
  // Freed by its own procedure: the run ends normally, the entry is gone.
  callbackFake = CallbackFake{};
  callbackFake.freeSelf = x;
  EXPECT_EQ(entry(1, 2), 5);
  EXPECT_EQ(calcCallbackFind(entryOf(x)), nullptr);
}

}  // namespace
