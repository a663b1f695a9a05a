// The program's own screen fonts in the plain look: the base font opens with
// no failure box at the configured cell size, box lines are drawn, and the
// style slots show their letters through other Unicode letters.
#include "cells_fixture.h"

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/scr.h"

namespace {
class OwnFonts : public CellsScreen {
 protected:
  std::string said;
  void SetUp() override {
    cellsTestConfig["UseKorveluneFonts"] = 1;
    cellsTestConfig["KorveluneFontWidth"] = 8;
    cellsTestConfig["KorveluneFontHeight"] = 16;
    testing::internal::CaptureStderr();
    open(false);
    said = testing::internal::GetCapturedStderr();
  }
  // The pixels of one cell (0-based; the put calls count from 1), row by row.
  std::vector<HostColour> cell(int row, int col) {
    std::vector<HostColour> out;
    for (int y = cellY(row); y < cellY(row + 1); ++y)
      for (int x = cellX(col); x < cellX(col + 1); ++x) out.push_back(pixel(x, y));
    return out;
  }
};

TEST_F(OwnFonts, BaseFontOpensWithoutTheFailureBox) {
  EXPECT_EQ(said.find("Cannot create base font"), std::string::npos) << said;
  ASSERT_NE(gioApp, nullptr);
  EXPECT_EQ(gioApp->ownfonts, 1);
  EXPECT_STREQ(gioApp->ownfontfile, "KFF8X16.FON");
  EXPECT_EQ(gioCurrent->cellwidth, 8);
  EXPECT_EQ(gioCurrent->cellheight, 16);
}

TEST_F(OwnFonts, BoxLinesAreDrawn) {
  char vert[2] = {char(scrGraphChars[GCH_VERT]), 0};
  scrPutString(vert, 0xF0, 2, 2);
  int inked = 0;
  for (int y = cellY(1); y < cellY(2); ++y) {
    bool any = false;
    for (int x = cellX(1); x < cellX(2); ++x) any |= pixel(x, y) != hostRgb(255, 255, 255);
    inked += any;
  }
  // The glyph may leave one row of the cell blank at its foot.
  EXPECT_GE(inked, gioCurrent->cellheight - 1);
}

TEST_F(OwnFonts, StyleSlotsShowOtherLetters) {
  // Base, Greek, Gothic, script and small-capital slots of the same letter:
  // all draw something, and the Greek one (DejaVu has the Greek letters)
  // draws another letter.
  const int slots[] = {0, 5, 8, 9, 10};
  for (int i = 0; i < 5; ++i) scrPutStyled("a", 0xF0, 2, 2 + i, slots[i] << 8);
  std::vector<HostColour> base = cell(1, 1);
  EXPECT_NE(base, std::vector<HostColour>(base.size(), hostRgb(255, 255, 255)));
  EXPECT_NE(cell(1, 2), base) << "Greek";
  for (int i = 3; i <= 5; ++i) EXPECT_NE(cell(1, i), std::vector<HostColour>(base.size(), hostRgb(255, 255, 255))) << i;
  // Digits have no other form: the Greek slot draws them as the base does.
  scrPutStyled("7", 0xF0, 4, 2, 0);
  scrPutStyled("7", 0xF0, 4, 3, 5 << 8);
  EXPECT_EQ(cell(3, 2), cell(3, 1));
}
}  // namespace

TEST(OwnFontNames, OnlyScreenFontNamesAreRecognised) {
  struct Case {
    const char* name;
    int ok;
  } cases[] = {{"KFF7X13.FON", 1}, {"kff8x16.fon", 1}, {"/opt/k/bin/KFF10X20.FON", 1}, {"KFF7X13.TTF", 0},
               {"KFFX13.FON", 0},  {"KFF0X13.FON", 0}, {"font.fon", 0},               {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(hostFontAddFile(c.name), c.ok) << (c.name ? c.name : "none");
}
