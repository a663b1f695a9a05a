// Graphs from the spreadsheet's menu in the default look: a 3 x 2 block of
// texts drawn at once as a text chart (the picture stays until a key), shown
// again from "quick.gdq" and written as a picture file that LibreOffice
// reads; a business graph of numbers drawn through the graph engine.
// Headless, then in a pseudo terminal (where pictures are not shown), in a
// tmux pane and in a window under Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "graph/graphser.h"
#include "graph_pictures_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace graph_run_test {

// Six texts typed into R1C1:R3C2, then the menu's quick text chart of them;
// a key puts the picture away. The same graph again from quick.gdq, and
// written as a picture file (texts kept as texts).
const char* const kQuickText =
    "North\n{Right}\n{idle}\nSouth\n{Down}\n{idle}\nWest\n{Left}\n{idle}\nEast\n{Down}\n{idle}\n"
    "Up\n{Right}\n{idle}\nDown\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ng\n{idle}\nq\n{idle}\nt\n{idle}\n{dump @/prompt.txt}\nR1C1:R3C2\n{Enter}\n{idle}\n"
    "{png @/quick.png}\n{dump @/quick.txt}\n{Space}\n{idle}\n{dump @/back.txt}\n"
    "{Enter}\n{idle}\ng\n{idle}\ns\n{idle}\nquick.gdq\n{Enter}\n{idle}\n{png @/again.png}\n{dump @/again.txt}\n{Space}\n{idle}\n";
// Then the same graph written as a picture beside its definition (texts kept).
const char* const kWrite = "{Enter}\n{idle}\ng\n{idle}\nw\n{idle}\nquick.gdq\n{Enter}\n{idle}\nn\n{idle}\n{dump @/written.txt}\n";

struct Outcome {
  E2eResult run;
  std::map<std::string, std::string> dumps;
};

Outcome play(const char* keys, const std::vector<const char*>& dumps, const E2eDir& dir, E2eDisplay d,
             int xDisplay = 0, const std::string& installation = "", const char* start = "{idle}\ns\n{Enter}\n{idle}\n") {
  const std::string all = start + e2eInFolder(keys, dir.path);
  // One user across the runs of a test: the settings folder (where the
  // hardware preferences are kept) is the test folder's own.
  std::map<std::string, std::string> env = {{"KORVE", installation}, {"XDG_CONFIG_HOME", dir.file("config")}};
  Outcome o;
  // The program keeps quick.gdq and its pictures in its current folder: each
  // run has the test's own, so runs of other test programs never meet them.
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return o;
  }
  switch (d) {
    case HEADLESS: o.run = e2eRun({}, env, all, 90); break;
    case TERMINAL: o.run = e2eRunTerminal({}, env, all, 90); break;
    case TMUX: o.run = e2eRunTmux({}, env, all, dir); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      o.run = e2eRun({}, env, all, 90);
      break;
  }
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  for (const char* name : dumps) o.dumps[name] = e2eSlurp(dir.file(std::string(name) + ".txt"));
  return o;
}

std::string cells(const std::string& screen, int row, int from, int to) {
  return utf8Cells(utf8Rows(screen), row, from, to);
}

TEST(GraphRun, AQuickTextChartFromTheMenu) {
  E2eDir dir;
  Outcome o = play((std::string(kQuickText) + kWrite + "{quit}\n").c_str(), {"prompt", "quick", "back", "again", "written"}, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  EXPECT_EQ(cells(o.dumps["prompt"], 22, 1, 39), "Block of cells to draw as a text chart:") << o.dumps["prompt"];
  // The picture covers the worksheet until a key (the reviewed picture).
  const Shot quick = readPng(dir.file("quick.png"));
  const Shot golden = readPng(KORVE_TEST_DATA "/graph_quick_text.png");
  ASSERT_EQ(quick.width, golden.width);
  ASSERT_EQ(quick.height, golden.height);
  EXPECT_TRUE(quick.rgb == golden.rgb) << "the quick text chart differs from the reviewed picture";
  if (quick.rgb != golden.rgb) e2eKeepForReview(dir.file("quick.png"), "graph_quick_text.png");
  // A key gives the worksheet back, the menu open where it was.
  EXPECT_NE(o.dumps["back"].find("North    South"), std::string::npos) << o.dumps["back"];
  // quick.gdq: the range (0-based corners), the chart type and the layout
  // (rows above one: 2); shown again it draws the same picture.
  const std::string q = e2eSlurp(dir.file("quick.gdq"));
  const std::string want("\x03\0\0\0\0\0\0\0\0\0\0\0\x01\0\x02\0\x16\0\x02\0", 20);
  EXPECT_EQ(q, want);
  EXPECT_TRUE(readPng(dir.file("again.png")).rgb == quick.rgb);
  // Written as a picture, LibreOffice reads it and finds ink on the page.
  const std::string cgm = e2eSlurp(dir.file("quick.cgm"));
  ASSERT_GT(cgm.size(), 100u) << o.dumps["written"];
  if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") == 0) {
    std::string cmd = "cd '" + dir.path + "' && cp quick.cgm q.cgm" +
                      " && soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
                      "/profile' --convert-to pdf q.cgm >soffice.log 2>&1 && pdftoppm -r 30 -gray q.pdf q >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(dir.file("soffice.log"));
    std::string pgm = e2eSlurp(dir.file("q-1.pgm"));
    ASSERT_GT(pgm.size(), 100u);
    long dark = 0;
    for (size_t i = pgm.size() / 2; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 128;
    for (size_t i = 20; i < pgm.size() / 2; ++i) dark += static_cast<unsigned char>(pgm[i]) < 128;
    EXPECT_GT(dark, 20);
  }
}

// In a text terminal the picture cannot be shown: message 34837, and the
// worksheet goes on (both the quick graph and the graph command say so).
void terminalSays(E2eDisplay d) {
  E2eDir dir;
  Outcome o = play((std::string(kQuickText) + "{quit}\n").c_str(), {"quick", "again"}, dir, d);
  EXPECT_EQ(o.run.status, 0) << o.run.err;
  for (const char* name : {"quick", "again"})
    EXPECT_NE(o.dumps[name].find("Pictures cannot be shown on this screen"), std::string::npos) << o.dumps[name];
}

TEST(GraphRun, InATerminalPicturesAreNotShown) { terminalSays(TERMINAL); }

TEST(GraphRun, InTmuxPicturesAreNotShown) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  terminalSays(TMUX);
}

// In a window the graph is drawn as headless: the same screens.
TEST(GraphRun, InAWindowTheGraphShowsAsHeadless) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  const std::string keys = std::string(kQuickText) + "{quit}\n";
  E2eDir hd, wd;
  Outcome headless = play(keys.c_str(), {"prompt", "quick", "back", "again"}, hd, HEADLESS);
  ASSERT_EQ(headless.run.status, 0) << headless.run.err;
  Outcome window = play(keys.c_str(), {"prompt", "quick", "back", "again"}, wd, WINDOW, x.display);
  EXPECT_EQ(window.run.status, 0) << window.run.err;
  for (const auto& [name, text] : headless.dumps) EXPECT_EQ(window.dumps[name], text) << name;
}

// Plotting from the menu: the hardware preferences choose the plotter of the
// device list (korve.ini in the working folder names its port, a file) and
// its model; the quick text chart is then plotted from the graph menu. The
// port file holds HP-GL strokes of the model's sheet, which hp2xx reads.
void plotsFromTheMenu(E2eDisplay d, int xDisplay = 0) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  {
    std::ofstream ini(dir.file("korve.ini"));
    ini << "[devices]\nhpgl=plotter," << dir.file("out.plt") << "\n";
  }
  // System, hardware preferences: the plotter from the list (F6), the
  // "Wide" model typed over the default, F10 keeps them.
  const char* prefs =
      "{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{Down}{Down}{Down}\n{idle}\n{F6}\n{idle}\n{Enter}\n{idle}\n"
      "{Down}\n{idle}\nWide\n{Down}\n{idle}\n{dump @/prefs.txt}\n{F10}\n{idle}\n{quit}\n";
  Outcome p = play(prefs, {"prefs"}, dir, d, xDisplay, dir.path, "{idle}\n");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_NE(p.dumps["prefs"].find("hpgl Connected to"), std::string::npos) << p.dumps["prefs"];
  // The quick text chart, then plot: "p" is print's letter, so three spaces
  // from show (the graph menu's last choice) to plot.
  const std::string keys = std::string(kQuickText) +
                           "{Enter}\n{idle}\ng\n{idle}\n   \n{idle}\n{Enter}\n{idle}\n"
                           "quick.gdq\n{Enter}\n{idle}\n{dump @/plotted.txt}\n{quit}\n";
  Outcome o = play(keys.c_str(), {"plotted"}, dir, d, xDisplay, dir.path);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const std::string plt = e2eSlurp(dir.file("out.plt"));
  ASSERT_GT(plt.size(), 10u) << o.dumps["plotted"];
  EXPECT_EQ(plt.substr(0, 3), "IN;") << plt;
  EXPECT_EQ(plt.substr(plt.size() - 7), "PU;SP0;") << plt;
  EXPECT_NE(plt.find("SP1;"), std::string::npos) << plt;
  // Strokes of the six texts, within the Wide model's sheet (22810 x 15970),
  // reaching past the Generic one's width (10170).
  int strokes = 0, maxX = 0;
  for (size_t at = plt.find("PD"); at != std::string::npos; at = plt.find("PD", at + 2)) {
    ++strokes;
    const int x = std::atoi(plt.c_str() + at + 2), y = std::atoi(plt.c_str() + plt.find(',', at) + 1);
    EXPECT_TRUE(x >= 0 && x < 22810 && y >= 0 && y < 15970) << x << "," << y;
    maxX = std::max(maxX, x);
  }
  EXPECT_GT(strokes, 30) << plt;
  EXPECT_GT(maxX, 10170);
  EXPECT_NE(o.dumps["plotted"].find("North    South"), std::string::npos) << "the worksheet goes on\n" << o.dumps["plotted"];
  if (std::system("command -v hp2xx >/dev/null 2>&1") == 0) {
    const std::string cmd = "cd '" + dir.path + "' && hp2xx -q -m pbm -f plot.pbm out.plt >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_GT(e2eSlurp(dir.file("plot.pbm")).size(), 100u);
  }
}

TEST(GraphRun, PlotsFromTheMenu) { plotsFromTheMenu(HEADLESS); }

TEST(GraphRun, PlotsFromTheMenuInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  plotsFromTheMenu(TMUX);
}

TEST(GraphRun, PlotsFromTheMenuInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  plotsFromTheMenu(WINDOW, x.display);
}

// A text chart defined in its option sheet from the menu: two lines typed,
// F10 saves "t.gdt" (the family record first), and the graph command shows it.
TEST(GraphRun, ATextChartDefinedInItsSheet) {
  E2eDir dir;
  const std::string keys =
      "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ng\n{idle}\nd\n{idle}\nt\n{idle}\nt.gdt\n{Enter}\n{idle}\n"
      "{dump @/sheet.txt}\n{Down}{Down}{Down}\n{idle}\nNorth\n{Enter}\n{idle}\n"
      "{Down}{Down}{Down}{Down}{Down}\n{idle}\nSouth\n{Enter}\n{idle}\n{dump @/typed.txt}\n{F10}\n{idle}\n"
      "{Enter}\n{idle}\ng\n{idle}\ns\n{idle}\nt.gdt\n{Enter}\n{idle}\n{png @/shown.png}\n{Space}\n{idle}\n{dump @/back.txt}\n{quit}\n";
  Outcome o = play(keys.c_str(), {"sheet", "typed", "back"}, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  EXPECT_NE(o.dumps["sheet"].find("Name of the graph"), std::string::npos) << o.dumps["sheet"];
  EXPECT_NE(o.dumps["typed"].find("South"), std::string::npos) << o.dumps["typed"];
  const std::string def = e2eSlurp(dir.file("t.gdt"));
  ASSERT_GT(def.size(), 4u) << o.dumps["typed"];
  EXPECT_EQ(def.substr(0, 4), std::string("\x05\0\0\0", 4));
  EXPECT_NE(def.find(std::string("North\0", 6)), std::string::npos);
  EXPECT_NE(def.find(std::string("South\0", 6)), std::string::npos);
  // The picture covers the screen with more than one colour; a key gives the
  // worksheet back.
  const Shot shown = readPng(dir.file("shown.png"));
  ASSERT_GT(shown.rgb.size(), 3u);
  size_t differ = 0;
  for (size_t i = 3; i < shown.rgb.size(); i += 3) differ += shown.rgb[i] != shown.rgb[0];
  EXPECT_GT(differ, 100u);
  EXPECT_NE(o.dumps["back"].find("1        2        3"), std::string::npos) << o.dumps["back"];
}


// A 4 x 4 block typed into R1C1:R4C4: the corner left empty, three series
// names across the top, three category names down the side, then numbers.
const char* const kBlock =
    "{Right}\n{idle}\nAnn\n{Right}\n{idle}\nBob\n{Right}\n{idle}\nCy\n{Down}\n{idle}\n{Left}{Left}{Left}\n{idle}\n"
    "Jan\n{Right}\n{idle}\n10\n{Right}\n{idle}\n25\n{Right}\n{idle}\n15\n{Down}\n{idle}\n{Left}{Left}{Left}\n{idle}\n"
    "Feb\n{Right}\n{idle}\n20\n{Right}\n{idle}\n5\n{Right}\n{idle}\n30\n{Down}\n{idle}\n{Left}{Left}{Left}\n{idle}\n"
    "Mar\n{Right}\n{idle}\n35\n{Right}\n{idle}\n15\n{Right}\n{idle}\n20\n{Enter}\n{idle}\n";

// The quick graph of the block whose menu letter is given, series in
// columns, its picture, then written as a metafile beside quick.gdq.
std::string quickOf(const char* letter, const char* png) {
  return std::string("{Esc}\n{idle}\n    \n{Enter}\n{idle}\ng\n{idle}\nq\n{idle}\n") + letter +
         "\n{idle}\nR1C1:R4C4\n{Enter}\n{idle}\nc\n{idle}\n{png @/" + png + "}\n{Space}\n{idle}\n" + kWrite;
}

// Whether the picture holds a pixel of the colour.
bool holdsColour(const Shot& s, const ColourRec& c) {
  for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
    if (s.rgb[i] == c.red && s.rgb[i + 1] == c.green && s.rgb[i + 2] == c.blue) return true;
  return false;
}

// Converts dir/quick.cgm with LibreOffice; the dark pixels of the rendering.
long metafileInk(const E2eDir& dir, const std::string& name) {
  std::string cmd = "cd '" + dir.path + "' && cp quick.cgm " + name + ".cgm" +
                    " && soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
                    "/profile' --convert-to pdf " + name + ".cgm >soffice.log 2>&1 && pdftoppm -r 30 -gray " + name +
                    ".pdf " + name + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::string pgm = e2eSlurp(dir.file(name + "-1.pgm"));
  long dark = 0;
  for (size_t i = 20; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 160;
  return dark;
}

// A definition of each of the other chart families made from the menu: the
// sheet of its family opens with the template's values, F10 saves it with
// its family record first, and the graph command takes it. The business
// graph gets a series typed into its sheet and draws it.
void chartFamiliesDefined(E2eDisplay d, int xDisplay = 0) {
  struct Family {
    const char* letter;
    const char* file;
    uint8_t number;
    const char* heading;
  } families[] = {{"b", "s.gdb", 1, "Business graph definition"},
                  {"h", "s.gdh", 2, "High-low graph definition"},
                  {"s", "s.gds", 3, "Scientific graph definition"},
                  {"e", "s.gde", 4, "Elevation graph definition"}};
  E2eDir dir;
  std::string keys = "10\n{Down}\n{idle}\n30\n{Down}\n{idle}\n20\n{Enter}\n{idle}\n";
  std::vector<const char*> dumps;
  static const char* const sheets[] = {"sheet1", "sheet2", "sheet3", "sheet4"};
  for (const Family& f : families) {
    const std::string n = std::to_string(f.number);
    // The menu from a cell entry, or again after a sheet has closed.
    keys += std::string(f.number == 1 ? "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n" : "{Enter}\n{idle}\n") +
            "g\n{idle}\nd\n{idle}\n" + f.letter + "\n{idle}\n" + f.file +
            "\n{Enter}\n{idle}\n{dump @/sheet" + n + ".txt}\n";
    // The business graph's first series: down past the heading, the name,
    // the kind, the space, the data block and the categories.
    if (f.number == 1) keys += "{Down}{Down}{Down}{Down}{Down}{Down}\n{idle}\nR1C1:R3C1\n{Enter}\n{idle}\n";
    keys += "{F10}\n{idle}\n";
    dumps.push_back(sheets[f.number - 1]);
  }
  // Pictures are shown where the display can draw them (a terminal says so).
  const bool picture = d == HEADLESS || d == WINDOW;
  if (picture)
    keys += "{Enter}\n{idle}\ng\n{idle}\ns\n{idle}\ns.gdb\n{Enter}\n{idle}\n{png @/shown.png}\n{Space}\n{idle}\n"
            "{Enter}\n{idle}\ng\n{idle}\ns\n{idle}\ns.gde\n{Enter}\n{idle}\n{Space}\n{idle}\n";
  keys += "{dump @/back.txt}\n{quit}\n";
  dumps.push_back("back");
  Outcome o = play(keys.c_str(), dumps, dir, d, xDisplay);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  for (const Family& f : families) {
    SCOPED_TRACE(f.file);
    const std::string& sheet = o.dumps[sheets[f.number - 1]];
    EXPECT_NE(sheet.find(f.heading), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("Name of the graph"), std::string::npos) << sheet;
    const std::string def = e2eSlurp(dir.file(f.file));
    ASSERT_GT(def.size(), 4u) << sheet;
    EXPECT_EQ(def.substr(0, 4), std::string({char(f.number), 0, 0, 0}));
    EXPECT_NE(def.find(std::string("s\0", 2)), std::string::npos);  // the graph's name
  }
  EXPECT_NE(e2eSlurp(dir.file("s.gdb")).find(std::string("R1C1:R3C1\0", 10)), std::string::npos);
  if (picture) {
    // The bars of the series in the template's first series colour.
    const Shot shown = readPng(dir.file("shown.png"));
    ASSERT_GT(shown.rgb.size(), 3u);
    EXPECT_TRUE(holdsColour(shown, ssGraphColours[6]));
  }
  if (picture) {
    EXPECT_NE(o.dumps["back"].find("10"), std::string::npos) << o.dumps["back"];
  }
}

TEST(GraphRun, EveryChartFamilyDefinedInItsSheet) { chartFamiliesDefined(HEADLESS); }

TEST(GraphRun, EveryChartFamilyDefinedInItsSheetInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  chartFamiliesDefined(TMUX);
}

TEST(GraphRun, EveryChartFamilyDefinedInItsSheetInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  chartFamiliesDefined(WINDOW, x.display);
}

TEST(GraphRun, QuickChartsOfABlockFromTheMenu) {
  const bool outside = std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") == 0;
  const struct {
    const char* letter;
    const char* name;
  } charts[] = {{"b", "bars"}, {"l", "lines"}, {"h", "highlow"}, {"s", "scatter"}};
  for (const auto& c : charts) {
    SCOPED_TRACE(c.name);
    E2eDir dir;
    const std::string keys = std::string(kBlock) + quickOf(c.letter, (std::string(c.name) + ".png").c_str()) + "{quit}\n";
    Outcome o = play(keys.c_str(), {"written"}, dir, HEADLESS);
    ASSERT_EQ(o.run.status, 0) << o.run.err;
    const Shot shot = readPng(dir.file(std::string(c.name) + ".png"));
    ASSERT_GT(shot.rgb.size(), 3u);
    if (std::string(c.name) == "bars") {
      // The reviewed picture, in the template's colour of the first series.
      const Shot golden = readPng(KORVE_TEST_DATA "/graph_quick_bars.png");
      ASSERT_EQ(shot.width, golden.width);
      ASSERT_EQ(shot.height, golden.height);
      EXPECT_TRUE(shot.rgb == golden.rgb) << "the quick bar chart differs from the reviewed picture";
      if (shot.rgb != golden.rgb) e2eKeepForReview(dir.file(std::string(c.name) + ".png"), "graph_quick_bars.png");
      // The business template fills its first series with palette colour 6.
      EXPECT_TRUE(holdsColour(shot, ssGraphColours[6]));
    }
    const std::string cgm = e2eSlurp(dir.file("quick.cgm"));
    ASSERT_GT(cgm.size(), 100u) << o.dumps["written"];
    if (outside) {
      EXPECT_GT(metafileInk(dir, c.name), 50) << c.name;
    }
  }
}


// The raster transfers of a printer's file, each followed by as many bytes
// as it announces: the escape languages of the PCL laser and the ink jets
// (ESC "*b", a decimal count, "V" or "W"; ESC "*b", a mode, "M" sets how
// the rows that follow are packed: 0 as they stand, 2 PackBits), the bx laser of class 8 (ESC "[",
// the decimal byte count, ";", the bytes a row, ".r") and the 24-pin dot
// matrix (ESC "*'", the column count in two bytes, low first, 3 bytes a
// column). Each transfer is followed by the next command or the page's
// eject. The transfers and their non-zero data bytes (unpacked) are counted;
// false when a transfer does not read so.
enum RasterLanguage { PCL_RASTER, BX_RASTER, ESCP_RASTER };

bool rasterTransfers(const std::string& prn, RasterLanguage lang, long* transfers, long* inked) {
  *transfers = *inked = 0;
  const std::string start = lang == PCL_RASTER ? "\x1B*b" : lang == BX_RASTER ? "\x1B[" : "\x1B*'";
  auto number = [&](size_t* e) {
    long n = 0;
    const size_t from = *e;
    while (*e < prn.size() && prn[*e] >= '0' && prn[*e] <= '9') n = n * 10 + (prn[(*e)++] - '0');
    return *e > from ? n : -1;
  };
  long packing = 0;  // the PCL compression mode in force
  for (size_t at = prn.find(start); at != std::string::npos; at = prn.find(start, at)) {
    size_t e = at + start.size();
    long n = 0;
    if (lang == PCL_RASTER) {
      n = number(&e);
      if (n >= 0 && e < prn.size() && prn[e] == 'M') {
        if (n != 0 && n != 2) return false;
        packing = n;
        at = e + 1;
        continue;
      }
      if (n < 0 || e >= prn.size() || (prn[e] != 'W' && prn[e] != 'V')) return false;
      ++e;
      if (packing == 2) {
        // PackBits: a count byte 0..127 is followed by count + 1 bytes as
        // they stand, -1..-127 by one byte repeated 1 - count times.
        if (e + static_cast<size_t>(n) >= prn.size()) return false;
        const size_t end = e + static_cast<size_t>(n);
        for (size_t k = e; k < end;) {
          const int c = static_cast<signed char>(prn[k++]);
          if (c >= 0) {
            if (k + static_cast<size_t>(c) + 1 > end) return false;
            for (int j = 0; j <= c; ++j) *inked += prn[k++] != 0;
          } else if (c != -128) {
            if (k >= end) return false;
            *inked += prn[k++] != 0 ? 1 - c : 0;
          }
        }
        ++*transfers;
        at = end;
        if (prn[at] != '\x1B' && prn[at] != '\f') return false;
        continue;
      }
    } else if (lang == BX_RASTER) {
      n = number(&e);
      if (n < 0 || e >= prn.size()) return false;
      if (prn[e] != ';') {  // a move ("d", "`") or the font ("m")
        at = e;
        continue;
      }
      ++e;
      if (number(&e) <= 0 || prn.compare(e, 2, ".r") != 0) return false;
      e += 2;
    } else {
      if (e + 2 > prn.size()) return false;
      n = 3 * (static_cast<unsigned char>(prn[e]) + 256 * static_cast<unsigned char>(prn[e + 1]));
      e += 2;
    }
    if (e + static_cast<size_t>(n) >= prn.size()) return false;
    for (long k = 0; k < n; ++k) *inked += prn[e + k] != 0;
    ++*transfers;
    at = e + static_cast<size_t>(n);
    if (prn[at] != '\x1B' && prn[at] != '\f') return false;
  }
  return true;
}

// Printing a graph from the menu: the hardware preferences choose the printer
// of the device list (korve.ini in the working folder names a description and
// a file port), then the quick bar chart is printed upright on a page of its
// own. The lasers place the picture at once, the ink jets and the dot matrix
// collect the page and print it band by band at its end: the file holds the
// reset, the picture as raster transfers (each as long as it says, some
// inked) and the page's eject. The gp printer prints no pictures: the print
// says it cannot be started and no sheet comes out. The worksheet goes on.
TEST(GraphRun, PrintsAGraphThroughRasterPrinters) {
  const struct {
    const char* desc;
    std::string reset;
    RasterLanguage lang;
    long transfers;  // at least this many; 0: no pictures, nothing printed
  } printers[] = {
      {"pcl300", "\x1B" "E", PCL_RASTER, 1000},   {"inkmono", "\x1B" "E", PCL_RASTER, 1000},
      {"inkc300", "\x1B" "E", PCL_RASTER, 4000},  {"bx8", "\x1B[0m", BX_RASTER, 5},
      {"dot24", "\x1B@", ESCP_RASTER, 50},        {"gp", "", PCL_RASTER, 0},
  };
  for (const auto& printer : printers) {
    SCOPED_TRACE(printer.desc);
    E2eDir dir;
    e2eCopyInstallation(dir);
    {
      std::ofstream ini(dir.file("korve.ini"));
      ini << "[devices]\nprn=" << printer.desc << "," << dir.file("out.prn") << "\n";
    }
    const char* prefs = "{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{Down}{Enter}\n{idle}\n"
                        "{dump @/prefs.txt}\n{F10}\n{idle}\n{quit}\n";
    Outcome p = play(prefs, {"prefs"}, dir, HEADLESS, 0, dir.path, "{idle}\n");
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    const std::string keys = std::string(kBlock) +
                             "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ng\n{idle}\nq\n{idle}\nb\n{idle}\nR1C1:R4C4\n{Enter}\n"
                             "{idle}\nc\n{idle}\n{Space}\n{idle}\n"
                             "{Enter}\n{idle}\ng\n{idle}\np\n{idle}\np\n{idle}\nquick.gdq\n{Enter}\n{idle}\n"
                             "{dump @/printed.txt}\n{quit}\n";
    Outcome o = play(keys.c_str(), {"printed"}, dir, HEADLESS, 0, dir.path);
    ASSERT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_NE(o.dumps["printed"].find("Ann"), std::string::npos) << "the worksheet goes on\n" << o.dumps["printed"];
    const std::string prn = e2eSlurp(dir.file("out.prn"));
    if (printer.transfers == 0) {
      EXPECT_EQ(prn, "");
      EXPECT_NE(o.dumps["printed"].find("The print job cannot be started"), std::string::npos) << o.dumps["printed"];
      continue;
    }
    ASSERT_FALSE(prn.empty()) << p.dumps["prefs"] << o.dumps["printed"];
    EXPECT_EQ(prn.compare(0, printer.reset.size(), printer.reset), 0);
    EXPECT_EQ(prn.back(), '\f');
    long transfers = 0, inked = 0;
    EXPECT_TRUE(rasterTransfers(prn, printer.lang, &transfers, &inked));
    EXPECT_GT(transfers, printer.transfers);
    EXPECT_GT(inked, 1000);
  }
}

// In a window the quick bar chart is the headless picture; in a terminal
// the program says that pictures cannot be shown and goes on.
TEST(GraphRun, TheQuickBarChartInAWindowAndInATerminal) {
  const std::string keys = std::string(kBlock) + quickOf("b", "bars.png") + "{quit}\n";
  E2eDir td;
  Outcome terminal = play((std::string(kBlock) + "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ng\n{idle}\nq\n{idle}\nb\n"
                                                 "{idle}\nR1C1:R4C4\n{Enter}\n{idle}\nc\n{idle}\n{dump @/shown.txt}\n{quit}\n")
                              .c_str(),
                          {"shown"}, td, TERMINAL);
  EXPECT_EQ(terminal.run.status, 0) << terminal.run.err;
  EXPECT_NE(terminal.dumps["shown"].find("Pictures cannot be shown on this screen"), std::string::npos)
      << terminal.dumps["shown"];
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir hd, wd;
  Outcome headless = play(keys.c_str(), {}, hd, HEADLESS);
  ASSERT_EQ(headless.run.status, 0) << headless.run.err;
  Outcome window = play(keys.c_str(), {}, wd, WINDOW, x.display);
  ASSERT_EQ(window.run.status, 0) << window.run.err;
  EXPECT_TRUE(readPng(hd.file("bars.png")).rgb == readPng(wd.file("bars.png")).rgb);
}

// A 3-D bar chart from a definition file: a 4 x 3 block of numbers typed
// into R1C1:R4C3, "bars3d.gdb" (type 5 seen at rotation 30, one series per
// column) shown with the graph command, then written as a metafile.
const char* const kBlock3d =
    "10\n{Right}\n{idle}\n25\n{Right}\n{idle}\n15\n{Down}\n{idle}\n{Left}{Left}\n{idle}\n"
    "20\n{Right}\n{idle}\n5\n{Right}\n{idle}\n30\n{Down}\n{idle}\n{Left}{Left}\n{idle}\n"
    "35\n{Right}\n{idle}\n15\n{Right}\n{idle}\n20\n{Down}\n{idle}\n{Left}{Left}\n{idle}\n"
    "40\n{Right}\n{idle}\n30\n{Right}\n{idle}\n10\n{Enter}\n{idle}\n";

// A business definition: the chart type, the rotation and three series over
// the columns of the block (records of id, length and value).
std::string definition3d(int type) {
  std::string b;
  auto w = [&b](int v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8 & 0xFF));
  };
  auto opt = [&](int id, int v) { w(id), w(2), w(v); };
  auto text = [&](int id, const std::string& t) {
    w(id), w(static_cast<int>(t.size() + 1));
    b += t;
    b.push_back('\0');
  };
  w(1), w(0);
  opt(300, type);
  opt(1417, 30);
  text(501, "R1C1:R4C3");    // the block: the first series reads its cells through it
  w(5100), w(3), w(0xFFFF);  // three series
  for (int s = 1; s <= 3; ++s) {
    opt(116, s);
    text(401, "R1C" + std::to_string(s) + ":R4C" + std::to_string(s));
  }
  return b;
}

std::string show3d(const char* name, const char* png) {
  return std::string("{Esc}\n{idle}\n    \n{Enter}\n{idle}\ng\n{idle}\ns\n{idle}\n") + name + "\n{Enter}\n{idle}\n{png @/" +
         png + "}\n{Space}\n{idle}\n";
}
std::string write3d(const char* name) {
  return std::string("{Enter}\n{idle}\ng\n{idle}\nw\n{idle}\n") + name + "\n{Enter}\n{idle}\nn\n{idle}\n{dump @/written.txt}\n";
}

void putDefinitions(const E2eDir& dir) {
  for (int type = 5; type <= 9; ++type) {
    std::ofstream f(dir.file("c" + std::to_string(type) + ".gdb"), std::ios::binary);
    f << definition3d(type);
  }
}

TEST(GraphRun, AThreeDimensionalBarChartFromADefinition) {
  E2eDir dir;
  putDefinitions(dir);
  std::string keys = std::string(kBlock3d) + show3d("c5.gdb", "bars3d.png");
  for (int type = 5; type <= 9; ++type) {
    const std::string name = "c" + std::to_string(type);
    keys += write3d((name + ".gdb").c_str()) + "{dump @/" + name + ".txt}\n";
  }
  keys += "{quit}\n";
  Outcome o = play(keys.c_str(), {"written"}, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const Shot shot = readPng(dir.file("bars3d.png"));
  const Shot golden = readPng(KORVE_TEST_DATA "/graph_bars3d.png");
  ASSERT_EQ(shot.width, golden.width);
  ASSERT_EQ(shot.height, golden.height);
  EXPECT_TRUE(shot.rgb == golden.rgb) << "the 3-D bar chart differs from the reviewed picture";
  if (shot.rgb != golden.rgb) e2eKeepForReview(dir.file("bars3d.png"), "graph_bars3d.png");
  const bool outside = std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") == 0;
  for (int type = 5; type <= 9; ++type) {
    SCOPED_TRACE(type);
    const std::string name = "c" + std::to_string(type);
    const std::string cgm = e2eSlurp(dir.file(name + ".cgm"));
    ASSERT_GT(cgm.size(), 100u) << o.dumps["written"];
    if (outside && (type == 5 || type == 9)) {
      // metafileInk converts quick.cgm: give it this picture under that name.
      std::ofstream(dir.file("quick.cgm"), std::ios::binary) << cgm;
      EXPECT_GT(metafileInk(dir, name), 50);
    }
  }
}

// The axis labels of bars in depth (categories, series and values), drawn in
// magenta through the numbers' style so that the picture shows them apart:
// each label (its glyphs side by side) stands at least 7 pixels tall at
// 80 x 25, as the labels of a flat chart do, however its face is turned.
TEST(GraphRun, TheAxisLabelsOfBarsInDepthCanBeRead) {
  E2eDir dir;
  std::string def = definition3d(5);
  auto w = [&def](int v) {
    def.push_back(static_cast<char>(v & 0xFF));
    def.push_back(static_cast<char>(v >> 8 & 0xFF));
  };
  w(7400), w(1);  // the numbers' style: font A, colour 13, 10 points
  w(2403), w(2), def += "A", def.push_back('\0');
  w(2404), w(2), w(13);
  w(2405), w(2), w(10);
  std::ofstream(dir.file("m5.gdb"), std::ios::binary) << def;
  const std::string keys = std::string(kBlock3d) + show3d("m5.gdb", "labels.png") + "{quit}\n";
  Outcome o = play(keys.c_str(), {}, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const Shot s = readPng(dir.file("labels.png"));
  ASSERT_GT(s.width, 0);
  // Glyphs: 8-connected areas of magenta; a label: glyphs whose rows overlap
  // with at most 2 columns between them.
  struct Box {
    int x0, y0, x1, y1;
  };
  std::vector<Box> glyphs;
  std::vector<uint8_t> seen(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
  auto magenta = [&s](int x, int y) { return x >= 0 && y >= 0 && x < s.width && y < s.height && s.at(x, y) == 0xFF00FFu; };
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      if (!magenta(x, y) || seen[static_cast<size_t>(y) * s.width + x]) continue;
      Box b{x, y, x, y};
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[static_cast<size_t>(y) * s.width + x] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        b.x0 = std::min(b.x0, px), b.x1 = std::max(b.x1, px), b.y0 = std::min(b.y0, py), b.y1 = std::max(b.y1, py);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (!magenta(nx, ny) || seen[static_cast<size_t>(ny) * s.width + nx]) continue;
            seen[static_cast<size_t>(ny) * s.width + nx] = 1;
            stack.push_back({nx, ny});
          }
      }
      glyphs.push_back(b);
    }
  std::vector<Box> labels;
  for (const Box& g : glyphs) {
    bool joined = false;
    for (Box& l : labels)
      if (g.y0 <= l.y1 && l.y0 <= g.y1 && g.x0 <= l.x1 + 3 && l.x0 <= g.x1 + 3) {
        l.x0 = std::min(l.x0, g.x0), l.x1 = std::max(l.x1, g.x1), l.y0 = std::min(l.y0, g.y0), l.y1 = std::max(l.y1, g.y1);
        joined = true;
        break;
      }
    if (!joined) labels.push_back(g);
  }
  // Four categories, three series and the value scale's labels.
  ASSERT_GE(labels.size(), 4u + 3u + 3u);
  for (const Box& l : labels)
    EXPECT_GE(l.y1 - l.y0 + 1, 7) << "the label at " << l.x0 << "," << l.y0 << " is " << l.y1 - l.y0 + 1
                                  << " pixels tall";
}

// Metafiles of shapes far larger than their picture (a circle of radius
// 2^31 - 1 in a one-unit picture, dotted lines as wide) shown with the graph
// command: each is drawn and the program goes on. The circle covers the whole
// of its picture (a one-unit picture stands at the left of the screen, at
// the screen's full height): its corners and middle are of one colour.
TEST(GraphRun, ShapesFarLargerThanThePictureAreShown) {
  E2eDir dir;
  for (const char* name : {"huge_circle", "huge_dots32", "huge_dots16"})
    std::filesystem::copy_file(KORVE_SOURCE_ROOT "/tests/e2e/data/" + std::string(name) + ".cgm", dir.file(std::string(name) + ".cgm"));
  std::string keys = "1\n{Enter}\n{idle}\n{Esc}\n{idle}\n    \n{Enter}\n{idle}\n";
  bool first = true;
  for (const char* name : {"huge_circle", "huge_dots32", "huge_dots16"}) {
    if (!first) keys += "{Enter}\n{idle}\n";
    first = false;
    keys += std::string("g\n{idle}\ns\n{idle}\n") + name + ".cgm\n{Enter}\n{idle}\n{png @/" + name + ".png}\n{Space}\n{idle}\n";
  }
  keys += "{quit}\n";
  Outcome o = play(keys.c_str(), {}, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  for (const char* name : {"huge_circle", "huge_dots32", "huge_dots16"}) {
    const Shot s = readPng(dir.file(std::string(name) + ".png"));
    EXPECT_GT(s.width, 100) << name;
  }
  const Shot c = readPng(dir.file("huge_circle.png"));
  ASSERT_GT(c.width, 100);
  const uint32_t fill = c.at(c.width / 4, c.height / 2);
  EXPECT_NE(fill, 0xFFFFFFu);
  for (const auto& [x, y] : {std::pair{1, 1}, std::pair{1, c.height - 2}, std::pair{c.width / 2 - 20, 1},
                             std::pair{c.width / 2 - 20, c.height - 2}})
    EXPECT_EQ(c.at(x, y), fill) << x << "," << y;
}

// In a terminal the graph command's metafile form writes the same file as
// headless; in a window the picture is the headless one.
TEST(GraphRun, TheThreeDimensionalChartInATerminalAndInAWindow) {
  // The menu opened as the graph command opens it, then written.
  const std::string keys = std::string(kBlock3d) + "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ng\n{idle}\nw\n{idle}\nc5.gdb\n{Enter}\n{idle}\nn\n{idle}\n{dump @/written.txt}\n{quit}\n";
  E2eDir hd, td;
  putDefinitions(hd);
  putDefinitions(td);
  Outcome headless = play(keys.c_str(), {"written"}, hd, HEADLESS);
  ASSERT_EQ(headless.run.status, 0) << headless.run.err;
  Outcome terminal = play(keys.c_str(), {"written"}, td, TERMINAL);
  ASSERT_EQ(terminal.run.status, 0) << terminal.run.err;
  const std::string a = e2eSlurp(hd.file("c5.cgm")), b = e2eSlurp(td.file("c5.cgm"));
  ASSERT_GT(a.size(), 100u);
  EXPECT_TRUE(a == b) << "the terminal's metafile differs";
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  const std::string showKeys = std::string(kBlock3d) + show3d("c5.gdb", "bars3d.png") + "{quit}\n";
  E2eDir hw, wd;
  putDefinitions(hw);
  putDefinitions(wd);
  Outcome h2 = play(showKeys.c_str(), {}, hw, HEADLESS);
  ASSERT_EQ(h2.run.status, 0) << h2.run.err;
  Outcome window = play(showKeys.c_str(), {}, wd, WINDOW, x.display);
  ASSERT_EQ(window.run.status, 0) << window.run.err;
  EXPECT_TRUE(readPng(hw.file("bars3d.png")).rgb == readPng(wd.file("bars3d.png")).rgb);
}

}  // namespace graph_run_test
