// Random chart pictures of the printing benchmarks: polygons of 3 to 5
// corners and lines in a box, drawn with a fixed start value, and their CGM
// file written through the metafile device (the picture the printers read).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "platform/gd.h"

struct BenchLcg {
  uint32_t s;
  int next(int n) {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
  }
};

struct BenchShape {
  bool line;
  std::vector<CgiPoint> points;
};

// n elements in a box of w x h dots, every other one a line of up to `reach`
// dots, the others polygons within `corner` dots; start fixes the drawing.
inline std::vector<BenchShape> benchShapes(int n, int w, int h, int reach, int corner, uint32_t start) {
  std::vector<BenchShape> shapes;
  BenchLcg r{start};
  for (int i = 0; i < n; ++i) {
    BenchShape s;
    s.line = i % 2 == 1;
    const int x = r.next(w - reach - 20) + 10, y = r.next(h - reach - 20) + 10;
    if (s.line) {
      s.points = {{x, y}, {x + r.next(reach), y + r.next(reach)}};
    } else {
      const int k = 3 + r.next(3);
      for (int j = 0; j < k; ++j) s.points.push_back({x + r.next(corner), y + r.next(corner)});
    }
    shapes.push_back(s);
  }
  return shapes;
}

// The shapes in black as a CGM file of extent w x h; false when it could not be written.
inline bool benchWriteCgm(const std::vector<BenchShape>& shapes, int w, int h, const std::string& path) {
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{0, 0, w - 1, h - 1, 255, 255, 255, 1, 0, path.c_str()};
  int ok = 0;
  if (cgiLive.cgiDeviceOpen(&rec)) {
    if (cgiLive.cgiOpen()) {
      cgiLive.cgiBeginBody(0);
      CgiRect e{0, 0, w - 1, h - 1};
      cgiLive.cgiVdcExtent(&e, 0, 0);
      const ColourRec black{0, 0, 0, 0, 0};
      cgiLive.cgiFillColour(&black);
      cgiLive.cgiLineColour(&black);
      cgiLive.cgiInteriorStyle(1);
      for (const BenchShape& s : shapes) {
        if (s.line) cgiLive.cgiPolyline(2, s.points.data());
        else cgiLive.cgiPolygon(static_cast<int>(s.points.size()), s.points.data());
      }
      cgiLive.cgiClose();
    }
    ok = cgiLive.cgiDeviceClose();
  }
  cgiLive.cgiDeviceClose = nullptr;
  cgiLive.cgiDeviceOpen = nullptr;
  cgiLoadHandlers();
  gdCurrent = &gdIdle;
  return ok != 0;
}
