// Search patterns: the input is a pattern, a zero byte, then the subject (a
// typed pattern runs over every line of a text). Compilation either fails or
// gives a program; a match ends inside the subject and never takes long.
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/regex.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(regex) {
  fuzzQuiet();
  size_t cut = fuzzSplit(data, size);
  FuzzText pattern(data, cut);
  FuzzText subject(cut < size ? data + cut + 1 : data + size, cut < size ? size - cut - 1 : 0);
  char* prog = regcmp(pattern.get(), nullptr);
  if (!prog) return 0;
  // Group buffers as big as the subject, as the interface asks.
  size_t room = subject.bytes.size();
  std::vector<std::vector<char>> bufs(10, std::vector<char>(room));
  char* end = regex(prog, subject.get(), bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data(),
                    bufs[4].data(), bufs[5].data(), bufs[6].data(), bufs[7].data(), bufs[8].data(),
                    bufs[9].data(), nullptr);
  if (end && (end < subject.get() || end > subject.get() + room - 1 || regexLoc1 > end)) std::abort();
  memFree(&prog);
  return 0;
}
