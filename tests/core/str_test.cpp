// Text helpers: copying and padding within bounds, case and equivalence
// through the Windows-1252 tables, scanning, substitution, quoting for
// export, numbers, dictionary collation and growable texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/str.h"
#include "tests/core/str_support.h"

namespace {

class Str : public ::testing::Test {
 protected:
  void SetUp() override { strTestLoadTables(); }
  void TearDown() override {
    strTestUnloadTables();
    strCollateTable = nullptr;
  }
};

}  // namespace

TEST_F(Str, CopyAndAppendStayWithinTheirCounts) {
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(strCopyN(buf, "abcdef", 3), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'z');
  EXPECT_EQ(strAppendN(buf, "12345", 2), 2);
  EXPECT_STREQ(buf, "abc12");
  EXPECT_EQ(strCopyLen(buf, "hello"), 5);
  EXPECT_STREQ(buf, "hello");

  char m[32] = "start";
  EXPECT_EQ(mstrcat(m, 0, "a", "bc", nullptr), m);
  EXPECT_STREQ(m, "abc");
  char* end = mstrcat(m, STR_APPEND | STR_RETURN_END, "-", "d", nullptr);
  EXPECT_STREQ(m, "abc-d");
  EXPECT_EQ(end, m + 5);
}

// The bounded copy of shared buffers: a text fits with its terminator or is
// refused whole, the buffer left as it was.
TEST_F(Str, BoundedCopyFitsWholeOrWritesNothing) {
  struct Case {
    std::string text;
    size_t size;
    int fits;
  } cases[] = {{"", 1, 1}, {"abc", 4, 1}, {"abcd", 4, 0}, {"", 0, 0}, {std::string(520, 'x'), 521, 1},
               {std::string(521, 'x'), 521, 0}};
  for (const Case& c : cases) {
    std::vector<char> buf(c.size + 1, '#');
    EXPECT_EQ(strCopyBounded(buf.data(), c.size, c.text.c_str()), c.fits) << c.text.size() << " in " << c.size;
    if (c.fits) EXPECT_EQ(std::string(buf.data()), c.text);
    else EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(c.size + 1, '#'));
  }
  char buf[4] = "old";
  EXPECT_EQ(strCopyBounded(buf, sizeof buf, nullptr), 1);  // null reads as ""
  EXPECT_STREQ(buf, "");
}

TEST_F(Str, PadFillsCutsOrLeavesByFlags) {
  struct Case {
    const char* text;
    int flags;
    int width;
    const char* want;
  } cases[] = {
      {"abc", 0, 4, "...."},                   // without flag 2 the text is overwritten
      {"abc", STR_APPEND, 5, "abc.."},
      {"abcdefgh", STR_APPEND, 4, "abcdefgh"},  // longer text left uncut
      {"abcdefgh", STR_APPEND | STR_CUT, 4, "abcd"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.text);
    EXPECT_EQ(mstrpad(buf, c.flags, '.', c.width), buf);
    EXPECT_STREQ(buf, c.want) << c.text << " flags " << c.flags;
  }
  char buf[16] = "ab";
  EXPECT_EQ(mstrpad(buf, STR_APPEND | STR_RETURN_END, ' ', 6), buf + 6);
}

TEST_F(Str, CaseMapsFollowTheCodePage) {
  char t[] = "caf\xe9 \xdf x";
  EXPECT_STREQ(strUpper(t), "CAF\xc9 \xdf X");  // sharp s has no upper case
  EXPECT_STREQ(strLower(t), "caf\xe9 \xdf x");
  char w[] = "hELLO-wORLD \xe9t\xc9 x";
  EXPECT_STREQ(strCapWords(w), "Hello-World \xc9t\xe9 X");
}

TEST_F(Str, SqueezeAndTrim) {
  char s[] = "  a   b ";
  EXPECT_STREQ(strSqueeze(s), "a b");
  char tabs[] = " \ta  \tb";
  EXPECT_STREQ(strSqueeze(tabs), "\ta \tb");  // tabs are not blanks here
  EXPECT_EQ(strSqueeze(nullptr), nullptr);
  char blanks[] = "   ";
  EXPECT_STREQ(strSqueeze(blanks), "");
  char tilde[] = "ab~~~";
  EXPECT_STREQ(strTrimRight(tilde, '~'), "ab");
}

TEST_F(Str, RepeatCharIsBoundedByItsScratchBuffer) {
  EXPECT_STREQ(strRepeatChar('-', 3), "---");
  EXPECT_EQ(std::strlen(strRepeatChar('x', 5000)), 1023u);
  EXPECT_STREQ(strRepeatChar('x', -2), "");
}

namespace {
struct ScreenCall {
  std::string text;
  int colour, row, col;
};
std::vector<ScreenCall> screenCalls;
int captureScreen(const char* text, int colour, int row, int col) {
  screenCalls.push_back({text, colour, row, col});
  return col + static_cast<int>(std::strlen(text));
}
}  // namespace

TEST_F(Str, ScreenRepeatDrawsInRunsOf132) {
  auto saved = strScreenPutHook;
  strScreenPutHook = captureScreen;
  screenCalls.clear();
  scrRepeatChar('=', 0x17, 3, 2, 300);
  strScreenPutHook = saved;
  ASSERT_EQ(screenCalls.size(), 3u);
  EXPECT_EQ(screenCalls[0].text, std::string(132, '='));
  EXPECT_EQ(screenCalls[1].col, 134);
  EXPECT_EQ(screenCalls[2].text.size(), 36u);
  EXPECT_EQ(screenCalls[2].col, 266);
  EXPECT_EQ(screenCalls[2].row, 3);
  EXPECT_EQ(screenCalls[2].colour, 0x17);
}

TEST_F(Str, ScanningAndSearching) {
  strScanCursor = " \t-12x";
  EXPECT_EQ(strScanInt(), -12);
  EXPECT_STREQ(strScanCursor, "x");
  strScanCursor = "+7 8";
  EXPECT_EQ(strScanInt(), 7);
  EXPECT_EQ(strScanInt(), 8);
  EXPECT_EQ(strScanInt(), 0);  // at the end: nothing to read

  const char* t = "ab \tcd";
  EXPECT_EQ(nextspac(t), t + 2);
  EXPECT_EQ(overspac(t + 2), t + 4);
  EXPECT_EQ(nextspac(t + 4), t + 6);

  EXPECT_EQ(strFind("hello world", "o w"), 5);
  EXPECT_EQ(strFind("hello", "xyz"), 0);
  EXPECT_EQ(strFind("hello", ""), 0);
  EXPECT_EQ(strFindCharNoCase("abCd", 'c'), 3);
  EXPECT_EQ(strFindCharNoCase("x\xc9y", 0xe9), 2);
  EXPECT_EQ(strFindCharNoCase("abc", 'z'), 0);

  char l1[] = "  ", l2[] = "text", l3[] = " \t";
  char* lines[] = {nullptr, l2, l1, nullptr, l3};
  EXPECT_EQ(hf_count(lines, 5), 2);
  EXPECT_EQ(hf_count(lines, 1), 0);
  EXPECT_EQ(memEqual("abc", "abd", 2), 1);
  EXPECT_EQ(memEqual("abc", "abd", 3), 0);
}

TEST_F(Str, SubstituteReplacesLeftToRightWithoutRescanning) {
  struct Case {
    const char* text;
    const char* old;
    const char* repl;
    int start;
    const char* want;
  } cases[] = {
      {"aaaa", "a", "bbb", 0, "bbbbbbbbbbbb"},  // the largest growth fits exactly
      {"abcabc", "abc", "x", 0, "xx"},
      {"abab", "ab", "aba", 0, "abaaba"},        // inserted text is not scanned again
      {"one two one", "one", "1", 1, "one two 1"},
      {"abc", "", "x", 0, "abc"},
      {"abc", "b", "x", 10, "abc"},              // start past the end: a copy
  };
  for (const Case& c : cases) {
    char* in = memStrDup(c.text);
    char* out = strSubstitute(in, c.old, c.repl, c.start);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.want) << c.text;
    memFree(&out);
  }
  char* empty = memStrDup("");
  char* same = strSubstitute(empty, "a", "b", 0);
  EXPECT_EQ(same, empty);
  memFree(&same);
}

TEST_F(Str, RomanRoundingAndInfinity) {
  struct RomanCase {
    int n;
    const char* want;
  } romans[] = {{1994, "mcmxciv"}, {3999, "mmmcmxcix"}, {4, "iv"}, {0, "*"}, {4000, "*"}, {-5, "*"}};
  for (const RomanCase& r : romans) {
    char buf[32];
    char* end = roman(buf, r.n);
    EXPECT_STREQ(buf, r.want);
    EXPECT_EQ(end, buf + std::strlen(r.want));
  }
  EXPECT_EQ(rounded(2.5), 3.0);
  EXPECT_EQ(rounded(-2.5), -3.0);
  EXPECT_EQ(rounded(-2.4), -2.0);
  EXPECT_EQ(rounded(0.49), 0.0);
  EXPECT_EQ(mathIsInf(1.0 / 0.0), 1);
  EXPECT_EQ(mathIsInf(-1.0 / 0.0), -1);
  EXPECT_EQ(mathIsInf(1e308), 0);
}

TEST_F(Str, ComparisonsIgnoringCaseAndFolding) {
  EXPECT_EQ(strCompareNoCase("Hello", "hELLO"), 0);
  EXPECT_LT(strCompareNoCase("abc", "ABD"), 0);
  EXPECT_EQ(strCompareNoCase("ab", "abc"), -'C');
  EXPECT_EQ(strCompareNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_NE(strCompareNoCaseN("abcX", "ABCy", 4), 0);

  EXPECT_EQ(equivcmp("Caf\xe9", "CAFE"), 1);  // accented letters equal their base
  EXPECT_EQ(equivcmp("a1", "A1"), 1);
  EXPECT_EQ(equivcmp("a-", "a_"), 0);         // non-letters must be equal
  EXPECT_EQ(equivcmp("ab", "abc"), 0);

  EXPECT_EQ(strCompareFold("\xc6" "ble", "aeble"), 0);   // the pair row ae
  EXPECT_EQ(strCompareFold("Stra\xdf" "e", "STRASSE"), 0);
  EXPECT_EQ(strCompareFold("m\xfcller", "mueller"), 0);
  EXPECT_EQ(strCompareFold("ab", "abc"), -1);
  EXPECT_GT(strCompareFold("abc", "ab"), 0);
  EXPECT_LT(strCompareFold("abc", "abd"), 0);
  EXPECT_EQ(dictcomp("\xc6", "AE"), 0);  // no collation record: folding
}

namespace {

// A small collation record: letters weigh 0x10 + their rank, upper case with
// secondary 2 and lower case 1; "-" is ignorable; a-umlaut expands to a, e
// (kind 1); "c" starts the contraction "ch", which sorts between c and d.
std::vector<uint8_t> makeCollation() {
  std::vector<uint8_t> t(COLL_SIZE, 0);
  uint8_t* kind = &t[COLL_KIND];
  uint8_t* sec = &t[COLL_SECOND];
  uint8_t* lists = &t[COLL_LISTS];
  for (int c = 'a'; c <= 'z'; ++c) {
    kind[c] = kind[c - 32] = static_cast<uint8_t>(0x10 + 2 * (c - 'a'));
    sec[c] = 1;
    sec[c - 32] = 2;
  }
  kind[uint8_t{'-'}] = 0;
  sec[uint8_t{'-'}] = 5;
  kind[0xE4] = 1;  // a-umlaut: expansion list at 0
  sec[0xE4] = 0;
  lists[0] = 'a';
  lists[1] = 'e';
  lists[2] = 0;
  kind[uint8_t{'c'}] = 3;  // contraction node at 10: own result c, branch h -> node 20
  sec[uint8_t{'c'}] = 10;
  lists[10] = static_cast<uint8_t>(0x10 + 2 * 2);
  lists[11] = 1;
  lists[12] = 'h';
  lists[13] = 20;
  lists[14] = 0;
  lists[20] = static_cast<uint8_t>(0x10 + 2 * 2 + 1);  // ch: between c and d
  lists[21] = 1;
  lists[22] = 0;
  lists[23] = 0;
  lists[24] = 0;
  for (int c = 0; c < 256; ++c) t[COLL_RANK + c] = static_cast<uint8_t>(255 - c);  // reversed
  return t;
}

}  // namespace

TEST_F(Str, DictionaryOrderWithExpansionsContractionsAndIgnorables) {
  std::vector<uint8_t> t = makeCollation();
  strCollateTable = t.data();
  memPutShort(&t[COLL_DICT_SWITCH], 1);
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"abc", "abd", -1},
      {"abc", "abc", 0},
      {"abc", "ab", 1},
      {"Abc", "abc", 1},          // secondary: upper after lower
      {"abd", "Abc", 1},          // primary beats an earlier secondary
      {"\xe4", "ae", 1},          // expansion ends: kind 1 on the first side
      {"ae", "\xe4", -1},
      {"\xe4x", "\xe4x", 0},      // the same expansion on both sides
      {"\xe4z", "af", -1},        // the expansion compares by its letters
      {"chb", "cz", 1},           // ch sorts after every c-word
      {"chb", "da", -1},
      {"cab", "cz", -1},          // c alone takes the node's own result
      {"co-op", "coop", 1},       // the first side met an ignorable first
      {"coop", "co-op", -1},
      {"co-op", "co-op", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    int got = dictcomp(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
  }
  memPutShort(&t[COLL_DICT_SWITCH], 0);
  EXPECT_EQ(dictcomp("\xc6", "ae"), 0);  // switched off: folding
}

TEST_F(Str, CollateUsesRanksOnlyWhenSwitchedOn) {
  std::vector<uint8_t> t = makeCollation();
  strCollateTable = t.data();
  EXPECT_EQ(strCollate("a", "b"), -1);
  EXPECT_EQ(strCollate("b", "a"), 1);
  EXPECT_EQ(strCollate("ab", "ab"), 0);
  memPutShort(&t[COLL_COLLATE_SWITCH], 1);
  EXPECT_EQ(strCollate("a", "b"), 1);  // the ranks run backwards
  EXPECT_EQ(strCollate("ab", "ab"), 0);
  EXPECT_EQ(strCollate("a", "ab"), -1);
  strCollateTable = nullptr;
  EXPECT_EQ(strCollate("\xe9", "a"), 1);  // bytewise, unsigned
}

TEST_F(Str, QuoteInPlaceDoublesQuotesAndCutsToSize) {
  struct Case {
    const char* text;
    int size;
    const char* want;
    int cut;
  } cases[] = {
      {"ab\"c", 32, "\"ab\"\"c\"", 0},
      {"", 32, "\"\"", 0},
      {"abcdef", 6, "\"abc\"", 1},
      {"ab\"", 6, "\"ab\"", 1},          // the doubled quote does not fit: one quote, no closing
      {"a\"bcd", 7, "\"a\"\"b\"", 1},     // a character after a doubled quote no longer fits
      {"abc", 2, "", 1},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    std::strcpy(buf, c.text);
    EXPECT_EQ(strQuoteInPlace(buf, c.size), buf);
    EXPECT_STREQ(buf, c.want) << c.text << " in " << c.size;
    EXPECT_LE(static_cast<int>(std::strlen(buf)) + 1, c.size > 0 ? c.size : 1);
    EXPECT_EQ(strQuoteCut, c.cut) << c.text;
  }
}

TEST_F(Str, AppendQuotedKeepsTheWholeWithinSize) {
  struct Case {
    const char* text;
    int size;
    const char* want;
    int cut;
  } cases[] = {
      {"hi", 16, "x,\"hi\"", 0},
      {"a\"b", 16, "x,\"a\"\"b\"", 0},
      {"abcdef", 8, "x,\"abc\"", 1},
      {"\"", 6, "x,\"\"", 1},   // one quote only: the doubled one would not fit
      {"hi", 4, "x,", 1},       // not even the two quotes fit
  };
  for (const Case& c : cases) {
    char buf[32] = "x,";
    EXPECT_EQ(strAppendQuoted(buf, c.text, c.size), c.cut) << c.text;
    EXPECT_STREQ(buf, c.want) << c.text;
    EXPECT_EQ(strQuoteCut, c.cut);
  }
}

TEST_F(Str, GrowableTextGrowsBy64AndStaysTerminated) {
  DyStr* s = dystrNew(4);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->buffer, "");
  EXPECT_EQ(dystrAddChar(s, 0), 0);
  EXPECT_EQ(s->length, 0);
  std::string want;
  for (int i = 0; i < 100; ++i) {
    int ch = 'a' + i % 26;
    EXPECT_EQ(dystrAddChar(s, ch), ch);
    want += static_cast<char>(ch);
  }
  EXPECT_EQ(s->length, 100);
  EXPECT_EQ(s->capacity, 4 + 64 + 64);
  EXPECT_EQ(want, s->buffer);
  dystrFree(&s);
  EXPECT_EQ(s, nullptr);

  void* b = srealloc(nullptr, 8);
  ASSERT_NE(b, nullptr);
  std::memcpy(b, "1234567", 8);
  b = srealloc(b, 4096);
  EXPECT_STREQ(static_cast<char*>(b), "1234567");
  memFree(&b);
}
