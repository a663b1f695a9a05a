// The paper tables: the sizes of the built resource file, containers whose
// item 12 is damaged, and the names that start-up takes from the shared texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../common/shared_overlay.h"
#include "core/bytes.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"
#include "tests/common/need_tool.h"

namespace {

class Paper : public testing::Test {
 protected:
  void SetUp() override { paperReset(); }
  void TearDown() override { paperReset(); }
};

TEST_F(Paper, TheBuiltTableHoldsEighteenSizes) {
  ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
  EXPECT_EQ(paperSizeCount, PAPER_SIZES);
  EXPECT_EQ(paperSizes[0].code, 1);  // letter, the default paper
  EXPECT_DOUBLE_EQ(paperSizes[0].width, 8.5);
  EXPECT_DOUBLE_EQ(paperSizes[0].height, 11.0);
  EXPECT_EQ(paperSizes[PAPER_SIZES - 1].code, PAPER_SIZE_CUSTOM);
  const PaperSize* a4 = paperSizeLookup(9);
  ASSERT_NE(a4, nullptr);
  EXPECT_NEAR(a4->width, 8.2677, 1e-9);
  EXPECT_EQ(paperSizeLookup(200), nullptr);
  // Loaded once: a second call keeps the table, whatever the path.
  EXPECT_EQ(paperTableLoad("/no/such/file"), 1);
}

// A container with item 12 of count records of size bytes.
std::string container(int size, int count) {
  std::vector<uint8_t> b(1304 + static_cast<size_t>(size) * count);
  memPutLong(b.data(), static_cast<int32_t>(0x4B040501));
  uint8_t* e = b.data() + 104 + 12 * 12;
  memPutLong(e, 1304);
  memPutLong(e + 4, size);
  memPutLong(e + 8, count);
  for (int i = 0; i < count; ++i) {
    memPutDouble(b.data() + 1304 + i * size, 1.0 + i);
    if (size >= 18) memPutShort(b.data() + 1304 + i * size + 16, i + 1);
  }
  return std::string(b.begin(), b.end());
}

TEST_F(Paper, ADamagedItemLeavesTheTableEmpty) {
  Scratch dir;
  struct Case {
    int size, count, loaded;
  } cases[] = {{24, 18, 1}, {24, 17, 0}, {24, 19, 0}, {20, 18, 0}, {32, 18, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
    paperReset();
    put(dir / "p.qrf", container(c.size, c.count));
    EXPECT_EQ(paperTableLoad((dir / "p.qrf").c_str()), c.loaded);
    EXPECT_EQ(paperSizeCount, c.loaded ? PAPER_SIZES : 0);
    if (c.loaded) {
      EXPECT_DOUBLE_EQ(paperSizes[17].width, 18.0);
      EXPECT_EQ(paperSizeLookup(18), &paperSizes[17]);
    }
  }
  paperReset();
  EXPECT_EQ(paperTableLoad((dir / "none.qrf").c_str()), 0);
  EXPECT_EQ(paperTableLoad(nullptr), 0);
}

TEST_F(Paper, NamesComeFromTheSharedTexts) {
  Overlay* shared = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
  ASSERT_TRUE(ovOpen(shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_TRUE(ovLoad(shared, 1));
  ovSetShared(shared);
  ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
  ASSERT_EQ(paperNamesLoad(), 1);
  // Bins in display order; the name of bin c is message 34024 + c.
  const int binCodes[PAPER_BINS] = {8, 1, 2, 11, 3, 4, 5, 7, 6, 9, 10};
  for (int i = 0; i < PAPER_BINS; ++i) {
    EXPECT_EQ(paperBins[i].code, binCodes[i]) << i;
    ASSERT_NE(paperBins[i].name, nullptr) << i;
    EXPECT_STREQ(paperBins[i].name, msgGetText(34024 + binCodes[i], nullptr)) << i;
    EXPECT_EQ(paperBins[i].nameWidth, std::strlen(paperBins[i].name)) << i;
  }
  EXPECT_EQ(paperBinLookup(11), &paperBins[3]);
  const int sizeNames[PAPER_SIZES] = {34036, 34037, 34038, 34039, 34040, 34041, 34042, 34043, 34055,
                                      34044, 34045, 34046, 34047, 34056, 34247, 34248, 34249, 34048};
  for (int i = 0; i < PAPER_SIZES; ++i) {
    ASSERT_NE(paperSizes[i].name, nullptr) << i;
    EXPECT_STREQ(paperSizes[i].name, msgGetText(sizeNames[i], nullptr)) << i;
    EXPECT_GT(paperSizes[i].nameWidth, 0) << i;
  }
  // Each name belongs to its size: the size table's source names every entry
  // (hyphens for blanks) beside the message that names it.
  const struct { int code; const char* name; } named[] = {
      {1, "Letter"}, {3, "Tabloid"}, {9, "A4"}, {8, "A3"}, {12, "B4"}, {20, "Envelope 10"},
      {34, "Envelope B5"}, {15, "Quarto"}, {PAPER_SIZE_CUSTOM, "Custom"}};
  for (const auto& n : named) {
    const PaperSize* p = paperSizeLookup(n.code);
    ASSERT_NE(p, nullptr) << n.code;
    EXPECT_STREQ(p->name, n.name) << n.code;
  }
  // The numbers stay as loaded.
  EXPECT_EQ(paperSizes[0].code, 1);
  ovSetShared(nullptr);
  ovFree(shared);
  memFree(&shared);
}

// The paper operations over the loaded tables and the shared texts.
class PaperText : public testing::Test {
 protected:
  Overlay* shared = nullptr;
  void SetUp() override {
    paperReset();
    ASSERT_NE(shared = testSharedOverlayOpen(), nullptr);
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    ASSERT_EQ(paperNamesLoad(), 1);
    paperPrinter = PaperPrinter{};
    paperPrefMode = 0;
    fmtPrefsReset();
  }
  void TearDown() override {
    testSharedOverlayClose(&shared);
    paperReset();
    paperPrinter = PaperPrinter{};
    prefPaper = PaperRec{};
    prefPaper.pp_bin = PAPER_NONE;
    fmtPrefsReset();
  }
  // Formats the record (operation 4) and reads the text back (operation 3).
  static std::string format(PaperRec p) {
    if (!paperDispatch(4, &p, nullptr)) return "<none>";
    return superReplyText();
  }
};

// Every bin with every table size comes back from its text as it was; a custom
// size keeps its inches.
TEST_F(PaperText, EveryBinAndSizeComesBackFromItsText) {
  for (const PaperBin& b : paperBins) {
    for (int i = 0; i < paperSizeCount; ++i) {
      const PaperSize& s = paperSizes[i];
      PaperRec p{};
      p.pp_bin = b.code;
      p.pp_size = s.code;
      p.pp_custom = s.code == PAPER_SIZE_CUSTOM;
      p.pp_width = s.code == PAPER_SIZE_CUSTOM ? 8.5 : s.width;
      p.pp_height = s.code == PAPER_SIZE_CUSTOM ? 11 : s.height;
      std::string text = format(p);
      PaperRec back{};
      ASSERT_EQ(paperDispatch(3, &back, text.c_str()), 1) << text;
      EXPECT_EQ(back.pp_bin, b.code) << text;
      EXPECT_EQ(back.pp_size, s.code) << text;
      EXPECT_EQ(back.pp_custom, p.pp_custom) << text;
      EXPECT_DOUBLE_EQ(back.pp_width, p.pp_width) << text;
      EXPECT_DOUBLE_EQ(back.pp_height, p.pp_height) << text;
    }
  }
  PaperRec custom{};
  custom.pp_bin = 8;
  custom.pp_size = PAPER_SIZE_CUSTOM;
  custom.pp_custom = 1;
  custom.pp_width = 8.5;
  custom.pp_height = 11;
  EXPECT_EQ(format(custom), "Automatic, Custom: 8.5 x 11");
}

TEST_F(PaperText, InchesAreWrittenShort) {
  struct Case {
    double inches;
    const char* text;
    char sep;
  } cases[] = {{8.5, "8.5", '.'}, {11, "11", '.'}, {0.5, ".5", '.'}, {0.25, ".25", '.'}, {0, "", '.'},
               {8.2677, "8.268", '.'}, {10.0004, "10", '.'}, {14.125, "14,125", ','}};
  for (const Case& c : cases) {
    fmtPrefs.decimalSep = c.sep;
    char out[32];
    paperFormatInches(c.inches, out);
    EXPECT_STREQ(out, c.text) << c.inches;
  }
}

// Texts that are not papers clear the record; a bin whose size is unknown is
// no paper either.
TEST_F(PaperText, TextsThatAreNoPaper) {
  const char* bad[] = {"", "Letter", "Nowhere, Letter", "Automatic, Napkin", "Automatic, Custom",
                       "Automatic, Custom: 0 x 11", "Automatic, Custom: 8.5 11", "Automatic, Custom: -1 x 2",
                       "Automatic,", "Default tray"};
  for (const char* text : bad) {
    PaperRec p{};
    p.pp_bin = 3;
    p.pp_width = 1;
    EXPECT_EQ(paperDispatch(3, &p, text), 0) << text;
    EXPECT_EQ(p.pp_bin, 0) << text;
    EXPECT_EQ(p.pp_width, 0) << text;
  }
  PaperRec p{};
  EXPECT_EQ(paperDispatch(3, &p, "  automatic ,   a4  "), 1);  // any case, blanks squeezed
  EXPECT_EQ(p.pp_bin, 8);
  EXPECT_EQ(p.pp_size, 9);
  EXPECT_EQ(paperDispatch(3, &p, "Automatic, Custom: 8.5004 X 11"), 1);
  EXPECT_DOUBLE_EQ(p.pp_width, 8.5004);  // kept as typed, not rounded
  EXPECT_EQ(paperDispatch(2, &p, "Automatic, A4"), 0);  // the dialog is not there
}

// The two default keywords: the printer's default, and the preference paper
// (neither offered nor accepted while the preferences' own dialog runs).
TEST_F(PaperText, TheDefaultKeywordsAndTheirResolution) {
  paperPrefFromHardware("A4", 2100, 2970);
  EXPECT_EQ(prefPaper.pp_bin, 8);
  EXPECT_EQ(prefPaper.pp_size, 9);
  PaperRec p{};
  p.pp_bin = PAPER_PRINTER_DEFAULT;
  EXPECT_EQ(format(p), "Default");
  ASSERT_EQ(paperDispatch(3, &p, "default"), 1);
  EXPECT_EQ(p.pp_bin, PAPER_PRINTER_DEFAULT);
  EXPECT_EQ(p.pp_size, PAPER_NONE);  // no printer
  EXPECT_EQ(paperDispatch(6, &p, nullptr), 0);
  paperPrinter = PaperPrinter{1, 8, 1};
  ASSERT_EQ(paperDispatch(6, &p, nullptr), 1);
  EXPECT_EQ(p.pp_size, 1);
  EXPECT_DOUBLE_EQ(p.pp_width, 8.5);
  EXPECT_EQ(p.pp_bin, PAPER_PRINTER_DEFAULT);

  p = PaperRec{};
  p.pp_bin = PAPER_PREF_DEFAULT;
  EXPECT_EQ(format(p), "Preferred");
  ASSERT_EQ(paperDispatch(3, &p, "Preferred"), 1);
  EXPECT_EQ(p.pp_bin, PAPER_PREF_DEFAULT);
  EXPECT_EQ(p.pp_size, 9);
  ASSERT_EQ(paperDispatch(6, &p, nullptr), 1);
  EXPECT_EQ(p.pp_bin, 8);
  EXPECT_EQ(p.pp_size, 9);
  paperPrefMode = 1;
  EXPECT_EQ(paperDispatch(3, &p, "Preferred"), 0);
  p.pp_bin = PAPER_PREF_DEFAULT;
  EXPECT_EQ(format(p), "<none>");
  paperPrefMode = 0;
  // A paper name the tables do not know becomes a custom size of the given dimensions.
  paperPrefFromHardware("Napkin", 2100, 3300);
  EXPECT_EQ(prefPaper.pp_size, PAPER_SIZE_CUSTOM);
  EXPECT_NEAR(prefPaper.pp_height, 3300 / 254.0, 1e-9);
  paperPrefFromHardware("Napkin", 0, 0);
  EXPECT_EQ(prefPaper.pp_bin, PAPER_NONE);
}

// Sizes match by whole thousandths of an inch, portrait or turned.
TEST_F(PaperText, MatchingFindsTheTableSize) {
  paperPrinter = PaperPrinter{1, 8, 1};
  struct Case {
    double w, h;
    int size, orient, custom;
  } cases[] = {{8.5004, 11, 1, 3, 0}, {11, 8.5, 1, 4, 0}, {8.5, 11.002, 255, 3, 1}, {8.2677, 11.6929, 9, 3, 0}};
  for (const Case& c : cases) {
    PaperRec p{};
    p.pp_width = c.w;
    p.pp_height = c.h;
    EXPECT_EQ(paperDispatch(5, &p, nullptr), 1);
    EXPECT_EQ(p.pp_size, c.size) << c.w << " x " << c.h;
    EXPECT_EQ(p.pp_orient, c.orient) << c.w << " x " << c.h;
    EXPECT_EQ(p.pp_custom, c.custom) << c.w << " x " << c.h;
    EXPECT_EQ(p.pp_bin, 8);
    if (!c.custom) {
      EXPECT_LT(p.pp_width, p.pp_height);  // the table's portrait dimensions
    }
  }
}

}  // namespace

// Our sizes against libpaper's table (paperconf, Debian's libpaper-utils):
// every size whose name both tables share agrees within a thousandth of an
// inch, except the two we keep otherwise on purpose. An envelope is named
// without its "Envelope " (libpaper's "c5", "dl", "monarch").
TEST_F(PaperText, OurSizesAgreeWithPaperconf) {
  FILE* p = popen("paperconf -a -n -i -w -h 2>/dev/null", "r");
  ASSERT_NE(p, nullptr);
  struct Theirs {
    std::string name;
    double width, height;
  };
  std::vector<Theirs> theirs;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    char name[128];
    double w = 0, h = 0;
    if (std::sscanf(line, "%127s %lf\" %lf\"", name, &w, &h) == 3) theirs.push_back({name, w, h});
  }
  int status = pclose(p);
  if (theirs.empty() || status != 0) KORVE_MISSING("paperconf (libpaper-utils) is not installed");
  // Kept otherwise: B5 is the JIS size (182 x 257 mm), not ISO's 176 x 250;
  // quarto is 215 x 275 mm, not 8.47 x 10.83 inches.
  const char* const keptOtherwise[] = {"B5", "Quarto"};
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  int compared = 0;
  std::vector<std::string> differing;
  for (int i = 0; i < paperSizeCount; ++i) {
    const PaperSize& s = paperSizes[i];
    if (s.code == PAPER_SIZE_CUSTOM) continue;
    std::string name = s.name;
    if (name.rfind("Envelope ", 0) == 0) name = name.substr(9);
    for (const Theirs& t : theirs) {
      if (lower(t.name) != lower(name)) continue;
      ++compared;
      if (std::fabs(t.width - s.width) > 0.001 || std::fabs(t.height - s.height) > 0.001) differing.push_back(s.name);
      break;
    }
  }
  EXPECT_GE(compared, 12) << "most of our sizes have a libpaper name";
  EXPECT_EQ(differing, std::vector<std::string>(std::begin(keptOtherwise), std::end(keptOtherwise)));
}
