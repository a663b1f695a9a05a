// UTF-8 texts of the dictionary sources to code page 850 and back, shared
// by the dictionary builders.
#pragma once
#include <cstdint>
#include <string>

#include "lingo/cp850.h"

namespace dictw {

// False for a character without a form in code page 850 (or broken UTF-8).
inline bool cp850FromUtf8(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    uint32_t u;
    size_t n;
    if (c < 0x80) {
      u = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      u = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      u = ((c & 0x0Fu) << 12) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6) | (static_cast<uint8_t>(s[i + 2]) & 0x3Fu);
      n = 3;
    } else {
      return false;
    }
    const int b = cp850FromUnicode(u);
    if (b < 0) return false;
    out->push_back(static_cast<char>(b));
    i += n;
  }
  return true;
}

inline std::string cp850ToUtf8(const std::string& s) {
  std::string o;
  for (char ch : s) {
    const uint32_t u = kCp850ToUnicode[static_cast<uint8_t>(ch)];
    if (u < 0x80) {
      o.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      o.push_back(static_cast<char>(0xC0 | (u >> 6)));
      o.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      o.push_back(static_cast<char>(0xE0 | (u >> 12)));
      o.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      o.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return o;
}

}  // namespace dictw
