// Document headers at the start of database, spreadsheet and word-processor
// files: the input is the file; the header is read, a password is proved
// against what it carries, and a rewrite is built from the image read.
#include <cstring>

#include "core/dochdr.h"
#include "core/file.h"
#include "core/pwkey.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(dochdr) {
  std::string path = fuzzFile("input.doc", data, size);
  FileRec f;
  if (!fileBuildName(path.c_str(), 3, nullptr, &f) || !fileOpen(&f, 0)) return 0;
  uint8_t buf[DOC_MAX];
  CipherCtx ctx = {};
  int len = enHeaderRead(0, 0, buf, &f, &ctx);
  fileClose(&f);
  if (len < DOC_FIXED) return 0;
  int rounds = pwRounds;
  pwRounds = 1;  // the derivation's cost is not what is tested
  enPasswordCheck(&ctx, "secret");
  pwRounds = rounds;
  uint8_t out[DOC_MAX];
  ctx.method = 0;
  int again = enHeaderWrite(buf, out, size & 1, 1, &ctx);
  if (again < DOC_FIXED || again > DOC_MAX) __builtin_trap();
  return 0;
}
