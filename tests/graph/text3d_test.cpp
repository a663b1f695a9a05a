// 3-D text in a real drawing session (the metafile writer, every slot passed
// through the recorder): the glyph outlines lie in the face the text was laid
// in, start or end at its origin as the alignment says, and the stroke-text
// bracket opens and closes around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "cgirec_support.h"
#include "graph/draw.h"
#include "graph_support.h"
#include "graphics/cgm/cgm.h"
#include "tests/common/scratch.h"
#include "tests/common/user_library.h"

namespace {
struct Extent {
  int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN, points = 0;
};

class Text3D : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    cgiLoadHandlers();
    metDriverInstall();
    MetBeginRec b{0, 0, 8000, 8000, 255, 255, 255, 1, 1, nullptr};
    path = scratch / "text3d.cgm";
    b.name = path.c_str();
    ASSERT_EQ(cgiLive.cgiDeviceOpen(&b), 1);
    ASSERT_EQ(cgiLive.cgiOpen(), 1);
    cgiLive.cgiBeginBody(0);
    gfxFontTableLoad();
    CgiRect e{0, 0, 8000, 8000};
    cgiLive.cgiVdcExtent(&e, 0, 0);
    rec = std::make_unique<CgiRecorder>();
    for (bool& p : rec->passThrough) p = true;
    grafDriverReset();
    grafSetDeviceWindow(gp(0, 0), gp(8000, 8000));
    GrafPoint3D n{0, 0, 0}, f{1000, 1000, 1000};
    GrafView front{0, 0, 50, 50, 1001};  // x across, z up
    grafView3D(&n, &f, &front, 1);
  }
  void TearDown() override {
    rec.reset();
    cgiLive.cgiClose();
    cgiLive.cgiDeviceClose();
    lib.reset();
  }
  Extent outlines() const {
    Extent e;
    for (const CgiCall& c : rec->of(REC_OUTLINE))
      for (size_t k = 1; k + 1 < c.args.size(); k += 2) {
        if (c.args[k] == -1) continue;
        int x = static_cast<int>(c.args[k]), y = static_cast<int>(c.args[k + 1]);
        e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x), e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
        ++e.points;
      }
    return e;
  }
  Scratch scratch;
  std::string path;
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<CgiRecorder> rec;
};

TEST_F(Text3D, GlyphsLieInTheirFaceFromTheOrigin) {
  GrafTextStyle s{0, 0, 0, 1, 24, 1};
  ASSERT_EQ(grafTextStyle3D(&s), 1);
  GrafText t;
  counted(t, "HEH");
  int w = grafTextWidth3D(t);
  ASSERT_GT(w, 100);
  GrafPoint3D o{0, 200, 500};
  rec->clear();
  ASSERT_EQ(grafText3D(&o, 0, 2, 0, t), 1);
  std::vector<CgiCall> bracket = rec->of(REC_TEXT_ATTR);
  ASSERT_GE(bracket.size(), 2u);
  EXPECT_EQ(bracket.front().args[0], 0);
  EXPECT_EQ(bracket.back().args[0], 1);
  Extent e = outlines();
  ASSERT_GT(e.points, 10);
  CgiPoint start = grafWorldToDevice(200, 500), end = grafWorldToDevice(200 + w, 500);
  const int slack = 80;  // bearings and rounding, in device units
  EXPECT_GE(e.x0, start.x - slack);
  EXPECT_LE(e.x0, start.x + slack);
  EXPECT_LE(e.x1, end.x + slack);
  EXPECT_GE(e.x1, end.x - 3 * slack);
  EXPECT_GE(e.y0, start.y - slack);  // capitals sit on the base line
  EXPECT_GT(e.y1, start.y + 200);

  // Right aligned, the text ends at the origin.
  rec->clear();
  ASSERT_EQ(grafText3D(&o, 0, 2, GRAF_TEXT_RIGHT, t), 1);
  Extent r = outlines();
  EXPECT_LE(r.x1, start.x + slack);
  EXPECT_GE(r.x1, start.x - 3 * slack);
  // Laid along the depth, the front view sees the text edge on.
  rec->clear();
  ASSERT_EQ(grafText3D(&o, 1, 2, 0, t), 1);
  Extent d = outlines();
  EXPECT_LE(d.x1 - d.x0, 2);
}
}  // namespace
