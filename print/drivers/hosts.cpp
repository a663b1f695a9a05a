// Sideways host bands of a page.
#include "print/drivers/hosts.h"

#include <algorithm>

#include "core/mem.h"
#include "print/drivers/graphic.h"
#include "supervisor/base/printcalls.h"

namespace {

// Walks the page's object list once, growing a box around the objects until one starts below it,
// then inserts a host record for the finished box and begins another. The list must be in row
// order, because a box keeps the top of its first object. The hosts all take the colour of the
// page's first object.
struct HostBox {
  long left, top, right, bottom;
};

// A host record over the box, in front of the objects at its position.
bool prHostAdd(const HostBox& box, uint16_t pen) {
  auto* host = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
  if (!host) return false;
  host->gr_type = PR_GR_SIDEWAYS_HOST;
  host->gr_row = static_cast<uint16_t>(box.top);
  host->gr_col = static_cast<int16_t>(box.left);
  host->gr_height = static_cast<uint16_t>(box.bottom - box.top);
  host->gr_width = static_cast<uint16_t>(box.right - box.left);
  host->gr_colour = pen;
  prGraphicInsert(host, 0);
  return true;
}

}  // namespace

int prGraphicsMerge() {
  if (prStopFlag || prAbortFlag) return -2;
  if (!prDesc) return 0;
  PrGraphic* g = prDesc->pd_gr_list;
  if (!g || !g->gr_sideways || g->gr_type <= 2) return 0;
  const uint16_t pen = g->gr_colour;
  HostBox box{g->gr_col, g->gr_row, g->gr_col + static_cast<long>(g->gr_width), g->gr_row + static_cast<long>(g->gr_height)};
  for (g = g->gr_next; g;) {
    PrGraphic* next = g->gr_next;  // hosts go in before the current object
    if (g->gr_type == PR_GR_SIDEWAYS_HOST) {
      g = next;
      continue;
    }
    // The bottom is the row just past the box: row 100 with height 50 gives 150, so an object at
    // 150 still joins and one at 151 opens a new box.
    if (g->gr_row > box.bottom) {
      if (!prHostAdd(box, pen)) {
        prGraphicsClear();
        return PR_GR_NO_MEMORY;
      }
      box = HostBox{g->gr_col, g->gr_row, g->gr_col + static_cast<long>(g->gr_width), g->gr_row + static_cast<long>(g->gr_height)};
    } else {
      box.left = std::min<long>(box.left, g->gr_col);
      box.right = std::max<long>(box.right, g->gr_col + static_cast<long>(g->gr_width));
      box.bottom = std::max<long>(box.bottom, g->gr_row + static_cast<long>(g->gr_height));
    }
    g = next;
  }
  // No later object closes the last box, so it is added here.
  if (!prHostAdd(box, pen)) {
    prGraphicsClear();
    return PR_GR_NO_MEMORY;
  }
  return 0;
}
