// Small helpers of the graph tests: points and rectangles in the order a
// reader writes them (x before y, left-bottom-right-top), colour words and
// counted strings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graph/draw.h"

inline GraphPoint gp(int x, int y) { return GraphPoint{static_cast<int16_t>(y), static_cast<int16_t>(x)}; }
inline GraphRect gr(int left, int bottom, int right, int top) {
  return GraphRect{static_cast<int16_t>(bottom), static_cast<int16_t>(left), static_cast<int16_t>(top),
                   static_cast<int16_t>(right)};
}
inline uint32_t colourWord(int r, int g, int b, int style) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(style) << 24;
}
// A counted string in a GrafText.
inline void counted(uint8_t* out, const std::string& s) {
  out[0] = static_cast<uint8_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i + 1] = static_cast<uint8_t>(s[i]);
  out[s.size() + 1] = 0;
}
inline std::string str(const uint8_t* t) { return std::string(reinterpret_cast<const char*>(t) + 1, t[0]); }
// The address of a value for the length of one call.
template <class T>
const T* ptr(const T& v) {
  return &v;
}

// A text list of lines in black 12 points (titles, category names): the
// counted strings, the entries and the list, and a range over it.
struct GrafTestList {
  std::vector<std::vector<uint8_t>> texts;
  std::vector<GrafTextListEntry> entries;
  GrafTextList list{};
  explicit GrafTestList(const std::vector<std::string>& lines, int16_t size = 12) {
    for (const std::string& n : lines) {
      std::vector<uint8_t> t(n.size() + 2, 0);
      counted(t.data(), n);
      texts.push_back(t);
    }
    for (auto& t : texts) entries.push_back(GrafTextListEntry{GrafTextStyle{0, 0, 0, 1, size, 1}, 0, t.data()});
    entries.push_back(GrafTextListEntry{GrafTextStyle{0, 0, 0, 1, size, 1}, 0, nullptr});
    list = GrafTextList{static_cast<int16_t>(lines.size()), entries.data()};
  }
  GrafTestList(const GrafTestList&) = delete;
  GrafTestList& operator=(const GrafTestList&) = delete;
  GrafRange range() const { return GrafRange{GRAF_RANGE_LIST, &list, 0, 0, 0, static_cast<int16_t>(list.count - 1)}; }
};
