// Bitmaps converted into metafiles: the head byte for byte, the scale and the
// runs, the colour cube, the refusals (which keep an old file as it was), the
// temporary metafile of a BMP file, the picture played back by our renderer,
// and the same metafiles read by LibreOffice (rendered by pdftoppm).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgm_support.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgm/cgm.h"
#include "platform/colour.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "tests/common/need_tool.h"

namespace dibcgm_test {
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

int run(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A bitmap of the given depth whose pixels and table the test fills.
GioDib* makeDib(int w, int h, int bits) { return dibCreate(w, h, bits); }
void setEntry(GioDib* d, int i, int r, int g, int b) {
  d->colours[4 * i] = static_cast<uint8_t>(b), d->colours[4 * i + 1] = static_cast<uint8_t>(g);
  d->colours[4 * i + 2] = static_cast<uint8_t>(r);
}
void setRgb(GioDib* d, int x, int row, int r, int g, int b) {
  uint8_t* p = d->pixels + row * d->rowBytes + 3 * x;
  p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
}

std::vector<int> wordsOf(const std::vector<uint8_t>& b) {
  std::vector<int> out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) out.push_back(static_cast<int16_t>(b[i] << 8 | b[i + 1]));
  return out;
}

std::vector<CgmElement> only(const std::vector<CgmElement>& all, int word) {
  std::vector<CgmElement> out;
  for (const CgmElement& e : all)
    if (e.word == word) out.push_back(e);
  return out;
}

class DibToCgm : public ::testing::Test {
 protected:
  void SetUp() override { scratch = std::make_unique<ScratchDir>("dibcgm"); }
  std::vector<CgmElement> convert(const GioDib* d, const std::string& name = "out.cgm") {
    std::string path = scratch->path(name);
    EXPECT_EQ(dibToCgm(d, path.c_str()), PIC_OK);
    return cgmElements(readBytes(path));
  }
  std::unique_ptr<ScratchDir> scratch;
};

// The head: every element of the table, in order, with its bytes; only the
// producer text (ours) and the VDC extent depend on this program and picture.
TEST_F(DibToCgm, TheHeadIsTheTableByteForByte) {
  GioDib* d = makeDib(2, 1, 8);
  setEntry(d, 0, 255, 0, 0);
  setEntry(d, 1, 250, 10, 20);  // the same cube cell: one run
  d->pixels[0] = 0, d->pixels[1] = 1;
  std::string path = scratch->path("head.cgm");
  ASSERT_EQ(dibToCgm(d, path.c_str()), PIC_OK);
  dibFree(d);
  std::vector<uint8_t> b = readBytes(path);
  CgmBytes want;
  want.raw({0x00, 0x3F, 0x00, 0x1F, 30});
  const std::string producer = "KorvePic bitmap picture v01.00";
  want.raw(std::vector<uint8_t>(producer.begin(), producer.end())).raw({0});
  std::vector<uint8_t> colourTable = CgmBytes::w({0x545F, 0x0062, 0});
  for (const auto& c : gioReferenceColours)
    for (int k = 0; k < 3; ++k) {
      colourTable.push_back(0);
      colourTable.push_back(c[k]);
    }
  want.raw(CgmBytes::w({0x1022, 1, 0x1062, 0, 0x1082, 16, 0x10A6, 0, 9, 23, 0x10C2, 16, 0x10E2, 16, 0x1102, 16,
                        0x1122, 255, 0x114C, 0, 0, 0, 255, 255, 255, 0x1166, 1, -1, 1}))
      .raw({0x00, 0x6A, 9, 'P', 'I', 'C', 'T', 'U', 'R', 'E', ' ', '1'})
      .raw(CgmBytes::w({0x2026, 0, 0, 0, 0x2062, 0, 0x20A2, 0, 0x2042, 0, 0x20C8, 0, 0, 16383, 8191, 0x0080}))
      .raw(colourTable)
      .raw(CgmBytes::w({0x53C2, 0, 0x52C2, 1}));
  ASSERT_GE(b.size(), want.b.size());
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(want.b.size())), want.b);
  // One run: one FILL COLOUR and one RECTANGLE over the whole picture, then the end.
  std::vector<uint8_t> tail(b.begin() + static_cast<long>(want.b.size()), b.end());
  EXPECT_EQ(wordsOf(tail), (std::vector<int>{0x52E2, 12, 0x4168, 0, 0, 16383, 8191, 0x00A0, 0x0040}));
}

// The scale s = min(16384 / w, 16384 / h) and one rectangle per run.
TEST_F(DibToCgm, ScaleAndRuns) {
  GioDib* one = makeDib(1, 1, 24);
  auto e = convert(one);
  dibFree(one);
  ASSERT_EQ(only(e, CGM_VDC_EXTENT).size(), 1u);
  EXPECT_EQ(wordsOf(only(e, CGM_VDC_EXTENT)[0].params), (std::vector<int>{0, 0, 16383, 16383}));

  GioDib* row = makeDib(4, 2, 4);  // stored row 0 alternates, row 1 is one colour
  for (int i = 0; i < 16; ++i) setEntry(row, i, gioReferenceColours[i][0], gioReferenceColours[i][1], gioReferenceColours[i][2]);
  row->pixels[0] = 0x9C, row->pixels[1] = 0x9C;  // 9, 12, 9, 12
  row->pixels[row->rowBytes] = 0xFF, row->pixels[row->rowBytes + 1] = 0xFF;
  e = convert(row);
  dibFree(row);
  const int s = 4096;
  auto fills = only(e, CGM_FILL_COLOUR);
  auto rects = only(e, CGM_RECTANGLE);
  ASSERT_EQ(fills.size(), 5u);
  ASSERT_EQ(rects.size(), 5u);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(wordsOf(fills[x].params), (std::vector<int>{x % 2 ? 12 : 9}));
    EXPECT_EQ(wordsOf(rects[x].params), (std::vector<int>{x * s, 0, x * s + s - 1, s - 1}));
  }
  EXPECT_EQ(wordsOf(fills[4].params), (std::vector<int>{15}));
  EXPECT_EQ(wordsOf(rects[4].params), (std::vector<int>{0, s, 4 * s - 1, 2 * s - 1}));
}

// All 64 cells of the cube, and 24-bit pixels through it.
TEST_F(DibToCgm, TheColourCube) {
  const int table[16][4] = {{0, 1, 1, 9},     {2, 3, 3, 9},     {2, 3, 3, 11},  {10, 10, 11, 11},
                            {4, 5, 5, 5},     {6, 8, 8, 9},     {6, 8, 3, 11},  {6, 8, 3, 11},
                            {4, 5, 5, 13},    {6, 6, 7, 13},    {6, 6, 7, 7},   {14, 14, 7, 15},
                            {12, 12, 13, 13}, {12, 12, 13, 13}, {14, 14, 7, 15}, {14, 14, 15, 15}};
  GioDib* d = makeDib(64, 1, 24);
  for (int r = 0; r < 4; ++r)
    for (int g = 0; g < 4; ++g)
      for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(dibCgmCube[r * 16 + g * 4 + b], table[r * 4 + g][b]) << r << g << b;
        setRgb(d, r * 16 + g * 4 + b, 0, r * 64 + 63, g * 64, b * 64 + 10);
      }
  auto fills = only(convert(d), CGM_FILL_COLOUR);
  dibFree(d);
  std::vector<int> got;
  for (const auto& f : fills) got.push_back(wordsOf(f.params)[0]);
  // Runs merge neighbours of one colour: compare with the table's runs.
  std::vector<int> want;
  for (int i = 0; i < 64; ++i)
    if (want.empty() || want.back() != dibCgmCube[i] || i == 0) want.push_back(dibCgmCube[i]);
  EXPECT_EQ(got, want);

  const struct {
    int r, g, b, colour;
  } named[] = {{0, 0, 255, 9}, {255, 0, 0, 12}, {192, 192, 192, 15}, {128, 128, 128, 7}};
  for (const auto& c : named) {
    GioDib* p = makeDib(1, 1, 24);
    setRgb(p, 0, 0, c.r, c.g, c.b);
    auto f = only(convert(p), CGM_FILL_COLOUR);
    dibFree(p);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(wordsOf(f[0].params)[0], c.colour) << c.r << "," << c.g << "," << c.b;
  }
}

// Bitmaps this form cannot hold are refused with status 5 (32-bit ones are
// taken), and a refused or failed conversion leaves the old picture of the name as it was.
TEST_F(DibToCgm, RefusalsKeepTheOldFile) {
  std::string path = scratch->path("old.cgm");
  writeBytes(path, {'o', 'l', 'd'});
  GioDib* deep = makeDib(2, 2, 32);  // a screen capture's depth: converted
  GioDib* wide = makeDib(16385, 1, 1);
  ASSERT_NE(deep, nullptr);
  ASSERT_NE(wide, nullptr);
  deep->pixels[2] = 255;  // the first pixel red (blue, green, red, unused)
  EXPECT_EQ(dibToCgm(deep, scratch->path("deep.cgm").c_str()), PIC_OK);
  auto fills = only(cgmElements(readBytes(scratch->path("deep.cgm"))), CGM_FILL_COLOUR);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(wordsOf(fills[0].params)[0], 12);
  fs::remove(scratch->path("deep.cgm"));
  EXPECT_EQ(dibToCgm(wide, path.c_str()), PIC_FORM);
  EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  GioDib* ok = makeDib(1, 1, 1);
  EXPECT_EQ(dibToCgm(ok, scratch->path("no/such/folder.cgm").c_str()), PIC_OPEN);
  dibFree(deep), dibFree(wide), dibFree(ok);
  int files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(scratch->dir)) ++files;
  EXPECT_EQ(files, 1);  // no work file left behind
}

class BmpToTemp : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    scratch = std::make_unique<ScratchDir>("bmptemp");
    shared = Overlay{};
    ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
    ASSERT_EQ(ovLoad(&shared, 1), 1);
    ovSetShared(&shared);
    msgShowReset();
    msgEnabled = 0;
  }
  void TearDown() override {
    msgShowReset();
    msgEnabled = 1;
    ovSetShared(nullptr);
    ovFree(&shared);
    GraphicsTest::TearDown();
    scratch.reset();
    lib.reset();
  }
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<ScratchDir> scratch;
  Overlay shared;
};

// The temporary metafile is a unique file of the program's temporary folder
// (never "temp.cgm" here), gives the picture's size and plays back to the
// bitmap's colours; a missing BMP says so and leaves no file.
TEST_F(BmpToTemp, AUniqueTemporaryMetafileThatPlaysBack) {
  GioDib* src = dibCreate16(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t& b = src->pixels[y * src->rowBytes + x / 2];
      int c = (x / 3) * 2 + (y / 2) * 9;  // four blocks: 0, 2, 9, 11
      b = static_cast<uint8_t>(x % 2 ? (b & 0xF0) | c : (b & 0x0F) | (c << 4));
    }
  std::string bmp = scratch->path("blocks.bmp");
  ASSERT_EQ(dibSave(src, bmp.c_str()), PIC_OK);
  char temp[FILE_PATH_MAX];
  int size[2] = {};
  ASSERT_EQ(gfxBmpToTempCgm(bmp.c_str(), temp, sizeof temp, size), 1);
  EXPECT_EQ(size[0], 6);
  EXPECT_EQ(size[1], 4);
  EXPECT_EQ(fileInTempDir(temp), 1);
  EXPECT_NE(std::string(temp).find(".cgm"), std::string::npos);
  GioDib* back = cgmToDib(temp, 6, 4);
  ASSERT_NE(back, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      int c = dibPixel(src, x, y);
      const uint8_t* rgb = gioReferenceColours[c];
      EXPECT_EQ(dibPixel(back, x, y), dibCgmCube[(rgb[0] / 64) * 16 + (rgb[1] / 64) * 4 + rgb[2] / 64]) << x << "," << y;
    }
  dibFree(back);
  dibFree(src);
  std::remove(temp);

  temp[0] = 0;
  EXPECT_EQ(gfxBmpToTempCgm(scratch->path("missing.bmp").c_str(), temp, sizeof temp, nullptr), 0);
  EXPECT_STREQ(msgLastText, msgGetText(34889, nullptr));
  EXPECT_EQ(temp[0], 0);
}

// Pixels of a binary PPM (P6) as a vector of RGB triples, with its size.
bool readPpm(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  std::vector<uint8_t> b = readBytes(path);
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
  size_t at = 2;
  int fields[3] = {}, got = 0;
  while (got < 3 && at < b.size()) {
    while (at < b.size() && std::isspace(b[at])) ++at;
    int v = 0;
    while (at < b.size() && std::isdigit(b[at])) v = v * 10 + (b[at++] - '0');
    fields[got++] = v;
  }
  ++at;
  *w = fields[0], *h = fields[1];
  rgb->assign(b.begin() + static_cast<long>(at), b.end());
  return rgb->size() >= static_cast<size_t>(3 * *w * *h);
}

int nearestOf(const uint8_t* p) {
  int best = 0;
  long bestD = -1;
  for (int i = 0; i < 16; ++i) {
    long d = 0;
    for (int k = 0; k < 3; ++k) d += (p[k] - gioReferenceColours[i][k]) * (p[k] - gioReferenceColours[i][k]);
    if (bestD < 0 || d < bestD) best = i, bestD = d;
  }
  return best;
}

// Metafiles of colour blocks that the converter writes: LibreOffice reads
// them, and pdftoppm's rendering at the source's size differs from the
// source's 16-colour form in at most 1% of the pixels (block edges).
TEST(DibToCgmOutside, LibreOfficeShowsTheBlocks) {
  if (!have("soffice") || !have("pdftoppm")) KORVE_MISSING("soffice or pdftoppm is not installed (packages libreoffice-impress, poppler-utils)");
  ScratchDir dir("dibcgm_outside");
  // LibreOffice lays a metafile on a 16:9 slide: a picture of that shape fills it.
  const int W = 160, H = 90;
  GioDib* d = dibCreate(W, H, 24);
  ASSERT_NE(d, nullptr);
  const uint8_t blocks[6][3] = {{255, 0, 0}, {0, 0, 255}, {0, 160, 0}, {255, 255, 0}, {0, 0, 0}, {128, 128, 128}};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* c = blocks[(x * 3 / W) + 3 * (y * 2 / H)];
      setRgb(d, x, y, c[0], c[1], c[2]);
    }
  ASSERT_EQ(dibToCgm(d, dir.path("blocks.cgm").c_str()), PIC_OK);
  std::string profile = "file://" + dir.path("profile");
  ASSERT_EQ(run("soffice --headless --norestore -env:UserInstallation='" + profile + "' --convert-to pdf --outdir '" +
                dir.path("pdf") + "' '" + dir.path("blocks.cgm") + "' >'" + dir.path("soffice.log") + "' 2>&1"),
            0);
  ASSERT_EQ(run("pdftoppm -aa no -aaVector no -singlefile -scale-to-x " + std::to_string(W) + " -scale-to-y " +
                std::to_string(H) + " '" + dir.path("pdf/blocks.pdf") + "' '" + dir.path("blocks") + "'"),
            0);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(readPpm(dir.path("blocks.ppm"), &w, &h, &rgb));
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  int differ = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* c = blocks[(x * 3 / W) + 3 * (y * 2 / H)];
      int want = dibCgmCube[(c[0] / 64) * 16 + (c[1] / 64) * 4 + c[2] / 64];
      // PPM rows run from the top; the bitmap's stored row 0 is the bottom.
      differ += nearestOf(&rgb[3 * ((H - 1 - y) * W + x)]) != want;
    }
  dibFree(d);
  EXPECT_LE(differ, W * H / 100);
}
}  // namespace dibcgm_test
