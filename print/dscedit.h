// The printer description editor: printer command strings in code notation
// (numbers for single bytes, quoted runs of printable characters), and the
// editor command that opens a description's item lists in an option sheet.
#pragma once
#include <cstdint>
#include <string>

enum : int {
  DSC_CODE_BUFFER = 2000,  // bytes one code string may give while compiling
};

// Parses code notation from *pos into buf (size bytes): buf, or null when the
// text is invalid or does not fit. *pos is left where parsing stopped (at a
// comma, which ends the code string, or the end); *len gets the byte count.
uint8_t* dscParseCodes(const char** pos, uint8_t* buf, int size, int* len);
// Bytes in code notation: printable runs (32 to 126 but the double quote and
// the backslash) quoted, other bytes as decimal numbers, one blank between.
std::string dscShowCodes(const uint8_t* bytes, int n);
// Several counted texts of a value (word count, bytes) in a row, each in code
// notation, joined by ", "; n texts from *at, which moves past them. Stops
// at the end of the value.
std::string dscShowCodesN(const uint8_t* value, size_t size, size_t* at, int n);
