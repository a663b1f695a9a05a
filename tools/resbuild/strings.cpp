// Stored string tables: names with their data bytes, hashed into 256 buckets
// through the overlays' permutation. Entries of a bucket lie one after the
// other, in source order, each reaching the next through a signed step byte, so
// an entry may not be longer than 127 bytes; the whole table must stay below
// 64 KiB. An entry number not given keeps offset 0 (no entry).
#include <map>
#include <set>

#include "core/bytes.h"
#include "resbuild.h"

// Lower case of Windows-1252, as the program's lower-case map has it.
static uint8_t rbLower(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<uint8_t>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<uint8_t>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

std::string rbFoldName(const std::string& s) {
  std::string f = s;
  for (char& c : f) c = static_cast<char>(rbLower(static_cast<uint8_t>(c)));
  return f;
}

// A Fisher-Yates shuffle of 0..255 driven by a 32-bit linear congruential
// generator from the start value: the same permutation on every build.
std::vector<uint8_t> rbPermutation(uint32_t start) {
  std::vector<uint8_t> p(256);
  for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
  uint32_t x = start;
  for (int i = 255; i > 0; --i) {
    x = x * 1664525u + 1013904223u;
    int j = static_cast<int>((x >> 8) % static_cast<uint32_t>(i + 1));
    std::swap(p[i], p[j]);
  }
  return p;
}

bool rbStrTableBytes(const std::vector<RbName>& names, const uint8_t* perm, std::vector<uint8_t>& out,
                     std::string& why, int& badLine) {
  size_t dataMax = 0, count = 0;
  std::set<std::string> seen;
  std::vector<int> entryOf(names.size());
  std::map<int, int> lineOf;  // entry number -> line that gave it
  for (size_t i = 0; i < names.size(); ++i) {
    const RbName& n = names[i];
    badLine = n.line;
    if (n.name.empty() || n.name.find('\0') != std::string::npos) {
      why = "a name is empty or holds a zero byte";
      return false;
    }
    if (n.lookedUp && !seen.insert(rbFoldName(n.name)).second) {
      why = "name \"" + n.name + "\" is given twice (case is ignored)";
      return false;
    }
    entryOf[i] = n.entry < 0 ? static_cast<int>(i) : n.entry;
    if (!lineOf.emplace(entryOf[i], n.line).second) {
      why = "entry " + std::to_string(entryOf[i]) + " is given twice (first on line " +
            std::to_string(lineOf[entryOf[i]]) + ")";
      return false;
    }
    if (static_cast<size_t>(entryOf[i]) + 1 > count) count = static_cast<size_t>(entryOf[i]) + 1;
    if (n.data.size() > dataMax) dataMax = n.data.size();
  }
  badLine = 0;
  size_t nameOffset = 1 + dataMax;
  if (nameOffset > 255) {
    why = "the data of an entry is longer than 254 bytes";
    return false;
  }
  if (count > 0xFFFF) {
    why = "entry numbers pass 65534";
    return false;
  }
  std::map<int, std::vector<size_t>> buckets;  // bucket -> entries in source order
  for (size_t i = 0; i < names.size(); ++i) {
    uint8_t h = 0;
    for (char c : names[i].name) h = perm[h ^ rbLower(static_cast<uint8_t>(c))];
    buckets[h].push_back(i);
  }
  size_t head = STR_HEAD_BYTES + 2 * count;
  out.assign(head, 0);
  memPutLong(out.data() + 4, static_cast<int64_t>(count));
  out[8] = static_cast<uint8_t>(nameOffset);
  for (const auto& [bucket, list] : buckets) {
    for (size_t k = 0; k < list.size(); ++k) {
      const RbName& n = names[list[k]];
      size_t at = out.size(), size = nameOffset + n.name.size() + 1;
      if (at > 0xFFFF) {
        badLine = n.line;
        why = "the table is larger than 64 KiB";
        return false;
      }
      if (k + 1 < list.size() && size > 127) {
        badLine = n.line;
        why = "entry \"" + n.name + "\" is longer than the 127 bytes a bucket step can reach";
        return false;
      }
      if (k == 0) memPutShort(out.data() + 12 + 2 * bucket, static_cast<int>(at));
      memPutShort(out.data() + STR_HEAD_BYTES + 2 * entryOf[list[k]], static_cast<int>(at));
      out.resize(at + size, 0);
      out[at] = static_cast<uint8_t>(k + 1 < list.size() ? size : 0);
      std::copy(n.data.begin(), n.data.end(), out.begin() + at + 1);
      std::copy(n.name.begin(), n.name.end(), out.begin() + at + nameOffset);
    }
  }
  if (out.size() > 0xFFFF) {
    why = "the table is larger than 64 KiB";
    return false;
  }
  return true;
}

bool rbReadNames(const std::string& path, std::vector<RbName>& out) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    RbName n{ln.number, "", {}};
    if (!rbFieldText(src, ln, 0, n.name)) {
      ok = false;
      continue;
    }
    for (size_t f = 1; f < ln.fields.size(); ++f) {
      const std::string& t = ln.fields[f].text;
      long v;
      bool wide = t.size() > 3 && t.compare(t.size() - 3, 3, ":16") == 0;
      if (!rbParseInt(wide ? t.substr(0, t.size() - 3) : t, 0, wide ? 0xFFFF : 0xFF, v)) {
        rbError(src.path, ln.number, "data \"%s\" is neither a byte 0..255 nor a 16-bit value N:16", t.c_str());
        ok = false;
        continue;
      }
      n.data.push_back(static_cast<uint8_t>(v));
      if (wide) n.data.push_back(static_cast<uint8_t>(v >> 8));
    }
    out.push_back(n);
  }
  return ok;
}
