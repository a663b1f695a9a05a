// Random input under the sanitizers: texts for the compiler (and the code it
// makes for the evaluator) and random bytes for the evaluator. A fixed start value and
// a fixed number of rounds keep it repeatable; nothing may crash or leak cells.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../common/headless_screen.h"
#include "../common/scratch.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core_support.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/number.h"
#include "lang/system/sysvar.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

// The functions that random code reaches read keys, draw an input line, write
// a desktop shortcut and set system variables: they get Escape, a headless
// screen, a scratch folder, and every setting back afterwards.
int fuzzEscape() { return 763; }

class Fuzz : public ::testing::Test {
 protected:
  Scratch dir;
  int32_t settings[SET_COUNT];
  uint8_t roles[ROLE_COUNT];
  uint16_t helpAttrs[5];
  CalcFnPrefs prefs;
  FmtPrefs formats;
  int32_t seed;
  int divZero, attrLock;
  int16_t multiUser;
  char decimal;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    keyReset();
    keyModuleSource = fuzzEscape;
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    std::memcpy(settings, SysSettings, sizeof settings);
    std::memcpy(roles, scrColorRoles, sizeof roles);
    std::memcpy(helpAttrs, scrHelpAttrs, sizeof helpAttrs);
    prefs = calcFnPrefs;
    formats = fmtPrefs;
    seed = calcRandomSeed;
    divZero = calcDivZeroError;
    attrLock = varAttrLock;
    multiUser = multiUserMode;
    decimal = mathDecimalSep;
  }
  void TearDown() override {
    std::memcpy(SysSettings, settings, sizeof settings);
    std::memcpy(scrColorRoles, roles, sizeof roles);
    std::memcpy(scrHelpAttrs, helpAttrs, sizeof helpAttrs);
    calcFnPrefs = prefs;
    fmtPrefs = formats;
    calcRandomSeed = seed;
    calcDivZeroError = divZero;
    varAttrLock = attrLock;
    multiUserMode = multiUser;
    mathDecimalSep = decimal;
    sysVarReset();
    unsetenv("XDG_DATA_HOME");
    coreFresh();
    keyReset();
    headlessScreenClose();
  }
};

struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

const char* const fuzzWords[] = {
  "sin", "if", "then", "else", "case", "cond", "choose", "eval", "let", "mod", "@if", "true",
  "x", "y[", "]", "0x", "{A}", "\"a\"", "atan2", "round", "fact", "na", "isna", "rand", "and", "or",
};
const char fuzzChars[] = "0123456789+-*/^()<>=!|&,.'\"@{}[]~ abxyz_$#%;:?";

std::string fuzzText(Rng& r) {
  std::string t;
  int n = static_cast<int>(r.below(40));
  for (int i = 0; i < n; ++i) {
    if (r.below(4) == 0)
      t += fuzzWords[r.below(sizeof fuzzWords / sizeof fuzzWords[0])];
    else
      t += fuzzChars[r.below(sizeof fuzzChars - 1)];
  }
  return t;
}

TEST_F(Fuzz, RandomTextsCompileOrFailCleanly) {
  coreFresh();
  Rng r{0x9E3779B97F4A7C15ull};
  int compiled = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string text = fuzzText(r);
    // An exact-size copy, so reading past the text's end is seen.
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    int allow = static_cast<int>(r.below(2));
    int result = parseExprTo(copy.get(), calcCodeBuf, CALC_CODE_BUF, allow);
    if (result) {
      ++compiled;
      std::vector<uint8_t> code(calcCodeBuf, calcCodeBuf + parseCodeLen);
      EvalOut o = evalCode(code);
      ASSERT_EQ(o.cellsLeft, 1) << text;
      ASSERT_EQ(o.strBytesLeft, 0) << text;
    }
  }
  EXPECT_GT(compiled, 5000) << "the texts must reach the code generator often";
  varFreeAll();
}

TEST_F(Fuzz, RandomBytesNeverReadOutsideTheCode) {
  coreFresh();
  Rng r{12345};
  for (int round = 0; round < 100000; ++round) {
    size_t n = 1 + r.below(48);
    std::vector<uint8_t> code(n);
    for (auto& b : code) {
      // Mostly the opcodes that push and combine, so runs get past the first bytes.
      b = static_cast<uint8_t>(r.below(3) ? 46 + r.below(12) : r.below(256));
    }
    if (r.below(2)) code.back() = 0;
    EvalOut o = evalCode(code);
    ASSERT_EQ(o.cellsLeft, 1);
    ASSERT_EQ(o.strBytesLeft, 0);
  }
  varFreeAll();
}

// Compiled reads of named globals and arrays, with a few bytes changed, run
// again and again from one buffer while variables come and go: what a read
// kept from an earlier run must never stand for changed code or a dropped
// variable, and the in-place joins must leave the string stack balanced.
TEST_F(Fuzz, MutatedNamedReadsInOneBufferStayInBounds) {
  coreFresh();
  const char* const texts[] = {"a * b + c", "v[2] + w[1, 2] * a", "len(s | t | s) + ab", "s | t",
                               "if a > v[1] then w[2, 1] else b"};
  std::vector<std::vector<uint8_t>> bases;
  auto make = [](Rng& r) {
    for (const char* set : {"a = 1.5", "b = 2", "c = -3", "ab = 4", "s = \"Jones\"", "t = \"Margaret\""})
      if (r.below(4)) evalText(set, 1);
    if (!varFindGlobalArray("v") && r.below(2)) {
      VarArrayEntry* v = varNewGlobalArray("v");
      v->desc.dims = 1;
      v->desc.size[0] = static_cast<uint16_t>(1 + r.below(3));
      evalText("v[1] = 7", 1);
    }
    if (!varFindGlobalArray("w") && r.below(2)) {
      VarArrayEntry* w = varNewGlobalArray("w");
      w->desc.dims = static_cast<uint16_t>(1 + r.below(2));
      w->desc.size[0] = 2;
      w->desc.size[1] = 2;
      evalText("w[1, 2] = 3", 1);
    }
  };
  // Compiled while every name exists in the shape the texts use.
  for (const char* set : {"a = 1", "b = 1", "c = 1", "ab = 1", "s = \"x\"", "t = \"y\""}) evalText(set, 1);
  varNewGlobalArray("v")->desc = VarArrayDesc{nullptr, 1, {3, 0, 0}};
  varNewGlobalArray("w")->desc = VarArrayDesc{nullptr, 2, {2, 2, 0}};
  for (const char* t : texts) {
    std::vector<uint8_t> code = compileText(t);
    ASSERT_FALSE(code.empty()) << t;
    bases.push_back(code);
  }
  varFreeAll();
  Rng r{777};
  make(r);
  std::vector<uint8_t> buffer(64);
  for (int round = 0; round < 20000; ++round) {
    const std::vector<uint8_t>& base = bases[r.below(static_cast<uint32_t>(bases.size()))];
    size_t n = base.size() - (r.below(8) == 0 ? r.below(static_cast<uint32_t>(base.size())) : 0);
    std::memcpy(buffer.data(), base.data(), n);
    for (uint32_t k = r.below(3); k > 0; --k) buffer[r.below(static_cast<uint32_t>(n))] = static_cast<uint8_t>(r.next());
    CalcValue* before = calcTop;
    calcEvalCompiled(buffer.data(), n);
    ASSERT_EQ(calcTop, before + 1) << round;
    calcPop();
    ASSERT_EQ(strstkused + (calcStrHeap ? 1 : 0), 0) << round;
    if (r.below(16) == 0) {
      varFreeAll();
      make(r);
    }
  }
  varFreeAll();
}

}  // namespace
