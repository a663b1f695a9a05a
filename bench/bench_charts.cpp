// XY charts written as metafiles, beside gnuplot on the same points:
//
//   lines    an XY line chart of 99,990 points (ten series of 9,999, the
//            worksheet's rows) from the cells of a worksheet (filled
//            untimed) through the graph engine into a CGM file, in-process
//            from the engine's start to the closed file; gnuplot (gnuplot-nox)
//            plotting the same points from a data file `with lines` into a
//            CGM file (`set terminal cgm`), the whole process
//   points   the same as a scatter chart, gnuplot `with points`
//
// Both sides must write a picture: a side whose file is missing or empty is
// not counted, and ours must have sent every point to the device. Minimum and
// median of the runs (five for lines, three for points); the goal is a ratio
// of at most 1.0 for each. Also printed: the device's polyline calls per
// point.
//
//   build-bench/bench/bench_charts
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
const int kSeries = 10;


// The worksheet's points: series s in columns 2s+1 (X) and 2s+2 (Y); the
// same points in gnuplot's data file, a blank line between series.
bool chartPoints(SheetRec* s, int rows, const std::string& dat) {
  std::ofstream out(dat);
  if (!out) return false;
  uint32_t x = 0x9E3779B9u;
  for (int k = 0; k < kSeries; ++k) {
    for (int r = 1; r <= rows; ++r) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      double px = r + k * 0.1, py = static_cast<double>(x % 100000) / 100.0 + 200.0 * k;
      ssCellStore(s, r, 2 * k + 1, px, nullptr, SK_NUMBER, 0, 0);
      ssCellStore(s, r, 2 * k + 2, py, nullptr, SK_NUMBER, 0, 0);
      out << px << ' ' << py << '\n';
    }
    out << '\n';
  }
  return static_cast<bool>(out);
}

// A graph of the type over the points, with axis lines and tick labels.
void chartRecord(GraphRec* g, int type, int rows) {
  graphPairsRecord(g, type, kSeries, rows);
  for (GrafAxis& a : g->axes) {
    a.tickStyle = 3;
    a.tickLength = 100;
  }
  for (int k = 0; k < kSeries; ++k) {
    g->series[k].markerSize = 60;
    g->series[k].markerWidth = 5;
  }
}

// Our side: the graph written into path; its time, or -1 on failure.
double ours(int type, int rows, const std::string& path) {
  GraphRec g;
  chartRecord(&g, type, rows);
  return graphToCgm(&g, path);
}

void report(const char* name, const Times& o, const Times& p, long points) {
  std::printf("%-7s ours min %.3f s, median %.3f s", name, o.low(), o.median());
  if (!p.runs.empty()) {
    std::printf("; gnuplot min %.3f s, median %.3f s; ratio %.2f (min), %.2f (median)", p.low(), p.median(),
                o.low() / p.low(), o.median() / p.median());
  } else {
    std::printf("; gnuplot not counted");
  }
  std::printf("; %.2f polyline calls a point\n", static_cast<double>(gPolylines) / points);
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
  const int rows = benchSize(9999, 50);
  const long points = static_cast<long>(rows) * kSeries;
  fs::path d = fs::temp_directory_path() / ("korve_charts_" + std::to_string(getpid()));
  fs::create_directories(d);
  const std::string dir = d.string();
  SheetRec* s = ssSheetNew("bench", "bench.ws");
  if (!s) return 1;
  ssCurSheet = s;
  ssGraphCellsInstall();  // the graph engine reads the sheet as in the program
  s->autoRecalc = 0;
  if (!chartPoints(s, rows, dir + "/pts.dat")) return 1;
  const bool gnuplot = onPath("gnuplot");
  const struct {
    const char* name;
    int type, runs;
    const char* with;
  } cases[] = {{"lines", GRAF_TYPE_XY_LINE, benchSize(5, 1), "lines"},
               {"points", GRAF_TYPE_XY, benchSize(3, 1), "points"}};
  int failed = 0;
  for (const auto& c : cases) {
    Times o, p;
    for (int run = 0; run < c.runs; ++run) {
      gPolylines = gPolyPoints = 0;
      double t = ours(c.type, rows, dir + "/ours.cgm");
      if (t < 0) {
        std::fprintf(stderr, "%s: our metafile was not written\n", c.name);
        return 1;
      }
      o.runs.push_back(t);
    }
    // Every point reached the device: at least one point sent for each.
    if (gPolyPoints < points) {
      std::fprintf(stderr, "%s: %ld points sent for %ld\n", c.name, gPolyPoints, points);
      ++failed;
    }
    if (gnuplot) {
      std::string cmd = "gnuplot -e \"set terminal cgm; set output 'peer.cgm'; plot 'pts.dat' with " +
                        std::string(c.with) + "\"";
      for (int run = 0; run < c.runs; ++run) {
        double t = timed(dir, cmd, "peer.cgm");
        if (t < 0) {
          p.runs.clear();
          break;
        }
        p.runs.push_back(t);
      }
    }
    report(c.name, o, p, points);
  }
  fs::remove_all(d);
  return failed ? 1 : 0;
}
