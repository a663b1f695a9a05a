// The document display on the headless screen: the ruler's scale and
// markers, the rows lines take (spacing, page breaks), what a repaint leaves
// untouched, the frame and its scroll bars, the cells a line is laid out
// into (tabs, trailing blanks, shown codes, footnote numbers, graphic boxes),
// the block highlight, and the footnote area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "tests/common/headless_screen.h"
#include "tests/common/utf8_rows.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/ui/start.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/output/display.h"
#include "wp/output/paranum.h"

namespace {

// The screen as rows of code points, 1-based.
std::vector<std::u32string> screenRows() {
  std::vector<char> buf(64 * 1024);
  return utf8Rows(std::string(buf.data(), scrScreenText(buf.data(), buf.size())));
}

std::string ascii(const std::u32string& s) { return utf8Ascii(s); }

// The styled runs written while a hook is installed.
struct PaintRun {
  int row, col;
  std::string text;
  int attr;
};
std::vector<PaintRun> runs;
int recordRun(const char* text, int attr, int row, int col, int) {
  runs.push_back({row, col, text, attr});
  return col + static_cast<int>(std::strlen(text));
}

// The plain look: frames are drawn in box characters.
int lookInt(const char*, int dflt) { return dflt; }
const char* lookText(const char*) { return ""; }
const char* plainLook() { return "-ob"; }
const HeadlessLook kPlainLook = {lookInt, lookText, plainLook};

const char* kPlain =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@2880\n";

class Display : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  WpWinRec& w = wpCtx.cx_winCopy;
  void SetUp() override {
    WpTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(&kPlainLook, false));
    scrMouse.present = 1;
    wpDisplayReset();
    wpCoreUp.paraNumText = wpParaNumText;
    std::memcpy(wpRulerMarks, "[]v", 3);
    wpTestMessageSet(WP_MSG_FRAME_TITLE, " Window %d ");
    wpTestMessageSet(WP_MSG_NOTE_SEPARATOR, "Notes");
    wpTestMessageSet(WP_MSG_ALIGN_LETTERS, "JLRC");
    wpShowReturns = 0;
    wpShowTabs = 0;
    wpShowPageBreaks = 1;
  }
  void TearDown() override {
    sbFree(static_cast<GioScrollBar*>(w.wr_hScroll));
    sbFree(static_cast<GioScrollBar*>(w.wr_vScroll));
    scrHookText = nullptr;
    scrHookActive = 0;
    wpDisplayReset();
    wpReformatFromHookReset();
    headlessScreenClose();
    WpTest::TearDown();
  }
  // A window of text rows top..bottom and columns left..right on the document.
  void open(const std::string& notation, int top, int bottom, int left = 2, int right = 61) {
    d = use(build(notation));
    w = WpWinRec{};
    w.wr_number = 1;
    w.wr_top = static_cast<int16_t>(top);
    w.wr_bottom = static_cast<int16_t>(bottom);
    w.wr_left = static_cast<int16_t>(left);
    w.wr_right = static_cast<int16_t>(right);
    w.wr_attrText = 0x70;
    w.wr_attrFrame = 0x71;
    w.wr_attrMark = 0x07;
    w.wr_doc = d;
    cu.cu_row = static_cast<int16_t>(top);
    wpCursorDocStart();
  }
  std::u32string row(int r) {
    auto rows = screenRows();
    return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r - 1)] : std::u32string();
  }
  // One cell, 1-based.
  char32_t at(int r, int col) {
    const std::u32string s = row(r);
    return col >= 1 && col <= static_cast<int>(s.size()) ? s[static_cast<size_t>(col - 1)] : U' ';
  }
  // Cells of a row from a column on (1-based), as text.
  std::string cells(int r, int col, int n) {
    std::u32string s = row(r);
    s.resize(static_cast<size_t>(col - 1 + n), U' ');
    return ascii(s.substr(static_cast<size_t>(col - 1), static_cast<size_t>(n)));
  }
  void hookRuns() {
    runs.clear();
    scrHookPutText(recordRun);
  }
  // Document columns of the runs drawn in the block colour on a row.
  std::vector<int> highlighted(int r) {
    std::vector<int> cols;
    for (const PaintRun& run : runs)
      if (run.row == r && run.attr == (w.wr_attrMark | 0x8000))
        for (size_t i = 0; i < run.text.size(); ++i) cols.push_back(cu.cu_leftCol + run.col - w.wr_left + static_cast<int>(i));
    return cols;
  }
};

std::vector<int> span(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

}  // namespace

// ---- the ruler -----------------------------------------------------------------------------

TEST_F(Display, RulerScaleFollowsTheFirstColumn) {
  struct Case {
    int leftCol;
    int cell;       // 1-based cell of the ruler row
    char expected;  // '|' the tick
  } cases[] = {
      {0, 1, '0'}, {0, 6, '|'}, {0, 11, '1'}, {0, 16, '|'}, {0, 21, '2'},
      {15, 1, '|'}, {15, 6, '2'}, {15, 11, '|'}, {15, 16, '3'},
      {12, 4, '|'}, {12, 9, '2'}, {12, 14, '|'}, {12, 19, '3'},
  };
  open(std::string(kPlain) + "pf pe fmt=1 left=1440 : text<eod>\n", 3, 10);
  w.wr_rulerRows = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftCol);
    cu.cu_leftCol = static_cast<int16_t>(c.leftCol);
    cu.cu_fmtRuler = 0;  // no tab markers: the scale alone
    cu.cu_fmtLeft = 8640;
    cu.cu_fmtRight = 9360;
    cu.cu_fmtIndent = 0;
    wpDrawRuler(0);
    EXPECT_EQ(cells(2, w.wr_left - 1 + c.cell, 1)[0], c.expected) << ascii(row(2));
  }
  cu.cu_leftCol = 0;
  wpDrawRuler(0);
  EXPECT_EQ(cells(2, w.wr_left, 21), "0....|....1....|....2");
  EXPECT_EQ(wpRulerStale, 0);
}

TEST_F(Display, RulerEndsAtColumn720AndShowsMarkers) {
  open(std::string(kPlain) + "pf pe fmt=1 left=1440 : text<eod>\n", 3, 10, 1, 78);
  w.wr_rulerRows = 1;
  scrPutString("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0x70, 2, 1);
  cu.cu_leftCol = 700;
  cu.cu_fmtRuler = 0;
  wpDrawRuler(0);
  // Columns 700..720 hold the scale (720 is the digit 2 of inch 72), the rest is cleared.
  EXPECT_EQ(cells(2, 1, 21), "0....|....1....|....2");
  EXPECT_EQ(cells(2, 22, 57), std::string(57, ' '));

  // Margins, a tab stop and the first-line indent on it: the upper-case marker.
  cu.cu_leftCol = 0;
  cu.cu_fmtRuler = 1;  // a stop at 2 inches
  cu.cu_fmtLeft = 1440;
  cu.cu_fmtRight = 10080;
  cu.cu_fmtIndent = 1440;
  wpDrawRuler(0);
  EXPECT_EQ(cells(2, 11, 1), "[");
  EXPECT_EQ(cells(2, 71, 1), "]");
  EXPECT_EQ(cells(2, 21, 1), "V");
  cu.cu_fmtIndent = 720;  // off the stop: the plain marker
  wpDrawRuler(0);
  EXPECT_EQ(cells(2, 16, 1), "v");
}

// ---- rows ------------------------------------------------------------------------------------

TEST_F(Display, LinesTakeRowsByTheirSpacingAndBreaksByTheSwitch) {
  const std::string doc =
      "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
      "format 2: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=4\n"
      "format 3: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=3\n"
      "ruler 1: 1@2880\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=2 left=1440 : four<eol>\n"
      "pf pe fmt=3 left=1440 : three<eol>\n"
      "pf pe fmt=1 left=1440 : two<eol>\n"
      "soft : <page 1 1 0 2 1>\n"
      "pf pe fmt=1 left=1440 : b<eol>\n"
      "hard : <page 1 1 0 3 1>\n"
      "pf pe fmt=1 left=1440 : c<eol>\n"
      "hard : <page 1 2 4 4 1>\n"
      "pf pe fmt=1 left=1440 : end<eod>\n";
  open(doc, 3, 20);
  wpRedisplayFull();
  const std::string left(10, ' ');
  EXPECT_EQ(ascii(row(3)).substr(1), left + "four");
  EXPECT_EQ(ascii(row(4)), "");
  EXPECT_EQ(ascii(row(5)).substr(1), left + "three");
  EXPECT_EQ(ascii(row(6)), "");
  EXPECT_EQ(ascii(row(7)).substr(1), left + "two");
  EXPECT_EQ(row(8).substr(1), std::u32string(60, U'─'));
  EXPECT_EQ(ascii(row(9)).substr(1), left + "b");
  EXPECT_EQ(row(10).substr(1), std::u32string(60, U'▬'));
  EXPECT_EQ(row(12).substr(1), std::u32string(60, U'═'));
  EXPECT_EQ(row(13).substr(1), U"          end♦");
  EXPECT_EQ(ascii(row(14)), "");

  // Without the switch a break takes no row.
  wpShowPageBreaks = 0;
  wpCursorDocStart();
  wpRedisplayFull();
  EXPECT_EQ(ascii(row(8)).substr(1), left + "b");
  EXPECT_EQ(ascii(row(9)).substr(1), left + "c");
  EXPECT_EQ(ascii(row(10)).substr(1, 13), left + "end");
}

TEST_F(Display, RepaintKeepsCursorSelectionAndWindow) {
  open(std::string(kPlain) +
           "pf pe fmt=1 left=1440 : one<eol>\n"
           "pf pe fmt=1 left=1440 : two<eol>\n"
           "pf pe fmt=1 left=1440 : three<eod>\n",
       3, 12);
  wpCursorDown();
  wpCursorNextChar();
  wpSel.sl_start = wpTestLine(d, 1);
  wpSel.sl_end = wpTestLine(d, 2);
  wpSel.sl_startCol = 11;
  wpSel.sl_endCol = 12;
  for (int r = 3; r <= 12; ++r) scrPutString("stale stale stale stale stale stale stale stale stale stale", 0x70, r, 2);
  struct Case {
    const char* what;
    void (*paint)();
  } cases[] = {
      {"full", wpRedisplayFull},
      {"lines", wpRedisplayLines},
      {"area", [] { wpRedisplayArea(3, 12, 2, 61, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WpCursor before = cu;
    const WpWinRec win = w;
    const WpSelection sel = wpSel;
    const uint16_t masks[2] = {wpHideFlags, wpHideKinds};
    wpCtx.cx_rowShift = 3;
    c.paint();
    EXPECT_EQ(cu.cu_line, before.cu_line);
    EXPECT_EQ(cu.cu_pos, before.cu_pos);
    EXPECT_EQ(cu.cu_row, before.cu_row);
    EXPECT_EQ(cu.cu_col, before.cu_col);
    EXPECT_EQ(std::memcmp(&win, &w, sizeof win), 0);
    EXPECT_EQ(std::memcmp(&sel, &wpSel, sizeof sel), 0);
    EXPECT_EQ(wpHideFlags, masks[0]);
    EXPECT_EQ(wpHideKinds, masks[1]);
    EXPECT_EQ(wpCtx.cx_rowShift, 0);
    EXPECT_EQ(ascii(row(4)).substr(1), std::string(10, ' ') + "two");
    for (int r = 6; r <= 12; ++r) EXPECT_EQ(ascii(row(r)), "") << r;
  }

  // A narrower rectangle: only its cells change.
  const std::string stale = "stale stale stale stale stale stale stale stale stale stale";
  for (int r = 3; r <= 12; ++r) scrPutString(stale.c_str(), 0x70, r, 2);
  wpRedisplayArea(4, 5, 12, 14, 1);
  std::string two = " " + stale, three = " " + stale;
  two.replace(11, 3, "two");
  three.replace(11, 3, "thr");
  EXPECT_EQ(ascii(row(3)), " " + stale);
  EXPECT_EQ(ascii(row(4)), two);
  EXPECT_EQ(ascii(row(5)), three);
  EXPECT_EQ(ascii(row(6)), " " + stale);
}

// ---- the frame ---------------------------------------------------------------------------------

TEST_F(Display, FrameTitleAndScrollBars) {
  open(std::string(kPlain) + "pf pe fmt=1 left=1440 : one<eol>\npf pe fmt=1 left=1440 : two<eod>\n", 4, 12);
  w.wr_frame = 1;
  w.wr_rulerRows = 1;
  cu.cu_lineCount = 2;
  wpRedisplay(1, 1);
  // Box from row top - 1 - ruler rows, column left - 1, to bottom + 1, right + 1.
  EXPECT_EQ(at(2, 1), U'╔');
  EXPECT_EQ(at(2, 62), U'╗');
  EXPECT_EQ(at(13, 1), U'╚');
  EXPECT_EQ(cells(2, 3, 10), " Window 1 ");
  auto* v = static_cast<GioScrollBar*>(w.wr_vScroll);
  auto* h = static_cast<GioScrollBar*>(w.wr_hScroll);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(v->maximum, 2);
  EXPECT_EQ(h->position, 3);
  EXPECT_EQ(h->maximum, 255);
  EXPECT_EQ(v->height / gioCurrent->cellheight, 9);

  // Inactive: single lines; a window of another document keeps no bars.
  wpPaintFrame(1);
  EXPECT_EQ(at(2, 1), U'┌');
  sbFree(v);
  sbFree(h);
  w.wr_hScroll = w.wr_vScroll = nullptr;
  WpDocRec* other = build(std::string(kPlain) + "pf pe fmt=1 left=1440 : x<eod>\n");
  w.wr_doc = other;
  wpRedisplay(1, 1);
  EXPECT_EQ(at(2, 1), U'╔');
  EXPECT_EQ(w.wr_vScroll, nullptr);
  EXPECT_EQ(w.wr_hScroll, nullptr);
}

// ---- layout ------------------------------------------------------------------------------------

TEST_F(Display, LayoutCells) {
  open(std::string(kPlain) +
           "pf fmt=1 left=1440 right=10080 : ab<tab>c<tab>d<blank><blank><eol>\n"
           "pf pe fmt=1 left=1440 : a<hide>h<unhide><keepon 204><tocon 1><idxend>b<eod>\n"
           "pf pe fmt=1 left=1440 font=32 : x<mark 2 7 0 1 0 5 0>y<eod>\n",
       3, 12);
  // One stop at 2 inches (column 20): the first tab pads to it, the second
  // finds none and takes one cell.
  wpBuildLine(wpTestLine(d, 1), 0, 59);
  const std::string line1(reinterpret_cast<const char*>(wpLineChars));
  EXPECT_EQ(line1, std::string(10, ' ') + "ab" + std::string(8, ' ') + "c d   ");
  // Trailing blanks of a line that does not end its paragraph: the base attribute.
  const size_t end = line1.size();
  for (size_t i = end - 3; i < end; ++i) EXPECT_EQ(wpLineAttrs[i], wpBaseAttr) << i;

  struct Case {
    uint16_t view;
    const char* shown;
  } cases[] = {
      {0, "ahb"},
      {WP_VIEW_HIDDEN | WP_VIEW_KEEP | WP_VIEW_TOC | WP_VIEW_INDEX, "a?h????b"},
  };
  for (const Case& c : cases) {
    wpCtx.cx_view = c.view;
    wpBuildLine(wpTestLine(d, 2), 10, 59);
    std::string got(reinterpret_cast<const char*>(wpLineChars));
    for (char& ch : got)
      if (static_cast<unsigned char>(ch) < ' ' || static_cast<unsigned char>(ch) > 126) ch = '?';
    EXPECT_EQ(got.substr(0, std::strlen(c.shown)), c.shown) << c.view;
  }
  wpCtx.cx_view = 0;

  // The footnote number in the footnote font, keeping the style bits 0x60 of the font around it.
  d->dc_noteFont = 3;
  wpBuildLine(wpTestLine(d, 3), 10, 59);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wpLineChars)).substr(0, 3), "x7y");
  EXPECT_EQ(wpLineAttrs[0], 32);
  EXPECT_EQ(wpLineAttrs[1], 3 | 32);
  EXPECT_EQ(wpLineAttrs[2], 32);
}

TEST_F(Display, GraphicBoxShowsItsNameHalfWayDown) {
  open(std::string(kPlain) +
           "pf pe fmt=1 left=1440 : before<eol>\n"
           "gright fmt=1 : <mark 253 1 0 3 0>ab<eol>\n"
           "gright fmt=1 : <mark 253 1 0 1 0>ab<eol>\n"
           "pf pe fmt=1 left=1440 : after<eod>\n",
       3, 12);
  WpGraphRec g{};
  g.gr_number = 1;
  g.gr_height = 6;
  g.gr_graphLeft = 1440;   // column 10
  g.gr_graphRight = 4320;  // 20 columns wide
  std::snprintf(g.gr_file, sizeof g.gr_file, "pic.cgm");
  d->dc_graphs = &g;
  const std::string fill(1, static_cast<char>(scrGraphChars[WP_SYM_FILL]));
  auto fills = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += fill;
    return s;
  };
  wpBuildLine(wpTestLine(d, 2), 0, 59);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wpLineChars)),
            "ab" + std::string(8, ' ') + fills(5) + " pic.cgm " + fills(6));
  wpBuildLine(wpTestLine(d, 3), 0, 59);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wpLineChars)), "ab" + std::string(8, ' ') + fills(20));
  d->dc_graphs = nullptr;
}

TEST_F(Display, BlockHighlight) {
  open(std::string(kPlain) +
           "block pf fmt=1 left=1440 : abcdefghij<eol>\n"
           "block fmt=1 left=1440 : abcd<eol>\n"
           "block pe fmt=1 left=1440 : abcdefghij<eod>\n",
       3, 12);
  wpSel.sl_start = wpTestLine(d, 1);
  wpSel.sl_end = wpTestLine(d, 3);
  struct Case {
    int kind, startCol, endCol;
    std::vector<int> rows[3];
  } cases[] = {
      // A column block: the same columns on every line, whatever its text.
      {WP_SEL_COLUMN, 12, 8, {span(8, 12), span(8, 12), span(8, 12)}},
      // A stream: from the start column, whole middle lines, up to the end column.
      {WP_SEL_CHAR, 14, 16, {span(14, 20), span(10, 14), span(10, 15)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    wpSelKind = static_cast<int16_t>(c.kind);
    wpSel.sl_startCol = static_cast<int16_t>(c.startCol);
    wpSel.sl_endCol = static_cast<int16_t>(c.endCol);
    hookRuns();
    wpRedisplayFull();
    scrHookText = nullptr;
    scrHookActive = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(highlighted(3 + i), c.rows[i]) << i;
  }
  wpSelKind = WP_SEL_CHAR;
}

// ---- the footnote area ---------------------------------------------------------------------

TEST_F(Display, FootnoteAreaShowsTheNotesInView) {
  open(std::string(kPlain) +
           "pf pe note fmt=1 left=1440 : a<mark 2 1 0 3 0 1 0><eol>\n"
           "pf pe fmt=1 left=1440 : b<eol>\n"
           "pf pe fmt=1 left=1440 : c<eol>\n"
           "pf pe fmt=1 left=1440 : d<eod>\n",
       3, 5);
  w.wr_noteTop = 8;
  w.wr_noteBottom = 9;
  auto* note = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
  static const char texts[] = "first\0second\0third";
  note->nr_texts = static_cast<char*>(wpAlloc(sizeof texts));
  std::memcpy(note->nr_texts, texts, sizeof texts);
  note->nr_count = 3;
  ASSERT_EQ(wpNoteAdd(note, d), 1);
  wpRedisplayFull();
  EXPECT_EQ(ascii(row(7)), " Notes" + std::string(55, '-'));
  EXPECT_EQ(ascii(row(8)), "    1first");
  EXPECT_EQ(ascii(row(9)), "    second");

  // Repainted with the same notes in view: the area is left as it is.
  scrPutString("kept", 0x70, 9, 40);
  wpRedisplayFull();
  EXPECT_EQ(cells(9, 40, 4), "kept");

  // Scrolled so that the reference leaves the window: its note goes.
  wpCursorDown();
  cu.cu_row = w.wr_top;
  wpRedisplayFull();
  EXPECT_EQ(ascii(row(8)), "");
  EXPECT_EQ(ascii(row(9)), "");
  EXPECT_EQ(ascii(row(3)).substr(1), std::string(10, ' ') + "b");
}
