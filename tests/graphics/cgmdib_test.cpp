// Metafiles rendered into bitmaps: the size a picture's extent gives, the
// failures and what they leave open, the standard font table, and the round
// trip: the test picture written as a metafile and rendered equals, pixel for
// pixel, the same picture drawn straight into a bitmap, in indexed and in
// direct colour (arcs, which reach a file flattened, within one pixel).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgm_support.h"
#include "core/msg.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"

namespace {
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class CgmToDib : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    scratch = std::make_unique<ScratchDir>("cgmtodib");
    shared = Overlay{};
    ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
    ASSERT_EQ(ovLoad(&shared, 1), 1);
    ovSetShared(&shared);
    msgShowReset();
    msgEnabled = 0;  // what would be shown is kept in msgLastText
  }
  void TearDown() override {
    msgShowReset();
    msgEnabled = 1;
    ovSetShared(nullptr);
    ovFree(&shared);
    GraphicsTest::TearDown();
    scratch.reset();
    lib.reset();
  }
  std::string expected(int number, const std::string& name) {
    char buf[512];
    std::snprintf(buf, sizeof buf, msgGetText(number, nullptr), name.c_str());
    return buf;
  }
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<ScratchDir> scratch;
  Overlay shared;
};

TEST_F(CgmToDib, TheExtentGivesTheHeightAndAGivenHeightIsKept) {
  std::string file = scratch->path("wide.cgm");
  ASSERT_EQ(writeMetafile(file, CgiRect{0, 0, 1999, 999}, [] {
              const ColourRec red{255, 0, 0, 0, 12};
              cgiLive.cgiInteriorStyle(1);
              cgiLive.cgiFillColour(&red);
              CgiRect r{0, 0, 999, 999};
              cgiLive.cgiRectangle(&r);
            }),
            1);
  struct Case {
    int w, h, wantH;
  } cases[] = {{200, 0, 100}, {200, 50, 50}, {301, 0, 151}, {40, 90, 90}};
  for (const Case& c : cases) {
    GioDib* d = cgmToDib(file.c_str(), c.w, c.h);
    ASSERT_NE(d, nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(d->width, c.w);
    EXPECT_EQ(d->height, c.wantH);
    // The left half is red: the picture fills the bitmap both ways.
    EXPECT_EQ(dibPixel(d, c.w / 4, c.wantH / 2), 12);
    EXPECT_EQ(dibPixel(d, c.w * 3 / 4, c.wantH / 2), 15);
    EXPECT_EQ(dibPixel(d, 0, 0), 12);
    EXPECT_EQ(dibPixel(d, c.w / 2 - 2, c.wantH - 1), 12);
    dibFree(d);
    EXPECT_EQ(cgiCurrent, nullptr);
  }
}

// A picture damaged after its extent (cut in half, or its last element
// running past the end) fails as a whole: 35062, no bitmap of its first part.
TEST_F(CgmToDib, FailuresSayWhyAndLeaveNothingOpen) {
  std::string text = scratch->path("notes.cgm");
  writeBytes(text, {'n', 'o', 't', 'e', 's'});
  const std::string good = scratch->path("good.cgm"), half = scratch->path("half.cgm"), past = scratch->path("past.cgm");
  ASSERT_EQ(writeMetafile(good, testPictureExtent, drawTestPictureWithoutArcs), 1);
  std::vector<uint8_t> bytes = readBytes(good);
  ASSERT_GT(bytes.size(), 200u);
  GioDib* intact = cgmToDib(good.c_str(), 100, 0);
  ASSERT_NE(intact, nullptr);
  dibFree(intact);
  writeBytes(half, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
  bytes.resize(bytes.size() - 2);  // END METAFILE off; a polyline of 100 bytes with 8 of them there
  for (uint8_t b : {0x40, 0x3F, 0x00, 0x64, 0, 1, 0, 2, 0, 3, 0, 4}) bytes.push_back(b);
  writeBytes(past, bytes);
  int before = openDescriptors();
  struct Case {
    std::string name;
    int message;
    std::string shown;
  } cases[] = {{scratch->path("missing.cgm"), 35061, scratch->path("missing.cgm")},
               {text, 35062, text},
               {half, 35062, half},
               {past, 35062, past}};
  for (const Case& c : cases) {
    msgLastText[0] = 0;
    EXPECT_EQ(cgmToDib(c.name.c_str(), 100, 0), nullptr);
    EXPECT_EQ(std::string(msgLastText), expected(c.message, c.shown));
    EXPECT_EQ(cgiCurrent, nullptr);
    EXPECT_EQ(openDescriptors(), before);
  }
}

TEST_F(CgmToDib, TheStandardFontTableComesFromItsTemplate) {
  ASSERT_EQ(cgiOpen(), 1);
  ASSERT_EQ(gfxFontTableLoad(), 1);
  ASSERT_EQ(cgiTextState.tableHighest, 21);
  EXPECT_STREQ(cgiTextState.table[0].name, "FONT5551.003");
  EXPECT_STREQ(cgiTextState.table[1].name, "FONT5551.003");
  EXPECT_STREQ(cgiTextState.table[18].name, "FONT5632.003");
  for (int i = 1; i <= 21; ++i) EXPECT_EQ(cgiTextState.table[i].length, 12) << i;
  // Index 18 names an italic without a file: its upright face, slanted.
  ASSERT_EQ(cgiLive.cgiFontSelect(18), 1);
  EXPECT_EQ(cgiTextState.italic, 1);
  cgiClose();
  librariesClose();
  ASSERT_EQ(cgiOpen(), 1);
  EXPECT_EQ(gfxFontTableLoad(), 0);
  EXPECT_EQ(cgiError, 35063);
  EXPECT_STREQ(msgArgText, "FNTTBL.MET");
}

// ---- the round trip

class RoundTrip : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    scratch = std::make_unique<ScratchDir>("roundtrip");
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    scratch.reset();
    lib.reset();
  }
  static GioDib* straight(bool arcs) {
    const CgiRect& e = testPictureExtent;
    GioDib* d = startBitmap(e.x1 + 1, e.y1 + 1, e);
    if (d) drawTestPicture(arcs);
    finishBitmap();
    return d;
  }
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<ScratchDir> scratch;
};

TEST_F(RoundTrip, AWrittenPictureRendersLikeTheSamePictureDrawnStraight) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct colour" : "indexed colour");
    SysSettings[SET_GRAPHICS] = direct ? GFX_DIRECT_METAFILE : 0;
    std::string file = scratch->path(direct ? "direct.cgm" : "indexed.cgm");
    ASSERT_EQ(writeMetafile(file, testPictureExtent, drawTestPictureWithArcs), 1);
    const int W = testPictureExtent.x1 + 1, H = testPictureExtent.y1 + 1;
    GioDib* played = cgmToDib(file.c_str(), W, 0);
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(played->height, H);
    GioDib* drawn = straight(true);
    GioDib* noArcs = straight(false);
    ASSERT_NE(drawn, nullptr);
    ASSERT_NE(noArcs, nullptr);
    // Pixels the arcs touch, widened by one pixel all round.
    std::vector<bool> near(static_cast<size_t>(W * H), false);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (dibPixel(drawn, x, y) != dibPixel(noArcs, x, y))
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H) near[static_cast<size_t>((y + dy) * W + x + dx)] = true;
    int differ = 0, arcs = 0, first = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (dibPixel(played, x, y) == dibPixel(drawn, x, y)) continue;
        if (near[static_cast<size_t>(y * W + x)]) {
          ++arcs;
        } else {
          if (first < 0) first = y * W + x;
          ++differ;
        }
      }
    EXPECT_EQ(differ, 0) << "first at x " << first % W << ", row " << first / W;
    EXPECT_LT(arcs, 400);
    EXPECT_GT(dibInked(drawn), 20000);  // a picture, not a blank page
    dibFree(played);
    dibFree(drawn);
    dibFree(noArcs);
  }
}
}  // namespace
