// Decoders of the packed word lists. Both read the block through a copy with
// zero bytes behind it, so the last 8-bit window can always be read, and
// check every copy against the buffers: a block whose bytes do not make words
// that fit is unusable, never a reason to write past a buffer.
#include "lingo/packed.h"

#include <cstring>

namespace {

// Most-significant-bit-first reader over one block copy.
struct PackBits {
  uint8_t bytes[PACK_BLOCK_MAX + 4];
  int pos;  // bit position
  int end;  // n * 8

  int init(const uint8_t* packed, int n) {
    if (n <= 0 || n > PACK_BLOCK_MAX) return 0;
    std::memcpy(bytes, packed, static_cast<size_t>(n));
    std::memset(bytes + n, 0, 4);
    pos = 0;
    end = n * 8;
    return 1;
  }
  // The next 8 bits, not consumed.
  unsigned peek8() const {
    const int i = pos >> 3;
    const unsigned w = (static_cast<unsigned>(bytes[i]) << 8) | bytes[i + 1];
    return (w >> (8 - (pos & 7))) & 0xFFu;
  }
  // The next g bits (g at most 16), consumed.
  unsigned take(int g) {
    const int i = pos >> 3;
    const unsigned w = (static_cast<unsigned>(bytes[i]) << 16) | (static_cast<unsigned>(bytes[i + 1]) << 8) | bytes[i + 2];
    const unsigned v = (w >> (24 - (pos & 7) - g)) & ((1u << g) - 1u);
    pos += g;
    return v;
  }
  bool more() const { return pos < end; }
};

// Appends the letters of one 6-bit code (a letter or a pair) to out at *len,
// bounded by cap; 0 when the code names no pair or the text is full.
int packAppendCode(const PackCoding* c, unsigned d, uint8_t* out, int* len, int cap) {
  if (static_cast<int>(d) < c->alpha) {
    if (*len >= cap) return 0;
    out[(*len)++] = static_cast<uint8_t>(d);
    return 1;
  }
  const int k = static_cast<int>(d) - c->alpha;
  if (!c->pairs || k * 2 + 1 >= c->pairLen || *len + 2 > cap) return 0;
  out[(*len)++] = c->pairs[k * 2];
  out[(*len)++] = c->pairs[k * 2 + 1];
  return 1;
}

// Appends a final code v: the suffix string v-F when the flag is set, else v.
int packAppendFinal(const PackCoding* c, unsigned v, int* suffix, uint8_t* out, int* len, int cap) {
  if (!*suffix) {
    if (*len >= cap) return 0;
    out[(*len)++] = static_cast<uint8_t>(v);
    return 1;
  }
  *suffix = 0;
  const int k = static_cast<int>(v) - c->firstFinal;
  if (!c->suffixPool || !c->suffixOffs || k >= c->suffixCount) return 0;
  const int at = c->suffixOffs[k];
  if (at < 0 || at >= c->suffixLen) return 0;
  const uint8_t* s = c->suffixPool + at;
  const int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(s), static_cast<size_t>(c->suffixLen - at)));
  if (n == 0 || *len + n > cap) return 0;
  std::memcpy(out + *len, s, static_cast<size_t>(n));
  *len += n;
  return 1;
}

// The extra field after a word of chars characters (its final one included).
unsigned packExtra(const PackCoding* c, PackBits* b, int chars) {
  if (!c->extraBits) return 0;
  int g = chars - 2;
  if (g <= 0) return 0;
  if (g > 16) g = 16;
  return b->take(g);
}

int packCompare(const uint8_t* a, const uint8_t* b) {
  return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

bool packCodingUsable(const PackCoding* c) {
  return c->alpha > 0 && c->alpha < 64 && c->prefixWidth == 6 && c->firstFinal >= 4 * c->alpha &&
         c->firstFinal <= 255 && c->firstFinal % 4 == 0;
}

}  // namespace

int saExpandBlock(const PackCoding* c, ExpandedBlock* blk, const uint8_t* packed, const uint8_t* target) {
  static PackBits b;  // one block copy; the engines run on the program's one thread
  if (!packCodingUsable(c) || !b.init(packed, c->blockSize)) return PACK_DAMAGED;
  const int wordMax = PACK_WORD_MAX - 2;  // codes and the final character
  const int flagBit = 1 << (c->prefixWidth - 1);
  uint8_t* text = blk->text;
  const uint8_t* start = blk->first + 2;
  int out = static_cast<int>(strnlen(reinterpret_cast<const char*>(start), PACK_WORD_MAX - 2));
  std::memcpy(text, start, static_cast<size_t>(out));
  blk->offs[0] = 0;
  int k = 1;  // offsets written
  int suffix = 0, wantPrefix = 0;
  while (b.more()) {
    if (wantPrefix) {
      int p = static_cast<int>(b.take(6));
      if (p & flagBit) {
        suffix = 1;
        p -= flagBit;
      }
      const int prev = blk->offs[k - 1];
      if (p > out - prev - 1 || k > PACK_BLOCK_WORDS || out + p > PACK_TEXT_MAX) return PACK_DAMAGED;
      blk->offs[k++] = static_cast<uint16_t>(out);
      std::memmove(text + out, text + prev, static_cast<size_t>(p));
      out += p;
      wantPrefix = 0;
      continue;
    }
    const unsigned v = b.peek8();
    if (static_cast<int>(v) < c->firstFinal) {
      b.pos += 6;
      if (!packAppendCode(c, v >> 2, text, &out, PACK_TEXT_MAX)) return PACK_DAMAGED;
      continue;
    }
    b.pos += 8;
    if (!packAppendFinal(c, v, &suffix, text, &out, PACK_TEXT_MAX)) return PACK_DAMAGED;
    const int chars = out - blk->offs[k - 1];
    if (chars > wordMax) return PACK_DAMAGED;
    blk->extra[k - 1] = static_cast<uint16_t>(packExtra(c, &b, chars));
    wantPrefix = 1;
  }
  // A block whose bits end right after a final code has an empty tail.
  if (wantPrefix) {
    if (k > PACK_BLOCK_WORDS) return PACK_DAMAGED;
    blk->offs[k++] = static_cast<uint16_t>(out);
  }
  blk->offs[k] = static_cast<uint16_t>(out);
  blk->count = static_cast<int16_t>(k - 1);
  if (blk->count <= 0) return PACK_DAMAGED;
  // The first and the last word without their final characters.
  const int firstLen = blk->offs[1] - blk->offs[0] - 1;
  const int lastAt = blk->offs[blk->count - 1];
  const int lastLen = blk->offs[blk->count] - lastAt - 1;
  std::memcpy(blk->first + 2, text, static_cast<size_t>(firstLen));
  blk->first[2 + firstLen] = 0;
  std::memcpy(blk->last + 2, text + lastAt, static_cast<size_t>(lastLen));
  blk->last[2 + lastLen] = 0;
  return packCompare(target, blk->last) <= 0 ? -1 : -10;
}

int saExpandFind(PackCoding* c, const uint8_t* packed, uint8_t* target, int stop) {
  static PackBits b;
  if (!packCodingUsable(c) || !c->word || !b.init(packed, c->blockSize)) return PACK_DAMAGED;
  if (stop >= 0) target[0] = static_cast<uint8_t>(c->alpha);
  const int cap = PACK_WORD_MAX - 1;
  const int flagBit = 1 << (c->prefixWidth - 1);
  uint8_t* w = c->word;
  int len = c->key ? static_cast<int>(strnlen(reinterpret_cast<const char*>(c->key), PACK_WORD_MAX - 2)) : 0;
  if (len) std::memcpy(w, c->key, static_cast<size_t>(len));
  w[len] = 0;
  int pos = 0, suffix = 0, complete = 0;
  // A complete word: its last character becomes the tag; then compare.
  auto finish = [&]() -> int {
    c->tag = w[len - 1];
    w[--len] = 0;
    if (stop >= 0 && pos == stop) return stop;
    const int cmp = packCompare(target, w);
    if (cmp == 0) return pos;
    if (cmp < 0) return -1;
    ++pos;
    return -100;  // go on
  };
  while (b.more()) {
    if (complete) {
      const int r = finish();
      if (r != -100) return r;
      int p = static_cast<int>(b.take(6));
      if (p & flagBit) {
        suffix = 1;
        p -= flagBit;
      }
      if (p > len) return PACK_DAMAGED;
      len = p;
      w[len] = 0;
      complete = 0;
    } else {
      const unsigned v = b.peek8();
      if (static_cast<int>(v) < c->firstFinal) {
        b.pos += 6;
        if (!packAppendCode(c, v >> 2, w, &len, cap - 1)) return PACK_DAMAGED;
        // The zero padding of the block's tail decodes to letters 0.
        if (w[0] == 0) return -10;
      } else {
        b.pos += 8;
        if (!packAppendFinal(c, v, &suffix, w, &len, cap)) return PACK_DAMAGED;
        (void)packExtra(c, &b, len);
        complete = 1;
      }
      w[len] = 0;
    }
  }
  if (complete) {
    const int r = finish();
    if (r != -100) return r;
  }
  return -10;
}

int16_t saFindBytes(const uint8_t* text, const uint8_t* pattern, int count, int len) {
  if (count == 0) count = static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
  int16_t fail = -1;
  for (int i = 0; i < count; ++i) {
    int j = 0;
    for (; j < len; ++j) {
      if (text[i + j] != pattern[j]) {
        if (text[i + j] < pattern[j]) fail = -2;
        break;
      }
    }
    if (j == len) return static_cast<int16_t>(i);
  }
  return fail;
}
