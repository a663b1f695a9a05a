// Plots on white paper: a quick text chart and a quick bar graph plotted from
// the graph menu to an HP-GL file port, read back with hp2xx. The white of the
// picture (its background) takes no pen by default, so the page stays white
// and only the lines, bars and texts carry ink.
#include <gtest/gtest.h>

#include <algorithm>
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
Page plotted(E2eDisplay d, int xDisplay, const std::string& sheetKeys, std::string* err) {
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
  const std::string cmd = "cd '" + dir.path + "' && hp2xx -q -m pbm -f plot.pbm out.plt >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    *err = "hp2xx cannot read the plot: " + e2eSlurp(dir.file("out.plt")).substr(0, 200);
    return Page{};
  }
  return readPbm(e2eSlurp(dir.file("plot.pbm")));
}

const char* const kMenu = "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n";
const char* const kPlot = "{Enter}\n{idle}\ng\n{idle}\no\n{idle}\nquick.gdq\n{Enter}\n{idle}\n";

// Six texts as a quick text chart; 10, 25 and 15 as a quick bar graph.
const std::string kTextChart = std::string("North\n{Right}\n{idle}\nSouth\n{Down}\n{idle}\nWest\n{Left}\n{idle}\nEast\n") +
                               "{Enter}\n{idle}\n" + kMenu + "g\n{idle}\nq\n{idle}\nt\n{idle}\nR1C1:R2C2\n{Enter}\n{idle}\n" +
                               "{Space}\n{idle}\n" + kPlot;
const std::string kBarGraph = std::string("10\n{Right}\n{idle}\n25\n{Right}\n{idle}\n15\n{Enter}\n{idle}\n") + kMenu +
                              "g\n{idle}\nq\n{idle}\nb\n{idle}\nR1C1:R1C3\n{Enter}\n{idle}\nr\n{idle}\n{Space}\n{idle}\n" +
                              kPlot;

void checkPlots(E2eDisplay d, int xDisplay) {
  std::string err;
  const Page text = plotted(d, xDisplay, kTextChart, &err);
  ASSERT_GT(text.width, 100) << err;
  // The texts' strokes, on a white page (a flooded page was all dark).
  const double textInk = text.share(0, 0, text.width, text.height);
  EXPECT_LT(textInk, 0.15);
  EXPECT_GT(textInk, 0.002);

  const Page bars = plotted(d, xDisplay, kBarGraph, &err);
  ASSERT_GT(bars.width, 100) << err;
  EXPECT_LT(bars.share(0, 0, bars.width, bars.height), 0.25);
  // Just above the axis every bar stands: three wide runs of ink across the
  // row, each well filled, and little ink between them (the grid's lines
  // cross there: a bar's ink is above 0.9).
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
  const int band = bars.height / 40;
  for (const auto& [x0, x1] : runs) EXPECT_GT(bars.share(x0, y - band, x1, y + band), 0.2);
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const int gap0 = runs[i].second + 2, gap1 = runs[i + 1].first - 2;
    EXPECT_LT(bars.share(gap0, y - band, gap1, y + band), 0.1) << "between bars " << i << " and " << i + 1;
  }
  // Each bar's box: up and down its middle column while the ink goes on.
  // The solid bars cover about a sixth of this page; the rest of the page
  // (axes, grid, labels, legend and frame) carries little ink.
  long inside = 0;
  for (const auto& [x0, x1] : runs) {
    const int mid = (x0 + x1) / 2;
    int top = y, bottom = y;
    while (top > 0 && bars.at(mid, top - 1)) --top;
    while (bottom + 1 < bars.height && bars.at(mid, bottom + 1)) ++bottom;
    inside += bars.inkIn(x0, top, x1, bottom + 1);
  }
  const long all = bars.inkIn(0, 0, bars.width, bars.height);
  EXPECT_LT(static_cast<double>(all - inside) / (static_cast<double>(bars.width) * bars.height), 0.06);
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
