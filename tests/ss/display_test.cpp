// What cells look like: display forms, the repeat rule of labels that begin
// with a backslash, the not-available and error texts, formulas shown as text
// and numbers formatted by the cell's words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/fmt.h"
#include "core/msg.h"
#include "ss/core/display.h"
#include "ss/core/sheet.h"
#include "ss_support.h"

namespace {

class Display : public SsTest {
 protected:
  void TearDown() override {
    ssShowFormulas = 0;
    SsTest::TearDown();
  }
  SsFormulaCell* formula(int row, int col, uint16_t attr, double num) {
    EXPECT_EQ(ssCellStore(sheet, row, col, num, "R1C1+1", SK_FORMULA, 0, 0), 1);
    SsFormulaCell* f = ssFormula(ssTestCell(sheet, row, col));
    f->attr = attr;
    f->result.num = num;
    return f;
  }
};

}  // namespace

TEST_F(Display, LabelsBeginningWithABackslashRepeatAcrossTheColumn) {
  struct Case {
    const char* label;
    int width, unit;
    const char* shown;
  };
  const Case cases[] = {
      {"\\ab", 5, 0, "ababa"},
      {"\\ab", 0, 0, ""},
      {"\\", 7, 0, "-------"},
      {"\\-", 3, 0, "---"},
      {"\\abcdefgh", 3, 0, "abc"},
      {"\\ab", 35, 1, "ababa"},   // widths in points: 35 points are 5 cells
      {"plain", 2, 0, "plain"},   // no repeat without the backslash
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.label) + " in " + std::to_string(k.width));
    sheet->widthUnit = static_cast<uint16_t>(k.unit);
    sheet->defaultWidth = static_cast<int16_t>(k.width);
    ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, k.label, SK_LABEL, 0, 0), 1);
    ssCellText(sheet, 1, 1);
    EXPECT_EQ(ssDispForm, SS_DISP_TEXT);
    EXPECT_STREQ(ssDispText, k.shown);
  }
}

TEST_F(Display, FormulaResultsAndTheirTexts) {
  formula(2, 1, 0, 0);  // not available
  ssCellDisplay(sheet, 2, 1);
  EXPECT_EQ(ssDispForm, SS_DISP_TEXT);
  EXPECT_STREQ(ssDispText, "N/A");
  formula(2, 2, 3, 7);  // error 7
  ssCellDisplay(sheet, 2, 2);
  EXPECT_STREQ(ssDispText, "ERR 7");
  EXPECT_EQ(ssDispDone, 1);
  SsFormulaCell* f = formula(2, 3, 0x48 | 1, 2.5);
  ssCellDisplay(sheet, 2, 3);
  EXPECT_EQ(ssDispForm, SS_DISP_NUMBER);
  EXPECT_EQ(ssDispValue, 2.5);
  EXPECT_EQ(ssDispAttr, 0x48 | 1);
  f->attr = 2;
  f->result.str = strdup("a result");
  ssCellDisplay(sheet, 2, 3);
  EXPECT_EQ(ssDispForm, SS_DISP_TEXT);
  EXPECT_STREQ(ssDispText, "a result");
  ssShowFormulas = 1;
  ssCellDisplay(sheet, 2, 3);
  EXPECT_STREQ(ssDispText, "R1C1+1");
}

TEST_F(Display, EmptyFormatOnlyAndLockedCells) {
  ssCellDisplay(sheet, 5, 5);
  EXPECT_EQ(ssDispForm, SS_DISP_EMPTY);
  EXPECT_EQ(ssDispAttr, 0);
  EXPECT_STREQ(ssDispText, "");
  EXPECT_EQ(ssDispDone, 0);
  EXPECT_EQ(ssDispLocked, 0);
  sheet->protectOn = 1;
  sheet->protectEmpty = 1;
  ssCellDisplay(sheet, 5, 5);
  EXPECT_EQ(ssDispLocked, 1);
  ASSERT_EQ(ssCellStore(sheet, 5, 5, 0, nullptr, SK_NUMBER, 0, 0), 1);
  ssNumber(ssTestCell(sheet, 5, 5))->attr = SA_FORMAT_ONLY;
  ssCellDisplay(sheet, 5, 5);
  EXPECT_EQ(ssDispForm, SS_DISP_NUMBER);
  EXPECT_EQ(ssDispValue, 0);
  EXPECT_EQ(ssDispLocked, 0);  // a cell that is not locked
  ASSERT_EQ(ssCellStore(sheet, 5, 6, 0, "x", SK_LABEL | SK_LOCKED, 0, 0), 1);
  ssCellDisplay(sheet, 5, 6);
  EXPECT_EQ(ssDispLocked, 1);
  EXPECT_EQ(ssDispKind, SK_LABEL | SK_LOCKED);
}

TEST_F(Display, NumbersAreFormattedByTheCellsWords) {
  // Two decimals, fixed (format word 0x12 in the attribute's bits 2-14).
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 1.5, nullptr, SK_NUMBER | SK_RIGHT, 0x12 << 2, 0), 1);
  ssCellDisplay(sheet, 1, 1);
  ssValueText(8);
  EXPECT_STREQ(ssDispText, "   1.50 ");  // right-aligned numbers keep the last position blank
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 1.5, nullptr, SK_NUMBER | SK_LEFT, 0x12 << 2, 0), 1);
  ssCellDisplay(sheet, 1, 1);
  ssValueText(8);
  EXPECT_STREQ(ssDispText, "1.50    ");
  ssValueText(5000);  // never past the display text
  EXPECT_LE(std::strlen(ssDispText), 240u);
}

// The texts the store, the references and the name carrying show, from the
// built worksheet overlay.
TEST_F(Display, MessagesOfTheWorksheetOverlay) {
  for (int n : {2, 3, 1218, 1219, 2005}) {
    const char* t = msgGetText(n, nullptr);
    ASSERT_NE(t, nullptr) << n;
    EXPECT_GT(std::strlen(t), 0u) << n;
  }
  EXPECT_NE(std::strstr(msgGetText(1218, nullptr), "%s"), nullptr);  // formatted with the name
  EXPECT_NE(std::strstr(msgGetText(1218, nullptr), "(Y/N)"), nullptr);
}
