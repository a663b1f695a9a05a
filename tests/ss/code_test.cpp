// Stored formula code from outside (worksheet files, damaged memory): random
// and mutated code through the walker, the name scan, the rebasing and the
// unparser, which must stay within the code and their buffers. And the operand
// kinds of the function table that the walker and the unparser step by.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lang/values/nametab.h"
#include "ss/core/names.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/unparse.h"
#include "ss_support.h"

namespace {

class Code : public SsTest {
 protected:
  void TearDown() override {
    ssCommandCode = 0;
    SsTest::TearDown();
  }
};

// Every reader over one piece of code; each copy is exactly as long as the
// code so the sanitizers see any read or write past it.
void readAll(SheetRec* source, const std::vector<uint8_t>& code) {
  std::vector<uint8_t> copy(code);
  ssTokenStart(copy.data(), copy.size());
  for (int i = 0; i < 4096; ++i) {
    int k = ssTokenNext(1);
    if (k == 0) break;
    if (k >= 25 && k <= 28) ssTokCursor += 3;
    if (k == 29) ssTokCursor += 8;
    if (k == 34) ssTokCursor += 2;
  }
  ssNameUses(copy.data(), copy.size(), 1);
  ssUnparse(copy.data(), copy.size());
  EXPECT_LT(std::strlen(ssExprText), static_cast<size_t>(SS_EXPR_TEXT));
  int16_t map[4] = {0, 0, 0, 0};
  ssWalkStop = 0;
  ssRefShift(source, map, copy.data(), copy.size(), 3, -2);
}

}  // namespace

TEST_F(Code, RandomAndMutatedCodeStaysInBounds) {
  SheetRec* source = ssTestSheet("source");
  ssCurSheet = source;
  ASSERT_EQ(ssTestName("n1", "R1C1"), 1);
  ASSERT_EQ(ssTestName("n2", "n1"), 2);
  const char* seeds[] = {
      "R1C1+sum(R2:3C1, !n1, n2)*-R[2]C[3]",
      "if R1C1>0 then \"a\"\"b\" else case R2C2 (1, 2) (3, 4) else 5",
      "cond (R1C1, @if(R2C2, 1, 2)) (0x1f, dsum(R1:2C1, 1, R3C1))",
      "source.R9C9 + source.n1 + round( R1C1 ,~ 2 ) + {A} + true + x[2]",
      "goal(R1C1, 5, R2C2*2) + year(R1C1) + @today + 1.5e300",
  };
  std::vector<std::vector<uint8_t>> valid;
  for (const char* s : seeds) {
    valid.push_back(ssTestCompile(s));
    ASSERT_FALSE(valid.back().empty()) << s;
  }
  ssCurSheet = sheet;  // copied from the source into the current worksheet
  std::mt19937 rng(4512);
  const int commands[] = {0, SS_CMD_COPY, SS_CMD_RECALC, SS_CMD_HIGHLIGHT};
  for (int round = 0; round < 3000; ++round) {
    ssCommandCode = static_cast<int16_t>(commands[round % 4]);
    std::vector<uint8_t> code;
    if (round % 2) {
      code = valid[rng() % valid.size()];
      for (int flips = 1 + rng() % 4; flips; --flips) code[rng() % code.size()] = static_cast<uint8_t>(rng());
      if (rng() % 3 == 0) code.resize(rng() % code.size() + 1);
    } else {
      code.resize(1 + rng() % 48);
      for (uint8_t& b : code) b = static_cast<uint8_t>(rng() % 4 ? rng() % 60 : rng());
    }
    readAll(source, code);
  }
}

// The walker and the unparser find every operand by the operand kind of the
// function table: the kinds of the reference opcodes, and calls whose argument
// count and count byte agree with their kind.
TEST_F(Code, OperandKindsOfTheFunctionTable) {
  struct Want {
    int op, kind;
  };
  const Want refs[] = {{25, 30}, {26, 30}, {27, 30}, {28, 30}, {29, 31}, {30, 33},
                       {34, 32}, {35, 13}, {179, 48}, {42, 48}, {199, 4}};
  for (const Want& w : refs) {
    FuncDesc d;
    ASSERT_TRUE(calcFuncDesc(static_cast<unsigned>(w.op), &d)) << w.op;
    EXPECT_EQ(d.kind, w.kind) << w.op;
  }
  // A deleted reference: a call without operand bytes, then the fillers.
  FuncDesc del;
  ASSERT_TRUE(calcFuncDesc(138, &del));
  EXPECT_EQ(del.kind, 2);
  EXPECT_EQ(del.flags & 0x06, 0);
  for (unsigned op = 0; op < 512; ++op) {
    FuncDesc d;
    if (!calcFuncDesc(op, &d)) continue;
    SCOPED_TRACE(op);
    if (d.kind >= 3 && d.kind <= 6) {
      EXPECT_EQ(d.minArgs, d.kind - 2);
      EXPECT_EQ(d.maxArgs, d.kind - 2);
      EXPECT_EQ(d.flags & 0x08, 0);  // no count byte
    }
    if (d.kind == 7) {
      EXPECT_TRUE(d.minArgs != d.maxArgs || (d.flags & 0x08));  // a count byte follows
    }
    if (d.kind == 2) {  // no operands; the clock's marked form (time of h, m, s) is read by its marker
      EXPECT_EQ(calcFuncFormsByCount(d.flags, d.minArgs, d.maxArgs) ? 0 : d.maxArgs, 0);
    }
  }
}
