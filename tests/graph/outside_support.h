// Graph pictures checked from outside: a metafile written through the
// metafile writer is converted to PDF by LibreOffice and rendered by
// pdftoppm; the rendering's ink bounds (four corner squares the test draws)
// give the scale from picture units to pixels, and a box of the picture can
// be asked how much ink it holds.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graph/graph.h"

// 1 when the tool is on the path.
bool grafOutsideHave(const char* tool);
// Both converters are there.
bool grafOutsideReady();

// Writes a picture of w x h units to path through the metafile writer:
// draw runs inside the open picture, after the session's start. 1 on success.
int grafOutsideWrite(const std::string& path, int w, int h, const std::function<void()>& draw);
// Four black squares of 100 units in the corners of w x h.
void grafOutsideCorners(int w, int h);
// A graph record drawn by the engine (start, layout, draw, end) into a w x h
// picture with the corner squares; the layout's and the drawing's answers
// into *layout and *draw. 1 when the picture was written.
int grafOutsideWriteGraph(const std::string& path, GraphRec* g, int w, int h, int* layout, int* draw);

struct GrafOutsidePicture {
  int w = 0, h = 0;  // pixels
  std::vector<uint8_t> px;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the bounds of all ink
  int unitsW = 1, unitsH = 1;            // the picture's size in units
  bool ink(int x, int y) const;
  // Inked pixels inside a box of picture units.
  int inkIn(const GraphRect& box) const;
};
// Converts the metafile in folder dir (its name ends in ".cgm") and reads the
// rendering; an empty text on success, else what went wrong.
std::string grafOutsideRender(const std::string& dir, const std::string& name, int unitsW, int unitsH,
                              GrafOutsidePicture* out);
// The same in two steps, for several metafiles of one folder: one LibreOffice
// run converts them all (its start costs more than a conversion), then each
// rendering is read.
std::string grafOutsideConvert(const std::string& dir, const std::vector<std::string>& names);
std::string grafOutsideRead(const std::string& dir, const std::string& name, int unitsW, int unitsH,
                            GrafOutsidePicture* out);
