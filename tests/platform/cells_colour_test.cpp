// Colour words, the HSV conversion, the nearest standard colour, and the
// colours of the default roles as they reach the framebuffer.
#include "cells_fixture.h"

#include "platform/colour.h"
#include "platform/scr.h"

TEST(CellsColour, RgbWordPacksTenBitsAComponent) {
  uint32_t w = gioRgb(65535, 0, 0);
  EXPECT_EQ(w >> 30, 1u);
  EXPECT_EQ((w >> 20) & 0x3FF, 1023u);
  EXPECT_EQ((w >> 10) & 0x3FF, 0u);
  EXPECT_EQ(w & 0x3FF, 0u);
  unsigned r, g, b;
  gioColourToRgb(gioRgb(0x8000, 0x4000, 0xFFFF), &r, &g, &b);
  EXPECT_EQ(r, 0x8000u);
  EXPECT_EQ(g, 0x4000u);
  EXPECT_EQ(b, 0xFFC0u);
  EXPECT_EQ(gioColourIndexOf(0x1234567Cu), 12);
}

TEST(CellsColour, KindsConvertToComponents) {
  struct Case {
    uint32_t word;
    unsigned r, g, b;
  } cases[] = {
      {12, 0xFF00, 0, 0},                         // index: red
      {8, 0x7F00, 0x7F00, 0x7F00},                // index: dark grey
      {0xC0000000u, 0, 0, 0},                     // black kind
      {gioHsv(0x8000, 0, 0x8000), 0x8000, 0x8000, 0x8000},  // saturation 0: grey
      {gioHsv(0, 0xFFC0, 0xFFC0), 0xFFC0, 0, 0},  // hue 0, full: red (sector 0: v, t, p)
  };
  for (const Case& c : cases) {
    unsigned r, g, b;
    gioColourToRgb(c.word, &r, &g, &b);
    // HSV arithmetic keeps 16 bits: allow its rounding.
    EXPECT_LE(r > c.r ? r - c.r : c.r - r, 0x100u) << std::hex << c.word;
    EXPECT_LE(g > c.g ? g - c.g : c.g - g, 0x100u) << std::hex << c.word;
    EXPECT_LE(b > c.b ? b - c.b : c.b - b, 0x100u) << std::hex << c.word;
  }
  unsigned r, g, b;
  EXPECT_EQ(gioStdColour(16, &r, &g, &b), 0);
  EXPECT_EQ(gioStdColour(-1, &r, &g, &b), 0);
}

TEST(CellsColour, HsvSectorsGiveTheirPrimary) {
  // Hues at a sixth of the circle each give the sector's colour.
  struct Case {
    unsigned hue;
    int nearest;
  } cases[] = {{0, 12}, {0x2AAB, 14}, {0x5556, 10}, {0x8000, 11}, {0xAAAB, 9}, {0xD556, 13}};
  for (const Case& c : cases) EXPECT_EQ(gioNearestColour(gioHsv(c.hue, 0xFFFF, 0xFFFF)), c.nearest) << c.hue;
}

TEST(CellsColour, NearestStandardColour) {
  EXPECT_EQ(gioNearestColour(gioRgb(100 << 8, 100 << 8, 100 << 8)), 8);
  EXPECT_EQ(gioNearestColour(gioRgb(0, 0, 0)), 0);
  EXPECT_EQ(gioNearestColour(gioRgb(0xFFFF, 0xFFFF, 0xFFFF)), 15);
  EXPECT_EQ(gioNearestColour(gioRgb(160 << 8, 160 << 8, 160 << 8)), 7);
  EXPECT_EQ(gioNearestColour(4), 4);
}

// Text in a role: the glyph pixels take the foreground (their cores; edges
// are blended), the rest of the cells the background.
TEST_F(CellsScreen, DefaultRolesDrawTheirColours) {
  EXPECT_EQ(scrColorRoles[ROLE_STANDARD], 0xF0);
  EXPECT_EQ(scrColorRoles[ROLE_ERROR], 0xF4);
  struct Case {
    int role;
    HostColour fg, bg;
  } cases[] = {{ROLE_STANDARD, hostRgb(0, 0, 0), hostRgb(255, 255, 255)},
               {ROLE_ERROR, hostRgb(128, 0, 0), hostRgb(255, 255, 255)}};
  int row = 3;
  for (const Case& c : cases) {
    scrPutString("MMMM", scrColorRoles[c.role], row, 1);
    int x0 = cellX(0), y0 = cellY(row - 1), x1 = cellX(4), y1 = cellY(row);
    EXPECT_GE(count(c.fg, x0, y0, x1, y1), 4) << "role " << c.role;
    EXPECT_GT(count(c.bg, x0, y0, x1, y1), 20) << "role " << c.role;
    EXPECT_EQ(pixel(x0, y0), c.bg);
    if (c.role == ROLE_ERROR) {
      EXPECT_EQ(count(hostRgb(0, 0, 0), x0, y0, x1, y1), 0);
    }
    row += 2;
  }
}

TEST_F(CellsScreen, ConfiguredRoleReplacesTheDefault) {
  TearDown();
  cellsTestConfig["ColorError"] = 0x1E;
  open(false);
  EXPECT_EQ(scrColorRoles[ROLE_ERROR], 0x1E);
  EXPECT_EQ(scrColorRoles[ROLE_STANDARD], 0xF0);
  scrModernColors(0);  // plain look: nothing changes
  EXPECT_EQ(scrColorRoles[ROLE_STANDARD], 0xF0);
}

TEST_F(ModernScreen, ModernColoursReloadTheRoles) {
  scrModernColors(0);
  EXPECT_EQ(scrColorRoles[ROLE_STANDARD], 0x70);
  EXPECT_EQ(scrColorRoles[ROLE_HI_PLEASING], 0xF0);
  EXPECT_EQ(scrHelpAttrs[4], 0x8178);
}
