// A smoothed surface written as a metafile, beside gnuplot on the same grid:
//
//   ours     a 100 x 100 grid of heights from the cells of a worksheet
//            (filled untimed), type 20 with smoothing 4 (16 sub-cells a
//            cell), height bands on the surface, mesh, box and side walls,
//            through the graph engine into a CGM file, in-process from the
//            engine's start to the closed file
//   gnuplot  (gnuplot-nox) `set pm3d interpolate 4,4 depthorder` and
//            `splot 'grid.dat' matrix with pm3d` into a CGM file from a
//            data file of the same values, the whole process
//
// Both sides must write a picture: a side whose file is missing or empty is
// not counted, and ours must have drawn cells. Minimum and median of five
// runs, the device calls of one chart; the goal is a ratio of at most 1.0.
//
//   build-bench/bench/bench_surface
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_sheet.h"
#include "bench_graphcgm.h"
#include "core/reslib.h"
#include "graph/surface.h"

namespace {
double heightAt(int r, int c) { return 50 + 30 * std::sin(r * 0.13) * std::cos(c * 0.09) + 15 * std::sin((r + c) * 0.05); }

bool gridCells(SheetRec* s, int n, const std::string& dat) {
  std::ofstream out(dat);
  if (!out) return false;
  out.precision(17);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const double v = heightAt(r, c);
      ssCellStore(s, r + 1, c + 1, v, nullptr, SK_NUMBER, 0, 0);
      out << (c ? " " : "") << v;
    }
    out << '\n';
  }
  return static_cast<bool>(out);
}

long gCells;
void countCell(const GrafPoint3D*) { ++gCells; }

double ours(int n, const std::string& path) {
  GraphRec g;
  graphPairsRecord(&g, GRAF_TYPE_SURFACE, 1, n);
  g.dataBlock = GrafRange{GRAF_RANGE_CELLS, nullptr, 0, 0, static_cast<int16_t>(n - 1), static_cast<int16_t>(n - 1)};
  g.dataBody = g.dataBlock;
  g.view = GrafView{30, 30, 50, 50, 2000};
  g.boxWidthPct = g.boxDepthPct = 100;
  g.surfaceFill = GrafFillSpec{0x0100C000, 0};
  g.shadeColour = GrafFillSpec{0x01000000, 0x80FFFFFF};
  g.baseLine = g.meshLine = GrafLineSpec{0x01000000, 0, 5};
  g.surfaceFlags = 1 | 2 | 4 | 8;
  g.surfaceFlags2 = 1;
  g.surfaceSmoothing = 4;
  g.axes[GRAF_AXIS_Y].majorCount = 10;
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
  const int n = benchSize(100, 6), runs = benchSize(5, 1);
  fs::path d = fs::temp_directory_path() / ("korve_surface_" + std::to_string(getpid()));
  fs::create_directories(d);
  const std::string dir = d.string();
  SheetRec* s = ssSheetNew("bench", "bench.ws");
  if (!s) return 1;
  ssCurSheet = s;
  ssGraphCellsInstall();  // the graph engine reads the sheet as in the program
  s->autoRecalc = 0;
  if (!gridCells(s, n, dir + "/grid.dat")) return 1;
  Times peer;
  if (onPath("gnuplot")) {
    const std::string cmd =
        "gnuplot -e \"set terminal cgm; set output 'peer.cgm'; set pm3d interpolate 4,4 depthorder; "
        "splot 'grid.dat' matrix with pm3d\"";
    for (int run = 0; run < runs; ++run) {
      double t = timed(dir, cmd, "peer.cgm");
      if (t < 0) {
        peer.runs.clear();
        break;
      }
      peer.runs.push_back(t);
    }
  }
  Times o;
  long calls = 0;
  grafSurfaceCellSeen = countCell;
  for (int run = 0; run < runs; ++run) {
    gCells = 0;
    gPolylines = 0;
    double t = ours(n, dir + "/ours.cgm");
    if (t < 0 || gCells == 0) {
      std::fprintf(stderr, "our metafile was not written\n");
      return 1;
    }
    calls = gPolylines;
    o.runs.push_back(t);
  }
  grafSurfaceCellSeen = nullptr;
  const long want = static_cast<long>(n - 1) * (n - 1) * 16;
  std::printf("surface %dx%d, %ld sub-cells (%ld wanted), %ld polylines: ours min %.3f s, median %.3f s", n, n,
              gCells, want, calls, o.low(), o.median());
  if (!peer.runs.empty())
    std::printf("; gnuplot min %.3f s, median %.3f s; ratio %.2f (min), %.2f (median)\n", peer.low(), peer.median(),
                o.low() / peer.low(), o.median() / peer.median());
  else
    std::printf("; gnuplot not counted\n");
  fs::remove_all(d);
  return gCells == want ? 0 : 1;
}
