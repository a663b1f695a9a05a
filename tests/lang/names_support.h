// Test helper: builds the stored string tables of the name tables from
// resources/names/*.tsv at test time and loads them into the expression core.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct NameEntry {
  unsigned index;
  std::vector<uint8_t> data;  // the bytes after the step byte, before the name
  std::string name;
};

// The stored form of a table (name offset = 1 + data size of every entry).
std::vector<uint8_t> namesBuildTable(const std::vector<NameEntry>& entries, unsigned dataSize);
// Reads functions.tsv (as entries with 4 data bytes).
std::vector<NameEntry> namesReadFunctions();
// Builds and loads the function, constant and keyword tables (once).
void namesLoadAll();
