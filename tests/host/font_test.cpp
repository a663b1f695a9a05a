// Fonts and text: metrics of a cell font, text drawn in the text colour with
// opaque and transparent backgrounds, the code-page rule and the UTF-8 edges.
#include <cstring>
#include <string>
#include <vector>

#include "host_fixture.h"

static HostFont* cellFont(int height, int charset = HOST_CHARSET_ANSI, int width = 0) {
  HostFontDesc d{};
  d.height = height;
  d.width = width;
  d.weight = 400;
  d.charset = static_cast<uint8_t>(charset);
  d.pitchFamily = HOST_PITCH_FIXED;
  std::strcpy(d.face, "DejaVu Sans Mono");
  return hostCreateFont(&d);
}

static int countColour(int x0, int y0, int x1, int y1, HostColour c) {
  const uint32_t* px;
  int w, h;
  hostFramebuffer(&px, &w, &h);
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += px[y * w + x] == c;
  return n;
}

static int countDark(int x0, int y0, int x1, int y1) {
  const uint32_t* px;
  int w, h;
  hostFramebuffer(&px, &w, &h);
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += hostGreen(px[y * w + x]) < 128;
  return n;
}

TEST_F(HostTest, CellFontHasTheAskedHeightAndAFixedWidth) {
  HostFont* f = cellFont(16);
  ASSERT_NE(f, nullptr);
  HostFontMetrics m;
  ASSERT_TRUE(hostFontMetrics(f, &m));
  EXPECT_EQ(m.height, 16);
  EXPECT_EQ(m.ascent + m.descent, 16);
  EXPECT_TRUE(m.fixedPitch);
  EXPECT_STREQ(m.face, "DejaVu Sans Mono");
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  hostSelectFont(dc, f);
  int w1, w2, h;
  hostTextExtent(dc, "iiii", 4, &w1, &h);
  hostTextExtent(dc, "WWWW", 4, &w2, nullptr);
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(w1, 4 * m.avgCharWidth);
  EXPECT_EQ(h, 16);
  hostReleaseDc(dc);
  hostDeleteFont(f);
  // An asked width is kept exactly, so cells line up.
  f = cellFont(20, HOST_CHARSET_ANSI, 11);
  ASSERT_NE(f, nullptr);
  hostFontMetrics(f, &m);
  EXPECT_EQ(m.avgCharWidth, 11);
  EXPECT_EQ(m.height, 20);
  hostDeleteFont(f);
}

TEST_F(HostTest, TextDrawsInTheTextColourOverAnOpaqueOrTransparentBackground) {
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  HostFont* f = cellFont(16);
  hostSelectFont(dc, f);
  hostSetTextColour(dc, 0xFF0000);
  hostSetBkColour(dc, 0x0000FF);
  hostSetBkMode(dc, HOST_BK_OPAQUE);
  int w;
  hostTextExtent(dc, "HI", 2, &w, nullptr);
  hostTextOut(dc, 10, 10, "HI", 2);
  EXPECT_GT(countColour(10, 10, 10 + w, 26, 0xFF0000), 10);    // solid stems of H and I
  EXPECT_GT(countColour(10, 10, 10 + w, 26, 0x0000FF), 50);    // the cells' background
  EXPECT_EQ(countColour(10 + w, 10, 10 + w + 10, 26, 0x0000FF), 0);
  // Transparent: the white stays between the strokes.
  hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  hostTextOut(dc, 10, 40, "HI", 2);
  EXPECT_GT(countColour(10, 40, 10 + w, 56, 0xFF0000), 10);
  EXPECT_EQ(countColour(10, 40, 10 + w, 56, 0x0000FF), 0);
  EXPECT_GT(countColour(10, 40, 10 + w, 56, 0xFFFFFF), 50);
  // A clipped run draws nothing outside its clip; an opaque clip is filled.
  HostRect clip{100, 100, 104, 116};
  hostTextOutEx(dc, 100, 100, HOST_ETO_OPAQUE | HOST_ETO_CLIPPED, &clip, "MMMM", 4);
  EXPECT_EQ(countColour(104, 100, 140, 116, 0xFF0000), 0);
  EXPECT_EQ(countColour(100, 100, 104, 116, 0xFFFFFF), 0);
  // A run starting left of and above its clip: glyphs cut on those sides too.
  HostRect inner{70, 75, 76, 84};
  hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  hostTextOutEx(dc, 65, 70, HOST_ETO_CLIPPED, &inner, "MMMM", 4);
  EXPECT_EQ(countColour(60, 65, 70, 95, 0xFF0000), 0);
  EXPECT_EQ(countColour(70, 65, 100, 75, 0xFF0000), 0);
  EXPECT_EQ(countColour(76, 65, 100, 95, 0xFF0000), 0);
  EXPECT_LT(countColour(70, 75, 76, 84, 0xFFFFFF), 6 * 9);  // inked inside
  hostReleaseDc(dc);
  hostDeleteFont(f);
}

// Text drawn over a background it has just filled, or over a block the call
// before filled with one colour, is copied from glyphs blended once: the
// pixels must be those of text blended over whatever lies there. The
// reference draws the same with a pixel read between the fill and the text
// (the read is a drawing call of its own, so nothing is known about the
// pixels the text goes over), and a bitmap's pixels written directly between
// them must be blended over too.
TEST_F(HostTest, TextOverAFilledBlockHasThePixelsOfBlendedText) {
  enum Step { FILL, OPAQUE, WRITE_RAW, TRANSPARENT };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"filled, transparent text", {FILL, TRANSPARENT}},
      {"opaque text", {OPAQUE}},
      {"filled, opaque text in another colour", {FILL, OPAQUE}},
      {"filled, pixels written, transparent text", {FILL, WRITE_RAW, TRANSPARENT}},
      {"opaque text, then transparent over it", {OPAQUE, TRANSPARENT}},
  };
  HostFont* f = cellFont(16);
  ASSERT_NE(f, nullptr);
  constexpr int kW = 120, kH = 40;
  // Draws the steps into a new bitmap; with `look`, a pixel is read before
  // each text, and the bitmap's pixels are answered.
  auto draw = [&](const std::vector<Step>& steps, uint32_t text, bool look) {
    HostDc* dc = hostCreateMemDc();
    HostBitmap* bmp = hostCreateBitmap(kW, kH);
    HostBitmap* old = hostSelectBitmap(dc, bmp);
    hostSelectFont(dc, f);
    HostBrush* brush = hostCreateBrush(0x204060);
    const HostRect block{4, 4, 100, 30};
    const char* words = "MWi_@gjq";
    for (Step st : steps) {
      if (st == FILL) hostFillRect(dc, &block, brush);
      if (st == WRITE_RAW) {
        uint32_t* px = hostBitmapPixels(bmp);
        for (int x = 4; x < 100; ++x) px[14 * kW + x] = 0xE0C000;
      }
      if (st == OPAQUE || st == TRANSPARENT) {
        if (look) hostGetPixel(dc, 0, 0);
        hostSetTextColour(dc, text);
        hostSetBkColour(dc, 0x00A0A0);
        hostSetBkMode(dc, st == OPAQUE ? HOST_BK_OPAQUE : HOST_BK_TRANSPARENT);
        hostTextOut(dc, 8, 8, words, static_cast<int>(std::strlen(words)));
        text ^= 0x7F7F7F;  // the next text in another colour
      }
    }
    std::vector<uint32_t> out(hostBitmapPixels(bmp), hostBitmapPixels(bmp) + kW * kH);
    hostDeleteBrush(brush);
    hostSelectBitmap(dc, old);
    hostDeleteDc(dc);
    hostDeleteBitmap(bmp);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t text : {0xFFFFFFu, 0x801020u, 0xFFFFFFu}) {  // the last again: blended glyphs kept from before
      const std::vector<uint32_t> got = draw(c.steps, text, false), want = draw(c.steps, text, true);
      int inked = 0;
      for (uint32_t p : want) inked += p != 0x204060 && p != 0x00A0A0 && p != 0 && p != 0xE0C000;
      EXPECT_GT(inked, 40);
      size_t first = 0;
      while (first < got.size() && got[first] == want[first]) ++first;
      EXPECT_EQ(first, got.size()) << "first differing pixel at " << first % kW << "," << first / kW;
    }
  }
  hostDeleteFont(f);
}

TEST_F(HostTest, LineGraphicsFontDrawsBoxLinesWhereAPlainFontDrawsLetters) {
  // 0xC4 is a horizontal line in a line-graphics font and "Ä" elsewhere:
  // the line fills its cell's middle row from edge to edge.
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  HostFont* oem = cellFont(16, HOST_CHARSET_OEM);
  HostFont* ansi = cellFont(16, HOST_CHARSET_ANSI);
  HostFontMetrics m;
  hostFontMetrics(oem, &m);
  hostSetTextColour(dc, 0x000000);
  hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  const char line[] = "\xC4\xC4";
  hostSelectFont(dc, oem);
  hostTextOut(dc, 0, 0, line, 2);
  hostSelectFont(dc, ansi);
  hostTextOut(dc, 0, 40, line, 2);
  // Glyphs are anti-aliased: count the pixels at least half inked.
  int bestOem = 0, bestAnsi = 0, w = 2 * m.avgCharWidth;
  for (int y = 0; y < 16; ++y) {
    bestOem = std::max(bestOem, countDark(0, y, w, y + 1));
    bestAnsi = std::max(bestAnsi, countDark(0, 40 + y, w, 41 + y));
  }
  EXPECT_EQ(bestOem, 2 * m.avgCharWidth);   // unbroken across both cells
  EXPECT_LT(bestAnsi, 2 * m.avgCharWidth);
  hostReleaseDc(dc);
  hostDeleteFont(oem);
  hostDeleteFont(ansi);
}

TEST(HostCodePage, GlyphRuleMapsWindows1252AndLineGraphics) {
  const struct { int charset; uint8_t code; uint32_t unicode; } cases[] = {
      {HOST_CHARSET_ANSI, 'A', 'A'},      {HOST_CHARSET_ANSI, 0xE9, 0xE9},
      {HOST_CHARSET_ANSI, 0x80, 0x20AC},  {HOST_CHARSET_ANSI, 0xC4, 0xC4},
      {HOST_CHARSET_ANSI, 0x01, 0},       {HOST_CHARSET_OEM, 0xE9, 0xE9},
      {HOST_CHARSET_OEM, 0xC4, 0x2500},   {HOST_CHARSET_OEM, 0xB3, 0x2502},
      {HOST_CHARSET_OEM, 0xC9, 0x2554},   {HOST_CHARSET_OEM, 0xB0, 0x2591},
      {HOST_CHARSET_OEM, 0x01, 0x2502},   {HOST_CHARSET_OEM, 0x1C, 0x2554},
      {HOST_CHARSET_OEM, 0x18, 0x2191},   {HOST_CHARSET_OEM, 0x7F, 0x2194},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hostGlyphCode(c.charset, c.code), c.unicode) << c.charset << " " << int(c.code);
}

TEST(HostCodePage, Utf8EdgesRoundTripAndReplaceWhatHasNoCode) {
  const char cp[] = "caf\xE9 \x80 \x9C";
  char u[64];
  size_t n = hostToUtf8(cp, std::strlen(cp), u, sizeof u);
  EXPECT_EQ(std::string(u, n), "caf\xC3\xA9 \xE2\x82\xAC \xC5\x93");
  char back[64];
  size_t m = hostFromUtf8(u, n, back, sizeof back);
  EXPECT_EQ(std::string(back, m), cp);
  m = hostFromUtf8("\xE2\x94\x80x", 4, back, sizeof back);   // a box line has no code
  EXPECT_EQ(std::string(back, m), "?x");
  m = hostFromUtf8("abcdef", 6, back, 4);                      // cut to the room
  EXPECT_EQ(std::string(back, m), "abc");
}

static int findMono(const HostFontFamily* f, void* ctx) {
  if (std::strcmp(f->face, "DejaVu Sans Mono") == 0 && f->fixedPitch) *static_cast<int*>(ctx) = 1;
  return 1;
}

TEST(HostFonts, EnumerationListsTheDefaultFixedFace) {
  int found = 0;
  EXPECT_GT(hostEnumFonts(findMono, &found), 0);
  EXPECT_EQ(found, 1);
}
