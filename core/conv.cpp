// Conversion between packed stored images and in-memory structures, driven
// by StructDesc lists. Structure fields are in processor order at natural
// width; image values are assembled byte by byte in the order the code names.
#include "core/conv.h"

#include <cstring>

namespace {

// Byte order of a numeric code: 0 low first, 1 high first, -1 not handled.
int cnvOrder(unsigned type) {
  switch (type & 0xF0) {
    case 0x00: case 0x10: case 0x40: return 0;
    case 0x20: return 1;
    default: return -1;
  }
}

uint64_t cnvGet(const uint8_t* p, int width, int highFirst) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[highFirst ? width - 1 - i : i]) << (8 * i);
  return v;
}

void cnvPut(uint8_t* p, uint64_t v, int width, int highFirst) {
  for (int i = 0; i < width; ++i) p[highFirst ? width - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// A structure field of the given width, in processor order, as raw bits.
uint64_t cnvFieldGet(const uint8_t* f, int width) {
  switch (width) {
    case 2: { uint16_t v; std::memcpy(&v, f, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, f, 4); return v; }
    default: { uint64_t v; std::memcpy(&v, f, 8); return v; }
  }
}

void cnvFieldPut(uint8_t* f, uint64_t bits, int width) {
  switch (width) {
    case 2: { uint16_t v = static_cast<uint16_t>(bits); std::memcpy(f, &v, 2); break; }
    case 4: { uint32_t v = static_cast<uint32_t>(bits); std::memcpy(f, &v, 4); break; }
    default: std::memcpy(f, &bits, 8); break;
  }
}

const int kWidth[4] = {0, 2, 4, 8};

// Walks the list; unpack copies image -> structure, pack the other way.
void cnvWalk(uint8_t* st, uint8_t* image, const StructDesc* list, bool unpack) {
  uint8_t* pos = image;
  // A count of 0 ends the list, except on a seek, where it means the start.
  for (; list->count != 0 || (list->type & 0x0F) == CNV_SEEK; ++list) {
    int count = list->count;
    unsigned kind = list->type & 0x0F;
    uint8_t* field = st + list->offset;
    if (kind == CNV_RAW) {
      if (count > 0) {
        if (unpack) std::memcpy(field, pos, static_cast<size_t>(count));
        else std::memcpy(pos, field, static_cast<size_t>(count));
        pos += count;
      }
    } else if (kind == CNV_SKIP) {
      pos += count;
    } else if (kind == CNV_SEEK) {
      pos = image + count;
    } else if (kind >= 1 && kind <= 3) {
      int w = kWidth[kind];
      int order = cnvOrder(list->type);
      for (int i = 0; i < count; ++i, pos += w) {
        if (order < 0) continue;
        if (unpack) cnvFieldPut(field + i * w, cnvGet(pos, w, order), w);
        else cnvPut(pos, cnvFieldGet(field + i * w, w), w, order);
      }
    }
  }
}

}  // namespace

void* cnvUnpackStruct(void* structure, const void* image, const StructDesc* list) {
  // The image is only read when unpacking.
  cnvWalk(static_cast<uint8_t*>(structure), const_cast<uint8_t*>(static_cast<const uint8_t*>(image)), list, true);
  return structure;
}

void* cnvPackStruct(void* image, const void* structure, const StructDesc* list) {
  // The structure is only read when packing.
  cnvWalk(const_cast<uint8_t*>(static_cast<const uint8_t*>(structure)), static_cast<uint8_t*>(image), list, false);
  return image;
}

static uint64_t cnvDoubleBits(double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  return v;
}

static double cnvBitsDouble(uint64_t v) {
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

void* s_to_ib(void* buf, int value) { cnvPut(static_cast<uint8_t*>(buf), static_cast<uint16_t>(value), 2, 0); return buf; }
void* s_to_nb(void* buf, int value) { cnvPut(static_cast<uint8_t*>(buf), static_cast<uint16_t>(value), 2, 1); return buf; }
void* l_to_ib(void* buf, int32_t value) { cnvPut(static_cast<uint8_t*>(buf), static_cast<uint32_t>(value), 4, 0); return buf; }
void* l_to_nb(void* buf, int32_t value) { cnvPut(static_cast<uint8_t*>(buf), static_cast<uint32_t>(value), 4, 1); return buf; }
void* d_to_ib(void* buf, double value) { cnvPut(static_cast<uint8_t*>(buf), cnvDoubleBits(value), 8, 0); return buf; }
void* d_to_nb(void* buf, double value) { cnvPut(static_cast<uint8_t*>(buf), cnvDoubleBits(value), 8, 1); return buf; }

unsigned ib_to_s(const void* buf) { return static_cast<unsigned>(cnvGet(static_cast<const uint8_t*>(buf), 2, 0)); }
int32_t ib_to_l(const void* buf) { return static_cast<int32_t>(static_cast<uint32_t>(cnvGet(static_cast<const uint8_t*>(buf), 4, 0))); }
double ib_to_d(const void* buf) { return cnvBitsDouble(cnvGet(static_cast<const uint8_t*>(buf), 8, 0)); }
unsigned nb_to_s(const void* buf) { return static_cast<unsigned>(cnvGet(static_cast<const uint8_t*>(buf), 2, 1)); }
int32_t nb_to_l(const void* buf) { return static_cast<int32_t>(static_cast<uint32_t>(cnvGet(static_cast<const uint8_t*>(buf), 4, 1))); }
double nb_to_d(const void* buf) { return cnvBitsDouble(cnvGet(static_cast<const uint8_t*>(buf), 8, 1)); }

uint16_t swapShort(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t swapLong(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

double swapDouble(double v) {
  uint64_t b = cnvDoubleBits(v), r = 0;
  for (int i = 0; i < 8; ++i) r = (r << 8) | ((b >> (8 * i)) & 0xFF);
  return cnvBitsDouble(r);
}

// Reverses the bytes of n elements of the given width in place.
static void* cnvSwapEach(void* array, int n, int width) {
  uint8_t* p = static_cast<uint8_t*>(array);
  for (int i = 0; i < n; ++i, p += width)
    for (int a = 0, b = width - 1; a < b; ++a, --b) {
      uint8_t t = p[a];
      p[a] = p[b];
      p[b] = t;
    }
  return array;
}

void* swapShorts(void* array, int n) { return cnvSwapEach(array, n, 2); }
void* swapLongs(void* array, int n) { return cnvSwapEach(array, n, 4); }
void* swapDoubles(void* array, int n) { return cnvSwapEach(array, n, 8); }

int bigexp(double v) {
  unsigned top = static_cast<unsigned>(cnvDoubleBits(v) >> 48) & 0x7FFF;
  return top > 0x42A0 ? 1 : 0;
}
