// Drawing of the host layer, read back from the framebuffer and from bitmaps:
// clipping to windows and clip rectangles, pens, brushes and patterns, the
// exclusive-or modes, block transfers, scrolling and picture conversion.
#include "host_fixture.h"

#include <vector>

static HostColour fbAt(int x, int y) {
  const uint32_t* px;
  int w, h;
  hostFramebuffer(&px, &w, &h);
  return px[y * w + x];
}

TEST_F(HostTest, WindowDrawingLandsAtTheWindowAndStaysInsideIt) {
  HostWnd t = top();
  HostWnd c = hostCreateWindow("test", "", HOST_WS_VISIBLE, 50, 40, 20, 10, t);
  HostDc* dc = hostGetDc(c);
  HostBrush* red = hostCreateBrush(0xFF0000);
  HostRect big{-100, -100, 100, 100};
  hostFillRect(dc, &big, red);
  EXPECT_EQ(fbAt(50, 40), 0xFF0000u);
  EXPECT_EQ(fbAt(69, 49), 0xFF0000u);
  EXPECT_NE(fbAt(70, 49), 0xFF0000u);   // right of the window
  EXPECT_NE(fbAt(49, 40), 0xFF0000u);
  EXPECT_NE(fbAt(50, 50), 0xFF0000u);   // below it
  // The clip rectangle cuts further, in the context's coordinates.
  HostBrush* blue = hostCreateBrush(0x0000FF);
  HostRect clip{2, 2, 4, 4};
  hostSetClipRect(dc, &clip);
  hostFillRect(dc, &big, blue);
  EXPECT_EQ(fbAt(52, 42), 0x0000FFu);
  EXPECT_EQ(fbAt(54, 42), 0xFF0000u);
  EXPECT_EQ(hostGetPixel(dc, 3, 3), 0x0000FFu);
  EXPECT_EQ(hostGetPixel(dc, 8, 3), 0xFFFFFFFFu);   // outside the clip
  hostDeleteBrush(red);
  hostDeleteBrush(blue);
  hostReleaseDc(dc);
}

TEST_F(HostTest, RectangleOutlinesWithThePenAndFillsWithTheBrushExcludingRightAndBottom) {
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  HostPen* pen = hostCreatePen(0x00FF00, 1);
  HostBrush* br = hostCreateBrush(0x0000FF);
  hostSelectPen(dc, pen);
  hostSelectBrush(dc, br);
  hostRectangle(dc, 10, 10, 20, 16);
  EXPECT_EQ(fbAt(10, 10), 0x00FF00u);
  EXPECT_EQ(fbAt(19, 15), 0x00FF00u);
  EXPECT_EQ(fbAt(15, 12), 0x0000FFu);
  EXPECT_EQ(fbAt(20, 12), 0xFFFFFFu);
  EXPECT_EQ(fbAt(15, 16), 0xFFFFFFu);
  // The null brush leaves the inside alone.
  hostSelectBrush(dc, nullptr);
  hostRectangle(dc, 30, 30, 40, 40);
  EXPECT_EQ(fbAt(30, 35), 0x00FF00u);
  EXPECT_EQ(fbAt(35, 35), 0xFFFFFFu);
  hostSelectPen(dc, nullptr);
  hostDeletePen(pen);
  hostDeleteBrush(br);
  hostReleaseDc(dc);
}

TEST_F(HostTest, LinesLeaveOutTheirLastPointAndFollowTheCurrentPoint) {
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  HostPen* pen = hostCreatePen(0x112233, 1);
  hostSelectPen(dc, pen);
  hostMoveTo(dc, 10, 20, nullptr);
  hostLineTo(dc, 30, 20);
  hostLineTo(dc, 30, 40);
  EXPECT_EQ(fbAt(10, 20), 0x112233u);
  EXPECT_EQ(fbAt(29, 20), 0x112233u);
  EXPECT_EQ(fbAt(30, 20), 0x112233u);   // the second line's start
  EXPECT_EQ(fbAt(30, 39), 0x112233u);
  EXPECT_EQ(fbAt(30, 40), 0xFFFFFFu);
  HostPoint old;
  hostMoveTo(dc, 0, 0, &old);
  EXPECT_EQ(old.x, 30);
  EXPECT_EQ(old.y, 40);
  hostSelectPen(dc, nullptr);
  hostDeletePen(pen);
  hostReleaseDc(dc);
}

TEST_F(HostTest, PatternBrushUsesTextColourForSetBitsAndBackgroundForClear) {
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  const uint8_t rows[8] = {0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F};
  HostBrush* pat = hostCreatePatternBrush(rows);
  hostSetTextColour(dc, 0xFF0000);
  hostSetBkColour(dc, 0x000000);
  HostRect r{0, 0, 16, 8};
  hostFillRect(dc, &r, pat);
  EXPECT_EQ(fbAt(0, 0), 0xFF0000u);
  EXPECT_EQ(fbAt(4, 0), 0x000000u);
  EXPECT_EQ(fbAt(4, 1), 0xFF0000u);
  EXPECT_EQ(fbAt(8, 0), 0xFF0000u);   // repeats every 8 pixels
  // Transparent background leaves clear bits alone.
  hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  HostRect r2{0, 20, 8, 21};
  hostFillRect(dc, &r2, pat);
  EXPECT_EQ(fbAt(4, 20), 0xFFFFFFu);
  hostDeleteBrush(pat);
  hostReleaseDc(dc);
}

TEST_F(HostTest, ExclusiveOrFillsUndoThemselves) {
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  HostBrush* br = hostCreateBrush(0x00FFFF);
  hostSelectBrush(dc, br);
  hostSetRop2(dc, HOST_ROP2_XOR);
  HostRect r{5, 5, 15, 15};
  hostFillRect(dc, &r, br);
  EXPECT_EQ(fbAt(10, 10), 0xFF0000u);   // white xor cyan
  hostFillRect(dc, &r, br);
  EXPECT_EQ(fbAt(10, 10), 0xFFFFFFu);
  hostSetRop2(dc, HOST_ROP2_COPY);
  hostInvertRect(dc, &r);
  EXPECT_EQ(fbAt(10, 10), 0x000000u);
  hostSelectBrush(dc, nullptr);
  hostDeleteBrush(br);
  hostReleaseDc(dc);
}

// Copies within one bitmap that overlap their source, in every direction,
// equal a copy taken through a separate buffer; a source reaching past the
// bitmap copies black for the missing part, and a destination past the edge
// is cut.
TEST_F(HostTest, OverlappingCopiesWithinOneBitmap) {
  HostDc* mem = hostCreateMemDc();
  HostBitmap* bmp = hostCreateBitmap(16, 16);
  ASSERT_NE(bmp, nullptr);
  hostSelectBitmap(mem, bmp);
  auto fill = [&]() {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) hostBitmapPixels(bmp)[y * 16 + x] = static_cast<uint32_t>(y * 16 + x + 1);
  };
  struct Case {
    int x, y, w, h, sx, sy;
  };
  const Case cases[] = {{3, 4, 8, 8, 2, 2}, {2, 2, 8, 8, 3, 4}, {1, 5, 10, 6, 4, 5}, {5, 5, 10, 6, 1, 5},
                        {10, 10, 8, 8, 0, 0}, {0, 0, 8, 8, 12, 12}};
  for (const Case& c : cases) {
    fill();
    std::vector<uint32_t> want(hostBitmapPixels(bmp), hostBitmapPixels(bmp) + 256);
    const std::vector<uint32_t> before = want;
    for (int j = 0; j < c.h; ++j)
      for (int i = 0; i < c.w; ++i) {
        const int dx = c.x + i, dy = c.y + j, sx = c.sx + i, sy = c.sy + j;
        if (dx >= 16 || dy >= 16) continue;
        want[dy * 16 + dx] = sx < 16 && sy < 16 ? before[sy * 16 + sx] : 0;
      }
    hostBitBlt(mem, c.x, c.y, c.w, c.h, mem, c.sx, c.sy, HOST_ROP_SRCCOPY);
    EXPECT_EQ(std::vector<uint32_t>(hostBitmapPixels(bmp), hostBitmapPixels(bmp) + 256), want)
        << c.x << "," << c.y << " from " << c.sx << "," << c.sy;
  }
  // From another bitmap, the source reaching past its corner: black there.
  HostDc* other = hostCreateMemDc();
  HostBitmap* small = hostCreateBitmap(4, 4);
  ASSERT_NE(small, nullptr);
  hostSelectBitmap(other, small);
  for (int k = 0; k < 16; ++k) hostBitmapPixels(small)[k] = 0x100u + static_cast<uint32_t>(k);
  fill();
  hostBitBlt(mem, 14, 1, 4, 3, other, 2, 2, HOST_ROP_SRCCOPY);
  const uint32_t* px = hostBitmapPixels(bmp);
  EXPECT_EQ(px[1 * 16 + 14], 0x10Au);  // source (2,2)
  EXPECT_EQ(px[1 * 16 + 15], 0x10Bu);  // source (3,2)
  EXPECT_EQ(px[2 * 16 + 14], 0x10Eu);  // source (2,3)
  EXPECT_EQ(px[3 * 16 + 14], 0u);      // source row 4: past the bitmap
  EXPECT_EQ(px[1 * 16 + 13], 1u * 16 + 13 + 1);  // left of the copy: untouched
  hostSelectBitmap(other, nullptr);
  hostDeleteBitmap(small);
  hostDeleteDc(other);
  hostSelectBitmap(mem, nullptr);
  hostDeleteBitmap(bmp);
  hostDeleteDc(mem);
}

TEST_F(HostTest, BlockTransfersCopyAndCombineFromAMemoryContext) {
  HostWnd t = top();
  HostDc* win = hostGetDc(t);
  HostDc* mem = hostCreateMemDc();
  HostBitmap* bmp = hostCreateBitmap(8, 8);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(hostSelectBitmap(mem, bmp), nullptr);
  hostSetPixel(mem, 1, 1, 0x123456);
  hostSetPixel(mem, 2, 1, 0xFFFFFF);
  hostBitBlt(win, 100, 100, 8, 8, mem, 0, 0, HOST_ROP_SRCCOPY);
  EXPECT_EQ(fbAt(101, 101), 0x123456u);
  EXPECT_EQ(fbAt(100, 100), 0x000000u);
  hostBitBlt(win, 100, 100, 8, 8, mem, 0, 0, HOST_ROP_SRCINVERT);
  EXPECT_EQ(fbAt(101, 101), 0x000000u);
  // Back from the window into the bitmap.
  hostBitBlt(mem, 0, 0, 8, 8, win, 100, 100, HOST_ROP_DSTINVERT);
  EXPECT_EQ(hostBitmapPixels(bmp)[1 * 8 + 1], 0xEDCBA9u);
  EXPECT_EQ(hostBitBlt(win, 0, 0, 8, 8, nullptr, 0, 0, HOST_ROP_SRCCOPY), 0);   // needs a source
  EXPECT_EQ(hostBitBlt(win, 0, 0, 8, 8, mem, 0, 0, 0x12345678), 0);              // unknown operation
  hostSelectBitmap(mem, nullptr);
  hostDeleteBitmap(bmp);
  hostDeleteDc(mem);
  hostReleaseDc(win);
}

TEST_F(HostTest, ScrollMovesPixelsInsideTheRectangleAndReportsTheUncoveredStrip) {
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  for (int x = 0; x < 10; ++x) hostSetPixel(dc, x, 0, static_cast<HostColour>(x));
  HostRect r{0, 0, 10, 1}, un;
  hostScrollDc(dc, -3, 0, &r, &un);
  EXPECT_EQ(fbAt(0, 0), 3u);
  EXPECT_EQ(fbAt(6, 0), 9u);
  EXPECT_EQ(un.left, 7);
  EXPECT_EQ(un.right, 10);
  EXPECT_EQ(fbAt(10, 0), 0xFFFFFFu);   // nothing spilled out
  hostReleaseDc(dc);
}

TEST_F(HostTest, PolygonFillsItsInside) {
  HostWnd t = top();
  HostDc* dc = hostGetDc(t);
  HostBrush* br = hostCreateBrush(0x0000FF);
  hostSelectBrush(dc, br);
  HostPoint tri[3] = {{10, 10}, {50, 10}, {10, 50}};
  hostPolygon(dc, tri, 3);
  EXPECT_EQ(fbAt(15, 15), 0x0000FFu);
  EXPECT_EQ(fbAt(45, 45), 0xFFFFFFu);
  EXPECT_EQ(hostPolygon(dc, tri, 2), 0);
  hostSelectBrush(dc, nullptr);
  hostDeleteBrush(br);
  hostReleaseDc(dc);
}

TEST(HostBitmap, DibConversionReadsBottomUpRowsPalettesAndRefusesShortData) {
  // 2 x 2, 1 bit: bottom row stored first, rows padded to 4 bytes.
  const uint8_t bits1[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  const uint32_t pal[2] = {0x000000, 0xFFFFFF};
  HostBitmap* b = hostBitmapFromDib(2, 2, 1, pal, 2, bits1, sizeof bits1);
  ASSERT_NE(b, nullptr);
  const uint32_t* px = hostBitmapPixels(b);
  EXPECT_EQ(px[0], 0x000000u);   // top row = second stored row: 0x40 -> pixel 1 set
  EXPECT_EQ(px[1], 0xFFFFFFu);
  EXPECT_EQ(px[2], 0xFFFFFFu);   // bottom row: pixel 0 set
  EXPECT_EQ(px[3], 0x000000u);
  hostDeleteBitmap(b);
  const uint8_t bits24[8] = {0x01, 0x02, 0x03, 0, 0, 0, 0, 0};   // one row: BGR, padded
  b = hostBitmapFromDib(1, 1, 24, nullptr, 0, bits24, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(hostBitmapPixels(b)[0], 0x030201u);
  hostDeleteBitmap(b);
  EXPECT_EQ(hostBitmapFromDib(2, 2, 1, pal, 2, bits1, 7), nullptr);   // short
  EXPECT_EQ(hostBitmapFromDib(2, 2, 3, pal, 2, bits1, 8), nullptr);   // depth
  EXPECT_EQ(hostBitmapFromDib(2, 2, 8, nullptr, 0, bits1, 8), nullptr);   // no palette
}
