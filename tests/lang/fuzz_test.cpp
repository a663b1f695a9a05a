// Random input under the sanitizers: texts for the compiler (and the code it
// makes for the evaluator) and random bytes for the evaluator. A fixed seed and
// a fixed number of rounds keep it repeatable; nothing may crash or leak cells.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core_support.h"
#include "lang/eval.h"
#include "lang/parse.h"
#include "lang/value.h"
#include "lang/vars.h"

namespace {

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

TEST(Fuzz, RandomTextsCompileOrFailCleanly) {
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

TEST(Fuzz, RandomBytesNeverReadOutsideTheCode) {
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

}  // namespace
