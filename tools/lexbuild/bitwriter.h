// The most-significant-bit-first writer of one packed block, shared by the
// dictionary builders.
#pragma once
#include <cstdint>
#include <vector>

namespace dictw {

struct BitWriter {
  std::vector<uint8_t> bytes;
  long bits = 0;
  void put(unsigned value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> (bits % 8)));
      ++bits;
    }
  }
};

}  // namespace dictw
