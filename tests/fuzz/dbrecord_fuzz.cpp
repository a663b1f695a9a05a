// Record images of database data files: the input is a position file and a
// data file, as a 32-bit length n (low byte first), n bytes of the position
// file (".pix"), then the data file (".db"). The definition is read as the
// database module reads it, then every record the header counts (at most 64)
// is read whole and field by field, from the data file's images at the places
// the position file (or the fixed record length) gives.
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(dbrecord) {
  fuzzLangReady();
  size_t n = size >= 4 ? static_cast<size_t>(memGetULong(data)) : 0;
  const uint8_t* rest = size >= 4 ? data + 4 : data + size;
  size_t left = size >= 4 ? size - 4 : 0;
  if (n > left) n = left;
  fuzzFile("input.pix", rest, n);
  fuzzFile("input.db", rest + n, left - n);
  fuzzFile("input.key", std::vector<uint8_t>(64).data(), 64);
  fuzzDbReady();
  int read = 0;
  DbHandle* h = fuzzDbOpen((fuzzDir() + "input").c_str(), FM_READ, &read);
  if (h && read && h->curBuf) {
    int count = h->fileState->recCount;
    for (int32_t r = 1; r <= count && r <= 64; ++r) {
      h->curBuf->recNumber = r;
      dbRecRead(h, 0);
      for (int f = 0; f < h->fileState->fieldCount; ++f) {
        static uint8_t value[DB_FIELD_LENGTH_MAX + 16];  // a text field's characters and its zero
        uint8_t state = 0;
        dbFieldFetch(h, r, f, value, &state);
      }
      dbRecIsLive(h, r);
    }
  }
  if (h) {
    dbHandleClose(h);
    memFree(&h);
  }
  fuzzDbEnd();
  return 0;
}
