// The variable store: short and heap strings in cells, character positions,
// arrays created on first store, global creation by assignment, use counts
// and attribute bits.
#include <gtest/gtest.h>

#include <cstring>

#include "core_support.h"
#include "lang/eval.h"
#include "lang/value.h"
#include "lang/proc/pf.h"
#include "lang/vars.h"

namespace {

class Vars : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
  void TearDown() override { varFreeAll(); }

  VarRef global(const char* name) {
    VarRef r{};
    r.kind = VK_GLOBAL;
    std::strcpy(r.name, name);
    return r;
  }
  // Stores a string of len bytes (terminator excluded) into the named global.
  VarCell* storeText(const char* name, const char* text, int len) {
    VarRef r = global(name);
    calcPushStringLen(text, len);
    EXPECT_EQ(varAssign(&r), 1);
    calcPop();
    return &varFindGlobalTab(name)->cell;
  }
};

TEST_F(Vars, ShortStringsStayInTheCell) {
  EXPECT_EQ(storeText("a", "abcde", 5)->tag, VT_SHORTSTR);
  EXPECT_EQ(storeText("b", "abcdef", 6)->tag, VT_HEAPSTR);
  VarCell* c = storeText("c", "a\0b", 3);
  EXPECT_EQ(c->tag, VT_HEAPSTR);
  EXPECT_EQ(c->len, 4);
  // A read gives all bytes back, the zero in the middle too.
  VarRef r = global("c");
  calcPush();
  ASSERT_EQ(varPush(&r), 1);
  EXPECT_EQ(calcTop->v.str.len, 4);
  EXPECT_EQ(std::memcmp(calcTop->v.str.ptr, "a\0b", 4), 0);
  calcPop();
}

TEST_F(Vars, CharacterPositions) {
  storeText("s", "AB", 2);
  EXPECT_EQ(evalText("s[2]").num, 66);
  EXPECT_EQ(evalText("s[3]").err, 37);
  EXPECT_EQ(evalText("s[1] = 67", 1).num, 67);
  EXPECT_EQ(evalText("s").str, "CB");
  EXPECT_EQ(evalText("n = 5", 1).num, 5);
  EXPECT_EQ(evalText("n[1]").err, 37);
}

TEST_F(Vars, ArraysReadZeroUntilStoredAndCheckSubscripts) {
  VarArrayEntry* a = varNewGlobalArray("grid");
  a->desc.dims = 2;
  a->desc.size[0] = 3;
  a->desc.size[1] = 4;
  EXPECT_EQ(evalText("grid[2, 3]").num, 0);
  EXPECT_EQ(evalText("grid[0, 1]").err, 38);
  EXPECT_EQ(evalText("grid[4, 1]").err, 38);
  EXPECT_EQ(evalText("grid[2, 3] = 9", 1).num, 9);
  EXPECT_EQ(evalText("grid[2, 3] + grid[1, 1]").num, 9);
  EXPECT_EQ(evalText("grid[0, 2] = 1", 1).err, 38);
  EXPECT_EQ(evalText("grid = 1", 1).err, 50) << "an array needs its subscripts";
  // Compile-time checks of the subscripts.
  EXPECT_TRUE(compileText("grid[1]").empty());
  EXPECT_EQ(calcLastError, 50);
  EXPECT_TRUE(compileText("grid[1, 2").empty());
  EXPECT_EQ(calcLastError, 49);
}

TEST_F(Vars, AssignmentCreatesGlobalsOnceAndRefusesArrayNames) {
  EXPECT_EQ(evalText("v = 1", 1).num, 1);
  VarGlobalEntry* e = varFindGlobalTab("v");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(evalText("v = v + 1", 1).num, 2);
  EXPECT_EQ(varFindGlobalTab("v"), e);
  varNewGlobalArray("arr");
  VarRef r = global("arr");
  calcPushNumber(1);
  EXPECT_EQ(varAssign(&r), 0);
  EXPECT_EQ(calcTop->v.err, 54);
  calcPop();
}

TEST_F(Vars, UseCountsAndAttributes) {
  evalText("kept = 1", 1);
  VarRef r = global("kept");
  varFindGlobalTab("kept")->use = 1;
  varRelease(&r, 0);  // last use dropped, but the created-by-assignment bit keeps it
  EXPECT_NE(varFindGlobalTab("kept"), nullptr);
  varRelease(&r, 2 | (2 << 3));  // clear that bit
  varRelease(&r, 3);             // clear the value: nothing holds it now
  EXPECT_EQ(varFindGlobalTab("kept"), nullptr);
}

TEST_F(Vars, ValuesThatCannotBeStored) {
  VarRef r = global("buf");
  calcPush();
  calcTop->type = CV_RANGE;
  EXPECT_EQ(varAssign(&r), 0);
  EXPECT_EQ(calcTop->v.err, 36);
  calcPop();
  calcPushType(CV_VOID);
  EXPECT_EQ(varAssign(&r), 1);
  calcPop();
  EXPECT_EQ(varFindGlobalTab("buf")->cell.tag, 0);
}

TEST_F(Vars, RedimensionRefusesZeroAndTheLargestSize) {
  VarArrayEntry* a = varNewGlobalArray("m");
  a->desc.dims = 1;
  a->desc.size[0] = 2;
  VarRef r = global("m");
  r.kind = VK_GLOBALARRAY;
  r.sub1 = 0;
  EXPECT_EQ(varArrayRedim(&r), 0);
  r.sub1 = 65535;
  EXPECT_EQ(varArrayRedim(&r), 0);
  r.sub1 = 10;
  EXPECT_EQ(varArrayRedim(&r), 1);
  EXPECT_EQ(a->desc.size[0], 10);
  EXPECT_EQ(evalText("m[10] = 3", 1).num, 3);
}

}  // namespace

namespace {

// A global set from outside a procedure (the remote start's folder) holds its
// own copy, replaces an earlier value and outlives its users.
TEST_F(Vars, AGlobalTextSetFromOutside) {
  std::string folder(40, 'f');
  ASSERT_EQ(varSetGlobalText("$$zq_start", folder.c_str()), 1);
  ASSERT_EQ(varSetGlobalText("$$zq_start", "/srv/remote/"), 1);
  VarGlobalEntry* e = varFindGlobalTab("$$zq_start");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->cell.tag, VT_HEAPSTR);
  EXPECT_STREQ(e->cell.u.heap, "/srv/remote/");
  EXPECT_EQ(e->cell.len, 13);
  EXPECT_NE(e->attr, 0);
}

}  // namespace

namespace {

// Leaving a module releases the globals from the head of each bucket up to
// one kept across module switches (attribute 4); the end of the program
// clears every global with one of the three low attribute bits, keeping those
// still in use as empty entries.
TEST_F(Vars, ReleasesOnLeavingAModuleAndAtTheEnd) {
  for (const char* name : {"kept", "gone", "arr"}) storeText(name, "abcdefgh", 8);
  VarRef kept = global("kept");
  varRelease(&kept, 1 | (4 << 3));  // kept across switches
  pfVarsRelease();
  // Everything that does not come after a kept variable in its bucket went.
  EXPECT_NE(varFindGlobalTab("kept"), nullptr);
  if (varHash("gone") != varHash("kept")) {
    EXPECT_EQ(varFindGlobalTab("gone"), nullptr);
  }

  storeText("used", "abcdefgh", 8);
  VarGlobalEntry* used = varFindGlobalTab("used");
  ASSERT_NE(used, nullptr);
  used->use = 1;  // a procedure module still holds it
  pfNameTablesClear();
  // Attributes and values cleared; an entry still in use stays, empty.
  EXPECT_EQ(varFindGlobalTab("kept"), nullptr);
  used = varFindGlobalTab("used");
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->attr, 0);
  EXPECT_EQ(used->cell.tag, 0);
  used->use = 0;
}

}  // namespace
