// File-name patterns and typed folder paths: the input is a pattern, a zero
// byte, then a name to match against it.
#include "core/file.h"
#include "core/find.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(pattern) {
  fuzzQuiet();
  size_t cut = fuzzSplit(data, size);
  FuzzText pattern(data, cut);
  FuzzText name(cut < size ? data + cut + 1 : data + size, cut < size ? size - cut - 1 : 0);
  patcheck(pattern.get());
  patHasWild(pattern.get());
  patMatch(name.get(), pattern.get());
  char out[FILE_DIR_MAX];
  pathCheckDir(name.get(), out);
  return 0;
}
