// The document cipher's table (item 4): a permutation of 0-255 generated from a
// start value named in the list file, so the table is the same on every build.
// Changing the start value makes every enciphered document unreadable.
#include "resbuild.h"

// xorshift32 (shifts 13, 17, 5) from the start value; Fisher-Yates from the top:
// for i = 255 down to 1, swap entry i with entry (next value mod (i + 1)).
static std::vector<uint8_t> rbCipherTable(uint32_t x) {
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int i = 255; i > 0; --i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    int j = static_cast<int>(x % static_cast<uint32_t>(i + 1));
    uint8_t s = t[i];
    t[i] = t[j];
    t[j] = s;
  }
  return t;
}

bool rbBuildCipher(const RbKindCall& call, RbItems& items) {
  const RbLine& ln = call.line;
  long start;
  const std::string& arg = ln.fields.size() == 2 ? ln.fields[1].text : std::string();
  if (arg.rfind("start=", 0) != 0 || !rbParseInt(arg.substr(6), 1, 0xFFFFFFFFL, start)) {
    rbError(call.list.path, ln.number, "\"cipher\" takes start=N, a generator start value 1..0xFFFFFFFF");
    return false;
  }
  return rbAddItem(items, 4, 1, rbCipherTable(static_cast<uint32_t>(start)), call.list.path, ln.number);
}
