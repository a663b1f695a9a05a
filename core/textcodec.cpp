// UTF-8 detection and conversion for outside text (see textcodec.h). The
// check is strict (no overlong forms, no surrogates, nothing past U+10FFFF), so
// a Windows-1252 file that happens to hold a few accented letters is never
// taken for UTF-8: a lone é (0xE9) followed by an ASCII letter fails at once.
#include "core/textcodec.h"

#include "core/cp1252.h"

void tcScanInit(TcScan* s) {
  s->cp = 0;
  s->min = 0;
  s->need = 0;
  s->bad = 0;
  s->high = 0;
}

void tcScanFeed(TcScan* s, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint8_t* end = p + n;
  if (s->bad) return;
  while (p < end) {
    // Plain ASCII between sequences is the common case: skip it in a run.
    if (s->need == 0) {
      while (p < end && *p < 0x80) ++p;
      if (p == end) break;
    }
    uint8_t c = *p++;
    s->high = 1;
    if (s->need) {
      if ((c & 0xC0) != 0x80) {
        s->bad = 1;
        return;
      }
      s->cp = (s->cp << 6) | (c & 0x3F);
      if (--s->need == 0 &&
          (s->cp < s->min || s->cp > 0x10FFFF || (s->cp >= 0xD800 && s->cp <= 0xDFFF))) {
        s->bad = 1;
        return;
      }
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      s->need = 1, s->min = 0x80, s->cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      s->need = 2, s->min = 0x800, s->cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      s->need = 3, s->min = 0x10000, s->cp = c & 0x07;
    } else {
      s->bad = 1;
      return;
    }
  }
}

TcCoding tcScanResult(const TcScan* s) {
  return (!s->bad && s->need == 0 && s->high) ? TC_UTF8 : TC_CP1252;
}

TcCoding tcDetect(const void* bytes, size_t n) {
  TcScan s;
  tcScanInit(&s);
  tcScanFeed(&s, bytes, n);
  return tcScanResult(&s);
}

size_t tcBomLength(const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  return (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
}

size_t tcWholeLength(const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Only the last three bytes can belong to a sequence still open.
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const uint8_t c = p[n - back];
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return len > back ? n - back : n;
  }
  return n;
}

// Decodes one sequence at in[i] (i < n). Returns the code point, or -1 for a
// malformed sequence (then *len is 1); *len is the bytes taken.
static int32_t tcNext(const uint8_t* in, size_t i, size_t n, size_t* len) {
  uint32_t c = in[i];
  *len = 1;
  if (c < 0x80) return static_cast<int32_t>(c);
  size_t extra;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, min = 0x80, c &= 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, min = 0x800, c &= 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, min = 0x10000, c &= 0x07;
  } else {
    return -1;
  }
  if (n - i <= extra) return -1;
  for (size_t k = 1; k <= extra; ++k) {
    if ((in[i + k] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (in[i + k] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  *len = 1 + extra;
  return static_cast<int32_t>(c);
}

// The decoding loop both forms share: emit(byte) for each output character.
template <class Emit>
static void tcDecode(const char* text, size_t n, int* lost, Emit emit) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < n) {
    if (in[i] < 0x80) {
      emit(static_cast<char>(in[i]), 0u);
      ++i;
      continue;
    }
    size_t len;
    int32_t cp = tcNext(in, i, n, &len);
    int c = cp < 0 ? -1 : cpFromUnicode(static_cast<uint32_t>(cp));
    // The five unassigned bytes come back from their C1 controls: text read as
    // Windows-1252, written as UTF-8 and read again keeps every byte.
    if (c < 0) {
      if (lost) ++*lost;
      emit('?', cp < 0 ? 0xFFFDu : static_cast<uint32_t>(cp));
    } else {
      emit(static_cast<char>(c), 0u);
    }
    i += len;
  }
}

void tcFromUtf8(const char* in, size_t n, std::string& out, int* lost, std::vector<TcKept>* kept) {
  out.reserve(out.size() + n);
  tcDecode(in, n, lost, [&](char c, uint32_t cp) {
    if (cp && kept) kept->push_back({out.size(), cp});
    out.push_back(c);
  });
}

size_t tcFromUtf8InPlace(char* s, size_t n, int* lost) {
  size_t w = 0;
  // The writer never passes the reader: every character takes at least one
  // byte in, exactly one out.
  tcDecode(s, n, lost, [&](char c, uint32_t) { s[w++] = c; });
  return w;
}

// Encodes u into b (at least 4 bytes); returns the byte count.
static int tcPut(uint32_t u, char* b);

size_t tcPutUtf8(uint32_t cp, char* out) { return static_cast<size_t>(tcPut(cp, out)); }

static int tcPut(uint32_t u, char* b) {
  if (u < 0x80) {
    b[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    b[0] = static_cast<char>(0xC0 | (u >> 6));
    b[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (u >> 12));
    b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  b[0] = static_cast<char>(0xF0 | (u >> 18));
  b[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  b[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  b[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

void tcToUtf8(const char* in, size_t n, std::string& out) {
  out.reserve(out.size() + n + n / 8);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i]));
      continue;
    }
    char b[4];
    out.append(b, static_cast<size_t>(tcPut(cpToUnicode(p[i]), b)));
  }
}

void tcToUtf8Kept(const char* in, size_t n, const std::vector<TcKept>& kept, size_t base,
                  std::string& out) {
  size_t k = 0;
  while (k < kept.size() && kept[k].at < base) ++k;
  size_t from = 0;
  for (; k < kept.size() && kept[k].at < base + n; ++k) {
    size_t at = kept[k].at - base;
    if (in[at] != '?') continue;  // the text there changed since it was read
    tcToUtf8(in + from, at - from, out);
    char b[4];
    out.append(b, static_cast<size_t>(tcPut(kept[k].cp, b)));
    from = at + 1;
  }
  tcToUtf8(in + from, n - from, out);
}

void tcEncode(TcCoding coding, const char* in, size_t n, std::string& out) {
  if (coding == TC_UTF8)
    tcToUtf8(in, n, out);
  else
    out.append(in, n);
}
