// Version-3 databases: the input is a data file (its length in the first two
// bytes, little-endian) followed by its position file. The reader opens it
// (a password prompt is answered with Escape), reads its first records and
// closes it; the files must be as they were but for nothing at all (the open
// count goes up and back down).
#include <cstdio>
#include <string>

#include "db/storage/dbup.h"
#include "db/storage/dbv3read.h"
#include "fuzz.h"

namespace {

void v3Quiet(int, int, const char*) {}

std::string v3Slurp(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

KORVE_FUZZ_TARGET(v3read) {
  if (size < 2) return 0;
  size_t dataLen = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  if (dataLen > size - 2) dataLen = size - 2;
  fuzzEvalReady();
  dbStorageCallsReset();
  dbUp.message = v3Quiet;
  const std::string db = fuzzFile("old.db", data + 2, dataLen);
  const std::string pix = fuzzFile("old.pix", data + 2 + dataLen, size - 2 - dataLen);
  const std::string before = v3Slurp(db), pixBefore = v3Slurp(pix);
  V3Ctx* ctx = v3CtxNew();
  std::snprintf(ctx->name, sizeof ctx->name, "%s", (fuzzDir() + "old").c_str());
  if (v3Open(ctx)) {
    const int32_t last = ctx->recCount < 300 ? ctx->recCount : 300;
    for (int32_t r = 0; r <= last + 1; ++r) {
      ctx->recNumber = r;
      if (v3RecRead(ctx, 0))
        for (int i = 1; i <= ctx->fieldCount; ++i)
          if (!v3FieldValue(ctx, i)) __builtin_trap();
    }
  }
  v3Close(ctx);
  if (v3Slurp(db) != before || v3Slurp(pix) != pixBefore) __builtin_trap();
  dbStorageCallsReset();
  fuzzEvalEnd();
  return 0;
}
