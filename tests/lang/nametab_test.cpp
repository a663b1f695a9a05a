// The stored name tables: lookups ignoring case, entries by number, damaged
// tables that find nothing, and agreement between every handler row of the
// opcode map and the name table that the compiler writes calls from.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/hash.h"
#include "core_support.h"
#include "lang/expr/fnmap.h"
#include "lang/values/nametab.h"
#include "names_support.h"

namespace {

std::vector<uint8_t> smallTable() {
  return namesBuildTable({{0, {7}, "alpha"}, {1, {8}, "beta"}, {3, {9}, "gamma"}}, 1);
}

TEST(NameTab, FindsNamesWhateverTheirCase) {
  std::vector<uint8_t> t = smallTable();
  StrTable st;
  ASSERT_EQ(hashTableLoad(strLangPerm), 1);
  ASSERT_EQ(strTabBind(&st, t.data(), static_cast<uint32_t>(t.size())), 1);
  ASSERT_NE(strTabFind(&st, "BeTa"), nullptr);
  EXPECT_EQ(*strTabFind(&st, "BeTa"), 8);
  EXPECT_EQ(strTabFind(&st, "delta"), nullptr);
  EXPECT_STREQ(strTabName(&st, 3), "gamma");
  EXPECT_EQ(strTabEntry(&st, 2), nullptr) << "empty slot";
  EXPECT_EQ(strTabEntry(&st, 4), nullptr) << "beyond the count";
}

// Damaged tables give "not found", never a read outside their bytes (the
// sanitizers watch every lookup).
TEST(NameTab, DamagedTablesFindNothing) {
  ASSERT_EQ(hashTableLoad(strLangPerm), 1);
  std::vector<uint8_t> good = smallTable();
  StrTable st;
  for (size_t cut : {size_t{0}, size_t{100}, size_t{530}}) {
    std::vector<uint8_t> t(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_EQ(strTabBind(&st, t.data(), static_cast<uint32_t>(t.size())), 0) << cut;
  }
  std::vector<uint8_t> t(good.begin(), good.end() - 1);  // the last name loses its terminator
  ASSERT_EQ(strTabBind(&st, t.data(), static_cast<uint32_t>(t.size())), 1);
  int named = 0;
  for (int i : {0, 1, 3}) named += strTabName(&st, i) != nullptr;
  EXPECT_EQ(named, 2) << "the name without its terminator is not given out";
  t = good;
  memPutShort(&t[12 + 2 * strTabHash("beta", strLangPerm)], 0xFFF0);  // bucket outside
  ASSERT_EQ(strTabBind(&st, t.data(), static_cast<uint32_t>(t.size())), 1);
  EXPECT_EQ(strTabFind(&st, "beta"), nullptr);
  t = good;
  unsigned off = memGetUShort(&t[12 + 2 * strTabHash("alpha", strLangPerm)]);
  t[off] = 2;  // a chain that steps into its own name and back: a cycle
  t[off + 2] = static_cast<uint8_t>(-2);
  ASSERT_EQ(strTabBind(&st, t.data(), static_cast<uint32_t>(t.size())), 1);
  EXPECT_EQ(strTabFind(&st, "zeta"), nullptr);
  t = good;
  memPutLong(&t[4], 70000);  // more entries than the table holds
  EXPECT_EQ(strTabBind(&st, t.data(), static_cast<uint32_t>(t.size())), 0);
}

// A call compiled from the name table must be read back by the handler's row.
TEST(NameTab, HandlerRowsAgreeWithTheNameTable) {
  coreFresh();
  for (int code = 0; code < FN_MAP_SIZE; ++code) {
    const FnEntry* e = fnLookup(code);
    if (!e) continue;
    FuncDesc d;
    ASSERT_EQ(calcFuncDesc(static_cast<unsigned>(code), &d), 1) << "no name for code " << code;
    bool count = (d.minArgs != d.maxArgs && !calcFuncFormsByCount(d.flags, d.minArgs, d.maxArgs)) || (d.flags & 0x08);
    EXPECT_EQ((e->form & FN_AT) != 0, (d.flags & 0x02) != 0) << "modifier byte of " << code;
    EXPECT_EQ((e->form & FN_MARK) != 0, (d.flags & 0x04) != 0) << "255 marker of " << code;
    EXPECT_EQ((e->form & FN_COUNT) != 0, count) << "count byte of " << code;
    if (e->args < FN_ARGS_SELF) {
      EXPECT_GE(e->args, d.minArgs) << code;
      EXPECT_LE(e->args, d.maxArgs) << code;
    }
  }
}

}  // namespace
