// Worksheet printing over the recording printer driver: the page print's
// requests and positions, the paper negotiation's answers, the formula
// listing's layout, the print settings, and the shapes (commands, how they
// follow cells, the status letters and their printing).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../print/prrec_support.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "print/base/fontid.h"
#include "lang/commands/cmd.h"
#include "print/base/fontmatch.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/print/ssprint.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "widgets/optlist.h"
#include "ws_support.h"

namespace {

std::vector<uint8_t> spText(const std::string& t) {
  std::vector<uint8_t> p{CP_TEXT};
  p.insert(p.end(), t.begin(), t.end());
  p.push_back(0);
  return p;
}

// The print command's parameters: flag, range (unless the used area),
// option byte (page print), copies byte and count, destination byte.
std::vector<uint8_t> spParams(int flag, const std::string& range, int copiesByte = 0, int copies = 1, int dest = 1) {
  std::vector<uint8_t> p{static_cast<uint8_t>(flag)};
  if (!(flag & 4)) {
    std::vector<uint8_t> r = spText(range);
    p.insert(p.end(), r.begin(), r.end());
  }
  if ((flag & 3) == 1) p.push_back(0);
  if ((flag & 3) != 0) {
    p.push_back(static_cast<uint8_t>(copiesByte));
    if (copiesByte == 0) p.push_back(static_cast<uint8_t>(CP_SMALL + copies));
  }
  p.push_back(static_cast<uint8_t>(dest));
  p.push_back(0);
  p.push_back(0);
  return p;
}

bool spStarts(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

}  // namespace

class SsPrint : public WsFileTest {
 protected:
  PrRecorder* rec = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WsFileTest::SetUp());
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    paperNamesLoad();
    prJobReset();
    rec = new PrRecorder(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
    ASSERT_EQ(prGenericDesc(), 1);
    rec->bind();
    superPrint.jobOpen = prJobOpen;
    superPrint.jobClose = prJobClose;
    superPrint.getInfo = prGetInfo;
    superPrint.fontFind = prFontFind;
    superPrint.fontRelease = prFontRelease;
    shapeCallsInstall();
    SheetRec* s = ssCurSheet;
    const int16_t print[10] = {1, 0, 1, 1, 0, 0, 360, 360, 360, 360};
    std::memcpy(s->printSet, print, sizeof print);
    const int16_t paper[4] = {0, 4, 1, 0};  // a tray and letter paper
    std::memcpy(s->paperSet, paper, sizeof paper);
  }
  void TearDown() override {
    delete rec;
    prDescFree(0);
    prJobReset();
    prCurFont = nullptr;
    prHeadState = PrHeadState{};
    paperReset();
    ssShapeCallsReset();
    superPrintReset();
    WsFileTest::TearDown();
  }
  std::vector<uint8_t> stream;
  int print(std::vector<uint8_t> p) {
    stream = std::move(p);
    cmdCursor = stream.data();
    return ssPrintCommand();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const std::string& s : rec->carried())
      if (spStarts(s, "text")) out.push_back(s);
    return out;
  }
  std::vector<std::string> frame() const {
    std::vector<std::string> out;
    for (const std::string& s : rec->carried())
      if (!spStarts(s, "text")) out.push_back(s);
    return out;
  }
  int count(const char* head) const {
    int n = 0;
    for (const std::string& s : rec->carried()) n += spStarts(s, head);
    return n;
  }
  void fill(int rows, int cols) {
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) label(r, c, ("r" + std::to_string(r) + "c" + std::to_string(c)).c_str());
  }
};

TEST_F(SsPrint, ThreeColumnsOpenLoadFourFontsAndPlaceEveryLine) {
  fill(3, 3);
  ASSERT_EQ(print(spParams(1, "R1:3C1:3")), 1);
  std::vector<std::string> f = frame();
  ASSERT_GE(f.size(), 8u);
  EXPECT_EQ(f[0], "open");
  EXPECT_TRUE(spStarts(f[1], "font slot=0"));
  EXPECT_TRUE(spStarts(f[2], "paper") && f[2].find("orient=3") != std::string::npos) << f[2];
  EXPECT_EQ(f[3], "font slot=1 size=120 flags=" + std::to_string(1 | 0x120));
  EXPECT_TRUE(spStarts(f[4], "font slot=2 size=120")) << f[4];
  // The generic printer has no underlined fonts: the last two styles print
  // in the regular font and are not loaded.
  EXPECT_EQ(std::vector<int16_t>(ssPrintJob.fontSlot, ssPrintJob.fontSlot + 4), (std::vector<int16_t>{1, 2, 1, 1}));
  EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.end()), (std::vector<std::string>{"page", "end page", "close"}));
  // The column-letter line, then three rows, each a line below the other.
  const SsPrintJob& j = ssPrintJob;
  std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 4u);
  const int x = (360 * j.horzRes + 360) / 720;
  for (int line = 0; line < 4; ++line) {
    const int y = (360 * j.vertRes + 360) / 720 + ssPrintJob.lineStartY - (360 * j.vertRes + 360) / 720 +
                  line * j.vertRes / 6;
    EXPECT_NE(t[static_cast<size_t>(line)].find(" y=" + std::to_string(y) + " "), std::string::npos) << t[line];
  }
  EXPECT_NE(t[1].find("\"r1c1"), std::string::npos) << t[1];
  EXPECT_NE(t[3].find("r3c3\""), std::string::npos) << t[3];
  EXPECT_EQ(j.lineStartX, x);
}

TEST_F(SsPrint, BandsPagesCopiesAndRefusals) {
  fill(2, 2);
  // A first column wider than the line: nothing begins.
  ASSERT_EQ(ssColWidthsSet(std::vector<int16_t>{0, 200}.data(), 1), 1);
  print(spParams(1, "R1:2C1:2"));
  EXPECT_EQ(errors.back(), SSP_MSG_TOO_WIDE);
  EXPECT_EQ(count("page"), 0);
  EXPECT_EQ(count("close"), 1);
  ASSERT_EQ(ssColWidthsSet(std::vector<int16_t>{0, 9}.data(), 1), 1);
  // Copies 0 print once; two copies print twice.
  rec->calls.clear();
  print(spParams(1, "R1:2C1:2", 0, 0));
  EXPECT_EQ(count("page"), 1);
  rec->calls.clear();
  print(spParams(1, "R1:2C1:2", 0, 2));
  EXPECT_EQ(count("page"), 2);
  // A copies byte other than 0 is stored as 47 and the stored command prints once.
  rec->calls.clear();
  std::vector<uint8_t> p = spParams(1, "R1:2C1:2", 5);
  print(p);
  const size_t at = 1 + spText("R1:2C1:2").size() + 1;
  EXPECT_EQ(stream[at], 47);
  std::vector<uint8_t> again = stream;
  rec->calls.clear();
  print(again);
  EXPECT_EQ(count("page"), 1);
  EXPECT_EQ(stream[at], 47);
  // The used area fills the page width; an explicit range stops at its end.
  rec->calls.clear();
  print(spParams(5, ""));
  std::vector<std::string> t = texts();
  ASSERT_FALSE(t.empty());
  std::string heads = t[0];
  EXPECT_NE(heads.find(" 3 "), std::string::npos) << heads;  // columns past the last used one
  rec->calls.clear();
  print(spParams(1, "R1:2C1:2"));
  EXPECT_EQ(texts()[0].find(" 3 "), std::string::npos) << texts()[0];
}

TEST_F(SsPrint, ManyRowsGoOnPagesWithTheHeadingOnEach) {
  fill(120, 3);
  print(spParams(1, "R1:120C1:3"));
  const int pages = count("page");
  const int perPage = ssPrintJob.linesPerPage - 1;
  EXPECT_EQ(pages, (120 + perPage - 1) / perPage);
  // Each page starts with the heading line at the first line's position.
  int headings = 0;
  for (const std::string& s : texts())
    if (s.find(" y=" + std::to_string(ssPrintJob.lineStartY) + " ") != std::string::npos) ++headings;
  EXPECT_EQ(headings, pages);
}

TEST_F(SsPrint, PaperAnswers) {
  struct Case {
    int first, second;  // the printer's answers to the first and the portrait request
    int16_t rotateIn;
    std::vector<int> replies;
    int result;
    int16_t rotateOut;
    int error;
    int questions;
  };
  const Case cases[] = {
      {-3, 0, 1, {}, 1, 1, 0, 0},                      // turned text stands in for landscape
      {-3, 0, 0, {1}, 1, 0, 0, 1},                     // asked, and printed upright
      {-3, 0, 0, {2}, 0, 0, 0, 1},                     // asked, and refused
      {-3, -3, 1, {}, 0, 0, SSP_MSG_PAPER_FAILED, 0},  // no end of asking again
      {4, 0, 0, {1}, 1, 0, 0, 1},                      // the paper confirmed
      {4, 0, 0, {2}, 0, 0, 0, 1},
      {-7, 0, 0, {}, 0, 0, SSP_MSG_PAPER_FAILED, 0},
      {-1, 0, 0, {}, 0, 0, 0, 0},                      // stopped: nothing shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    rec->clear();
    rec->answer(PRQ_PAPER, c.first, 1);
    rec->answer(PRQ_PAPER, c.second, 1);
    errors.clear();
    asked.clear();
    replies = c.replies;
    PaperRec p{};
    p.pp_bin = 4;
    p.pp_size = 1;
    p.pp_orient = PAPER_LANDSCAPE;
    prPaperToDots(&p);
    ASSERT_GE(prJobOpen(nullptr), 0);
    int16_t rotate = c.rotateIn;
    EXPECT_EQ(ssPrintPaper(&rotate, &p), c.result);
    prJobClose();
    EXPECT_EQ(rotate, c.rotateOut);
    EXPECT_EQ(errors.empty() ? 0 : errors.back(), c.error);
    EXPECT_EQ(static_cast<int>(asked.size()), c.questions);
    if (c.first == 4) {
      EXPECT_EQ(asked[0].rfind(std::to_string(SSP_MSG_CONFIRM_PAPER), 0), 0u) << asked[0];
    }
    if (c.first == -3 && c.questions) {
      EXPECT_EQ(asked[0].rfind(std::to_string(SSP_MSG_TURN), 0), 0u);
    }
  }
}

TEST_F(SsPrint, APortraitOnlyPrinterTurnsTheText) {
  fill(2, 1);
  ssCurSheet->paperSet[SSP_LANDSCAPE] = 1;
  rec->answer(PRQ_PAPER, -3, 1);
  print(spParams(1, "R1:2C1"));
  EXPECT_EQ(ssPrintJob.softRotate, 1);
  const std::vector<std::string> all = rec->all();
  ASSERT_GE(all.size(), 4u);
  EXPECT_NE(all[2].find("orient=4"), std::string::npos) << all[2];
  EXPECT_NE(all[3].find("orient=3"), std::string::npos) << all[3];
  // The generic printer has no turned font: the job ends closed.
  EXPECT_EQ(errors.back(), SSP_MSG_FONTS);
  EXPECT_EQ(all.back(), "close");
  EXPECT_EQ(count("page"), 0);
}

TEST_F(SsPrint, FormulaListingLayout) {
  number(1, 1, 2);
  formula(2, 1, "R1C1+1");
  formula(2, 3, "R1C1*2");
  print(spParams(0, "R1:2C1:3"));
  std::vector<std::string> lines;
  for (const std::string& s : texts()) {
    size_t q = s.find('"');
    lines.push_back(s.substr(q + 1, s.size() - q - 2));
  }
  ASSERT_GE(lines.size(), 4u);
  // The heading lines, then one line a formula: the row only on the first
  // (leading blanks are not sent: the run starts further right).
  const std::vector<std::string> t = texts();
  const int cw = ssPrintJob.charWidth, x0 = ssPrintJob.lineStartX;
  EXPECT_EQ(lines[lines.size() - 2], "2     1    R1C1+1");
  EXPECT_NE(t[t.size() - 2].find("x=" + std::to_string(x0 + 3 * cw) + " "), std::string::npos) << t[t.size() - 2];
  EXPECT_EQ(lines.back(), "3    R1C1*2");
  EXPECT_NE(t.back().find("x=" + std::to_string(x0 + 9 * cw) + " "), std::string::npos) << t.back();
  // Hidden formulas: message 2059 and no job.
  rec->calls.clear();
  ssCurSheet->formulasSealed = 1;
  print(spParams(0, "R1:2C1:3"));
  EXPECT_EQ(errors.back(), SSP_MSG_SEALED);
  EXPECT_EQ(count("open"), 0);
}

TEST_F(SsPrint, LongFormulasContinueAndBreakAtTheTilde) {
  std::string longText = "1";
  for (int i = 0; i < 60; ++i) longText += "+1";
  formula(1, 1, longText.c_str());
  print(spParams(0, "R1C1"));
  std::vector<std::string> t = texts();
  ASSERT_GE(t.size(), 4u);
  // Lines after the first start at the 19-blank prefix's end.
  const int cw = ssPrintJob.charWidth, x0 = ssPrintJob.lineStartX;
  bool continued = false;
  for (size_t i = 3; i < t.size(); ++i)
    if (t[i].find("x=" + std::to_string(x0 + 19 * cw) + " ") != std::string::npos) continued = true;
  EXPECT_TRUE(continued);
}

// ---- Print settings ------------------------------------------------------------

namespace {

struct SpList {
  OptRec* head = nullptr;
  OptRec* add(int key, int value, const char* text) {
    OptRec* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
    r->opt_key = static_cast<uint16_t>(key);
    r->opt_value = static_cast<int16_t>(value);
    if (text) {
      r->opt_text = static_cast<char*>(memAlloc(std::strlen(text) + 1));
      std::strcpy(r->opt_text, text);
    }
    r->opt_type = text ? 'p' : 'm';
    if (!head) {
      head = r;
    } else {
      OptRec* t = head;
      while (t->opt_next) t = t->opt_next;
      t->opt_next = r;
      r->opt_prev = t;
    }
    return r;
  }
};

}  // namespace

TEST_F(SsPrint, SettingsStoreMarginsWithTheDecimalComma) {
  const char saved = fmtPrefs.decimalSep;
  fmtPrefs.decimalSep = ',';
  SpList l;
  l.add(0, 0, "title");
  l.add(14, 2, nullptr);
  l.add(17, 2, nullptr);
  l.add(18, 0, "0,5");
  l.add(19, 0, " 1,25");
  l.add(22, 2, nullptr);
  l.add(23, 1, nullptr);
  ASSERT_EQ(ssPrintSettingsApply(0, l.head, nullptr), 1);
  fmtPrefs.decimalSep = saved;
  SheetRec* s = ssCurSheet;
  EXPECT_EQ(s->printSet[SSP_TOP], 360);
  EXPECT_EQ(s->printSet[SSP_BOTTOM], 900);
  EXPECT_EQ(s->printSet[SSP_LEFT], 0);  // absent keys store 0
  EXPECT_EQ(s->printSet[SSP_LINE_SPACING], 2);
  EXPECT_EQ(s->paperSet[SSP_LANDSCAPE], 1);
  EXPECT_EQ(s->printSet[SSP_COL_HEADINGS], 0);
  EXPECT_EQ(s->printSet[SSP_ROW_HEADINGS], 1);
  // Mode 9 stores into the defaults.
  SpList d;
  d.add(0, 0, "title");
  d.add(20, 0, "1");
  ASSERT_EQ(ssPrintSettingsApply(9, d.head, nullptr), 1);
  EXPECT_EQ(ssDefaults.printSet[SSP_LEFT], 720);
  EXPECT_EQ(s->printSet[SSP_BOTTOM], 900);
}

// ---- Shapes --------------------------------------------------------------------

namespace {

int spShapes(SheetRec* s) {
  int n = 0;
  for (ShapeRec* h = s->shapes; h; h = h->next) ++n;
  return n;
}

}  // namespace

TEST_F(SsPrint, ShapeCommandsAddAndRemove) {
  SheetRec* s = ssCurSheet;
  auto lines = [](int option, const std::string& range) {
    std::vector<uint8_t> p = spText(range);
    cmdCursor = nullptr;
    std::vector<uint8_t> buf = p;
    buf.push_back(0);
    cmdCursor = buf.data();
    return shapeLineCommand(option);
  };
  EXPECT_EQ(lines(20, "R2:5C1:3"), 1);
  EXPECT_EQ(lines(20, "R2:5C1:3"), 1);
  EXPECT_EQ(spShapes(s), 2);
  EXPECT_EQ(s->shapes->lineKind, 2);
  EXPECT_EQ(s->shapes->lineMade, 2);
  EXPECT_EQ(lines(10, "R2:5C1:3"), 1);
  EXPECT_EQ(spShapes(s), 0);
  // A shaded shape keeps its shading when its lines go.
  ASSERT_NE(shapeAdd(s, 1, 2, 1, 2, 1, 2, 0), nullptr);
  EXPECT_EQ(lines(10, "r1:2c1:2"), 1);
  ASSERT_EQ(spShapes(s), 1);
  EXPECT_EQ(s->shapes->lineKind, 0);
  EXPECT_EQ(s->shapes->shading, 2);
  // A bad range and an unknown option change nothing.
  EXPECT_EQ(lines(20, "nonsense"), 0);
  EXPECT_EQ(errors.back(), SSP_MSG_BAD_RANGE);
  EXPECT_EQ(lines(25, "R1C1"), 0);
  EXPECT_EQ(errors.back(), SSP_MSG_MENU_OPTION);
  EXPECT_EQ(spShapes(s), 1);
  // The range text of a shape reads back.
  char text[40];
  shapeRangeText(s->shapes, text, sizeof text);
  int r1, r2, c1, c2;
  ASSERT_EQ(shapeRangeParse(text, &r1, &r2, &c1, &c2), 1);
  EXPECT_EQ(std::vector<int>({r1, r2, c1, c2}), std::vector<int>({1, 2, 1, 2}));
}

namespace {

std::vector<int> spKeys;
int spKeySource(int wait) {
  if (!wait) return KEY_NONE;
  if (spKeys.empty()) return KEY_ESCAPE;
  int k = spKeys.front();
  spKeys.erase(spKeys.begin());
  return k;
}

}  // namespace

// The list editors: a range typed into an entry moves its shape when the
// list is kept with F10; a text that is not a range is refused; an emptied
// entry takes the lines (or the shading) away; Escape keeps everything.
TEST_F(SsPrint, ShapeListEditorsMoveAndRemoveShapes) {
  SheetRec* s = ssCurSheet;
  keyReset();
  int (*savedSource)(int) = keySource;
  keySource = spKeySource;
  enum : int { F3 = 317, F10 = 324, ENTER = 749, ESC = 763 };
  auto list = [&](int option, std::vector<int> keys) {
    spKeys = std::move(keys);
    errors.clear();
    cmdCursor = nullptr;
    return option == 81 ? shapeLineCommand(81) : shapeShadeCommand(98);
  };
  // No shapes: the lists say so.
  EXPECT_EQ(list(81, {}), 0);
  EXPECT_EQ(errors, std::vector<int>{SSP_MSG_NO_LINES});
  EXPECT_EQ(list(98, {}), 0);
  EXPECT_EQ(errors, std::vector<int>{SSP_MSG_NO_SHADES});
  ShapeRec* both = shapeAdd(s, 1, 2, 1, 2, 2, 1, 1);   // outline over a light shading
  ShapeRec* outline = shapeAdd(s, 2, 5, 1, 3, 2, 0, 0);
  ASSERT_TRUE(both && outline);
  // The line list: the first entry is the newest shape (list order).
  ASSERT_EQ(list(81, {'r', '3', ':', '4', 'c', '2', ENTER, F10}), 1);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(std::vector<int>({outline->firstRow, outline->lastRow, outline->firstCol, outline->lastCol}),
            std::vector<int>({3, 4, 2, 2}));
  EXPECT_EQ(std::vector<int>({both->firstRow, both->lastRow}), std::vector<int>({1, 2}));
  // Not a range: refused at F10, and the entry stays open for a range.
  ASSERT_EQ(list(81, {'z', 'z', ENTER, F10, 'r', '4', 'c', '3', ENTER, F10}), 1);
  EXPECT_EQ(errors, std::vector<int>{SSP_MSG_BAD_RANGE});
  EXPECT_EQ(std::vector<int>({outline->firstRow, outline->lastRow, outline->firstCol, outline->lastCol}),
            std::vector<int>({4, 4, 3, 3}));
  // Escape keeps everything, the changed flag too.
  s->changed = 0;
  ASSERT_EQ(list(81, {ESC}), 1);
  EXPECT_EQ(outline->firstRow, 4);
  EXPECT_EQ(s->changed, 0);
  // Emptied: the outline shape goes; the shaded one keeps its shading.
  ASSERT_EQ(list(81, {F3, 336, F3, F10}), 1);
  ASSERT_EQ(spShapes(s), 1);
  EXPECT_EQ(s->shapes, both);
  EXPECT_EQ(both->lineKind, 0);
  EXPECT_EQ(both->shading, 1);
  EXPECT_EQ(s->changed, 1);
  // The shading list moves the shaded shape; a shading without a name opens nothing.
  ASSERT_EQ(list(98, {'r', '7', 'c', '7', ENTER, F10}), 1);
  EXPECT_EQ(std::vector<int>({both->firstRow, both->lastRow, both->firstCol, both->lastCol}),
            std::vector<int>({7, 7, 7, 7}));
  both->shading = 9;
  EXPECT_EQ(list(98, {'r', '1', 'c', '1', ENTER, F10}), 0);
  EXPECT_EQ(both->firstRow, 7);  // the list never opened
  keyReset();
  keySource = savedSource;
}

TEST_F(SsPrint, ShapesFollowInsertedDeletedAndCopiedCells) {
  SheetRec* s = ssCurSheet;
  ShapeRec* a = shapeAdd(s, 1, 1, 3, 5, 2, 0, 0);
  ShapeRec* b = shapeAdd(s, 2, 2, 2, 5, 2, 0, 0);
  shapeInsert(s, 0, 0, 2, 1, 3, SS_ROWS, 4);
  EXPECT_EQ(std::vector<int>({a->firstCol, a->lastCol, b->firstCol, b->lastCol}), std::vector<int>({5, 7, 2, 7}));
  shapeRemoveAll(s);
  shapeAdd(s, 1, 3, 3, 4, 2, 0, 0);
  shapeDelete(s, 0, 0, 2, 1, 3, SS_ROWS, 4);
  EXPECT_EQ(spShapes(s), 0);
  // Growth is capped at the sheet's end.
  ShapeRec* c = shapeAdd(s, 9990, 9998, 990, 998, 1, 0, 0);
  shapeInsert(s, 1, 5, 5, 9990, 990, 9991, 991);
  EXPECT_EQ(c->lastRow, SS_ROWS);
  EXPECT_EQ(c->lastCol, SS_COLS);
  shapeRemoveAll(s);
  // Copying a block that its outline equals copies the outline; a part does not.
  shapeAdd(s, 1, 2, 1, 2, 2, 0, 0);
  shapeCopy(s, 0, 0, 1, 1, 2, 2, 10, 10, 11, 11);
  ASSERT_EQ(spShapes(s), 2);
  EXPECT_EQ(std::vector<int>({s->shapes->firstRow, s->shapes->lastRow, s->shapes->lineKind}),
            std::vector<int>({10, 11, 2}));
  shapeCopy(s, 0, 0, 1, 1, 1, 1, 20, 20, 20, 20);
  EXPECT_EQ(spShapes(s), 2);
}

TEST_F(SsPrint, ShapePrintingLinesAndBoxes) {
  SheetRec* s = ssCurSheet;
  auto run = [&](int kind, int shading) {
    shapeRemoveAll(s);
    shapeAdd(s, 1, 2, 1, 3, kind, shading, 1);
    rec->calls.clear();
    ssPrintShapes(0, 0, 30, 300, 300, 100, 99, 100, 99, 1, 2, 1, 3);
    return rec->all();
  };
  auto countOf = [](const std::vector<std::string>& v, const char* head) {
    int n = 0;
    for (const std::string& x : v) n += spStarts(x, head);
    return n;
  };
  EXPECT_EQ(countOf(run(3, 0), "rule"), 3);
  std::vector<std::string> grid = run(1, 0);
  EXPECT_EQ(countOf(grid, "rule"), 4 + 3);
  std::vector<std::string> both = run(2, 4);
  ASSERT_FALSE(both.empty());
  EXPECT_TRUE(spStarts(both[0], "box")) << both[0];
  EXPECT_NE(both[0].find("fill=1 shade=4 depth=1"), std::string::npos) << both[0];
  EXPECT_EQ(countOf(both, "box"), 2);  // drawn in both passes
  EXPECT_TRUE(spStarts(both.back(), "rule"));
  errors.clear();
  EXPECT_EQ(countOf(run(7, 0), "rule"), 0);
  EXPECT_EQ(errors.back(), SSP_MSG_LINE_KIND);
  // An outline split over two blocks: its top on the first, its bottom on the second.
  shapeRemoveAll(s);
  shapeAdd(s, 1, 4, 1, 1, 2, 0, 0);
  rec->calls.clear();
  ssPrintShapes(0, 0, 30, 300, 300, 100, 99, 100, 99, 1, 2, 1, 1);
  std::vector<std::string> first = rec->all();
  rec->calls.clear();
  ssPrintShapes(0, 0, 30, 300, 300, 100, 99, 100, 99, 3, 4, 1, 1);
  std::vector<std::string> second = rec->all();
  EXPECT_EQ(countOf(first, "rule"), 3);   // top and the two sides
  EXPECT_EQ(countOf(second, "rule"), 3);  // bottom and the two sides
}

// ---- Printing in the cells' own fonts ------------------------------------------

TEST_F(SsPrint, DriverPrintRunsOnPadsAndKeepsRowHeights) {
  label(1, 1, "abcdefghijklmnopqrstuvwxyz0123");  // 30 characters in a 9-character column
  number(3, 1, 123456789012.0);
  ASSERT_EQ(ssColWidthsSet(std::vector<int16_t>{0, 9, 9, 9}.data(), 3), 1);
  std::vector<uint8_t> p{1};
  std::vector<uint8_t> r = spText("R1:3C1:2");
  p.insert(p.end(), r.begin(), r.end());
  p.insert(p.end(), {1, static_cast<uint8_t>(CP_SMALL + 2), 1, 0, 0});
  ASSERT_EQ(print(p), 1);
  std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 4u);  // two cells, two copies
  // The text runs over the empty second column but not past the band.
  EXPECT_NE(t[0].find("\"abcdefghijklmnopqr\""), std::string::npos) << t[0];
  // A number too long for its column at its natural width prints as the
  // window shows it there, rounded to the 9 characters (never asterisks).
  EXPECT_NE(t[1].find("\"1.235e+11\""), std::string::npos) << t[1];
  // Row 2 has no record and still takes its height: row 3's baseline is two rows down.
  int y1 = 0, y3 = 0;
  std::sscanf(t[0].c_str(), "text 7 x=%*d y=%d", &y1);
  std::sscanf(t[1].c_str(), "text 7 x=%*d y=%d", &y3);
  EXPECT_EQ(y3 - y1, 100);  // two rows of 12 points at 300 dots an inch
  EXPECT_EQ(t[2], t[0]);  // the second copy is the first again
  EXPECT_EQ(count("page"), 2);
  // Entry 0 loaded once a job, as id 1.
  EXPECT_EQ(count("font slot=1 "), 1);
}

namespace {

uint16_t spOptionsSeen;
// The font search as the job sees it: entry 1 comes back raised, entry 2
// lowered by its own shift; what the option word held is kept.
void* spFindShifted(PrFont* f, int depth, int* count) {
  spOptionsSeen = prFontOptions;
  void* found = prFontFind(f, depth, count);
  if (found && f->pf_slot == 2) f->pf_shift = 1;
  if (found && f->pf_slot == 3) {
    f->pf_shift = 2;
    f->pf_shift_size = 60;
  }
  return found;
}

}  // namespace

TEST_F(SsPrint, DriverPrintMovesRaisedAndLoweredTextAndOpensTheFontSearch) {
  SheetRec* s = ssCurSheet;
  label(1, 1, "a");
  label(1, 2, "b");
  label(1, 3, "c");
  for (int col : {2, 3}) {
    ssCellFetch(s, 1, col);
    ssFetchCell->kind = ssKindWithFont(ssFetchCell->kind, col - 1);
  }
  superPrint.fontFind = spFindShifted;
  prFontOptions = PR_OPT_NO_WIDTHS;
  spOptionsSeen = 0xFFFF;
  std::vector<uint8_t> p{1};
  std::vector<uint8_t> r = spText("R1C1:3");
  p.insert(p.end(), r.begin(), r.end());
  p.insert(p.end(), {1, static_cast<uint8_t>(CP_SMALL + 1), 1, 0, 0});
  ASSERT_EQ(print(p), 1);
  EXPECT_EQ(spOptionsSeen, 0);                  // every font may be found while the job runs
  EXPECT_EQ(prFontOptions, PR_OPT_NO_WIDTHS);  // and the word is back afterwards
  std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 3u);
  int y[3] = {};
  for (int i = 0; i < 3; ++i) std::sscanf(t[i].c_str(), "text 7 x=%*d y=%d", &y[i]);
  // Half-inch top margin, baseline 90/720 inch down a 12-point row, at 300
  // dots an inch: 188; raised a quarter of 12 points (30/720 inch) 175;
  // lowered by its own 60/720 inch 213.
  EXPECT_EQ(y[0], 188);
  EXPECT_EQ(y[1], 175);
  EXPECT_EQ(y[2], 213);
}

// ---- The fonts command -----------------------------------------------------------

namespace {

std::vector<uint8_t> spFontDesc(int option, const std::string& desc) {
  std::vector<uint8_t> p{static_cast<uint8_t>(option)};
  std::vector<uint8_t> t = spText(desc);
  p.insert(p.end(), t.begin(), t.end());
  p.push_back(0);
  p.push_back(0);
  return p;
}

}  // namespace

TEST_F(SsPrint, FontEntriesAreReusedTakenAndRefused) {
  SheetRec* s = ssCurSheet;
  auto font = [&](std::vector<uint8_t> p) {
    stream = std::move(p);
    cmdCursor = stream.data();
    return ssFontCommand();
  };
  for (int k = 1; k < SS_FONTS; ++k) memFree(&s->fonts[k]);
  if (!s->fonts[0]) s->fonts[0] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
  ASSERT_EQ(font(spFontDesc(0, "Roman 10pt")), 1);
  const int first = s->fontNo;
  EXPECT_GT(first, 0);
  ASSERT_EQ(font(spFontDesc(0, "Roman 10pt")), 1);
  EXPECT_EQ(s->fontNo, first);  // the same description: the same entry
  ASSERT_EQ(font(spFontDesc(0, "Roman 14pt")), 1);
  EXPECT_EQ(s->fontNo, first + 1);  // a new one: the first free entry
  EXPECT_EQ(ssKindFont(s->labelKind), first + 1);
  // All 64 in use: a new description falls back to entry 0.
  for (int k = 0; k < SS_FONTS; ++k)
    if (!s->fonts[k]) {
      s->fonts[k] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
      s->fonts[k]->style = static_cast<uint16_t>(k + 1000);
    }
  ASSERT_EQ(font(spFontDesc(0, "Roman 20pt")), 1);
  EXPECT_EQ(s->fontNo, 0);
  // Entry 64 and a bad description are refused; nothing changes.
  errors.clear();
  EXPECT_EQ(font({8, static_cast<uint8_t>(CP_SMALL + 64), 0, 0, 0}), 0);
  EXPECT_EQ(errors.back(), 2085);
  EXPECT_EQ(font(spFontDesc(0, "no such thing at all")), 0);
  EXPECT_EQ(errors.back(), 2163);
  EXPECT_EQ(s->fontNo, 0);
  // Deleting every unused entry keeps the used ones and entry 0.
  label(1, 1, "x");
  ssCellFetch(s, 1, 1);
  ssFetchCell->kind = ssKindWithFont(ssFetchCell->kind, 7);
  s->fontNo = 9;
  ASSERT_EQ(font({12, 0, 0, 0}), 1);
  int left = 0;
  for (int k = 0; k < SS_FONTS; ++k) left += s->fonts[k] != nullptr;
  EXPECT_EQ(left, 3);
  EXPECT_NE(s->fonts[0], nullptr);
  EXPECT_NE(s->fonts[7], nullptr);
  EXPECT_NE(s->fonts[9], nullptr);
}

TEST_F(SsPrint, FontStyleWords) {
  FontId f{};
  const char* italic = msgGetText(71, nullptr);
  ASSERT_NE(italic, nullptr);
  strCopyN(f.fi_name, italic, FID_NAME_MAX);
  f.fi_pitch = 100;
  f.fi_flags = 0x0C00;
  EXPECT_EQ(ssFontStyleWord(&f), 0x700);
  f.fi_pitch = 0;  // without a pitch word the weight and decoration bits count
  EXPECT_EQ(ssFontStyleWord(&f), 0x2700);
  FontId g{};
  g.fi_name[0] = 1;
  g.fi_flags = 0x0040;
  EXPECT_EQ(ssFontStyleWord(&g), 0x100);
  g.fi_pitchmode = 1;
  EXPECT_EQ(ssFontStyleWord(&g), 0x300);
}

// ---- Font prompts --------------------------------------------------------------

namespace {

// The picker's part: what it was asked, what it saw listed, what it answers.
struct SpPick {
  int type = -1, current = -1;
  std::vector<int> listed;
  std::vector<int> markable;
  int answer = -1;
  const char* edited = nullptr;     // the font left in the buffer
  std::vector<int> chosen;          // types 2: the marks it leaves
};
SpPick spPick;

int spFontPick(int type, int count, int current, const FontId* (*supplier)(int*), FontId* buffer, uint8_t* marks) {
  spPick.type = type;
  spPick.current = current;
  for (int n = 0; n < count;) {
    int k = n;
    if (!supplier(&k)) break;
    spPick.listed.push_back(k);
    if (marks && marks[k]) spPick.markable.push_back(k);
    n = k + 1;
  }
  if (spPick.edited) fidParse(spPick.edited, buffer);
  if (marks) {
    for (int k = 0; k < count; ++k) marks[k] = 0;
    for (int k : spPick.chosen) marks[k] = 1;
  }
  return spPick.answer;
}

}  // namespace

TEST_F(SsPrint, FontPromptsAnswerEntriesDescriptionsAndLists) {
  SheetRec* s = ssCurSheet;
  for (int k = 0; k < SS_FONTS; ++k) memFree(&s->fonts[k]);
  for (int k = 0; k < SS_FONTS; ++k) memFree(&ssDefaultFonts[k]);
  auto entry = [](SsFontEntry** table, int k, const char* text) {
    FontId f{};
    ASSERT_TRUE(fidParse(text, &f));
    table[k] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
    fidPack(&f, table[k]->fontId);
  };
  entry(s->fonts, 0, "Roman 10pt");
  entry(s->fonts, 2, "Roman 12pt");
  entry(s->fonts, 5, "Roman 14pt");
  entry(s->fonts, 6, "Roman 16pt");
  entry(ssDefaultFonts, 0, "Roman 10pt");
  entry(ssDefaultFonts, 3, "Roman 18pt");
  label(1, 1, "x");
  ssCellFetch(s, 1, 1);
  ssFetchCell->kind = ssKindWithFont(ssFetchCell->kind, 5);  // entry 5 in use
  s->fontNo = 0;
  ssFontShown = 2;
  ssCurRow = 1;
  ssCurCol = 1;
  superPrint.fontPick = spFontPick;
  FontId roman16{};
  ASSERT_TRUE(fidParse("Roman 16pt", &roman16));
  const std::string newFont = std::string("\"") + fidFormat(&roman16) + "\"";
  struct Case {
    int kind;
    int answer;
    const char* edited;
    std::vector<int> chosen;
    int type, current;
    std::vector<int> listed, markable;
    std::string reply;
    int result;
  } cases[] = {
      // One font: an entry's number, starting at the shown font (19: the cell's).
      {17, 5, nullptr, {}, 0, 2, {0, 2, 5, 6}, {}, "5", 1},
      {19, 2, nullptr, {}, 0, 5, {0, 2, 5, 6}, {}, "2", 1},
      // A font the worksheet does not have: its description, quoted.
      {17, 7, "Roman 16pt", {}, 0, 2, {0, 2, 5, 6}, {}, newFont, 1},
      {17, -1, nullptr, {}, 0, 2, {0, 2, 5, 6}, {}, "", 0},
      // An entry to define, then its font as kind 25's answer.
      {21, 9, "Roman 16pt", {}, 1, 2, {0, 2, 5, 6}, {}, "9", 1},
      {25, 0, nullptr, {}, -1, -1, {}, {}, fidFormat(&roman16), 1},
      {25, 0, nullptr, {}, -1, -1, {}, {}, "", 1},  // once only
      {27, 3, "Roman 16pt", {}, 1, 0, {0, 3}, {}, "3", 1},
      // Entries to delete: the unused ones of the worksheet, or defaults 1 to 63.
      {23, -2, nullptr, {2, 6}, 2, 0, {0, 2, 5, 6}, {2, 6}, " 2 6", 1},
      {29, -2, nullptr, {3}, 2, 1, {3}, {3}, " 3", 1},
      {23, -1, nullptr, {}, 2, 0, {0, 2, 5, 6}, {2, 6}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.answer);
    spPick = SpPick{};
    spPick.answer = c.answer;
    spPick.edited = c.edited;
    spPick.chosen = c.chosen;
    superReplyText()[0] = 0;
    EXPECT_EQ(ssFontPrompt(c.kind), c.result);
    EXPECT_EQ(spPick.type, c.type);
    EXPECT_EQ(spPick.current, c.current);
    EXPECT_EQ(spPick.listed, c.listed);
    EXPECT_EQ(spPick.markable, c.markable);
    if (c.result) {
      EXPECT_EQ(std::string(superReplyText()), c.reply);
    }
  }
  for (int k = 0; k < SS_FONTS; ++k) memFree(&ssDefaultFonts[k]);
}
