// Graphs in documents: the sizes of a graph from the text edges and the line
// setting, the line of a graph of its own and its reference chunk, a graph
// beside a paragraph spread over its lines by the reformatter (and the empty
// lines it adds), removal letting the text flow over the whole width again,
// the refusals by message, the command words, and showing a picture through
// the viewer with the scroll-bar level kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "platform/scrollbar.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/super.h"
#include "tests/wp/wp_support.h"
#include "tools/resbuild/tree.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/layout/graph.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"

namespace graph_test {

const char* const kFmt =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@1440\n"
    "head : <page 1 1 4 1 1>\n";

// Forty three-letter words: five lines beside a graph a third of the text
// wide (37 columns), three over the whole width (60 columns).
std::string words(int n = 40) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) s += "<blank>";
    s += "w" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  return s;
}

class Graphs : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    wpTestWindow(1, 20);
    wpCoreUp.reformatAtCursor = wpReformatAtCursor;
    wpTestMessageSet(2099, "m2099");
    wpTestMessageSet(2100, "m2100");
    wpTestMessageSet(2101, "m2101");
    wpTestMessageSet(2102, "m2102");
    wpTestMessageSet(2103, "m2103");
    wpTestMessageSet(2198, "m2198");
    wpTestMessageSet(2235, "m2235 %d %d");
    wpTestMessageSet(34837, "m34837");
    wpTestMessageSet(35062, "m35062 %s");
    msgLastText[0] = 0;
  }
  void TearDown() override {
    wpReformatBufFree();
    wpCtx.cx_graphName[0] = 0;
    WpTest::TearDown();
  }
  // The document of the lines (after the format and the head) with one
  // section of the lines per page and line setting given.
  void doc(const std::string& lines, int linesPerPage = 54, int density = 1) {
    d = use(build(lines.rfind("format 1:", 0) == 0 ? lines : kFmt + lines));
    wpTestFixedFont(d, C);
    WpPageFmt s{};
    s.linesPerPage = static_cast<uint16_t>(linesPerPage);
    s.lineDensity = static_cast<int16_t>(density);
    ASSERT_EQ(wpPageFmtAdd(&s, d), 1);
    wpTestCursorTo(d, 1, 0);
  }
  // A graph record of the document (freed with it).
  WpGraphRec* record(int number, int height, int left = 0, int textLeft = 1440, int textRight = 10080) {
    WpGraphRec* g = static_cast<WpGraphRec*>(std::calloc(1, sizeof(WpGraphRec)));
    g->gr_number = static_cast<uint16_t>(number);
    g->gr_placement = 1;
    g->gr_side = static_cast<uint16_t>(left);
    g->gr_height = static_cast<uint16_t>(height);
    g->gr_textLeft = static_cast<uint16_t>(textLeft);
    g->gr_textRight = static_cast<uint16_t>(textRight);
    g->gr_next = d->dc_graphs;
    d->dc_graphs = g;
    return g;
  }
  std::string codes(int n) {
    std::string s = wpTestDumpCodes(d, wpTestLine(d, n));
    for (size_t p; (p = s.find("<fill>")) != std::string::npos;) s.erase(p, 6);
    return s;
  }
  // The characters of the whole document, in order.
  std::string chars() {
    std::string s;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      const std::string b = wpTestBytes(wpTestLine(d, i));
      for (size_t k = 0; k < b.size(); k += static_cast<size_t>(wpCodeLen(reinterpret_cast<const uint8_t*>(b.data()) + k)))
        if (static_cast<uint8_t>(b[k]) < TK_FIRST) s += b[k];
    }
    return s;
  }
  // "number/index" of each line's reference, "-" for a line without one.
  std::vector<std::string> refs() {
    std::vector<std::string> v;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      int n = 0, x = 0;
      v.push_back(wpGraphRef(wpTestLine(d, i), &n, &x) ? std::to_string(n) + "/" + std::to_string(x) : "-");
    }
    return v;
  }
};

// The graph's record from the text edges 1440 and 10080, the factor, the
// side and the section's line setting; a graph taller than a page is refused
// with the lines a page holds and the lines it needs, and nothing stays.
TEST_F(Graphs, SizesFollowTheEdgesAndTheLineSetting) {
  const struct Case {
    const char* what;
    int factor, left, density, perPage;
    int width, height, graphLeft, graphRight, textLeft, textRight;
    const char* message;
  } cases[] = {
      {"full width, 6 lines an inch", 3, 0, 1, 54, 8641, 58, 1440, 10080, 1440, 10080, ""},
      {"full width, 8 lines an inch", 3, 0, 2, 54, 8641, 76, 1440, 10080, 1440, 10080, ""},
      {"full width on pages of 20 lines", 3, 0, 1, 20, 0, 0, 0, 0, 0, 0, "m2235 20 29"},
      {"a third at the right, with a gap of 3 columns", 1, 0, 1, 54, 3312, 22, 6768, 10080, 1440, 6768, ""},
      {"two thirds at the left", 2, 1, 1, 54, 6192, 40, 1440, 7632, 7632, 10080, ""},
  };
  for (const Case& c : cases) {
    doc("pf pe fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n", c.perPage, c.density);
    msgLastText[0] = 0;
    const int placed = wpGraphInsert("pic.cgm", c.factor, c.left);
    EXPECT_STREQ(msgLastText, c.message) << c.what;
    if (*c.message) {
      EXPECT_EQ(placed, 0) << c.what;
      EXPECT_EQ(d->dc_graphs, nullptr) << c.what;
      EXPECT_EQ(wpTestLineCount(d), 2) << c.what;
      continue;
    }
    ASSERT_EQ(placed, 1) << c.what;
    const WpGraphRec* g = d->dc_graphs;
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(g->gr_number, 1) << c.what;
    EXPECT_EQ(g->gr_placement, c.factor == 3 ? 0 : c.factor) << c.what;
    EXPECT_EQ(g->gr_side, c.left) << c.what;
    EXPECT_EQ(g->gr_width, c.width) << c.what;
    EXPECT_EQ(g->gr_height, c.height) << c.what;
    EXPECT_EQ(g->gr_graphLeft, c.graphLeft) << c.what;
    EXPECT_EQ(g->gr_graphRight, c.graphRight) << c.what;
    EXPECT_EQ(g->gr_textLeft, c.textLeft) << c.what;
    EXPECT_EQ(g->gr_textRight, c.textRight) << c.what;
    EXPECT_STREQ(g->gr_file, "pic.cgm") << c.what;
    EXPECT_EQ(d->dc_changed, WP_CHANGED) << c.what;
  }
}

// A full-width graph stands on a new line after the cursor line: its first
// chunk is the reference (graph 1, index 1), then the line end; it counts
// 29 page lines. A second graph takes the next number.
TEST_F(Graphs, AGraphOfItsOwnGetsANewLine) {
  doc("pf pe fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n");
  ASSERT_EQ(wpGraphInsert("pic.cgm", 3, 0), 1);
  ASSERT_EQ(wpTestLineCount(d), 3);
  WpLineNode* l = wpTestLine(d, 2);
  EXPECT_EQ(wpTestChunkLens(l), (std::vector<int>{9, 1}));
  EXPECT_EQ(wpTestBytes(l), std::string("\xF3\x04\xFD\x01\x00\x01\x00\x04\xF3\xEE", 10));
  EXPECT_EQ(l->ln_flags, LN_GRAPH | LN_PARA_FIRST);
  EXPECT_EQ(l->ln_left, 1440);
  EXPECT_EQ(l->ln_right, 10080);
  const WpFmtRec* f = wpFmtGet(l->ln_fmt);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->fm_spacing, 2);
  EXPECT_EQ(d->dc_graphs->gr_height / 2, 29);
  EXPECT_EQ(codes(1), "aa<eol>");
  EXPECT_EQ(codes(3), "bb<eod>");
  // On the document's last line the graph goes after it, and a new empty
  // line after the graph takes the end code: the document still ends with
  // a text line, and the old last line ends its paragraph.
  wpTestCursorTo(d, 3, 0);
  ASSERT_EQ(wpGraphInsert("two.cgm", 3, 0), 1);
  EXPECT_STREQ(msgLastText, "");
  ASSERT_EQ(wpTestLineCount(d), 5);
  EXPECT_EQ(codes(3), "bb<eol>");
  EXPECT_TRUE(wpTestLine(d, 3)->ln_flags & LN_PARA_END);
  EXPECT_EQ(wpTestLine(d, 4)->ln_flags, LN_GRAPH | LN_PARA_FIRST);
  EXPECT_EQ(codes(5), "<eod>");
  EXPECT_EQ(wpTestLine(d, 5)->ln_flags & (LN_PARA_FIRST | LN_PARA_END), LN_PARA_FIRST | LN_PARA_END);
  EXPECT_EQ(wpTestLine(d, 5)->ln_fmt, wpTestLine(d, 3)->ln_fmt);
  wpTestCursorTo(d, 1, 0);
  ASSERT_EQ(wpGraphInsert("three.cgm", 3, 0), 1);
  EXPECT_EQ(d->dc_graphs->gr_number, 3);
  EXPECT_EQ(refs(), (std::vector<std::string>{"-", "3/1", "1/1", "-", "2/1", "-"}));
}

// A graph asked for on the last line when memory runs out at any step: the
// document stays as it was, its end code on its last line, and no record is
// left behind.
TEST_F(Graphs, OnTheLastLineAFailedInsertLeavesTheDocumentAsItWas) {
  wpTestAllocInstall();
  doc("pf pe fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n");
  wpTestCursorTo(d, 2, 0);
  wpTestAllocCalls = 0;
  ASSERT_EQ(wpGraphInsert("pic.cgm", 3, 0), 1);
  const int calls = wpTestAllocCalls;
  ASSERT_GT(calls, 2);
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    doc("pf pe fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n");
    wpTestCursorTo(d, 2, 0);
    wpCtx.cx_abort = 0;
    wpTestAllocFailAt(k);
    EXPECT_EQ(wpGraphInsert("pic.cgm", 3, 0), 0);
    wpTestAllocFailAt(0);
    wpCtx.cx_abort = 0;
    ASSERT_EQ(wpTestLineCount(d), 2);
    EXPECT_EQ(codes(1), "aa<eol>");
    EXPECT_EQ(codes(2), "bb<eod>");
    EXPECT_EQ(d->dc_graphs, nullptr);
  }
}

// In a table a graph of its own spans the row from its first column's left
// margin to its last column's right margin and stands below the table.
TEST_F(Graphs, InATableAGraphOfItsOwnGoesBelowIt) {
  doc(wpTestTableDoc);
  wpTestCursorTo(d, 3, 0);
  ASSERT_EQ(wpGraphInsert("pic.cgm", 3, 0), 1);
  const WpGraphRec* g = d->dc_graphs;
  EXPECT_EQ(g->gr_textLeft, 1440);
  EXPECT_EQ(g->gr_textRight, 9360);
  EXPECT_EQ(g->gr_width, 7921);
  ASSERT_EQ(wpTestLineCount(d), 15);
  EXPECT_TRUE(wpTestLine(d, 13)->ln_kind & LK_TABLE);
  EXPECT_EQ(refs()[13], "1/1");
  EXPECT_EQ(codes(15), "after<eod>");
}

// A graph a third of the text wide at the right edge beside a paragraph of
// five lines: 22 half lines, its references on 11 single-spaced lines
// (index 1, 3 ... 21), the text between the left edge and the graph, six
// empty lines added after the paragraph, nothing of the text lost.
TEST_F(Graphs, BesideTheTextTheReferencesCoverTheGraphsHeight) {
  doc("pf pe fmt=1 : " + words() + "<eod>\n");
  const std::string before = chars();
  ASSERT_EQ(wpGraphInsert("pic.cgm", 1, 0), 1);
  ASSERT_EQ(wpTestLineCount(d), 11);
  std::vector<std::string> want;
  for (int i = 0; i < 11; ++i) want.push_back("1/" + std::to_string(2 * i + 1));
  EXPECT_EQ(refs(), want);
  for (int i = 1; i <= 11; ++i) {
    const WpLineNode* l = wpTestLine(d, i);
    EXPECT_EQ(l->ln_flags & LN_GRAPH_ANY, LN_GRAPH_SIDE2) << i;
    EXPECT_EQ(l->ln_right, 6768) << i;
    EXPECT_EQ(wpTestChunkLens(l).front(), 9) << i;
    EXPECT_FALSE(l->ln_flags & LN_REFORMAT) << i;
  }
  EXPECT_EQ(codes(1), "<mark 253 1 0 1 0>|w01<blank>w02<blank>w03<blank>w04<blank>w05<blank>w06<blank>w07<blank>"
                      "w08<blank>w09<eol>");
  EXPECT_EQ(codes(5), "<mark 253 1 0 9 0>|w37<blank>w38<blank>w39<blank>w40<eol>");
  EXPECT_TRUE(wpTestLine(d, 5)->ln_flags & LN_PARA_END);
  for (int i = 6; i <= 10; ++i) EXPECT_EQ(codes(i), "<mark 253 1 0 " + std::to_string(2 * i - 1) + " 0>|<eol>") << i;
  EXPECT_EQ(codes(11), "<mark 253 1 0 21 0>|<eod>");
  EXPECT_EQ(chars(), before);
  EXPECT_EQ(*cu.cu_pos, 'w') << "the cursor stays on its character";
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 1));
}

// What follows a one-line paragraph beside a graph of five lines: a table,
// a user's page break and a keep-together line stay where they are, with
// empty lines for the graph before them; past a pagination break (which
// stays after the paragraph) the next paragraph runs beside the graph.
TEST_F(Graphs, TheGraphsLinesStopBeforeWhatMustStay) {
  const std::vector<std::string> before = {"1/1", "1/3", "1/5", "1/7", "1/9", "-", "-", "-"};
  const struct Case {
    const char* what;
    const char* next;  // the node after the paragraph
    std::vector<std::string> refs;
    int nextAt;        // where that node ends up
  } cases[] = {
      {"a table line", "table fmt=1 : <table 1 1 1 0 0>|a1<eol>\n", before, 6},
      {"a page break of the user", "hard : <page 1 2 0 2 1>\n", before, 6},
      {"a keep-together line", "pf pe codeline fmt=1 : <keepon 204><eol>\n", before, 6},
      {"a pagination break", "soft : <page 1 1 0 2 1>\n", {"1/1", "-", "1/3", "1/5", "1/7", "1/9"}, 2},
  };
  for (const Case& c : cases) {
    doc(std::string("pf pe gright reformat fmt=1 : <mark 253 1 0 1 0>|one<eol>\n") + c.next +
        "pf pe fmt=1 : two<eol>\npf pe fmt=1 : end<eod>\n");
    record(1, 10, 0, 1440, 6768);
    WpLineNode* next = wpTestLine(d, 2);
    wpReformatAtCursor(0);
    EXPECT_EQ(refs(), c.refs) << c.what;
    EXPECT_EQ(wpTestLine(d, c.nextAt), next) << c.what;
    EXPECT_EQ(codes(wpTestLineCount(d)).substr(codes(wpTestLineCount(d)).size() - 5), "<eod>") << c.what;
  }
}

// Random paragraphs beside a graph, with characters deleted here and there
// and each change re-flowed: the text is kept, the graph's references stand
// on consecutive lines numbered 1, 3, 5 ... up to its height, the document's
// end code stays on its last line, and nothing is left flagged.
TEST_F(Graphs, RandomEditsBesideAGraphKeepItWhole) {
  uint32_t state = 12345;
  auto next = [&](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
  };
  for (int round = 0; round < 25; ++round) {
    std::string lines;
    const int paras = 1 + static_cast<int>(next(4));
    for (int p = 0; p < paras; ++p) {
      std::string text;
      const int n = 1 + static_cast<int>(next(45));
      for (int w = 0; w < n; ++w) {
        if (w) text += "<blank>";
        text += std::string(1 + next(7), static_cast<char>('a' + next(26)));
      }
      lines += "pf pe fmt=1 : " + text + (p + 1 == paras ? "<eod>\n" : "<eol>\n");
    }
    doc(lines);
    const int factor = 1 + static_cast<int>(next(2));
    wpTestCursorTo(d, 1 + static_cast<int>(next(static_cast<uint32_t>(wpTestLineCount(d)))), 0);
    ASSERT_EQ(wpGraphInsert("pic.cgm", factor, static_cast<int>(next(2))), 1);
    const int height = d->dc_graphs->gr_height;
    for (int edit = 0; edit <= 6; ++edit) {
      const std::string why = "round " + std::to_string(round) + " edit " + std::to_string(edit);
      // The references: one run of lines, 1, 3, 5 ... as far as the height.
      std::vector<int> indexes;
      int first = -1, endCodes = 0;
      for (int i = 1; i <= wpTestLineCount(d); ++i) {
        WpLineNode* l = wpTestLine(d, i);
        int n = 0, x = 0;
        if (wpGraphRef(l, &n, &x)) {
          if (first < 0) first = i;
          EXPECT_EQ(i, first + static_cast<int>(indexes.size())) << why;
          indexes.push_back(x);
        }
        EXPECT_FALSE(l->ln_flags & LN_REFORMAT) << why << " line " << i;
        const std::string b = wpTestBytes(l);
        endCodes += static_cast<int>(std::count(b.begin(), b.end(), static_cast<char>(TK_EOD)));
      }
      ASSERT_EQ(static_cast<int>(indexes.size()), (height + 1) / 2) << why << "\n" << wpTestDump(d);
      for (size_t k = 0; k < indexes.size(); ++k) EXPECT_EQ(indexes[k], static_cast<int>(2 * k + 1)) << why;
      EXPECT_EQ(endCodes, 1) << why;
      const std::string last = wpTestBytes(wpTestLine(d, wpTestLineCount(d)));
      EXPECT_EQ(static_cast<uint8_t>(last.back()), TK_EOD) << why;
      if (edit == 6) break;
      // Up to ten characters of a text line blanked out, and the line re-flowed.
      WpLineNode* l = wpTestLine(d, 1 + static_cast<int>(next(static_cast<uint32_t>(wpTestLineCount(d)))));
      WpTextChunk* c = l->ln_text;
      int dummy = 0;
      if (wpGraphRef(l, &dummy, nullptr)) c = c->ck_next;
      if (!c) continue;
      for (int k = 0, cut = 1 + static_cast<int>(next(10)); k < cut; ++k) {
        const int at = static_cast<int>(next(c->ck_len));
        const uint8_t code = c->ck_text[at];
        if (code < TK_FIRST || code == TK_BLANK) c->ck_text[at] = TK_FILL;
      }
      const std::string want = chars();
      l->ln_flags |= LN_REFORMAT;
      cu.cu_line = l;
      wpCursorLineStart();
      wpReformatAtCursor(0);
      EXPECT_EQ(chars(), want) << why;
    }
  }
}

// Double-spaced lines beside a graph count two lines each: a graph 22 half
// lines high stands beside six of them (1, 5, 9 ... 21).
TEST_F(Graphs, DoubleSpacedLinesCountTheirHalfLines) {
  doc("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=4\n"
      "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 : " + words(12) + "<eod>\n");
  ASSERT_EQ(wpGraphInsert("pic.cgm", 1, 0), 1);
  EXPECT_EQ(d->dc_graphs->gr_height, 22);
  EXPECT_EQ(refs(), (std::vector<std::string>{"1/1", "1/5", "1/9", "1/13", "1/17", "1/21"}));
}

// Taking the graph out: the references go, and the paragraph flows over the
// whole width again; the empty lines stay as empty paragraphs.
TEST_F(Graphs, RemovingTheGraphLetsTheTextFlowOverTheWholeWidth) {
  doc("pf pe fmt=1 left=1440 right=10080 : top<eol>\npf pe fmt=1 : " + words() + "<eod>\n");
  const std::string before = chars();
  wpTestCursorTo(d, 2, 0);
  ASSERT_EQ(wpGraphInsert("pic.cgm", 1, 1), 1);
  // From the line above the graph: the graph next to the cursor goes.
  wpTestCursorTo(d, 1, 0);
  wpGraphRemove();
  EXPECT_EQ(d->dc_graphs, nullptr);
  EXPECT_EQ(cu.cu_graph, nullptr);
  ASSERT_EQ(wpTestLineCount(d), 10);
  for (int i = 1; i <= 10; ++i) {
    const WpLineNode* l = wpTestLine(d, i);
    EXPECT_EQ(l->ln_flags & (LN_GRAPH_ANY | LN_REFORMAT), 0) << i;
    EXPECT_EQ(l->ln_left, 1440) << i;
    EXPECT_EQ(l->ln_right, 10080) << i;
  }
  EXPECT_EQ(codes(1), "top<eol>");
  EXPECT_EQ(codes(2).substr(0, 4), "w01<");
  EXPECT_EQ(codes(4), "w31<blank>w32<blank>w33<blank>w34<blank>w35<blank>w36<blank>w37<blank>w38<blank>w39<blank>"
                      "w40<eol>");
  for (int i = 5; i <= 9; ++i) EXPECT_EQ(codes(i), "<eol>") << i;
  EXPECT_EQ(codes(10), "<eod>");
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 1)) << "the cursor stays where it was";
  EXPECT_EQ(chars(), before);
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
}

// Memory running out at any allocation of an insert beside the text or of
// its removal: no character is lost, every reference names a graph the
// document has, and what was made is freed (the sanitizer's leak check).
TEST_F(Graphs, FailedAllocationsLoseNothing) {
  wpTestMessageSet(WP_MSG_REFORMAT_STOPPED, "m2200");
  for (int removal = 0; removal <= 1; ++removal)
    for (int failAt = 1; failAt <= 40; ++failAt) {
      doc("pf pe fmt=1 : " + words(20) + "<eol>\npf pe fmt=1 : end<eod>\n");
      const std::string before = chars();
      if (removal) {
        ASSERT_EQ(wpGraphInsert("pic.cgm", 1, 0), 1);
      }
      wpTestAllocInstall();
      wpTestAllocFailAt(failAt);
      if (removal) wpGraphRemove();
      else wpGraphInsert("pic.cgm", 1, 0);
      wpTestAllocFailAt(0);
      wpCtx.cx_abort = 0;
      EXPECT_EQ(chars(), before) << removal << " " << failAt;
      for (int i = 1; i <= wpTestLineCount(d); ++i) {
        int n = 0;
        if (wpGraphRef(wpTestLine(d, i), &n, nullptr)) {
          EXPECT_NE(wpGraphFind(n), nullptr) << removal << " " << failAt;
        }
      }
      if (wpTestAllocCalls < failAt) break;  // this run needed no more allocations
    }
}

// A reference that shares its chunk with the line's text (as older code
// could leave it) goes alone: the text stays.
TEST_F(Graphs, AReferenceSharingItsChunkLeavesTheTextBehind) {
  doc("pf gright fmt=1 : <mark 253 1 0 1 0>abc<blank>def<eol>\n"
      "pe gright fmt=1 : <mark 253 1 0 3 0>ghi<eol>\npf pe fmt=1 : end<eod>\n");
  record(1, 4, 0, 1440, 6768);
  wpTestCursorTo(d, 1, 2);
  wpGraphRemove();
  EXPECT_EQ(refs(), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(codes(1), "abc<blank>def<blank>ghi<eol>");
  EXPECT_EQ(codes(2), "end<eod>");
  EXPECT_EQ(*cu.cu_pos, 'c');
}

// A paragraph beside a graph that re-flows into fewer lines keeps the
// references on its first lines and gets empty lines for the rest of the
// graph; one that grows pushes the lines after the graph down, their text
// again over the whole width.
TEST_F(Graphs, ReflowBesideAGraphKeepsItsHeight) {
  const std::string graph = "pf gleft reformat fmt=1 : <mark 253 4 0 1 0>|aaa<blank>bbb<eol>\n"
                            "gleft fmt=1 : <mark 253 4 0 3 0>|ccc<eol>\n"
                            "pe gleft fmt=1 : <mark 253 4 0 5 0>|ddd<eol>\n"
                            "pf pe fmt=1 : after<eod>\n";
  doc(graph);
  record(4, 10, 1, 1440 + 20 * C);  // five single-spaced lines at the left
  wpReformatFrom(wpTestLine(d, 1));
  EXPECT_EQ(refs(), (std::vector<std::string>{"4/1", "4/3", "4/5", "4/7", "4/9"}));
  EXPECT_EQ(codes(1), "<mark 253 4 0 1 0>|aaa<blank>bbb<blank>ccc<blank>ddd<eol>");
  EXPECT_EQ(codes(2), "<mark 253 4 0 3 0>|<eol>");
  EXPECT_EQ(codes(3), "<mark 253 4 0 5 0>|<eol>");
  // The next paragraph flows beside the graph, and a new last line takes
  // the graph's last reference.
  EXPECT_EQ(codes(4), "<mark 253 4 0 7 0>|after<eol>");
  EXPECT_EQ(codes(5), "<mark 253 4 0 9 0>|<eod>");
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(wpTestLine(d, i)->ln_left, 1440 + 20 * C) << i;
    EXPECT_EQ(wpTestLine(d, i)->ln_flags & (LN_GRAPH_ANY | LN_REFORMAT), LN_GRAPH_SIDE1) << i;
  }
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(wpTestLine(d, i)->ln_flags & 0x3, 0x3) << "a paragraph of its own " << i;
  // Grown to more lines than the graph: the lines past it have no
  // reference and run over the whole width.
  doc(std::string("pf pe gleft reformat fmt=1 : <mark 253 4 0 1 0>|") + words(70) + "<eod>\n");
  record(4, 10, 1, 1440 + 20 * C);
  wpReformatFrom(wpTestLine(d, 1));
  const std::vector<std::string> r = refs();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r, (std::vector<std::string>{"4/1", "4/3", "4/5", "4/7", "4/9", "-", "-"}));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(wpTestLine(d, i)->ln_left, 1440 + 20 * C) << i;
  EXPECT_EQ(wpTestLine(d, 6)->ln_left, 1440);
  EXPECT_EQ(codes(7).substr(codes(7).size() - 5), "<eod>");
}

// The refusals, each with its message and the document as it was.
TEST_F(Graphs, RefusalsLeaveTheDocumentAsItWas) {
  const struct Case {
    const char* what;
    std::string notation;
    int line;        // the cursor's line
    int op;          // 0 insert beside, 1 insert on its own line, 2 remove
    const char* message;
  } cases[] = {
      {"no graph at the cursor or next to it", "pf pe fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n", 1, 2, "m2099"},
      {"the cursor line runs beside a graph",
       "pf pe gright fmt=1 : <mark 253 1 0 1 0>|aa<eol>\npf pe fmt=1 : bb<eod>\n", 1, 0, "m2100"},
      {"beside the text in a table", wpTestTableDoc, 2, 0, "m2101"},
      // The cursor line's next shown line is the graph's, past the break.
      {"a graph between two section breaks",
       "pf pe fmt=1 : aa<eol>\nhard : <page 1 2 4 1 1>\npf graph fmt=1 : <mark 253 1 0 1 0>|<eol>\n"
       "hard : <page 1 3 4 1 1>\npf pe fmt=1 : bb<eod>\n",
       1, 2, "m2198"},
  };
  for (const Case& c : cases) {
    doc(c.notation);
    record(1, 10);
    wpTestCursorTo(d, c.line, 0);
    const std::string was = wpTestDump(d);
    msgLastText[0] = 0;
    if (c.op == 2) wpGraphRemove();
    else wpGraphInsert("pic.cgm", c.op == 0 ? 1 : 3, 0);
    EXPECT_STREQ(msgLastText, c.message) << c.what;
    EXPECT_EQ(wpTestDump(d), was) << c.what;
  }
}

// A graph of its own lines taken out: its line goes, and when it stood
// between two page breaks one of them goes too (the pagination break, or
// the one that starts no section); the page numbers are counted again.
TEST_F(Graphs, RemovingAGraphOfItsOwnLine) {
  const struct Case {
    const char* what;
    const char* around;  // the lines before and after the graph line
    const char* after;
    std::vector<std::string> left;
  } cases[] = {
      {"between two text lines", "pf pe fmt=1 : aa<eol>\n", "pf pe fmt=1 : bb<eod>\n", {"aa<eol>", "bb<eod>"}},
      {"between a page break and a section break", "hard : <page 1 2 0 2 1>\n", "hard : <page 1 2 4 1 1>\n",
       {"aa<eol>", "<page 1 2 4 2 1>", "bb<eod>"}},
      {"between a section break and a pagination break", "hard : <page 1 2 4 1 1>\n", "soft : <page 1 2 0 2 1>\n",
       {"aa<eol>", "<page 1 2 4 2 1>", "bb<eod>"}},
  };
  for (const Case& c : cases) {
    const bool breaks = std::string(c.around).rfind("pf", 0) != 0;
    doc(std::string("pf pe fmt=1 : aa<eol>\n") + (breaks ? c.around : "") + "pf graph fmt=1 : <mark 253 1 0 1 0>|<eol>\n" +
        (breaks ? c.after : "") + "pf pe fmt=1 : bb<eod>\n");
    record(1, 10)->gr_placement = 0;
    wpTestCursorTo(d, wpTestLineCount(d), 0);
    wpCtx.cx_pageFrontier = wpTestLine(d, breaks ? 3 : 2);  // pagination stopped at the graph's line
    wpGraphRemove();
    EXPECT_GE(wpTestLineIndex(d, wpCtx.cx_pageFrontier), 0) << "a line the document still has: " << c.what;
    wpCtx.cx_pageFrontier = nullptr;
    EXPECT_STREQ(msgLastText, "") << c.what;
    EXPECT_EQ(d->dc_graphs, nullptr) << c.what;
    std::vector<std::string> got;
    for (int i = 1; i <= wpTestLineCount(d); ++i) got.push_back(codes(i));
    EXPECT_EQ(got, c.left) << c.what;
    EXPECT_EQ(cu.cu_line, wpTestLine(d, wpTestLineCount(d))) << c.what;
  }
}

namespace {

// The viewer's calls and the answer it gives.
std::vector<std::string> viewed;
int viewAnswer = 0;
int viewLevel = -1;
}  // namespace

// The command words: the placement and side reach the insert, a name
// without an extension gets "cgm", no name takes the last picture handed
// over (none: 2102), and picture conversion and captured bitmaps give the
// error tone.
TEST_F(Graphs, TheCommandWordsReachTheGraphCommand) {
  WpRealTree tree;
  wpDispatchReset();
  const struct Case {
    const char* line;
    int placement, side;
    const char* file;     // the end of the record's file name
    const char* message;
  } cases[] = {
      {"typeset graph insert \"pic\" wide left", 2, 1, "pic.cgm", ""},
      {"typeset graph insert \"pic.cgm\" beside right", 1, 0, "pic.cgm", ""},
      {"typeset graph insert \"\" full", 0, 0, "handed.cgm", ""},
      {"typeset graph insert \"\" full", 0, 0, nullptr, "m2102"},
  };
  for (const Case& c : cases) {
    doc("pf pe fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n");
    std::snprintf(wpCtx.cx_graphName, sizeof wpCtx.cx_graphName, "%s", *c.message ? "" : "handed");
    msgLastText[0] = 0;
    ASSERT_EQ(wpRunCmdText(c.line), 1) << c.line;
    EXPECT_STREQ(msgLastText, c.message) << c.line;
    if (!c.file) {
      EXPECT_EQ(d->dc_graphs, nullptr) << c.line;
      continue;
    }
    ASSERT_NE(d->dc_graphs, nullptr) << c.line;
    const std::string file = d->dc_graphs->gr_file;
    EXPECT_EQ(file.substr(file.size() - std::strlen(c.file)), c.file) << c.line;
    EXPECT_EQ(d->dc_graphs->gr_placement, c.placement) << c.line;
    EXPECT_EQ(d->dc_graphs->gr_side, c.side) << c.line;
  }
  int beeps = 0;
  static int* counter = &beeps;
  noiseSound = [](int) { ++*counter; };
  doc("pf pe fmt=1 : aa<eod>\n");
  const uint8_t convert[] = {3, 0}, capture[] = {4, 0}, other[] = {9, 0};
  for (const uint8_t* code : {convert, capture, other}) {
    cmdCursor = code;
    wpGraphCmd();
  }
  noiseSound = nullptr;
  EXPECT_EQ(beeps, 2) << "sub-commands 3 and 4 only";
}

// Showing a picture: the graph at the cursor or a named file goes to the
// viewer with the scroll bars of the screen put away meanwhile; the viewer's
// answer: nothing to say after a picture shown or stopped by the user, its
// message (with the file's name where it takes one) otherwise, 2099 with no
// graph at the cursor.
TEST_F(Graphs, ShowingAPictureGoesThroughTheViewer) {
  WpRealTree tree;
  wpDispatchReset();
  wpCoreUp.pictureView = [](const char* path) {
    viewed.push_back(path);
    viewLevel = sbLevel;
    return viewAnswer;
  };
  const int level = sbLevel;
  const struct Case {
    const char* line;
    int answer;
    const char* viewedEnd;  // null: the viewer is not asked
    const char* message;
  } cases[] = {
      {"typeset graph show here", 0, "near.cgm", ""},
      {"typeset graph show file \"other\"", 0, "other.cgm", ""},
      {"typeset graph show here", 42, "near.cgm", ""},
      {"typeset graph show here", 34837, "near.cgm", "m34837"},
      {"typeset graph show here", 35062, "near.cgm", "m35062 near.cgm"},
  };
  for (const Case& c : cases) {
    doc("pf pe fmt=1 : aa<eol>\npf graph fmt=1 : <mark 253 3 0 1 0>|<eol>\npf pe fmt=1 : bb<eod>\n");
    std::snprintf(record(3, 10)->gr_file, FILE_PATH_MAX, "near.cgm");
    viewed.clear();
    viewAnswer = c.answer;
    msgLastText[0] = 0;
    ASSERT_EQ(wpRunCmdText(c.line), 1) << c.line;
    ASSERT_EQ(viewed.size(), 1u) << c.line;
    EXPECT_EQ(viewed[0].substr(viewed[0].size() - std::strlen(c.viewedEnd)), c.viewedEnd) << c.line;
    EXPECT_EQ(viewLevel, level + 1) << c.line;
    EXPECT_EQ(sbLevel, level) << c.line;
    EXPECT_STREQ(msgLastText, c.message) << c.line;
  }
  doc("pf pe fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n");
  viewed.clear();
  ASSERT_EQ(wpRunCmdText("typeset graph show here"), 1);
  EXPECT_TRUE(viewed.empty());
  EXPECT_STREQ(msgLastText, "m2099");
}

}  // namespace graph_test
