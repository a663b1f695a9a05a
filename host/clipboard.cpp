// The clipboard's picture: one packed device-independent bitmap (40-byte
// header, colour table, pixels) kept in the program's own memory in every
// backend, since the desktop clipboard of the window backend carries text only.
// Putting a picture empties the text and putting text drops the picture, so the
// clipboard holds one thing at a time as a desktop clipboard does.
#include "host/internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::vector<uint8_t> clipPicture;
}  // namespace

void hostClipDropPicture() { std::vector<uint8_t>().swap(clipPicture); }

int hostClipSetPicture(const uint8_t* packed, size_t n) {
  if (!packed || n == 0) return 0;
  std::vector<uint8_t> copy;
  try {
    copy.assign(packed, packed + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The text goes: the picture is now the clipboard's only content.
  hostClipMemory.clear();
  if (hostS.backend && hostS.backend->clipSet) hostS.backend->clipSet("");
  clipPicture.swap(copy);
  return 1;
}

uint8_t* hostClipGetPicture(size_t* n) {
  if (n) *n = 0;
  if (clipPicture.empty()) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(malloc(clipPicture.size()));
  if (!out) return nullptr;
  std::memcpy(out, clipPicture.data(), clipPicture.size());
  if (n) *n = clipPicture.size();
  return out;
}

int hostClipHasPicture() { return clipPicture.empty() ? 0 : 1; }
