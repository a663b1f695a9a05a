// Reference texts: the R/C forms and their absolute marks, sheet prefixes,
// range names and their resolution, the command's range parameter, and the
// tokens the tokenizer hook makes of references inside formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "platform/cells.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss_support.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace {

class Refs : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    ssCurRow = 4;
    ssCurCol = 6;
  }
};

constexpr int M = 0x8000;

struct RefCase {
  const char* text;
  int keep;  // ssKeepMarks while parsing
  int ok;
  int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
};

std::string regs() {
  char b[80];
  std::snprintf(b, sizeof b, "%x %x %x %x", ssRefRow1 & 0xFFFF, ssRefRow2 & 0xFFFF, ssRefCol1 & 0xFFFF,
                ssRefCol2 & 0xFFFF);
  return b;
}
std::string regs(int r1, int r2, int c1, int c2) {
  char b[80];
  std::snprintf(b, sizeof b, "%x %x %x %x", r1, r2, c1, c2);
  return b;
}

// Parses each text with its ssKeepMarks and checks the result and the range
// on the current worksheet.
void checkRefCases(const RefCase* cases, size_t n, SheetRec* sheet) {
  for (size_t i = 0; i < n; ++i) {
    const RefCase& k = cases[i];
    SCOPED_TRACE(k.text);
    ssKeepMarks = static_cast<int16_t>(k.keep);
    int r = ssRangeParse(k.text);
    ssKeepMarks = 0;
    ASSERT_EQ(r, k.ok);
    if (!k.ok) continue;
    EXPECT_EQ(regs(), regs(k.r1, k.r2, k.c1, k.c2));
    EXPECT_EQ(ssRefSheet, sheet);
  }
}

}  // namespace

TEST_F(Refs, ReferenceTextsAndTheirRanges) {
  const RefCase cases[] = {
      {"R5C3", 0, 1, 5, 5, 3, 3},
      {"r5c3", 0, 1, 5, 5, 3, 3},
      {"C3", 0, 1, 4, 4, 3, 3},          // the current row
      {"R7", 0, 1, 7, 7, 6, 6},          // the current column
      {"R", 0, 1, 4, 4, 6, 6},           // the current cell
      {"R9:2C1", 0, 1, 2, 9, 1, 1},
      {"R:9C2:", 0, 1, 4, 9, 2, 6},      // missing numbers are the current cell's
      {"R1C1:999", 0, 1, 1, 1, 1, 999},
      {"R9999C999", 0, 1, 9999, 9999, 999, 999},
      {"R[5]C[3]", 0, 1, 5, 5, 3, 3},    // marks dropped unless kept
      {"R[5]C[3]", 1, 1, 5 | M, 5 | M, 3 | M, 3 | M},
      {"R[9]:2", 1, 1, 2, 9 | M, 6, 6},  // the mark stays with 9
      {"R[1:3]C2", 1, 1, 1 | M, 3 | M, 2, 2},
      {"R1:[3]C[2]:5", 1, 1, 1, 3 | M, 2 | M, 5},
      {"R0C1", 0, 0},
      {"R10000C1", 0, 0},
      {"R1C1000", 0, 0},
      {"R-1C1", 0, 0},
      {"R[1C1", 1, 0},
      {"R1]C1", 1, 0},
      {"R[1:[2]]", 1, 0},
      {"R1C1x", 0, 0},
      {"", 0, 0},
      {"x1", 0, 0},
      {"R4294967301C1", 0, 0},   // too large: never wraps round to row 5
      {"R00000000000005C1", 0, 1, 5, 5, 1, 1},
  };
  checkRefCases(cases, std::size(cases), sheet);
}

// Ranges written as two corners mean the rectangle between them; a signed
// number in brackets is an offset from the current cell (here R4C6), relative
// like a plain number.
TEST_F(Refs, TwoCornersAndOffsets) {
  const RefCase cases[] = {
      {"R1C1:R3C1", 0, 1, 1, 3, 1, 1},
      {"R3C2:R1C1", 0, 1, 1, 3, 1, 2},                       // any two opposite corners
      {"R1C5:R3C2", 0, 1, 1, 3, 2, 5},
      {"R2C2:R2C2", 0, 1, 2, 2, 2, 2},
      {"R[1]C1:R3C[2]", 1, 1, 1 | M, 3, 1, 2 | M},           // each number keeps its mark
      {"R[3]C1:R1C1", 1, 1, 1, 3 | M, 1, 1},                 // ordered with their marks
      {"R[1]C1:R[3]C1", 0, 1, 1, 3, 1, 1},                   // marks dropped unless kept
      {"R1:R3", 0, 1, 1, 3, 6, 6},                           // the current column for both
      {"C2:C5", 0, 1, 4, 4, 2, 5},
      {"R[-3]C", 0, 1, 1, 1, 6, 6},
      {"R[-3]C:R[-1]C", 1, 1, 1, 3, 6, 6},                   // offsets carry no mark
      {"R[+2]C[-5]", 1, 1, 6, 6, 1, 1},
      {"R[-3]:[-1]C1", 1, 1, 1, 3, 1, 1},
      {"R5:C1", 0, 1, 4, 5, 1, 1},                           // the one-letter form reads first
      {"R1C1:R3", 0, 1, 1, 3, 1, 6},
      {"R[-4]C", 0, 0},                                      // row 0
      {"R[-3C", 0, 0},                                       // an offset closes its bracket at once
      {"R[-3:5]C", 0, 0},
      {"R[--3]C", 0, 0},
      {"R1:3C1:R5C5", 0, 0},                                 // a corner is one cell
      {"R1C1:R3C1:R5C1", 0, 0},
      {"R1C1:", 0, 1, 1, 1, 1, 6},                           // the one-letter form: columns 1 to the current
      {":R1C1", 0, 0},
      {"R1C1:R10000C1", 0, 0},
      {"R1C1:x", 0, 0},
  };
  checkRefCases(cases, std::size(cases), sheet);
  // With a sheet prefix before the first corner; the R/C text after a prefix
  // is not held to the 26 characters of a name.
  SheetRec* other = ssTestSheet("budget");
  for (const char* text : {"budget.R1C1:R9C9", "BUDGET.R9C1:R1C9", "budget.R[1000]C[100]:R[9000]C[900]"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(ssRangeParse(text), 1);
    EXPECT_EQ(ssRefSheet, other);
  }
  EXPECT_EQ(regs(), regs(1000, 9000, 100, 900));
  EXPECT_EQ(ssRangeParse("budget.R1C1:budget.R2C2"), 0);
  // In a command's range parameter as well.
  std::vector<uint8_t> stream{CP_TEXT};
  const char* t = "R2C3:R5C1";
  stream.insert(stream.end(), t, t + std::strlen(t) + 1);
  cmdCursor = stream.data();
  ssRangeAll(sheet);
  ASSERT_EQ(ssParamRange(0), 1);
  EXPECT_EQ(regs(ssRangeRow1, ssRangeRow2, ssRangeCol1, ssRangeCol2), regs(2, 5, 1, 3));
}

// A formula typed with two corners is written back in the one-letter form,
// and copied one column right both corners move with it.
TEST_F(Refs, TwoCornersRebaseAndReadBackInTheOneLetterForm) {
  ssCurRow = 4;
  ssCurCol = 1;
  for (const char* text : {"sum(R1C1:R3C1)", "sum(R[-3]C:R[-1]C)"}) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> code = ssTestCompile(text);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(ssTestUnparse(code), "sum(R1:3C1)");
    ASSERT_EQ(ssRefShift(sheet, nullptr, code.data(), code.size(), 0, 1), 1);
    EXPECT_EQ(ssTestUnparse(code), "sum(R1:3C2)");
  }
  // Bracketed corners are absolute and stay where they are.
  ssKeepMarks = 1;
  std::vector<uint8_t> code = ssTestCompile("sum(R[1]C1:R3C[1])");
  ssKeepMarks = 0;
  ASSERT_EQ(ssRefShift(sheet, nullptr, code.data(), code.size(), 2, 2), 1);
  EXPECT_EQ(ssTestUnparse(code), "sum(R[1]:5C[1]:3)");  // the columns swap with their marks
}

TEST_F(Refs, RowAndColumnLettersComeFromTheirMessage) {
  EXPECT_EQ(ssRowLetter, 'R');
  EXPECT_EQ(ssColLetter, 'C');
  EXPECT_STREQ(ssCellFormat, "R%dC%d");
  EXPECT_STREQ(ssCellFormatAbs, "R[%d]C[%d]");
}

TEST_F(Refs, SheetPrefixNamesAnOpenWorksheetInAnyCase) {
  EXPECT_EQ(ssRangeParse("other.R1C1"), 0);
  SheetRec* other = ssTestSheet("Other");
  ASSERT_NE(other, nullptr);
  for (const char* text : {"other.R1C1", "OTHER.r1c1", "Other.R1:2C1"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(ssRangeParse(text), 1);
    EXPECT_EQ(ssRefSheet, other);
    EXPECT_EQ(ssRefRow1, 1);
  }
  EXPECT_EQ(ssRangeParse("other."), 0);
  EXPECT_EQ(ssRangeParse("other.R1C1.R2C2"), 0);
  EXPECT_EQ(ssRangeParse("other.zz"), 0);
  // A prefix is at most 26 characters: a longer one names nothing, even when
  // its first 26 characters name a worksheet.
  ASSERT_NE(ssTestSheet("abcdefghijklmnopqrstuvwxyz"), nullptr);
  EXPECT_EQ(ssRangeParse("abcdefghijklmnopqrstuvwxyz.R1C1"), 1);
  EXPECT_EQ(ssRangeParse("abcdefghijklmnopqrstuvwxyz0.R1C1"), 0);
}

TEST_F(Refs, ParsingIntoTheCurrentRangeCopiesWhatever) {
  ASSERT_EQ(ssRangeParseCurrent("R2:3C4:5"), 1);
  EXPECT_EQ(ssRangeRow1, 2);
  EXPECT_EQ(ssRangeRow2, 3);
  EXPECT_EQ(ssRangeCol1, 4);
  EXPECT_EQ(ssRangeCol2, 5);
  EXPECT_EQ(ssRangeSheet, sheet);
  EXPECT_EQ(ssRangeParseCurrent("nothing"), 0);  // callers stop on 0
}

TEST_F(Refs, RangeParameterOfACommand) {
  struct Case {
    std::vector<uint8_t> stream;
    int kind, ok;
    int r1, r2, c1, c2;
    int error, bad;
  };
  auto text = [](const char* t) {
    std::vector<uint8_t> s{CP_TEXT};
    s.insert(s.end(), t, t + std::strlen(t) + 1);
    return s;
  };
  ssCurRow = 9998;
  ssCurCol = 997;
  const Case cases[] = {
      {{CP_SMALL + 5}, 1, 1, 1, 9999, 997, 999, 0, 0},  // clamped to the last column
      {{CP_SMALL + 2}, 1, 1, 1, 9999, 997, 998, 0, 0},
      {{CP_SMALL + 5}, 2, 1, 9998, 9999, 1, 999, 0, 0},
      {{CP_SMALL + 0}, 1, 0, 1, 9999, 1, 999, 0, 1},
      {{CP_INT, 0xFF, 0xFF}, 2, 0, 1, 9999, 1, 999, 0, 1},  // -1
      {text("R2C2:3"), 0, 1, 2, 2, 2, 3, 0, 0},
      {text("not a range"), 0, 0, -1, 0, 0, 0, 2005, 0},
      {{CP_SMALL + 5}, 7, 1, 1, 9999, 1, 999, 0, 0},     // no such kind: nothing changes
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    ssRangeAll(sheet);
    errors.clear();
    badCommands = 0;
    cmdCursor = k.stream.data();
    ASSERT_EQ(ssParamRange(k.kind), k.ok);
    if (k.r1 >= 0) {
      EXPECT_EQ(regs(ssRangeRow1, ssRangeRow2, ssRangeCol1, ssRangeCol2), regs(k.r1, k.r2, k.c1, k.c2));
    }
    EXPECT_EQ(errors, k.error ? std::vector<int>{k.error} : std::vector<int>{});
    EXPECT_EQ(badCommands, k.bad);
  }
}

TEST_F(Refs, OfTwoNamesWithOneTextTheHigherEntryDecides) {
  ASSERT_EQ(ssNameStore("tot", ssTestCompile("R1C1").data(), 5), 1);
  ASSERT_EQ(ssNameFind("TOT", sheet), 1);
  // A second entry of the same name, as a loaded worksheet file may hold.
  uint8_t** grown = static_cast<uint8_t**>(calloc(3, sizeof(uint8_t*)));
  grown[1] = sheet->names[1];
  free(sheet->names);
  sheet->names = grown;
  sheet->nameCount = 2;
  std::vector<uint8_t> two = ssTestCompile("R2:3C2");
  uint8_t* block = static_cast<uint8_t*>(malloc(two.size() + 6));
  block[0] = static_cast<uint8_t>(two.size() + 2);
  block[1] = 0;
  std::memcpy(block + 2, two.data(), two.size());
  std::memcpy(block + 2 + two.size(), "Tot", 4);
  sheet->names[2] = block;
  ASSERT_EQ(ssNameFind("tot", sheet), 2);
  EXPECT_EQ(ssNameMatch, 2);
  EXPECT_EQ(regs(), regs(2, 3, 2, 2));
  // The higher entry stops resolving: the text is no name, though entry 1 would.
  block[2] = 47;  // the constant 1: a general expression
  EXPECT_EQ(ssNameFind("tot", sheet), 0);
  EXPECT_EQ(ssNameMatch, 0);
  EXPECT_EQ(ssRangeParse("tot"), 0);
}

TEST_F(Refs, NamesResolveThroughOtherNamesAndOtherSheets) {
  SheetRec* other = ssTestSheet("other");
  ssCurSheet = other;
  ASSERT_GT(ssTestName("price", "R5C5"), 0);
  ssCurSheet = sheet;
  ASSERT_GT(ssTestName("base", "R[3]C3:4"), 0);
  ASSERT_GT(ssTestName("alias", "base"), 0);
  ASSERT_GT(ssTestName("there", "other.R2C2"), 0);
  EXPECT_EQ(ssTestName("sum", "R1C1+1"), -1);  // stored, but no range
  struct Case {
    const char* text;
    SheetRec* on;
    std::string want;
  };
  const Case cases[] = {
      {"base", sheet, regs(3, 3, 3, 4)},  // marks are not part of the range
      {"ALIAS", sheet, regs(3, 3, 3, 4)},
      {"there", other, regs(2, 2, 2, 2)},
      {"other.price", other, regs(5, 5, 5, 5)},
      {"main.base", sheet, regs(3, 3, 3, 4)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ASSERT_EQ(ssRangeParse(k.text), 1);
    EXPECT_EQ(ssRefSheet, k.on);
    EXPECT_EQ(regs(), k.want);
  }
  EXPECT_EQ(ssRangeParse("sum"), 0);
  ssCurSheet = other;
  EXPECT_EQ(ssRangeParse("there"), 0);  // names belong to their worksheet
  ssCurSheet = sheet;
  ssSheetClose(other);
  ssSheetUnlink(other);
  EXPECT_EQ(ssRangeParse("there"), 0);  // its worksheet is gone
}

TEST_F(Refs, NameChainsThatComeBackDoNotResolve) {
  // a -> b -> a by index, and x -> "main.x" by text: neither may loop.
  const uint8_t toB[] = {34, 2, 0, 0}, toA[] = {34, 1, 0, 0};
  ASSERT_EQ(ssNameStore("a", toB, sizeof toB), 1);
  ASSERT_EQ(ssNameStore("b", toA, sizeof toA), 2);
  EXPECT_EQ(ssNameResolve(sheet, 1), 0);
  EXPECT_EQ(ssRangeParse("a"), 0);
  const uint8_t self[] = {35, 'm', 'a', 'i', 'n', '.', 'x', 0, 0};
  ASSERT_EQ(ssNameStore("x", self, sizeof self), 3);
  calcPush();
  EXPECT_EQ(ssNameResolve(sheet, 3), 0);
  EXPECT_EQ(calcTop->type, CV_ERROR);  // nested more than ten deep
  EXPECT_EQ(calcTop->v.err, 17);
  calcPop();
  // Damaged definitions end the resolution, never a read past them.
  const uint8_t cut[] = {29, 1, 0, 2};
  ASSERT_EQ(ssNameStore("cut", cut, sizeof cut), 4);
  EXPECT_EQ(ssNameResolve(sheet, 4), 0);
}

TEST_F(Refs, TokensOfReferencesInFormulas) {
  SheetRec* other = ssTestSheet("other");
  ssCurSheet = other;
  ASSERT_GT(ssTestName("price", "R5C5"), 0);
  ssCurSheet = sheet;
  ASSERT_EQ(ssTestName("base", "R3C3:4"), 1);
  struct Case {
    const char* text;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"R5C3+R[2]C[3]", {25, 5, 0, 3, 28, 2, 0, 3, 14, 0}},
      {"R[2]C3", {27, 2, 0, 3, 0}},
      {"R2C[3]", {26, 2, 0, 3, 0}},
      {"R1C300", {25, 1, 0x40, 44, 0}},  // column bits 8-9 in the row word
      {"R7C999", {25, 7, 0xC0, 0xE7, 0}},
      {"R1:2C[3]:4", {29, 1, 0, 2, 0, 3, 0x80, 4, 0, 0}},
      {"base", {34, 1, 0, 0}},
      {"!base", {34, 1, 0, 0xFF, 0}},
      {"!R2C3", {29, 2, 0, 2, 0, 3, 0, 3, 0, 0}},
      {"other.R1C1", {30, 'o', 't', 'h', 'e', 'r', 0, 25, 1, 0, 1, 0}},
      {"!other.R1C1", {30, 'o', 't', 'h', 'e', 'r', 0, 29, 1, 0, 1, 0, 1, 0, 1, 0, 0}},
      {"other.price", {35, 'o', 't', 'h', 'e', 'r', '.', 'p', 'r', 'i', 'c', 'e', 0, 0}},
      // Two corners make one range token; offsets are relative (R4C6 is current).
      {"R1C1:R3C1", {29, 1, 0, 3, 0, 1, 0, 1, 0, 0}},
      {"R[-3]C:R[-1]C", {29, 1, 0, 3, 0, 6, 0, 6, 0, 0}},
      {"R[-3]C", {25, 1, 0, 6, 0}},
      {"other.R1C1:R2C2", {30, 'o', 't', 'h', 'e', 'r', 0, 29, 1, 0, 2, 0, 1, 0, 2, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(ssTestCompile(k.text), k.code);
  }
  // Inside a formula the two-corner form compiles as the one-letter form does,
  // and a sign after a bracket stays with its reference.
  const char* same[][2] = {
      {"sum(R1C1:R3C1)", "sum(R1:3C1)"},
      {"sum(R[-3]C:R[-1]C)*2", "sum(R1:3C6)*2"},
      {"R[-1]C-R1C1", "R3C6-R1C1"},
      {"R1C1:R2C2+1", "R1:2C1:2+1"},
  };
  for (const auto& pair : same) {
    SCOPED_TRACE(pair[0]);
    std::vector<uint8_t> a = ssTestCompile(pair[0]);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, ssTestCompile(pair[1]));
  }
  // Stored into a cell the marks are kept; sealed formulas keep none.
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, "R5C3+R[2]C[3]", SK_FORMULA, 0, 0), 1);
  SsFormulaCell* f = ssFormula(ssTestCell(sheet, 1, 1));
  EXPECT_EQ(std::vector<uint8_t>(f->tokens, f->tokens + f->tokenLength), cases[0].code);
  sheet->formulasSealed = 1;
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, "R[2]C[3]", SK_FORMULA, 0, 0), 1);
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 1))->tokens[0], 25);
}

TEST_F(Refs, HookModesBesideFormulas) {
  // Procedures store their references as text.
  langUp.compiling = [] { return 1; };
  EXPECT_EQ(ssTestCompile("R1C1"), (std::vector<uint8_t>{35, 'R', '1', 'C', '1', 0, 0}));
  langUpcallsReset();
  langUp.activeModule = [] { return 1; };
  // While a name is being defined an unknown word is a new name.
  tokPos = "newname+1";
  ASSERT_EQ(tokNext(), 1);
  EXPECT_EQ(tokType, 212);  // a variable otherwise
  ssNameDefining = 1;
  tokPos = "newname+1";
  ASSERT_EQ(tokNext(), 1);
  EXPECT_EQ(tokType, 0);
  EXPECT_STREQ(tokText, "newname");
  EXPECT_STREQ(tokPos, "+1");
  ssNameDefining = 0;
  // A quote after a reference parameter of the kinds that allow it goes with it.
  cmdParamHint = 31;
  tokPos = "R1C1' rest";
  ASSERT_EQ(tokNext(), 1);
  EXPECT_STREQ(tokPos, " rest");
  cmdParamHint = 0xFFFF;
  tokPos = "R1C1' rest";
  ASSERT_EQ(tokNext(), 1);
  EXPECT_STREQ(tokPos, "' rest");
}

TEST_F(Refs, ReferencePunctuationIsOneClassOfTheTable) {
  for (unsigned char c : std::string(".:[]_#azAZ09"))
    EXPECT_TRUE(ssIsRefChar(c)) << c;
  for (unsigned char c : std::string(" +-*/()'\"!,;$"))
    EXPECT_FALSE(ssIsRefChar(c)) << c;
  EXPECT_TRUE(ssIsRefChar(0xE9));  // a letter of the code page
}

TEST_F(Refs, PointedRangeAndLastUsedRow) {
  ssAnchorRow = 9;
  ssAnchorCol = 2;
  ssCurRow = 3;
  ssCurCol = 5;
  ssPointedRange();
  EXPECT_EQ(regs(), regs(3, 9, 2, 5));
  EXPECT_EQ(ssLastUsedRow(sheet), 1);
  ASSERT_EQ(ssCellStore(sheet, 700, 1, 0, "x", SK_LABEL, 0, 0), 1);
  ASSERT_EQ(ssCellSlot(sheet, 900, 1, 0), 1);  // a height only
  EXPECT_EQ(ssLastUsedRow(sheet), 700);
}

TEST(StatusField, PadsItsTextAtItsColumnOfTheStatusRow) {
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, false));
  superLayoutFromScreen(scrScreenCols, scrScreenRows);
  ssStatusField("main", 5, 8);
  ssStatusField("R12C3 and more", 19, 9);
  char buf[81] = {};
  int n = gioCellsRead(0, uiDescRow() - 1, buf, 80);
  std::string row(buf, n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(row.substr(4, 8), "main    ");
  EXPECT_EQ(row.substr(18, 9), "R12C3 and");
  EXPECT_NE(row[27], 'm');  // cut at the field's width
  headlessScreenClose();
}
