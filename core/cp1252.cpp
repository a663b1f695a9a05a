// Windows-1252 <-> UTF-8 for the host edge. The table covers 0x80-0x9F, the
// only range where the code page differs from Latin-1; bytes that Windows-1252
// leaves unassigned map to the C1 controls so that conversion round-trips.
#include "core/cp1252.h"

// Converts text both ways one character at a time, with a code point as the middle step. Towards
// UTF-8, each byte passes through cpToUnicode and cpEncode; on the way back, cpUtf8Next decodes a
// sequence and cpFromUnicode finds its byte. The only shared state is this constant table, indexed
// by byte minus 0x80.
static const uint16_t cpHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

uint32_t cpToUnicode(uint8_t c) {
  if (c >= 0x80 && c < 0xA0) return cpHigh[c - 0x80];
  return c;
}

int cpFromUnicode(uint32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
  // U+20AC matches at index 0 and gives 0x80; U+0080 is not in the table, so it gives -1.
  for (int i = 0; i < 32; ++i)
    if (cpHigh[i] == u) return 0x80 + i;
  return -1;
}

// Encodes u into b (at least 4 bytes); returns the byte count.
static int cpEncode(uint32_t u, char* b) {
  if (u < 0x80) {
    b[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    b[0] = static_cast<char>(0xC0 | (u >> 6));
    b[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  // Three bytes are enough because cpToUnicode yields nothing above 0xFFFF: 0x20AC becomes E2 82
  // AC.
  b[0] = static_cast<char>(0xE0 | (u >> 12));
  b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  b[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

int cpToUtf8(const char* text, char* out, int size) {
  if (size <= 0) return -1;
  int n = 0;
  for (const char* p = text; *p; ++p) {
    char b[4];
    int k = cpEncode(cpToUnicode(static_cast<uint8_t>(*p)), b);
    // Tested before copying, so no character is split and a byte stays free for the terminator: a
    // three-byte character needs size 4.
    if (n + k >= size) {
      out[n] = '\0';
      return -1;
    }
    for (int i = 0; i < k; ++i) out[n++] = b[i];
  }
  out[n] = '\0';
  return n;
}

uint32_t cpUtf8Next(const char** pp) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*pp);
  uint32_t c = p[0];
  if (c == 0) return 0;
  int extra;
  uint32_t min;
  if (c < 0x80) {
    *pp += 1;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1, min = 0x80, c &= 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, min = 0x800, c &= 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, min = 0x10000, c &= 0x07;
  } else {
    *pp += 1;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    // The terminator fails this test too, so a truncated sequence is not read past the end of the
    // text.
    if ((p[i] & 0xC0) != 0x80) {
      *pp += 1;
      return 0xFFFD;
    }
    c = (c << 6) | (p[i] & 0x3F);
  }
  *pp += 1 + extra;
  // Rejects overlong forms, such as C0 80 (value 0, below min 0x80), and surrogates; the whole
  // sequence is already consumed here.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

int cpFromUtf8(const char* text, char* out, int size) {
  if (size <= 0) return -1;
  int n = 0;
  const char* p = text;
  while (*p) {
    if (n + 1 >= size) {
      out[n] = '\0';
      return -1;
    }
    int c = cpFromUnicode(cpUtf8Next(&p));
    // 0xFFFD has no byte in the code page, so malformed input also ends up as '?'.
    out[n++] = static_cast<char>(c < 0 ? '?' : c);
  }
  out[n] = '\0';
  return n;
}
