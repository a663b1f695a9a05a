// Test helper: loads the name tables of the built shared overlay into the
// expression core, and builds small stored tables for hand-made fixtures.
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
// The function table's entries (4 data bytes each), by entry number.
std::vector<NameEntry> namesReadFunctions();
// Binds the function, constant and keyword tables and the overlay's permutation
// (the file is read once).
void namesLoadAll();
