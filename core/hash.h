// Pearson hashing and the hashed name tables (256 buckets) of the string
// tables, the font and bitmap caches and the project language's names. A name
// is always hashed with the permutation its table was built with: the
// language's fixed one (strLangPerm) or the loaded one (strHashPerm).
#pragma once
#include <cstdint>

// Head of each bucket; an entry's first field is its next pointer and it
// holds its name inline at an offset the owner knows.
struct StrHashTable {
  void* head[256];
};

// Fixed permutation of 0-255 used by the project language's name tables.
extern const uint8_t strLangPerm[256];
// The permutation handed over by the overlay loader (null until loaded).
extern uint8_t* strHashPerm;

// h = perm[h ^ c] over the text's bytes; stores the length when len is set.
int strhash(const char* text, int* len, const uint8_t* perm);
// Copies 256 bytes into strHashPerm (allocated on first use); 0 when memory is short.
int hashTableLoad(const uint8_t* table);
void strHashPermFree();

// Looks a name up (ignoring case, through equivcmp); null when absent.
void* hashFind(const StrHashTable* table, const char* name, int nameOffset, const uint8_t* perm);
// Links an entry at the head of the bucket of the name it holds.
void hashInsert(StrHashTable* table, void* entry, int nameOffset, const uint8_t* perm);
