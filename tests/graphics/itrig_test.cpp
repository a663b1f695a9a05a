// Integer trigonometry from the installed sine table: the fixed points of the
// functions, the angle of a vector in every quadrant, and every tenth of a
// degree against python3's sine and cosine.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "gdrec_support.h"
#include "graphics/cgi/itrig.h"
#include "tests/common/need_tool.h"

namespace {
class Trig : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_EQ(itrigTableLoad(), 1) << "the sine table of the built resource file";
  }
};

std::string run(const char* command) {
  std::string out;
  if (FILE* p = popen(command, "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST_F(Trig, FixedPointsOfTheFunctions) {
  EXPECT_EQ(itrigSin(900), 65536);
  EXPECT_EQ(itrigSin(0), 0);
  EXPECT_EQ(itrigSin(3600), itrigSin(0));
  EXPECT_EQ(itrigCos(-900), itrigCos(2700));
  EXPECT_EQ(itrigCos(2700), itrigTableEntry(0));
  EXPECT_EQ(itrigSin(-900), -65536);
  EXPECT_EQ(itrigCos(1800), -65536);
  // 1.5 degrees: half-way between the entries of 1 and 2, rounded.
  int t1 = itrigTableEntry(1), t2 = itrigTableEntry(2);
  EXPECT_EQ(itrigSin(15), t1 + (5 * (t2 - t1) + 5) / 10);
  EXPECT_EQ(itrigTableEntry(90), 65536);
  EXPECT_EQ(itrigLerp(10, 0, 5), 5);
  EXPECT_EQ(itrigLerp(0, 1, 5), 1);    // a half rounds away from zero
  EXPECT_EQ(itrigLerp(0, -1, 5), -1);
  EXPECT_EQ(itrigTenths(12, 0.25), 123);
  EXPECT_EQ(itrigTenths(12, -0.25), 117);
}

TEST_F(Trig, ArcCosineAndVectorAngles) {
  EXPECT_EQ(itrigAcos(65536), 0);
  EXPECT_EQ(itrigAcos(0), 900);
  EXPECT_EQ(itrigAcos(-65536), 1800);
  EXPECT_EQ(itrigAcos(32768), 600);
  EXPECT_EQ(itrigAcos(-32768), 1200);
  struct Case {
    double y, x;
    int angle;
  } cases[] = {{0, 5, 0},     {5, 0, 900},   {0, -5, 1800}, {-5, 0, 2700}, {1, 1, 450},
               {1, -1, 1350}, {-1, -1, 2250}, {-1, 1, 3150}, {1, 1.7320508, 300}};
  for (const Case& c : cases) EXPECT_NEAR(itrigAtan2(c.y, c.x), c.angle, 1) << c.y << " " << c.x;
  // Just below the positive x axis the angle is near 3600, not near 0.
  int below = itrigAtan2(-0.001, 1000);
  EXPECT_GE(below, 3595);
  EXPECT_LE(below, 3600);
}

TEST_F(Trig, EveryTenthMatchesPython) {
  std::string out = run(
      "python3 -c \"import math\n"
      "for a in range(-3600, 3601):\n"
      "  r = math.radians(a / 10)\n"
      "  print(a, round(math.sin(r) * 65536), round(math.cos(r) * 65536))\" 2>/dev/null");
  if (out.empty()) KORVE_MISSING("python3 is not installed (package python3)");
  std::istringstream in(out);
  int a, s, c, checked = 0;
  while (in >> a >> s >> c) {
    ASSERT_NEAR(itrigSin(a), s, 3) << a;
    ASSERT_NEAR(itrigCos(a), c, 3) << a;
    ++checked;
  }
  EXPECT_EQ(checked, 7201);
}
}  // namespace
