// What the server kit reads from its server: the catalog's field and index
// rows (checked as the engine checks them), the keys it builds from record
// images the server holds, and a folder listing read by the server-file
// picker with the names in it resolved. Input: the listing's length (16
// bits) and the listing, then field rows (count byte; name length and name, offset, type, length as
// 16-bit words), index rows (count byte; key length, dups byte, segment
// byte count and segments), and the rest a record image.
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "db/commands/dbsrvpick.h"
#include "fuzz.h"
#include "isam/isamkey.h"
#include "isam/isamserver.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  bool take(size_t n, const uint8_t** out) {
    if (n > left) return false;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
  bool byte(int* v) {
    const uint8_t* b = nullptr;
    if (!take(1, &b)) return false;
    *v = b[0];
    return true;
  }
  bool word(int* v) {
    const uint8_t* b = nullptr;
    if (!take(2, &b)) return false;
    *v = memGetShort(b);
    return true;
  }
};

int kitServerIsFolder(const std::string& path) { return !path.empty() && path.back() == '/'; }

}  // namespace

KORVE_FUZZ_TARGET(kitserver) {
  Reader r{data, size};
  int listed = 0;
  const uint8_t* at = nullptr;
  if (!r.word(&listed)) return 0;
  if (static_cast<size_t>(listed) > r.left) listed = static_cast<int>(r.left);
  r.take(static_cast<size_t>(listed), &at);
  {
    std::vector<char> listing(at, at + listed);  // its own block: a read past it is seen
    std::string folder;
    std::vector<std::string> entries;
    dbServerListingRead(listing.data(), static_cast<int>(listing.size()), &folder, &entries);
    for (size_t i = 0; i < entries.size() && i < 8; ++i) {
      std::string name = entries[i], where = folder;
      dbServerNameResolve(&name, &where, kitServerIsFolder);
    }
  }
  std::vector<DbKitField> fields;
  int nf = 0;
  if (!r.byte(&nf)) return 0;
  for (int i = 0; i < nf; ++i) {
    int nameLength = 0, off = 0, type = 0, len = 0;
    const uint8_t* name = nullptr;
    if (!r.byte(&nameLength) || !r.take(static_cast<size_t>(nameLength), &name) || !r.word(&off) || !r.word(&type) ||
        !r.word(&len))
      return 0;
    DbKitField f{};
    if (isamServerFieldRow(name, nameLength, off, type, len, &f) == 0) fields.push_back(f);
  }
  std::vector<DbKitIndex> indexes;
  int ni = 0;
  if (!r.byte(&ni)) return 0;
  for (int i = 0; i < ni; ++i) {
    int keyLength = 0, dups = 0, segBytes = 0;
    const uint8_t* segs = nullptr;
    if (!r.word(&keyLength) || !r.byte(&dups) || !r.byte(&segBytes) || !r.take(static_cast<size_t>(segBytes), &segs))
      return 0;
    DbKitIndex ix{};
    if (isamServerIndexRow(keyLength, dups, segs, segBytes, static_cast<int>(fields.size()), &ix) == 0)
      indexes.push_back(ix);
  }
  std::vector<uint8_t> image(r.p, r.p + r.left);
  for (const DbKitIndex& ix : indexes) {
    std::vector<uint8_t> key = isamImageKey(fields.data(), static_cast<int>(fields.size()), ix, image.data(),
                                            static_cast<int>(image.size()), 7);
    int segTotal = 0;
    for (int k = 0; k < ix.segCount; ++k) segTotal += ix.segs[k].length;
    if (key.size() != static_cast<size_t>(segTotal + (ix.dups ? 8 : 0))) __builtin_trap();
  }
  return 0;
}
