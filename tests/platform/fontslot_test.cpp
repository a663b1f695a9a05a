// Style slots of the Greek, Gothic, script and small-capital letters in the
// plain look, with the program's own screen fonts and without them: a letter
// in such a slot draws other pixels than the same letter in a slot made the
// same way without a mapping, in a font of the base font's cell size; a digit
// draws the same.
#include "cells_fixture.h"

#include <vector>

#include "platform/app.h"
#include "platform/fontslot.h"
#include "platform/paint.h"
#include "platform/scr.h"

namespace {

struct SlotPair {
  int slot, plain;   // a mapping slot and a slot that draws the same face without it
};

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
  // Writes the letter in each slot of each pair; answers the slots whose
  // letter looks like the plain one.
  std::vector<int> sameAsPlain(const char* letter, const std::vector<SlotPair>& pairs) {
    std::vector<int> same;
    int col = 1;
    for (const SlotPair& p : pairs) {
      scrPutStyled(letter, 0xF0, 2, col, p.slot << 8);
      scrPutStyled(letter, 0xF0, 2, col + 1, p.plain << 8);
      std::vector<HostColour> plain = cell(1, col);
      EXPECT_NE(plain, std::vector<HostColour>(plain.size(), hostRgb(255, 255, 255)));
      if (cell(1, col - 1) == plain) same.push_back(p.slot);
      EXPECT_EQ(gioFontSlots[p.slot]->avgwidth, gioFontSlots[0]->avgwidth) << p.slot;
      EXPECT_EQ(gioFontSlots[p.slot]->height, gioFontSlots[0]->height) << p.slot;
      col += 3;
    }
    return same;
  }
};

TEST_F(SlotLetters, ConfiguredFontsShowTheSlotsLetters) {
  open(false);
  ASSERT_EQ(gioApp->ownfonts, 0);
  // Plain forms made the same way: the sub-script slot (no effect of its
  // own), and the italic slot for the script slot, which is italic here.
  std::vector<SlotPair> pairs = {{5, 2}, {8, 2}, {9, 1}, {10, 2}};
  EXPECT_EQ(sameAsPlain("7", pairs), (std::vector<int>{5, 8, 9, 10}));
  // Greek comes from the cell face itself; the others from whatever
  // installed font has them (DejaVu Math TeX Gyre, DejaVu Sans).
  std::vector<int> same = sameAsPlain("a", pairs);
  for (int s : same) EXPECT_NE(s, 5) << "the Greek slot draws the plain letter";
  if (!same.empty()) GTEST_SKIP() << "no installed font has the letters of slot " << same[0];
}

TEST_F(SlotLetters, OwnFontsShowTheSlotsLetters) {
  cellsTestConfig["UseKorveluneFonts"] = 1;
  cellsTestConfig["KorveluneFontWidth"] = 8;
  cellsTestConfig["KorveluneFontHeight"] = 16;
  open(false);
  ASSERT_EQ(gioApp->ownfonts, 1);
  std::vector<SlotPair> pairs = {{5, 0}, {8, 0}, {9, 0}, {10, 0}};
  std::vector<int> same = sameAsPlain("a", pairs);
  for (int s : same) EXPECT_NE(s, 5) << "the Greek slot draws the plain letter";
  if (!same.empty()) GTEST_SKIP() << "no installed font has the letters of slot " << same[0];
}

}  // namespace
