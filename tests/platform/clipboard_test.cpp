// Clipboard text line ends both ways, and the checks of a clipboard picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "host/host.h"
#include "platform/clipboard.h"

namespace {
struct LineEndCase {
  const char* given;
  const char* wanted;
};

// A line end may come as "\n", "\r\n" or "\n\r", and each becomes one "\r\n". A pair is not
// doubled, but two line feeds in a row stay two line ends.
TEST(ClipboardText, GoesOutWithCrLf) {
  const LineEndCase cases[] = {
      {"a\nb", "a\r\nb"},       {"a\r\nb", "a\r\nb"},   {"a\n\rb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},     {"", ""},               {"no end", "no end"},
  };
  for (const LineEndCase& c : cases) {
    char* out = gioClipTextOut(c.given);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.wanted) << c.given;
    memFree(&out);
  }
  // More line feeds than any spare room a fixed block would have.
  std::string many, want;
  // Twenty lines grow from 100 to 120 characters, one more for each line feed.
  for (int i = 0; i < 20; ++i) {
    many += "line\n";
    want += "line\r\n";
  }
  char* out = gioClipTextOut(many.c_str());
  EXPECT_EQ(std::string(out), want);
  memFree(&out);
}

TEST(ClipboardText, ComesInWithoutCr) {
  // The lone "\r" at the end is dropped too, not turned into a line feed.
  char* in = gioClipTextIn("x\r\ny\r");
  EXPECT_STREQ(in, "x\ny");
  memFree(&in);
}

TEST(ClipboardText, RoundTripsThroughTheHost) {
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  ASSERT_EQ(gioClipPutText("a\nb"), 1);
  // The host's text is read directly to see the stored form, since gioClipGetText() would convert
  // it back. It is freed with hostFree(), unlike the texts from the clipboard layer, which go to
  // memFree().
  char* raw = hostClipGetText();
  ASSERT_NE(raw, nullptr);
  EXPECT_STREQ(raw, "a\r\nb");
  hostFree(raw);
  const char crlf[] = "x\r\ny";
  ASSERT_EQ(hostClipSetText(crlf, std::strlen(crlf)), 1);
  char* text = gioClipGetText();
  EXPECT_STREQ(text, "x\ny");
  memFree(&text);
  ASSERT_EQ(hostClipSetText("", 0), 1);
  EXPECT_EQ(gioClipGetText(), nullptr);  // an empty clipboard text gives none
  hostShutdown();
}

// A packed bitmap: header, colour table and pixels.
std::vector<uint8_t> packed(int width, int height, int bits, int used, int imageSize, int colours) {
  // Rows are padded to 4 bytes: 5 pixels of 8 bits take 8 bytes, so two rows give the 16 stated in
  // the full-table case below.
  int row = (width * bits + 31) / 32 * 4;
  std::vector<uint8_t> d(40 + 4 * colours + row * height, 0);
  memPutLong(&d[0], 40);
  memPutLong(&d[4], width);
  memPutLong(&d[8], height);
  memPutShort(&d[12], 1);
  memPutShort(&d[14], bits);
  memPutLong(&d[20], imageSize);
  memPutLong(&d[32], used);
  return d;
}

TEST(ClipboardPicture, ChecksThePackedForm) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int status;
  } cases[] = {
      {"1-bit, colours implied", packed(10, 3, 1, 0, 0, 2), PIC_OK},
      {"8-bit, full table stated", packed(5, 2, 8, 256, 16, 256), PIC_OK},
      {"24-bit with 16 colours", packed(4, 4, 24, 16, 0, 0), PIC_FORM},
      {"wrong image size", packed(4, 4, 24, 0, 7, 0), PIC_FORM},
      {"32 bits a pixel", packed(4, 4, 32, 0, 0, 0), PIC_FORM},
  };
  for (Case& c : cases) {
    // Starts at a value that is neither expected result, so a reader that sets no status fails the
    // check.
    int status = -1;
    GioDib* dib = dibReadPacked(c.data.data(), c.data.size(), &status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(dib != nullptr, c.status == PIC_OK) << c.what;
    // Refused cases pass null here.
    dibFree(dib);
  }
  // Pixels stated but missing: refused, never read past the data.
  std::vector<uint8_t> cut = packed(64, 64, 24, 0, 0, 0);
  // The header asks for 64 rows of 192 bytes after its 40, 12328 in all, and only 100 are left.
  cut.resize(100);
  int status = -1;
  EXPECT_EQ(dibReadPacked(cut.data(), cut.size(), &status), nullptr);
  EXPECT_EQ(status, PIC_FORM);
  // A huge stated size does not overflow into a small one.
  std::vector<uint8_t> huge = packed(1, 1, 24, 0, 0, 0);
  // Both sides are the largest signed 32-bit value, while the data is just 44 bytes.
  memPutLong(&huge[4], 0x7FFFFFFF);
  memPutLong(&huge[8], 0x7FFFFFFF);
  EXPECT_EQ(dibReadPacked(huge.data(), huge.size(), &status), nullptr);
}

TEST(ClipboardPicture, CopiesHeaderTableAndPixels) {
  // The header states 0 colours, which at 8 bits means the full 256. Two pixels pad to a 4-byte
  // row, so the second row starts at pixel byte 4.
  std::vector<uint8_t> d = packed(2, 2, 8, 0, 0, 256);
  d[40 + 4 * 7] = 0x11;          // colour 7, blue
  d[40 + 4 * 256 + 4] = 7;       // second row, first pixel
  int status = -1;
  GioDib* dib = dibReadPacked(d.data(), d.size(), &status);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->width, 2);
  EXPECT_EQ(dib->rowBytes, 4);
  EXPECT_EQ(dib->ncolours, 256);
  EXPECT_EQ(dib->colours[4 * 7], 0x11);
  EXPECT_EQ(dib->pixels[4], 7);
  dibFree(dib);
}
}  // namespace
