// What the chart tests read back from the recording CGI table: paths (the
// points between a figure's begin and end, and how it ended), free polylines
// of two points, rectangles and texts with their alignment; a block of numbers
// with holes for missing values; and a break poll that answers late.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cgirec_support.h"
#include "graph/chart2d.h"
#include "graph/data.h"
#include "ss/core/sheet.h"
#include "tests/ss/ss_support.h"

namespace chartrec {
struct Pt {
  long long x, y;
  bool operator==(const Pt&) const = default;
};
struct Figure {
  std::vector<Pt> points;
  long long how = -1;  // 0 stroked, 1 closed
};
struct Seg {
  Pt a, b;
};
struct Box {
  long long x0, y0, x1, y1;
};
struct Label {
  Pt at;
  long long h, v;  // alignment sent before it
  std::string text;
};

inline std::vector<Figure> figures(const CgiRecorder& rec) {
  std::vector<Figure> out;
  bool open = false;
  for (const CgiCall& c : rec.calls) {
    if (c.slot == REC_FIGURE_BEGIN) {
      out.push_back(Figure{});
      open = true;
    } else if (c.slot == REC_FIGURE_END && open) {
      out.back().how = c.args.empty() ? -1 : c.args[0];
      open = false;
    } else if (c.slot == REC_POLYLINE && open) {
      for (size_t i = 1; i + 1 < c.args.size(); i += 2) out.back().points.push_back(Pt{c.args[i], c.args[i + 1]});
    }
  }
  return out;
}

// Two-point polylines outside figures.
inline std::vector<Seg> segments(const CgiRecorder& rec) {
  std::vector<Seg> out;
  bool open = false;
  for (const CgiCall& c : rec.calls) {
    if (c.slot == REC_FIGURE_BEGIN) open = true;
    if (c.slot == REC_FIGURE_END) open = false;
    if (c.slot == REC_POLYLINE && !open && c.args.size() == 5 && c.args[0] == 2)
      out.push_back(Seg{Pt{c.args[1], c.args[2]}, Pt{c.args[3], c.args[4]}});
  }
  return out;
}

inline std::vector<Box> boxes(const CgiRecorder& rec) {
  std::vector<Box> out;
  for (const CgiCall& c : rec.of(REC_RECTANGLE)) out.push_back(Box{c.args[0], c.args[1], c.args[2], c.args[3]});
  return out;
}

inline std::vector<Label> labels(const CgiRecorder& rec) {
  std::vector<Label> out;
  long long h = 0, v = 0;
  for (const CgiCall& c : rec.calls) {
    if (c.slot == REC_ALIGN) h = c.args[0], v = c.args[1];
    if (c.slot == REC_TEXT) out.push_back(Label{Pt{c.args[0], c.args[1]}, h, v, c.text});
  }
  return out;
}

// Numbers at R1C1 of a new current worksheet, NAN leaving a cell empty; the
// record's data block covers them.
inline void sheetBlock(GraphRec* g, const std::vector<std::vector<double>>& rows) {
  // A worksheet of its own, so no cell of an earlier block fills a hole.
  static int made;
  ssCurSheet = ssTestSheet(("block" + std::to_string(++made)).c_str());
  int cols = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    cols = std::max(cols, static_cast<int>(rows[r].size()));
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (!std::isnan(rows[r][c]))
        ssCellStore(ssCurSheet, static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c], nullptr, SK_NUMBER, 0, 0);
  }
  g->dataBlock = GrafRange{GRAF_RANGE_CELLS, nullptr, 0, 0, static_cast<int16_t>(cols - 1),
                           static_cast<int16_t>(rows.size() - 1)};
  g->dataBody = g->dataBlock;
  g->seriesMode = 0;
}

inline GrafRange column(int c, int rows) {
  return GrafRange{GRAF_RANGE_CELLS, nullptr, static_cast<int16_t>(c), 0, static_cast<int16_t>(c),
                   static_cast<int16_t>(rows - 1)};
}

// A break poll: 0 for the first `quiet` polls, then 1 (a key pending is
// reported one poll late).
inline int gPolls, gQuiet = 1 << 30;
inline int latePoll() { return gPolls++ >= gQuiet; }
}  // namespace chartrec
