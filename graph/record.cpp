// The chart-type table: which family of chart modules serves each graph type,
// and the dispatcher slot of each family that its chart module fills.
#include "graph/chart2d.h"
#include "graph/chart3d.h"
#include "graph/graph.h"
#include "graph/pie.h"
#include "graph/polar.h"
#include "graph/surface.h"

// The families without an entry draw as the types without a module: boxes,
// titles and legend.
GrafModuleFn grafModules[GRAF_FAMILIES] = {
    nullptr,        // none
    grafCombChart,  // 0-4, 21: bars, lines, areas, steps, combinations
    grafCom3Chart,  // 5-9: 3-D bars, ribbons, areas, steps, combinations
    grafPieChart,   // 10: pies
    grafPieChart,   // 11: 3-D pies
    grafHiloChart,  // 12: high-low-close
    grafCartChart,  // 14, 16: XY lines and scatter
    grafPolarChart, // 17: polar
    grafWireChart,  // 18: wireframe
    grafContChart,  // 19: contour map
    grafSurfaceChart,  // 20: surface
};

int grafTypeFamily(int type) {
  static const int8_t family[GRAF_TYPES] = {
      GRAF_FAM_2D,   GRAF_FAM_2D,    GRAF_FAM_2D,   GRAF_FAM_2D,      GRAF_FAM_2D,  // 0-4
      GRAF_FAM_3D,   GRAF_FAM_3D,    GRAF_FAM_3D,   GRAF_FAM_3D,      GRAF_FAM_3D,  // 5-9
      GRAF_FAM_PIE,  GRAF_FAM_PIE3D, GRAF_FAM_HLC,  GRAF_FAM_NONE,                  // 10-13
      GRAF_FAM_XY,   GRAF_FAM_NONE,  GRAF_FAM_XY,   GRAF_FAM_POLAR,                 // 14-17
      GRAF_FAM_WIRE, GRAF_FAM_CONTOUR, GRAF_FAM_SURFACE,                            // 18-20
      GRAF_FAM_2D,   GRAF_FAM_NONE,                                                 // 21 horizontal bars, 22 titles
  };
  return type >= 0 && type < GRAF_TYPES ? static_cast<int>(family[type]) : static_cast<int>(GRAF_FAM_NONE);
}

int grafModuleCall(int op, GraphRec* graph) {
  if (!graph) return 0;
  GrafModuleFn fn = grafModules[grafTypeFamily(graph->type)];
  return fn ? fn(op, graph) : 1;
}
