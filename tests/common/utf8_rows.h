// A screen dump (UTF-8 text, one row a line) split into rows of code points,
// for tests that look at single cells of the screen.
#pragma once
#include <string>
#include <vector>

inline std::vector<std::u32string> utf8Rows(const std::string& text) {
  std::vector<std::u32string> rows(1);
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
    for (int k = 1; k < len && i + static_cast<size_t>(k) < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += static_cast<size_t>(len);
    if (cp == '\n') rows.emplace_back();
    else rows.back().push_back(cp);
  }
  return rows;
}

// The rows' characters below 128, every other one as '?'.
inline std::string utf8Ascii(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Columns from..to (1-based) of row (1-based) as ASCII, blanks past a row's
// end; characters from 128 on show as '?'.
inline std::string utf8Cells(const std::vector<std::u32string>& rows, int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) {
    char32_t ch = U' ';
    if (row >= 1 && row <= static_cast<int>(rows.size())) {
      const std::u32string& r = rows[static_cast<size_t>(row - 1)];
      if (c <= static_cast<int>(r.size())) ch = r[static_cast<size_t>(c - 1)];
    }
    s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
  }
  return s;
}
