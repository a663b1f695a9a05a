// The reference walker over compiled code, the rebasing of copied formulas and
// the carrying of range names into the worksheet a formula is copied to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss_support.h"

namespace {

class Tokens : public SsTest {
 protected:
  void TearDown() override {
    ssCommandCode = 0;
    SsTest::TearDown();
  }
};

// The walk over code as "result[row.col]" items, stepping over what the
// caller steps over.
std::string walkAll(const std::vector<uint8_t>& code, int stopAtNames = 0) {
  std::string out;
  ssTokenStart(code.data(), code.size());
  for (int guard = 0; guard < 100; ++guard) {
    int k = ssTokenNext(stopAtNames);
    out += std::to_string(k);
    if (k == 0) break;
    if (k >= 25 && k <= 29)
      out += "[" + std::to_string(ssRefRow1) + "." + std::to_string(ssRefCol1) + "]";
    if (k >= 25 && k <= 28) ssTokCursor += 3;
    if (k == 29) ssTokCursor += 8;
    if (k == 34) {
      ssTokCursor += 2;
      if (ssTokCursor < ssTokEnd && *ssTokCursor == 0xFF) ++ssTokCursor;
    }
    out += " ";
  }
  return out;
}

std::vector<uint8_t> cell(int op, int row, int col) {
  std::vector<uint8_t> c{static_cast<uint8_t>(op), 0, 0, 0};
  ssCellOpPut(&c[1], row, col);
  c.push_back(0);
  return c;
}

}  // namespace

TEST_F(Tokens, WalkerReportsReferencesByCommand) {
  ssTestSheet("other");
  std::vector<uint8_t> code = ssTestCompile("R1C1+random(R2C2)+sum(R3:4C1, other.R5C5)+R6C300+@today");
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(walkAll(code), "25[1.1] 25[2.2] 29[3.1] 25[6.300] 0");
  ssCommandCode = SS_CMD_COPY;  // the copy steps into other-sheet references
  EXPECT_EQ(walkAll(code), "25[1.1] 25[2.2] 29[3.1] 25[5.5] 25[6.300] 0");
  ssCommandCode = SS_CMD_RECALC;  // volatile functions after their arguments' references
  EXPECT_EQ(walkAll(code), "25[1.1] 25[2.2] 22 29[3.1] 30 25[6.300] 22 0");
  ssCommandCode = SS_CMD_HIGHLIGHT;
  EXPECT_EQ(walkAll(code), "25[1.1] 25[2.2] 29[3.1] 30 25[6.300] 0");
}

TEST_F(Tokens, WalkerStepsOverEveryOperandKind) {
  ssCommandCode = SS_CMD_RECALC;
  SheetRec* other = ssTestSheet("other");
  ssCurSheet = other;
  ASSERT_GT(ssTestName("far", "R9C9"), 0);
  ssCurSheet = sheet;
  ASSERT_EQ(ssTestName("near", "R8C8"), 1);
  // Texts, doubles, constants, case lists, conditionals, names in both forms,
  // text references and a deleted reference, each followed by a reference.
  std::vector<uint8_t> code = ssTestCompile(
      "\"a\"|R1C1 + 1.5*R2C1 + true*R3C1 + (case R4C1 (1, R5C1) else R6C1) + (if R7C1 then 0x1f else R8C1) + "
      "sum(!near, near) + R9C1 + other.far + x + R10C1");
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(walkAll(code, 1),
            "25[1.1] 25[2.1] 25[3.1] 25[4.1] 25[5.1] 25[6.1] 25[7.1] 25[8.1] 34 34 25[9.1] 35 25[10.1] 0");
  // A reference the delete command overwrote keeps the code's length and is
  // passed over.
  std::vector<uint8_t> deleted{138, 179, 179, 179, 25, 2, 0, 2, 14, 0};
  EXPECT_EQ(walkAll(deleted), "25[2.2] 0");
}

TEST_F(Tokens, DamagedCodeEndsTheWalk) {
  const std::vector<std::vector<uint8_t>> damaged = {
      {25, 1, 0},                  // a cell operand cut short
      {29, 1, 0, 1, 0, 1},         // a range operand cut short
      {20, 'a', 'b'},              // a text without its end
      {30, 'o', 0, 25, 1},         // a prefixed reference cut short
      {254},                       // an extended code without its byte
      {79, 0xFF},                  // the database form of a statistic, cut short
      {255, 25, 1, 0, 1, 0},       // an invalid opcode
  };
  for (const auto& code : damaged) EXPECT_EQ(walkAll(code, 1), "0");
}

TEST_F(Tokens, ShiftMovesRelativeNumbersAndClampsToTheSheet) {
  struct Case {
    int op, row, col, dr, dc, wantRow, wantCol;
  };
  const Case cases[] = {
      {25, 5, 3, 2, 1, 7, 4},        // copied from R5C3 to R7C4
      {27, 5, 3, 2, 1, 5, 4},        // the row stays put
      {26, 5, 3, 2, 1, 7, 3},        // the column stays put
      {28, 5, 3, 2, 1, 5, 3},
      {25, 2, 3, -5, 0, 1, 3},       // below row 1
      {25, 1, 998, 0, 5, 1, 999},    // past column 999
      {25, 9998, 1, 5, 0, 9999, 1},
      {25, 1, 255, 0, 46, 1, 301},   // the column's high bits move too
      {25, 1, 300, 0, -299, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.op) + " " + std::to_string(k.row) + "." + std::to_string(k.col));
    std::vector<uint8_t> code = cell(k.op, k.row, k.col);
    ASSERT_EQ(ssRefShift(sheet, nullptr, code.data(), code.size(), k.dr, k.dc), 1);
    EXPECT_EQ(code[0], k.op);
    EXPECT_EQ(ssCellOpRow(&code[1]), k.wantRow);
    EXPECT_EQ(ssCellOpCol(&code[1]), k.wantCol);
  }
}

TEST_F(Tokens, ShiftedRangeKeepsItsMarkedWordsAndItsOrder) {
  // First row absolute at 5, last relative at 7, moved up 4 rows: rows 3 to 5,
  // the words exchanged with their marks.
  std::vector<uint8_t> code{29, 5, 0x80, 7, 0, 2, 0, 2, 0x80, 0};
  ASSERT_EQ(ssRefShift(sheet, nullptr, code.data(), code.size(), -4, 3), 1);
  EXPECT_EQ(code, (std::vector<uint8_t>{29, 3, 0, 5, 0x80, 2, 0x80, 5, 0, 0}));
  std::vector<uint8_t> far{29, 1, 0, 9, 0, 990 & 0xFF, 990 >> 8, 995 & 0xFF, 995 >> 8, 0};
  ASSERT_EQ(ssRefShift(sheet, nullptr, far.data(), far.size(), 9998, 10), 1);
  EXPECT_EQ(far, (std::vector<uint8_t>{29, 0x0F, 0x27, 0x0F, 0x27, 0xE7, 3, 0xE7, 3, 0}));  // 9999, 999
}

TEST_F(Tokens, CopiedFormulasCarryTheirNamesIntoTheTarget) {
  SheetRec* source = ssTestSheet("source");
  ssCurSheet = source;
  ASSERT_EQ(ssTestName("price", "R1C1"), 1);
  ASSERT_EQ(ssTestName("alias", "price"), 2);
  std::vector<uint8_t> one = ssTestCompile("price*2"), two = ssTestCompile("price+alias");
  ssCurSheet = sheet;
  std::vector<int16_t> map(source->nameCount + 1, 0);
  ssCommandCode = SS_CMD_COPY;
  ASSERT_EQ(ssRefShift(source, map.data(), one.data(), one.size(), 2, 0), 1);
  ASSERT_EQ(sheet->nameCount, 1);
  EXPECT_EQ(one[1], 1);  // the new entry's index
  ASSERT_TRUE(ssNameResolve(sheet, 1));
  EXPECT_EQ(ssRefRow1, 3);  // its definition moved with the copy
  EXPECT_STREQ(ssNameText(ssNameEntry(sheet, 1)), "price");
  // The second formula uses the map; alias leads to price's definition and is
  // stored under its own name.
  ASSERT_EQ(ssRefShift(source, map.data(), two.data(), two.size(), 2, 0), 1);
  EXPECT_EQ(sheet->nameCount, 2);
  EXPECT_EQ(two[1], 1);
  EXPECT_EQ(two[4], 2);
  EXPECT_STREQ(ssNameText(ssNameEntry(sheet, 2)), "alias");
  EXPECT_TRUE(asked.empty());
  // The source keeps its own definitions.
  ASSERT_TRUE(ssNameResolve(source, 1));
  EXPECT_EQ(ssRefRow1, 1);
}

TEST_F(Tokens, ANameThatExistsInTheTargetIsAskedAbout) {
  SheetRec* source = ssTestSheet("source");
  ssCurSheet = source;
  ASSERT_EQ(ssTestName("price", "R1C1"), 1);
  std::vector<uint8_t> code = ssTestCompile("price");
  ssCurSheet = sheet;
  ASSERT_EQ(ssTestName("other", "R7C7"), 1);
  ASSERT_EQ(ssTestName("price", "R5C5"), 2);
  ssCommandCode = SS_CMD_COPY;
  struct Case {
    std::vector<int> replies;
    std::string edit;
    int result, index, stop;
  };
  const Case cases[] = {
      {{1}, "", 1, 2, 0},         // use the one there
      {{2}, "price2", 1, 3, 0},    // store under a new name
      {{2}, "", 0, 1, 1},         // the new name was cancelled
      {{0}, "", 0, 1, 1},         // Escape
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> c = code;
    std::vector<int16_t> map(2, 0);
    replies = k.replies;
    editAnswer = k.edit;
    asked.clear();
    ssWalkStop = 0;
    EXPECT_EQ(ssRefShift(source, map.data(), c.data(), c.size(), 0, 0), k.result);
    EXPECT_EQ(c[1], k.index);
    EXPECT_EQ(ssWalkStop, k.stop);
    EXPECT_EQ(asked, std::vector<std::string>{"1218:price"});
  }
  EXPECT_STREQ(ssNameText(ssNameEntry(sheet, 3)), "price2");
}

TEST_F(Tokens, NamesThatLeadBackToThemselvesStopTheCopy) {
  SheetRec* source = ssTestSheet("source");
  ssCurSheet = source;
  // x = R1C1 + y, y = x: carrying x needs y, whose definition leads back to x.
  const uint8_t x[] = {25, 1, 0, 1, 34, 2, 0, 14, 0}, y[] = {34, 1, 0, 0};
  ASSERT_EQ(ssNameStore("x", x, sizeof x), 1);
  ASSERT_EQ(ssNameStore("y", y, sizeof y), 2);
  // a -> b -> a by their first references.
  const uint8_t a[] = {34, 4, 0, 0}, b[] = {34, 3, 0, 0};
  ASSERT_EQ(ssNameStore("a", a, sizeof a), 3);
  ASSERT_EQ(ssNameStore("b", b, sizeof b), 4);
  ssCurSheet = sheet;
  ssCommandCode = SS_CMD_COPY;
  for (int index : {1, 3}) {
    std::vector<uint8_t> code{34, static_cast<uint8_t>(index), 0, 0};
    std::vector<int16_t> map(5, 0);
    EXPECT_EQ(ssRefShift(source, map.data(), code.data(), code.size(), 1, 1), 0);
  }
}

TEST_F(Tokens, UsesOfANameAreFoundPastTheRangeForm) {
  ASSERT_EQ(ssTestName("a", "R1C1"), 1);
  ASSERT_EQ(ssTestName("b", "R2C2"), 2);
  ASSERT_EQ(ssTestName("c", "R3C3"), 3);
  std::vector<uint8_t> code = ssTestCompile("sum(R1:2C1, !a, b)");
  ASSERT_FALSE(code.empty());
  EXPECT_TRUE(ssNameUses(code.data(), code.size(), 1));
  EXPECT_TRUE(ssNameUses(code.data(), code.size(), 2));
  EXPECT_FALSE(ssNameUses(code.data(), code.size(), 3));
  EXPECT_FALSE(ssNameUses(code.data(), 3, 2));  // bounded by the length given
}
