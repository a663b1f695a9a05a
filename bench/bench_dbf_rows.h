// The dBASE III file the import benchmarks read: n rows of a name, a
// quantity, a date and a logical, drawn from a fixed-start pseudo-random
// sequence, written with its header, four descriptors and end byte.
#pragma once
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace {

struct Row {
  std::string name, qty, born;
  char ok;
};

std::vector<Row> drawRows(long n) {
  std::mt19937_64 rng(20261215);
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    char name[32], qty[16], born[16];
    std::snprintf(name, sizeof name, "item %07ld %06llu", i, static_cast<unsigned long long>(rng() % 1000000));
    std::snprintf(qty, sizeof qty, "%10.2f", static_cast<double>(rng() % 10000000) / 100.0);
    std::snprintf(born, sizeof born, "%04d%02d%02d", 1950 + static_cast<int>(rng() % 70), 1 + static_cast<int>(rng() % 12),
                  1 + static_cast<int>(rng() % 28));
    rows.push_back({name, qty, born, rng() % 2 ? 'T' : 'F'});
  }
  return rows;
}

// The dBASE III file: header, four descriptors, the records, 0x1A.
void writeDbf(const std::string& path, const std::vector<Row>& rows) {
  std::string h(32, '\0');
  h[0] = 3;
  memPutLong(&h[4], static_cast<int32_t>(rows.size()));
  memPutShort(&h[8], 32 + 4 * 32 + 1);
  memPutShort(&h[10], 1 + 20 + 10 + 8 + 1);
  const struct {
    const char* name;
    char type;
    int width, dec;
  } fields[] = {{"NAME", 'C', 20, 0}, {"QTY", 'N', 10, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  for (const auto& f : fields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.dec);
    h += d;
  }
  h += '\x0D';
  std::ofstream out(path, std::ios::binary);
  out << h;
  for (const Row& r : rows) {
    std::string name = r.name;
    name.resize(20, ' ');
    out << ' ' << name << r.qty << r.born << r.ok;
  }
  out << '\x1A';
}

}  // namespace
