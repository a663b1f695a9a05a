// Pictures that key scripts write with {png NAME}, read back with libpng for
// checks of what a display shows: the pixels as RGB, row by row.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The colour of a pixel as 0xRRGGBB.
  uint32_t at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
};

// Reads a PNG file; a file that cannot be read or decoded fails the test.
inline Shot readPng(const std::string& path) {
  Shot s;
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&im, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path;
    return s;
  }
  im.format = PNG_FORMAT_RGB;
  s.rgb.resize(PNG_IMAGE_SIZE(im));
  if (!png_image_finish_read(&im, nullptr, s.rgb.data(), 0, nullptr)) ADD_FAILURE() << "cannot decode " << path;
  s.width = static_cast<int>(im.width);
  s.height = static_cast<int>(im.height);
  return s;
}
