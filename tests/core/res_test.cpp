// Resource container reader: refusal of files that are not containers, items
// read within the file, and damaged index entries that must neither crash nor
// read outside the file. Fixtures: data/make_res_fixtures.py.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/res.h"

namespace {

std::string fixture(const char* name) { return std::string(KORVE_TEST_DATA) + "/" + name; }

// A file that cannot be opened comes back as an empty vector, so a missing fixture shows up at the
// caller's size check rather than here.
std::vector<uint8_t> readAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// The process id in the name keeps test processes running at the same time from overwriting each
// other's files in the shared temporary folder.
std::string writeTemp(const char* name, const std::vector<uint8_t>& bytes) {
  std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

TEST(ResOpen, RefusesFilesThatAreNotWholeContainers) {
  std::vector<uint8_t> good = readAll(fixture("res_good.qrf"));
  ASSERT_EQ(good.size(), 1340u);
  std::vector<std::string> bad = {fixture("res_short.qrf"), fixture("res_noindex.qrf"),
                                  fixture("no_such_file.qrf")};
  for (int i = 0; i < 4; ++i) {  // any one signature byte changed
    std::vector<uint8_t> copy = good;
    // Flipping one bit keeps the length at 1340 bytes and the rest intact, so only the signature
    // check can refuse the copy.
    copy[i] ^= 0x20;
    bad.push_back(writeTemp(("res_sig" + std::to_string(i) + ".qrf").c_str(), copy));
  }
  for (const std::string& path : bad) EXPECT_EQ(resOpen(path.c_str()), nullptr) << path;
  EXPECT_EQ(resOpen(nullptr), nullptr);
}

TEST(ResOpen, KeepsHeaderAndIndexAsStored) {
  ResFile* rf = resOpen(fixture("res_good.qrf").c_str());
  ASSERT_NE(rf, nullptr);
  // The 15 bytes are the 14 characters of the text plus its terminating zero.
  EXPECT_EQ(std::memcmp(rf->header, "fixture header", 15), 0);
  EXPECT_EQ(rf->index[0].offset, 1304u);
  EXPECT_EQ(rf->index[0].size, 4u);
  EXPECT_EQ(rf->index[0].count, 3u);
  EXPECT_EQ(rf->index[1].offset, 0u);
  EXPECT_EQ(resClose(rf), 1);
}

TEST(ResGet, ReadsItemsAndRefusesAbsentOrOutOfRangeNumbers) {
  ResFile* rf = resOpen(fixture("res_good.qrf").c_str());
  ASSERT_NE(rf, nullptr);
  uint8_t* block = nullptr;
  // The result counts elements, not bytes: 3 elements of 4 bytes give the 12 bytes checked next.
  ASSERT_EQ(resGet(&block, rf, 0), 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], i + 1);
  memFree(&block);

  ASSERT_EQ(resGet(&block, rf, 99), 2);
  EXPECT_EQ(memGetShort(block), 0x1234);
  EXPECT_EQ(memGetShort(block + 2), 0x5678);
  memFree(&block);

  // Absent item or a number outside 0..99: 0, and the pointer is left alone.
  uint8_t marker = 0;
  for (int item : {1, 100, -1, 1000}) {
    // Starting from the address of a local byte exposes both a new block and a null written by a
    // refused call. Nothing is allocated on this path, so nothing is freed.
    block = &marker;
    EXPECT_EQ(resGet(&block, rf, item), 0) << item;
    EXPECT_EQ(block, &marker) << item;
  }
  EXPECT_EQ(resClose(rf), 1);
}

TEST(ResGet, ItemCutShortGivesItsWholeElementsInAFullSizedBlock) {
  ResFile* rf = resOpen(fixture("res_good.qrf").c_str());
  ASSERT_NE(rf, nullptr);
  uint8_t* block = nullptr;
  ASSERT_EQ(resGet(&block, rf, 5), 2);  // 20 of 32 bytes present: 2 whole elements of 8
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 100 + i);
  // The file still holds 4 bytes of the third element (20 - 2 * 8), yet bytes 16 to 19 must be
  // zero too: a partial element is not handed over.
  for (int i = 16; i < 32; ++i) EXPECT_EQ(block[i], 0) << i;  // declared size, zero-filled
  memFree(&block);
  EXPECT_EQ(resClose(rf), 1);
}

// Index entries a damaged file may hold. The block is allocated (the caller
// frees it) and holds at least the elements reported; ASan checks the reads.
TEST(ResGet, DamagedIndexEntriesStayInsideTheFile) {
  struct Case {
    int item;
    int expect;
    const char* what;
  } cases[] = {
      {6, 0, "offset past the end of the file"},
      {7, 0, "element size x count far larger than the file"},
      {8, 0, "element size 0"},
      {9, 36, "count 0xFFFFFFFF of 1-byte elements: only the bytes the file holds"},
  };
  ResFile* rf = resOpen(fixture("res_good.qrf").c_str());
  ASSERT_NE(rf, nullptr);
  for (const Case& c : cases) {
    uint8_t* block = nullptr;
    int n = resGet(&block, rf, c.item);
    EXPECT_EQ(n, c.expect) << c.what;
    // Unlike an absent item, a damaged one gives a block even when the count is 0, so the result
    // alone does not tell whether there is something to free.
    ASSERT_NE(block, nullptr) << c.what;
    // The allocator may round a request up, so the limit of 64 leaves room above the 36 bytes of
    // the largest case.
    EXPECT_LE(malloc_usable_size(block), 64u) << c.what << ": a bad count must not size the block";
    // The extra byte keeps the vector non-empty when n or the element size is 0; the copy itself
    // covers exactly n * size bytes.
    std::vector<uint8_t> copy(static_cast<size_t>(n) * rf->index[c.item].size + 1);
    std::memcpy(copy.data(), block, copy.size() - 1);
    memFree(&block);
  }
  EXPECT_EQ(resClose(rf), 1);
}

TEST(ResLoad, OpensReadsAndClosesInOneCall) {
  uint8_t* block = nullptr;
  EXPECT_EQ(resLoad(&block, fixture("res_good.qrf").c_str(), 0), 3);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[11], 12);
  memFree(&block);
  EXPECT_EQ(resLoad(&block, fixture("res_short.qrf").c_str(), 0), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(resClose(nullptr), 0);
}
