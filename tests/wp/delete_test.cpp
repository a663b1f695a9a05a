// Deleting the code under the cursor: line ends that join lines or take an
// empty line with them, the refusals that leave the document as it was, page
// breaks and keep-together areas that meet after a line went, soft hyphens
// turned back, and named marks that go with the character before them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

namespace {


class Delete : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    wpTestWindow(1, 20);
    for (int m : {WP_MSG_JOIN_CELLS, WP_MSG_GRAPH_FIRST, WP_MSG_SECTION_EMPTY, WP_MSG_TABLE_FIRST})
      wpTestMessageSet(m, ("m" + std::to_string(m)).c_str());
  }
  void TearDown() override {
    wpReformatBufFree();
    wpMenuLineFree();
    WpTest::TearDown();
  }
  // The document of the notation, its text lines (all but page breaks and
  // code lines) in format 1: 20 cells of the fixed font.
  void doc(const std::string& notation) {
    std::string text, line;
    for (size_t at = 0; at < notation.size(); at += line.size() + 1) {
      line = notation.substr(at, notation.find('\n', at) - at);
      size_t colon = line.find(": ");
      bool plain = line.rfind("head", 0) && line.rfind("hard", 0) && line.rfind("soft", 0) && line.rfind("codeline", 0);
      if (plain && colon != std::string::npos && line.find("fmt=") == std::string::npos)
        text += line.substr(0, colon) + "fmt=1 " + line.substr(colon) + "\n";
      else
        text += line + "\n";
    }
    d = use(build("format 1: ruler=1 indent=0 right=2880 left=0 pitch=10 align=1 spacing=2\n"
                  "ruler 1: 1@1440\n" + text));
    ASSERT_NE(d, nullptr);
    wpTestFixedFont(d, C);
    d->dc_firstSect = 1;
  }
  // The cursor on the nth code `code` of node n (counting shown codes).
  void at(int n, int code, int nth = 1) {
    cu.cu_line = wpTestLine(d, n);
    ASSERT_NE(cu.cu_line, nullptr);
    wpPosRecount();
    cu.cu_row = static_cast<int16_t>(n);
    cu.cu_lineNo = n;
    cu.cu_lineCount = wpTestLineCount(d);
    for (int guard = 0; guard < 200; ++guard) {
      if (*cu.cu_pos == code && --nth == 0) return;
      if (!wpCursorNextChar()) break;
    }
    FAIL() << "no code " << code << " on node " << n;
  }
  // Every node after the head: its codes, filler left out.
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      std::string s = wpTestDumpCodes(d, wpTestLine(d, i));
      for (size_t p; (p = s.find("<fill>")) != std::string::npos;) s.erase(p, 6);
      for (size_t p; (p = s.find('|')) != std::string::npos;) s.erase(p, 1);
      v.push_back(s);
    }
    return v;
  }
  std::string headCodes() { return wpTestDumpCodes(d, d->dc_head); }
};

// ---- Delete and Backspace -----------------------------------------------------------------------

struct DeleteCase {
  const char* what;
  const char* notation;
  int line, code, nth;
  std::vector<std::string> after;  // the nodes' codes, filler left out
  const char* message;             // shown, or ""
  const char* head;                // the head's codes afterwards, or null: unchanged
};

const DeleteCase kDeleteCases[] = {
    {"a character", "pf pe : abc<eod>\n", 1, 'b', 1, {"ac<eod>"}, "", nullptr},
    {"the end of the document", "pf pe : ab<eod>\n", 1, TK_EOD, 1, {"ab<eod>"}, "", nullptr},
    {"a soft hyphen at a wrapped line's end joins the word",
     "pf : aaa<blank>bbbb<shy><softend><eol>\npe : cc<eod>\n", 1, TK_SOFTHYPHEN, 1,
     {"aaa<blank>bbbb<softend><softend>", "cc<eod>"}, "", nullptr},
    {"a soft hyphen inside a line", "pf pe : ab<shy>cd<eod>\n", 1, TK_SOFTHYPHEN, 1, {"abcd<eod>"}, "", nullptr},
    {"the hard return of an empty one-line paragraph",
     "pf pe : ab<eol>\npf pe : <eol>\npf pe : cd<eod>\n", 2, TK_EOL, 1, {"ab<eol>", "cd<eod>"}, "", nullptr},
    {"the hard return of a paragraph with text",
     "pf pe : ab<eol>\npf pe : cd<eod>\n", 1, TK_EOL, 1, {"ab<softend>", "cd<eod>"}, "", nullptr},
    {"joining two cells of a table",
     "pf pe : x<eol>\n"
     "table pf pe : <table 1 1 1 0 0>|a1<eol>\n"
     "table pf pe : <table 1 1 2 0 0>|a2<eol>\n"
     "table pf pe : <table 1 2 1 0 0>|b1<eol>\n"
     "table pf pe : <table 1 2 2 0 0>|b2<eol>\n"
     "pf pe : y<eod>\n",
     2, TK_EOL, 1,
     {"x<eol>", "<table 1 1 1 0 0>a1<eol>", "<table 1 1 2 0 0>a2<eol>", "<table 1 2 1 0 0>b1<eol>",
      "<table 1 2 2 0 0>b2<eol>", "y<eod>"},
     "m2173", nullptr},
    {"an empty cell line before the next row",
     "pf pe : x<eol>\n"
     "table pf pe : <table 1 1 1 0 0>|<eol>\n"
     "table pf pe : <table 1 2 1 0 0>|b1<eol>\n"
     "pf pe : y<eod>\n",
     2, TK_EOL, 1, {"x<eol>", "<table 1 1 1 0 0><eol>", "<table 1 2 1 0 0>b1<eol>", "y<eod>"}, "m2173", nullptr},
    {"two lines of one table cell",
     "pf pe : x<eol>\n"
     "table pf : <table 1 1 1 0 0>|a<eol>\n"
     "table pf pe : <table 1 1 2 0 0>|b<eol>\n"
     "table pe : <table 1 1 1 0 0>|c<eol>\n"
     "table spacing : <table 1 1 2 0 0>|<eol>\n"
     "pf pe : y<eod>\n",
     2, TK_EOL, 1,
     {"x<eol>", "<table 1 1 1 0 0>a<softend>", "<table 1 1 2 0 0>b<eol>", "<table 1 1 1 0 0>c<eol>",
      "<table 1 1 2 0 0><eol>", "y<eod>"},
     "", nullptr},
    {"an empty line of a table cell keeps its node",
     "pf pe : x<eol>\n"
     "table pf pe : <table 1 1 1 0 0>|<eol>\n"
     "table pf pe : <table 1 1 2 0 0>|b<eol>\n"
     "table pe : <table 1 1 1 0 0>|c<eol>\n"
     "table spacing : <table 1 1 2 0 0>|<eol>\n"
     "pf pe : y<eod>\n",
     2, TK_EOL, 1,
     {"x<eol>", "<table 1 1 1 0 0><softend>", "<table 1 1 2 0 0>b<eol>", "<table 1 1 1 0 0>c<eol>",
      "<table 1 1 2 0 0><eol>", "y<eod>"},
     "", nullptr},
    {"an empty line between two section breaks",
     "head : <page 1 1 4 1 1>\npf pe : ab<eol>\nhard : <page 1 2 4 2 1>\npf pe : <eol>\nhard : <page 1 3 4 3 1>\npf pe : cd<eod>\n", 3,
     TK_EOL, 1, {"ab<eol>", "<page 1 2 4 2 1>", "<eol>", "<page 1 3 4 3 1>", "cd<eod>"}, "m2198", nullptr},
    {"the first line with a graph after it",
     "pf pe : <eol>\npf graph : <mark 253 1 0 0 0><eol>\npf pe : cd<eod>\n", 1, TK_EOL, 1,
     {"<eol>", "<mark 253 1 0 0 0><eol>", "cd<eod>"}, "m2960", nullptr},
    {"the first line with a table after it",
     "pf pe : <eol>\ntable pf pe : <table 1 1 1 0 0>|x<eol>\npf pe : cd<eod>\n", 1, TK_EOL, 1,
     {"<eol>", "<table 1 1 1 0 0>x<eol>", "cd<eod>"}, "m2224", nullptr},
    {"the only line between a soft and a hard page break",
     "head : <page 1 1 4 1 1>\npf pe : ab<eol>\nsoft : <page 1 1 0 2 1>\npf pe : <eol>\nhard : <page 1 1 0 2 1>\npf pe : cd<eod>\n", 3,
     TK_EOL, 1, {"ab<eol>", "<page 1 1 0 2 1>", "cd<eod>"}, "", nullptr},
    {"the only line between a hard and a soft page break",
     "head : <page 1 1 4 1 1>\npf pe : ab<eol>\nhard : <page 1 1 0 2 1>\npf pe : <eol>\nsoft : <page 1 1 0 2 1>\npf pe : cd<eod>\n", 3,
     TK_EOL, 1, {"ab<eol>", "<page 1 1 0 2 1>", "cd<eod>"}, "", nullptr},
    {"the only empty line above a section break at the top",
     "head : <page 1 1 4 1 1>\npf pe : <eol>\nhard : <page 2 5 12 3 1>\npf pe : cd<eod>\n", 1, TK_EOL, 1,
     {"cd<eod>"}, "", "<page 2 1 12 7 1>"},
    {"the only empty line above a page break at the top",
     "head : <page 1 1 4 1 1>\npf pe : <eol>\nhard : <page 1 1 0 2 1>\npf pe : cd<eod>\n", 1, TK_EOL, 1,
     {"cd<eod>"}, "", "<page 1 1 4 1 1>"},
    {"the only line of a keep-together area",
     "pf pe : ab<eol>\ncodeline : <keepon 204><eol>\npf pe : <eol>\ncodeline : <keepoff 185><eol>\n"
     "pf pe : cd<eod>\n",
     3, TK_EOL, 1, {"ab<eol>", "cd<eod>"}, "", nullptr},
};

TEST_F(Delete, DeleteAndBackspaceTable) {
  for (const DeleteCase& c : kDeleteCases) {
    SCOPED_TRACE(c.what);
    doc(c.notation);
    // Section 2 of the document restarts its page numbers at 7.
    WpPageFmt f = wpCtx.cx_prefs->pf_pageFmt;
    ASSERT_EQ(wpPageFmtAdd(&f, d), 1);
    f.startPage = 7;
    ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
    const std::string head = headCodes();
    at(c.line, c.code, c.nth);
    msgLastText[0] = 0;
    wpDeleteChar(1, 1);
    EXPECT_EQ(lines(), c.after);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(headCodes(), c.head ? c.head : head);
    EXPECT_EQ(d->dc_changed, c.code == TK_EOD ? 0 : WP_CHANGED);
    EXPECT_EQ(cu.cu_lineCount, wpTestLineCount(d));
  }
}

// Backspace over a soft hyphen that hyphenation wrote inside the line: the
// hyphen comes back, nothing is deleted.
TEST_F(Delete, SoftHyphenRestore) {
  struct Case {
    const char* text;
    int stay;
    int turned;
    const char* after;
    char cursor;  // the code the cursor stands on afterwards
  } cases[] = {
      {"pf pe : abc<shyin>def<eod>\n", 0, 1, "abc<shy>def<eod>", 'd'},
      {"pf pe : abc<shyin>def<eod>\n", 1, 1, "abc<shy>def<eod>", 'c'},
      {"pf pe : abc<shyin><font 0><shyin>d<eod>\n", 0, 1, "abc<shy><font 0><shy>d<eod>", 'd'},
      {"pf pe : abcd<shyin>ef<eod>\n", 0, 0, "abcd<shyin>ef<eod>", 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    doc(c.text);
    at(1, 'c');
    EXPECT_EQ(wpSoftHyphenRestore(c.stay), c.turned);
    EXPECT_EQ(lines(), std::vector<std::string>{c.after});
    EXPECT_EQ(*cu.cu_pos, static_cast<uint8_t>(c.cursor));
  }
}

// A named mark belongs to the character before it: deleting the character
// drops the mark and frees its record (the sanitizer sees a leak or a
// double free); a mark before the character stays.
TEST_F(Delete, NamedMarksGoWithTheirCharacter) {
  doc("pf pe : a<named one>b<named two><named three>c<eod>\n");
  ASSERT_NE(wpMarkFindByName("two"), nullptr);
  at(1, 'b');
  wpDeleteChar(1, 1);
  EXPECT_EQ(lines(), std::vector<std::string>{"a<named one>c<eod>"});
  EXPECT_NE(wpMarkFindByName("one"), nullptr);
  EXPECT_EQ(wpMarkFindByName("two"), nullptr);
  EXPECT_EQ(wpMarkFindByName("three"), nullptr);
  EXPECT_EQ(d->dc_marks->mk_next, nullptr);
  EXPECT_EQ(*cu.cu_pos, 'c');
  EXPECT_EQ(wpTestCalls.back(), "curline");
  // The record alone, as the undelete list drops it.
  WpMarkRec* one = wpMarkFindByName("one");
  wpMarkRecDrop(one);
  EXPECT_EQ(d->dc_marks, nullptr);
  wpMarkRecDrop(nullptr);
}

// With the reformatter behind it, a joined line flows back: the word broken
// at a soft hyphen is whole again, and two paragraphs become one.
TEST_F(Delete, JoinedLinesFlowTogether) {
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  struct Case {
    const char* text;
    int code;
    std::vector<std::string> after;
    char cursor;
  } cases[] = {
      {"pf : aaa<blank>bbbb<shy><softend><eol>\npe : cc<eod>\n", TK_SOFTHYPHEN, {"aaa<blank>bbbbcc<eod>"}, 'c'},
      {"pf pe : ab<eol>\npf pe : cd<eod>\n", TK_EOL, {"abcd<eod>"}, 'c'},
      {"pf pe : ab<eol>\npf pe : <eol>\npf pe : cd<eod>\n", TK_EOL, {"ab<eol>", "cd<eod>"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    doc(c.text);
    at(1, c.code);
    wpDeleteChar(0, 0);
    EXPECT_EQ(lines(), c.after);
    WpLineNode* first = wpTestLine(d, 1);
    EXPECT_EQ(first->ln_flags & (LN_PARA_FIRST | LN_PARA_END | LN_REFORMAT), LN_PARA_FIRST | LN_PARA_END);
    if (c.cursor) {
      EXPECT_EQ(*cu.cu_pos, static_cast<uint8_t>(c.cursor));
    }
  }
}

// A code of a pair takes its partner with it, found by counting nested pairs
// backward from a closing code and forward from an opening one; every line
// between the two is laid out again, and the cursor stays where it was.
TEST_F(Delete, PairsGoTogether) {
  struct Case {
    const char* what;
    const char* text;
    uint16_t view;
    int line, code;
    std::vector<std::string> after;
    char cursor;
    const char* partnerDrawn;  // the partner's line redrawn at its row
  } cases[] = {
      {"a closing code with its partner three lines up",
       "pf : a<hide>b<softend><eol>\n: c<softend><eol>\n: d<softend><eol>\npe : e<unhide>f<eod>\n", WP_VIEW_HIDDEN, 4,
       TK_HIDE_OFF, {"ab<softend><eol>", "c<softend><eol>", "d<softend><eol>", "ef<eod>"}, 'f', "line 1"},
      {"an opening code, its partner two lines down",
       "pf : a<hide>b<softend><eol>\n: c<softend><eol>\npe : e<unhide>f<eod>\n", WP_VIEW_HIDDEN, 1, TK_HIDE_ON,
       {"ab<softend><eol>", "c<softend><eol>", "ef<eod>"}, 'b', "line 3"},
      {"nested pairs are counted",
       "pf pe : a<hide>b<hide>c<unhide>d<unhide>e<eod>\n", WP_VIEW_HIDDEN, 1, TK_HIDE_ON,
       {"ab<hide>c<unhide>de<eod>"}, 'b', "line 1"},
      {"a missing partner: the one code goes", "pf pe : a<hide>bc<eod>\n", WP_VIEW_HIDDEN, 1, TK_HIDE_ON,
       {"abc<eod>"}, 'b', nullptr},
      {"an index entry's end takes its start", "pf pe : a<mark 247 1 120>bc<idxend>d<eod>\n", WP_VIEW_INDEX, 1,
       TK_IDX_END, {"abcd<eod>"}, 'd', "line 1"},
      {"a contents entry's start takes its end", "pf pe : a<tocon 0>bc<tocoff 0>d<eod>\n", WP_VIEW_TOC, 1, TK_CODE,
       {"abcd<eod>"}, 'b', "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc(c.text);
    wpCtx.cx_view = c.view;
    at(c.line, c.code);
    const int row = cu.cu_row;
    for (int i = 1; i <= wpTestLineCount(d); ++i) wpTestLine(d, i)->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
    wpTestCalls.clear();
    wpDeleteChar(1, 1);
    EXPECT_EQ(lines(), c.after);
    std::vector<std::string> drawn;
    for (const std::string& call : wpTestCalls)
      if (call.rfind("line ", 0) == 0) drawn.push_back(call);
    EXPECT_EQ(drawn, c.partnerDrawn ? std::vector<std::string>{c.partnerDrawn} : std::vector<std::string>{});
    EXPECT_EQ(cu.cu_line, wpTestLine(d, c.line));
    EXPECT_EQ(*cu.cu_pos, static_cast<uint8_t>(c.cursor));
    EXPECT_EQ(cu.cu_row, row);
    for (int i = 1; i <= wpTestLineCount(d); ++i)
      EXPECT_TRUE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << "line " << i;
    for (int s = 1; s < WP_MARK_SLOTS; ++s) EXPECT_EQ(wpMarkSlots[s], nullptr);
  }
}

// A footnote reference or a paragraph number takes its record with it and
// asks the reformat to renumber and repaint what moved.
TEST_F(Delete, NumberedCodesRenumber) {
  doc("pf pe : a<mark 2 1 0 0 0 5 0>b<eod>\n");
  WpNoteRec* note = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
  note->nr_key = 5;
  d->dc_notes = note;
  at(1, TK_MARK);
  wpDeleteChar(1, 1);
  EXPECT_EQ(lines(), std::vector<std::string>{"ab<eod>"});
  EXPECT_EQ(d->dc_notes, nullptr);
  EXPECT_EQ(wpCtx.cx_state & 0x60, 0x60);
  EXPECT_EQ(wpTestCalls.back(), "reformat 1");
  EXPECT_EQ(*cu.cu_pos, 'b');
}

// Joining two paragraphs of different formats: the joined paragraph keeps
// the upper one's format, unless the upper line holds nothing before its
// end; the window is repainted from the top across its width.
TEST_F(Delete, JoinedParagraphTakesOneFormat) {
  const std::string formats = "format 2: ruler=1 indent=0 right=4320 left=0 pitch=10 align=1 spacing=4\n";
  struct Case {
    const char* upper;
    int fmt;
  } cases[] = {{"pf pe fmt=1 : ab<eol>\n", 1}, {"pf pe fmt=1 : <font 0><eol>\n", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upper);
    d = use(build("format 1: ruler=1 indent=0 right=2880 left=0 pitch=10 align=1 spacing=2\n" + formats +
                  "ruler 1: 1@1440\n" + c.upper + "pf fmt=2 : cd<softend><eol>\npe fmt=2 : ef<eol>\npf pe fmt=2 : g<eod>\n"));
    wpTestFixedFont(d, C);
    at(1, TK_EOL);
    wpTestCalls.clear();
    wpDeleteChar(1, 1);
    EXPECT_EQ(lines()[0], c.fmt == 1 ? "ab<softend>" : "<font 0><softend>");
    std::vector<int> fmts, flags;
    for (int i = 1; i <= 4; ++i) {
      fmts.push_back(wpTestLine(d, i)->ln_fmt);
      flags.push_back(wpTestLine(d, i)->ln_flags & (LN_PARA_FIRST | LN_PARA_END | LN_REFORMAT));
    }
    EXPECT_EQ(fmts, (std::vector<int>{c.fmt, c.fmt, c.fmt, 2}));
    EXPECT_EQ(flags, (std::vector<int>{LN_PARA_FIRST, LN_REFORMAT, LN_REFORMAT | LN_PARA_END, LN_PARA_FIRST | LN_PARA_END}));
    EXPECT_EQ(wpTestCalls, (std::vector<std::string>{"reformat 0", "area 1 20 1 78 1"}));
  }
}

}  // namespace
