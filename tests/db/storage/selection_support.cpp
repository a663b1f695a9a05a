/*
 * Builds the image of a selection file in memory: a header of 64 bytes, then the entries as
 * little-endian 32-bit numbers.
 */
#include "selection_support.h"

namespace {

void putLe32(std::string& s, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

}  // namespace

std::string selectionBytes(int32_t count, const std::string& stem, const std::vector<int32_t>& entries) {
  size_t size = 64 + 4 * entries.size();
  // Rounds up to whole 1024-byte blocks: 240 entries fill 1024 exactly, 241 need 1028 and get
  // 2048.
  size = (size + 1023) / 1024 * 1024;
  std::string s(size, '\0');
  putLe32(s, 0, count);
  s.replace(4, stem.size() < 14 ? stem.size() : 14, stem.substr(0, 14));
  s.replace(19, 7, "QRVSORT");
  for (size_t i = 0; i < entries.size(); ++i) putLe32(s, 64 + 4 * i, entries[i]);
  return s;
}
