// Page formats from the output side: page-reference texts (Roman numbers
// checked against python3's roman module), the margin and indent checks, and
// the refresh of section page sizes through the paper handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/tables.h"
#include "wp/output/pagefmt.h"
#include "tests/common/need_tool.h"

namespace {

class PageFmt : public WpTest {};

std::string ref(int style, unsigned page, unsigned section, int sep) {
  char buf[64];
  return wpPageRefFormat(buf, style, page, section, sep);
}

// Lines of a python3 program's output, or empty when no python3 with the
// roman module is there.
std::string pythonRoman() {
  const char* pythons[] = {"/usr/bin/python3", "python3"};  // the system one first: it starts fastest
  for (const char* py : pythons) {
    std::string cmd = std::string(py) +
                      " -c 'import roman\nfor n in range(1, 4000): print(roman.toRoman(n))' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) == 0 && !out.empty()) return out;
  }
  return "";
}

}  // namespace

TEST_F(PageFmt, PageReferencesInEachStyle) {
  struct Case {
    int style;
    unsigned page, section;
    int sep;
    const char* want;
  } cases[] = {
      {1, 14, 2, '-', "2-14"}, {3, 14, 2, '-', "II-XIV"}, {2, 14, 2, '-', "ii-xiv"},
      {1, 14, 0, '-', "14"},   {3, 14, 0, '-', "XIV"},     {1, 5, 3, 0, "35"},
      {4, 14, 2, '-', ""},     {0, 14, 2, '-', ""},        {2, 4000, 1, '.', "i.*"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ref(c.style, c.page, c.section, c.sep), c.want) << c.style << " " << c.page << " " << c.section;
}

TEST_F(PageFmt, RomanPagesMatchPythonsRomanModule) {
  std::string python = pythonRoman();
  if (python.empty()) KORVE_MISSING("python3 with the roman module (Debian python3-roman) is not installed");
  size_t at = 0;
  for (unsigned n = 1; n <= 3999; ++n) {
    size_t end = python.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string upper = python.substr(at, end - at), lower = upper;
    for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
    at = end + 1;
    ASSERT_EQ(ref(2, n, 0, 0), lower) << n;
    ASSERT_EQ(ref(3, n, 0, 0), upper) << n;
  }
  EXPECT_EQ(ref(2, 4000, 0, 0), "*");
}

TEST_F(PageFmt, MarginPairsAreAtLeastAnInchApart) {
  struct Case {
    uint16_t left, right;
    int refused;
  } cases[] = {{1440, 2879, 1}, {1440, 2880, 0}, {9000, 720, 1}, {720, 720, 1}, {0, 1440, 0}};
  for (const Case& c : cases) {
    uint16_t l = c.left, r = c.right;
    EXPECT_EQ(wpMarginPairCheck(&l, &r), c.refused) << c.left << " " << c.right;
    EXPECT_EQ(l, c.refused ? 720 : c.left);
    EXPECT_EQ(r, c.refused ? 9360 : c.right);
  }
}

TEST_F(PageFmt, IndentsAreCheckedAgainstTheMargins) {
  struct Case {
    int hanging;
    int16_t indent;
    int left, right;
    int refused;
    int16_t stored;
  } cases[] = {
      {1, 1440, 1440, 9360, 0, -1440},  // a hanging indent as far as the left margin
      {1, 1441, 1440, 9360, 1, 0},
      {0, 7920, 1440, 9360, 1, 0},      // left + indent reaches the right margin
      {0, 7919, 1440, 9360, 0, 7919},
      {0, 0, 1440, 9360, 0, 0},
  };
  for (const Case& c : cases) {
    int16_t v = c.indent;
    EXPECT_EQ(wpIndentCheck(c.hanging, &v, c.left, c.right), c.refused) << c.indent;
    EXPECT_EQ(v, c.stored) << c.indent;
  }
}

TEST_F(PageFmt, InchChecksRefuseOutOfRangeNumbers) {
  struct Case {
    const char* text;
    int over30, over10, outside;
  } cases[] = {{"30", 0, 1, 1}, {"30.01", 1, 1, 1}, {"10", 0, 0, 0}, {"10.5", 0, 1, 1}, {"0", 0, 0, 0}, {"-1", 0, 0, 1}};
  for (const Case& c : cases) {
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_EQ(wpMarginCheck30(buf), c.over30) << c.text;
    EXPECT_EQ(wpMarginCheck10(buf), c.over10) << c.text;
    EXPECT_EQ(wpMarginCheckRange(buf), c.outside) << c.text;
  }
}

TEST_F(PageFmt, SectionPaperFollowsTheDefaultsWithOneWarningPerCall) {
  WpDocRec* d = use(build(""));
  WpPageFmt f = wpCtx.cx_prefs->pf_pageFmt;
  f.paper.pp_bin = PAPER_PREF_DEFAULT;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 1);
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  f.paper.pp_bin = PAPER_PRINTER_DEFAULT;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 3);
  f.paper.pp_bin = 1;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 4);

  // A4 as the preference paper: 11.69 inches is 16833 twips, (16833 - 2880) / 240 lines.
  wpTestPaperUse(8.27, 11.69);
  EXPECT_EQ(wpUpdateSectionPaper(1, 0), 1);
  for (int i : {1, 2}) {
    EXPECT_EQ(wpSectGet(d, i)->pageHeight, 16833);
    EXPECT_EQ(wpSectGet(d, i)->pageWidth, 11908);
    EXPECT_EQ(wpSectGet(d, i)->linesPerPage, 58);
  }
  EXPECT_EQ(wpSectGet(d, 3)->linesPerPage, 54);
  EXPECT_EQ(wpUpdateSectionPaper(1, 0), 0);  // nothing changed now
  EXPECT_EQ(msgErrorCount, 0);

  // Paper too short for 4 lines: 4 lines and one message, however many
  // sections; the printer's default (letter) keeps its 54.
  wpTestPaperUse(8.27, 2.5);
  EXPECT_EQ(wpUpdateSectionPaper(1, 1), 1);
  for (int i : {1, 2}) EXPECT_EQ(wpSectGet(d, i)->linesPerPage, 4);
  EXPECT_EQ(wpSectGet(d, 3)->linesPerPage, 54);
  EXPECT_EQ(wpSectGet(d, 4)->linesPerPage, 54);
  EXPECT_EQ(msgErrorCount, 1);
  EXPECT_STREQ(msgLastText, "short paper");
  EXPECT_EQ(wpUpdateSectionPaper(1, 1), 0);
  EXPECT_EQ(msgErrorCount, 2);
}
