/*
 * Checks pictures pixel by pixel against stored ones, counts the dark pixels of metafiles through
 * outside programs, and reads the box colours off a chart's scale. A picture that differs passes
 * from the comparison to the copying step, which does nothing unless an environment variable names
 * a folder. The ink count needs soffice and pdftoppm, so a test asks for them first.
 */
#include "graph_pictures_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../common/png_shot.h"
#include "tests/common/need_tool.h"

void e2eSamePicture(const std::string& path, const char* golden) {
  const Shot got = readPng(path);
  const Shot want = readPng(std::string(KORVE_TEST_DATA) + "/" + golden);
  // A failed ASSERT leaves this function only; the calling test goes on.
  ASSERT_EQ(got.width, want.width) << golden;
  ASSERT_EQ(got.height, want.height) << golden;
  EXPECT_TRUE(got.rgb == want.rgb) << path << " differs from the reviewed picture " << golden;
  // A reviewer renewing the pictures keeps the new ones beside the old.
  if (got.rgb != want.rgb) e2eKeepForReview(path, golden);
}

void e2eKeepForReview(const std::string& path, const char* golden) {
  const char* to = std::getenv("KORVE_REVIEW_PICTURES");
  if (!to || !*to) return;
  const std::string copy = "cp '" + path + "' '" + to + "/" + golden + "'";
  if (std::system(copy.c_str()) != 0) ADD_FAILURE() << "cannot keep " << path << " in " << to;
}

std::vector<long> e2eMetafileInk(const E2eDir& dir, const std::vector<std::string>& cgms) {
  std::string names;
  for (const std::string& c : cgms) names += " " + c;
  // A profile inside the run's own folder keeps this soffice apart from one already open.
  const std::string convert = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" +
                              dir.path + "/profile' --convert-to pdf" + names + " >soffice.log 2>&1";
  const bool converted = std::system(convert.c_str()) == 0;
  std::vector<long> out;
  // One entry per name, in order, so callers can index both lists alike; a failed soffice run
  // gives -1 throughout.
  for (const std::string& c : cgms) {
    const std::string stem = c.substr(0, c.size() - 4);
    const std::string render = "cd '" + dir.path + "' && pdftoppm -r 30 -gray " + stem + ".pdf " + stem + " >/dev/null 2>&1";
    if (!converted || std::system(render.c_str()) != 0) {
      out.push_back(-1);
      continue;
    }
    std::string pgm = e2eSlurp(dir.file(stem + "-1.pgm"));
    long dark = 0;
    // Without the cast, a signed char would make bright pixels negative and count them as dark.
    for (size_t i = 20; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 160;
    out.push_back(dark);
  }
  return out;
}

bool e2eOutsideReaders() {
  const bool have = std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") == 0;
  if (!have && needInCi())
    ADD_FAILURE() << "missing under CI: soffice or pdftoppm (packages libreoffice-impress, poppler-utils)";
  return have;
}

std::vector<uint32_t> e2eColourScaleBoxes(const std::string& png) {
  const Shot s = readPng(png);
  auto plainColour = [](uint32_t c) {
    const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return c != 0xFFFFFFu && std::max({r, g, b}) >= 0x70;
  };
  int column = -1, longest = 0;
  for (int x = s.width * 4 / 5; x < s.width; ++x) {
    int n = 0;
    for (int y = 0; y < s.height; ++y) n += plainColour(s.at(x, y));
    // On a tie the leftmost column stays.
    if (n > longest) longest = n, column = x;
  }
  std::vector<uint32_t> boxes;
  if (longest < s.height / 3) return boxes;
  bool inBox = false;
  for (int y = 0; y < s.height; ++y) {
    const uint32_t c = s.at(column, y);
    if (!plainColour(c)) {
      inBox = false;
      continue;
    }
    // Equal colours parted by a dark line count twice; testing inBox first keeps back() off an
    // empty vector.
    if (!inBox || boxes.back() != c) boxes.push_back(c);
    inBox = true;
  }
  return boxes;
}
