// Record printing over small real databases: the list form's captions,
// wrapped values and page breaks, the table form's header and column widths,
// the command's refusals, the paced screen box on a test clock, the form's
// picture through the recording printer driver (fonts, pages, boxes cut
// under fields, data only, the view put back), and boxes and lines as bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../common/test_clock.h"
#include "../../print/prrec_support.h"
#include "../views/view_support.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/views/dbfield.h"
#include "db/commands/dblist.h"
#include "db/commands/dbpace.h"
#include "db/commands/dbprint.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "print/printing.h"
#include "screen_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

namespace dbprint_test {

// ---- Boxes and lines as bars ------------------------------------------------

std::vector<PrRule> bars;
int barHook(int request, void* record) {
  if (request == PRQ_RULE) bars.push_back(*static_cast<PrRule*>(record));
  return 0;
}

struct Bar {
  unsigned x0, y0, x1, y1;
  bool operator==(const Bar&) const = default;
};
std::vector<Bar> barsSent() {
  std::vector<Bar> out;
  for (const PrRule& r : bars) {
    EXPECT_EQ(r.colour, 0);
    out.push_back({r.x0, r.y0, r.x1, r.y1});
  }
  return out;
}

class PrintBoxes : public ::testing::Test {
 protected:
  int (*saved)(int, void*) = nullptr;
  void SetUp() override {
    saved = moduleHooks.printer;
    moduleHooks.printer = barHook;
    bars.clear();
  }
  void TearDown() override { moduleHooks.printer = saved; }
};

// Pen widths 4 (vertical lines) and 2 (horizontal), no clip.
TEST_F(PrintBoxes, LinesAndBoxesBecomeBarsClippedAndThickened) {
  struct Case {
    const char* what;
    unsigned a, b, c, d, e, f, g, h, w, t;
    std::vector<Bar> want;
  };
  const Case cases[] = {
      // a = 100 - 2 = 98, c = 200 + 1 = 201; the bar from 98 + 5 to 201 - 5.
      {"horizontal line", 100, 50, 200, 50, 0, 0, 0, 0, 4, 2, {{103, 49, 196, 51}}},
      {"vertical line", 100, 50, 100, 150, 0, 0, 0, 0, 4, 2, {{98, 49, 102, 150}}},
      {"box", 100, 50, 200, 150, 0, 0, 0, 0, 4, 2,
       {{98, 49, 102, 150}, {197, 49, 201, 150}, {103, 49, 196, 51}, {103, 148, 196, 150}}},
      {"zero size", 100, 50, 100, 50, 0, 0, 0, 0, 4, 2, {}},
      {"line outside the clip", 100, 50, 200, 50, 0, 300, 400, 500, 4, 2, {}},
      // The clip cuts the left side off; the right side and both rows stay.
      {"box partly outside", 100, 50, 200, 150, 120, 0, 400, 400, 4, 2,
       {{197, 49, 201, 150}, {120, 49, 196, 51}, {120, 148, 196, 150}}},
      {"double line", 100, 50, 200, 50, 0, 0, 0, 0, 8, 4, {{105, 48, 194, 52}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bars.clear();
    prBoxLines(c.a, c.b, c.c, c.d, c.e, c.f, c.g, c.h, c.w, c.t);
    EXPECT_EQ(barsSent(), c.want);
  }
}

TEST_F(PrintBoxes, CellsMapToDotsAndCornersNearTheEdgeStay) {
  const DbBoxGeometry saved = prBoxGeo;
  // 30 x 50 dots a cell, 10 dots of left offset, no resolution shift, pens 4
  // and 2. Cell 0 is 10 dots across, less than half a cell: it is not moved
  // left; cell 5 is 160 - 15. Row 0 is 0 dots, then a cell height down: 50.
  prBoxGeo = DbBoxGeometry{30, 50, 10, 0, 0, 4, 2};
  prBoxCells(0, 0, 5, 0, 0, 0, 20, 20, 0);
  ASSERT_EQ(barsSent(), (std::vector<Bar>{{8 + 5, 49, 146 - 5, 51}}));
  bars.clear();
  prBoxCells(0, 0, 5, 0, 0, 0, 20, 20, 1);  // double: twice as thick, in the same place
  ASSERT_EQ(barsSent(), (std::vector<Bar>{{6 + 9, 48, 148 - 9, 52}}));
  prBoxGeo = saved;
}

// ---- The list and table forms -----------------------------------------------

std::string out;
int capText(const char* s) {
  out += s;
  return 1;
}
int capChar(int c) {
  out += static_cast<char>(c);
  return 1;
}
int pageEnds;
int endHook(int request, void*) {
  if (request == PRQ_END_PAGE) ++pageEnds;
  return 0;
}

class PrintRecords : public ViewTest {
 protected:
  DbView* v = nullptr;
  std::vector<uint8_t> code;
  int (*savedPrinter)(int, void*) = nullptr;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ViewTest::SetUp());
    savedPrinter = moduleHooks.printer;
    moduleHooks.printer = endHook;
    pageEnds = 0;
    out.clear();
  }
  void TearDown() override {
    moduleHooks.printer = savedPrinter;
    dbPr = DbPrintState{};
    cmdCursor = nullptr;
    ViewTest::TearDown();
  }
  // The view "parts" (NAME text 10, QTY number, NOTE text 60) of the rows.
  void make(const std::vector<std::vector<std::string>>& rows) {
    DbHandle* h = keyed("parts", {{"NAME", DB_T_TEXT, 10}, {"QTY", DB_T_NUMBER, 8}, {"NOTE", DB_T_TEXT, 60}}, {});
    ASSERT_NE(h, nullptr);
    for (const auto& r : rows) ASSERT_EQ(storeNew(h, r), 1);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, h), 1);
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path("parts.vws").c_str());
    addPos(v, 3);
    for (int i = 0; i < 3; ++i) {
      v->vw_pos[i] = DbViewPos{static_cast<int16_t>(i + 1), 1, static_cast<int16_t>(i + 1), 20,
                               static_cast<int16_t>(i), DB_POS_ITEM, 0};
      fieldItem(v, 0, i, i);
    }
    vwItemNameIndex(v);
    dbCurView = v;
    dbCurHandle = v->vw_files[0];
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    dbRecRefresh(v, 0);
  }
  static void capture(int rows, int width) {
    dbPr = DbPrintState{};
    dbPr.pageRows = rows;
    dbPr.pageWidth = width;
    dbPr.textOut = capText;
    dbPr.charOut = capChar;
    out.clear();
  }
  std::vector<DbFieldRef> all() const {
    std::vector<DbFieldRef> list;
    for (int i = 0; i < v->vw_nitems; ++i) list.push_back(DbFieldRef{v, static_cast<int16_t>(i)});
    return list;
  }
  // A text parameter as compiled command lines carry it.
  void text(const std::string& t) {
    const size_t n = t.size() + 5;
    code.push_back(CP_EXPR);
    code.push_back(static_cast<uint8_t>(n & 0xFF));
    code.push_back(static_cast<uint8_t>(n >> 8));
    code.push_back(0x14);
    code.insert(code.end(), t.begin(), t.end());
    code.push_back(0);
    code.push_back(0);
  }
  using ViewTest::text;
  // Command 51 with the sub-operation, a field list (not for -1 lists) and
  // the screen byte.
  int run(int sub, const std::string& list = "", int screenByte = -1) {
    code.clear();
    code.push_back(static_cast<uint8_t>(sub));
    if (sub <= 1) text(list);
    if (screenByte >= 0) code.push_back(static_cast<uint8_t>(screenByte));
    code.push_back(0);
    cmdCursor = code.data();
    msgLastError[0] = 0;
    return dbPrint(51);
  }
  static std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> l;
    size_t at = 0;
    for (size_t end; (end = s.find('\n', at)) != std::string::npos; at = end + 1) l.push_back(s.substr(at, end - at));
    l.push_back(s.substr(at));
    return l;
  }
};

TEST_F(PrintRecords, ListCaptionsRecordsAndWrapsLongValuesUnderThemselves) {
  ASSERT_NO_FATAL_FAILURE(make({{"ann", "5", "short"},
                                {"bob", "12", "one two three four five six seven eight nine ten"}}));
  capture(60, 30);
  std::vector<DbFieldRef> list = all();
  ASSERT_EQ(dbPrintList(1, 2, list.data(), 3), 1);
  const std::vector<std::string> want = {
      "Record 1 (Y)", "NAME: ann", "QTY: 5", "NOTE: short", "",
      "Record 2 (Y)", "NAME: bob", "QTY: 12",
      // 24 characters of room after "NOTE: "; every further line indented by 6.
      "NOTE: one two three four five", "      six seven eight nine ten", "", ""};
  EXPECT_EQ(lines(out), want) << out;
  EXPECT_EQ(pageEnds, 1);
  // The view is on the last record it printed; the command puts it back.
}

TEST_F(PrintRecords, ARecordThatWouldPassThePageBottomOpensAPageNeverBeforeTheFirst) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 1; r <= 7; ++r) rows.push_back({"p" + std::to_string(r), std::to_string(r), ""});
  ASSERT_NO_FATAL_FAILURE(make(rows));
  std::vector<DbFieldRef> list = {{v, 0}, {v, 1}};
  // Height 3 (one line a field and the caption); 14 rows leave 10: a record
  // takes 4 rows, so two fit on a page.
  capture(14, 40);
  ASSERT_EQ(dbPrintList(1, 7, list.data(), 2), 1);
  std::vector<std::string> firsts;
  size_t at = 0;
  for (size_t ff; at < out.size(); at = ff + 1) {
    ff = out.find('\f', at);
    if (ff == std::string::npos) ff = out.size();
    const std::string page = out.substr(at, ff - at);
    firsts.push_back(page.substr(0, page.find('\n')));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"Record 1 (Y)", "Record 3 (Y)", "Record 5 (Y)", "Record 7 (Y)"})) << out;
}

TEST_F(PrintRecords, TableHeaderCutsColumnsToTheRoomLeftAndRowsFollowIt) {
  ASSERT_NO_FATAL_FAILURE(make({{"ann", "5", "short"}, {"bob", "12", "long note"}}));
  struct Case {
    int width;
    std::vector<int> fields;
    std::vector<int32_t> widths;
    int dashes;
  };
  const Case cases[] = {
      {40, {0, 1}, {-10, 8}, 19},     // both fit: NAME, a blank, QTY
      {25, {0, 2}, {-10, 14}, 25},    // NOTE from column 12 gets the 14 left
      {20, {2, 0}, {-20, -10}, 20},   // NOTE wider than the page starting a line: the page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<DbFieldRef> list;
    for (int f : c.fields) list.push_back(DbFieldRef{v, static_cast<int16_t>(f)});
    std::vector<int32_t> widths(list.size());
    capture(60, c.width);
    int32_t rows = 0;
    dbPrintHeader(list.data(), static_cast<int>(list.size()), widths.data(), &rows);
    EXPECT_EQ(widths, c.widths);
    EXPECT_EQ(rows, 2);
    EXPECT_NE(out.find("\n" + std::string(static_cast<size_t>(c.dashes), '-') + "\n"), std::string::npos) << out;
  }
  std::vector<DbFieldRef> list = {{v, 0}, {v, 1}};
  capture(60, 40);
  ASSERT_EQ(dbPrintTable(list.data(), 2), 1);
  EXPECT_EQ(lines(out), (std::vector<std::string>{"", "NAME       QTY      ", "-------------------", "",
                                                 "ann        5        ", "bob        12       "}))
      << out;
}

TEST_F(PrintRecords, TheCommandRefusesEmptyFormsNoRecordsAndNoFields) {
  ASSERT_NO_FATAL_FAILURE(make({}));
  EXPECT_EQ(run(0, "[NAME]", 1), 0);
  EXPECT_STREQ(msgLastError, text(DBM_NO_RECORD).c_str());
  ASSERT_EQ(storeNew(v->vw_files[0], {"ann", "5", ""}), 1);
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  EXPECT_EQ(run(1, "[NOPE]", 1), 0);
  EXPECT_STREQ(msgLastError, text(DBM_NOT_FIELD_LIST).c_str());
  const int16_t npos = v->vw_npos;
  v->vw_npos = 0;
  EXPECT_EQ(run(4), 0);
  EXPECT_STREQ(msgLastError, text(DBM_PRINT_NO_ITEMS).c_str());
  v->vw_npos = npos;
}

TEST_F(PrintRecords, TheScreenBoxPacesByTheDigitKeysAndTheViewKeepsItsRecord) {
  ASSERT_NO_FATAL_FAILURE(make({{"ann", "1", ""}, {"bob", "2", ""}, {"cy", "3", ""}, {"dan", "4", ""}}));
  ASSERT_EQ(dbRecSkipSync(v, 1, 0, 0), 1);  // on "bob"
  struct Case {
    int key;
    uint64_t slept;
  };
  // Keys reach the print through the event queue: typed ahead (post) for the
  // pacing step, fed to the wait at the end.
  keyModuleSource = keySourceDefault;
  const int top = ScreenLayout[LAY_FIRST_ROW];
  // Three steps between four records: 9 waits a quarter second each, 0 never.
  for (const Case c : {Case{'9', 3 * 250}, Case{'0', 0}}) {
    SCOPED_TRACE(c.key);
    TestClock clock;
    DbScreenTest::post(c.key);
    DbScreenTest::feed(' ');  // the key the end waits for
    ASSERT_EQ(run(1, "[NAME;QTY]", 0), 1);
    EXPECT_EQ(TestClock::sleptMs, c.slept);
    const std::string screen = DbScreenTest::screenDump();
    EXPECT_NE(DbScreenTest::rowText(top), "") << screen;  // the box's top line
    EXPECT_NE(screen.find("dan        4"), std::string::npos) << screen;
    EXPECT_EQ(v->vw_files[0]->curBuf->recNumber, 2);
  }
  // Escape at the first step ends the print after the first record; the
  // view is back on "bob".
  TestClock clock;
  DbScreenTest::post(763);
  DbScreenTest::feed(' ');
  ASSERT_EQ(run(0, "[NAME]", 0), 1);
  EXPECT_EQ(TestClock::sleptMs, 0u);
  const std::string screen = DbScreenTest::screenDump();
  EXPECT_NE(screen.find("Record 1 (Y)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Record 2"), std::string::npos) << screen;
  EXPECT_EQ(v->vw_files[0]->curBuf->recNumber, 2);
}


// The open views' list over a view ordered by a key whose item name is long:
// the order's text is cut to its column and closed with "]".
TEST_F(PrintRecords, TheListCutsALongKeyOrderWithItsClosingBracket) {
  ASSERT_NO_FATAL_FAILURE(make({{"ann", "5", ""}}));
  const std::string name = "THE_NAME_OF_EVERY_PART_IN_STOCK_TODAY";
  itemText(&v->vw_items[0], {name, "NAME", "", "", "", {}});
  vwItemNameIndex(v);
  v->vw_order.kind = DB_ORDER_KEY;
  v->vw_order.keyField = 0;
  static std::string during;
  keyModuleSource = [] {
    during = DbScreenTest::screenDump();
    return static_cast<int>(' ');
  };
  ASSERT_EQ(dbIndexListCmd(28), ' ');
  int w1, w2, left, c1, c2, c3, c4;
  dbListColumns(ScreenLayout[LAY_FIRST_COL], ScreenLayout[LAY_LAST_COL], static_cast<int>(std::strlen(v->vw_name)),
                static_cast<int>(name.size()) + 6, &w1, &w2, &left, &c1, &c2, &c3, &c4);
  char full[200];
  std::snprintf(full, sizeof full, msgGetText(DBM_LIST_BY_KEY, nullptr), name.c_str());
  ASSERT_GT(std::strlen(full), static_cast<size_t>(w2));
  const std::string cut = std::string(full).substr(0, static_cast<size_t>(w2 - 1)) + "]";
  EXPECT_NE(during.find(cut + " "), std::string::npos) << cut << "\n" << during;
  EXPECT_EQ(DbScreenTest::screenDump().find(cut), std::string::npos) << "the screen is put back";
}

// ---- The form's picture -----------------------------------------------------

class FormPrint : public PrintRecords {
 protected:
  PrRecorder* rec = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintRecords::SetUp());
    moduleHooks.printer = savedPrinter;
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    ASSERT_EQ(paperNamesLoad(), 1);
    paperPrefFromHardware("Letter", 0, 0);  // the preference paper of text jobs
    prJobReset();
    // The system printer's description (its fonts), the recorder in slot 9.
    rec = new PrRecorder(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
    prPrintingInstall();
    prPrinterSetUp();
    rec->bind();
    savedPrinter = moduleHooks.printer;
  }
  void TearDown() override {
    delete rec;
    prDescFree(0);
    superPrintReset();
    prJobReset();
    paperReset();
    prefPaper = PaperRec{};
    prefPaper.pp_bin = PAPER_NONE;
    PrintRecords::TearDown();
  }
  // A free text (null: a box) at the rectangle.
  void element(int kind, int top, int left, int bottom, int right, const char* textOrBox, uint16_t flags = 0) {
    const int t = addTexts(v, 1);
    if (textOrBox) {
      v->vw_texts[t].vx_text = static_cast<char*>(memAllocZero(std::strlen(textOrBox) + 1));
      std::strcpy(v->vw_texts[t].vx_text, textOrBox);
    }
    v->vw_texts[t].vx_flags = flags;
    const int p = addPos(v, 1);
    v->vw_pos[p] = DbViewPos{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                             static_cast<int16_t>(right), static_cast<int16_t>(t), static_cast<uint8_t>(kind), 0};
  }
  std::vector<std::string> sent(const char* prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : rec->carried())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  static std::string textsOf(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& c : calls) {
      const size_t q = c.find('"');
      if (c.rfind("text", 0) == 0 && q != std::string::npos) all += c.substr(q) + " ";
      if (c == "page") all += "| ";
    }
    return all;
  }
};

TEST_F(FormPrint, TheVisiblePartPrintsValuesTextsAndBoxesWithAGapUnderTheField) {
  ASSERT_NO_FATAL_FAILURE(make({{"ann", "5", "n"}}));
  // A box from row 2 to 6 whose left side the NAME field on row 4 crosses
  // (the other items right of it); a text and a text of blanks below.
  v->vw_pos[0] = DbViewPos{4, 1, 4, 10, 0, DB_POS_ITEM, 0};
  for (int i = 1; i < 3; ++i) v->vw_pos[i].vp_left = 30, v->vw_pos[i].vp_right = 40;
  element(DB_POS_BOX, 2, 2, 6, 20, nullptr);
  element(DB_POS_TEXT, 8, 2, 8, 6, "Hello");
  element(DB_POS_TEXT, 9, 2, 9, 6, "     ");
  const DbViewWindow window = *v->vw_window;
  const int16_t top = v->vw_toprow, bottom = v->vw_botrow, left = v->vw_leftcol, right = v->vw_rightcol;
  v->vw_flags |= DB_VIEW_PRINT_DATA;  // a bit the view had before stays
  ASSERT_EQ(run(2), 1) << msgLastError;
  const std::vector<std::string> fonts = sent("font slot=");
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "font slot=1 size=120 flags=1057"), fonts.end());
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "font slot=2 size=120 flags=8481"), fonts.end());
  const std::string texts = textsOf(rec->carried());
  EXPECT_NE(texts.find("\"ann\""), std::string::npos) << texts;
  EXPECT_NE(texts.find("\"Hello\""), std::string::npos) << texts;
  EXPECT_EQ(texts.find("\"     \""), std::string::npos) << texts;
  // Top, bottom and right sides whole; the left side in two pieces, with a
  // gap on the field's row (row 4: 3 cells below the visible top, 100 dots a
  // cell from the top offset 150, moved up half a cell and down one).
  const std::vector<std::string> rules = sent("rule");
  EXPECT_EQ(rules.size(), 5u) << ::testing::PrintToString(rules);
  for (const std::string& r : rules) {
    const int y0 = std::atoi(r.c_str() + r.find("y0=") + 3), y1 = std::atoi(r.c_str() + r.find("y1=") + 3);
    if (y1 - y0 > 10) {
      EXPECT_TRUE(y1 < 3 * 100 + 150 || y0 > 4 * 100 + 150 || y1 > 6 * 100) << r;
    }
  }
  EXPECT_EQ(v->vw_flags & (DB_VIEW_PRINTING | DB_VIEW_PRINT_DATA), DB_VIEW_PRINT_DATA);
  EXPECT_EQ(std::memcmp(&window, v->vw_window, sizeof window), 0);
  EXPECT_EQ(v->vw_toprow, top);
  EXPECT_EQ(v->vw_botrow, bottom);
  EXPECT_EQ(v->vw_leftcol, left);
  EXPECT_EQ(v->vw_rightcol, right);
  // Data only: the values, no free text, box or line.
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_PRINT_DATA);
  rec->clear();
  ASSERT_EQ(run(3), 1);
  const std::string data = textsOf(rec->carried());
  EXPECT_NE(data.find("\"ann\""), std::string::npos) << data;
  EXPECT_EQ(data.find("Hello"), std::string::npos) << data;
  EXPECT_TRUE(sent("rule").empty());
  EXPECT_EQ(v->vw_flags & (DB_VIEW_PRINTING | DB_VIEW_PRINT_DATA), 0);
}

TEST_F(FormPrint, AWholeFormTwoPagesHighAndWidePrintsFourPagesDownFirst) {
  ASSERT_NO_FATAL_FAILURE(make({{"ann", "5", "n"}}));
  ASSERT_EQ(run(3), 1);  // learns the page: rows and columns of the job
  const int rows = dbPr.pageRows, cols = dbPr.pageWidth;
  ASSERT_GT(rows, 10);
  ASSERT_GT(cols, 10);
  v->vw_rows = static_cast<int16_t>(2 * rows);
  v->vw_cols = static_cast<int16_t>(2 * cols);
  element(DB_POS_TEXT, 5, 2, 5, 4, "AAA");
  element(DB_POS_TEXT, rows + 5, 2, rows + 5, 4, "BBB");
  element(DB_POS_TEXT, 5, cols + 2, 5, cols + 4, "CCC");
  element(DB_POS_TEXT, rows + 5, cols + 2, rows + 5, cols + 4, "DDD");
  rec->clear();
  ASSERT_EQ(run(5), 1);
  const std::string texts = textsOf(rec->carried());
  const size_t a = texts.find("AAA"), b = texts.find("BBB"), c = texts.find("CCC"), d = texts.find("DDD");
  ASSERT_NE(d, std::string::npos) << texts;
  EXPECT_TRUE(a < b && b < c && c < d) << texts;
  const std::vector<std::string> calls = rec->carried();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "end page"), 4) << texts;
  // Each text on its own page, at the page's own cell (column 2, row 5).
  const std::vector<std::string> runs = sent("text");
  std::vector<std::string> places;
  for (const std::string& r : runs)
    if (r.find("AAA") != std::string::npos || r.find("DDD") != std::string::npos)
      places.push_back(r.substr(0, r.find(" slot")));
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0], places[1]);
}

}  // namespace dbprint_test
