// The smallest module overlay: header, a block holding the menu directory,
// text pool 1 (empty), the empty table's 40-byte header.
#include "loop_support.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

// Builds the whole overlay in memory and writes it in one go, each file position being the sum of
// the sizes before it. After a loop run has loaded such overlays, loopOverlaysFree takes
// everything down: menu tables first, then the overlays.
void writeModuleOverlay(const std::string& path) {
  std::vector<uint8_t> head(OV_HEADER_SIZE, 0), block(4 + 4 + OV_DIR_ENTRY, 0);
  std::memcpy(head.data(), "KVtestword", 10);
  uint32_t blockPos = OV_HEADER_SIZE, pool1Pos = blockPos + static_cast<uint32_t>(block.size());
  uint32_t tablePos = pool1Pos + 2;
  memPutLong(block.data() + 4, 1);             // one table
  // The directory starts at block offset 4 with its count, so its first entry is at 8 and these
  // fields are 4 and 8 bytes into it.
  memPutLong(block.data() + 12, tablePos);     // its position
  memPutLong(block.data() + 16, 0);            // number 0
  memPutLong(head.data() + OV_BLOCK_POS, blockPos);
  memPutLong(head.data() + OV_BLOCK_SIZE, static_cast<int64_t>(block.size()));
  memPutLong(head.data() + OV_POOL1_POS, pool1Pos);
  memPutLong(head.data() + OV_MENU_DIR_OFF, 4);
  std::vector<uint8_t> all = head;
  all.insert(all.end(), block.begin(), block.end());
  all.resize(all.size() + 2 + OV_MENU_HEAD, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), all.size());
}

void loopOverlaysFree() {
  superPopAll();
  ovMenuRelease(&ovBaseTable);
  for (Overlay*& ov : superModuleOverlays) {
    if (ov) ovFree(ov);
    memFree(&ov);
  }
  ovSetModule(nullptr);
  // The pointer is kept locally because ovShared is cleared before the overlay is freed.
  Overlay* shared = ovShared;
  ovSetShared(nullptr);
  if (shared) ovFree(shared);
  memFree(&shared);
}
