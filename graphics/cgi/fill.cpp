// Filled areas on the device: rectangles, the fill attributes handed to the
// driver, and slot 69, the device polygon fill: a single contour goes to the
// driver's own polygon, anything else through an edge table scanned row by
// row (even-odd rule, one gd_span per run, clipped to the device clip), and
// short lists to polyFill. Edge records come in blocks of 64 recycled through
// a free list and the bucket table keeps its capacity, so a fill allocates
// nothing once they are large enough. The filler's memory is process-wide,
// not a session's: init only empties it, release gives it back.
#include <algorithm>
#include <cstdlib>

#include "core/mem.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"

namespace {
// One non-horizontal polygon edge.
struct CgiEdge {
  CgiEdge* next;
  int16_t x, y;    // upper end; the edge leaves the active list after row y
  int32_t dx, dy;  // upper minus lower end (a device difference needs 17 bits)
  int32_t half_dy;
  int32_t cur;     // x on the current row
  // On row r the edge lies x + ((r - y) dx +- half_dy) / dy from its upper
  // end, rounded: that is x -+ q with q the quotient of half_dy + (y - r)|dx|
  // by dy, stepped down by |dx| a row as quotient and remainder, so a row
  // needs no division.
  int32_t q, rem, step_q, step_rem;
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

namespace {
// A record from the free list, growing the pool by one block when it is
// empty; null when the block cannot be had.
CgiEdge* cgiEdgeTake() {
  if (!cgiEdgeFree) {
    CgiEdgeBlock* b = static_cast<CgiEdgeBlock*>(memAlloc(sizeof(CgiEdgeBlock)));
    if (!b) return nullptr;
    b->next = cgiEdgeBlocks;
    cgiEdgeBlocks = b;
    for (CgiEdge& e : b->edges) {
      e.next = cgiEdgeFree;
      cgiEdgeFree = &e;
    }
  }
  CgiEdge* e = cgiEdgeFree;
  cgiEdgeFree = e->next;
  return e;
}

void cgiEdgeGive(CgiEdge* e) {
  e->next = cgiEdgeFree;
  cgiEdgeFree = e;
}

// One build of the edge table. Pass 0 finds the rows the edges start on and
// draws the horizontal edges and two-point contours at once; pass 1 files
// one record per edge in the bucket of its starting row.
struct CgiEdgeBuild {
  int pass;
  int16_t clip[4];  // device clip x0, y0, x1, y1
  void* work;       // the caller's work area, for polyFill
  bool failed;
};

// The edge from a to b, with p the point before a and q the point after b.
void cgiEdgeAdd(CgiEdgeBuild& b, GdPoint a, GdPoint e, GdPoint p, GdPoint q) {
  const int16_t* c = b.clip;
  if (a.y == e.y) {
    // A horizontal edge is drawn at once, unless both neighbours lie below
    // it: the rows under a top edge are the side edges' to fill.
    if (b.pass != 0 || (p.y < a.y && q.y < a.y)) return;
    if (a.y < c[1] || a.y > c[3]) return;
    int x0 = std::min(a.x, e.x), x1 = std::max(a.x, e.x);
    if (x1 < c[0] || x0 > c[2]) return;
    gdCurrent->gd_span(a.y, std::max<int>(x0, c[0]), std::min<int>(x1, c[2]));
    return;
  }
  // The lower end's row counts when the outline turns there (the neighbour
  // on its side lies above); where the outline passes straight through, the
  // edge below already has that row and this one starts a row higher.
  bool aLower = a.y < e.y;
  GdPoint lo = aLower ? a : e, hi = aLower ? e : a, side = aLower ? p : q;
  int start = side.y > lo.y ? lo.y : lo.y + 1;
  if (start > c[3] || hi.y < c[1]) return;
  if (start < c[1]) start = c[1];
  if (b.pass == 0) {
    cgiRowLow = std::min(cgiRowLow, start);
    cgiRowHigh = std::max(cgiRowHigh, start);
    return;
  }
  CgiEdge* r = cgiEdgeTake();
  if (!r) {
    b.failed = true;
    return;
  }
  r->x = hi.x;
  r->y = hi.y;
  r->dx = hi.x - lo.x;
  r->dy = hi.y - lo.y;
  r->half_dy = r->dy / 2;
  CgiEdge*& head = cgiBuckets[start - cgiRowLow];
  r->next = head;
  head = r;
}

// Adds the edges of one contour of m points (more than two), each with the
// points on both sides of it; two-point contours go to polyFill on pass 0.
void cgiEdgeContour(CgiEdgeBuild& b, const GdPoint* c, int m) {
  if (m == 2) {
    if (b.pass == 0) {
      GdPoint two[3] = {c[0], c[1], {GD_BREAK, 0}};
      polyFill(3, two, b.work);
    }
    return;
  }
  if (m < 3) return;
  for (int k = 3; k < m && !b.failed; ++k) cgiEdgeAdd(b, c[k - 2], c[k - 1], c[k - 3], c[k]);
  cgiEdgeAdd(b, c[m - 2], c[m - 1], c[m - 3], c[0]);
  cgiEdgeAdd(b, c[m - 1], c[0], c[m - 2], c[1]);
  cgiEdgeAdd(b, c[0], c[1], c[m - 1], c[2]);
}

// Builds the edge table of the list in two passes. The last entry ends the
// last contour whether or not it is a break mark. false when its memory
// cannot be had: the filler's memory is then given back.
bool cgiEdgeTableBuild(int n, const GdPoint* P, void* work) {
  const CgiState* s = cgiCurrent;
  CgiEdgeBuild b{0, {s->cs_dclip[0], s->cs_dclip[1], s->cs_dclip[2], s->cs_dclip[3]}, work, false};
  cgiRowLow = 0x7FFF;
  cgiRowHigh = -0x7FFF;
  for (b.pass = 0; b.pass < 2; ++b.pass) {
    if (b.pass == 1) {
      if (cgiRowLow == 0x7FFF) return true;  // nothing starts inside the clip
      int32_t rows = cgiRowHigh - cgiRowLow + 1;
      if (rows > cgiBucketCap) {
        memFree(&cgiBuckets);
        cgiBucketCap = 0;
        cgiBuckets = static_cast<CgiEdge**>(memAlloc(sizeof(CgiEdge*) * static_cast<size_t>(rows)));
        if (!cgiBuckets) {
          cgiFillRelease();
          return false;
        }
        cgiBucketCap = rows;
      }
      std::fill(cgiBuckets, cgiBuckets + rows, nullptr);
    }
    int first = 0;
    for (int i = 0; i < n; ++i) {
      if (P[i].x != GD_BREAK && i != n - 1) continue;
      cgiEdgeContour(b, P + first, i - first);
      if (b.failed) {
        cgiFillRelease();
        return false;
      }
      first = i + 1;
    }
  }
  return true;
}

// Scans the table from its lowest starting row up to the clip's top row:
// each row's new edges join the active list, the list is sorted by the
// edges' x on the row, and each pair from the left bounds one run.
void cgiEdgeScan() {
  const CgiState* s = cgiCurrent;
  const GdDriver* d = gdCurrent;
  const int left = s->cs_dclip[0], right = s->cs_dclip[2], top = s->cs_dclip[3];
  if (cgiRowLow == 0x7FFF) return;
  CgiEdge* active = nullptr;
  for (int row = cgiRowLow; row <= top; ++row) {
    if (row <= cgiRowHigh) {
      CgiEdge*& head = cgiBuckets[row - cgiRowLow];
      if (head) {
        // New edges go in front (the sort below puts them in place).
        CgiEdge* e = head;
        for (;; e = e->next) {
          int64_t adx = std::abs(e->dx), m = e->half_dy + static_cast<int64_t>(e->y - row) * adx;
          e->q = static_cast<int32_t>(m / e->dy);
          e->rem = static_cast<int32_t>(m % e->dy);
          e->step_q = static_cast<int32_t>(adx / e->dy);
          e->step_rem = static_cast<int32_t>(adx % e->dy);
          if (!e->next) break;
        }
        e->next = active;
        active = head;
        head = nullptr;
      }
    }
    if (!active) {
      if (row > cgiRowHigh) break;
      continue;
    }
    // Each edge's x on this row, sorted by insertion as it is found: the
    // order changes little from one row to the next, so an edge mostly goes
    // at the end, which is tried first.
    CgiEdge* sorted = nullptr;
    CgiEdge** end = &sorted;
    CgiEdge* last = nullptr;
    for (CgiEdge* e = active; e;) {
      CgiEdge* next = e->next;
      e->cur = e->dx > 0 ? e->x - e->q : e->x + e->q;
      e->q -= e->step_q;
      e->rem -= e->step_rem;
      if (e->rem < 0) {
        e->rem += e->dy;
        --e->q;
      }
      if (!last || last->cur <= e->cur) {
        e->next = nullptr;
        *end = e;
        end = &e->next;
        last = e;
      } else {
        CgiEdge** at = &sorted;
        while ((*at)->cur <= e->cur) at = &(*at)->next;
        e->next = *at;
        *at = e;
      }
      e = next;
    }
    active = sorted;
    // Each pair from the left bounds one run; edges whose upper end is this
    // row leave the list.
    for (CgiEdge** at = &active; *at;) {
      CgiEdge* a = *at;
      CgiEdge* b = a->next;
      if (b && a->cur <= right && b->cur >= left) d->gd_span(row, std::max(a->cur, left), std::min(b->cur, right));
      if (a->y == row) {
        *at = b;
        cgiEdgeGive(a);
      } else {
        at = &a->next;
      }
      if (!b) break;
      if (b->y == row) {
        *at = b->next;
        cgiEdgeGive(b);
      } else {
        at = &b->next;
      }
    }
  }
  while (active) {
    CgiEdge* next = active->next;
    cgiEdgeGive(active);
    active = next;
  }
}

// The one break mark of a single-contour list is its last entry.
bool cgiSingleContour(int n, const GdPoint* P) {
  if (P[n - 1].x != GD_BREAK) return false;
  for (int i = 0; i < n - 1; ++i)
    if (P[i].x == GD_BREAK) return false;
  return true;
}
}  // namespace

int cgiFillDevicePolygon(int count, GdPoint* points, void* work) {
  if (!cgiCurrent) return 0;
  if (count <= 0 || !points || cgiCurrent->cs_clip_empty) return 1;
  const GdDriver* d = gdCurrent;
  if (d->gd_polygon && cgiSingleContour(count, points)) return d->gd_polygon(count - 1, points);
  if (!d->gd_span) return 0;
  if (count >= 4 && cgiEdgeTableBuild(count, points, work)) {
    cgiEdgeScan();
    return 1;
  }
  polyFill(count, points, work);
  return 1;
}
