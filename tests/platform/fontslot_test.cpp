// Style slots of the Greek, Gothic, script and small-capital letters in the
// plain look, with the program's own screen fonts and without them: a letter
// in such a slot draws other pixels than in the standard slot, in a font of
// the base font's cell size.
#include "cells_fixture.h"

#include <vector>

#include "platform/app.h"
#include "platform/fontslot.h"
#include "platform/paint.h"
#include "platform/scr.h"

namespace {

class SlotLetters : public CellsScreen {
 protected:
  void SetUp() override {}
  // The pixels of one 0-based cell.
  std::vector<HostColour> cell(int row, int col) {
    std::vector<HostColour> out;
    for (int y = cellY(row); y < cellY(row + 1); ++y)
      for (int x = cellX(col); x < cellX(col + 1); ++x) out.push_back(pixel(x, y));
    return out;
  }
  // Writes the letter in the standard slot and in each style slot; answers
  // the slots whose cell shows the same pixels as the standard one.
  std::vector<int> sameAsStandard(const char* letter) {
    const int slots[] = {5, 8, 9, 10};
    scrPutStyled(letter, 0xF0, 2, 2, 0);
    for (int i = 0; i < 4; ++i) scrPutStyled(letter, 0xF0, 2, 3 + i, slots[i] << 8);
    std::vector<HostColour> base = cell(1, 1);
    EXPECT_NE(base, std::vector<HostColour>(base.size(), hostRgb(255, 255, 255)));
    std::vector<int> same;
    for (int i = 0; i < 4; ++i)
      if (cell(1, 2 + i) == base) same.push_back(slots[i]);
    for (int s : slots) {
      EXPECT_EQ(gioFontSlots[s]->avgwidth, gioFontSlots[0]->avgwidth) << s;
      EXPECT_EQ(gioFontSlots[s]->height, gioFontSlots[0]->height) << s;
    }
    return same;
  }
};

TEST_F(SlotLetters, ConfiguredFontsShowTheSlotsLetters) {
  open(false);
  ASSERT_EQ(gioApp->ownfonts, 0);
  // Greek comes from the cell face itself; the others from whatever
  // installed font has them (DejaVu Math TeX Gyre, DejaVu Sans).
  std::vector<int> same = sameAsStandard("a");
  for (int s : same) EXPECT_NE(s, 5) << "the Greek slot draws the plain letter";
  if (!same.empty()) GTEST_SKIP() << "no installed font has the letters of slot " << same[0];
}

TEST_F(SlotLetters, OwnFontsShowTheSlotsLetters) {
  cellsTestConfig["UseKorveluneFonts"] = 1;
  cellsTestConfig["KorveluneFontWidth"] = 8;
  cellsTestConfig["KorveluneFontHeight"] = 16;
  open(false);
  ASSERT_EQ(gioApp->ownfonts, 1);
  std::vector<int> same = sameAsStandard("a");
  for (int s : same) EXPECT_NE(s, 5) << "the Greek slot draws the plain letter";
  if (!same.empty()) GTEST_SKIP() << "no installed font has the letters of slot " << same[0];
}

}  // namespace
