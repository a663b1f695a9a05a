// The paper tables: the sizes of the built resource file, containers whose
// item 12 is damaged, and the names that start-up takes from the shared texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/overlay.h"
#include "supervisor/paper.h"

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

}  // namespace
