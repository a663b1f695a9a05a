// A recording CGI table for the graph tests: while a CgiRecorder lives, every
// slot of the live table logs its call (slot number, arguments, text) and
// answers as the test sets: 1 by default, the font metrics and text widths
// from the recorder's fields, or the real handler for slots passed through.
// The live table is put back when the recorder goes. It also makes sure the
// sine table is loaded from the built resource file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/cgi/cgi.h"

struct CgiCall {
  int slot;
  std::vector<long long> args;
  std::string text;  // the characters of a counted string, escapes included
};

class CgiRecorder {
 public:
  CgiRecorder();
  ~CgiRecorder();
  CgiRecorder(const CgiRecorder&) = delete;
  CgiRecorder& operator=(const CgiRecorder&) = delete;

  std::vector<CgiCall> calls;
  int answer[CGI_SLOTS];        // the answer of each slot (1 unless set)
  bool passThrough[CGI_SLOTS];  // call the handler that was live before
  int fontHeight = 240, fontDescent = 60, fontAscent = 300;
  std::function<int(const std::string&)> width;  // slot 5; 100 a byte unless set

  // Calls of one slot, and how many there were.
  std::vector<CgiCall> of(int slot) const;
  int count(int slot) const;
  // Slot numbers of the calls in order.
  std::vector<int> slots() const;
  void clear() { calls.clear(); }

  CgiOpTable saved;
};

// Slot numbers the graph tests read.
enum : int {
  REC_FONT_HEIGHT = 2, REC_DESCENT = 3, REC_ASCENT = 4, REC_WIDTH = 5, REC_TEXT_RUN = 6, REC_AUX = 8,
  REC_GROUP_BEGIN = 10, REC_FIGURE_BEGIN = 11, REC_CHAR_HEIGHT = 13, REC_ORIENT = 14, REC_OUTLINE = 15,
  REC_CLIP = 22, REC_GROUP_END = 23, REC_FIGURE_END = 25, REC_EDGE_COLOUR = 30, REC_EDGE_TYPE = 31,
  REC_EDGE_VISIBLE = 32, REC_EDGE_WIDTH = 33, REC_ELLIPSE = 35, REC_ARC = 36, REC_FILL_COLOUR = 37,
  REC_HATCH = 40, REC_INTERIOR = 42, REC_LINE_COLOUR = 43, REC_LINE_TYPE = 44, REC_LINE_WIDTH = 45,
  REC_POLYLINE = 51, REC_RECTANGLE = 56, REC_TEXT = 59, REC_ALIGN = 60, REC_TEXT_COLOUR = 61, REC_FONT = 62,
  REC_TEXT_ATTR = 63,
};
