// What the end-to-end graph runs share: graph definition files written by
// hand, a picture against its reviewed file, and the ink LibreOffice finds in
// metafiles the program wrote.
#pragma once
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "run_support.h"

// The PNG at path equals the reviewed picture golden (tests/e2e/data).
void e2eSamePicture(const std::string& path, const char* golden);
// With KORVE_REVIEW_PICTURES naming a folder, a picture that differs from its
// reviewed file is copied there under the reviewed file's name.
void e2eKeepForReview(const std::string& path, const char* golden);
// Dark pixels of each metafile of a folder rendered by LibreOffice (one run
// for all) and pdftoppm; -1 for one whose conversion failed.
std::vector<long> e2eMetafileInk(const E2eDir& dir, const std::vector<std::string>& cgms);
// The boxes of the colour scale at the right of a picture, top to bottom:
// runs of one colour (neither white nor dark) down the column of the right
// fifth that holds most such colour, parted by the scale's dark lines.
std::vector<uint32_t> e2eColourScaleBoxes(const std::string& png);
// Whether LibreOffice and pdftoppm are there to read metafiles (missing under
// CI, the test fails, naming the packages).
bool e2eOutsideReaders();

// A graph definition: the family word and a zero, then option records (id,
// length, value) and group starts (id, occurrence), little-endian.
struct E2eGraphDefinition {
  std::string bytes;
  explicit E2eGraphDefinition(int family) { word(family), word(0); }
  void word(int v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  }
  E2eGraphDefinition& value(int id, int v) {
    word(id), word(2), word(v);
    return *this;
  }
  E2eGraphDefinition& text(int id, const std::string& t) {
    word(id), word(static_cast<int>(t.size()) + 1);
    bytes += t;
    bytes += '\0';
    return *this;
  }
  // A double, its bytes from the lowest.
  E2eGraphDefinition& real(int id, double v) {
    word(id), word(8);
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return *this;
  }
  E2eGraphDefinition& group(int id, int occurrence) {
    word(id), word(occurrence);
    return *this;
  }
};
