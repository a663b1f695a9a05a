// Key forms shared by the kit engines: every key is a byte string whose
// memcmp order is the order of the values it holds.
#pragma once
#include <cstdint>

// A serial (or address) as four bytes, most significant first.
void isamPutSerial(uint8_t* p, uint32_t v);
uint32_t isamGetSerial(const uint8_t* p);
// Turns one segment of len bytes, taken from a field of kit type type, into
// key order in place: numbers (8-byte doubles) to ordered bytes; a
// descending segment (mode bit 0x10) inverted afterwards.
void isamSegmentForm(uint8_t* p, int len, int type, int mode);
