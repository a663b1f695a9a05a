// Bitmap font building from the built stroke font FONT5551.003 on a 300 x 300
// dots per inch printer; existing bitmap font files are members of a test
// library in front of the installed ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../common/user_library.h"
#include "core/bytes.h"
#include "core/reslib.h"
#include "print/base/fontfile.h"
#include "print/setup/mkfont.h"
#include "print/base/printer.h"
#include "prrec_support.h"

namespace mkfont_test {

PrFont mkRequest(uint16_t size, uint16_t flags = 0x0121, uint16_t rotation = 0) {
  PrFont r{};
  static char file[] = "FONT5551.003";
  r.pf_file = file;
  r.pf_size = size;
  r.pf_flags = flags;
  r.pf_rotation = rotation;
  return r;
}

int mkSizes(const std::vector<uint8_t>& f) { return memGetUShort(&f[126]); }
uint32_t mkOffset(const std::vector<uint8_t>& f, int i) { return memGetULong(&f[384 + 16 * i + 12]); }

// A bitmap font file of n sizes with no glyph data (sizes 100, 110, ...).
std::vector<uint8_t> mkEmptyFile(int n) {
  std::vector<uint8_t> f(384 + 16 * (n + 1));
  memPutShort(&f[0], 1);
  memPutShort(&f[2], 1);
  memPutShort(&f[126], n);
  for (int i = 0; i <= n; ++i) {
    if (i < n) {
      memPutShort(&f[384 + 16 * i], 100 + 10 * i);
      memPutShort(&f[384 + 16 * i + 2], 0x0121);
      memPutShort(&f[384 + 16 * i + 10], 8);
    }
    memPutLong(&f[384 + 16 * i + 12], static_cast<int64_t>(f.size()));
  }
  return f;
}

class MakeFont : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    ASSERT_EQ(prGenericDesc(), 1);
  }
};

TEST_F(MakeFont, TwelvePointsAt300DotsAndTheFileLayout) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  PrFont r = mkRequest(120);
  std::vector<uint8_t> f;
  ASSERT_EQ(mkfBuildBytes(&r, &f), 0);
  char name[64];
  mkfFileName(name, sizeof name, r.pf_file, 0);
  EXPECT_STREQ(name, "f300h300.003");
  mkfFileName(name, sizeof name, r.pf_file, 1);
  EXPECT_STREQ(name, "f300v300.003");
  ASSERT_EQ(mkSizes(f), 1);
  EXPECT_EQ(memGetUShort(&f[0]), 1);
  EXPECT_EQ(memGetUShort(&f[384]), 120);
  EXPECT_EQ(memGetUShort(&f[386]), 0x0121);
  EXPECT_EQ(memGetUShort(&f[394]), 8);
  EXPECT_EQ(mkOffset(f, 0), 416u);
  EXPECT_EQ(mkOffset(f, 1), f.size());
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[88]), "Korve Sans");
  // Every glyph is 50 rows of (width + 7) / 8 bytes: 12 points at 300 dots
  // an inch are 50 dots high.
  const uint8_t* m = &f[416];
  int glyphs = 0;
  for (int k = 0; k < memGetUShort(&f[124]); ++k) {
    const uint8_t* rec = m + 20 + 12 * k;
    const uint32_t from = memGetULong(rec + 4), to = memGetULong(rec + 8);
    ASSERT_LE(from, to);
    ASSERT_LE(416 + to, f.size());
    if (rec[1] == 0) continue;
    EXPECT_EQ((to - from) % ((rec[1] + 7) / 8), 0u);
    EXPECT_EQ((to - from) / ((rec[1] + 7) / 8), 50u) << k;
    ++glyphs;
  }
  EXPECT_GT(glyphs, 200);
  EXPECT_EQ(memGetULong(m + 20 + 4), 3092u) << "the first glyph follows the metrics";
  // The glyph of "I" has dots; the blank has none.
  const uint8_t* bar = m + 20 + 12 * ('I' - 32);
  int dots = 0;
  for (uint32_t i = memGetULong(bar + 4); i < memGetULong(bar + 8); ++i) dots += __builtin_popcount(m[i]);
  EXPECT_GT(dots, 50);
  const uint8_t* blank = m;
  blank += 20;
  int none = 0;
  for (uint32_t i = memGetULong(blank + 4); i < memGetULong(blank + 8); ++i) none += m[i];
  EXPECT_EQ(none, 0);
}

TEST_F(MakeFont, ExistingFilesGrowOrHaveTheirSizeReplaced) {
  std::vector<uint8_t> one;
  {
    LibraryScope lib;
    PrFont r = mkRequest(120);
    ASSERT_EQ(mkfBuildBytes(&r, &one), 0);
  }
  LibraryScope lib({{"f300h300.003", 14, one},
                    {"f300v300.003", 14, mkEmptyFile(9)},
                    {"f300h300.004", 14, mkEmptyFile(10)}});
  ASSERT_TRUE(lib.ok());
  std::vector<uint8_t> f;
  // The same size and attribute word again: replaced, not added.
  PrFont again = mkRequest(120);
  ASSERT_EQ(mkfBuildBytes(&again, &f), 0);
  EXPECT_EQ(f, one);
  // Another size: a second entry after the first size's data.
  PrFont ten = mkRequest(100);
  ASSERT_EQ(mkfBuildBytes(&ten, &f), 0);
  ASSERT_EQ(mkSizes(f), 2);
  EXPECT_EQ(mkOffset(f, 0), 432u);
  EXPECT_EQ(mkOffset(f, 1) - mkOffset(f, 0), one.size() - 416);
  EXPECT_EQ(memGetUShort(&f[384 + 16]), 100);
  EXPECT_EQ(mkOffset(f, 2), f.size());
  // Nine sizes take a tenth; ten refuse an eleventh.
  PrFont side = mkRequest(190, 0x0121, 270);
  ASSERT_EQ(mkfBuildBytes(&side, &f), 0);
  EXPECT_EQ(mkSizes(f), 10);
  static char other[] = "FONT5551.004";
  PrFont full = mkRequest(120);
  full.pf_file = other;
  EXPECT_EQ(mkfBuildBytes(&full, &f), MKF_MSG_NO_OUTLINE) << "no such outline font";
}

TEST_F(MakeFont, FailuresAndTheirMessages) {
  // A file holding ten sizes under the name the stroke font's extension gives.
  LibraryScope lib({{"f300h300.003", 14, mkEmptyFile(10)}});
  ASSERT_TRUE(lib.ok());
  std::vector<uint8_t> f;
  PrFont r = mkRequest(120);
  EXPECT_EQ(mkfBuildBytes(&r, &f), MKF_MSG_FULL);
  PrFont huge = mkRequest(1000, 0x0121, 270);  // 100 points: metrics beyond a byte
  EXPECT_EQ(mkfBuildBytes(&huge, &f), MKF_MSG_TOO_BIG);
  prDescFree(0);
  EXPECT_EQ(mkfBuildBytes(&r, &f), MKF_MSG_NO_PRINTER);
}

TEST_F(MakeFont, TheBuiltFileLoadsAsABitmapFontOfItsSize) {
  std::vector<uint8_t> f;
  {
    LibraryScope lib;
    PrFont r = mkRequest(140, 0x0421);
    ASSERT_EQ(mkfBuildBytes(&r, &f), 0);
  }
  LibraryScope lib({{"f300h300.003", 14, f}});
  ASSERT_TRUE(lib.ok());
  prFontFilesLoad();
  int found = 0;
  for (PrFontDesc* d = prDesc->pd_fonts; d; d = d->fd_next) {
    if (d->fd_kind != PR_KIND_BITMAP) continue;
    ++found;
    EXPECT_EQ(d->fd_size_rule, PR_SIZE_ONE);
    EXPECT_EQ(d->fd_sizes[0], 140);
    EXPECT_EQ(d->fd_words[0] & 0x0FFF, 0x0421);
    EXPECT_STREQ(d->fd_name, "Korve Sans");
    ASSERT_NE(d->fd_widths, nullptr);
    EXPECT_GT(d->fd_widths->wt_widths[int{'W'}], d->fd_widths->wt_widths[int{'i'}]);
  }
  EXPECT_EQ(found, 1);
}

}  // namespace mkfont_test
