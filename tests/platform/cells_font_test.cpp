// Style font slots, system fonts and the graphics font cache, and the caret
// of the cursor cell.
#include "cells_fixture.h"

#include <cstring>

#include "platform/app.h"
#include "platform/cells.h"
#include "platform/fontslot.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/scrfont.h"
#include "platform/sysfont.h"

// A style number with no slot of its own is still recorded as the current style, while the slot
// falls back to 0, so gioStyleCurrent and gioSlotCurrent may differ.
TEST_F(CellsScreen, SlotsAboveTenUseTheBaseFont) {
  gioStyleSelect(12);
  EXPECT_EQ(gioSlotCurrent, 0);
  EXPECT_EQ(gioCurrent->font, gioFontSlots[0]->font);
  EXPECT_EQ(gioStyleCurrent, 12);
  // Italic is made once at the cell size, or shares the base font.
  gioStyleSelect(1);
  ASSERT_NE(gioFontSlots[1], nullptr);
  // Text is laid out on a fixed grid, so a style font must match the base font's width and height.
  EXPECT_EQ(gioFontSlots[1]->avgwidth, gioFontSlots[0]->avgwidth);
  EXPECT_EQ(gioFontSlots[1]->height, gioFontSlots[0]->height);
  FontSlot* italic = gioFontSlots[1];
  gioStyleSelect(0x21);
  EXPECT_EQ(gioFontSlots[1], italic);
}

// The same letters in the same colours are counted plain and bold, so extra black pixels can only
// come from the style. The third row holds blanks, so its black pixels are the underline.
TEST_F(CellsScreen, BoldOverstrikesAndUnderlineDrawsALine) {
  scrPutString("lll", 0xF0, 1, 1);
  scrPutStyled("lll", 0xF0, 2, 1, 0x2000);
  scrPutStyled("   ", 0xF0, 3, 1, 0x4000);
  HostColour black = hostRgb(0, 0, 0);
  int plain = count(black, cellX(0), cellY(0), cellX(3), cellY(1));
  int bold = count(black, cellX(0), cellY(1), cellX(3), cellY(2));
  EXPECT_GT(bold, plain);
  int line = count(black, cellX(0), cellY(2), cellX(3), cellY(3));
  // One pixel row across three cells, with one pixel of slack: a cell width of 8 needs at least
  // 23.
  EXPECT_GE(line, 3 * gioCurrent->cellwidth - 1);
}

TEST_F(CellsScreen, CursorShapesSetTheCaretHeight) {
  gioApp->hasfocus = 1;
  scrCursorShape(1);
  // The underline caret is never thinner than two pixels: a descent of 2 gives max(1, 2) = 2, a
  // descent of 5 gives 4.
  EXPECT_EQ(gioApp->caretheight, std::max(gioCurrent->descent - 1, 2));
  scrCursorShape(2);
  // Subtracting the halved height rounds the half block up: a cell height of 17 gives 17 - 8 = 9.
  EXPECT_EQ(gioApp->caretheight, gioCurrent->cellheight - gioCurrent->cellheight / 2);
  scrCursorShape(3);
  EXPECT_EQ(gioApp->caretheight, gioCurrent->cellheight);
  gioCursorMove(4, 4);
  EXPECT_EQ(gioCurrent->caretshown, 1);
  HostPoint p{};
  hostCaretPos(&p);
  EXPECT_EQ(p.x, cellX(4));
  scrCursorShape(0);
  gioCursorMove(5, 5);
  EXPECT_EQ(gioCurrent->caretshown, 0);
  // A cursor outside the grid shows nothing.
  scrCursorShape(3);
  // Columns count from 0, so 80 is the first one past the grid.
  gioCursorMove(80, 0);
  EXPECT_EQ(gioCurrent->caretshown, 0);
  scrCursorShape(0);
}

// Opening the same face and height twice gives one handle with a count of 2, so it takes two
// releases to free it. Both return 0; only a release beyond the count returns -1.
TEST_F(CellsScreen, GraphicsFontsAreSharedAndCounted) {
  EXPECT_EQ(gioFontOpen("DejaVu Sans", 0, 0, 0), FONT_ERR_HEIGHT);
  EXPECT_EQ(gioFontOpen("No Such Family", 100, 0, 0), FONT_ERR_FAMILY);
  int a = gioFontOpen("DejaVu Sans", 100, 0, 0);
  ASSERT_GE(a, 1024);
  EXPECT_EQ(gioFontOpen("DejaVu Sans", 100, 0, 0), a);
  int b = gioFontOpen("DejaVu Sans", 120, 0, 0);
  EXPECT_NE(b, a);
  EXPECT_EQ(fontRelease(a), 0);
  EXPECT_EQ(fontUseCount(a), 1);
  // The metrics and width calls take no handle and work on the font selected here.
  EXPECT_EQ(fontSelect(a), a);
  int h, asc, desc;
  const char* name;
  fontMetrics(&h, &asc, &desc, &name);
  EXPECT_EQ(h, 100);
  EXPECT_GT(asc, 0);
  EXPECT_STREQ(name, "DejaVu Sans");
  EXPECT_GT(fontTextWidth("abc", 3), 0);
  EXPECT_EQ(fontRelease(a), 0);
  EXPECT_EQ(fontUseCount(a), 0);
  EXPECT_EQ(fontRelease(a), -1);
  EXPECT_EQ(fontTextWidth("abc", 3), -1);  // the released font was selected
  fontMetrics(&h, &asc, &desc, &name);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(name, nullptr);
  // Font b still holds its one use, which this call drops without a fontRelease.
  fontReleaseAll();
  EXPECT_EQ(fontUseCount(b), 0);
}

// The nearest-name search reduces "deja vu 2 SANS" to "dejavusans", which both DejaVu Sans and
// DejaVu Sans Mono contain, so the shorter name wins.
TEST_F(CellsScreen, FamilyCacheAndNearestName) {
  ASSERT_GT(fontFamilyCount(), 0);
  EXPECT_STREQ(fontFamilyName(fontFamilyCount() + 1), nullptr);
  EXPECT_NE(fontFamilyFlags("DejaVu Sans Mono") & 0x10, 0);
  EXPECT_EQ(fontFamilyFlags("No Such Family"), 0);
  // Letters only, any case: the shortest family whose letters contain them.
  EXPECT_STREQ(fontFamilyNearest("deja vu 2 SANS"), "DejaVu Sans");
  // The letters may match in the middle of a name.
  EXPECT_STREQ(fontFamilyNearest("sansmono"), "DejaVu Sans Mono");
  EXPECT_EQ(fontFamilyNearest("zzz"), nullptr);
}

TEST_F(CellsScreen, SystemFontsAndTheGraphicsFont) {
  int h = 77;
  EXPECT_EQ(gioGfxTextExtent("abc", 3, &h), -1);
  // With no graphics font selected the height is left as it was, whereas the metrics call below
  // sets the ascent to 0.
  EXPECT_EQ(h, 77);
  int asc = 1, desc = 1;
  EXPECT_EQ(gioGfxFontMetrics(&asc, &desc), nullptr);
  EXPECT_EQ(asc, 0);
  int n = gioFontEnum();
  ASSERT_GT(n, 0);
  int size = -1, flags = 0;
  ASSERT_NE(gioFontInfo(0, &size, &flags), nullptr);
  EXPECT_EQ(size, 0);
  // Valid indexes run from 0 to n - 1.
  EXPECT_EQ(gioFontInfo(n, &size, &flags), nullptr);
  HostFont* f = gioFontCreate("DejaVu Sans", 120, 0, GIO_FF_BOLD);
  ASSERT_NE(f, nullptr);
  HostFontMetrics m{};
  hostFontMetrics(f, &m);
  EXPECT_EQ(m.weight, 700);
  gioGfxFontSelect(f);
  EXPECT_GT(gioGfxTextExtent("abc", 3, &h), 0);
  EXPECT_NE(gioGfxFontMetrics(&asc, &desc), nullptr);
  EXPECT_GT(asc, 0);
  // Graphics text draws in the colour with its baseline at y.
  gioGfxText("HHH", 3, 0, 40, 4);
  EXPECT_GT(count(hostRgb(128, 0, 0), cellX(0), cellY(0), cellX(6), cellY(0) + 40), 10);
  // H has no descender, so nothing may be inked below the baseline at 40.
  EXPECT_EQ(count(hostRgb(128, 0, 0), cellX(0), cellY(0) + 41, cellX(6), cellY(0) + 80), 0);
  // Deleting the selected font must also clear the global and the window's pointer, or both would
  // dangle.
  gioGfxFontDelete(f);
  EXPECT_EQ(gioGfxFont, nullptr);
  EXPECT_EQ(gioCurrent->gfxfont, nullptr);
  gioFontListFree();
  EXPECT_EQ(gioFontInfo(0, &size, &flags), nullptr);
  unsigned r, g, b;
  EXPECT_EQ(gioColourIndexRGB(12, &r, &g, &b), 1);
  EXPECT_EQ(r, 0xFF00u);
  EXPECT_EQ(gioColourIndexRGB(20, &r, &g, &b), 0);
  EXPECT_STREQ(gioDefaultFace(), "Arial");
}
