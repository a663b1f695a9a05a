// The wireframe chart: the surface chart drawn as an unfilled mesh. Each
// operation turns the graph into a surface with mesh lines on and filling
// off, runs the surface module and turns the graph back, so the stored flags
// are what the user set (the surface layout's own flag changes are undone;
// the box and side-wall requests it consumes stay cleared). A mesh line of
// width 0, which the drawing driver would not show, is drawn at the thinnest
// width, so that a wireframe always shows its mesh.
#include "graph/surface.h"

namespace {
int16_t asSurface(GraphRec* g, int op) {
  const uint16_t kept = g->surfaceFlags;
  const uint32_t width = g->meshLine.width;
  g->type = GRAF_TYPE_SURFACE;
  g->surfaceFlags = static_cast<uint16_t>((g->surfaceFlags | 2u) & ~1u);
  if ((width & 0xFFFF) == 0) g->meshLine.width = width | 1;
  const int result = grafSurfaceChart(op, g, 0);
  g->type = GRAF_TYPE_WIRE;
  g->surfaceFlags = kept;
  g->meshLine.width = width;
  return static_cast<int16_t>(result);
}
}  // namespace

int grafWireChart(int op, GraphRec* g) {
  if (!g) return 0;
  if (op == GRAF_OP_LAYOUT) return grafWireLayout(g);
  if (op == GRAF_OP_DRAW) return grafWireDraw(g);
  return 1;
}

int16_t grafWireLayout(GraphRec* g) { return asSurface(g, GRAF_OP_LAYOUT); }
int16_t grafWireDraw(GraphRec* g) { return asSurface(g, GRAF_OP_DRAW); }
