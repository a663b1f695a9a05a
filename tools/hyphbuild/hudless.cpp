// The file layer as the builder's own check of its rule image sees it: no
// user list and no exception file are open there, so every read fails and
// the rule hyphenator falls through to its rules.
#include "core/conv.h"
#include "core/file.h"

int32_t fileCount;

int fileSeek(long, FileRec*) { return 0; }
int fileRead(long, void*, FileRec*) {
  fileCount = 0;
  return 0;
}

// A user-list entry's mask (big-endian); never reached here, since no page of
// a user list is ever read.
int32_t nb_to_l(const void* buf) {
  const auto* b = static_cast<const uint8_t*>(buf);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                              static_cast<uint32_t>(b[2]) << 8 | b[3]);
}
