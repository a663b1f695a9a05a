// Business graph definitions typed into their sheet from the menu: F6 makes
// a series of each column of a block, F10 saves, the graph command writes
// the picture as a metafile, and an outside decoder (data/cgm_shapes.py)
// lists its rectangles. Checked: the bars side by side by default with the
// cells' heights, stacks of the row sums when stacking is chosen, a legend
// of exactly the given series, and the definition read back with its series.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_support.h"
#include "tests/common/need_tool.h"

namespace graph_definition_test {

// The cells of R2C2:R7C5: six rows of four series.
const int kValues[6][4] = {{10, 20, 30, 40}, {15, 25, 35, 45}, {12, 22, 32, 42},
                           {14, 24, 34, 44}, {11, 21, 31, 41}, {13, 23, 33, 43}};

std::string typedBlock() {
  std::string k = "{Down}\n{idle}\n";
  for (const auto& row : kValues) {
    for (int v : row) k += "{Right}\n{idle}\n" + std::to_string(v) + "\n";
    k += "{Down}\n{idle}\n{Left}{Left}{Left}{Left}\n{idle}\n";
  }
  return k;
}

// A business definition made in its sheet: down past the heading, the name,
// the kind, the space, the data block and the categories to the series
// values; F6 with the block and C (columns); optionally a value typed into
// the option that many lines further down; F10; then written as a metafile.
std::string defined(const char* menu, const std::string& name, int down = 0, const std::string& value = "") {
  std::string k = std::string(menu) + "g\n{idle}\nd\n{idle}\nb\n{idle}\n" + name +
                  ".gdb\n{Enter}\n{idle}\n{Down}{Down}{Down}{Down}{Down}{Down}\n{idle}\n{F6}\n{idle}\nR2C2:R7C5\n{Enter}\n"
                  "{idle}\nc\n{idle}\n{dump @/" + name + "-sheet.txt}\n";
  if (down) k += e2eRepeat("{Down}", down) + "\n{idle}\n" + value + "\n{Enter}\n{idle}\n";
  return k + "{F10}\n{idle}\n{Enter}\n{idle}\ng\n{idle}\nw\n{idle}\n" + name + ".gdb\n{Enter}\n{idle}\nn\n{idle}\n";
}

struct Rect {
  int colour, x0, y0, x1, y1;
};

// The rectangles of a metafile as the outside decoder lists them.
std::vector<Rect> rectangles(const std::string& cgm) {
  const std::string cmd = "python3 '" KORVE_TEST_DATA "/cgm_shapes.py' '" + cgm + "'";
  std::vector<Rect> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string kind;
    Rect r{};
    if (in >> kind && kind == "rect" && in >> r.colour >> r.x0 >> r.y0 >> r.x1 >> r.y1) {
      if (r.x0 > r.x1) std::swap(r.x0, r.x1);
      if (r.y0 > r.y1) std::swap(r.y0, r.y1);
      out.push_back(r);
    }
  }
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

// The template's colours of the first four series.
const std::set<int> kSeriesColours = {6, 11, 2, 7};

// Bars: rectangles of a series colour standing on the base line (the lowest
// bottom shared by most of them); legend swatches: the others of those colours.
void split(const std::vector<Rect>& all, std::vector<Rect>* bars, std::vector<Rect>* swatches, int* base) {
  std::map<int, int> bottoms;
  for (const Rect& r : all)
    if (kSeriesColours.count(r.colour)) ++bottoms[r.y0];
  *base = 0;
  int most = 0;
  for (auto [y, n] : bottoms)
    if (n > most) most = n, *base = y;
  for (const Rect& r : all) {
    if (!kSeriesColours.count(r.colour)) continue;
    (r.y0 == *base ? bars : swatches)->push_back(r);
  }
}

TEST(GraphDefinition, BarsAsTypedSideBySideOrStackedWithALegendOfTheGivenSeries) {
  E2eDir dir;
  // x: the sheet's defaults; y: stacking chosen (thirteen lines below the
  // first series values, once F6 has made four of them).
  std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock() +
                     defined("{Esc}\n{idle}\n    \n{Enter}\n{idle}\n", "x") + defined("{Enter}\n{idle}\n", "y", 13, "1") +
                     // The saved definition opened again.
                     "{Enter}\n{idle}\ng\n{idle}\nd\n{idle}\nb\n{idle}\nx.gdb\n{Enter}\n{idle}\n{dump @/again.txt}\n"
                     "{quit}\n";
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  E2eResult r = e2eRun({}, {{"XDG_CONFIG_HOME", dir.file("config")}}, e2eInFolder(keys, dir.path), 120);
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(r.status, 0) << r.err;

  // F6 made four series of whole columns, shown in the sheet and read back.
  for (const char* dump : {"x-sheet.txt", "again.txt"}) {
    const std::string sheet = e2eSlurp(dir.file(dump));
    SCOPED_TRACE(dump);
    for (const char* range : {"R2:7C2", "R2:7C3", "R2:7C4", "R2:7C5"})
      EXPECT_NE(sheet.find(std::string("Series values (block of cells) ") + range), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("R2:7C6"), std::string::npos) << sheet;
  }

  // Side by side: 24 bars, each as high as its cell (one scale for all),
  // the four of a row next to each other without overlapping.
  std::vector<Rect> bars, swatches;
  int base = 0;
  split(rectangles(dir.file("x.cgm")), &bars, &swatches, &base);
  ASSERT_EQ(bars.size(), 24u);
  EXPECT_EQ(swatches.size(), 4u) << "one legend entry per given series";
  std::sort(bars.begin(), bars.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
  // The scale from the tallest bar (the cell of 45); each bar within 1 % of it.
  int tallest = 0;
  for (const Rect& b : bars) tallest = std::max(tallest, b.y1 - base);
  const double unit = double(tallest) / 45;
  for (int i = 0; i < 24; ++i) {
    const int row = i / 4, series = i % 4;
    SCOPED_TRACE("row " + std::to_string(row) + " series " + std::to_string(series));
    EXPECT_NEAR(bars[i].y1 - base, unit * kValues[row][series], tallest / 100.0);
    if (i > 0) {
      EXPECT_GE(bars[i].x0, bars[i - 1].x1);
    }
  }

  // Stacked: six stacks of four, each stack's top at its row's sum.
  bars.clear(), swatches.clear();
  split(rectangles(dir.file("y.cgm")), &bars, &swatches, &base);
  std::map<int, int> tops;  // left edge -> top
  std::map<int, int> pieces;
  for (const Rect& b : rectangles(dir.file("y.cgm"))) {
    if (!kSeriesColours.count(b.colour) || b.y0 < base) continue;
    tops[b.x0] = std::max(tops[b.x0], b.y1);
    ++pieces[b.x0];
  }
  // Swatches sit beside the plot: keep the six leftmost columns.
  ASSERT_GE(tops.size(), 6u);
  std::vector<int> lefts;
  for (auto [x, top] : tops) lefts.push_back(x);
  const double unit2 = double(tops[lefts[1]] - base) / (15 + 25 + 35 + 45);  // the highest stack
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE("stack " + std::to_string(row));
    const int sum = kValues[row][0] + kValues[row][1] + kValues[row][2] + kValues[row][3];
    EXPECT_EQ(pieces[lefts[row]], 4);
    EXPECT_NEAR(tops[lefts[row]] - base, unit2 * sum, (tops[lefts[1]] - base) / 100.0);
  }
}

}  // namespace graph_definition_test
