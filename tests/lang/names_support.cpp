// The name tables of the built shared overlay (zqsys/korve.qif), loaded through
// the program's own overlay reader, and a small builder of stored tables for
// hand-made fixtures. Entries of one bucket are laid side by side so every
// step fits a byte.
#include "names_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/bytes.h"
#include "core/hash.h"
#include "lang/values/nametab.h"
#include "supervisor/tables/overlay.h"

namespace {

// The overlay stays loaded for the whole run: the bound tables point into it.
Overlay namesOverlay;
uint8_t namesPerm[256];

}  // namespace

std::vector<uint8_t> namesBuildTable(const std::vector<NameEntry>& entries, unsigned dataSize) {
  unsigned count = 0;
  for (const NameEntry& e : entries)
    if (e.index + 1 > count) count = e.index + 1;
  std::map<int, std::vector<const NameEntry*>> buckets;
  for (const NameEntry& e : entries) buckets[strTabHash(e.name.c_str(), strLangPerm)].push_back(&e);
  size_t head = 12 + 512 + 2 * count;
  std::vector<uint8_t> t(head, 0);
  // The count, little-endian, stored element by element: GCC 12 misreports memPutLong into a vector here.
  for (int i = 0; i < 4; ++i) t[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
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
  namesLoadAll();
  std::vector<NameEntry> out;
  for (int i = 0; i < calcFuncNames.count; ++i) {
    const uint8_t* e = strTabEntry(&calcFuncNames, i);
    if (!e) continue;
    out.push_back(NameEntry{static_cast<unsigned>(i), std::vector<uint8_t>(e, e + 4), strTabName(&calcFuncNames, i)});
  }
  return out;
}

// Tests may load other permutations and bind other tables: every call puts the
// overlay's permutation and tables back.
void namesLoadAll() {
  if (!namesOverlay.block) {
    if (!ovOpen(&namesOverlay, KORVE_BUILD_ROOT "/zqsys/korve.qif") || !ovLoad(&namesOverlay, 1) || !strHashPerm) {
      std::fprintf(stderr, "the built shared overlay did not load\n");
      std::abort();
    }
    std::memcpy(namesPerm, strHashPerm, sizeof namesPerm);
    ovClose(&namesOverlay);
  }
  if (!hashTableLoad(namesPerm) || !ovStrTable(&namesOverlay, STRTAB_FUNCTIONS, &calcFuncNames) ||
      !ovStrTable(&namesOverlay, STRTAB_CONSTANTS, &calcConstNames) ||
      !ovStrTable(&namesOverlay, STRTAB_STATEMENTS, &pfKeywords)) {
    std::fprintf(stderr, "name tables did not load\n");
    std::abort();
  }
}
