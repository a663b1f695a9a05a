// Memory helpers: the zero-size rule, freeing through the pointer variable,
// field lists and the one out-of-memory report per failure.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/upcall.h"

namespace {
// Filled by the two capture functions below, so a test can examine a report after the failing call
// has returned.
std::string memLastError;
int lastLinked;
void memCaptureError(const char* t) { memLastError = t; }
void captureState(int linked, unsigned) { lastLinked = linked; }
}  // namespace

TEST(Mem, FreeClearsThePointerAndIgnoresNull) {
  // Zero bytes still give a real block, so null does not stand for an empty one.
  char* p = static_cast<char*>(memAlloc(0));
  ASSERT_NE(p, nullptr);
  memFree(&p);
  EXPECT_EQ(p, nullptr);
  memFree(&p);
  EXPECT_EQ(p, nullptr);
}

TEST(Mem, FailureReportsTextWithSizeAndLink58) {
  coreUp.errorText = memCaptureError;
  coreUp.msgState = captureState;
  EXPECT_EQ(memFailSize(1), nullptr);
  EXPECT_EQ(memLastError, "Insufficient memory to initialize (1)");
  EXPECT_EQ(lastLinked, 58);
  // The upcalls are global; without the reset, later tests would report into these captures.
  coreUpcallsReset();
}

TEST(Mem, OutOfMemoryTextFollowsMessageOrIsCut) {
  char saved[56];
  // The text is one global array that both calls below overwrite, so all of it is saved and put
  // back.
  std::memcpy(saved, memOutOfMemoryText, sizeof saved);
  memSetOutOfMemoryText("");
  EXPECT_STREQ(memOutOfMemoryText, "Insufficient memory");
  memSetOutOfMemoryText(std::string(80, 'x').c_str());
  EXPECT_EQ(std::strlen(memOutOfMemoryText), 49u);
  std::memcpy(memOutOfMemoryText, saved, sizeof saved);
}

struct MemRec {
  int a;
  char* one;
  char* two;
  char* three;
};

TEST(Mem, FieldListsAllocateAndFreeRecordSlots) {
  MemRec r{};
  r.three = reinterpret_cast<char*>(&r);  // not owned: size 0 sets it to null
  // Pairs of slot offset and size; offset -1 ends the list.
  const MemField list[] = {{offsetof(MemRec, one), 10}, {offsetof(MemRec, two), 20}, {offsetof(MemRec, three), 0}, {-1, 0}};
  EXPECT_EQ(memAllocFields(&r, list), 0);
  EXPECT_NE(r.one, nullptr);
  EXPECT_EQ(r.two[19], 0);
  EXPECT_EQ(r.three, nullptr);
  memFreeFields(&r, 0, list);
  EXPECT_EQ(r.one, nullptr);
  EXPECT_EQ(r.two, nullptr);
}

TEST(Mem, FieldListsWithNullBaseNameGlobals) {
  static char* g1;
  // With a null base the offset is the whole address, here that of g1 itself.
  const MemField list[] = {{reinterpret_cast<intptr_t>(&g1), 8}, {-1, 0}};
  EXPECT_EQ(memAllocFields(nullptr, list), 0);
  ASSERT_NE(g1, nullptr);
  memFreeFields(nullptr, 0, list);  // null base without the flag: nothing
  EXPECT_NE(g1, nullptr);
  memFreeFields(nullptr, 1, list);
  EXPECT_EQ(g1, nullptr);
}

TEST(Mem, NstrncpyAlwaysTerminatesAtN) {
  char buf[6];
  std::memset(buf, 'z', sizeof buf);
  // 5 leaves out the terminator, which goes to buf[5], so the array needs 6 bytes.
  nstrncpy(buf, "abcdefgh", 5);
  EXPECT_STREQ(buf, "abcde");
  nstrncpy(buf, "ab", 5);
  // This held 'd' after the first call; a short text is padded with zeros.
  EXPECT_EQ(buf[3], 0);
}

TEST(Bytes, LittleEndianWhateverTheAlignment) {
  // FE FF, low byte first, is 0xFFFE, which is -2 as a signed short.
  unsigned char b[16] = {0, 0xFE, 0xFF};
  EXPECT_EQ(memGetShort(b + 1), -2);
  memPutLong(b + 3, 1);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[4], 0);
  memPutDouble(b + 7, 2.5);
  EXPECT_EQ(memGetDouble(b + 7), 2.5);
}
