// The stroke fonts the build makes with tools/strokefont, read from the
// installed library: the header and directory fields both font readers take,
// metric lines in order, records and outlines inside the file, contour breaks
// marking holes and separate polygons, the code page's gaps, kerning, our own
// face names; the tool makes the same bytes again and refuses a bad recipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/reslib.h"

namespace {
namespace fs = std::filesystem;
const char* const kStrokeTool = KORVE_BUILD_ROOT "/tools/strokefont/strokefont";

std::vector<uint8_t> bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Font {
  std::string name;
  std::vector<uint8_t> b;
  uint32_t B() const { return memGetULong(b.data() + 396); }
  int metric(int i) const { return b[B() + static_cast<uint32_t>(i)]; }
  const uint8_t* rec(int code) const { return b.data() + B() + 20 + 12 * (code - 0x20); }
  int advance(int code) const {
    const uint8_t* r = rec(code);
    return static_cast<int8_t>(r[0]) + r[1] + static_cast<int8_t>(r[2]);
  }
  // The contours of a glyph as (point count, break flag) pairs.
  std::vector<std::pair<int, int>> contours(int code) const {
    const uint8_t* r = rec(code);
    std::vector<std::pair<int, int>> out;
    int n = 0;
    for (uint32_t at = memGetULong(r + 4); at < memGetULong(r + 8); at += 2) {
      if (b[B() + at] == 255) {
        out.emplace_back(n, b[B() + at + 1]);
        n = 0;
      } else {
        ++n;
      }
    }
    return out;
  }
  int kern(int first, int next) const {
    const uint8_t* r = rec(first);
    uint32_t end = first < 0xFF ? memGetULong(rec(first + 1) + 4) : static_cast<uint32_t>(b.size()) - B();
    for (uint32_t at = memGetULong(r + 8); at + 2 <= end; at += 2)
      if (b[B() + at] == next) return static_cast<int8_t>(b[B() + at + 1]);
    return 0;
  }
};

class StrokeFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sysInstallPath = KORVE_BUILD_ROOT;
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
    std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/no-user-library/", KORVE_BUILD_ROOT);
    resLibUpcallsReset();
    ASSERT_EQ(resLibOpen(), 1);
    ResLibEntry* list = resLibFind("font????.???", 12, 1);
    for (ResLibEntry* e = list; e; e = e->next) {
      FileRec rec{};
      rec.handle = -1;
      std::snprintf(rec.path, sizeof rec.path, "%s", e->name);
      ASSERT_EQ(fileOpenMember(&rec, 12, 0), 1);
      Font f{e->name, std::vector<uint8_t>(static_cast<size_t>(rec.size))};
      ASSERT_EQ(fileRead(rec.size, f.b.data(), &rec), 1);
      fonts->push_back(std::move(f));
    }
    resLibFreeList(list);
    resLibClose();
    sysInstallPath = nullptr;
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
  }
  static void TearDownTestSuite() { fonts->clear(); }
  static const Font& font(const std::string& name) {
    for (const Font& f : *fonts)
      if (f.name == name) return f;
    static Font none;
    return none;
  }
  static std::vector<Font>* fonts;
};
std::vector<Font>* StrokeFonts::fonts = new std::vector<Font>;

TEST_F(StrokeFonts, EveryFontHasItsHeaderMetricsAndRecordsInsideTheFile) {
  ASSERT_EQ(fonts->size(), 20u);
  for (const Font& f : *fonts) {
    SCOPED_TRACE(f.name);
    const uint8_t* h = f.b.data();
    ASSERT_GT(f.b.size(), 544u + 3092u);
    EXPECT_EQ(memGetShort(h + 2), 1);                 // version
    std::string face(reinterpret_cast<const char*>(h + 88));
    EXPECT_EQ(face.rfind("Korve ", 0), 0u);
    for (const char* theirs : {"Bitstream", "Vera", "DejaVu"}) EXPECT_EQ(std::string(h, h + 544).find(theirs), std::string::npos);
    EXPECT_EQ(memGetShort(h + 120), 0);               // the metrics give the widths
    EXPECT_EQ(memGetShort(h + 122), 0x20);
    EXPECT_EQ(memGetShort(h + 124), 224);
    EXPECT_EQ(memGetShort(h + 126), 1);               // one font
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 128)), "en " + face);
    EXPECT_EQ(memGetShort(h + 384), 0);               // scalable
    EXPECT_EQ(memGetShort(h + 394), 8);               // byte metrics
    EXPECT_EQ(f.B(), 544u);
    int posture = memGetShort(h + 386) & 0xF0;
    EXPECT_EQ(posture, f.name[7] == '1' ? 0x20 : 0x40);
    // Descender, base, half, cap and top line in order, the em around them.
    EXPECT_LE(f.metric(5), f.metric(4));
    EXPECT_LT(f.metric(4), f.metric(3));
    EXPECT_LT(f.metric(3), f.metric(2));
    EXPECT_LE(f.metric(2), f.metric(1));
    EXPECT_LE(f.metric(6), f.metric(5));
    EXPECT_GT(f.metric(0), f.metric(2));
    EXPECT_LT(f.metric(7), f.metric(4));  // the underline below the base line
    EXPECT_GT(f.metric(8), 0);
    EXPECT_GT(f.metric(11), 0);
    EXPECT_GT(f.metric(12), 0);
    uint32_t end = static_cast<uint32_t>(f.b.size()) - f.B();
    for (int code = 0x20; code <= 0xFF; ++code) {
      const uint8_t* r = f.rec(code);
      uint32_t from = memGetULong(r + 4), kern = memGetULong(r + 8);
      uint32_t next = memGetULong(f.rec(code + 1) + 4);  // record 224 closes the last list
      ASSERT_LE(from, kern) << code;
      ASSERT_LE(kern, next) << code;
      ASSERT_LE(next, end) << code;
      EXPECT_EQ((kern - from) % 2, 0u) << code;
      for (uint32_t at = from; at < kern; at += 2) {
        uint8_t x = f.b[f.B() + at], y = f.b[f.B() + at + 1];
        if (x == 255) {
          EXPECT_TRUE(y == 0 || y == 0x10) << code;
        } else {
          EXPECT_LE(y, 254) << code;
        }
      }
      if (kern > from) {
        EXPECT_EQ(f.b[f.B() + kern - 2], 255) << code;  // a break ends the outline
        EXPECT_EQ(f.b[f.B() + kern - 1], 0x10) << code;
      }
    }
    // The code page's gaps: no glyph, no advance.
    for (int gap : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
      EXPECT_EQ(memGetULong(f.rec(gap) + 4), memGetULong(f.rec(gap) + 8)) << gap;
      EXPECT_EQ(f.advance(gap), 0) << gap;
    }
    EXPECT_GT(f.advance(' '), 0);
    EXPECT_TRUE(f.contours(' ').empty());
  }
}

TEST_F(StrokeFonts, ContourBreaksMarkHolesAndSeparatePolygons) {
  const Font& sans = font("FONT5551.003");
  ASSERT_FALSE(sans.b.empty());
  struct Case {
    int code;
    std::vector<int> flags;  // of each contour's break
  } cases[] = {
      {'l', {0x10}},              // one polygon
      {'O', {0, 0x10}},           // an outer contour and its hole
      {'i', {0x10, 0x10}},        // the stem and the dot apart
      {'B', {0, 0, 0x10}},        // two holes in one polygon
      {0xE9, {0, 0x10, 0x10}},    // e with its hole, then the accent
      {'%', {0, 0x10, 0x10, 0, 0x10}},
  };
  for (const Case& c : cases) {
    std::vector<int> flags;
    for (auto [n, f] : sans.contours(c.code)) {
      EXPECT_GE(n, 3) << c.code;
      flags.push_back(f);
    }
    EXPECT_EQ(flags, c.flags) << c.code;
  }
  // Kerning pairs from the face: A before V and T before o come closer.
  EXPECT_LT(sans.kern('A', 'V'), 0);
  EXPECT_LT(sans.kern('T', 'o'), 0);
  EXPECT_EQ(sans.kern('o', 'o'), 0);
  // A fixed-pitch face: every printable character advances alike.
  const Font& mono = font("FONT5591.003");
  ASSERT_FALSE(mono.b.empty());
  for (int code : {int{'i'}, int{'W'}, int{'0'}, int{' '}, 0xC6}) EXPECT_EQ(mono.advance(code), mono.advance('m')) << code;
  EXPECT_EQ(mono.metric(12), mono.advance('m'));
}

int runTool(const std::string& args, std::string* err) {
  std::string errFile = testing::TempDir() + "/strokefont_" + std::to_string(getpid()) + ".err";
  int st = std::system((std::string("'") + kStrokeTool + "' " + args + " 2>'" + errFile + "'").c_str());
  std::ifstream in(errFile);
  std::stringstream ss;
  ss << in.rdbuf();
  *err = ss.str();
  fs::remove(errFile);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(StrokeFonts, TheToolMakesTheSameBytesAgainAndRefusesABadRecipe) {
  fs::path dir = fs::path(testing::TempDir()) / ("strokefont_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  std::ofstream(dir / "one.txt") << "FONT5551.003  DejaVuSans.ttf  normal upright regular  \"Korve Sans\"\n";
  std::string faces = "/usr/share/fonts/truetype/dejavu", err;
  ASSERT_EQ(runTool("'" + (dir / "one.txt").string() + "' " + faces + " '" + (dir / "out").string() + "'", &err), 0)
      << err;
  EXPECT_EQ(bytesOf(dir / "out" / "FONT5551.003"), font("FONT5551.003").b);

  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"FONT5553.003 DejaVuSans.ttf normal upright regular \"X\"\n", "eighth character"},
      {"FONT5552.003 DejaVuSans.ttf normal upright regular \"X\"\n", "eighth character"},
      {"FONT5551.03 DejaVuSans.ttf normal upright regular \"X\"\n", "eighth character"},
      {"FONT5551.003 DejaVuSans.ttf wide upright regular \"X\"\n", "a line is"},
      {"FONT5551.003 DejaVuSans.ttf normal upright regular\n", "a line is"},
      {"FONT5551.003 NoSuchFace.ttf normal upright regular \"X\"\n", "cannot read the face"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / "bad.txt") << c.line;
    fs::remove_all(dir / "bad");
    fs::create_directories(dir / "bad");
    EXPECT_EQ(runTool("'" + (dir / "bad.txt").string() + "' " + faces + " '" + (dir / "bad").string() + "'", &err), 1)
        << c.line;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(dir / "bad")) << c.line;
  }
  fs::remove_all(dir);
}
}  // namespace
