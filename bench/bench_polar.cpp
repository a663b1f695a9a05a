// A polar chart written as a metafile, beside gnuplot on the same points:
//
//   straight  the rose r = 5 + 3 sin 5t over seven turns, 100,000 points in
//             twenty series of 5,000 that continue one another (the
//             worksheet's rows end at 9,999), from the cells of a worksheet
//             (filled untimed) through the graph engine into a CGM file,
//             in-process from the engine's start to the closed file
//   smoothed  the same with every series smoothed (ten sub-steps a span)
//   gnuplot   (gnuplot-nox) `set polar; plot 'polar.dat' with lines` into a
//             CGM file (`set terminal cgm`) from a data file of the same
//             points (angle, radius; a blank line between series), the whole
//             process
//
// Both sides must write a picture: a side whose file is missing or empty is
// not counted, and ours must have sent every point to the device. Minimum and
// median of five runs; the goal is a ratio of at most 1.0 for each of ours.
//
//   build-bench/bench/bench_polar
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_sheet.h"
#include "bench_graphcgm.h"
#include "core/file.h"
#include "core/reslib.h"
#include "graph/chart2d.h"
#include "graph/data.h"
#include "graph/engine.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/base/state.h"

namespace {
const int kSeries = 20;


// Series s: radius in column 2s+1, angle (radians) in column 2s+2, the
// rows of the rose from point s x rows on.
bool rosePoints(SheetRec* s, int rows, const std::string& dat) {
  std::ofstream out(dat);
  if (!out) return false;
  out.precision(17);
  const double turns = 7.0, total = static_cast<double>(rows) * kSeries;
  for (int k = 0; k < kSeries; ++k) {
    for (int r = 1; r <= rows; ++r) {
      double t = 2 * M_PI * turns * ((k * rows + r - 1) / total);
      double radius = 5 + 3 * std::sin(5 * t);
      ssCellStore(s, r, 2 * k + 1, radius, nullptr, SK_NUMBER, 0, 0);
      ssCellStore(s, r, 2 * k + 2, t, nullptr, SK_NUMBER, 0, 0);
      out << t << ' ' << radius << '\n';
    }
    out << '\n';
  }
  return static_cast<bool>(out);
}

// A polar graph over the points: grid circles, diameters, spokes and labels.
void polarRecord(GraphRec* g, int rows, int smooth) {
  graphPairsRecord(g, GRAF_TYPE_POLAR, kSeries, rows);
  for (GrafAxis& a : g->axes) a.gridLine = GrafLineSpec{0x01000000, 0, 5};
  for (int k = 0; k < kSeries; ++k) {
    GraphSeriesAttr& a = g->series[k];
    a.range3 = GrafRange{};
    a.line = 0x01000000;
    a.marker = 0;
    a.smooth = static_cast<int16_t>(smooth);
    a.seriesState = 2;
  }
}

// Our side: the graph written into path; its time, or -1 on failure.
double ours(int rows, int smooth, const std::string& path) {
  GraphRec g;
  polarRecord(&g, rows, smooth);
  return graphToCgm(&g, path);
}
}  // namespace

int main(int argc, char** argv) {
  (void)argc, (void)argv;
  (void)&benchSheetBuild;
  if (!openOurs()) {
    std::fprintf(stderr, "the program's resources did not load (build the resources first)\n");
    return 1;
  }
  sysInstallPath = KORVE_BUILD_ROOT;  // the graph font table lives in the installed library
  if (!resLibOpen()) {
    std::fprintf(stderr, "the program's library did not open\n");
    return 1;
  }
  const int rows = benchSize(5000, 50), runs = benchSize(5, 1);
  const long points = static_cast<long>(rows) * kSeries;
  fs::path d = fs::temp_directory_path() / ("korve_polar_" + std::to_string(getpid()));
  fs::create_directories(d);
  const std::string dir = d.string();
  SheetRec* s = ssSheetNew("bench", "bench.ws");
  if (!s) return 1;
  ssCurSheet = s;
  ssGraphCellsInstall();  // the graph engine reads the sheet as in the program
  s->autoRecalc = 0;
  if (!rosePoints(s, rows, dir + "/polar.dat")) return 1;
  Times peer;
  if (onPath("gnuplot")) {
    const std::string cmd =
        "gnuplot -e \"set terminal cgm; set output 'peer.cgm'; set polar; plot 'polar.dat' with lines\"";
    for (int run = 0; run < runs; ++run) {
      double t = timed(dir, cmd, "peer.cgm");
      if (t < 0) {
        peer.runs.clear();
        break;
      }
      peer.runs.push_back(t);
    }
  }
  int failed = 0;
  for (int smooth = 0; smooth <= 1; ++smooth) {
    const char* name = smooth ? "smoothed" : "straight";
    Times o;
    for (int run = 0; run < runs; ++run) {
      gPolyPoints = 0;
      double t = ours(rows, smooth, dir + "/ours.cgm");
      if (t < 0) {
        std::fprintf(stderr, "%s: our metafile was not written\n", name);
        return 1;
      }
      o.runs.push_back(t);
    }
    // Every point reached the device: at least one point sent for each.
    if (gPolyPoints < points) {
      std::fprintf(stderr, "%s: %ld points sent for %ld\n", name, gPolyPoints, points);
      ++failed;
    }
    std::printf("%-8s %ld points: ours min %.3f s, median %.3f s", name, points, o.low(), o.median());
    if (!peer.runs.empty())
      std::printf("; gnuplot min %.3f s, median %.3f s; ratio %.2f (min), %.2f (median)\n", peer.low(),
                  peer.median(), o.low() / peer.low(), o.median() / peer.median());
    else
      std::printf("; gnuplot not counted\n");
  }
  fs::remove_all(d);
  return failed ? 1 : 0;
}
