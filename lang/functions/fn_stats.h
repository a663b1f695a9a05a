// Statistics over lists, ranges and the database form (sum, minimum, maximum,
// averages, deviations, variance, sum of squares, count), and the list cells
// that the database module returns for multi-valued fields. The accumulator is
// global but saved and restored around every call, so statistics may nest.
#pragma once
#include <cstdint>

#include "lang/values/value.h"

// A list cell is a buffer cell (type 5) whose block starts with a little-endian
// 16-bit element count; the database module reads its elements.
// Element i of the list block (data, len) into the top cell; non-zero when it
// exists. Null (the default) makes every element error 4: only the database
// module has lists.
extern int (*calcListItemHook)(const uint8_t* data, int len, int i);
int calcStatListCount(const CalcValue* cell);
// Element i of the list cell into the top cell (error 4 without the hook).
void calcStatListItem(const CalcValue* list, int i);

// The criteria test of the database form: 0 when the criterion in the
// criteria cell matches the table cell, 1 when it does not, anything else for
// an empty criterion. Null (the default) makes the database form error 4.
extern int (*calcStatCriteriaHook)(void* critOwner, int critRow, int critCol, void* tableOwner,
                                   int tableRow, int tableCol, int tableIndex);
