// The array functions: handles and element references as values, reading and
// writing elements, sizes, resizing, sorting and searching, and the failures
// that show a message and leave 0 in place of the call alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ext_support.h"
#include "lang/expr/eval.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

class Arrays : public ExtTest {
 protected:
  VarArrayEntry* make(const char* name, int d1, int d2 = 0, int d3 = 0) {
    VarArrayEntry* a = varNewGlobalArray(name);
    a->desc.dims = static_cast<uint16_t>(d3 ? 3 : d2 ? 2 : 1);
    a->desc.size[0] = static_cast<uint16_t>(d1);
    a->desc.size[1] = static_cast<uint16_t>(d2);
    a->desc.size[2] = static_cast<uint16_t>(d3);
    return a;
  }
  static double num(const char* text) {
    EvalOut o = evalText(text, 1);
    EXPECT_EQ(o.type, CV_NUMBER) << text << ": error " << o.err;
    EXPECT_EQ(o.cellsLeft, 1) << text;
    EXPECT_EQ(o.strBytesLeft, 0) << text;
    return o.num;
  }
  static void run(const char* text) {
    EvalOut o = evalText(text, 1);
    ASSERT_NE(o.type, CV_ERROR) << text << ": error " << o.err;
  }
  // The three rows of the 3 x 2 array m as (first, second) pairs.
  static std::vector<std::pair<int, int>> rows() {
    std::vector<std::pair<int, int>> r;
    for (int i = 1; i <= 3; ++i) {
      std::string a = "m[" + std::to_string(i) + ", 1]", b = "m[" + std::to_string(i) + ", 2]";
      r.emplace_back(static_cast<int>(num(a.c_str())), static_cast<int>(num(b.c_str())));
    }
    return r;
  }
};

TEST_F(Arrays, ReadingLeavesElementsUnstoredWritingCreatesThem) {
  VarArrayEntry* a = make("a", 4);
  EXPECT_EQ(num("arrget(arrhandle(a[1]), 3)"), 0);
  EXPECT_TRUE(a->desc.root == nullptr || a->desc.root[2] == nullptr) << "a read created the element";
  EXPECT_EQ(num("arrset(arrhandle(a[1]), 3, 42)"), 1);
  ASSERT_NE(a->desc.root, nullptr);
  EXPECT_NE(a->desc.root[2], nullptr);
  EXPECT_EQ(num("a[3]"), 42);
  EXPECT_EQ(num("arrget(arrhandle(a[1]), 3)"), 42);
  // Texts are copied in; the old value goes.
  run("arrset(arrhandle(a[1]), 3, \"a text longer than five\")");
  EXPECT_EQ(evalText("arrget(arrhandle(a[1]), 3)").str, "a text longer than five");
  // An element reference: made (holding 0) when never stored, read and written through.
  EXPECT_EQ(num("arrget(arrelem(a[4]))"), 0);
  EXPECT_NE(a->desc.root[3], nullptr);
  run("r = arrelem(a[1])");
  EXPECT_EQ(num("arrset(r, 7)"), 1);
  EXPECT_EQ(num("a[1] + arrget(r)"), 14);
  // The same through hand-built code: the handle of g (from g[1,1]), then the
  // subscripts 1 and 2 and the value 9.
  make("g", 2, 3);
  EvalOut o = evalCode(extCode({1, 1}, {213, 9 | 0x20, 'g', 0, 254, 150, 47, 48, 77, 9, 0, 254, 151, 4}));
  EXPECT_EQ(o.num, 1);
  EXPECT_EQ(num("g[1, 2]"), 9);
}

TEST_F(Arrays, FailuresLeaveZeroInPlaceOfTheCallOnly) {
  make("a", 4);
  make("m", 3, 2);
  struct Case {
    const char* text;
    int message;
    double result;
  };
  const Case cases[] = {
      {"100 + arrget(arrhandle(a[1]), 0)", 34806, 100},       // subscript 0
      {"100 + arrget(arrhandle(a[1]), 5)", 34806, 100},       // past the end
      {"100 + arrget(arrhandle(a[1]), \"x\")", 34806, 100},   // not a number
      {"100 + arrget(arrhandle(m[1,1]), 1)", 34771, 100},     // one subscript for two dimensions
      {"100 + arrget(5, 1)", 35176, 100},                     // no handle
      {"100 + arrget(5)", 35177, 100},                        // no element reference
      {"100 + arrset(5, 1)", 35177, 100},
      {"100 + arrsize(arrhandle(m[1,1]), 0)", 35006, 99},     // no such dimension: -1
      {"100 + arrsize(arrhandle(m[1,1]), 3)", 35006, 99},
      {"100 + arrsize(arrhandle(m[1,1]), \"x\")", 34806, 100},
      {"100 + arrsize(7, 1)", 35176, 100},
      {"100 + arrresize(arrhandle(a[1]), 0)", 35006, 100},
      {"100 + arrresize(arrhandle(a[1]), 65536)", 35006, 100},
      {"100 + arrresize(arrhandle(m[1,1]), 4)", 34771, 100},  // one size for two dimensions
      {"100 + arrsort(arrhandle(a[1]), 2)", 35180, 100},
      {"100 + arrsort(7, 1)", 35180, 100},
      {"100 + arrsort(arrhandle(a[1]), 1, 1)", 34771, 100},
      {"100 + arrsort(arrhandle(m[1,1]), 1, 3, 1)", 34806, 100},
      {"100 + arrfind(arrhandle(m[1,1]), 1, 1, 3, 1)", 34806, 100},
      {"100 + arrfind(arrhandle(m[1,1]), 1, 1)", 34771, 100},  // a 2-D array searched as 1-D
      {"100 + arrfind(arrhandle(a[1]), 1, 9)", 34806, 100},    // start past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    shown.clear();
    EXPECT_EQ(num(c.text), c.result);
    EXPECT_EQ(shown, std::vector<int>{c.message});
  }
  EXPECT_EQ(num("arrsize(arrhandle(m[1,1]), 2)"), 2);
  // Not an array: error 18 and message 35010.
  shown.clear();
  extSetGlobal("x", 1);
  EvalOut o = evalText("arrhandle(x)");
  EXPECT_EQ(o.err, 18);
  EXPECT_EQ(shown, std::vector<int>{35010});
}

TEST_F(Arrays, SortMovesWholeRows) {
  make("m", 3, 2);
  run("m[1,1] = 1");
  run("m[1,2] = 30");
  run("m[2,1] = 2");
  run("m[2,2] = 10");
  run("m[3,1] = 3");
  run("m[3,2] = 20");
  using Rows = std::vector<std::pair<int, int>>;
  EXPECT_EQ(num("arrsort(arrhandle(m[1,1]), 1, 1, 2)"), 1);
  EXPECT_EQ(rows(), (Rows{{2, 10}, {3, 20}, {1, 30}}));
  EXPECT_EQ(num("arrsort(arrhandle(m[1,1]), -1, 1, 2)"), 1);
  EXPECT_EQ(rows(), (Rows{{1, 30}, {3, 20}, {2, 10}}));
  // Along the second dimension with row 1 as the key: the columns swap in every row.
  EXPECT_EQ(num("arrsort(arrhandle(m[1,1]), -1, 2, 1)"), 1);
  EXPECT_EQ(rows(), (Rows{{30, 1}, {20, 3}, {10, 2}}));
  EXPECT_TRUE(shown.empty());
}

TEST_F(Arrays, SortOrdersTextsAndTypes) {
  make("t", 6);
  run("t[1] = \"pear\"");
  run("t[2] = \"Apple\"");
  run("t[3] = 5");
  run("t[4] = \"apple\"");
  run("t[5] = -1");
  // t[6] is never stored: it sorts as the number 0.
  sysVarWords[115] = 1;  // plain byte order
  EXPECT_EQ(num("arrsort(arrhandle(t[1]), 1)"), 1);
  std::vector<std::string> got;
  for (int i = 1; i <= 6; ++i) {
    EvalOut o = evalText(("t[" + std::to_string(i) + "]").c_str());
    got.push_back(o.type == CV_NUMBER ? std::to_string(static_cast<int>(o.num)) : o.str);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"-1", "0", "5", "Apple", "apple", "pear"}));
}

// The sort does not recurse or go quadratic: the largest array of equal keys,
// and one of falling numbers, sort at once.
TEST_F(Arrays, SortsTheLargestArraysOfEqualAndFallingKeys) {
  VarArrayEntry* a = make("big", 65535);
  for (int i = 0; i < 2; ++i) {
    VarRef r{};
    r.kind = VK_GLOBALARRAY;
    std::strcpy(r.name, "big");
    for (int k = 1; k <= 65535; ++k) {
      r.sub1 = static_cast<uint16_t>(k);
      if (i) calcPushNumber(70000 - k);
      else calcPushString("same");
      ASSERT_EQ(varAssign(&r), 1);
      calcPop();
    }
    EXPECT_EQ(num("arrsort(arrhandle(big[1]), 1)"), 1);
    if (i) {
      EXPECT_EQ(num("big[1]"), 70000 - 65535);
      EXPECT_EQ(num("big[65535]"), 69999);
    } else {
      EXPECT_EQ(evalText("big[40000]").str, "same");
    }
  }
  EXPECT_EQ(a->desc.size[0], 65535);
}

TEST_F(Arrays, Search) {
  make("v", 3);
  run("v[1] = 5");
  run("v[2] = 5");
  run("v[3] = 7");
  EXPECT_EQ(num("arrfind(arrhandle(v[1]), 5, 1)"), 1);
  EXPECT_EQ(num("arrfind(arrhandle(v[1]), 5, 2)"), 2);
  EXPECT_EQ(num("arrfind(arrhandle(v[1]), 7, 0)"), 3);
  EXPECT_EQ(num("arrfind(arrhandle(v[1]), 6, 0)"), 0);
  EXPECT_EQ(num("arrfind(arrhandle(v[1]), \"5\", 1)"), 0);
  // An element never stored compares equal to any number.
  make("empty", 4);
  EXPECT_EQ(num("arrfind(arrhandle(empty[1]), 123, 1)"), 1);
  // Along the second dimension of a 2-D array, in row 2.
  make("m", 2, 3);
  run("m[2,1] = \"x\"");
  run("m[2,2] = \"y\"");
  run("m[2,3] = 9");
  EXPECT_EQ(num("arrfind(arrhandle(m[1,1]), 9, 1, 2, 2)"), 3);
  EXPECT_EQ(num("arrfind(arrhandle(m[1,1]), 9, 1, 2, 1)"), 1) << "row 1 is unstored: equal to any number";
  EXPECT_TRUE(shown.empty());
}

TEST_F(Arrays, ResizeKeepsWhatFits) {
  VarArrayEntry* a = make("a", 10);
  for (int k = 1; k <= 10; ++k) run(("a[" + std::to_string(k) + "] = " + std::to_string(k * 11)).c_str());
  run("r = arrelem(a[4])");
  EXPECT_EQ(num("arrresize(arrhandle(a[1]), 5)"), 1);
  EXPECT_EQ(a->desc.size[0], 5);
  EXPECT_EQ(num("a[5]"), 55);
  EXPECT_EQ(evalText("a[6]").err, 38);
  EXPECT_EQ(num("arrresize(arrhandle(a[1]), 20)"), 1);
  EXPECT_EQ(num("a[1] + a[5]"), 66);
  for (int k = 5; k < 20; ++k) EXPECT_EQ(a->desc.root[k], nullptr) << k;
  // An element reference taken before stays on its element.
  EXPECT_EQ(num("arrset(r, 1)"), 1);
  EXPECT_EQ(num("a[4]"), 1);
  // Two dimensions: the kept corner stays in place.
  make("m", 2, 2);
  run("m[2,2] = 4");
  run("m[1,2] = \"text of the corner\"");
  EXPECT_EQ(num("arrresize(arrhandle(m[1,1]), 3, 1)"), 1);
  EXPECT_EQ(num("arrsize(arrhandle(m[1,1]), 1) * 10 + arrsize(arrhandle(m[1,1]), 2)"), 31);
  EXPECT_EQ(num("m[2,1] + m[3,1]"), 0);
  EXPECT_EQ(num("arrresize(arrhandle(m[1,1]), 3, 2)"), 1);
  EXPECT_EQ(num("m[2,2]"), 0) << "cut off by the smaller size, not brought back";
}

}  // namespace
