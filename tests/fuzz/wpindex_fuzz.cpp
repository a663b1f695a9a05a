// Index entry texts as documents made elsewhere bring them: the entry texts
// of index marks (any bytes, any number of levels and separators) go into
// the index table and are read back in order; the same bytes are also a
// template and a covered text for the entry-text builder. The input is
// marks separated by newlines; the first byte of each gives its page.
#include <cstring>
#include <string>

#include "fuzz.h"
#include "wp/output/gen.h"
#include "wp/output/index.h"

KORVE_FUZZ_TARGET(wpindex) {
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  int marks = 0;
  while (p < end && marks < 2000) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) nl = end;
    const int len = static_cast<int>(nl - p);
    if (len > 0) {
      const unsigned page = static_cast<unsigned char>(p[0]);
      // Marks hold at most 255 bytes of entry text.
      wpIndexAddMarkAt(p + 1, len - 1 > 255 ? 255 : len - 1, page, 1 + page % 3, 1 + page % 3);
      const std::string text(p + 1, static_cast<size_t>(len - 1 > 300 ? 300 : len - 1));
      const size_t half = text.size() / 2;
      wpIndexBuildEntry(text.substr(0, half).c_str(), text.c_str() + half, static_cast<int>(text.size() - half));
    }
    ++marks;
    p = nl + 1;
  }
  int visited = 0;
  wpIndexVisit([](int, const char*, const char*, void* user) { ++*static_cast<int*>(user); }, &visited, 1);
  wpIndexFree();
  return 0;
}
