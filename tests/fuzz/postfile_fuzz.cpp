// Posting-procedure files: the input is a procedure file parsed into a
// definition, with its stored code checked; a definition read whole is
// written through the safe rewrite and must read back. Messages only: no
// crash, no read past the input, no code run.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/file.h"
#include "db/transfer/dbpost.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(postfile) {
  std::vector<uint8_t> copy(data, data + size);
  PostProc* p = postProcParse(copy.data(), static_cast<long>(copy.size()));
  if (!p) return 0;
  const std::string path = fuzzDir() + "post.dft";
  FileRec f{};
  f.handle = -1;
  if (fileBuildName(path.c_str(), 0, nullptr, &f) && postProcWrite(p, &f)) {
    std::ifstream in(path, std::ios::binary);
    const std::string once(std::istreambuf_iterator<char>(in), {});
    PostProc* again = postProcParse(reinterpret_cast<const uint8_t*>(once.data()), static_cast<long>(once.size()));
    if (!again) __builtin_trap();
    postProcFree(&again);
    fileDelete(&f);
  }
  postProcFree(&p);
  return 0;
}
