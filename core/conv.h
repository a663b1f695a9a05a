// Stored-record conversion: a StructDesc list says which bytes of a packed,
// unaligned file image go to which field of an in-memory structure, with what
// width and byte order. Also single-value readers and writers in either byte
// order ("ib" low byte first, "nb" high byte first), byte reversal and bigexp.
// The image side is always read and written byte by byte; never cast it.
#pragma once
#include <cstdint>

// One entry of a conversion list; the list ends with an entry whose count is
// 0 (a seek entry with count 0 does not end it: it goes back to the start).
struct StructDesc {
  int16_t count;   // bytes (codes 0, 8), elements (1-3) or image position (9)
  uint16_t type;   // low four bits: kind; the bits above: byte order of numbers
  int32_t offset;  // byte offset of the field in the structure (codes 0-3)
};

// Type codes.
enum : uint16_t {
  CNV_RAW = 0,          // count bytes copied unchanged
  CNV_SKIP = 8,         // skip count bytes of the image
  CNV_SEEK = 9,         // image position = count bytes from the start
  CNV_SHORT = 1,        // 16-bit, low byte first (also 0x11, 0x41)
  CNV_SHORT_NB = 0x21,  // 16-bit, high byte first
  CNV_LONG = 2,         // 32-bit, low byte first (also 0x12, 0x42)
  CNV_LONG_NB = 0x22,   // 32-bit, high byte first
  CNV_DOUBLE = 3,       // IEEE double, low byte first (also 0x13, 0x43)
  CNV_DOUBLE_NB = 0x23, // IEEE double, high byte first
};

void* cnvUnpackStruct(void* structure, const void* image, const StructDesc* list);
void* cnvPackStruct(void* image, const void* structure, const StructDesc* list);

void* s_to_ib(void* buf, int value);
void* s_to_nb(void* buf, int value);
void* l_to_ib(void* buf, int32_t value);
void* l_to_nb(void* buf, int32_t value);
void* d_to_ib(void* buf, double value);
void* d_to_nb(void* buf, double value);
unsigned ib_to_s(const void* buf);
int32_t ib_to_l(const void* buf);
double ib_to_d(const void* buf);
unsigned nb_to_s(const void* buf);
int32_t nb_to_l(const void* buf);
double nb_to_d(const void* buf);

uint16_t swapShort(uint16_t v);
void* swapShorts(void* array, int n);
uint32_t swapLong(uint32_t v);
void* swapLongs(void* array, int n);
double swapDouble(double v);
void* swapDoubles(void* array, int n);

// 1 when |v| >= 17 * 2^39 (too large for fixed-point display), or not finite.
int bigexp(double v);
