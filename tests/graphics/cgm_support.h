// Helpers of the text and metafile tests: a scratch folder, the user resource
// library of tests/common (a test adds or spoils a font or a template),
// small fixture stroke fonts with known numbers, a metafile byte builder, a
// reader of the elements of a written file, and spies on live slots.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../common/user_library.h"
#include "gdrec_support.h"
#include "graphics/cgi/cgi.h"
#include "platform/dib.h"
#include "testpic.h"

namespace fs = std::filesystem;

// A counted string (length byte first) of the text, escapes included.
inline std::string cgmCounted(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
inline const uint8_t* cgmU8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// A text escape: 27, the code, the value.
inline std::string cgmEsc(int code, int value) {
  return std::string{27, static_cast<char>(code), static_cast<char>(value)};
}

std::vector<uint8_t> readBytes(const fs::path& p);
void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes);

// A folder of its own under the test's temporary folder, removed at the end.
struct ScratchDir {
  fs::path dir;
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// One glyph of a fixture font: its code, record bytes, outline points (x 255
// ends a contour, y then its flag) and kerning pairs (next code, adjustment).
struct FixtureGlyph {
  int code;
  int lead, advance, trail;
  std::vector<std::pair<int, int>> points;
  std::vector<std::pair<int, int>> kerns;
};
// A stroke font file: first code, count, the 20 metric bytes, the glyphs
// (codes without a glyph get an empty record).
std::vector<uint8_t> fixtureFont(int first, int count, const std::vector<int>& metrics,
                                 const std::vector<FixtureGlyph>& glyphs);
// The fixture font most tests use: codes 'A' to 'D', cap height 100 (base 20,
// cap 120, top 140), A and B squares, C an empty glyph, D a square with a
// hole; A has lead-in 0, advance 40, trailing 10; B lead-in 5, advance 30,
// trailing 0; kerning A then B: -7.
std::vector<uint8_t> fixtureFontAbcd();

// Installs a font table of the given names (index 1 on) through slot 39.
void installFontTable(const std::vector<std::string>& names);

// Metafile bytes built element by element (big-endian, padded).
struct CgmBytes {
  std::vector<uint8_t> b;
  // An element with its parameters (short or long form by length).
  CgmBytes& el(int word, const std::vector<uint8_t>& params);
  // The raw bytes as they stand.
  CgmBytes& raw(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> w(std::initializer_list<int> words);  // 16-bit words
  static std::vector<uint8_t> str(const std::string& s);            // length byte and characters
  static std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts);
  // BEGIN METAFILE with the producer name.
  CgmBytes& begin(const std::string& producer);
  CgmBytes& end();
};

// One element of a file: header word (class and id), parameters.
struct CgmElement {
  int word;
  std::vector<uint8_t> params;
  bool longForm;
};
// The elements of metafile bytes (partitions joined), or an empty list when
// the bytes do not parse.
std::vector<CgmElement> cgmElements(const std::vector<uint8_t>& bytes);
// The header words of those elements, in order.
std::vector<int> cgmWords(const std::vector<CgmElement>& elements);

// Live-slot spies: each replaces one live slot by a recorder of its calls.
struct SlotCall {
  std::string slot;
  std::vector<int> args;
  std::string text;  // slot 59's string
};
extern std::vector<SlotCall> slotCalls;
void spyText();        // slot 59
void spyFontSelect();  // slot 62 (forwards to the default)
void spyPrimitives();  // slots 50, 51, 28, 56, 20 and 37, 61, 9, 26, 39, 65, 11, 25 (recorded only)
std::vector<SlotCall> callsOf(const std::string& slot);

