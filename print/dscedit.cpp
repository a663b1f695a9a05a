// The printer description editor. Command strings are shown and typed in code
// notation; the parser bounds what it writes by the buffer it is given and
// refuses anything it cannot read whole, so a mistyped command never becomes
// part of a description.
#include "print/dscedit.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"

namespace {

bool dscIsBlank(char c) { return c == ' ' || c == '\t'; }

int dscDigit(char c, int base) {
  int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return v < base ? v : -1;
}

}  // namespace

uint8_t* dscParseCodes(const char** pos, uint8_t* buf, int size, int* len) {
  const char* p = *pos;
  int n = 0;
  auto put = [&](int byte) {
    if (n >= size) return false;
    buf[n++] = static_cast<uint8_t>(byte);
    return true;
  };
  bool ok = true;
  while (ok) {
    while (dscIsBlank(*p)) ++p;
    if (!*p || *p == ',') break;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"' && ok) ok = put(static_cast<uint8_t>(*p++));
      if (*p == '"') ++p;
      continue;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && dscDigit(p[2], 16) >= 0) {
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      base = 8;
    }
    if (dscDigit(*p, base) < 0) {
      ok = false;
      break;
    }
    unsigned value = 0;
    while (dscDigit(*p, base) >= 0) value = (value * static_cast<unsigned>(base) + static_cast<unsigned>(dscDigit(*p++, base))) & 0xFFFF;
    if (*p && !dscIsBlank(*p)) {  // a number must be followed by a blank or the end
      ok = false;
      break;
    }
    ok = put(static_cast<int>(value & 0xFF));
  }
  *pos = p;
  *len = ok ? n : 0;
  return ok ? buf : nullptr;
}

std::string dscShowCodes(const uint8_t* bytes, int n) {
  std::string out;
  for (int i = 0; i < n;) {
    if (!out.empty()) out += ' ';
    const uint8_t c = bytes[i];
    if (c >= 32 && c <= 126 && c != '"' && c != '\\') {
      out += '"';
      while (i < n && bytes[i] >= 32 && bytes[i] <= 126 && bytes[i] != '"' && bytes[i] != '\\') out += static_cast<char>(bytes[i++]);
      out += '"';
    } else {
      out += std::to_string(c);
      ++i;
    }
  }
  return out;
}

std::string dscShowCodesN(const uint8_t* value, size_t size, size_t* at, int n) {
  std::string out;
  for (int i = 0; i < n && *at + 2 <= size; ++i) {
    size_t len = memGetUShort(value + *at);
    if (*at + 2 + len > size) break;
    if (i) out += ", ";
    out += dscShowCodes(value + *at + 2, static_cast<int>(len));
    *at += 2 + len;
  }
  return out;
}
