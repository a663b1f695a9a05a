// Small helpers that several of the graph drawers share: device numbers held
// to 16 bits, points and rectangle sizes, the break check, series counts and
// line and fill styles.
#pragma once
#include <algorithm>
#include <cstdint>

#include "graph/draw.h"
#include "graph/graph.h"
#include "graphics/cgi/cgi.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

// Rectangles narrower or lower than this draw nothing.
constexpr int kSmallest = 720;

inline int16_t s16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
inline GraphPoint pt(int x, int y) { return GraphPoint{s16(y), s16(x)}; }
// A point whose coordinates already fit.
inline GraphPoint rawPt(int x, int y) { return GraphPoint{static_cast<int16_t>(y), static_cast<int16_t>(x)}; }
inline int width(const GraphRect& r) { return r.right - r.left; }
inline int height(const GraphRect& r) { return r.top - r.bottom; }
inline bool small(const GraphRect& r) { return width(r) < kSmallest || height(r) < kSmallest; }

inline GrafDriver& D() { return grafDrv; }
inline bool interrupted() { return cgiLive.cgiCheckBreak && cgiLive.cgiCheckBreak(); }

inline int seriesTotal(const GraphRec* g) { return g->series ? std::min<int>(g->seriesCount, g->seriesCap) : 0; }
inline bool boxShown(const GrafBox& b) { return (b.fillColour >> 24) != 0 || (b.fillBack >> 24) != 0; }
inline bool hasStyle(const GrafLineSpec& l) { return (l.colour >> 24) != 0; }
inline void setLine(const GrafLineSpec& l) { grafSetLine(l.colour, l.second, l.width); }
inline bool valueLike(const GrafAxis& a) { return a.axisKind == GRAF_AXIS_VALUE || a.manualScale; }

}  // namespace
