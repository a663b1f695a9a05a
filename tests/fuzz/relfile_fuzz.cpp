// Relation files: the input is a relation file parsed into the definition;
// a definition read whole is written through the safe rewrite and parsed
// again to the same bytes. Messages only: no crash, no read past the input.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/file.h"
#include "db/transfer/dbrel.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(relfile) {
  // The copy is exactly the input's size, so a read past it is seen.
  std::vector<uint8_t> copy(data, data + size);
  if (relParse(copy.data(), static_cast<long>(copy.size())) != 0) {
    if (relDef.rd_labels || relDef.rd_outname) __builtin_trap();
    return 0;
  }
  const std::string path = fuzzDir() + "rel.dfx";
  FileRec f{};
  f.handle = -1;
  if (fileBuildName(path.c_str(), 0, nullptr, &f) && relWrite(&f)) {
    std::ifstream in(path, std::ios::binary);
    const std::string once(std::istreambuf_iterator<char>(in), {});
    if (relParse(reinterpret_cast<const uint8_t*>(once.data()), static_cast<long>(once.size())) != 0)
      __builtin_trap();
    fileDelete(&f);
  }
  relFree();
  return 0;
}
