// Sorting and searching over arrays of pointers with a caller's comparison:
// a stable-within-chains Shell sort, a linear find over fixed-size elements,
// and a binary search whose miss result is ~(insertion point), always < 0.
#pragma once
#include <cstddef>

typedef int (*SortCompare)(const void* a, const void* b);
typedef int (*SortFindCompare)(const void* key, const void* element, size_t size);

// Sorts n pointers so that compare(a, b) never sees a later a below an earlier b.
void sortShell(void** array, int n, SortCompare compare);
// The first of count elements of the given size for which compare gives 0.
void* sysLinearFind(const void* key, const void* array, int count, size_t size, SortFindCompare compare);
// Index of an element for which compare(element, key) is 0, else ~lo.
int sortBinSearch(void* const* array, int n, SortCompare compare, const void* key);
