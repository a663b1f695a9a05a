// Surfaces, wireframes and contour maps from the spreadsheet's menu in the
// default look: a 10 x 10 block of heights typed into the worksheet, then
// graph definitions written beside it for a surface in bands with contour
// lines on the floor, the same surface smoothed, a wireframe and a contour
// map, each shown with the graph command and written as a metafile that
// LibreOffice reads. Headless against reviewed pictures; in a pseudo
// terminal and in tmux the write command makes the same files; in a window
// under Xvfb the pictures are the headless ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "graph_pictures_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace graph_surface_run_test {

// Elevation family (4) over the data R1C1:R10C10, rotation 30, elevation 30.
E2eGraphDefinition elevation(int type) {
  E2eGraphDefinition d(4);
  d.value(300, type).text(501, "R1C1:R10C10").value(1417, 30).value(1416, 30);
  return d;
}
// A filled surface with mesh, box and side walls, height bands on the
// surface and contour lines on the floor; the same smoothed 3 steps a cell;
// the wireframe; the contour map in bands.
std::string surfaceDefinition() { return elevation(20).value(1509, 0).value(1502, 1).value(1506, 2).bytes; }
std::string smoothDefinition() { return elevation(20).value(1509, 0).value(1502, 1).value(1510, 3).bytes; }
std::string wireDefinition() { return elevation(18).bytes; }
std::string contourDefinition() { return elevation(19).value(1506, 1).bytes; }
// The surface in bands, its series (so its bands) all of one colour.
std::string oneColourDefinition() {
  return elevation(20).value(1509, 0).value(1502, 1).group(5100, 1).value(105, 6).bytes;
}

const char* const kMenu = "{Esc}\n{idle}\n    \n{Enter}\n{idle}\n";
// After a command the menu stays open where it was.
const char* const kAgain = "{Enter}\n{idle}\n";
// The heights: a hill and a hollow, whole numbers from 10 to 90, typed
// row by row.
std::string cells() {
  std::string keys;
  char cell[40];
  for (int r = 0; r < 10; ++r) {
    keys += "{Ctrl+Home}\n{idle}\n";
    for (int k = 0; k < r; ++k) keys += "{Down}\n{idle}\n";
    for (int c = 0; c < 10; ++c) {
      const int v = static_cast<int>(std::lround(50 + 40 * std::sin(r * 0.6) * std::cos(c * 0.5)));
      std::snprintf(cell, sizeof cell, "%d\n{Right}\n{idle}\n", v);
      keys += cell;
    }
  }
  return keys + "{Ctrl+Home}\n{idle}\n";
}
std::string show(const char* menu, const std::string& file, const std::string& png) {
  return std::string(menu) + "g\n{idle}\ns\n{idle}\n" + file + "\n{Enter}\n{idle}\n{png @/" + png + "}\n{Space}\n{idle}\n";
}
std::string write(const char* menu, const std::string& file) {
  return std::string(menu) + "g\n{idle}\nw\n{idle}\n" + file + "\n{Enter}\n{idle}\nn\n{idle}\n";
}
const char* const kFiles[4] = {"surface.gde", "smooth.gde", "wire.gde", "contour.gde"};
const char* const kPictures[4] = {"surface.png", "smooth.png", "wire.png", "contour.png"};
const char* const kGolden[4] = {"graph_surface_bands.png", "graph_surface_smooth.png", "graph_surface_wire.png",
                                "graph_surface_contour.png"};

struct Outcome {
  E2eResult run;
  E2eDir dir;
};

void play(Outcome& r, const std::string& keys, E2eDisplay d, int xDisplay = 0) {
  r.dir.write("surface.gde", surfaceDefinition());
  r.dir.write("smooth.gde", smoothDefinition());
  r.dir.write("wire.gde", wireDefinition());
  r.dir.write("contour.gde", contourDefinition());
  r.dir.write("onecolour.gde", oneColourDefinition());
  const std::string all = "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(keys, r.dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(r.dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << r.dir.path;
    return;
  }
  switch (d) {
    case HEADLESS: r.run = e2eRun({}, env, all, 180); break;
    case TERMINAL: r.run = e2eRunTerminal({}, env, all, 180); break;
    case TMUX: r.run = e2eRunTmux({}, env, all, r.dir); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      r.run = e2eRun({}, env, all, 180);
      break;
  }
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
}

// Everything in one run: the pictures (when asked) and the metafiles.
std::string keys(bool pictures) {
  std::string k = cells();
  for (int i = 0; i < 4; ++i) {
    const char* menu = i == 0 ? kMenu : kAgain;
    if (pictures) {
      k += show(menu, kFiles[i], kPictures[i]);
      menu = kAgain;
    }
    k += write(menu, kFiles[i]);
  }
  if (pictures) k += show(kAgain, "onecolour.gde", "onecolour.png");
  return k + "{quit}\n";
}

TEST(GraphSurfaceRun, SurfacesWireframeAndContourShownAndWrittenFromTheMenu) {
  Outcome o;
  play(o, keys(true), HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  for (int i = 0; i < 4; ++i) e2eSamePicture(o.dir.file(kPictures[i]), kGolden[i]);
  // Bands of a one-colour series list still part: the colour scale's
  // neighbouring boxes, and its lowest and highest, differ.
  for (const char* png : {"surface.png", "onecolour.png"}) {
    SCOPED_TRACE(png);
    const std::vector<uint32_t> boxes = e2eColourScaleBoxes(o.dir.file(png));
    ASSERT_GE(boxes.size(), 5u) << "the colour scale's boxes";
    for (size_t i = 1; i < boxes.size(); ++i) EXPECT_NE(boxes[i], boxes[i - 1]) << "boxes " << i - 1 << " and " << i;
    EXPECT_NE(boxes.front(), boxes.back()) << "the highest and the lowest band";
  }
  const std::vector<std::string> cgms = {"surface.cgm", "smooth.cgm", "wire.cgm", "contour.cgm"};
  for (const std::string& c : cgms) ASSERT_GT(e2eSlurp(o.dir.file(c)).size(), 100u) << c;
  if (e2eOutsideReaders()) {
    const std::vector<long> ink = e2eMetafileInk(o.dir, cgms);
    for (size_t i = 0; i < cgms.size(); ++i) EXPECT_GT(ink[i], 50) << cgms[i];
  }
}

// Where pictures cannot be shown the write command still makes the
// metafiles, byte for byte those of the headless run.
void writesTheSameFiles(E2eDisplay d) {
  Outcome h, t;
  play(h, keys(false), HEADLESS);
  play(t, keys(false), d);
  EXPECT_EQ(h.run.status, 0) << h.run.err;
  EXPECT_EQ(t.run.status, 0) << t.run.err;
  for (const char* cgm : {"surface.cgm", "smooth.cgm", "wire.cgm", "contour.cgm"}) {
    const std::string want = e2eSlurp(h.dir.file(cgm));
    ASSERT_GT(want.size(), 100u) << cgm;
    EXPECT_TRUE(e2eSlurp(t.dir.file(cgm)) == want) << cgm;
  }
}

TEST(GraphSurfaceRun, InATerminalTheWriteCommandMakesTheSameFiles) { writesTheSameFiles(TERMINAL); }

TEST(GraphSurfaceRun, InTmuxTheWriteCommandMakesTheSameFiles) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  writesTheSameFiles(TMUX);
}

TEST(GraphSurfaceRun, InAWindowThePicturesAreTheHeadlessOnes) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  Outcome h, w;
  play(h, keys(true), HEADLESS);
  play(w, keys(true), WINDOW, x.display);
  ASSERT_EQ(h.run.status, 0) << h.run.err;
  ASSERT_EQ(w.run.status, 0) << w.run.err;
  for (const char* png : kPictures) EXPECT_TRUE(readPng(h.dir.file(png)).rgb == readPng(w.dir.file(png)).rgb) << png;
}

}  // namespace graph_surface_run_test
