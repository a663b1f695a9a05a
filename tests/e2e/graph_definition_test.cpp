// Graph definitions typed into their sheets from the menu: F6 makes a series
// of each column of a block, options are typed into their lines, F10 saves,
// the graph command writes the picture as a metafile, and an outside decoder
// (data/cgm_shapes.py) lists its shapes. Checked: bars side by side with the
// cells' heights or stacked to the row sums, lines at their own values,
// legends of exactly the given series, rows in depth, each series option the
// sheet offers (smoothing, value labels, the second axis, a pulled-out slice,
// slots), F7 and F8 keeping each series in its colour, elevation bands and
// smoothing, the quick surface with the bands of its template (headless
// and in a window), a family template kept for its user alone (also as
// "nobody" on an installation of root's, in every display), and Erase and a
// definition cut inside a record in every display.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "graph_pictures_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "graph/graphser.h"
#include "tests/common/shell_out.h"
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

// A business definition made in its sheet: down past the heading and the
// name to the kind, Right `kind` times (1 lines, 5 bars in depth, 10 pie),
// down past the space, the data block and the categories to the series
// values; F6 with `block` and C (columns); then `edits` typed from there;
// F10; then written as a metafile.
std::string typedDefinition(const char* menu, const std::string& name, int kind, const std::string& block,
                            const std::string& edits) {
  std::string k = std::string(menu) + "g\n{idle}\nd\n{idle}\nb\n{idle}\n" + name + ".gdb\n{Enter}\n{idle}\n{Down}{Down}\n{idle}\n";
  if (kind) k += e2eRepeat("{Right}", kind) + "\n{idle}\n";
  k += "{Down}{Down}{Down}{Down}\n{idle}\n{F6}\n{idle}\n" + block + "\n{Enter}\n{idle}\nc\n{idle}\n{dump @/" + name +
       "-sheet.txt}\n" + edits;
  return k + "{F10}\n{idle}\n{Enter}\n{idle}\ng\n{idle}\nw\n{idle}\n" + name + ".gdb\n{Enter}\n{idle}\nn\n{idle}\n";
}

// A value typed into the option that many lines below the first series
// values.
std::string below(int down, const std::string& value) {
  return e2eRepeat("{Down}", down) + "\n{idle}\n" + value + "\n{Enter}\n{idle}\n";
}

// A value typed into an attribute of series n (1 to 6): the sheet ends with
// the six occurrences of the series attributes, twelve lines each, in this
// order.
const char* const kAttributes[12] = {"102", "104", "105", "108", "106", "107", "109", "112", "113", "114", "115", "117"};
std::string attribute(int series, const char* id, const std::string& value) {
  int j = 0;
  while (std::string(kAttributes[j]) != id) ++j;
  return "{Ctrl+End}\n{idle}\n" + e2eRepeat("{Up}", (6 - series) * 12 + 11 - j) + "\n{idle}\n" + value + "\n{Enter}\n{idle}\n";
}

std::string defined(const char* menu, const std::string& name, int down = 0, const std::string& value = "") {
  return typedDefinition(menu, name, 0, "R2C2:R7C5", down ? below(down, value) : "");
}

// One drawn shape as the outside decoder lists it: "rect", "poly", "line"
// or "text"; the colour in force (an index, or rrggbb); the points; the text.
struct Shape {
  std::string kind, colour;
  std::vector<int> xy;
  std::string text;
};

std::vector<Shape> shapes(const std::string& cgm) {
  int status = 0;
  const std::string out = pythonOut("'" KORVE_TEST_DATA "/cgm_shapes.py' '" + cgm + "'", &status);
  EXPECT_EQ(status, 0) << cgm;
  std::vector<Shape> all;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    Shape s;
    if (!(in >> s.kind)) continue;
    if (s.kind == "text") {
      int x = 0, y = 0;
      in >> x >> y;
      s.xy = {x, y};
      std::getline(in, s.text);
      if (!s.text.empty() && s.text[0] == ' ') s.text.erase(0, 1);
    } else {
      in >> s.colour;
      int n = 4, v = 0;
      if (s.kind != "rect") in >> n, n *= 2;
      for (int i = 0; i < n && in >> v; ++i) s.xy.push_back(v);
    }
    all.push_back(s);
  }
  return all;
}

struct Rect {
  int colour, x0, y0, x1, y1;
};

// The rectangles of a metafile as the outside decoder lists them.
std::vector<Rect> rectangles(const std::string& cgm) {
  std::vector<Rect> out;
  for (const Shape& s : shapes(cgm)) {
    if (s.kind != "rect" || s.xy.size() != 4 || s.colour.size() > 3) continue;
    Rect r{std::atoi(s.colour.c_str()), s.xy[0], s.xy[1], s.xy[2], s.xy[3]};
    if (r.x0 > r.x1) std::swap(r.x0, r.x1);
    if (r.y0 > r.y1) std::swap(r.y0, r.y1);
    out.push_back(r);
  }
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

// The key script played in the folder (its '@' is the folder), with the
// user's settings in a folder of its own there.
E2eResult runIn(const E2eDir& dir, const std::string& keys, std::map<std::string, std::string> env = {}) {
  env["XDG_CONFIG_HOME"] = dir.file("config");
  char here[4096];
  E2eResult r;
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) return r;
  r = e2eRun({}, env, e2eInFolder(keys, dir.path), 240);
  if (chdir(here) != 0) r.status = -1;
  return r;
}

// LibreOffice reads each written picture and finds ink in it.
void libreOfficeReads(const E2eDir& dir, const std::vector<std::string>& cgms) {
  if (!e2eOutsideReaders()) return;
  const std::vector<long> ink = e2eMetafileInk(dir, cgms);
  for (size_t i = 0; i < cgms.size(); ++i) EXPECT_GT(ink[i], 50) << "LibreOffice's rendering of " << cgms[i];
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
  E2eResult r = runIn(dir, keys);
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
  libreOfficeReads(dir, {"x.cgm", "y.cgm"});
}


const char* const kFromCell = "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n";
const char* const kAgain = "{Enter}\n{idle}\n";

// The polyline of a colour with the most points (a series' line; legend
// samples and ticks have two).
std::vector<int> longestLine(const std::vector<Shape>& all, const std::string& colour) {
  std::vector<int> best;
  for (const Shape& s : all)
    if (s.kind == "line" && s.colour == colour && s.xy.size() > best.size()) best = s.xy;
  return best;
}

// The texts of a picture.
std::vector<std::string> texts(const std::vector<Shape>& all) {
  std::vector<std::string> out;
  for (const Shape& s : all)
    if (s.kind == "text") out.push_back(s.text);
  return out;
}

// Lines with the sheet's defaults draw each series at its own values (none
// stacked on another); a definition of two series has a legend of two; bars
// in depth of four series stand in four rows, one colour each.
TEST(GraphDefinition, LinesAtTheirOwnValuesALegendOfTwoAndFourRowsInDepth) {
  E2eDir dir;
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock() +
                           typedDefinition(kFromCell, "l2", 1, "R2C2:R7C3", "") +
                           typedDefinition(kAgain, "b2", 0, "R2C2:R7C3", "") +
                           typedDefinition(kAgain, "d4", 5, "R2C2:R7C5", "") + "{quit}\n";
  E2eResult r = runIn(dir, keys);
  ASSERT_EQ(r.status, 0) << r.err;

  // Lines: the scale from series 1 (y = base + unit x value), series 2's
  // points on it within 1 % of the plot's height.
  const std::vector<Shape> lines = shapes(dir.file("l2.cgm"));
  const std::vector<int> one = longestLine(lines, "6"), two = longestLine(lines, "11");
  ASSERT_EQ(one.size(), 12u);
  ASSERT_EQ(two.size(), 12u);
  const double unit = double(one[3] - one[5]) / (kValues[1][0] - kValues[2][0]);  // 15 and 12
  const double base = one[1] - unit * kValues[0][0];
  const double height = unit * 45;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("category " + std::to_string(i));
    EXPECT_NEAR(one[2 * i + 1], base + unit * kValues[i][0], height / 100);
    EXPECT_NEAR(two[2 * i + 1], base + unit * kValues[i][1], height / 100);
  }

  // Bars of two series: twelve bars, a legend of two.
  std::vector<Rect> bars, swatches;
  int floor = 0;
  split(rectangles(dir.file("b2.cgm")), &bars, &swatches, &floor);
  EXPECT_EQ(bars.size(), 12u);
  EXPECT_EQ(swatches.size(), 2u);
  std::set<int> colours;
  for (const Rect& b : bars) colours.insert(b.colour);
  EXPECT_EQ(colours, (std::set<int>{6, 11}));

  // Bars in depth: every box is three faces, the front and top in its series'
  // colour. Four colours of six boxes; the boxes of one category stand one
  // behind the other, each row a step further back in the same direction (the
  // lowest corner of a box does not depend on its height).
  std::map<int, std::vector<std::pair<int, int>>> corners;  // colour -> lowest corner of each box
  std::vector<Shape> faces;
  for (const Shape& s : shapes(dir.file("d4.cgm")))
    if (s.kind == "poly" && s.xy.size() == 10) faces.push_back(s);  // four corners, closed
  for (size_t i = 0; i + 1 < faces.size(); ++i) {
    const int colour = std::atoi(faces[i].colour.c_str());
    if (!kSeriesColours.count(colour) || faces[i + 1].colour != faces[i].colour) continue;
    std::pair<int, int> low{0, 1 << 30};
    for (const Shape* f : {&faces[i], &faces[i + 1]})
      for (size_t k = 0; k < 8; k += 2)
        if (f->xy[k + 1] < low.second) low = {f->xy[k], f->xy[k + 1]};
    const int spread = std::max(faces[i].xy[0], faces[i].xy[4]) - std::min(faces[i].xy[0], faces[i].xy[4]);
    if (spread < 3000) corners[colour].push_back(low);  // the walls span the plot
    ++i;
  }
  const int order[4] = {6, 11, 2, 7};
  for (int c : order) {
    ASSERT_EQ(corners[c].size(), 6u) << "boxes of colour " << c;
    std::sort(corners[c].begin(), corners[c].end());
  }
  for (int box = 0; box < 6; ++box) {
    SCOPED_TRACE("category " + std::to_string(box));
    const double dx = corners[11][box].first - corners[6][box].first, dy = corners[11][box].second - corners[6][box].second;
    for (int k = 0; k < 3; ++k) {
      const double sx = corners[order[k + 1]][box].first - corners[order[k]][box].first;
      const double sy = corners[order[k + 1]][box].second - corners[order[k]][box].second;
      EXPECT_GT(std::hypot(sx, sy), 200) << "row " << k + 2 << " stands apart from row " << k + 1;
      EXPECT_GT((sx * dx + sy * dy) / (std::hypot(sx, sy) * std::hypot(dx, dy)), 0.95) << "rows in one direction";
    }
  }
  libreOfficeReads(dir, {"l2.cgm", "b2.cgm", "d4.cgm"});
}


// The series options the sheet now offers, each typed into its line and
// seen in the written picture: smoothing adds sub-step points between the
// categories; value labels put one text per point; an exploded slice moves
// out by 30 % of the radius; the second value axis gives a series a scale of
// its own; slots with S stack two series in one slot of a mixed graph.
TEST(GraphDefinition, NewlyOfferedSeriesOptionsChangeThePicture) {
  E2eDir dir;
  const std::string two = "R2C2:R7C3", four = "R2C2:R7C5";
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock() +
                           typedDefinition(kFromCell, "plain", 1, two, "") +
                           typedDefinition(kAgain, "smooth", 1, two, attribute(1, "106", "1")) +
                           typedDefinition(kAgain, "labels", 1, two, attribute(1, "112", "2")) +
                           typedDefinition(kAgain, "axis", 1, two, attribute(2, "107", "1")) +
                           typedDefinition(kAgain, "pie", 10, four, "") +
                           typedDefinition(kAgain, "burst", 10, four, attribute(1, "109", "1")) +
                           typedDefinition(kAgain, "mixed", 4, four, "") +
                           typedDefinition(kAgain, "slots", 4, four,
                                           attribute(1, "114", "1S") + attribute(2, "114", "1S")) +
                           "{quit}\n";
  E2eResult r = runIn(dir, keys);
  ASSERT_EQ(r.status, 0) << r.err;

  // Smoothing: series 1 passes through sub-step points between its six
  // categories (ten a span), series 2 keeps its six points.
  const std::vector<Shape> plain = shapes(dir.file("plain.cgm")), smooth = shapes(dir.file("smooth.cgm"));
  EXPECT_EQ(longestLine(plain, "6").size(), 12u);
  EXPECT_GE(longestLine(smooth, "6").size(), 2u * 50);
  EXPECT_EQ(longestLine(smooth, "11").size(), 12u);

  // Value labels on series 1: its six values as texts, one a point, beside
  // the texts of the plain picture.
  std::vector<std::string> added = texts(shapes(dir.file("labels.cgm")));
  for (const std::string& s : texts(plain)) {
    auto at = std::find(added.begin(), added.end(), s);
    if (at != added.end()) added.erase(at);
  }
  EXPECT_EQ(added, (std::vector<std::string>{"10", "15", "12", "14", "11", "13"}));

  // The second value axis: series 2 on a scale of its own (its points off the
  // scale of series 1), which the picture labels on a second axis.
  const std::vector<Shape> axis = shapes(dir.file("axis.cgm"));
  const std::vector<int> left = longestLine(axis, "6"), right = longestLine(axis, "11");
  ASSERT_EQ(left.size(), 12u);
  ASSERT_EQ(right.size(), 12u);
  const double unit = double(left[3] - left[5]) / (kValues[1][0] - kValues[2][0]);
  const double base = left[1] - unit * kValues[0][0];
  EXPECT_GT(std::abs(right[3] - (base + unit * kValues[1][1])), unit * 5);
  EXPECT_GT(texts(axis).size(), texts(plain).size() + 5);

  // Pies: one for each category, a slice for each series. Series 1's slice
  // pulled out: its point moves from the pie's centre (that of the other
  // slices) by 30 % of the radius.
  auto pies = [](const std::vector<Shape>& all) {
    std::vector<std::map<std::string, std::vector<int>>> out;  // colour -> points, per pie
    for (const Shape& s : all) {
      if (s.kind != "poly" || !kSeriesColours.count(std::atoi(s.colour.c_str()))) continue;
      if (s.colour == "6") out.emplace_back();
      if (!out.empty()) out.back()[s.colour] = s.xy;
    }
    return out;
  };
  for (const char* name : {"pie", "burst"}) {
    SCOPED_TRACE(name);
    const auto all = pies(shapes(dir.file(std::string(name) + ".cgm")));
    ASSERT_EQ(all.size(), 6u);
    for (const auto& pie : all) {
      ASSERT_EQ(pie.size(), 4u);
      const std::vector<int>& other = pie.at("11");
      const double cx = other[other.size() - 2], cy = other.back();
      double r = 0;
      for (const auto& [c, xy] : pie)
        if (c != "6")
          for (size_t k = 0; k + 1 < xy.size(); k += 2) r = std::max(r, std::hypot(xy[k] - cx, xy[k + 1] - cy));
      const std::vector<int>& first = pie.at("6");
      const double moved = std::hypot(first[first.size() - 2] - cx, first.back() - cy);
      EXPECT_NEAR(moved, std::string(name) == "burst" ? 0.3 * r : 0.0, r / 50);
    }
  }

  // A mixed graph: each series in its own slot; with "1S" for the first two
  // series the second stands on the first in its slot.
  auto slotBars = [&](const char* name, int colour) {
    std::vector<Rect> mine;
    for (const Rect& b : rectangles(dir.file(std::string(name) + ".cgm")))
      if (b.colour == colour && b.x1 - b.x0 < 1000 && b.y1 - b.y0 > 500) mine.push_back(b);
    std::sort(mine.begin(), mine.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
    return mine;
  };
  for (const char* name : {"mixed", "slots"}) {
    SCOPED_TRACE(name);
    const std::vector<Rect> first = slotBars(name, 6), second = slotBars(name, 11);
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(second.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      if (std::string(name) == "mixed") {
        EXPECT_GE(second[i].x0, first[i].x1);
        EXPECT_EQ(second[i].y0, first[i].y0);
      } else {
        EXPECT_EQ(second[i].x0, first[i].x0);
        EXPECT_NEAR(second[i].y0, first[i].y1, 10);
        EXPECT_NEAR(second[i].y1 - second[i].y0, (first[i].y1 - first[i].y0) * kValues[i][1] / kValues[i][0], 20);
      }
    }
  }
  libreOfficeReads(dir, {"plain.cgm", "smooth.cgm", "labels.cgm", "axis.cgm"});
}


// F8 on the second series drops its colour with it: the third and fourth
// series keep theirs. F7 after the first series makes a new second one in a
// colour no series has; the old second keeps its colour.
TEST(GraphDefinition, F7AndF8KeepEachSeriesInItsColour) {
  E2eDir dir;
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock() +
                           typedDefinition(kFromCell, "f8", 0, "R2C2:R7C5", "{Down}\n{idle}\n{F8}\n{idle}\n") +
                           typedDefinition(kAgain, "f7", 0, "R2C2:R7C5",
                                           "{F7}\n{idle}\n{Down}\n{idle}\nR2C2:R7C2\n{Enter}\n{idle}\n") +
                           "{quit}\n";
  E2eResult r = runIn(dir, keys);
  ASSERT_EQ(r.status, 0) << r.err;
  // The bars of each colour, left to right, against the column whose values
  // they must have (by their heights, on the picture's one scale).
  auto expectColumns = [&](const char* name, const std::map<int, int>& columnOf) {
    SCOPED_TRACE(name);
    std::vector<Rect> bars, swatches;
    int base = 0;
    split(rectangles(dir.file(std::string(name) + ".cgm")), &bars, &swatches, &base);
    std::map<int, std::vector<Rect>> byColour;
    for (const Rect& b : bars) byColour[b.colour].push_back(b);
    for (const Rect& b : rectangles(dir.file(std::string(name) + ".cgm")))
      if (b.colour == 8 && b.y0 == base) byColour[8].push_back(b);  // a colour the template's four lack
    ASSERT_EQ(byColour.size(), columnOf.size());
    const double unit = double(byColour[6][0].y1 - base) / kValues[0][0];  // series 1, column 2
    for (auto& [colour, column] : columnOf) {
      std::vector<Rect>& mine = byColour[colour];
      ASSERT_EQ(mine.size(), 6u) << "colour " << colour;
      std::sort(mine.begin(), mine.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
      for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(mine[i].y1 - base, unit * kValues[i][column - 2], unit / 2) << "colour " << colour << " row " << i;
    }
  };
  // F8 on the second: the columns 2, 4 and 5 in the first, third and fourth
  // colours. F7 after the first: the new series (column 2 again) in colour 8,
  // the old second in its own colour.
  expectColumns("f8", {{6, 2}, {2, 4}, {7, 5}});
  expectColumns("f7", {{6, 2}, {8, 2}, {11, 3}, {2, 4}, {7, 5}});
}

// A surface in height bands: filled polygons in at least three of the band
// colours (the series colours 6, 11, 2, 7), and a colour-scale legend with a
// swatch of each colour used.
void expectBands(const std::map<std::string, int>& census) {
  int colours = 0;
  for (const char* c : {"6", "11", "2", "7"}) {
    const auto poly = census.find(std::string("poly ") + c);
    if (poly == census.end() || poly->second < 5) continue;
    ++colours;
    EXPECT_TRUE(census.count(std::string("rect ") + c)) << "no legend swatch of colour " << c;
  }
  EXPECT_GE(colours, 3);
}

// The pixels of a picture in a colour of the graph palette.
long inkOf(const std::string& png, int colour) {
  const Shot s = readPng(png);
  const ColourRec& c = ssGraphColours[colour];
  long n = 0;
  for (size_t i = 0; i + 2 < s.rgb.size(); i += 3) n += s.rgb[i] == c.red && s.rgb[i + 1] == c.green && s.rgb[i + 2] == c.blue;
  return n;
}

// An elevation definition typed into its sheet: the surface in height bands
// gives filled polygons in the band colours and a colour-scale legend; a
// smoothed surface of 3 steps a cell draws nine times the cells.
TEST(GraphDefinition, ElevationBandsAndSmoothingFromTheSheet) {
  E2eDir dir;
  // Down past the heading, the name, the kind and the space to the heights,
  // then the view (two lines) and the surface lines to the surface's look.
  auto elevation = [](const char* menu, const std::string& name, const std::string& edits) {
    return std::string(menu) + "g\n{idle}\nd\n{idle}\ne\n{idle}\n" + name +
           ".gde\n{Enter}\n{idle}\n{Down}{Down}{Down}{Down}\n{idle}\nR2C2:R7C5\n{Enter}\n{idle}\n{dump @/" + name +
           "-sheet.txt}\n" + edits + "{F10}\n{idle}\n{Enter}\n{idle}\ng\n{idle}\nw\n{idle}\n" + name +
           ".gde\n{Enter}\n{idle}\nn\n{idle}\n";
  };
  auto at = [](int line, const std::string& value) {
    return "{Ctrl+Home}\n{idle}\n" + e2eRepeat("{Down}", line) + "\n{idle}\n" + value + "\n{Enter}\n{idle}\n";
  };
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock() + elevation(kFromCell, "flat", "") +
                           elevation(kAgain, "bands", at(8, "1")) +
                           elevation(kAgain, "smooth", at(12, "1") + at(13, "3")) +
                           elevation(kAgain, "floor", at(9, "1") + at(7, "1")) + "{quit}\n";
  E2eResult r = runIn(dir, keys);
  ASSERT_EQ(r.status, 0) << r.err;
  // Filled polygons by colour, and the rectangles (legend swatches).
  auto census = [&](const char* name) {
    std::map<std::string, int> n;
    for (const Shape& s : shapes(dir.file(std::string(name) + ".cgm")))
      if (s.kind == "poly" || s.kind == "rect") ++n[s.kind + " " + s.colour];
    return n;
  };
  const auto flat = census("flat"), bands = census("bands"), smooth = census("smooth");
  // One colour: the surface's cells (two triangles each) and its two sides in
  // white; 6 x 4 heights make 5 x 3 cells.
  EXPECT_EQ(flat.at("poly 15"), 2 * 5 * 3 + 2);
  expectBands(bands);
  // Smoothed 3 steps a cell: nine times the triangles.
  EXPECT_EQ(smooth.at("poly 15"), 9 * 2 * 5 * 3 + 2);
  // Bands on the floor, as the sheet's own lines ask for them: "Floor shows"
  // 1, which says it needs the box only, and the box line's "box only".
  const std::string sheet = e2eSlurp(dir.file("floor-sheet.txt"));
  EXPECT_NE(sheet.find("Floor shows (0 no, 1 bands of 4 colours, 2 lines; needs box only)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("Box and side walls (0 both, 1 box only, 2 walls only, 3 neither)"), std::string::npos) << sheet;
  const auto floor = census("floor");
  expectBands(floor);
  for (const char* c : {"6", "11", "2", "7"}) EXPECT_FALSE(flat.count(std::string("poly ") + c)) << c;
  // LibreOffice reads the three pictures.
  if (e2eOutsideReaders()) {
    const std::vector<std::string> cgms = {"flat.cgm", "bands.cgm", "smooth.cgm"};
    const std::vector<long> ink = e2eMetafileInk(dir, cgms);
    for (size_t i = 0; i < cgms.size(); ++i) EXPECT_GT(ink[i], 50) << cgms[i];
  }
}


// The quick surface (graph, quick, elevation) drawn with the elevation
// template, before and after the bands are chosen in the template's sheet
// (graph, template, elevation); shown on the screen and written as a
// metafile from quick.gdq. Headless, and in a window under Xvfb.
struct QuickSurface {
  E2eDir dir;
  E2eResult run;
};

void quickSurface(QuickSurface& q, bool bands, int xDisplay = 0) {
  e2eCopyInstallation(q.dir);
  std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock() + kFromCell;
  if (bands)
    keys += "g\n{idle}\nt\n{idle}\ne\n{idle}\n{Ctrl+Home}\n{idle}\n" + e2eRepeat("{Down}", 8) +
            "\n{idle}\n1\n{Enter}\n{idle}\n{dump @/template.txt}\n{F10}\n{idle}\n" + kAgain;
  keys += "g\n{idle}\nq\n{idle}\ne\n{idle}\nR2C2:R7C5\n{Enter}\n{idle}\n{png @/quick.png}\n{Space}\n{idle}\n" +
          std::string(kAgain) + "g\n{idle}\nw\n{idle}\nquick.gdq\n{Enter}\n{idle}\nn\n{idle}\n{quit}\n";
  std::map<std::string, std::string> env = {{"KORVE", q.dir.path}};
  if (xDisplay) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  q.run = runIn(q.dir, keys, env);
}

TEST(GraphDefinition, TheQuickSurfaceShowsTheTemplatesBands) {
  QuickSurface plain, banded;
  quickSurface(plain, false);
  quickSurface(banded, true);
  ASSERT_EQ(plain.run.status, 0) << plain.run.err;
  ASSERT_EQ(banded.run.status, 0) << banded.run.err;
  auto census = [&](const QuickSurface& q) {
    std::map<std::string, int> n;
    for (const Shape& s : shapes(q.dir.file("quick.cgm")))
      if (s.kind == "poly" || s.kind == "rect") ++n[s.kind + " " + s.colour];
    return n;
  };
  EXPECT_EQ(census(plain).count("poly 2"), 0u);
  expectBands(census(banded));
  const std::string sheet = e2eSlurp(banded.dir.file("template.txt"));
  EXPECT_NE(sheet.find("Surface (0 one colour, 1 bands of 4 colours, 2 height lines) 1"), std::string::npos) << sheet;
  // The template's bands on the screen: ink of the band colours where the
  // plain surface has none.
  EXPECT_GT(inkOf(banded.dir.file("quick.png"), 2), 20 * inkOf(plain.dir.file("quick.png"), 2) + 500);
  // The colour scale: neighbouring bands, and the lowest and the highest,
  // differ in colour.
  const std::vector<uint32_t> boxes = e2eColourScaleBoxes(banded.dir.file("quick.png"));
  ASSERT_GE(boxes.size(), 5u) << "the colour scale's boxes";
  for (size_t i = 1; i < boxes.size(); ++i) EXPECT_NE(boxes[i], boxes[i - 1]) << "boxes " << i - 1 << " and " << i;
  EXPECT_NE(boxes.front(), boxes.back()) << "the highest and the lowest band";
}

TEST(GraphDefinition, TheQuickSurfaceWithTheTemplatesBandsInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  QuickSurface headless, window;
  quickSurface(headless, true);
  quickSurface(window, true, x.display);
  ASSERT_EQ(headless.run.status, 0) << headless.run.err;
  ASSERT_EQ(window.run.status, 0) << window.run.err;
  EXPECT_GT(inkOf(window.dir.file("quick.png"), 2), 500);
  EXPECT_TRUE(readPng(headless.dir.file("quick.png")).rgb == readPng(window.dir.file("quick.png")).rgb);
  EXPECT_EQ(e2eSlurp(headless.dir.file("quick.cgm")), e2eSlurp(window.dir.file("quick.cgm")));
}

// The most rectangles of the series colours from the base up that share a
// left edge in the written quick graph: stacked, the four of a row do; side
// by side, none do. The six leftmost edges are the plot's (the legend's
// swatches stand beside it).
int sharedLefts(const E2eDir& dir) {
  std::vector<Rect> bars, swatches;
  int base = 0;
  split(rectangles(dir.file("quick.cgm")), &bars, &swatches, &base);
  std::map<int, int> atLeft;
  for (const Rect& r : rectangles(dir.file("quick.cgm")))
    if (kSeriesColours.count(r.colour) && r.y0 >= base) ++atLeft[r.x0];
  int most = 0, seen = 0;
  for (auto [x, n] : atLeft)
    if (seen++ < 6) most = std::max(most, n);
  return most;
}

// The same seen on the screen: the most runs of series colours one above the
// other in a column of pixels, each touching the next or parted from it by an
// outline of at most three pixels. Stacked bars give four; bars side by side
// one (the legend's swatches stand further apart).
int stackedColumns(const std::string& png) {
  const Shot s = readPng(png);
  std::map<uint32_t, int> series;
  for (int c : kSeriesColours) {
    const ColourRec& rgb = ssGraphColours[c];
    series[(uint32_t{rgb.red} << 16) | (uint32_t{rgb.green} << 8) | rgb.blue] = c;
  }
  int most = 0;
  for (int x = 0; x < s.width; ++x) {
    int runs = 0, lastColour = -1, lastEnd = -100;
    for (int y = 0; y < s.height;) {
      auto it = series.find(s.at(x, y));
      if (it == series.end()) {
        ++y;
        continue;
      }
      int end = y;
      while (end < s.height && s.at(x, end) == it->first) ++end;
      if (end - y >= 2) {
        // A grid line across a bar parts it without starting another.
        if (y - lastEnd > 3) runs = 1;
        else if (it->second != lastColour) ++runs;
        lastColour = it->second, lastEnd = end;
        most = std::max(most, runs);
      }
      y = end;
    }
  }
  return most;
}

// The user id of "nobody".
unsigned nobodyUid() {
  const passwd* p = getpwnam("nobody");
  return p ? p->pw_uid : 65534u;
}

// Graph, template, business, "Series stacked" 1, F10: the template is kept
// as the user's own copy in the settings folder (readable by the user alone),
// the installation's stays byte for byte, that user's quick bar graph
// stacks, and a second user's does not.
TEST(GraphDefinition, AFamilyTemplateIsKeptForItsUserAlone) {
  E2eDir inst, first, second;
  e2eCopyInstallation(inst);
  const std::string installed = e2eSlurp(inst.file("zqsys/grafbusi.def"));
  ASSERT_FALSE(installed.empty());
  const std::string quick = "g\n{idle}\nq\n{idle}\nb\n{idle}\nR2C2:R7C5\n{Enter}\n{idle}\nc\n{idle}\n{Space}\n{idle}\n" +
                            std::string(kAgain) + "g\n{idle}\nw\n{idle}\nquick.gdq\n{Enter}\n{idle}\nn\n{idle}\n{quit}\n";
  const std::string start = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock();
  // Stacking is the line below the three font groups and the one line of the
  // template's series values.
  const std::string keep = std::string(kFromCell) + "g\n{idle}\nt\n{idle}\nb\n{idle}\n{Ctrl+Home}\n{idle}\n" +
                           e2eRepeat("{Down}", 16) + "\n{idle}\n1\n{Enter}\n{idle}\n{dump @/template.txt}\n{F10}\n{idle}\n" +
                           kAgain;
  const E2eResult a = runIn(first, start + keep + quick, {{"KORVE", inst.path}});
  ASSERT_EQ(a.status, 0) << a.err;
  const E2eResult b = runIn(second, start + kFromCell + quick, {{"KORVE", inst.path}});
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string sheet = e2eSlurp(first.file("template.txt"));
  EXPECT_NE(sheet.find("Series stacked (0 areas and steps only, 1 all, 2 none) 1"), std::string::npos) << sheet;
  const std::string own = first.file("config/korvelune/grafbusi.def");
  struct stat st {};
  ASSERT_EQ(stat(own.c_str(), &st), 0) << "no template in the user's settings folder";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(e2eSlurp(own), installed);
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/grafbusi.def")), installed);
  EXPECT_NE(stat(second.file("config/korvelune/grafbusi.def").c_str(), &st), 0);
  EXPECT_EQ(sharedLefts(first), 4) << "the first user's quick graph stacks";
  EXPECT_EQ(sharedLefts(second), 1) << "the second user's quick graph stands side by side";
}

// The same as a user who does not own the installation: the installation
// root's (folders 0755), the program run as "nobody" with a settings folder
// of its own. The first user keeps the template and draws a quick bar graph,
// a second user (another settings folder) draws the same graph; one
// installation serves every display, and its file stays byte for byte. The
// picture shown (headless and in a window) and the one written are checked.
void keepTemplateAsNobody(const E2eDir& inst, E2eDisplay d, int xDisplay) {
  const std::string installed = e2eSlurp(inst.file("zqsys/grafbusi.def"));
  E2eDir first, second;
  for (const E2eDir* u : {&first, &second}) std::filesystem::permissions(u->path, std::filesystem::perms(0777));
  const std::string shot = d == TMUX ? "" : "{png @/quick.png}\n";
  const std::string quick = "g\n{idle}\nq\n{idle}\nb\n{idle}\nR2C2:R7C5\n{Enter}\n{idle}\nc\n{idle}\n" + shot +
                            "{Space}\n{idle}\n" + kAgain + "g\n{idle}\nw\n{idle}\nquick.gdq\n{Enter}\n{idle}\nn\n{idle}\n{quit}\n";
  const std::string start = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock();
  const std::string keep = std::string(kFromCell) + "g\n{idle}\nt\n{idle}\nb\n{idle}\n{Ctrl+Home}\n{idle}\n" +
                           e2eRepeat("{Down}", 16) + "\n{idle}\n1\n{Enter}\n{idle}\n{dump @/template.txt}\n{F10}\n{idle}\n" +
                           kAgain;
  EXPECT_EQ(e2eRunAsNobody(inst, first, e2eInFolder(start + keep + quick, first.path), d, xDisplay), 0)
      << e2eSlurp(first.file("err.txt"));
  EXPECT_EQ(e2eRunAsNobody(inst, second, e2eInFolder(start + kFromCell + quick, second.path), d, xDisplay), 0)
      << e2eSlurp(second.file("err.txt"));
  const std::string own = first.file("config/korvelune/grafbusi.def");
  struct stat st {};
  ASSERT_EQ(stat(own.c_str(), &st), 0) << "no template in the user's settings folder";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, nobodyUid());
  const std::string sheet = e2eSlurp(first.file("template.txt"));
  EXPECT_NE(sheet.find("Series stacked (0 areas and steps only, 1 all, 2 none) 1"), std::string::npos) << sheet;
  EXPECT_NE(e2eSlurp(own), installed);
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/grafbusi.def")), installed);
  EXPECT_NE(stat(second.file("config/korvelune/grafbusi.def").c_str(), &st), 0);
  EXPECT_EQ(sharedLefts(first), 4) << "the first user's quick graph stacks";
  EXPECT_EQ(sharedLefts(second), 1) << "the second user's quick graph stands side by side";
  if (d == TMUX) return;
  EXPECT_EQ(stackedColumns(first.file("quick.png")), 4) << "the first user's picture on the screen";
  EXPECT_EQ(stackedColumns(second.file("quick.png")), 1) << "the second user's picture on the screen";
}

TEST(GraphDefinition, AFamilyTemplateIsKeptForItsUserAloneOnAnInstallationOfRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  KORVE_NEED(std::system("command -v setpriv >/dev/null 2>&1") == 0, "setpriv (package util-linux)");
  E2eDir inst;
  e2eCopyInstallation(inst);
  std::filesystem::permissions(inst.path, std::filesystem::perms(0755));
  {
    SCOPED_TRACE("headless");
    keepTemplateAsNobody(inst, HEADLESS, 0);
  }
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  {
    SCOPED_TRACE("tmux");
    keepTemplateAsNobody(inst, TMUX, 0);
  }
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  keepTemplateAsNobody(inst, WINDOW, x.display);
}

// A quick bar graph of a block with no number in it: the message, over the
// worksheet (its cells still in view) instead of an empty frame, in every
// display.
TEST(GraphDefinition, AQuickGraphOfAnEmptyBlockIsRefused) {
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + typedBlock() + kFromCell +
                           "g\n{idle}\nq\n{idle}\nb\n{idle}\nR10C10:R13C13\n{Enter}\n{idle}\nc\n{idle}\n"
                           "{dump @/empty.txt}\n{quit}\n";
  auto check = [&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    const E2eResult r = d == HEADLESS ? runIn(dir, keys)
                                      : e2eRunIn(d, xDisplay, dir, {{"XDG_CONFIG_HOME", dir.file("config")}},
                                                 e2eInFolder(keys, dir.path), 240);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shown = e2eSlurp(dir.file("empty.txt"));
    EXPECT_NE(shown.find("There is not enough data for this graph"), std::string::npos) << shown;
    EXPECT_NE(shown.find("13       23       33       43"), std::string::npos) << shown;
  };
  {
    SCOPED_TRACE("headless");
    check(HEADLESS, 0);
  }
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  {
    SCOPED_TRACE("tmux");
    check(TMUX, 0);
  }
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  check(WINDOW, x.display);
}

// Graph, erase: a text, a document and a worksheet named by mistake are
// refused with a message and left byte for byte; a graph definition goes.
// Then a business definition cut inside a record (its last text short of its
// length): shown and written, it is refused as damaged, and no metafile is
// written. One run does both, in the display given.
void eraseAndCutDefinition(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  const std::map<std::string, std::string> kept = {
      {"victim.txt", "Notes that must stay.\n"}, {"letter.doc", "A letter.\r\n"}, {"budget.ws", std::string("WS\0\1\2", 5)}};
  for (const auto& [name, bytes] : kept) dir.write(name, bytes);
  dir.write("bars.gdb", E2eGraphDefinition(1).value(300, 0).text(501, "R1C1:R1C1").bytes);
  const std::string whole = E2eGraphDefinition(1).value(300, 0).text(501, "R1C1:R2C2").bytes;
  dir.write("cut.gdb", whole.substr(0, whole.size() - 4));
  std::string keys = "{idle}\ns\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n" + std::string(kFromCell);
  for (const auto& [name, bytes] : kept)
    keys += "g\n{idle}\ne\n{idle}\n" + name + "\n{Enter}\n{idle}\n{dump @/" + name + ".screen}\n{Esc}\n{idle}\n" + kAgain;
  keys += "g\n{idle}\ne\n{idle}\nbars.gdb\n{Enter}\n{idle}\n" + std::string(kAgain) +
          "g\n{idle}\ns\n{idle}\ncut.gdb\n{Enter}\n{idle}\n{dump @/shown.txt}\n{Esc}\n{idle}\n" + kAgain +
          "g\n{idle}\nw\n{idle}\ncut.gdb\n{Enter}\n{idle}\n{dump @/written.txt}\n{Esc}\n{idle}\n{quit}\n";
  const E2eResult r = e2eRunIn(d, xDisplay, dir, {{"XDG_CONFIG_HOME", dir.file("config")}}, e2eInFolder(keys, dir.path), 240);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [name, bytes] : kept) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e2eSlurp(dir.file(name)), bytes);
    const std::string screen = e2eSlurp(dir.file(name + ".screen"));
    EXPECT_NE(screen.find(name + " is no graph definition"), std::string::npos) << screen;
  }
  EXPECT_FALSE(std::ifstream(dir.file("bars.gdb")).good()) << "the definition is erased";
  for (const char* dump : {"shown.txt", "written.txt"}) {
    const std::string screen = e2eSlurp(dir.file(dump));
    EXPECT_NE(screen.find("The graph definition is damaged or of another kind of graph."), std::string::npos)
        << dump << "\n" << screen;
  }
  EXPECT_FALSE(std::ifstream(dir.file("cut.cgm")).good());
}

TEST(GraphDefinition, EraseTakesGraphDefinitionsOnlyAndACutDefinitionIsRefused) { eraseAndCutDefinition(HEADLESS, 0); }

TEST(GraphDefinition, EraseAndACutDefinitionInTmuxAndAWindow) {
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  {
    SCOPED_TRACE("tmux");
    eraseAndCutDefinition(TMUX, 0);
  }
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  eraseAndCutDefinition(WINDOW, x.display);
}

}  // namespace graph_definition_test
