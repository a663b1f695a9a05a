// The graph benchmarks' own side: a graph record drawn by the engine into a
// CGM file, in-process from the engine's start to the closed file, with the
// device's polylines counted on the way. Include after bench_sheet.h.
#pragma once
#include <cstdlib>
#include <string>

#include "graph/engine.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/state.h"

namespace {

long gPolylines, gPolyPoints;
int (*gPolylineNext)(int, const CgiPoint*);
int countPolyline(int n, const CgiPoint* p) {
  ++gPolylines;
  gPolyPoints += n;
  return gPolylineNext(n, p);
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
