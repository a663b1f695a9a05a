// A typed text as a key value: the search of the lookup list and of other
// callers that position a key on what the user types.
#pragma once
#include <cstdint>

struct DbHandle;
struct DbKeyDef;

// Converts text to a value of fieldType and assembles the key value of k's
// first segment from it (the record-position suffix 0) into key, which holds
// size bytes. 1, or 0 when the key does not fit the buffer (key untouched).
int dbKeyFromText(DbHandle* h, const DbKeyDef* k, const char* text, int fieldType, int size, uint8_t* key);
