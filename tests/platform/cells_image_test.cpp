// Images: saved from the screen and drawn back, BMP files written and read,
// pixels read and set through the colour table, and reference counts.
#include "cells_fixture.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/image.h"
#include "platform/scr.h"

namespace {
// A 16-colour DIB holding the standard colours, pixel (x, y) = (x + y) % 16.
GioDib* standardDib(int w, int h) {
  GioDib* d = dibCreate(w, h, 4);
  for (int i = 0; i < 16; ++i) {
    unsigned r, g, b;
    gioStdColour(i, &r, &g, &b);
    d->colours[4 * i] = static_cast<uint8_t>(b >> 8);
    d->colours[4 * i + 1] = static_cast<uint8_t>(g >> 8);
    d->colours[4 * i + 2] = static_cast<uint8_t>(r >> 8);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* row = d->pixels + d->rowBytes * (h - y - 1);
      int v = (x + y) % 16;
      row[x / 2] = x % 2 ? static_cast<uint8_t>((row[x / 2] & 0xF0) | v) : static_cast<uint8_t>(v << 4);
    }
  return d;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST_F(CellsScreen, ImageSavedFromTheScreenDrawsBack) {
  scrPutString("picture", 0x1E, 1, 1);
  int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight;
  int status = 0;
  GioImage* im = im_save(0, 0, 7 * cw - 1, ch - 1, &status);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(imInfo(im, 1), 7 * cw);
  EXPECT_EQ(imInfo(im, 0), ch);
  EXPECT_EQ(im->dib, nullptr);
  im_draw(im, 0, 5 * ch, 0);
  EXPECT_EQ(im->dib, nullptr);  // drawn from its device bitmap
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < 7 * cw; ++x) ASSERT_EQ(pixel(cellX(0) + x, cellY(5) + y), pixel(cellX(0) + x, cellY(0) + y));
  // The covered cells are stale: the same text written there paints again.
  long runs = gioRunsPainted;
  scrPutString("       ", 0xF0, 6, 1);
  EXPECT_EQ(gioRunsPainted, runs + 1);
  // Pixels come from the device bitmap through a DIB.
  EXPECT_EQ(imGetPixel(im, 0, 0), gioRgb(0, 0, 0x8000));
  EXPECT_EQ(imGetPixel(im, 7 * cw, 0), 0u);
  EXPECT_EQ(imGetPixel(im, -1, 0), 0u);
  EXPECT_EQ(objRelease(&im->obj), 0);
}

TEST_F(CellsScreen, ImagePartlyOutsideTheGridDrawsTheInsidePart) {
  GioImage* im = imMakeBitmap(nullptr, standardDib(32, 32), 0, nullptr);
  ASSERT_NE(im, nullptr);
  int gw = gioCurrent->gridwidth;
  im_draw(im, gw - 8, 0, 0);
  // Only the cells under the drawn part are stale.
  uint32_t* cells = gioCurrent->cells;
  EXPECT_FALSE(cells[0] & 0x80000000u);
  objRelease(&im->obj);
}

TEST(CellsImage, PixelsOfAFourBitImage) {
  GioImage* im = imMakeBitmap(nullptr, standardDib(5, 3), 0, nullptr);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(imInfo(im, 3), 16);
  EXPECT_EQ(imGetPixel(im, 1, 0), gioRgb(0, 0, 128 << 8));          // index 1
  EXPECT_EQ(imGetPixel(im, 4, 2), gioRgb(128 << 8, 128 << 8, 0));   // index 6
  EXPECT_EQ(imGetPixel(im, 5, 0), 0u);
  EXPECT_EQ(imSetPixel(im, 2, 1, gioRgb(0xFFFF, 0, 0)), gioRgb(255 << 8, 0, 0));
  EXPECT_EQ(im->bitmap, nullptr);  // dropped; made again at the next draw
  EXPECT_EQ(imGetPixel(im, 2, 1), gioRgb(255 << 8, 0, 0));
  EXPECT_EQ(imPaletteEntry(im, 12), gioRgb(255 << 8, 0, 0));
  EXPECT_EQ(imPaletteEntry(im, 16), 0u);
  EXPECT_EQ(imSetPixel(im, 9, 9, 0), 0u);
  objRelease(&im->obj);
}

TEST(CellsImage, OneBitPixelsUseEntryZeroOrOne) {
  GioDib* d = dibCreate(9, 1, 1);
  d->colours[0] = d->colours[1] = d->colours[2] = 0;
  d->colours[4] = d->colours[5] = d->colours[6] = 255;
  d->pixels[1] = 0x80;  // x = 8 set
  GioImage* im = imMakeBitmap(nullptr, d, 0, nullptr);
  EXPECT_EQ(imGetPixel(im, 8, 0), gioRgb(0xFF00, 0xFF00, 0xFF00));
  EXPECT_EQ(imGetPixel(im, 7, 0), gioRgb(0, 0, 0));
  imSetPixel(im, 0, 0, gioRgb(0xFFFF, 0xFFFF, 0xFFFF));
  EXPECT_EQ(d->pixels[0], 0x80);
  objRelease(&im->obj);
}

TEST(CellsImage, ReleaseKeepsAnImageHeldTwice) {
  GioImage* im = imMakeBitmap(nullptr, standardDib(2, 2), 0, nullptr);
  ++im->obj.refcount;
  EXPECT_EQ(objRelease(&im->obj), 2);
  EXPECT_EQ(im->obj.refcount, 1);
  EXPECT_EQ(objRelease(&im->obj), 0);
}

TEST(CellsImage, BmpFileRoundTrip) {
  GioImage* im = imMakeBitmap(nullptr, standardDib(7, 4), 0, nullptr);
  std::string path = ::testing::TempDir() + "/cells_round.bmp";
  ASSERT_EQ(imSaveBmp(im, path.c_str()), 0);
  int status = -1;
  GioImage* back = im_load(path.c_str(), 0, &status);
  ASSERT_NE(back, nullptr) << status;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(imGetPixel(back, x, y), imGetPixel(im, x, y));
  objRelease(&back->obj);
  objRelease(&im->obj);
}

// Damaged files give their status and no image: cut short, lying about the
// pixel offset, an unknown depth, a huge width.
TEST(CellsImage, DamagedBmpFilesAreRefused) {
  GioImage* im = imMakeBitmap(nullptr, standardDib(7, 4), 0, nullptr);
  std::string path = ::testing::TempDir() + "/cells_damaged.bmp";
  ASSERT_EQ(imSaveBmp(im, path.c_str()), 0);
  objRelease(&im->obj);
  std::vector<uint8_t> good = readFile(path);
  int status = 0;
  GioDib* d = dibReadBytes(good.data(), good.size(), &status);
  ASSERT_NE(d, nullptr);
  dibFree(d);
  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
    size_t cut;
  } cases[] = {
      {"short", 0, 'B', 60},        {"offset", 10, 0xF0, 0},   {"depth", 28, 3, 0},
      {"width", 21, 0x7F, 0},       {"magic", 0, 'X', 0},      {"header", 14, 4, 0},
  };
  for (const Damage& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    if (c.cut) bad.resize(c.cut);
    status = 0;
    EXPECT_EQ(dibReadBytes(bad.data(), bad.size(), &status), nullptr) << c.what;
    EXPECT_EQ(status, PIC_FORM) << c.what;
  }
  status = 0;
  EXPECT_EQ(im_load("/nonexistent/cells.bmp", 0, &status), nullptr);
  EXPECT_EQ(status, PIC_OPEN);
}
