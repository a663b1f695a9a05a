// A recording graphics driver for the drawing tests: every slot call is kept
// with its arguments, and the blocks and answers it gives are the ones the
// test sets. A test may empty single slots of its table. Also the fixture the
// graphics tests share: the default handlers loaded, the recorder current,
// and every process-wide drawing state put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gd.h"

// Device points compare and print by their coordinates.
inline bool operator==(const GdPoint& a, const GdPoint& b) { return a.x == b.x && a.y == b.y; }
inline void PrintTo(const GdPoint& p, std::ostream* os) { *os << "(" << p.x << "," << p.y << ")"; }

struct GdCall {
  int slot;
  std::vector<int> args;
  bool operator==(const GdCall& o) const { return slot == o.slot && args == o.args; }
};

struct GdRecorder {
  GdDriver table;                              // the slots; empty some to test their absence
  std::vector<GdCall> calls;
  int16_t caps[GD_CAPS];
  int16_t colourCaps[GD_COLOUR_CAPS];
  int16_t description[GD_DESCRIPTION];
  std::vector<ColourRec> colours;              // the device colour table
  std::vector<std::vector<GdPoint>> polygons;  // the points of each gd_polygon call
  std::vector<std::string> texts;              // the text of each gd_text call
  int32_t pixel;                               // what gd_read_pixel answers
  int polygonResult;                           // what gd_polygon answers
  int textWidth;                               // what gd_text_width answers
  int metrics[3];                              // what gd_font_metrics gives
  int fontHandle;                              // what gd_font_open answers
};
extern GdRecorder gdRec;

// A direct 16-colour device (0, 0)-(639, 479) of 10000 x 7500, colour table
// the 16 reference colours, one unit a pixel; every slot filled; no calls.
void gdRecReset();
// Makes the recorder the current driver.
void gdRecInstall();
// The recorded calls to one slot, in order.
std::vector<GdCall> gdRecCalls(int slot);
// Forgets the calls made so far.
void gdRecClear();
// An indexed device of n colours (grey only: levels from black to white).
void gdRecIndexed(int n, bool grey);

// The pixels the recorded gd_span calls painted, by row.
std::map<int, std::set<int>> gdRecSpanPixels();
// The recorded gd_span calls as (row, first, last).
std::vector<std::vector<int>> gdRecSpans();

// Watches live slot 69: every list it receives (the break marks included) is
// kept in gdRecFills; with forward set the list is filled as before as well.
void gdRecFillWatch(bool forward);
extern std::vector<std::vector<GdPoint>> gdRecFills;

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens a session on the recorder with the VDC extent (0, 0)-(w - 1,
  // h - 1) on its 640 x 480 device (one to one by default) and forgets the
  // calls so far.
  void openSession(int w = 640, int h = 480);
};
