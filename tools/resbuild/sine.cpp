// The sine table of the integer trigonometry (item 17): the sines of the whole
// degrees 0..89 scaled by 65536 and rounded, 16 bits each. Generated, so the
// list line names no source.
#include <cmath>

#include "core/bytes.h"
#include "resbuild.h"

bool rbBuildSine(const RbKindCall& call, RbItems& items) {
  if (call.line.fields.size() != 1) {
    rbError(call.list.path, call.line.number, "\"sine\" takes nothing: the table is computed");
    return false;
  }
  std::vector<uint8_t> bytes(2 * 90);
  for (int d = 0; d < 90; ++d)
    memPutShort(&bytes[2 * d], static_cast<int>(std::lround(std::sin(d * M_PI / 180.0) * 65536.0)));
  return rbAddItem(items, 17, 2, std::move(bytes), call.list.path, call.line.number);
}
