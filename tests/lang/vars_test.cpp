// The variable store: short and heap strings in cells, character positions,
// arrays created on first store, global creation by assignment, use counts
// and attribute bits.
#include <gtest/gtest.h>

#include <cstring>

#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/proc/pf.h"
#include "lang/values/vars.h"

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

namespace {

// A named read remembers what its name found at that place in the code. Each
// case runs the same code (same bytes at the same address) before and after a
// change to the variables and must see the change exactly as a first run would.
TEST_F(Vars, NamedReadsFollowEveryChangeOfTheVariables) {
  static const auto drop = [](const char* name, uint16_t kind) {
    VarRef r{};
    r.kind = kind;
    std::strcpy(r.name, name);
    varRelease(&r, 2 | (7 << 3));  // no attributes left
    varRelease(&r, 3);             // nor a value: the entry goes
  };
  static const auto array = [](const char* name, uint16_t size) {
    VarArrayEntry* a = varNewGlobalArray(name);
    a->desc.dims = 1;
    a->desc.size[0] = size;
  };
  static const auto redim = [](const char* name, uint16_t size) {
    VarRef r{};
    r.kind = VK_GLOBALARRAY;
    std::strcpy(r.name, name);
    r.sub1 = size;
    ASSERT_EQ(varArrayRedim(&r), 1);
  };
  struct Case {
    const char* what;
    void (*before)();
    const char* text;
    double first;   // a number, or -code for an error
    void (*change)();
    double second;
  };
  static const auto num = [](const char* assignment) {
    uint32_t type = evalText(assignment, 1).type;
    ASSERT_TRUE(type == CV_NUMBER || type == CV_STRING) << assignment;
  };
  const Case cases[] = {
      {"value changed in place", [] { num("x = 2"); }, "x * 3", 6, [] { num("x = 5"); }, 15},
      {"deleted", [] { num("x = 2"); }, "x * 3", 6, [] { drop("x", VK_GLOBAL); }, -34},
      {"deleted and created again", [] { num("x = 2"); }, "x * 3", 6,
       [] {
         drop("x", VK_GLOBAL);
         num("x = 7");
       },
       21},
      {"made first after the read", [] {}, "late + 1", -34, [] { num("late = 4"); }, 5},
      {"another variable made in the same bucket", [] { num("x = 2"); }, "x", 2,
       [] {
         for (char c = 'a'; c <= 'z'; ++c) {
           char t[] = {'y', c, ' ', '=', ' ', '1', 0};
           num(t);
         }
       },
       2},
      {"written in other cases", [] { num("MixedCase = 3"); }, "mixedcase + MIXEDCASE * mixedCASE", 12,
       [] { num("MIXEDcase = 1"); }, 2},
      {"a scalar that becomes an array", [] { num("x = 2"); }, "x", 2,
       [] {
         drop("x", VK_GLOBAL);
         array("x", 3);
       },
       -34},
      {"array resized smaller", [] { array("v", 3); num("v[3] = 8"); }, "v[3] + v[1]", 8,
       [] { redim("v", 2); }, -38},
      {"array resized larger: elements gone", [] { array("v", 3); num("v[3] = 8"); }, "v[3]", 8,
       [] { redim("v", 5); }, 0},
      {"array deleted and made again", [] { array("v", 3); num("v[2] = 8"); }, "v[2]", 8,
       [] {
         drop("v", VK_GLOBALARRAY);
         array("v", 2);
         num("v[2] = 9");
       },
       9},
      {"leaving the module drops its globals", [] { num("x = 2"); }, "x", 2, [] { pfVarsRelease(); }, -34},
      {"a long text replaced by a short one", [] { varSetGlobalText("x", "twelve"); }, "len(x)", 6,
       [] { num("x = \"ab\""); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    varFreeAll();
    c.before();
    std::vector<uint8_t> code = compileText(c.text);
    ASSERT_FALSE(code.empty());
    for (int run = 0; run < 2; ++run) {  // the second run reads what the first kept
      EvalOut o = evalCode(code);
      EXPECT_EQ(o.cellsLeft, 1);
      if (c.first < 0) EXPECT_EQ(o.err, -c.first) << run;
      else EXPECT_EQ(o.num, c.first) << run;
    }
    c.change();
    EvalOut o = evalCode(code);
    if (c.second < 0) EXPECT_EQ(o.err, -c.second);
    else EXPECT_EQ(o.num, c.second);
  }
}

// One buffer compiled again for another formula: the same places in the code
// now name other variables.
TEST_F(Vars, NamedReadsInAReusedBufferFindTheNewNames) {
  evalText("ab = 1", 1);
  evalText("ba = 20", 1);
  evalText("abc = 300", 1);
  VarArrayEntry* w = varNewGlobalArray("w");
  w->desc.dims = 1;
  w->desc.size[0] = 2;
  evalText("w[2] = 4000", 1);
  struct {
    const char* text;
    double value;
  } const runs[] = {{"ab", 1}, {"ba", 20}, {"abc", 300}, {"ab", 1}, {"w[2]", 4000}, {"ab", 1}, {"AB + ba", 21}};
  for (const auto& r : runs) {
    ASSERT_GT(parseExprCompile(r.text), 0) << r.text;
    CalcValue* v = calcEvalCompiled(calcCodeBuf, parseCodeLen);
    EXPECT_EQ(v->type, static_cast<uint32_t>(CV_NUMBER)) << r.text;
    EXPECT_EQ(v->v.num, r.value) << r.text;
    calcPop();
  }
}

}  // namespace
