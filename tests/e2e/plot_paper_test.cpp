// Plots on white paper: a quick text chart and a quick bar graph plotted from
// the graph menu to an HP-GL file port, read back with hp2xx. The white of the
// picture (its background) takes no pen by default, so the page stays white
// and only the lines, bars and texts carry ink. The text chart's strokes are
// checked against the TEXT elements of the same chart written as a metafile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace plot_paper_test {

// A 1-bit picture that hp2xx wrote (binary PBM): true where there is ink.
struct Page {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
  long inkIn(int x0, int y0, int x1, int y1) const {
    long n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += at(x, y);
    return n;
  }
  double share(int x0, int y0, int x1, int y1) const {
    const long all = static_cast<long>(std::max(0, x1 - x0)) * std::max(0, y1 - y0);
    return all ? static_cast<double>(inkIn(x0, y0, x1, y1)) / static_cast<double>(all) : 0;
  }
};

Page readPbm(const std::string& bytes) {
  Page p;
  size_t at = 0;
  auto word = [&]() {
    while (at < bytes.size() && (isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else ++at;
    }
    std::string w;
    while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at]))) w += bytes[at++];
    return w;
  };
  if (word() != "P4") return p;
  p.width = std::atoi(word().c_str());
  p.height = std::atoi(word().c_str());
  ++at;  // the one blank before the bits
  const size_t rowBytes = static_cast<size_t>(p.width + 7) / 8;
  if (p.width <= 0 || p.height <= 0 || bytes.size() < at + rowBytes * p.height) return Page{};
  p.ink.resize(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.ink[static_cast<size_t>(y) * p.width + x] = (bytes[at + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
  return p;
}

// Sets up the plotter (the hardware preferences: the plotter of the device
// list, whose port is a file), then types the keys in the spreadsheet; the
// plotted file as hp2xx draws it.
Page plotted(E2eDisplay d, int xDisplay, const std::string& sheetKeys, std::string* err, std::string* plt = nullptr,
             std::string* cgm = nullptr) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::ofstream(dir.file("korve.ini")) << "[devices]\nhpgl=plotter," << dir.file("out.plt") << "\n";
  const std::map<std::string, std::string> env = {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}};
  const std::string prefs =
      "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{Down}{Down}{Down}\n{idle}\n{F6}\n{idle}\n{Enter}\n"
      "{idle}\n{F10}\n{idle}\n{quit}\n";
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, env, prefs, 60);
  if (r.status != 0) {
    *err = "preferences: " + r.err;
    return Page{};
  }
  r = e2eRunIn(d, xDisplay, dir, env, "{idle}\ns\n{Enter}\n{idle}\n" + sheetKeys + "{quit}\n", 90);
  if (r.status != 0) {
    *err = "plot: " + r.err;
    return Page{};
  }
  // The page as the plotter draws it: the generic model's plotting area
  // (a letter sheet, 10170 x 7840 plotter units of 0.025 mm) at its true size,
  // 0.1 mm a dot, each pen as wide as the hardware preferences say (0.3 mm by
  // default: 3 dots). hp2xx's own default shrinks the drawing into 200 mm and
  // draws every pen one dot of 0.34 mm, so lines come out half as thick again
  // as on paper.
  const std::string cmd = "cd '" + dir.path +
                          "' && hp2xx -q -m pbm -t -d 254 -D 254 -p 33333333 -x 0 -X 10170 -y 0 -Y 7840 "
                          "-f plot.pbm out.plt >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    *err = "hp2xx cannot read the plot: " + e2eSlurp(dir.file("out.plt")).substr(0, 200);
    return Page{};
  }
  if (plt) *plt = e2eSlurp(dir.file("out.plt"));
  if (cgm) *cgm = e2eSlurp(dir.file("quick.cgm"));
  return readPbm(e2eSlurp(dir.file("plot.pbm")));
}

// What a binary metafile says about its texts: each TEXT element's point,
// string, and the character height and alignment in force; and the largest
// RECTANGLE (the picture's frame).
struct MetaText {
  int x, y, height, hAlign, vAlign;
  std::string text;
};
struct MetaPicture {
  std::vector<MetaText> texts;
  int frame[4] = {0, 0, 0, 0};  // x0, y0, x1, y1
};

MetaPicture readMetafileTexts(const std::string& b) {
  MetaPicture m;
  auto word = [&](size_t at) { return static_cast<int16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1])); };
  int height = 0, hAlign = 0, vAlign = 0;
  long frameArea = -1;
  for (size_t at = 0; at + 2 <= b.size();) {
    const uint16_t head = static_cast<uint16_t>(word(at));
    at += 2;
    const int cls = head >> 12, id = (head >> 5) & 0x7F;
    size_t n = head & 31;
    if (n == 31) {
      if (at + 2 > b.size()) break;
      n = static_cast<uint16_t>(word(at)) & 0x7FFF;  // one partition is all this program writes
      at += 2;
    }
    if (at + n > b.size()) break;
    if (cls == 5 && id == 15 && n >= 2) height = word(at);
    if (cls == 5 && id == 18 && n >= 4) hAlign = word(at), vAlign = word(at + 2);
    if (cls == 4 && id == 4 && n >= 7) {
      const size_t len = static_cast<uint8_t>(b[at + 6]);
      if (7 + len <= n) m.texts.push_back({word(at), word(at + 2), height, hAlign, vAlign, b.substr(at + 7, len)});
    }
    if (cls == 4 && id == 11 && n >= 8) {
      const int x0 = word(at), y0 = word(at + 2), x1 = word(at + 4), y1 = word(at + 6);
      const long area = std::labs(static_cast<long>(x1 - x0) * (y1 - y0));
      if (area > frameArea) frameArea = area, m.frame[0] = std::min(x0, x1), m.frame[1] = std::min(y0, y1),
                                              m.frame[2] = std::max(x0, x1), m.frame[3] = std::max(y0, y1);
    }
    at += n + (n & 1);
  }
  return m;
}

// The ends of every pen-down stroke of an HP-GL file (absolute PU and PD
// with one point each, as the plotter description writes them), and the
// first stroked rectangle's corners (the picture's frame).
struct Strokes {
  std::vector<std::pair<int, int>> ends;
  int frame[4] = {0, 0, 0, 0};
};

Strokes readHpgl(const std::string& plt) {
  Strokes s;
  std::pair<int, int> pen{0, 0};
  bool framed = false;
  std::vector<std::pair<int, int>> first;
  size_t at = 0;
  while (at < plt.size()) {
    size_t end = plt.find(';', at);
    if (end == std::string::npos) end = plt.size();
    const std::string cmd = plt.substr(at, end - at);
    at = end + 1;
    int x = 0, y = 0;
    if (cmd.size() < 3 || (cmd.compare(0, 2, "PU") != 0 && cmd.compare(0, 2, "PD") != 0) ||
        std::sscanf(cmd.c_str() + 2, "%d,%d", &x, &y) != 2)
      continue;
    if (cmd[1] == 'D') {
      s.ends.push_back(pen), s.ends.push_back({x, y});
      if (!framed) first.push_back({x, y});
    } else if (!first.empty()) {
      framed = true;
    }
    pen = {x, y};
  }
  if (!first.empty()) {
    s.frame[0] = s.frame[2] = first[0].first, s.frame[1] = s.frame[3] = first[0].second;
    for (const auto& [x, y] : first)
      s.frame[0] = std::min(s.frame[0], x), s.frame[1] = std::min(s.frame[1], y), s.frame[2] = std::max(s.frame[2], x),
      s.frame[3] = std::max(s.frame[3], y);
  }
  return s;
}

// The text chart's texts drawn as strokes where its metafile puts them: the
// metafile's frame scaled onto the plotted frame, every stroke inside the
// frame lies in the box of a TEXT element (its point, alignment, height and
// a width of at most its character height a character), within 2 % of the
// page's width; each box holds strokes, whose middle (for centred texts) and
// base line stand within 2 % of the page's width of where the element says.
void checkTextStrokes(const std::string& plt, const std::string& cgm) {
  const MetaPicture meta = readMetafileTexts(cgm);
  const Strokes strokes = readHpgl(plt);
  ASSERT_FALSE(meta.texts.empty()) << "no TEXT element in the metafile";
  ASSERT_GT(meta.frame[2] - meta.frame[0], 0);
  ASSERT_GT(strokes.frame[2] - strokes.frame[0], 1000) << plt.substr(0, 200);
  const double k = static_cast<double>(strokes.frame[2] - strokes.frame[0]) / (meta.frame[2] - meta.frame[0]);
  const double ky = static_cast<double>(strokes.frame[3] - strokes.frame[1]) / (meta.frame[3] - meta.frame[1]);
  ASSERT_NEAR(ky / k, 1.0, 0.01) << "the plotted frame keeps the picture's proportions";
  const double slack = 0.02 * (strokes.frame[2] - strokes.frame[0]), margin = 0.005 * (strokes.frame[2] - strokes.frame[0]);
  struct Box {
    double x0, y0, x1, y1, anchorX, base;
    int hAlign;
    std::string text;
    double inkX0 = 1e9, inkY0 = 1e9, inkX1 = -1e9, inkY1 = -1e9;
    int ink = 0;
  };
  std::vector<Box> boxes;
  for (const MetaText& t : meta.texts) {
    const double x = strokes.frame[0] + (t.x - meta.frame[0]) * k, y = strokes.frame[1] + (t.y - meta.frame[1]) * k;
    const double h = t.height * k, w = h * static_cast<double>(t.text.size());
    ASSERT_EQ(t.vAlign, 4) << "texts on their base line: " << t.text;
    const double left = t.hAlign == 2 ? x - w / 2 : t.hAlign == 3 ? x - w : x;
    boxes.push_back({left, y - 0.3 * h, left + w, y + 1.1 * h, x, y, t.hAlign, t.text});
  }
  int strays = 0;
  for (const auto& [px, py] : strokes.ends) {
    if (px <= strokes.frame[0] + margin || px >= strokes.frame[2] - margin || py <= strokes.frame[1] + margin ||
        py >= strokes.frame[3] - margin)
      continue;  // the frame and its shadow
    // The stroke belongs to the nearest box.
    Box* near = nullptr;
    double nearest = slack;
    for (Box& b : boxes) {
      const double dx = std::max({b.x0 - px, 0.0, px - b.x1}), dy = std::max({b.y0 - py, 0.0, py - b.y1});
      if (std::max(dx, dy) <= nearest) nearest = std::max(dx, dy), near = &b;
    }
    if (!near) {
      if (++strays <= 5) ADD_FAILURE() << "a stroke at " << px << "," << py << " outside every text's box";
      continue;
    }
    ++near->ink;
    near->inkX0 = std::min(near->inkX0, double(px)), near->inkX1 = std::max(near->inkX1, double(px));
    near->inkY0 = std::min(near->inkY0, double(py)), near->inkY1 = std::max(near->inkY1, double(py));
  }
  EXPECT_EQ(strays, 0);
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.text);
    ASSERT_GT(b.ink, 10) << "no strokes in the text's box";
    if (b.hAlign == 2) {
      EXPECT_NEAR((b.inkX0 + b.inkX1) / 2, b.anchorX, slack);
    }
    EXPECT_NEAR(b.inkY0, b.base, slack);
  }
}

const char* const kMenu = "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n";
const char* const kPlot = "{Enter}\n{idle}\ng\n{idle}\no\n{idle}\nquick.gdq\n{Enter}\n{idle}\n";

// Six texts as a quick text chart; 10, 25 and 15 as a quick bar graph.
// The text chart is also written as a metafile (quick.cgm) after the plot.
const std::string kTextChart = std::string("North\n{Right}\n{idle}\nSouth\n{Down}\n{idle}\nWest\n{Left}\n{idle}\nEast\n") +
                               "{Enter}\n{idle}\n" + kMenu + "g\n{idle}\nq\n{idle}\nt\n{idle}\nR1C1:R2C2\n{Enter}\n{idle}\n" +
                               "{Space}\n{idle}\n" + kPlot + "{Enter}\n{idle}\ng\n{idle}\nw\n{idle}\nquick.gdq\n{Enter}\n{idle}\n" +
                               "n\n{idle}\n";
const std::string kBarGraph = std::string("10\n{Right}\n{idle}\n25\n{Right}\n{idle}\n15\n{Enter}\n{idle}\n") + kMenu +
                              "g\n{idle}\nq\n{idle}\nb\n{idle}\nR1C1:R1C3\n{Enter}\n{idle}\nr\n{idle}\n{Space}\n{idle}\n" +
                              kPlot;

void checkPlots(E2eDisplay d, int xDisplay) {
  std::string err;
  std::string plt, cgm;
  const Page text = plotted(d, xDisplay, kTextChart, &err, &plt, &cgm);
  ASSERT_GT(text.width, 100) << err;
  checkTextStrokes(plt, cgm);
  // The texts' strokes, on a white page (a flooded page was all dark).
  const double textInk = text.share(0, 0, text.width, text.height);
  EXPECT_LT(textInk, 0.15);
  EXPECT_GT(textInk, 0.002);

  const Page bars = plotted(d, xDisplay, kBarGraph, &err);
  ASSERT_GT(bars.width, 100) << err;
  // Just above the axis every bar stands: three wide runs of ink across the
  // row.
  int y = -1;
  for (int row = bars.height * 9 / 10; row > bars.height / 2 && y < 0; --row) {
    int longest = 0, run = 0;
    for (int x = 0; x < bars.width; ++x) run = bars.at(x, row) ? run + 1 : 0, longest = std::max(longest, run);
    if (longest > bars.width / 20) y = row - bars.height / 20;
  }
  ASSERT_GT(y, 0) << "no bar above the axis";
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < bars.width;) {
    int end = x;
    while (end < bars.width && bars.at(end, y)) ++end;
    if (end - x > bars.width / 20) runs.push_back({x, end});
    x = end + 1;
  }
  ASSERT_EQ(runs.size(), 3u) << "bars across row " << y;
  // Each bar's box: its run, up and down its middle column while the ink
  // goes on. A bar's fill lies in its box: well inked inside.
  struct Box {
    int x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  long inside = 0;
  for (const auto& [x0, x1] : runs) {
    const int mid = (x0 + x1) / 2;
    int top = y, bottom = y;
    while (top > 0 && bars.at(mid, top - 1)) --top;
    while (bottom + 1 < bars.height && bars.at(mid, bottom + 1)) ++bottom;
    boxes.push_back({x0, top, x1, bottom + 1});
    EXPECT_GT(bars.share(x0, top, x1, bottom + 1), 0.2) << "bar at " << x0;
    inside += bars.inkIn(x0, top, x1, bottom + 1);
  }
  // Between two bars, from the lower one's top down to the axis, no fill
  // spills: under 2 % ink once the grid's lines, which run right across the
  // gap (rows) or down all of it (columns), are set aside.
  const int pen = 3;  // dots of a 0.3 mm pen
  for (size_t i = 0; i + 1 < boxes.size(); ++i) {
    SCOPED_TRACE("between bars " + std::to_string(i) + " and " + std::to_string(i + 1));
    const int gx0 = boxes[i].x1 + pen, gx1 = boxes[i + 1].x0 - pen;
    const int gy0 = std::max(boxes[i].y0, boxes[i + 1].y0) + pen, gy1 = std::min(boxes[i].y1, boxes[i + 1].y1) - pen;
    ASSERT_GT(gx1 - gx0, 10);
    ASSERT_GT(gy1 - gy0, 10);
    std::vector<bool> fullRow(static_cast<size_t>(gy1 - gy0)), fullColumn(static_cast<size_t>(gx1 - gx0));
    for (int yy = gy0; yy < gy1; ++yy) fullRow[yy - gy0] = bars.inkIn(gx0, yy, gx1, yy + 1) == gx1 - gx0;
    for (int xx = gx0; xx < gx1; ++xx) fullColumn[xx - gx0] = bars.inkIn(xx, gy0, xx + 1, gy1) == gy1 - gy0;
    long stray = 0, area = 0, gridRows = 0;
    for (int yy = gy0; yy < gy1; ++yy) {
      gridRows += fullRow[yy - gy0];
      for (int xx = gx0; xx < gx1; ++xx) {
        if (fullRow[yy - gy0] || fullColumn[xx - gx0]) continue;
        ++area;
        stray += bars.at(xx, yy);
      }
    }
    EXPECT_GT(gridRows, 0) << "the grid crosses the gap";
    EXPECT_LT(static_cast<double>(stray) / static_cast<double>(area), 0.02);
  }
  // The page: solid bars are solid on paper too (their strokes lie one pen
  // width apart), and these three alone cover about 15.6 % of it; the rest
  // (axes, grid, labels, legend and frame) carries little ink.
  const long all = bars.inkIn(0, 0, bars.width, bars.height);
  const double page = static_cast<double>(bars.width) * bars.height;
  EXPECT_LT(static_cast<double>(all) / page, 0.25);
  EXPECT_LT(static_cast<double>(all - inside) / page, 0.06);
}

// The pens each pass of an HP-GL plot draws with: pen number, then the
// points the pen is put down to (PD), counted.
std::map<int, int> plotDrawsByPen(const std::string& plt) {
  std::map<int, int> draws;
  int pen = 0;
  for (size_t at = 0; at + 1 < plt.size();) {
    const size_t end = std::min(plt.find(';', at), plt.size());
    const std::string op = plt.substr(at, 2), args = plt.substr(at + 2, end - at - 2);
    if (op == "SP") pen = std::atoi(args.c_str());
    if (op == "PD" && pen > 0) draws[pen] += 1 + static_cast<int>(std::count(args.begin(), args.end(), ',')) / 2;
    at = end + 1;
    while (at < plt.size() && isspace(static_cast<unsigned char>(plt[at]))) ++at;
  }
  return draws;
}

// Four series as a quick bar graph with the installation's hardware
// preferences: the family's first four series colours go to four different
// pens, so the series can be told apart on paper. Each of the four pens fills
// bars (many strokes), not only the odd line; no pen past the four is asked for.
TEST(PlotPaper, FourSeriesTakeFourPens) {
  KORVE_NEED(std::system("command -v hp2xx >/dev/null 2>&1") == 0, "hp2xx (package hp2xx)");
  std::string cells;
  for (int row = 0; row < 4; ++row) {
    cells += std::to_string(10 + 5 * row) + "\n{Right}\n{idle}\n" + std::to_string(20 + 3 * row) + "\n{Right}\n{idle}\n" +
             std::to_string(15 + row) + (row < 3 ? "\n{Down}\n{idle}\n{Left}{Left}\n{idle}\n" : "\n{Enter}\n{idle}\n");
  }
  const std::string keys = cells + kMenu + "g\n{idle}\nq\n{idle}\nb\n{idle}\nR1C1:R4C3\n{Enter}\n{idle}\nr\n" +
                           "{idle}\n{Space}\n{idle}\n" + kPlot;
  std::string err, plt;
  const Page page = plotted(HEADLESS, 0, keys, &err, &plt);
  ASSERT_GT(page.width, 100) << err;
  const std::map<int, int> draws = plotDrawsByPen(plt);
  for (int pen = 1; pen <= 4; ++pen) EXPECT_GT(draws.count(pen) ? draws.at(pen) : 0, 40) << "pen " << pen << "\n" << plt.substr(0, 400);
  EXPECT_EQ(draws.size(), 4u) << "only the four pens draw";
}

TEST(PlotPaper, QuickChartsPlotOnWhitePaper) {
  KORVE_NEED(std::system("command -v hp2xx >/dev/null 2>&1") == 0, "hp2xx (package hp2xx)");
  checkPlots(HEADLESS, 0);
}

TEST(PlotPaper, QuickChartsPlotOnWhitePaperInTmuxAndAWindow) {
  KORVE_NEED(std::system("command -v hp2xx >/dev/null 2>&1") == 0, "hp2xx (package hp2xx)");
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  {
    SCOPED_TRACE("tmux");
    checkPlots(TMUX, 0);
  }
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  checkPlots(WINDOW, x.display);
}

}  // namespace plot_paper_test
