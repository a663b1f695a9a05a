// Key forms shared by the kit engines: every key is a byte string whose
// memcmp order is the order of the values it holds.
#pragma once
#include <cstdint>
#include <vector>

#include "db/storage/dbup.h"

// A serial (or address) as four bytes, most significant first.
void isamPutSerial(uint8_t* p, uint32_t v);
uint32_t isamGetSerial(const uint8_t* p);
// Turns one segment of len bytes, taken from a field of kit type type, into
// key order in place: numbers (8-byte doubles) to ordered bytes; a
// descending segment (mode bit 0x10) inverted afterwards.
void isamSegmentForm(uint8_t* p, int len, int type, int mode);

// The key of index ix for a record image of len bytes laid out by the field
// list (variable-length texts follow one another after the fixed part), in
// kit form, with the 8-byte serial suffix when the index takes duplicates.
std::vector<uint8_t> isamImageKey(const DbKitField* fields, int fieldCount, const DbKitIndex& ix, const uint8_t* image,
                                  int len, uint32_t serial);
