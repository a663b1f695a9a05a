// Filled rectangles on the device, the fill attributes handed to the driver,
// and the memory of the scan-line polygon filler: edge records in blocks of 64
// recycled through a free list, and a bucket table kept with its capacity
// between fills. The filler's memory is process-wide, not a session's: init
// only empties it, release gives it back (sessions and buffer retries).
#include <algorithm>

#include "core/mem.h"
#include "graphics/cgi/cgi.h"

namespace {
// One non-horizontal polygon edge.
struct CgiEdge {
  CgiEdge* next;
  int16_t x, y;    // upper end; the edge leaves the active list after row y
  int16_t dx, dy;  // upper minus lower end
  int32_t half_dy;
  int32_t cur;     // x on the current row
};
enum : int { CGI_EDGE_BLOCK = 64 };
struct CgiEdgeBlock {
  CgiEdgeBlock* next;
  CgiEdge edges[CGI_EDGE_BLOCK];
};

CgiEdgeBlock* cgiEdgeBlocks;  // every block, chained
CgiEdge* cgiEdgeFree;         // records not in use
CgiEdge** cgiBuckets;         // one list head per starting row
int32_t cgiBucketCap;
int32_t cgiRowLow = 0x7FFF, cgiRowHigh = -0x7FFF;
}  // namespace

int cgiFillInit() {
  cgiEdgeFree = nullptr;
  for (CgiEdgeBlock* b = cgiEdgeBlocks; b; b = b->next)
    for (CgiEdge& e : b->edges) {
      e.next = cgiEdgeFree;
      cgiEdgeFree = &e;
    }
  std::fill(cgiBuckets, cgiBuckets + cgiBucketCap, nullptr);
  cgiRowLow = 0x7FFF;
  cgiRowHigh = -0x7FFF;
  return 1;
}

int cgiFillRelease() {
  while (cgiEdgeBlocks) {
    CgiEdgeBlock* next = cgiEdgeBlocks->next;
    memFree(&cgiEdgeBlocks);
    cgiEdgeBlocks = next;
  }
  memFree(&cgiBuckets);
  cgiBucketCap = 0;
  return cgiFillInit();
}

void cgiFillAttributesApply() {
  const CgiState* s = cgiCurrent;
  const GdDriver* d = gdCurrent;
  if (!s) return;
  d->gd_set_fill_style(s->cs_interior);
  cgiApplyColour(d->gd_set_fill_colour, s->cs_fill_colour);
  if (s->cs_interior == 2) d->gd_set_fill_index(s->cs_pattern);
  else if (s->cs_interior == 3) d->gd_set_fill_index(s->cs_hatch);
}

int cgiFillRect(const CgiRect* rect, int use) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  if (s->cs_clip_empty) return 1;
  const GdDriver* d = gdCurrent;
  int x0 = s->cs_dclip[0], y0 = s->cs_dclip[1], x1 = s->cs_dclip[2], y1 = s->cs_dclip[3];
  if (use && rect) {
    // Lower-left and upper-right device corners: rectangles that share an
    // edge neither overlap nor leave a gap.
    CgiRect r = *rect;
    cgiRectNormalize(&r);
    CgiPoint lo{r.x0, r.y0}, hi{r.x1, r.y1};
    GdPoint a{}, b{};
    cgiLowerCorner(&lo, &a);
    cgiUpperCorner(&hi, &b);
    x0 = std::max<int>(std::min(a.x, b.x), x0);
    y0 = std::max<int>(std::min(a.y, b.y), y0);
    x1 = std::min<int>(std::max(a.x, b.x), x1);
    y1 = std::min<int>(std::max(a.y, b.y), y1);
    if (x1 < x0 || y1 < y0) return 1;
    cgiFillAttributesApply();
  } else {
    d->gd_set_fill_style(1);
    cgiApplyColour(d->gd_set_fill_colour, cgiBackgroundPacked);
  }
  if (d->gd_fill_rect) {
    d->gd_fill_rect(x0, y0, x1, y1);
  } else if (d->gd_span) {
    for (int y = y0; y <= y1; ++y) d->gd_span(y, x0, x1);
  } else if (cgiLive.cgiFillDevicePolygon) {
    GdPoint corners[5] = {{static_cast<int16_t>(x0), static_cast<int16_t>(y0)},
                          {static_cast<int16_t>(x1), static_cast<int16_t>(y0)},
                          {static_cast<int16_t>(x1), static_cast<int16_t>(y1)},
                          {static_cast<int16_t>(x0), static_cast<int16_t>(y1)},
                          {GD_BREAK, 0}};
    int16_t work[2 * 5];  // one crossing per point
    cgiLive.cgiFillDevicePolygon(5, corners, work);
  }
  return 1;
}
