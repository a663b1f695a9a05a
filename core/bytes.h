// Unaligned little-endian access to packed fields of files, compiled code and
// records. Every packed 16-, 32- or 64-bit value goes through these: never copy
// a struct to or from stored bytes. Byte order is little-endian whatever the host.
#pragma once
#include <cstdint>
#include <cstring>

inline int16_t memGetShort(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}
inline uint16_t memGetUShort(const void* p) { return static_cast<uint16_t>(memGetShort(p)); }
inline int32_t memGetLong(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}
inline uint32_t memGetULong(const void* p) { return static_cast<uint32_t>(memGetLong(p)); }
inline double memGetDouble(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
inline void memPutShort(void* p, int v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void memPutLong(void* p, int64_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void memPutDouble(void* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
