// Byte fixtures of selection files, built by hand from the layout so that the
// reader is checked against the bytes and not against a writer of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A whole selection file: count (as stored, which may disagree with the
// entries), the database's name stem, the entries, zero-padded to 1024 bytes.
std::string selectionBytes(int32_t count, const std::string& stem, const std::vector<int32_t>& entries);
