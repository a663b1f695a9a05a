// Table reports over a small sales database: rows over row lines, group and
// total bands with the eight summary kinds, the page frame, titles and
// column headings, all printed to a text file and read back line by line;
// the report command's paths and refusals through compiled parameters; the
// page preview's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "report_support.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

namespace {

std::vector<std::string> rtLines(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t e = s.find("\r\n", at);
    if (e == std::string::npos) {
      if (at < s.size()) out.push_back(s.substr(at));
      return out;
    }
    out.push_back(s.substr(at, e - at));
    at = e + 2;
  }
}

std::string rtPad(const std::string& s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); }

int rtBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}

}  // namespace

class ReportTable : public ReportTest {
 protected:
  DbHandle* sales = nullptr;
  DbView* v = nullptr;
  std::string outPath;
  std::vector<uint8_t> code;
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportTest::SetUp());
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = rtBuildName;
    rpUp.tablePrint = rpTablePrint;
    outPath = dir / "out.prt";
    superLineEnd[0] = '\r';
    superLineEnd[1] = '\n';
    superLineEnd[2] = 0;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    rpUpcallsReset();
    rpKeywordsFree();
    ReportTest::TearDown();
  }

  // The database (REGION, ID, QTY, NOTE) with its rows in order, as the current view.
  void make(const std::vector<std::vector<std::string>>& rows) {
    sales = keyed("sales", {{"REGION", DB_T_TEXT, 8}, {"ID", DB_T_NUMBER, 8}, {"QTY", DB_T_NUMBER, 8},
                            {"NOTE", DB_T_TEXT, 40}},
                  {{{1, 8}}});
    ASSERT_NE(sales, nullptr);
    for (const auto& r : rows) ASSERT_EQ(storeNew(sales, r), 1);
    v = view();
    std::strcpy(v->vw_name, "/data/sales.vws");
    ASSERT_EQ(vwAddFileSlot(v, sales), 1);
    addPos(v, 1);
    for (int f = 0; f < 4; ++f) ASSERT_NE(fieldItem(v, 0, f, 0), nullptr);
    ASSERT_EQ(vwItemNameIndex(v), 1);
    ASSERT_EQ(vwSetCurrent(v), 1);
    dbCurView = v;
    ASSERT_EQ(dbRecRefresh(v, 0), 1);
  }

  // A table-only report: the table on lines 1 to bottom, columns 1 to right,
  // pages of 6 lines an inch.
  static RpTable* report(int right, int bottom, int inches = 11) {
    EXPECT_EQ(rpIo(RP_IO_NEW), 1);
    EXPECT_EQ(rpAllocT(&rpCur->page), 1);
    rpPage = rpCur->page;
    RpPageSetup* p = rpPage;
    p->tableTop = 1;
    p->tableLeft = 1;
    p->tableBottom = static_cast<int16_t>(bottom);
    p->tableRight = static_cast<int16_t>(right);
    p->firstPage = 1;
    p->spacing = 1;
    p->height = inches;
    p->width = 8.5;
    p->orient = PAPER_PORTRAIT;
    p->bin = 4;
    RpFontEntry fe{};
    fe.font.fi_size = 120;
    EXPECT_EQ(rpFontAdd(&fe), 0);
    EXPECT_EQ(rpAllocT(&p->table), 1);
    p->table->rowLines = 1;
    return p->table;
  }
  static RpTitles* titles(RpTable* t) {
    EXPECT_EQ(rpAllocT(&t->titles), 1);
    return t->titles;
  }
  static RpColumn* num(RpTable* t, const char* name, int first, int last, unsigned format) {
    RpColumn* c = column(t, name, 0, first, last);
    c->format = static_cast<uint16_t>(format);
    return c;
  }
  // A group (or total) band with one totals line and the summary kinds on column c.
  static RpBand* sums(RpBand** head, const char* name, RpColumn* c, const std::vector<int>& kinds) {
    RpBand* b = band(head, name, -1);
    b->lines[0] = 4;
    b->itemLabels = 1;
    for (int k : kinds) bandItem(b, c, k);
    for (RpBandItem* it = b->items; it; it = it->next) it->font = 0;
    return b;
  }

  // Checks the view, then prints to the text file; its lines.
  std::vector<std::string> print(int summary = 0, int first = 0, int last = 0) {
    EXPECT_EQ(rpKeywordsLoad(), 1);
    EXPECT_EQ(rpCheckView(rpPage, RP_CMD_PRINT), 1) << lastError();
    FileRec f{};
    f.handle = -1;
    std::snprintf(f.path, sizeof f.path, "%s", outPath.c_str());
    put(outPath, "");
    EXPECT_EQ(fileOpen(&f, FM_RW_EXCL), 1);
    rpRun.output = RP_OUT_FILE;
    rpRun.copies = 1;
    rpRun.summaryOnly = static_cast<int16_t>(summary);
    rpRun.firstPage = static_cast<int16_t>(first);
    rpRun.lastPage = static_cast<int16_t>(last);
    rpRun.outFile = &f;
    msgLastError[0] = 0;
    rpPrint();
    rpRun.outFile = nullptr;
    fileClose(&f);
    return rtLines(get(outPath));
  }
  // The non-empty lines of the output, page lines a page, as "page:line:text".
  static std::vector<std::string> marked(const std::vector<std::string>& lines, int pageLines) {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty())
        out.push_back(std::to_string(i / pageLines + 1) + ":" + std::to_string(i % pageLines + 1) + ":" + lines[i]);
    return out;
  }

  // Saves the current report as the report file (the command leaves rpFile
  // as it built it).
  int saveReport() {
    fileClose(&rpFile);
    rpFile = FileRec{};
    rpFile.handle = -1;
    std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
    return save();
  }

  // ---- compiled parameters of the report command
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
  int command(const std::vector<uint8_t>& bytes) {
    code.push_back(0);
    code.push_back(0);
    (void)bytes;
    cmdCursor = code.data();
    msgLastError[0] = 0;
    const int r = rpCommand(52);
    cmdCursor = nullptr;
    return r;
  }
  // "report print NAME output [file] summary first last copies".
  int printCmd(const std::string& report, int output, const std::string& file, int summary, int first, int last,
               int copies) {
    code.clear();
    code.push_back(RP_CMD_PRINT);
    text(report);
    code.push_back(static_cast<uint8_t>(output));
    if (output == RP_PRINT_FILE) text(file);
    code.push_back(static_cast<uint8_t>(summary));
    for (int n : {first, last, copies}) code.push_back(static_cast<uint8_t>(CP_SMALL + n));
    return command({});
  }
};

// ---- Summaries ------------------------------------------------------------------

TEST_F(ReportTable, SummaryKindsFollowTheirFormulasAndNeverGiveNaN) {
  struct Case {
    std::vector<double> values;
    int kind;
    int printed;
    double want;
  } cases[] = {
      {{1, 2, 4}, 1, 1, 7},       {{1, 2, 4}, 2, 1, 7.0 / 3},  {{1, 2, 4}, 3, 1, 4},
      {{1, 2, 4}, 4, 1, 1},       {{1, 2, 4}, 5, 1, std::sqrt(7.0 / 3)}, {{1, 2, 4}, 6, 1, 21},
      {{1, 2, 4}, 7, 1, 7.0 / 3}, {{1, 2, 4}, 8, 1, 3},
      {{5}, 5, 0, 0},             {{5}, 7, 0, 0},              {{}, 2, 0, 0},
      {{0.1, 0.1, 0.1}, 5, 1, 0}, {{0.1, 0.1, 0.1}, 7, 1, 0},
  };
  for (const Case& c : cases) {
    double sum = 0, sq = 0;
    for (double x : c.values) sum += x, sq += x * x;
    // Kinds 3 and 4 keep the maximum or minimum in the first accumulator.
    if (c.kind == 3 || c.kind == 4) sum = c.want;
    double out = -1;
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(rpSummaryValue(c.kind, static_cast<int>(c.values.size()), sum, sq, &out), c.printed);
    if (c.printed) {
      EXPECT_FALSE(std::isnan(out));
      EXPECT_NEAR(out, c.want, 1e-12);
    }
  }
}

TEST_F(ReportTable, GroupBandsPrintTheEightSummariesAndSkipSingleGroups) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "1", ""}, {"A", "2", "2", ""}, {"A", "3", "4", ""}, {"B", "4", "5", ""},
                                {"C", "5", "-3", ""}, {"C", "6", "0", ""}, {"D", "7", "", ""}}));
  RpTable* t = report(40, 60);
  column(t, "REGION", 0, 0, 5);
  RpColumn* qty = num(t, "QTY", 20, 29, FMT_RIGHT | 0x10 | 3);
  sums(&t->groups, "REGION", qty, {1, 2, 3, 4, 5, 6, 7, 8});
  sums(&t->totals, "", qty, {1, 8});
  const auto out = print();
  ASSERT_EQ(lastError(), "");
  // Numbers keep a blank after them for a closing sign, so right-aligned
  // values end one column before their column's edge.
  const std::vector<std::string> want = {
      "A                       1.000",
      "A                       2.000",
      "A                       4.000",
      "          Sum           7.000",
      "          Average       2.333",
      "          Maximum       4.000",
      "          Minimum       1.000",
      "          Deviation     1.528",
      "          Squares      21.000",
      "          Variance      2.333",
      "          Count         3",      // a count keeps no decimals
      "B                       5.000",  // a group of one prints no band
      "C                      -3.000",
      "C                       0.000",
      "          Sum          -3.000",
      "          Average      -1.500",
      "          Maximum       0.000",
      "          Minimum      -3.000",
      "          Deviation     2.121",
      "          Squares       9.000",
      "          Variance      4.500",
      "          Count         2",
      "D",                              // blank: a single group again
      "              Sum       9.000",  // the total band's labels are shorter
      "              Count     6",
  };
  std::vector<std::string> got;
  for (const auto& l : out)
    if (!l.empty()) got.push_back(l);
  EXPECT_EQ(got, want);
  // Summary only: no rows; each band after its break value, single groups too.
  const auto summary = print(1);
  std::vector<std::string> bands;
  for (const auto& l : summary)
    if (!l.empty()) bands.push_back(l);
  ASSERT_EQ(bands.size(), 4u + 8 + 6 + 8 + 5 + 2);
  for (const auto& l : bands) EXPECT_TRUE(l.size() == 1 || l[0] == ' ') << l;
  EXPECT_EQ(std::vector<std::string>(bands.begin(), bands.begin() + 3),
            (std::vector<std::string>{"A", "          Sum           7.000", "          Average       2.333"}));
  EXPECT_EQ(bands[9], "B");
  EXPECT_EQ(bands[10], "          Sum           5.000");
  EXPECT_EQ(bands.back(), "              Count     6");
}

TEST_F(ReportTable, BlankAndNegativeValuesStayOutOfTheirSummaries) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "", ""}, {"A", "2", "", ""}, {"B", "3", "-2", ""}, {"B", "4", "6", ""},
                                {"B", "5", "-8", ""}}));
  RpTable* t = report(40, 60);
  column(t, "REGION", 0, 0, 5);
  RpColumn* qty = num(t, "QTY", 20, 29, FMT_RIGHT | 0x10 | 1);
  qty->style = 4;  // negative values neither print nor count
  sums(&t->groups, "REGION", qty, {2, 8});
  const auto out = print();
  std::vector<std::string> got;
  for (const auto& l : out)
    if (!l.empty()) got.push_back(l);
  const std::vector<std::string> want = {
      "A", "A", "            Count         0",  // all blank: no average
      "B", "B                         6.0", "B",     // -2 and -8 neither print nor count
      "            Average       6.0", "            Count         1",
  };
  EXPECT_EQ(got, want);
}

TEST_F(ReportTable, AnOuterBreakPrintsTheInnerBandsFirstAndSingleParentsAreSkipped) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "1", "x"}, {"A", "2", "2", "x"}, {"A", "3", "3", "y"}, {"B", "4", "4", "z"},
                                {"C", "5", "5", "u"}, {"C", "6", "6", "w"}}));
  RpTable* t = report(40, 60);
  column(t, "REGION", 0, 0, 5);
  column(t, "NOTE", 0, 8, 11);
  RpColumn* qty = num(t, "QTY", 20, 29, FMT_RIGHT | 0x10);
  RpBand* outer = sums(&t->groups, "REGION", qty, {1});
  outer->itemLabels = 0;
  outer->text = memStrDup("region total");
  RpBand* inner = sums(&t->groups, "NOTE", qty, {1});
  inner->itemLabels = 0;
  inner->text = memStrDup("note total");
  const auto out = print();
  std::vector<std::string> got;
  for (const auto& l : out)
    if (!l.empty()) got.push_back(l);
  const std::vector<std::string> want = {
      "A       x                   1",
      "A       x                   2",
      "         note total         3",  // the text ends where the labels would
      "A       y                   3",  // y alone: no band; A's band prints
      "       region total         6",
      "B       z                   4",  // B and z both alone: neither band prints
      "C       u                   5",
      "C       w                   6",  // w alone, its parent C not
      "       region total        11",
  };
  EXPECT_EQ(got, want);
}

// ---- Rows and pages ---------------------------------------------------------------

TEST_F(ReportTable, RowsKeepTheirLinesTogetherAndPagesEndWithTheirFootings) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "1", "one two three four"}, {"B", "2", "123456", ""}, {"", "3", "", ""},
                                {"C", "4", "4", "x"}}));
  // Pages of 12 lines; the table on lines 1 to 10, its last line a footing.
  RpTable* t = report(12, 10, 2);
  t->rowLines = 3;
  column(t, "REGION", 0, 0, 3);
  RpColumn* note = column(t, "NOTE", 0, 12, 12 + 7);  // row line 1, wraps at 8
  note->style = 1;
  num(t, "QTY", 24 + 2, 24 + 5, FMT_RIGHT | 0x10);  // row line 2, width 4
  RpTitles* ti = titles(t);
  ti->footings[0] = memStrDup("%Lend %P");
  const auto out = print();
  ASSERT_EQ(lastError(), "");
  const std::vector<std::string> want = {
      "1:1:A", "1:2:one two", "1:3:three", "1:4:four", "1:5:    1",
      "1:6:B", "1:7:  ****",  // 123456 does not fit 4; record 3 is blank and takes no line
      "1:9:end 1",            // C's three lines would reach the footing: it starts page 2
      "2:1:C", "2:2:x",       "2:3:    4", "2:9:end 2",
  };
  EXPECT_EQ(marked(out, 12), want);
}

// ---- Titles --------------------------------------------------------------------------------

TEST_F(ReportTable, TitlesExpandTheirCodesAndHeadingsFollowTheRowLines) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "1", ""}}));
  RpTable* t = report(30, 20, 4);
  t->rowLines = 2;
  column(t, "REGION", 0, 0, 5);
  num(t, "QTY", 30 + 4, 30 + 9, FMT_RIGHT | 0x10);
  t->heading1 = memStrDup("Region                            Qty");  // Qty over position 34
  t->heading2 = memStrDup("zone");  // shorter than the second row line
  RpTitles* ti = titles(t);
  ti->headings[0] = memStrDup("%Lword%P%R%D");
  ti->headings[1] = memStrDup("==x");
  ti->footings[0] = memStrDup("%Cmiddle%V");
  ti->ruleLines = 1;
  ti->footGap = 2;
  const auto out = print();
  ASSERT_EQ(lastError(), "");
  const std::string date = rpRun.dateText;
  ASSERT_FALSE(date.empty());
  ASSERT_LT(date.size(), 20u);
  const std::vector<std::string> want = {
      "1:1:" + rtPad("word1", 30 - date.size()) + date,
      "1:2:==x",
      "1:3:------------------------------",  // the heading rule
      "1:4:Region",
      "1:5:zone",
      "1:6:    Qty",                          // the heading line's second row line
      "1:7:------------------------------",  // the rule under the headings
      "1:8:A",
      "1:9:        1",
      // footing block: rule on the body bottom, two empty lines, the footing
      "1:16:------------------------------",
      "1:19:" + std::string((30 - 11) / 2, ' ') + "middlesales",
  };
  EXPECT_EQ(marked(out, 12 * 2), want);
}

// ---- The command ----------------------------------------------------------------------------------

TEST_F(ReportTable, TheCommandRefusesWhatItCannotPrint) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "1", ""}}));
  // A report file with a table, saved through the writer.
  RpTable* t = report(30, 20);
  column(t, "REGION", 0, 0, 5);
  ASSERT_EQ(saveReport(), 1);
  const std::string good = fileBytes();
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  rpPage = nullptr;
  const std::string rp = path.substr(0, path.size() - 4);  // without ".dfr"
  const std::string out = dir / "out.prt";
  auto msg = [](int n) { return std::string(msgGetText(n, nullptr)); };
  struct Case {
    const char* what;
    int output, summary, first, last;
    std::string want;
  } cases[] = {
      {"summary without bands", 0, 1, 0, 0, msg(RPM_NO_BANDS)},
      {"first after last", 0, 0, 5, 3, msg(RPM_BAD_RANGE)},
      {"output 4", 4, 0, 0, 0, msg(RPM_BAD_OUTPUT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(out.c_str());
    put(path, good);
    EXPECT_EQ(printCmd(rp, c.output, out, c.summary, c.first, c.last, 1), 0);
    EXPECT_EQ(lastError(), c.want);
    EXPECT_EQ(rpCur, nullptr);
    EXPECT_FALSE(rpFile.flags & FILE_OPEN);
  }
  // A name the view lacks: 2400 with the name, then 2162, nothing printed.
  t = report(30, 20);
  column(t, "GONE", 0, 0, 5);
  ASSERT_EQ(saveReport(), 1);
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  put(out, "old");
  EXPECT_EQ(printCmd(rp, 3, "", 0, 0, 0, 1), 0);
  EXPECT_EQ(lastError(), msg(RPM_NO_NAMES));
  // A missing report; a repeating table the view lacks.
  EXPECT_EQ(printCmd(dir / "none", 0, out, 0, 0, 0, 1), 0);
  EXPECT_NE(lastError().find("none"), std::string::npos);
  t = report(30, 20);
  column(t, "REGION", 0, 0, 5);
  std::strcpy(rpPage->repTable, "lines");
  ASSERT_EQ(saveReport(), 1);
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  EXPECT_EQ(printCmd(rp, 0, out, 0, 0, 0, 1), 0);
  EXPECT_NE(lastError().find("lines"), std::string::npos);
  EXPECT_EQ(get(out), "old");
}

// A report that cannot print (its table has no columns yet): the command
// fails with the reason and leaves no empty file behind.
TEST_F(ReportTable, ARunThatCannotPrintFailsAndLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "1", ""}}));
  report(30, 20);
  ASSERT_EQ(saveReport(), 1);
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  rpPage = nullptr;
  const std::string rp = path.substr(0, path.size() - 4);
  const std::string out = dir / "never.prt";
  std::remove(out.c_str());
  EXPECT_EQ(printCmd(rp, 0, out, 0, 0, 0, 1), 0);
  EXPECT_EQ(lastError(), std::string(msgGetText(RPM_NO_COLUMNS, nullptr)));
  EXPECT_FALSE(exists(out));
}

TEST_F(ReportTable, TheCommandPrintsAsksBeforeReplacingAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(make({{"A", "1", "1", ""}, {"B", "2", "2", ""}}));
  RpTable* t = report(30, 20);
  column(t, "REGION", 0, 0, 5);
  ASSERT_EQ(saveReport(), 1);
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  rpPage = nullptr;
  const std::string rp = path.substr(0, path.size() - 4);
  const std::string out = dir / "out.prt";
  // A new file; copies 0 prints one.
  ASSERT_EQ(printCmd(rp, 0, out, 0, 0, 0, 0), 1) << lastError();
  EXPECT_EQ(get(out).substr(0, 6), "A\r\nB\r\n");
  EXPECT_EQ(rtLines(get(out)).size(), 65u);  // one page, its last line left open
  // An existing file: declined, it stays; agreed, it is emptied first.
  put(out, "keep me");
  keys().push_back('n');
  EXPECT_EQ(printCmd(rp, 0, out, 0, 0, 0, 1), 0);
  EXPECT_EQ(get(out), "keep me");
  EXPECT_EQ(lastError(), "");
  keys().push_back('y');
  EXPECT_EQ(printCmd(rp, 0, out, 0, 0, 0, 2), 1);
  EXPECT_EQ(get(out).substr(0, 6), "A\r\nB\r\n");
  EXPECT_EQ(get(out).find("keep"), std::string::npos);
  EXPECT_EQ(rtLines(get(out)).size(), 66u + 65u);  // two copies
  EXPECT_FALSE(rpFile.flags & FILE_OPEN);
  // Delete works without a database.
  dbCurView = nullptr;
  code.clear();
  code.push_back(RP_CMD_DELETE);
  text(rp);
  EXPECT_EQ(command({}), 1);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(command({}), 0);
  EXPECT_NE(lastError().find("sales"), std::string::npos);
}

// ---- The preview's record ------------------------------------------------------------------------

TEST_F(ReportTable, ThePreviewTurnsPagesAndTitlesThem) {
  PvwRequest req{};
  req.pvq_page = 1;
  EXPECT_EQ(rpPreviewPrevious(&req), 0);
  EXPECT_EQ(req.pvq_page, 1);
  EXPECT_EQ(rpPreviewNext(&req), 1);
  EXPECT_EQ(rpPreviewNext(&req), 1);
  EXPECT_EQ(rpPreviewPrevious(&req), 1);
  EXPECT_EQ(req.pvq_page, 2);
  // The status label of page 12 through a preview that only asks for it.
  static std::string label;
  auto saved = superPrint.previewRun;
  superPrint.previewRun = [](PvwRequest* r) {
    r->pvq_page = 12;
    label = r->pvq_label(r);
    return 1;
  };
  dbViewPages(rpPrint, 3);
  superPrint.previewRun = saved;
  char want[64];
  std::snprintf(want, sizeof want, msgGetText(RPM_PAGE_TITLE, nullptr), 12);
  EXPECT_EQ(label, want);
}
