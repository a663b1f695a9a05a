// Builds the stored string-table form of the name tables from the readable
// sources, as the resource builder will, and loads them into the tokenizer's
// tables. Entries of one bucket are laid side by side so every step fits a byte.
#include "names_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/bytes.h"
#include "lang/nametab.h"

namespace {

std::vector<std::vector<std::string>> namesReadTsv(const char* file) {
  std::string path = std::string(KORVE_SOURCE_ROOT) + "/resources/names/" + file;
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) f.push_back(col);
    rows.push_back(f);
  }
  return rows;
}

uint8_t namesFlags(const std::string& s) {
  uint8_t f = 0;
  for (char c : s) {
    switch (c) {
      case 'n': f |= 0x01; break;
      case 'a': f |= 0x02; break;
      case 'm': f |= 0x04; break;
      case 'c': f |= 0x08; break;
      case 's': f |= 0x10; break;
      case 'M': f |= 0x40; break;
      default: break;
    }
  }
  return f;
}

}  // namespace

std::vector<uint8_t> namesBuildTable(const std::vector<NameEntry>& entries, unsigned dataSize) {
  unsigned count = 0;
  for (const NameEntry& e : entries)
    if (e.index + 1 > count) count = e.index + 1;
  std::map<int, std::vector<const NameEntry*>> buckets;
  for (const NameEntry& e : entries) buckets[langNameHash(e.name.c_str())].push_back(&e);
  size_t head = 12 + 512 + 2 * count;
  std::vector<uint8_t> t(head, 0);
  memPutLong(&t[4], count);
  t[8] = static_cast<uint8_t>(1 + dataSize);
  for (auto& [h, list] : buckets) {
    size_t prev = 0;
    for (const NameEntry* e : list) {
      size_t off = t.size();
      if (prev)
        t[prev] = static_cast<uint8_t>(static_cast<int8_t>(off - prev));
      else
        memPutShort(&t[12 + 2 * h], static_cast<int>(off));
      memPutShort(&t[12 + 512 + 2 * e->index], static_cast<int>(off));
      t.push_back(0);
      for (unsigned i = 0; i < dataSize; ++i) t.push_back(i < e->data.size() ? e->data[i] : 0);
      for (char c : e->name) t.push_back(static_cast<uint8_t>(c));
      t.push_back(0);
      prev = off;
    }
  }
  return t;
}

std::vector<NameEntry> namesReadFunctions() {
  std::vector<NameEntry> out;
  for (auto& f : namesReadTsv("functions.tsv")) {
    if (f.size() < 6) continue;
    NameEntry e;
    unsigned code;
    uint8_t flags = namesFlags(f[2]);
    if (f[0].rfind("254:", 0) == 0) {
      code = static_cast<unsigned>(std::atoi(f[0].c_str() + 4));
      e.index = 256 + code;
      flags |= 0x80;
    } else {
      code = static_cast<unsigned>(std::atoi(f[0].c_str()));
      e.index = code;
    }
    unsigned mn = static_cast<unsigned>(std::atoi(f[3].c_str()));
    unsigned mx = f[4] == "*" ? 15 : static_cast<unsigned>(std::atoi(f[4].c_str()));
    e.data = {static_cast<uint8_t>(code), flags, static_cast<uint8_t>(mn | (mx << 4)),
              static_cast<uint8_t>(std::atoi(f[5].c_str()))};
    e.name = f[1];
    out.push_back(e);
  }
  return out;
}

void namesLoadAll() {
  static std::vector<uint8_t> funcs, consts, keys;
  if (!funcs.empty()) return;
  funcs = namesBuildTable(namesReadFunctions(), 4);
  std::vector<NameEntry> c;
  for (auto& f : namesReadTsv("constants.tsv")) {
    int v = std::atoi(f[2].c_str());
    unsigned entry = static_cast<unsigned>(std::atoi(f[0].c_str()));
    c.push_back({entry, {static_cast<uint8_t>(entry), static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}, f[1]});
  }
  consts = namesBuildTable(c, 3);
  std::vector<NameEntry> k;
  for (auto& f : namesReadTsv("keywords.tsv")) {
    unsigned id = static_cast<unsigned>(std::atoi(f[0].c_str()));
    k.push_back({id, {static_cast<uint8_t>(id), static_cast<uint8_t>(std::atoi(f[1].c_str()))}, f[2]});
  }
  keys = namesBuildTable(k, 2);
  if (!strTabLoad(funcs.data(), funcs.size(), &calcFuncNames) ||
      !strTabLoad(consts.data(), consts.size(), &calcConstNames) ||
      !strTabLoad(keys.data(), keys.size(), &pfKeywords)) {
    std::fprintf(stderr, "name tables did not load\n");
    std::abort();
  }
}
