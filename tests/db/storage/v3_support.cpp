/*
 * Builds a whole version-3 database in one string, in file order, so that the string's size is the
 * file offset of the next part. Offsets known only later are patched into the header at the end.
 * Records of variable length also get a second image with their positions. Both are then written
 * out in one go.
 */
#include "v3_support.h"

#include <cstring>
#include <fstream>

#include "core/bytes.h"

namespace {
void v3Put16(std::string& s, int v) {
  char b[2];
  memPutShort(b, static_cast<int16_t>(v));
  s.append(b, 2);
}
void v3Put32(std::string& s, int32_t v) {
  char b[4];
  memPutLong(b, v);
  s.append(b, 4);
}
}  // namespace

long V3Db::write(const std::string& name) const {
  const int n = static_cast<int>(fields.size());
  std::string s;
  // The length word does not count itself: 3 fields give 34 for a block of 36 bytes.
  v3Put16(s, 22 + 4 * n);
  s.append(16, '\0');  // 2..17, filled below
  v3Put16(s, n);
  v3Put32(s, openCount);
  s.append(static_cast<size_t>(4 * n), '\0');
  for (const auto& f : fields) {
    std::string d(33, '\0');
    std::memcpy(&d[0], f.name.data(), f.name.size() < 21 ? f.name.size() : 21);
    memPutShort(&d[21], static_cast<int16_t>(f.length));
    d[23] = static_cast<char>(f.type);
    d[24] = static_cast<char>(f.attr);
    v3Put16(s, 33);
    s += d;
  }
  for (const auto& [field, text] : formulas) {
    v3Put16(s, field);
    v3Put16(s, static_cast<int>(text.size()));
    s += text;
  }
  const int32_t formulaEnd = static_cast<int32_t>(s.size());
  for (const auto& k : keys) {
    v3Put16(s, 0);
    std::string e(52, '\0');
    e[1] = static_cast<char>(k.segments.size());
    // Fields, lengths and orders lie 16 bytes apart, so a key can have at most 16 segments before
    // the lists overlap. A missing order letter becomes 'A'.
    for (size_t i = 0; i < k.segments.size(); ++i) {
      e[2 + i] = static_cast<char>(k.segments[i].first);
      e[18 + i] = static_cast<char>(k.segments[i].second);
      e[34 + i] = i < k.orders.size() ? k.orders[i] : 'A';
    }
    s += e;
  }
  const int32_t keyEnd = static_cast<int32_t>(s.size());
  s.append(2, '\0');
  std::string info(32, '\0');
  // A recCount of 0 or more is stored as given, even if it disagrees with the records.
  memPutLong(&info[16], recCount >= 0 ? recCount : static_cast<int32_t>(records.size()));
  // Stored as complements, with missing characters taken as 0: "AB" gives BE BD FF FF.
  for (size_t i = 0; i < 4; ++i) info[28 + i] = static_cast<char>(~static_cast<uint8_t>(i < password.size() ? password[i] : 0));
  s += info;
  const long first = static_cast<long>(s.size());
  int fixedLen = 2;
  for (const auto& f : fields) fixedLen += f.length;
  std::string pix;
  for (size_t r = 0; r < records.size(); ++r) {
    const auto& rec = records[r];
    std::string data;
    for (int i = 0; i < n; ++i) {
      std::string v = i < static_cast<int>(rec.values.size()) ? rec.values[static_cast<size_t>(i)] : "";
      if (fixed) {
        v.resize(static_cast<size_t>(fields[static_cast<size_t>(i)].length), '\0');
        data += v;
      } else {
        data += v;
        data += '\0';
      }
    }
    // A fixed length includes its own two bytes, a variable one does not: fields of 5 and 8 give
    // 15, while the values "ab" and "c" give 5 with their NULs.
    const int len = fixed ? fixedLen : static_cast<int>(data.size());
    if (!fixed) {
      if (pix.size() < 4 * (r + 2)) pix.resize(4 * (r + 2), '\0');
      // Record r has slot r + 1, which holds the offset of its length word; slot 0 stays zero.
      memPutLong(&pix[4 * (r + 1)], static_cast<int32_t>(s.size()));
    }
    v3Put16(s, (len & 0x1FFF) | (rec.deleted ? 0x8000 : 0));
    s += data;
  }
  memPutLong(&s[6], formulaEnd);
  memPutLong(&s[10], keyEnd);
  // The top bit marks fixed records: a first record at 200 is stored as 0x800000C8.
  memPutLong(&s[14], fixed ? static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(first)) : 0);
  std::ofstream(name + ".db", std::ios::binary) << s;
  if (!fixed) {
    if (pix.size() % 512) pix.resize((pix.size() / 512 + 1) * 512, '\0');
    std::ofstream(name + ".pix", std::ios::binary) << pix;
  }
  return first;
}
