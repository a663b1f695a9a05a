// Worksheet printing from the running program: 120 rows of three columns
// imported from a text file, the worksheet's print settings given half-inch
// margins in the settings window (new worksheets start with one inch here, so
// the change shows), then the range printed through the system printer into a
// PostScript file that Ghostscript and the PDF tools read back page by page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "ps_pages_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {

// Spreadsheet, import of the text file, print settings of this worksheet
// (the left, right, top and bottom margins typed, the bottom one kept with
// F10 straight from its field, without Enter), then print range
// R1C1:R120C3, one copy, on the printer.
const char kSheetPrintKeys[] =
    "{idle}\n"
    "s\n"
    "{Enter}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "    \n"
    "{Enter}\n"
    "{idle}\n"
    "i\n"
    "{idle}\n"
    "t\n"
    "{idle}\n"
    "@/e.txt\n"
    "{Enter}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "          \n"
    "{Enter}\n"
    "{idle}\n"
    "    \n"
    "{Enter}\n"
    "{idle}\n"
    "s\n"
    "{idle}\n"
    "{Down}{Down}{Down}{Down}{Down}{Down}\n"
    "0.5\n{Enter}\n{Down}\n"
    "0.5\n{Enter}\n"
    "{Up}{Up}{Up}\n"
    "0.5\n{Enter}\n{Down}\n"
    "0.5\n"
    "{F10}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "r\n"
    "{idle}\n"
    "R1C1:R120C3\n"
    "{Enter}\n"
    "{idle}\n"
    "1\n"
    "{Enter}\n"
    "{idle}\n"
    "p\n"
    "{idle}\n"
    "{quit}\n";

// Letter paper, half an inch at the top and bottom, six lines an inch: 60
// lines a page, the column heading line and 59 rows. Each row shows its
// number at the left; the pages hold the rows in order.
TEST(SheetPrint, ARangeWithHalfInchMarginsPrintsThroughTheSystemPrinter) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  {
    std::ofstream ini(dir.file("korve.ini"));
    ini << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  }
  // New worksheets start with one-inch margins, so only the settings typed
  // in the window give the pages their 59 rows.
  std::string defaults = e2eSlurp(dir.file("zqsys/ssprint.def"));
  for (size_t at; (at = defaults.find("\n 0.50\n")) != std::string::npos;) defaults.replace(at, 7, "\n 1.00\n");
  dir.write("zqsys/ssprint.def", defaults);
  std::string data;
  for (int r = 1; r <= 120; ++r) {
    const std::string n = std::to_string(r);
    data += "a" + n + ",b" + n + ",c" + n + "\n";
  }
  dir.write("e.txt", data);
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) FAIL() << "cannot work in " << dir.path;
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}}, e2eInFolder(kSheetPrintKeys, dir.path), 90);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string job = e2eSlurp(dir.file("out.ps"));
  ASSERT_EQ(job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << job.substr(0, 200);
  if (!psToolsInstalled()) KORVE_MISSING("Ghostscript or the PDF tools are not installed (packages poppler-utils, ghostscript)");
  const std::vector<PsPage> pages = psPagesByGhostscript(dir.path, "out.ps");
  ASSERT_EQ(pages.size(), 3u);
  int next = 1;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p + 1);
    PsPage expected = {{"1", "2", "3"}};
    for (int rows = 0; rows < 59 && next <= 120; ++rows, ++next) {
      const std::string n = std::to_string(next);
      expected.push_back({n, "a" + n, "b" + n, "c" + n});
    }
    EXPECT_EQ(pages[p], expected) << psPageText(pages[p]);
  }
  EXPECT_EQ(psPagesByPdf(dir.path, "out.ps"), pages);
}

// The same range in the preview: the status row names page 1, and after the
// next-page key the title of the page with page 2 (the row written for the
// new page stays until the next key).
TEST(SheetPrint, ThePreviewStatusRowFollowsTheNextPageKey) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::string data;
  for (int r = 1; r <= 120; ++r) {
    const std::string n = std::to_string(r);
    data += "a" + n + ",b" + n + ",c" + n + "\n";
  }
  dir.write("e.txt", data);
  std::string keys = kSheetPrintKeys;
  keys.resize(keys.size() - std::string("p\n{idle}\n{quit}\n").size());
  keys += " \n{Enter}\n{idle}\n{dump @/page1.txt}\n{F6}\n{idle}\n{dump @/page2.txt}\n{quit}\n";
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) FAIL() << "cannot work in " << dir.path;
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}}, e2eInFolder(keys, dir.path), 90);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> first = e2eLines(e2eSlurp(dir.file("page1.txt")));
  const std::vector<std::string> second = e2eLines(e2eSlurp(dir.file("page2.txt")));
  ASSERT_EQ(first.size(), 25u) << e2eSlurp(dir.file("page1.txt"));
  ASSERT_EQ(second.size(), 25u) << e2eSlurp(dir.file("page2.txt"));
  EXPECT_NE(first[24].find("Worksheet print, page 1"), std::string::npos) << first[24];
  EXPECT_NE(second[24].find("Worksheet print, page 2"), std::string::npos) << second[24];
}

// The preview's bottom rows in the picture: the two button rows and the
// status line are painted under the page (headless and in a window), the
// status line follows three zooms, a click on "Next page" turns the page, and
// at Zoom 6 the page's glyphs have one stroke weight.
struct PreviewShots {
  E2eResult run;
  std::string zoomed, clicked, third, left;  // the screen texts
  Shot first, zoomedShot, thirdShot, leftShot;
};

PreviewShots previewShots(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::string data;
  for (int r = 1; r <= 120; ++r) {
    const std::string n = std::to_string(r);
    data += "a" + n + ",b" + n + ",c" + n + "\n";
  }
  dir.write("e.txt", data);
  std::string keys = kSheetPrintKeys;
  keys.resize(keys.size() - std::string("p\n{idle}\n{quit}\n").size());
  keys += " \n{Enter}\n{idle}\n{png @/first.png}\n{F8}\n{idle}\n{F8}\n{idle}\n{F8}\n{idle}\n{dump @/zoomed.txt}\n"
          "{png @/zoomed.png}\n{Click 23,3}\n{idle}\n{dump @/clicked.txt}\n{F2}\n{idle}\n{F2}\n{idle}\n"
          "{dump @/third.txt}\n{png @/third.png}\n{Esc}\n{idle}\n{dump @/left.txt}\n{png @/left.png}\n{quit}\n";
  PreviewShots s;
  s.run = e2eRunIn(d, xDisplay, dir, {{"KORVE", dir.path}}, e2eInFolder(keys, dir.path), 90);
  s.zoomed = e2eSlurp(dir.file("zoomed.txt"));
  s.clicked = e2eSlurp(dir.file("clicked.txt"));
  s.third = e2eSlurp(dir.file("third.txt"));
  s.left = e2eSlurp(dir.file("left.txt"));
  s.thirdShot = readPng(dir.file("third.png"));
  s.leftShot = readPng(dir.file("left.png"));
  s.first = readPng(dir.file("first.png"));
  s.zoomedShot = readPng(dir.file("zoomed.png"));
  return s;
}

// The share of pixels in the picture's bottom rows (row height from 25 rows)
// whose colour differs from the row's most common one: the text's ink.
double bottomRowInk(const Shot& s, int row) {
  const int rh = s.height / 25, y0 = (row - 1) * rh;
  std::map<uint32_t, long> count;
  for (int y = y0; y < y0 + rh; ++y)
    for (int x = 0; x < s.width; ++x) ++count[s.at(x, y)];
  long most = 0;
  for (const auto& [c, n] : count) most = std::max(most, n);
  return 1.0 - static_cast<double>(most) / (static_cast<double>(rh) * s.width);
}

// The stroke weight of every glyph on the page part of a preview picture
// (above the bottom rows and the scroll bar): the glyphs are groups of joined
// dark pixels at least 10 pixels tall, and a glyph's weight is the median
// length of its horizontal runs of dark pixels (its stems' width).
struct GlyphWeight {
  int x, y, weight;
};

std::vector<GlyphWeight> glyphWeights(const Shot& s) {
  const int height = s.height * 21 / 25 - 4, width = s.width - 20;
  auto dark = [&](int x, int y) {
    const uint32_t c = s.at(x, y);
    return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128;
  };
  std::vector<int> group(static_cast<size_t>(width) * height, -1);
  std::vector<GlyphWeight> out;
  int groups = 0;
  for (int y0 = 0; y0 < height; ++y0)
    for (int x0 = 0; x0 < width; ++x0) {
      if (!dark(x0, y0) || group[static_cast<size_t>(y0) * width + x0] >= 0) continue;
      std::vector<std::pair<int, int>> todo = {{x0, y0}}, pixels;
      group[static_cast<size_t>(y0) * width + x0] = groups;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        pixels.push_back({x, y});
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height || !dark(nx, ny)) continue;
            int& g = group[static_cast<size_t>(ny) * width + nx];
            if (g < 0) g = groups, todo.push_back({nx, ny});
          }
      }
      int left = width, right = 0, top = height, bottom = 0;
      for (const auto& [x, y] : pixels)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      if (bottom - top + 1 >= 10) {
        std::vector<int> runs;
        for (int y = top; y <= bottom; ++y)
          for (int x = left, run = 0; x <= right + 1; ++x) {
            const bool in = x <= right && group[static_cast<size_t>(y) * width + x] == groups;
            if (in) ++run;
            else if (run) runs.push_back(run), run = 0;
          }
        std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
        out.push_back({left, top, runs[runs.size() / 2]});
      }
      ++groups;
    }
  return out;
}

// One font, one weight: at Zoom 6 the cells' letters and digits (with holes
// like a, b, 4, 6 and without like 1, 2, 7) have stems of the same width
// within a pixel; a glyph filled another way stood out two or three pixels
// heavier.
void expectOneGlyphWeight(const Shot& s) {
  const std::vector<GlyphWeight> glyphs = glyphWeights(s);
  ASSERT_GE(glyphs.size(), 30u) << "the page's cells at Zoom 6";
  int lightest = 1000, heaviest = 0;
  for (const GlyphWeight& g : glyphs) lightest = std::min(lightest, g.weight), heaviest = std::max(heaviest, g.weight);
  EXPECT_GE(lightest, 1);
  for (const GlyphWeight& g : glyphs)
    EXPECT_LE(g.weight, lightest + 1) << "glyph at " << g.x << "," << g.y << " is " << g.weight << " pixels heavy";
}

void expectPreviewRows(const PreviewShots& s) {
  ASSERT_EQ(s.run.status, 0) << s.run.err;
  const std::vector<std::string> zoomed = e2eLines(s.zoomed), clicked = e2eLines(s.clicked);
  ASSERT_EQ(zoomed.size(), 25u) << s.zoomed;
  EXPECT_NE(zoomed[22].find("Next page"), std::string::npos) << s.zoomed;
  EXPECT_NE(zoomed[24].find("Worksheet print, page 1"), std::string::npos) << zoomed[24];
  EXPECT_NE(zoomed[24].find("Zoom 6"), std::string::npos) << zoomed[24];
  ASSERT_EQ(clicked.size(), 25u) << s.clicked;
  EXPECT_NE(clicked[24].find("Worksheet print, page 2"), std::string::npos) << clicked[24];
  for (const Shot* shot : {&s.first, &s.zoomedShot}) {
    ASSERT_GT(shot->width, 0);
    for (int row = 23; row <= 25; ++row) EXPECT_GT(bottomRowInk(*shot, row), 0.03) << "row " << row;
  }
  expectOneGlyphWeight(s.zoomedShot);
  // F2 twice: the two rows hold the third row's words and nothing of the
  // second's; Escape gives the worksheet its bottom rows back without a word
  // of the preview's.
  const std::vector<std::string> third = e2eLines(s.third), left = e2eLines(s.left);
  auto trimmed = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  ASSERT_EQ(third.size(), 25u) << s.third;
  EXPECT_EQ(trimmed(third[22]), "Scroll bars Top Bottom Whole page") << s.third;
  EXPECT_EQ(trimmed(third[23]), "Leave More keys") << s.third;
  ASSERT_EQ(left.size(), 25u) << s.left;
  for (int row = 21; row < 25; ++row)
    for (const char* word : {"More keys", "Scroll bars", "Whole page", "Preview", "Zoom", "screen", "edge"})
      EXPECT_EQ(left[row].find(word), std::string::npos) << word << " on row " << row + 1 << "\n" << s.left;
}

// The bottom rows (the last `rows` of 25) of two pictures of one size agree.
void expectSameBottomRows(const Shot& a, const Shot& b, int rows, const char* what) {
  if (a.width != b.width || a.height != b.height) return;
  long same = 0, all = 0;
  for (int y = a.height - rows * (a.height / 25); y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) same += a.at(x, y) == b.at(x, y), ++all;
  EXPECT_GT(same, all * 98 / 100) << what;
}

TEST(SheetPrint, ThePreviewPaintsItsButtonRowsAndStatusLine) {
  PreviewShots headless = previewShots(HEADLESS, 0);
  {
    SCOPED_TRACE("headless");
    expectPreviewRows(headless);
  }
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  PreviewShots window = previewShots(WINDOW, x.display);
  expectPreviewRows(window);
  // The window shows the rows as the headless picture has them: the preview's
  // rows at Zoom 6 and after F2 twice, the worksheet's four after Escape.
  expectSameBottomRows(window.zoomedShot, headless.zoomedShot, 3, "zoomed");
  expectSameBottomRows(window.thirdShot, headless.thirdShot, 3, "third button row");
  expectSameBottomRows(window.leftShot, headless.leftShot, 4, "after the preview");
}

// The line shapes' list from the layout menu: an outline laid over
// R2:5C1:3, its list shows the kind's name and the range; a range typed into
// the entry and kept with F10 moves the shape, as the list shows again.
TEST(SheetPrint, TheLineShapeListMovesAnOutline) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  // The menu opens on its first word; after a command it stays open on
  // the word last taken (layout).
  const std::string again = "{Enter}\n{idle}\nl\n{idle}\n";
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Space}{Space}{Space}{Space}{Space}\n{idle}\n" +
                           again + "o\n{idle}\nR2:5C1:3\n{Enter}\n{idle}\n" + again +
                           "e\n{idle}\n{dump @/before.txt}\nr3:4c2\n{Enter}\n{idle}\n{F10}\n{idle}\n" + again +
                           "e\n{idle}\n{dump @/after.txt}\n{quit}\n";
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}}, e2eInFolder(keys, dir.path), 60);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string before = e2eSlurp(dir.file("before.txt"));
  const std::string after = e2eSlurp(dir.file("after.txt"));
  EXPECT_NE(before.find("Line shapes"), std::string::npos) << before;
  EXPECT_NE(before.find("Outline"), std::string::npos) << before;
  EXPECT_NE(before.find("R2:5C1:3"), std::string::npos) << before;
  EXPECT_NE(after.find("R3:4C2:2"), std::string::npos) << after;
  EXPECT_EQ(after.find("R2:5C1:3"), std::string::npos) << after;
}

// The fonts of the layout menu ask through the font picker: choosing the
// font of new entries opens it on the prompt row with its buttons; Escape
// leaves it and the command.
TEST(SheetPrint, TheFontOfNewEntriesIsChosenInThePicker) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  const std::string keys =
      "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Space}{Space}{Space}{Space}{Space}\n{idle}\n{Enter}\n{idle}\n"
      "f\n{idle}\ns\n{idle}\n{dump @/picker.txt}\n{Esc}\n{idle}\n{dump @/after.txt}\n{quit}\n";
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}}, e2eInFolder(keys, dir.path), 60);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string picker = e2eSlurp(dir.file("picker.txt"));
  EXPECT_NE(picker.find("Font number:"), std::string::npos) << picker;
  EXPECT_NE(picker.find("New font"), std::string::npos) << picker;
  EXPECT_EQ(e2eSlurp(dir.file("after.txt")).find("Font number:"), std::string::npos);
}

}  // namespace
