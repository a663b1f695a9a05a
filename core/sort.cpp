// Shell sort with the odd-halving gap sequence, linear find and binary
// search. The gap rule and the ~lo miss convention are relied on by callers
// that insert at the returned point; keep both exactly.
#include "core/sort.h"

// Next gap: the largest odd number not above a/2.
static int sortNextGap(int a) {
  int g = a / 2;
  return (g % 2) ? g : g - 1;
}

void sortShell(void** array, int n, SortCompare compare) {
  for (int a = n; a > 1;) {
    int gap = sortNextGap(a);
    if (gap < 1) gap = 1;
    for (int i = gap; i < n; ++i) {
      void* item = array[i];
      int j = i;
      while (j >= gap && compare(item, array[j - gap]) < 0) {
        array[j] = array[j - gap];
        j -= gap;
      }
      array[j] = item;
    }
    a = gap;
  }
}

void* sysLinearFind(const void* key, const void* array, int count, size_t size, SortFindCompare compare) {
  const char* p = static_cast<const char*>(array);
  for (int i = 0; i < count; ++i, p += size)
    if (compare(key, p, size) == 0) return const_cast<char*>(p);
  return nullptr;
}

int sortBinSearch(void* const* array, int n, SortCompare compare, const void* key) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = compare(array[mid], key);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return ~lo;
}
