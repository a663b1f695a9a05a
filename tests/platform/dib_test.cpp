// Bitmaps and BMP files against the outside readers and writers: netpbm's
// ppmtobmp files read to the pixels bmptopnm gives, our files read right in
// bmptopnm and ImageMagick, files refused with status 5, the safe rewrite,
// file names, and a deterministic mutation run over the reader. A case whose
// tool is missing says so and skips.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "core/bytes.h"
#include "platform/dib.h"
#include "tests/common/need_tool.h"

namespace {
namespace fs = std::filesystem;

// Channel values are kept as ints in the range 0 to 255, whatever byte order a file uses.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// Pixels lie row by row, so the pixel at x, y is px[y * width + x]. A default Picture is 0 x 0
// with no pixels, which is what readPnm returns on failure.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> px;  // top row first
};

// A file that cannot be opened gives an empty vector, so callers compare the size or the contents
// instead of asking for an error.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Returns the raw status of system(), which is 0 only when the shell ran and the command
// succeeded. The command goes to the shell as it stands, so paths put into it must hold no blanks
// or quotes; the fixture's folder and the fixed names used here meet that.
int sh(const std::string& command) { return system((command + " 2>/dev/null").c_str()); }

// Writes a binary PPM: a text header with the maximum 255, then three bytes a pixel in the order
// red, green, blue, with no row padding.
void writePpm(const std::string& path, const Picture& p) {
  std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  std::vector<uint8_t> b(head.begin(), head.end());
  for (const Rgb& c : p.px) b.insert(b.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
  writeBytes(path, b);
}

// Any netpbm file made PPM by ppmtoppm, then parsed; empty when it fails.
Picture readPnm(const std::string& path) {
  Picture p;
  std::string ppm = path + ".ppm";
  // Converting first means one parser is enough: bmptopnm may answer with PBM, PGM or PPM
  // depending on the colours, and ppmtoppm makes each of them PPM.
  if (sh("ppmtoppm < " + path + " > " + ppm) != 0) return p;
  std::vector<uint8_t> b = readBytes(ppm);
  size_t at = 0;
  // Returns the next header word after skipping white space and # comments, and leaves `at` on the
  // white space that follows the word.
  auto field = [&]() {
    while (at < b.size() && (isspace(b[at]) || b[at] == '#')) {
      if (b[at] == '#')
        while (at < b.size() && b[at] != '\n') ++at;
      else
        ++at;
    }
    std::string t;
    while (at < b.size() && !isspace(b[at])) t += char(b[at++]);
    return t;
  };
  if (field() != "P6") return p;
  int w = std::stoi(field()), h = std::stoi(field()), max = std::stoi(field());
  // Exactly one white space byte parts the maximum from the pixels. Skipping more would swallow
  // pixel bytes that happen to equal a blank or a newline.
  ++at;
  // Two-byte samples (a maximum above 255) and truncated pixel data give the empty picture, since
  // width and height are set only after this check.
  if (max != 255 || b.size() < at + size_t(3) * w * h) return p;
  p.width = w;
  p.height = h;
  for (int i = 0; i < w * h; ++i) p.px.push_back(Rgb{b[at + 3 * i], b[at + 3 * i + 1], b[at + 3 * i + 2]});
  return p;
}

// The pixels of a bitmap, top row first, through its colour table.
Picture fromDib(const GioDib* d) {
  Picture p;
  p.width = d->width;
  p.height = d->height;
  // Rows are stored bottom row first, so walking from the last stored row down to row 0 yields the
  // top row first.
  for (int y = d->height - 1; y >= 0; --y) {
    const uint8_t* row = d->pixels + static_cast<size_t>(y) * d->rowBytes;
    for (int x = 0; x < d->width; ++x) {
      int index;
      switch (d->bits) {
        // The leftmost pixel sits in the highest bit. For x = 9 this takes byte 1 and shifts by 6.
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        // Two pixels share a byte, the even x in the high four bits and the odd x in the low four.
        case 4: index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4; break;
        case 8: index = row[x]; break;
        default: {
          // At 24 and 32 bits the pixel holds its colour directly, as blue, green, red. The
          // continue belongs to the x loop, so the table lookup below is passed over.
          const uint8_t* q = row + x * (d->bits / 8);
          p.px.push_back(Rgb{q[2], q[1], q[0]});
          continue;
        }
      }
      // A table entry is four bytes: blue, green, red and one spare byte.
      const uint8_t* e = d->colours + 4 * index;
      p.px.push_back(Rgb{e[2], e[1], e[0]});
    }
  }
  return p;
}

// A picture of w x h with at most n distinct colours.
Picture pattern(int w, int h, int n) {
  Picture p{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // k runs from 0 to n - 1, and equal k gives equal colours, which bounds the number of
      // colours by n. For k = 1 the colour is 53, 137, 231; three different channels make a
      // swapped byte order show up.
      int k = (x * 7 + y * 3) % n;
      p.px.push_back(Rgb{(k * 53) & 255, (k * 97 + 40) & 255, (k * 31 + 200) & 255});
    }
  return p;
}

// A bitmap of 24 or 32 bits holding the picture.
GioDib* dibOf(const Picture& p, int bits) {
  GioDib* d = dibCreate(p.width, p.height, bits);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Picture rows count from the top and stored rows from the bottom, so picture row 0 goes to
      // stored row height - 1. Stepping by rowBytes instead of width times pixel size keeps the
      // padding out of the pixels.
      uint8_t* q = d->pixels + static_cast<size_t>(p.height - 1 - y) * d->rowBytes + x * (bits / 8);
      const Rgb& c = p.px[static_cast<size_t>(y) * p.width + x];
      q[0] = uint8_t(c.b), q[1] = uint8_t(c.g), q[2] = uint8_t(c.r);
    }
  return d;
}

// Gives each test an empty folder of its own, so tests can reuse file names and count the files
// left in it.
class BmpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/korve-dib-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

TEST_F(BmpFiles, WritesTheHeadersAndCompressionZero) {
  GioDib* one = dibCreate(1, 1, 1);
  ASSERT_NE(one, nullptr);
  // 40 bytes of header, two colour entries of 4 bytes, and one row of a single pixel padded to 4
  // bytes make 52.
  EXPECT_EQ(one->size, 40 + 8 + 4);
  ASSERT_EQ(dibSave(one, path("one.bmp").c_str()), PIC_OK);
  std::vector<uint8_t> b = readBytes(path("one.bmp"));
  // The file adds a 14-byte file header before the 52-byte block, giving 66. The pixels then start
  // at 14 + 40 + 8 = 62.
  ASSERT_EQ(b.size(), 66u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(memGetLong(&b[2]), 66);
  EXPECT_EQ(memGetLong(&b[10]), 62);
  EXPECT_EQ(memGetLong(&b[14]), 40);
  EXPECT_EQ(memGetLong(&b[46]), 2);  // colours used
  dibFree(one);
  // Without a colour table the pixels follow the header directly, so the table pointer and the
  // pixel pointer are the same address.
  for (int bits : {24, 32}) {
    GioDib* d = dibCreate(3, 2, bits);
    EXPECT_EQ(memGetLong(d->block + 16), 0) << bits;  // no bit fields without masks
    EXPECT_EQ(d->ncolours, 0u);
    EXPECT_EQ(d->colours, d->pixels);
    dibFree(d);
  }
  GioDib* std16 = dibCreate16(2, 2);
  EXPECT_EQ(std16->bits, 4);
  EXPECT_EQ(std16->colours[4 * 7 + 2], 160);  // entry 7: red byte
  EXPECT_EQ(std16->colours[4 * 8], 64);
  dibFree(std16);
  // Sides of zero or below, depths that dibCreate does not offer, and a size too large: 30000 x
  // 30000 x 4 bytes is 3.6 billion, past 2 GiB.
  struct Bad {
    int w, h, bits;
  } bad[] = {{0, 5, 4}, {5, 0, 4}, {-1, 5, 4}, {5, 5, 16}, {5, 5, 2}, {30000, 30000, 32}};
  for (const Bad& c : bad) EXPECT_EQ(dibCreate(c.w, c.h, c.bits), nullptr) << c.w << "x" << c.h << "x" << c.bits;
  EXPECT_EQ(dibFree(nullptr), nullptr);
}

// ppmtobmp makes each file and bmptopnm decodes the same file, so the expected pixels come from an
// independent reader and not from our own code.
TEST_F(BmpFiles, ReadsNetpbmFilesToThePixelsBmptopnmGives) {
  if (!xvfbOnPath("ppmtobmp") || !xvfbOnPath("bmptopnm") || !xvfbOnPath("ppmtoppm"))
    KORVE_MISSING("netpbm is not installed (package netpbm)");
  // The colour counts fit the depth of each case. The pattern is 13 pixels wide so that rows need
  // padding: at 24 bits, 39 bytes become 40, and at 1 bit, 2 bytes become 4.
  struct Case {
    int bpp, colours;
    bool os2;
  } cases[] = {{1, 2, false}, {4, 16, false}, {8, 40, false}, {24, 500, false},
               {1, 2, true},  {4, 9, true},   {8, 200, true}, {24, 500, true}};
  for (const Case& c : cases) {
    std::string what = std::to_string(c.bpp) + (c.os2 ? " os2" : " windows");
    std::string ppm = path("in.ppm"), bmp = path("in.bmp");
    writePpm(ppm, pattern(13, 5, c.colours));
    ASSERT_EQ(sh("ppmtobmp -bpp " + std::to_string(c.bpp) + (c.os2 ? " -os2 " : " -windows ") + ppm + " > " + bmp),
              0)
        << what;
    ASSERT_EQ(sh("bmptopnm " + bmp + " > " + path("back.pnm")), 0) << what;
    Picture expect = readPnm(path("back.pnm"));
    // Catches a failed readPnm, whose picture has width 0, before it is used as the expected
    // result.
    ASSERT_EQ(expect.width, 13) << what;
    // Starting from -1, which is not PIC_OK, shows that the reader sets the status on success too.
    int status = -1;
    GioDib* d = dibLoad(bmp.c_str(), &status);
    ASSERT_NE(d, nullptr) << what << " status " << status;
    EXPECT_EQ(status, PIC_OK);
    EXPECT_EQ(d->bits, c.bpp) << what;
    Picture got = fromDib(d);
    EXPECT_EQ(got.height, expect.height) << what;
    EXPECT_TRUE(got.px == expect.px) << what;
    // OS/2 colour tables have three bytes an entry. Index 3 is the spare byte of the first entry
    // in the loaded table; had the entries been copied unwidened, the second entry's blue byte
    // would be there.
    if (c.os2 && c.bpp < 24) {
      EXPECT_EQ(d->colours[3], 0) << what;  // 3-byte entries become 4 with a 0
    }
    dibFree(d);
  }
}

TEST_F(BmpFiles, OurFilesReadRightInOtherReaders) {
  bool netpbm = xvfbOnPath("bmptopnm") && xvfbOnPath("ppmtoppm"), magick = xvfbOnPath("convert");
  // The test skips only when both tools are absent. With one of them it still runs, and prints
  // which reader was not asked.
  if (!netpbm && !magick) KORVE_MISSING("neither netpbm nor ImageMagick is installed (packages imagemagick, netpbm)");
  // A row of 7 pixels takes 21 bytes at 24 bits and is padded to 24, so a reader that disagrees
  // about the padding would shift the second row.
  Picture want = pattern(7, 3, 1000);
  for (int bits : {24, 32}) {
    GioDib* d = dibOf(want, bits);
    std::string ours = path("ours" + std::to_string(bits) + ".bmp");
    ASSERT_EQ(dibSave(d, ours.c_str()), PIC_OK);
    dibFree(d);
    if (netpbm) {
      ASSERT_EQ(sh("bmptopnm " + ours + " > " + path("n.pnm")), 0) << bits;
      EXPECT_TRUE(readPnm(path("n.pnm")).px == want.px) << "bmptopnm, " << bits << " bits";
    } else {
      std::printf("netpbm is not installed: bmptopnm not asked\n");
    }
    if (magick) {
      ASSERT_EQ(sh("convert " + ours + " " + path("m.ppm")), 0) << bits;
      Picture m = readPnm(path("m.ppm"));
      EXPECT_EQ(m.width, 7) << "ImageMagick, " << bits << " bits";
      EXPECT_TRUE(m.px == want.px) << "ImageMagick, " << bits << " bits";
    } else {
      std::printf("ImageMagick is not installed: convert not asked\n");
    }
    // And back in our own reader.
    int status = -1;
    GioDib* back = dibLoad(ours.c_str(), &status);
    ASSERT_NE(back, nullptr) << status;
    EXPECT_TRUE(fromDib(back).px == want.px);
    dibFree(back);
  }
}

// Longer headers, bit fields with the standard masks, rows stored top-down,
// a gap before the pixels and a short colour table are all read.
TEST_F(BmpFiles, ReadsTheFormsCommonToolsWrite) {
  Picture want = pattern(5, 4, 1000);
  GioDib* d = dibOf(want, 24);
  ASSERT_EQ(dibSave(d, path("base.bmp").c_str()), PIC_OK);
  dibFree(d);
  std::vector<uint8_t> base = readBytes(path("base.bmp"));
  int row = 16;  // 5 pixels x 3 bytes, padded
  // The ASSERT inside leaves only this lambda, so a form that fails to load does not stop the
  // later forms from being checked.
  auto check = [&](const std::vector<uint8_t>& file, const Picture& expect, const char* what) {
    int status = -1;
    GioDib* got = dibReadBytes(file.data(), file.size(), &status);
    ASSERT_NE(got, nullptr) << what << " status " << status;
    EXPECT_TRUE(fromDib(got).px == expect.px) << what;
    dibFree(got);
  };
  // The first 54 bytes are the 14-byte file header and the 40-byte information header; each
  // variant keeps them and patches single fields.
  std::vector<uint8_t> topDown(base.begin(), base.begin() + 54);
  // Offset 22 is the height. A negative height says the top row comes first, so the loop copies
  // the stored rows in reverse, from row 3 down to row 0.
  memPutLong(&topDown[22], -4);
  for (int y = 3; y >= 0; --y) topDown.insert(topDown.end(), base.begin() + 54 + y * row, base.begin() + 54 + (y + 1) * row);
  check(topDown, want, "top-down rows");
  std::vector<uint8_t> gap(base.begin(), base.begin() + 54);
  gap.insert(gap.end(), 10, 0xEE);
  gap.insert(gap.end(), base.begin() + 54, base.end());
  // The pixel offset moves from 54 to 64 to step over the 10 filler bytes. A reader that assumes
  // pixels right after the headers would read 0xEE as colour.
  memPutLong(&gap[10], 64);
  check(gap, want, "a gap before the pixels");
  // An 8-bit file stating 3 colours: only 3 entries in the file.
  GioDib* eight = dibCreate(4, 1, 8);
  // Only the two letters and the pixel offset are filled in. The file size at offset 2 stays 0,
  // and the file must load all the same.
  std::vector<uint8_t> shortTable = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  memPutLong(&shortTable[10], 14 + 40 + 12);
  shortTable.insert(shortTable.end(), eight->block, eight->block + 40);
  // The colours used field lies 32 bytes into the information header. With 3 entries of 4 bytes
  // the pixels start at 14 + 40 + 12 = 66.
  memPutLong(&shortTable[14 + 32], 3);
  for (int i = 0; i < 3; ++i) shortTable.insert(shortTable.end(), {uint8_t(i * 10), uint8_t(i * 20), uint8_t(i * 30), 0});
  // Four indices fill one row exactly, so no padding is needed. Index 2 names the entry with blue
  // 20, green 40 and red 60, which is the expected pixel 60, 40, 20.
  shortTable.insert(shortTable.end(), {2, 1, 0, 2});
  dibFree(eight);
  check(shortTable, Picture{4, 1, {{60, 40, 20}, {30, 20, 10}, {0, 0, 0}, {60, 40, 20}}}, "a short colour table");
  // The skip comes this late so that the hand-built forms above are checked on machines without
  // ImageMagick too.
  if (!xvfbOnPath("convert")) KORVE_MISSING("ImageMagick is not installed (package imagemagick)");
  writePpm(path("in.ppm"), want);
  ASSERT_EQ(sh("convert " + path("in.ppm") + " BMP:" + path("v5.bmp")), 0);
  ASSERT_EQ(sh("convert " + path("in.ppm") + " -alpha set BMP:" + path("a32.bmp")), 0);
  std::vector<uint8_t> v5 = readBytes(path("v5.bmp")), a32 = readBytes(path("a32.bmp"));
  // This and the compression check below make sure that ImageMagick really wrote the form the case
  // is about; otherwise the read would prove nothing.
  ASSERT_GT(memGetLong(&v5[14]), 40);  // a longer header
  check(v5, want, "ImageMagick's header");
  ASSERT_EQ(memGetLong(&a32[30]), 3);  // bit fields
  check(a32, want, "ImageMagick's 32 bits with bit fields");
}

TEST_F(BmpFiles, RefusesWhatItCannotReadWithStatus5) {
  GioDib* one = dibCreate(9, 3, 1);
  ASSERT_EQ(dibSave(one, path("one.bmp").c_str()), PIC_OK);
  dibFree(one);
  GioDib* rgb = dibCreate(9, 3, 24);
  ASSERT_EQ(dibSave(rgb, path("rgb.bmp").c_str()), PIC_OK);
  dibFree(rgb);
  std::vector<uint8_t> oneBit = readBytes(path("one.bmp")), full = readBytes(path("rgb.bmp"));
  // Each case damages one field of a good file. Offsets count from the start of the file, so the
  // information header begins at 14, with width at 18, height at 22, planes at 26, depth at 28 and
  // compression at 30.
  struct Case {
    const char* what;
    const std::vector<uint8_t>* base;
    size_t at;
    int64_t value;
    int width;  // 1, 2 or 4 bytes written; 0 cuts the file at `at`
  } cases[] = {
      {"colours used 3 on one bit", &oneBit, 46, 3, 4},
      {"colours used 1 on 24 bits", &full, 46, 1, 4},
      {"a short pixel area", &full, full.size() - 1, 0, 0},
      {"only the headers", &full, 54, 0, 0},
      {"cut inside the header", &full, 30, 0, 0},
      {"zero width", &full, 18, 0, 4},
      {"zero height", &full, 22, 0, 4},
      {"two planes", &full, 26, 2, 2},
      {"16 bits a pixel", &full, 28, 16, 2},
      {"run-length compression", &oneBit, 30, 1, 4},
      {"bit fields on 24 bits", &full, 30, 3, 4},
      {"a header of 20 bytes", &full, 14, 20, 4},
      {"pixel offset inside the headers", &full, 10, 40, 4},
      {"pixel offset past the file", &full, 10, 5000, 4},
      {"a block past 2 GiB", &full, 18, 32767, 4},
      {"not BM", &full, 1, 'X', 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = *c.base;
    // Width 0 shortens the file instead of patching it. The 9 x 3 picture at 24 bits takes 54 + 3
    // x 28 = 138 bytes, so the short pixel area case keeps 137.
    if (c.width == 0) b.resize(c.at);
    else if (c.width == 1) b[c.at] = uint8_t(c.value);
    else if (c.width == 2) memPutShort(&b[c.at], static_cast<int>(c.value));
    else memPutLong(&b[c.at], c.value);
    // This case needs both sides changed. A row of 32767 pixels at 24 bits pads to 98304 bytes,
    // and 32767 such rows come to about 3.2 billion bytes.
    if (std::string(c.what) == "a block past 2 GiB") memPutLong(&b[22], 32767);
    int status = -1;
    EXPECT_EQ(dibReadBytes(b.data(), b.size(), &status), nullptr) << c.what;
    EXPECT_EQ(status, PIC_FORM) << c.what;
  }
  if (!xvfbOnPath("convert")) KORVE_MISSING("ImageMagick is not installed (package imagemagick)");
  writePpm(path("few.ppm"), pattern(6, 4, 5));
  ASSERT_EQ(sh("convert " + path("few.ppm") + " -type palette -compress RLE BMP3:" + path("rle.bmp")), 0);
  std::vector<uint8_t> rle = readBytes(path("rle.bmp"));
  // Confirms that the file is run-length coded, so the refusal below is due to the compression and
  // not to some other trait of the file.
  ASSERT_EQ(memGetLong(&rle[30]), 1);  // RLE8
  int status = -1;
  EXPECT_EQ(dibLoad(path("rle.bmp").c_str(), &status), nullptr);
  EXPECT_EQ(status, PIC_FORM);
}

TEST_F(BmpFiles, AFailedSaveLeavesTheOldPicture) {
  std::vector<uint8_t> old(100, 0x5A);
  writeBytes(path("pic.bmp"), old);
  // The 120000 bytes of pixels far exceed the 4096-byte limit set below, so the save is sure to
  // fail part way through.
  GioDib* big = dibCreate(200, 200, 24);
  // The size limit is set in a child process, because it would otherwise hold for the rest of the
  // test program.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that dibSave can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    // The save's status travels to the parent as the exit code. _exit skips the exit handlers and
    // the flushing of buffered output inherited from the parent.
    _exit(dibSave(big, path("pic.bmp").c_str()));
  }
  int st = 0;
  waitpid(child, &st, 0);
  dibFree(big);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), PIC_WRITE);
  // The old bytes must be intact, so a save may replace the existing file only once the new one is
  // completely written.
  EXPECT_EQ(readBytes(path("pic.bmp")), old);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no work file left behind
  GioDib* d = dibCreate(2, 2, 4);
  // A folder that does not exist is told apart from a failed write: nothing could be opened, so
  // the status is PIC_OPEN.
  EXPECT_EQ(dibSave(d, path("no/such/folder/pic.bmp").c_str()), PIC_OPEN);
  dibFree(d);
}

// Names go through the file services' rules: another letter case finds the
// file, and replaces it when saved.
TEST_F(BmpFiles, NamesFollowTheFileRules) {
  GioDib* d = dibCreate(3, 3, 8);
  ASSERT_EQ(dibSave(d, path("Mixed.BMP").c_str()), PIC_OK);
  int status = -1;
  GioDib* back = dibLoad(path("mixed.bmp").c_str(), &status);
  EXPECT_NE(back, nullptr) << status;
  dibFree(back);
  // Changing one pixel marks the second save, so the check on the file's contents can tell it from
  // the first.
  d->pixels[0] = 7;
  ASSERT_EQ(dibSave(d, path("MIXED.bmp").c_str()), PIC_OK);
  dibFree(d);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // The file keeps the name of the first save while holding the data of the second.
  std::vector<uint8_t> b = readBytes(path("Mixed.BMP"));
  ASSERT_GT(b.size(), 14u + 40 + 1024);
  // The pixels follow the 14 and 40 byte headers and a full table of 256 entries of 4 bytes.
  EXPECT_EQ(b[14 + 40 + 1024], 7);
  EXPECT_EQ(dibLoad(path("absent.bmp").c_str(), &status), nullptr);
  EXPECT_EQ(status, PIC_OPEN);
  // A stream read from where it stands: the file starts there.
  std::vector<uint8_t> bytes = readBytes(path("Mixed.BMP"));
  std::vector<uint8_t> prefixed(5, 'x');
  prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
  writeBytes(path("prefixed.bin"), prefixed);
  FILE* f = fopen(path("prefixed.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The pixel offset in the file header counts from the BM letters. A reader that took it from the
  // start of the stream would land 5 bytes early.
  fseek(f, 5, SEEK_SET);
  GioDib* s = dibReadFile(f, &status);
  fclose(f);
  ASSERT_NE(s, nullptr) << status;
  EXPECT_EQ(s->pixels[0], 7);
  dibFree(s);
}

// Every byte of the headers changed and every length cut: each read ends in a
// bitmap or a status, never outside the data (the sanitizers watch).
TEST_F(BmpFiles, MutatedFilesNeverReadOutsideTheData) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int bits : {1, 4, 24, 32}) {
    GioDib* d = dibCreate(5, 3, bits);
    std::string p = path("seed.bmp");
    ASSERT_EQ(dibSave(d, p.c_str()), PIC_OK);
    dibFree(d);
    seeds.push_back(readBytes(p));
  }
  // A hand-made OS/2 file with the 12-byte header, whose sides are two bytes each: 5 x 3 pixels,
  // one plane, one bit. Pixels start at 14 + 12 + 6 = 32, after two 3-byte colours, and three rows
  // of 4 bytes follow.
  std::vector<uint8_t> core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 12, 0, 0, 0, 5, 0, 3, 0, 1, 0, 1, 0};
  core.insert(core.end(), {0, 0, 0, 255, 255, 255});
  core.insert(core.end(), 12, 0x55);
  seeds.push_back(core);
  int read = 0, refused = 0;
  // Zero, one and all bits set, plus the two values around the sign bit, which turn sizes and
  // offsets huge or negative when they hit a high byte.
  const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
  for (const std::vector<uint8_t>& seed : seeds) {
    // The loop includes the full length, so each seed is also read once unharmed.
    for (size_t cut = 0; cut <= seed.size(); ++cut) {
      int status = -1;
      GioDib* d = dibReadBytes(seed.data(), cut, &status);
      (d ? read : refused)++;
      EXPECT_TRUE(d ? status == PIC_OK : status == PIC_FORM) << cut;
      dibFree(d);
    }
    // 70 bytes reach past the 54 bytes of headers into the colour table or the pixels.
    for (size_t at = 0; at < std::min<size_t>(seed.size(), 70); ++at)
      for (uint8_t v : values) {
        std::vector<uint8_t> b = seed;
        b[at] = v;
        int status = -1;
        GioDib* d = dibReadBytes(b.data(), b.size(), &status);
        (d ? read : refused)++;
        // PIC_MEMORY is allowed here but not for the cuts above, because a changed size field can
        // ask for a very large bitmap.
        EXPECT_TRUE(d ? status == PIC_OK : status == PIC_FORM || status == PIC_MEMORY) << at;
        dibFree(d);
        // The packed reader gets the data without the 14-byte file header. Its outcome is not
        // compared with anything; the call is there for the sanitizers to watch.
        GioDib* packed = dibReadPacked(b.data() + 14, b.size() - 14, &status);
        dibFree(packed);
      }
  }
  // Both outcomes must occur, otherwise the run could pass with a reader that refuses everything
  // or accepts everything.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}
}  // namespace
