// The graph benchmarks' own side: a graph record drawn by the engine into a
// CGM file, in-process from the engine's start to the closed file, with the
// device's polylines counted on the way. Include after bench_sheet.h.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

#include "graph/data.h"
#include "graph/engine.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/base/state.h"

namespace {

long gPolylines, gPolyPoints;
int (*gPolylineNext)(int, const CgiPoint*);
int countPolyline(int n, const CgiPoint* p) {
  ++gPolylines;
  gPolyPoints += n;
  return gPolylineNext(n, p);
}

// A graph of the type over series of cell pairs: series k takes columns 2k
// and 2k + 1 of rows 0 to rows - 1; axis lines, plain number labels, no
// legend, lines of width 10.
void graphPairsRecord(GraphRec* g, int type, int series, int rows) {
  std::memset(g, 0, sizeof *g);
  g->type = static_cast<int16_t>(type);
  g->outputRect = GraphRect{0, 0, 6000, 8000};
  g->legend.legendPos = 5;
  for (GrafAxis& a : g->axes) {
    a.axisLine = GrafLineSpec{0x01000000, 0, 10};
    a.labelMode = 2;
    a.logBase = 10.0;
    a.labelDecimals = -1;
  }
  g->dataBlock = GrafRange{GRAF_RANGE_CELLS, nullptr, 0, 0, static_cast<int16_t>(2 * series - 1),
                           static_cast<int16_t>(rows - 1)};
  g->dataBody = g->dataBlock;
  grafSeriesReserve(g, series);
  auto col = [&](int c) {
    return GrafRange{GRAF_RANGE_CELLS, nullptr, static_cast<int16_t>(c), 0, static_cast<int16_t>(c),
                     static_cast<int16_t>(rows - 1)};
  };
  for (int k = 0; k < series; ++k) {
    g->series[k].range1 = col(2 * k);
    g->series[k].range2 = col(2 * k + 1);
    g->series[k].lineWidth = 10;
  }
  g->seriesCount = static_cast<int16_t>(series);
  g->pointCount = static_cast<int16_t>(rows);
}

// g written into path; its time, or -1 when no picture was written. The
// record's series are freed.
double graphToCgm(GraphRec* g, const std::string& path) {
  int saved = SysSettings[SET_GRAPHICS];
  SysSettings[SET_GRAPHICS] |= GFX_DIRECT_METAFILE;
  auto a = Clock::now();
  cgiLoadHandlers();
  metDriverInstall();
  gPolylineNext = cgiLive.cgiPolyline;
  cgiLive.cgiPolyline = countPolyline;
  MetBeginRec rec{0, 0, 8000, 6000, 255, 255, 255, 1, 0, path.c_str()};
  int ok = 0;
  if (cgiLive.cgiDeviceOpen(&rec)) {
    if (cgiLive.cgiOpen()) {
      GraphRect out = g->outputRect;
      ok = grafMain(GRAF_MAIN_START, &out) && grafMain(GRAF_MAIN_LAYOUT, g) && grafMain(GRAF_MAIN_DRAW, g);
      grafMain(GRAF_MAIN_END, nullptr);
      cgiLive.cgiClose();
    }
    ok = cgiLive.cgiDeviceClose() && ok;
  }
  auto b = Clock::now();
  SysSettings[SET_GRAPHICS] = static_cast<int16_t>(saved);
  std::free(g->series);
  std::error_code ec;
  if (!ok || fs::file_size(path, ec) == 0 || ec) return -1;
  return seconds(a, b);
}

}  // namespace
