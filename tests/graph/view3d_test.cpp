// Windows, the clip stack, the 3-D projection and the measuring of 3-D text,
// over the recording CGI table.
#include <gtest/gtest.h>

#include "cgirec_support.h"
#include "graph/draw.h"
#include "graphics/cgi/itrig.h"
#include "graph_support.h"

namespace {
class View3D : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(itrigTableLoad(), 1) << "the sine table of the built resource file";
    grafDriverReset();
    grafSetDeviceWindow(gp(0, 0), gp(1000, 1000));
  }
  CgiRecorder rec;
};

GrafPoint3D p3(int y, int x, int z) {
  return GrafPoint3D{static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(z)};
}

TEST_F(View3D, ProjectionFollowsRotationAndElevation) {
  GrafView flat{0, 0, 50, 50, 1001};
  GrafPoint3D nearC = p3(0, 0, 0), farC = p3(100, 100, 100);
  ASSERT_EQ(grafView3D(&nearC, &farC, &flat, 0), 1);
  EXPECT_EQ(grafDrv.perspective, 0);
  EXPECT_EQ(grafDrv.coordMode, 2);
  const GrafPoint3D pts[] = {p3(10, 20, 30), p3(-40, 70, 5), p3(90, 0, 60)};
  for (const GrafPoint3D& p : pts) {
    GrafPoint3D q = grafProject3D(&p);
    EXPECT_EQ(q.x, p.x);    // sx = x
    EXPECT_EQ(q.y, p.z);    // sy = z
    EXPECT_EQ(q.z, -p.y);   // depth = -y
  }
  GrafView top{0, 90, 50, 50, 1001};
  grafView3D(&nearC, &farC, &top, 0);
  for (const GrafPoint3D& p : pts) {
    GrafPoint3D q = grafProject3D(&p);
    EXPECT_EQ(q.y, p.y);  // looking down: sy = y
    EXPECT_EQ(q.x, p.x);
  }
  // Perspective only up to a distance of 1000.
  GrafView far{30, 20, 50, 50, 1001}, close{30, 20, 50, 50, 200};
  grafView3D(&nearC, &farC, &far, 0);
  EXPECT_EQ(grafDrv.perspective, 0);
  grafView3D(&nearC, &farC, &close, 0);
  EXPECT_EQ(grafDrv.perspective, 1);
}

TEST_F(View3D, TheBoxIsFittedIntoTheDeviceWindow) {
  GrafView flat{0, 0, 50, 50, 1001};
  GrafPoint3D nearC = p3(0, 0, 0), farC = p3(0, 200, 100);
  grafView3D(&nearC, &farC, &flat, 1);
  GraphRect w;
  grafGetWorldWindow(&w);
  EXPECT_EQ(w.left, 0);
  EXPECT_EQ(w.right, 200);
  EXPECT_EQ(w.bottom, -50);  // heightened, centred
  EXPECT_EQ(w.top, 150);
  EXPECT_EQ(grafDrv.text3DScale, 288);  // 1440 x 200 / 1000
  CgiPoint d = grafWorldToDevice(100, 50);
  EXPECT_EQ(d.x, 500);
  EXPECT_EQ(d.y, 500);
  // Without keeping the aspect the box fills the window.
  grafSetDeviceWindow(gp(0, 0), gp(1000, 1000));
  grafView3D(&nearC, &farC, &flat, 0);
  grafGetWorldWindow(&w);
  EXPECT_EQ(w.bottom, 0);
  EXPECT_EQ(w.top, 100);
  // Lines in the box go to the device mapped.
  grafSetLine(colourWord(0, 0, 0, 1), 0, 10);
  GrafPoint3D from = p3(0, 0, 0), to = p3(0, 200, 100);
  grafMoveTo3D(&from);
  grafLineTo3D(&to);
  EXPECT_EQ(rec.of(REC_POLYLINE).back().args, (std::vector<long long>{2, 0, 0, 1000, 1000}));
  // A tall box in a wide window is widened instead.
  grafSetDeviceWindow(gp(0, 0), gp(2000, 1000));
  GrafPoint3D tall = p3(0, 100, 100);
  grafView3D(&nearC, &tall, &flat, 1);
  grafGetWorldWindow(&w);
  EXPECT_EQ(w.left, -50);
  EXPECT_EQ(w.right, 150);
}

TEST_F(View3D, ClipStackHoldsTenRectangles) {
  EXPECT_EQ(grafClipPop(), 0);
  EXPECT_EQ(rec.count(REC_CLIP), 0);
  for (int i = 0; i < GRAF_CLIP_DEPTH; ++i) {
    grafClipSet(ptr(gr(i, i, 100, 100)));
    EXPECT_EQ(grafClipPush(), 1);
  }
  EXPECT_EQ(rec.count(REC_CLIP), 10);
  grafClipSet(ptr(gr(50, 50, 60, 60)));
  EXPECT_EQ(grafClipPush(), 0);  // the eleventh is refused
  EXPECT_EQ(grafDrv.clipDepth, 10);
  rec.clear();
  EXPECT_EQ(grafClipPop(), 1);
  EXPECT_EQ(rec.of(REC_CLIP)[0].args, (std::vector<long long>{9, 9, 100, 100}));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(grafClipPop(), 1);
  EXPECT_EQ(grafClipPop(), 0);
  GraphRect r = grafDrv.clipRect;
  EXPECT_EQ(r.left, 0);
}

TEST_F(View3D, TextWidthsInWorldUnits) {
  grafDrv.text3DScale = 1440;
  GrafTextStyle s{0, 0, 0, 1, 10, 1};
  ASSERT_EQ(grafTextStyle3D(&s), 1);
  EXPECT_EQ(rec.of(REC_CHAR_HEIGHT)[0].args, std::vector<long long>{240});  // measured at 12 points
  EXPECT_EQ(grafDrv.text3DSize, 14400);
  EXPECT_EQ(grafDrv.text3DHeight, 240);
  EXPECT_EQ(grafDrv.text3DLeading, 60);
  GrafText t;
  for (int w : {0, 100, 300, 1234}) {
    rec.width = [w](const std::string&) { return w; };
    counted(t, "abc");
    EXPECT_EQ(grafTextWidth3D(t), (w * 14400 + 8640) / 17280) << w;
  }
  counted(t, "");
  EXPECT_EQ(grafTextWidth3D(t), 0);
  // Without a selected font no 3-D text is drawn.
  rec.answer[REC_FONT] = 0;
  grafTextStyle3D(&s);
  counted(t, "abc");
  GrafPoint3D o{0, 0, 0};
  EXPECT_EQ(grafText3D(&o, 0, 2, 0, t), 0);
  counted(t, "");
  EXPECT_EQ(grafText3D(&o, 0, 2, 0, t), 1);
}
}  // namespace
