// Key files on disk: the header records as created, the sizes of the node
// kinds, the refusals at open (each from a file patched by hand), the update
// mark of exclusive use, and an outside reader (python3, written from the
// stored layout alone) that walks the leaf chain of a written file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "db/storage/ctindex.h"
#include "keyfile_support.h"
#include "tests/common/need_tool.h"

namespace {

const std::vector<FieldSpec> kText = {{"NAME", DB_T_TEXT, 20}, {"N", DB_T_NUMBER, 8}};
// Both fields together make a key of 500 bytes, long enough that adding 4 bytes for duplicates
// takes it past the permitted key length.
const std::vector<FieldSpec> kWide = {{"NAME", DB_T_TEXT, 250}, {"MORE", DB_T_TEXT, 250}};

// Neither reader checks bounds, so the tests assert the file's size before they read fields at
// fixed offsets.
uint16_t u16At(const std::string& bytes, size_t at) { return memGetUShort(bytes.data() + at); }
uint32_t u32At(const std::string& bytes, size_t at) { return memGetULong(bytes.data() + at); }

// Overwrites bytes in place by rewriting the whole file. The range must lie inside the file,
// because the string is indexed without a check and never grows. The key file has to be closed
// first, so that the patch works on its final bytes.
void patch(const std::string& file, long at, const std::vector<uint8_t>& bytes) {
  std::string s = get(file);
  for (size_t i = 0; i < bytes.size(); ++i) s[static_cast<size_t>(at) + i] = static_cast<char>(bytes[i]);
  put(file, s);
}

}  // namespace

// Each case's name is also its file stem, so every case creates a key file of its own and none
// meets the leftovers of another.
TEST_F(KeyFileTest, CreationWritesTheHeaderRecordsOfTheLayout) {
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    KeyDefSpec key;
    int members;
    // When this is not 0 the creation must fail with it, and the sizes below are not looked at.
    int error;
    // A node has 2048 - 14 = 2034 bytes for elements, each 4 bytes plus a key. Unique 20: 2034 /
    // 24 gives 84 slots, and leafCap is 84 * 24 - 20 = 1996. With duplicates the stored key length
    // is 24, so interior elements take 28 bytes and 72 fit, while leaf elements stay at 24 bytes
    // and 84 fit; leafCap is then 2016 - 24 = 1992.
    int keyLength, innerSlots, leafSlots, leafCap;
  } cases[] = {
      {"unique 20", kText, {{{0, 20}}, 0}, 14, 0, 20, 84, 84, 1996},
      {"duplicates 20", kText, {{{0, 20}}, 1}, 14, 0, 24, 72, 84, 1992},
      {"unique 500", kWide, {{{0, 250}, {1, 250}}, 0}, 14, 0, 500, 4, 4, 4 * 504 - 500},
      {"duplicates 500", kWide, {{{0, 250}, {1, 250}}, 1}, 14, CTE_KEY_LONG, 0, 0, 0, 0},
      {"31 members", kText, {{{0, 20}}, 0}, 31, 0, 20, 84, 84, 1996},
      {"32 members", kText, {{{0, 20}}, 0}, 32, CTE_MEMBER, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbHandle* h = handle(c.what, c.fields, {c.key});
    ASSERT_EQ(createKeys(h, c.members), c.error);
    if (c.error) {
      release(h);
      continue;
    }
    ASSERT_EQ(closeKeys(h), 0);
    std::string file = get(path(c.what) + ".key");
    // 14 members need 15 * 64 = 960 bytes, rounded up to one node; 31 members need 32 * 64 = 2048,
    // which fills that node exactly.
    uint32_t area = 2048;  // (A + 1) x 64 rounded up to whole nodes, for 14 and 31 members
    ASSERT_EQ(file.size(), area);
    EXPECT_EQ(u16At(file, 0), 97);
    EXPECT_EQ(u16At(file, 2), 2048);
    EXPECT_EQ(u16At(file, 6), 2048);      // extension chunk
    EXPECT_EQ(u16At(file, 8), 2);         // open mode right after creation
    EXPECT_EQ(u16At(file, 10), 1);        // kind
    EXPECT_EQ(file[16], 0);               // update mark
    EXPECT_EQ(file[18], c.key.dups);
    // The logical end is the offset of the last byte, not the size: 2047 for a file of 2048 bytes.
    EXPECT_EQ(u32At(file, 28), area - 1);  // logical end
    EXPECT_EQ(u32At(file, 32), area - 1);
    EXPECT_EQ(u32At(file, 40), 0u);        // no root yet
    EXPECT_EQ(u16At(file, 50), c.leafCap);
    EXPECT_EQ(u16At(file, 52), 2034);
    EXPECT_EQ(u16At(file, 54), c.leafSlots);
    EXPECT_EQ(u16At(file, 56), c.innerSlots);
    EXPECT_EQ(u16At(file, 58), c.keyLength);
    EXPECT_EQ(u16At(file, 60), c.members);
    EXPECT_EQ(u16At(file, 62), 0);
    release(h);
  }
}

// The host's header record is at offset 0 and member 1's at 64, so a member's field is read at 64
// plus the field's offset in the record.
TEST_F(KeyFileTest, TheFirstNodeLiesAfterTheHeaderAreaAndMembersFollowTheHost) {
  DbHandle* h = handle("t", kText, {{{{0, 20}}, 0}, {{{1, 8}}, 1}});
  ASSERT_EQ(createKeys(h), 0);
  int k0 = use(h, 0);
  std::vector<uint8_t> key = keyOf(h, 0, {{"alpha"}});
  ASSERT_EQ(ctAddKey(ctGlobalContext, k0, key.data(), 7), 0);
  ASSERT_EQ(closeKeys(h), 0);
  std::string file = get(path("t") + ".key");
  // One header area of 2048 bytes and one node of the same size.
  ASSERT_EQ(file.size(), 4096u);
  EXPECT_EQ(u32At(file, 40), 2048u);  // the host's root: the first node
  EXPECT_EQ(u32At(file, 28), 4095u);
  // Member 1: its own key sizes, -1 in the file-wide fields.
  EXPECT_EQ(u16At(file, 64 + 58), 12);
  EXPECT_EQ(static_cast<int16_t>(u16At(file, 64 + 60)), -1);
  EXPECT_EQ(u32At(file, 64 + 28), 0xFFFFFFFFu);
  EXPECT_EQ(u16At(file, 64 + 62), 1);
  EXPECT_EQ(file[64 + 18], 1);
  // The node: no siblings, one element (position 7, then the key), a leaf of member 0.
  EXPECT_EQ(u32At(file, 2048), 0u);
  EXPECT_EQ(u16At(file, 2048 + 8), 1);
  // Bytes in use by elements: 4 for the position and 20 for the key.
  EXPECT_EQ(u16At(file, 2048 + 10), 24);
  EXPECT_EQ(file[2048 + 12], 1);
  EXPECT_EQ(file[2048 + 13], 0);
  EXPECT_EQ(u32At(file, 2048 + 14), 7u);
  // The key text is padded with a zero byte. The explicit length 6 keeps that byte in the expected
  // string, which would otherwise end at it.
  EXPECT_EQ(file.substr(2048 + 18, 6), std::string("alpha\0", 6));
}

// Every case starts from a newly created, valid file and changes one field, so the error can come
// only from that field. Values are stored low byte first: {0x00, 0x10} is 4096, and the root
// {0x00, 0x04, 0, 0} is 1024, below the first node at 2048.
TEST_F(KeyFileTest, OpenRefusesHeadersItCannotTrust) {
  struct Case {
    const char* what;
    long at;
    std::vector<uint8_t> bytes;
    int error;
    int message;
  } cases[] = {
      {"clean", 0, {}, 0, 0},
      {"update mark 255", 16, {255}, CTE_MARKED, 2272},
      {"update mark 99", 16, {99}, CTE_MARK99, 2272},
      {"version 96", 0, {96, 0}, CTE_VERSION, 2272},
      {"kind 3", 10, {3, 0}, CTE_KIND, 2272},
      {"nodes of 4096", 2, {0x00, 0x10}, CTE_NODE_SIZE, 2272},
      {"compression 2", 17, {2}, CTE_COMPRESSED, 2272},
      {"32 members", 60, {32, 0}, CTE_MEMBER, 2272},
      {"leaf slots off the formula", 54, {85, 0}, CTE_HEADER, 2272},
      {"key length of a member off", 64 + 58, {21, 0}, CTE_HEADER, 2272},
      {"root inside the header area", 40, {0x00, 0x04, 0, 0}, CTE_HEADER, 2272},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbHandle* h = handle("t", kText, {{{{0, 20}}, 0}, {{{0, 20}}, 0}});
    ASSERT_EQ(createKeys(h), 0);
    ASSERT_EQ(closeKeys(h), 0);
    // The case without bytes opens the file as it was created, which shows that the refusals come
    // from the patches.
    if (!c.bytes.empty()) patch(path("t") + ".key", c.at, c.bytes);
    EXPECT_EQ(openKeys(h), c.error);
    EXPECT_EQ(dbIndexErrorMsg(), c.message);
    // A refused file is closed again.
    EXPECT_EQ((h->fileState->keyFile.flags & FILE_OPEN) != 0, c.error == 0);
    release(h);
    // The next case has to create its file anew, without this case's patch.
    std::remove((path("t") + ".key").c_str());
  }
}

// A key number is 16 times the slot plus the member. 16 * 40 names a slot outside the table, 5
// falls in slot 0, where no index is open, and 16 + 15 and 16 + 3 name members that slot 1 does
// not have.
TEST_F(KeyFileTest, KeyNumbersOutsideTheSlotTableAreRefused) {
  DbHandle* h = handle("t", kText, {{{{0, 20}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  use(h, 0);
  std::vector<uint8_t> key = keyOf(h, 0, {{"x"}});
  CtIndexContext* ctx = ctGlobalContext;
  struct Case {
    int keyNumber;
    int error;
    int message;
  } cases[] = {{16 * 40, CTE_NO_INDEX, 2272}, {16 + 15, CTE_MEMBER, 2272}, {16 + 3, CTE_MEMBER, 2272}, {5, CTE_NO_INDEX, 2272}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyNumber);
    EXPECT_EQ(ctAddKey(ctx, c.keyNumber, key.data(), 1), c.error);
    EXPECT_EQ(dbIndexErrorMsg(), c.message);
    // A search returns a record position, not an error code; on refusal it gives 0 and leaves the
    // reason in the context.
    EXPECT_EQ(ctSearchEqual(ctx, c.keyNumber, key.data()), 0);
    EXPECT_EQ(ctx->error, c.error);
  }
  // Creating a member under number 15 is refused with the same error as using one.
  EXPECT_EQ(ctMemberCreate(ctx, h->fileState->keySlot, 20, 0, 15), CTE_MEMBER);
}

TEST_F(KeyFileTest, ErrorNumbersMapToTheirMessages) {
  // This has to come before ctCallContext, which supplies the context that the cases below write
  // their errors into.
  EXPECT_EQ(dbIndexErrorMsg(), 2001);  // no context at all
  dbReportIndexError();
  EXPECT_EQ(indexShownCount(2001), 1);
  ASSERT_NE(ctCallContext(1, CT_UNITS_STD), nullptr);
  struct Case {
    int error;
    int message;   // dbIndexErrorMsg
    // The two differ where the message is 2272: the report shows 2278 instead and passes the error
    // number along, so error 3 is shown as 2278 with value 3. Other messages are shown unchanged
    // with value -1, and error 0 shows nothing.
    int shown;     // what dbReportIndexError shows
  } cases[] = {
      {0, 0, 0},         {2, 2273, 2273},  {3, 2272, 2278},   {4, 2272, 2278}, {10, 2001, 2001},
      {12, 2274, 2274},  {14, 2272, 2278}, {16, 2275, 2275},  {18, 2276, 2276}, {20, 2277, 2277},
      {22, 2272, 2278},  {237, 2272, 2278}, {240, 2272, 2278},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    indexShown().clear();
    ctGlobalContext->error = static_cast<int16_t>(c.error);
    EXPECT_EQ(dbIndexErrorMsg(), c.message);
    dbReportIndexError();
    if (!c.shown) {
      EXPECT_TRUE(indexShown().empty());
    } else {
      ASSERT_EQ(indexShown().size(), 1u);
      EXPECT_EQ(indexShown()[0].number, c.shown);
      EXPECT_EQ(indexShown()[0].value, c.shown == 2278 ? c.error : -1);
    }
  }
}

TEST_F(KeyFileTest, ExclusiveChangesMarkTheFileUntilTheFlush) {
  ndvInstall();
  DbHandle* h = handle("t", kText, {{{{0, 20}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  int k = use(h, 0);
  std::string file = path("t") + ".key";
  EXPECT_EQ(get(file)[16], 0);
  ASSERT_EQ(ctAddKey(ctGlobalContext, k, keyOf(h, 0, {{"one"}}).data(), 1), 0);
  // The mark reaches the file at the first change; the node stays in the pool.
  EXPECT_EQ(static_cast<uint8_t>(get(file)[16]), 255);
  EXPECT_EQ(get(file).size(), 2048u);
  // This writes the pooled node, which brings the file to 4096 bytes, and takes the mark back.
  ASSERT_EQ(ctIndexClose(ctGlobalContext, k, 1), 0);
  EXPECT_EQ(get(file)[16], 0);
  EXPECT_EQ(get(file).size(), 4096u);
  // Under shared access nothing is marked and every change is on disk at once.
  ASSERT_EQ(closeKeys(h), 0);
  // The lock state is changed while the file is closed, so the open that follows works under
  // shared access from its start.
  h->fileState->lockState = DB_LOCK_NONE;
  ASSERT_EQ(openKeys(h, FM_RW_SHARED), 0);
  k = use(h, 0);
  ASSERT_EQ(ctAddKey(ctGlobalContext, k, keyOf(h, 0, {{"two"}}).data(), 2), 0);
  EXPECT_EQ(get(file)[16], 0);
  // The file is read while the index is still open, so the key can be there only if the add itself
  // wrote it.
  EXPECT_NE(get(file).find(std::string("two\0", 4)), std::string::npos);
}

TEST_F(KeyFileTest, AKindZeroFileWithTouchStepZeroIsNotTouched) {
  for (int step : {0, 1024}) {
    SCOPED_TRACE(step);
    std::remove((path("t") + ".key").c_str());
    DbHandle* h = handle("t", kText, {{{{0, 20}}, 0}});
    ASSERT_EQ(createKeys(h), 0);
    CtIndex* host = ctHostIndex(ctGlobalContext, h->fileState->keySlot);
    ASSERT_NE(host, nullptr);
    // A kind-0 file with a chunk larger than a node: the first allocation
    // extends the file to the chunk and touches it at every step.
    ctHdrPut16(host, CT_H_KIND, 0);
    ctHdrPut16(host, CT_H_CHUNK, 8192);
    ctHdrPut16(host, CT_H_TOUCH_STEP, step);
    // Space is allocated without writing a node into it, so the bytes read below come from the
    // extension alone.
    uint32_t at = ctSpaceAlloc(host, 2048);
    EXPECT_EQ(at, 2048u);
    std::string file = get(path("t") + ".key");
    ASSERT_EQ(file.size(), 8192u);
    EXPECT_EQ(static_cast<uint8_t>(file[8191]), 0xFF);
    // With step 1024 the touched offsets run from 2048 to 7168, the last step before 8192. With
    // step 0 they stay zero and only the file's last byte is set, as checked above.
    for (uint32_t p : {2048u, 3072u, 7168u}) EXPECT_EQ(static_cast<uint8_t>(file[p]), step ? 0xFF : 0x00) << p;
    release(h);
  }
}

TEST_F(KeyFileTest, AnOutsideReaderWalksTheLeafChainInKeyOrder) {
  if (!havePython()) KORVE_MISSING("python3 is missing: no outside reader (package python3)");
  DbHandle* h = handle("t", kText, {{{{0, 20}}, 1}});
  ASSERT_EQ(createKeys(h), 0);
  int k = use(h, 0);
  // 3000 keys in a scrambled order, each twice (duplicates), some deleted.
  std::vector<std::string> expect;
  for (int i = 0; i < 3000; ++i) {
    // 7919 shares no factor with 3000, so v takes each value from 0 to 2999 once: 0, 1919, 838 and
    // so on.
    int v = (i * 7919) % 3000;
    char text[24];
    std::snprintf(text, sizeof text, "key%05d", v);
    // Positions are unique across all keys: v = 5 gets 11 and 12. The zero-padded number makes
    // text order the same as number order.
    for (int r = 1; r <= 2; ++r) ASSERT_EQ(ctAddKey(ctGlobalContext, k, keyOf(h, 0, {{text}}).data(), v * 2 + r), 0);
  }
  for (int v = 0; v < 3000; ++v) {
    char text[24];
    std::snprintf(text, sizeof text, "key%05d", v);
    // Every fifth value loses its second duplicate, so key00005 keeps only position 11. That
    // removes 600 of the 6000 entries.
    if (v % 5 == 0) {
      ASSERT_EQ(ctDeleteKey(ctGlobalContext, k, keyOf(h, 0, {{text}}).data(), v * 2 + 2), 0);
    }
    // Built in ascending v and r, this is the order the leaf chain must have: by key text, and by
    // position among equal keys.
    for (int r = 1; r <= 2; ++r)
      if (!(v % 5 == 0 && r == 2)) expect.push_back(std::string(text) + " " + std::to_string(v * 2 + r));
  }
  // Closing comes first because the reader is a separate process and sees only what has reached
  // the file.
  ASSERT_EQ(closeKeys(h), 0);
  int status = 0;
  std::string out = runPython(KORVE_TEST_DATA "/keyfile_read.py", {path("t") + ".key", "0"}, &status);
  // A failed run prints the script's output, which is the only clue to what the reader met.
  ASSERT_EQ(status, 0) << out;
  std::string want;
  for (const std::string& line : expect) want += line + "\n";
  EXPECT_EQ(out, want);
}
