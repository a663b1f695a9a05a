// The report run over a database of six people: form-only reports to a text
// file (page lengths, line ends, every item kind, page ranges and copies),
// the set-up's table checks, the printer's records through the recording
// driver, the framed and paced screen output, and the view's position kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/shell_out.h"
#include "../../common/test_clock.h"
#include "../../print/prrec_support.h"
#include "../commands/screen_support.h"
#include "report_support.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbpace.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwvalue.h"
#include "platform/scr.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"

namespace {

// Each row gives NAME, QTY and NOTE, stored in this order, so QTY equals the record number in the
// empty database: Cid is record 3. Several tests lean on the details: the names are already in
// alphabetical order, Cid's NOTE is empty, and the quantities add up to 21.
const char* const kPeople[][3] = {{"Ann", "1", "north"}, {"Bob", "2", "south"}, {"Cid", "3", ""},
                                  {"Dee", "4", "east"},  {"Eve", "5", "west"},  {"Fay", "6", "north"}};

// Cuts s at each sep and returns the pieces, empty ones included: "a", CR LF, CR LF, "b" gives
// "a", "" and "b". A text that ends with sep yields an empty last piece, and an empty text yields
// one empty piece. The separator must not be empty, or the search would find it at the same place
// forever.
std::vector<std::string> rrSplit(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t e = s.find(sep, at);
    if (e == std::string::npos) {
      out.push_back(s.substr(at));
      return out;
    }
    out.push_back(s.substr(at, e - at));
    at = e + sep.size();
  }
}

}  // namespace

// Sets up six records and a view over them, then lets a test build a report in memory with
// newReport and the item helpers, run it through toFile, and compare the text cut up by pagesOf.
// The report lives in the globals rpCur and rpPage and the run's state in rpRun, so a test that
// builds several reports frees the old one before each newReport.
class ReportRun : public ReportTest {
 protected:
  TestClock clock;
  DbHandle* people = nullptr;
  DbView* v = nullptr;
  // Indexes into the view's vw_items, set in SetUp: three items for the file's fields and one that
  // holds its own value. Bands and columns refer to items by these numbers, not by pointers.
  int name = -1, qty = -1, note = -1, own = -1;
  std::string outPath;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportTest::SetUp());
    people = keyed("people", {{"NAME", DB_T_TEXT, 12}, {"QTY", DB_T_NUMBER, 8}, {"NOTE", DB_T_TEXT, 12}},
                   {{{0, 6}}});
    ASSERT_NE(people, nullptr);
    for (const auto& p : kPeople) ASSERT_EQ(storeNew(people, {p[0], p[1], p[2]}), 1);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, people), 1);
    addPos(v, 1);
    name = static_cast<int>(fieldItem(v, 0, 0, 0) - v->vw_items);
    qty = static_cast<int>(fieldItem(v, 0, 1, 0) - v->vw_items);
    note = static_cast<int>(fieldItem(v, 0, 2, 0) - v->vw_items);
    // This item belongs to no file and carries its own value, with its type packed into the flags
    // from bit 10 up. It needs both the calculation and the value block, because setSpecial writes
    // straight through vi_calc to ic_value.
    DbViewItem* it = newItem(v);
    it->vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (DB_T_NUMBER << 10));
    it->vi_fileslot = DB_NO_FILE;
    it->vi_width = 10;
    itemText(it, {"SPECIAL", "", "", "", "", {}});
    ASSERT_EQ(vwItemCalcAlloc(v, it), 1);
    ASSERT_EQ(vwItemValueAlloc(v, it), 1);
    // The item was appended last, so its index is the count less one. This has to be taken before
    // any further item is added.
    own = v->vw_nitems - 1;
    // The name matters to the test of repeated tables, which asks for "LINES" and expects to find
    // this table at index 0.
    std::snprintf(newTable(v)->vt_name, 16, "%s", "lines");
    ASSERT_EQ(vwItemNameIndex(v), 1);
    ASSERT_EQ(vwSetCurrent(v), 1);
    dbCurView = v;
    ASSERT_EQ(dbRecRefresh(v, 0), 1);
    ASSERT_EQ(current(), 1);
    outPath = dir / "out.prt";
    // The run ends its lines with this string, and linesOf splits at CR LF, so page counting in
    // the text tests depends on these bytes being set here.
    superLineEnd[0] = '\r';
    superLineEnd[1] = '\n';
    superLineEnd[2] = 0;
  }
  void TearDown() override {
    // Only tests that replaced the key source have stored the old one. With a null savedSource the
    // assignment leaves the present source as it is.
    keyModuleSource = savedSource ? savedSource : keyModuleSource;
    ReportTest::TearDown();
  }
  int (*savedSource)() = nullptr;

  // A form-only report: 11-inch letter paper at 6 lines an inch, the form on
  // lines 1 to rows, columns 1 to 40, the default font the printer's own.
  static void newReport(int rows = 1) {
    // The ASSERT macros return only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; without that a test would go on with a half-built report.
    ASSERT_EQ(rpIo(RP_IO_NEW), 1);
    ASSERT_EQ(rpAllocT(&rpCur->page), 1);
    rpPage = rpCur->page;
    RpPageSetup* p = rpPage;
    p->formTop = 1;
    p->formLeft = 1;
    p->formBottom = static_cast<int16_t>(rows);
    p->formRight = 40;
    p->firstPage = 1;
    p->spacing = 1;
    // At 6 lines an inch, 11 inches make the 66 lines a page that most tests hand to pagesOf.
    p->height = 11.0;
    p->width = 8.5;
    p->orient = PAPER_PORTRAIT;
    p->bin = 4;
    p->paperCode = 1;
    ASSERT_EQ(rpAllocT(&p->items), 1);
    RpFontEntry fe{};
    fe.number = 0;
    fe.font.fi_size = 120;
    fe.font.fi_flags = 289;
    // The expected 0 is the index of the first font, which shows that the report started with an
    // empty font list. Later tests change or copy it as rpCur->fonts[0].
    ASSERT_EQ(rpFontAdd(&fe), 0);
  }
  // Appends an item to the form (the list is kept in row order by the caller).
  static RpFormItem* add(RpFormItem* it) {
    // Walking the links rather than the items lets the same code serve an empty list, where the
    // link to fill is the list's own first pointer.
    RpFormItem** link = &rpPage->items->first;
    while (*link) link = &(*link)->next;
    *link = it;
    return it;
  }
  // Builds an item that prints one named view item. Positions count from 0 within the form, while
  // the form's own edges count from 1: left 4 in a form that starts at column 1 prints at column
  // 5.
  static RpFormItem* field(const char* fieldName, int top, int left, int right) {
    RpFormItem* it = item('F', top, left, top, right);
    it->text = static_cast<char*>(memAllocZero(256));
    std::snprintf(it->text, 256, "%s", fieldName);
    return add(it);
  }
  // Builds an item of fixed text, with "~" between its lines. The line count follows from the
  // rows, so rows 1 to 2 give two lines, and the same count has to go to both lines() and
  // rpListWidth.
  static RpFormItem* fixed(const std::string& joined, int top, int left, int bottom, int right) {
    RpFormItem* it = item('X', top, left, bottom, right);
    it->lines = lines(joined, bottom - top + 1);
    rpListWidth(it->lines, bottom - top + 1);
    return add(it);
  }
  // Saves the report with the file writer and loads it back as the report
  // to run.
  void throughFile() {
    ASSERT_EQ(save(), 1);
    const std::string bytes = fileBytes();
    ASSERT_EQ(load(bytes), 1);
    // The loaded report has its own page set-up, so rpPage must be pointed at it before the test
    // goes on to change or run the report.
    rpPage = rpCur->page;
  }

  // Prints to the text file (opened in the given mode); its bytes.
  std::string toFile(int copies = 1, int first = 0, int last = 0, int mode = FM_RW_EXCL) {
    FileRec f{};
    f.handle = -1;
    std::snprintf(f.path, sizeof f.path, "%s", outPath.c_str());
    // The file is created empty first, so a run that writes nothing returns "" and a second call
    // in the same test does not see the first one's text.
    put(outPath, "");
    EXPECT_EQ(fileOpen(&f, mode), 1);
    rpRun.output = RP_OUT_FILE;
    rpRun.copies = static_cast<int16_t>(copies);
    rpRun.firstPage = static_cast<int16_t>(first);
    rpRun.lastPage = static_cast<int16_t>(last);
    rpRun.outFile = &f;
    rpPrint();
    // The run's state points at the local file record, so the pointer is cleared before the record
    // goes out of scope. The file is closed before it is read back.
    rpRun.outFile = nullptr;
    fileClose(&f);
    return get(outPath);
  }
  static std::vector<std::string> linesOf(const std::string& text) { return rrSplit(text, "\r\n"); }
  // The pages of a text file of pageLines lines a page: the non-empty lines
  // of each, as "line:text".
  static std::vector<std::vector<std::string>> pagesOf(const std::string& text, int pageLines) {
    std::vector<std::vector<std::string>> pages;
    const auto ls = linesOf(text);
    for (size_t i = 0; i < ls.size(); ++i) {
      // Index 0 always starts a page, so pages.back() below has something to refer to even for an
      // empty text.
      if (i % static_cast<size_t>(pageLines) == 0) pages.emplace_back();
      if (!ls[i].empty()) pages.back().push_back(std::to_string(i % pageLines + 1) + ":" + ls[i]);
    }
    return pages;
  }
  // The number of the record the view's first file stands on. Tests compare it before and after a
  // run to see that the position was put back.
  int32_t current() const { return v->vw_files[0]->curBuf->recNumber; }
  // Gives the own-value item a special kind such as blank, not available or error. The number is
  // cleared first, and then its first byte alone takes the code, so an error with code 7 carries
  // no leftovers of an earlier number.
  void setSpecial(int kind, int code = 0) {
    DbItemValue* val = v->vw_items[own].vi_calc->ic_value;
    val->iv_kind = static_cast<uint8_t>(kind);
    val->iv.number = 0;
    reinterpret_cast<uint8_t*>(&val->iv.number)[0] = static_cast<uint8_t>(code);
  }
};

// ---- Text file --------------------------------------------------------------

TEST_F(ReportRun, TextFileLinesEndCrLfWithoutBlanksAndPagesTakeTheirLength) {
  struct Case {
    int spacing, pageLines;
  } cases[] = {{1, 66}, {2, 88}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    rpFree(RP_FREE_REPORT, rpCur);
    ASSERT_NO_FATAL_FAILURE(newReport(3));
    rpPage->spacing = static_cast<int16_t>(c.spacing);
    field("NAME", 0, 0, 11);
    fixed("note:   ~  ~", 1, 20, 2, 30);  // trailing blanks and an empty line
    field("NOTE", 2, 5, 16);               // empty for Cid
    ASSERT_NO_FATAL_FAILURE(throughFile());
    const std::string out = toFile();
    ASSERT_EQ(rpRun.errors, 0);
    // Every line ends CR LF; nothing follows the last text of a line.
    EXPECT_EQ(out.find(" \r\n"), std::string::npos);
    // Two line feeds in a row would mean an empty line that went out without its CR, so this
    // covers the blank lines that fill up a page.
    EXPECT_EQ(out.find("\n\n"), std::string::npos);
    for (size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', i + 1)) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(out[i - 1], '\r');
    }
    const auto pages = pagesOf(out, c.pageLines);
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"1:Ann", "2:                    note:", "3:     north"}));
    EXPECT_EQ(pages[2], (std::vector<std::string>{"1:Cid", "2:                    note:"}));
    EXPECT_EQ(pages[5], (std::vector<std::string>{"1:Fay", "2:                    note:", "3:     north"}));
  }
  // Outside readers agree.
  EXPECT_NE(shellOut("file -b '" + outPath + "'").find("CRLF line terminators"), std::string::npos);
  // The carriage return is already a real character when grep gets the pattern, while \\? reaches
  // grep as "optional". The count is thus of lines with a blank before their end, whether or not
  // grep sees the CR.
  EXPECT_EQ(shellOut("grep -c ' \r\\?$' '" + outPath + "'"), "0\n");
}

TEST_F(ReportRun, LinesGoOutWholeAcrossWriteBlocksAndAFailedWriteIsReported) {
  // Forty lines of 1000 characters a record: 240 KB, written in blocks.
  ASSERT_NO_FATAL_FAILURE(newReport(40));
  rpPage->formRight = RP_LINE_MAX;
  std::string joined;
  std::vector<std::string> page;
  for (int i = 0; i < 40; ++i) {
    std::string line(RP_LINE_MAX, static_cast<char>('a' + i % 26));
    line[static_cast<size_t>(i)] = '#';
    joined += (i ? "~" : "") + line;
    page.push_back(std::to_string(i + 1) + ":" + line);
  }
  fixed(joined, 0, 0, 39, RP_LINE_MAX - 1);
  const std::string out = toFile();
  ASSERT_EQ(rpRun.errors, 0) << lastError();
  const auto pages = pagesOf(out, 66);
  ASSERT_EQ(pages.size(), 6u);
  // The form has no field in it, so all six records must give the same page, wherever a write
  // block happened to end.
  for (const auto& pg : pages) EXPECT_EQ(pg, page);

  // A file that cannot be written: the run's message once, the run stopped,
  // whether the first block fills mid-run or the held lines go out at its end.
  struct Case {
    const char* what;
    int rows;
  } cases[] = {{"large", 40}, {"small", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rpFree(RP_FREE_REPORT, rpCur);
    ASSERT_NO_FATAL_FAILURE(newReport(c.rows));
    rpPage->formRight = RP_LINE_MAX;
    // Takes the first c.rows lines of the joined text. Each line is RP_LINE_MAX characters and one
    // "~", and the last "~" is left off: 40 rows take 40 * 1001 - 1 = 40039 characters, one row
    // takes 1000.
    fixed(joined.substr(0, static_cast<size_t>(c.rows) * (RP_LINE_MAX + 1) - 1), 0, 0, c.rows - 1, RP_LINE_MAX - 1);
    // The count and the text are cleared so that what is checked below comes from this run alone;
    // one message is expected even though six records would be due.
    msgErrorCount = 0;
    msgLastError[0] = 0;
    // The file is opened for reading only, which makes the writes fail while the open itself
    // succeeds.
    EXPECT_EQ(toFile(1, 0, 0, FM_READ), "");
    EXPECT_GT(rpRun.errors, 0);
    EXPECT_EQ(msgErrorCount, 1);
    EXPECT_EQ(lastError(), msgGetText(RPM_WRITE_FAILED, nullptr));
    EXPECT_EQ(current(), 1);
  }
}

TEST_F(ReportRun, TextsPastTheLastColumnAreCutAndColumnZeroWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(newReport());
  rpPage->formRight = RP_LINE_MAX;
  char line[RP_LINE_MAX + 1];
  // rpPutText is called here without a run around it, so the parts of the run's state it works
  // with are filled in by hand, with a local array as the line.
  rpRun.lineBuf = line;
  rpRun.lineWidth = RP_LINE_MAX;
  rpRun.outputOn = 1;
  rpRun.textOut = rpOutFile;
  rpClearLine();
  msgLastError[0] = 0;
  // Ten characters from column 995 would reach column 1004. Columns 995 to 999 take "ABCDE",
  // column 1000 stays blank, and the extent stops at 999. The check reads six cells from index
  // 994, which is column 995.
  rpPutText("ABCDEFGHIJ", 10, 995, 0, RPM_LINE_RANGE);
  EXPECT_EQ(std::string(line + 994, 6), "ABCDE ");
  EXPECT_EQ(rpRun.extent, 999);
  EXPECT_EQ(lastError(), msgGetText(RPM_LINE_RANGE, nullptr));
  rpClearLine();
  rpRun.extent = 0;
  // Columns count from 1, so column 0 is refused outright: the line stays blank and the extent
  // stays 0, rather than part of the text being written.
  rpPutText("XY", 2, 0, 0, 0);
  EXPECT_EQ(lastError(), msgGetText(RPM_BAD_COLUMN, nullptr));
  EXPECT_EQ(rpRun.extent, 0);
  EXPECT_EQ(std::string(line).find_first_not_of(' '), std::string::npos);
  // The line was a local array. The pointer must not outlive the test, since later clean-up goes
  // through rpRun.lineBuf.
  rpRun.lineBuf = nullptr;
}

// ---- Form items -------------------------------------------------------------

TEST_F(ReportRun, FormItemsPrintTheirKinds) {
  struct Case {
    const char* what;
    int special, code;
    std::vector<std::string> page;
  };
  // The expected texts come from the message table, so the test follows the wording there. The
  // error text is a format that takes the code as a string, here "7".
  const std::string na = msgGetText(68, nullptr);
  char error[64];
  std::snprintf(error, sizeof error, msgGetText(69, nullptr), "7");
  const Case cases[] = {
      {"blank", DB_V_EMPTY, 0, {}},
      {"not available", DB_V_NA, 0, {"1:" + na}},
      {"error", DB_V_ERROR, 7, {"1:" + std::string(error)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rpFree(RP_FREE_REPORT, rpCur);
    ASSERT_NO_FATAL_FAILURE(newReport(1));
    field("SPECIAL", 0, 0, 9);
    setSpecial(c.special, c.code);
    // The page range 1 to 1 keeps the output to a single record. In the blank case nothing is
    // printed on the page, and pagesOf still returns the one empty page that the check needs.
    const auto pages = pagesOf(toFile(1, 1, 1), 66);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], c.page);
  }
}

TEST_F(ReportRun, PageItemsReplaceTheirFirstStar) {
  ASSERT_NO_FATAL_FAILURE(newReport(2));
  // Numbering starts at 7, and the range is given in page numbers too. An open start and a last
  // page of 8 therefore print two pages, 7 and 8.
  rpPage->firstPage = 7;
  RpFormItem* p = add(item('P', 0, 0, 0, 19));
  std::strcpy(p->pageText, "Page *");
  RpFormItem* q = add(item('P', 1, 0, 1, 19));
  // Alignment '3' puts the text at the right edge of the item. The item is 20 columns wide and
  // "7*" takes 2 of them, so 18 blanks come first. The second star stays because only the first is
  // replaced.
  q->align = '3';
  std::strcpy(q->pageText, "**");
  const auto pages = pagesOf(toFile(1, 0, 8), 66);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"1:Page 7", "2:                  7*"}));
  EXPECT_EQ(pages[1], (std::vector<std::string>{"1:Page 8", "2:                  8*"}));
}

TEST_F(ReportRun, ListItemsCloseUpBlankLinesAndStepThroughRecords) {
  // Three stored lines, the middle one naming only a field that is empty for
  // Cid: Cid's item has two lines, the third moved up.
  ASSERT_NO_FATAL_FAILURE(newReport(3));
  RpFormItem* l = add(item('L', 0, 0, 2, 19));
  // Several names on one stored line print side by side with a blank between them, as in "Cid 3".
  // Pages 3 and 4 are compared because Cid has no note and Dee has one: the same item gives two
  // lines for Cid and three for Dee.
  l->lines = lines("NAME QTY~NOTE~QTY", 3);
  rpListWidth(l->lines, 3);
  ASSERT_NO_FATAL_FAILURE(throughFile());
  auto pages = pagesOf(toFile(1, 3, 4), 66);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"1:Cid 3", "2:3"}));
  EXPECT_EQ(pages[1], (std::vector<std::string>{"1:Dee 4", "2:east", "3:4"}));

  // Labels: three items stepping to the next record each show consecutive
  // records, and stay empty once the records have run out.
  rpFree(RP_FREE_REPORT, rpCur);
  ASSERT_NO_FATAL_FAILURE(newReport(3));
  for (int i = 0; i < 3; ++i) {
    RpFormItem* it = add(item('L', i, 0, i, 19));
    // With this option an item steps to the next record before it prints. Page 1 starts on Ann, so
    // its items show Bob, Cid and Dee. The run then moves on to Eve for page 2, whose first item
    // steps to Fay, and the other two find no more records.
    it->listOption = '1';
    it->lines = lines("NAME", 1);
  }
  ASSERT_NO_FATAL_FAILURE(throughFile());
  pages = pagesOf(toFile(), 66);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"1:Bob", "2:Cid", "3:Dee"}));
  EXPECT_EQ(pages[1], (std::vector<std::string>{"1:Fay"}));
}

TEST_F(ReportRun, ExpressionsThatDoNotCompileStopTheRun) {
  struct Case {
    const char* text;
    int first;  // the message shown before 2128 (0: the evaluator's own)
  } cases[] = {{"QTY*2", -1}, {"1 2", RPM_EXPR_LEFTOVER}, {"(1+", 0}};
  // A negative first marks the expression that compiles. It runs through all six records, and page
  // 2 shows Bob's quantity doubled, 2 * 2 = 4. The other two must fail before anything is written,
  // so their file stays empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rpFree(RP_FREE_REPORT, rpCur);
    ASSERT_NO_FATAL_FAILURE(newReport(1));
    RpFormItem* it = add(item('C', 0, 0, 0, 9));
    it->text = memStrDup(c.text);
    msgErrorCount = 0;
    msgLastError[0] = 0;
    const std::string out = toFile();
    if (c.first < 0) {
      EXPECT_EQ(rpRun.errors, 0);
      EXPECT_EQ(pagesOf(out, 66).size(), 6u);
      EXPECT_EQ(pagesOf(out, 66)[1], std::vector<std::string>{"1:4"});
      continue;
    }
    EXPECT_EQ(rpRun.errors, 1);
    EXPECT_EQ(out, "");
    // The message about the cause comes first and the one naming the expression last. That is why
    // at least two are counted while lastError holds the second.
    EXPECT_GE(msgErrorCount, 2);
    char expect[300];
    std::snprintf(expect, sizeof expect, msgGetText(RPM_EXPR_FAILED, nullptr), c.text);
    EXPECT_EQ(lastError(), expect);
  }
}

TEST_F(ReportRun, NumbersAlignByTheFormatWordOrByTheItem) {
  ASSERT_NO_FATAL_FAILURE(newReport(2));
  RpFormItem* filled = field("QTY", 0, 0, 9);
  filled->format = 0x200;  // '*' fill, out to the item's width
  filled->align = '3';
  RpFormItem* plain = field("QTY", 1, 0, 9);
  plain->align = '3';
  const auto pages = pagesOf(toFile(1, 1, 1), 66);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 2u);
  // The formatter is the reference: with fill, the word and the item's width
  // decide; without, the bare number is moved right inside the item.
  char filledText[FMT_BUF_SIZE], bare[FMT_BUF_SIZE];
  // The item's format 0x200 appears here with 0x8000 added and the item's width of 10. The bare
  // number is made without the fill and with width 0, so its place within the item comes from the
  // alignment alone.
  fmtNumber(filledText, 1.0, 0x8200, 10);
  fmtNumber(bare, 1.0, 0x8000, 0);
  // Ten is the item's width, columns 0 to 9, and the bare number must not be longer than that, as
  // the difference is unsigned. Trailing blanks are then removed because a text file's lines do
  // not keep them.
  std::string shifted = std::string(10 - std::strlen(bare), ' ') + bare;
  while (!shifted.empty() && shifted.back() == ' ') shifted.pop_back();
  EXPECT_EQ(pages[0][0].substr(2), filledText);
  EXPECT_NE(std::string(filledText).find('*'), std::string::npos);
  EXPECT_EQ(pages[0][1].substr(2), shifted);
}

TEST_F(ReportRun, PageNumbersLandByTheirPosition) {
  // The form spans columns 5 to 44; "Page n" is 6 characters.
  struct Case {
    int pos, oddColumn, evenColumn;
  } cases[] = {{1, 5, 5}, {2, 38, 38}, {3, 21, 21}, {4, 5, 38}, {5, 38, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    rpFree(RP_FREE_REPORT, rpCur);
    ASSERT_NO_FATAL_FAILURE(newReport(2));
    rpPage->formLeft = 5;
    rpPage->formRight = 44;
    rpPage->pageNumPos = static_cast<int16_t>(c.pos);
    field("NAME", 0, 0, 9);
    const auto pages = pagesOf(toFile(1, 1, 2), 66);
    ASSERT_EQ(pages.size(), 2u);
    const std::string word = msgGetText(RPM_PAGE_WORD, nullptr);
    for (int p = 0; p < 2; ++p) {
      ASSERT_EQ(pages[p].size(), 2u);
      const int col = p == 0 ? c.oddColumn : c.evenColumn;
      EXPECT_EQ(pages[p][1], "4:" + std::string(static_cast<size_t>(col - 1), ' ') + word + " " + std::to_string(p + 1));
    }
  }
}

// ---- Range and copies -----------------------------------------------------------

TEST_F(ReportRun, RangesComposeEarlierPagesAndCopiesStartAgain) {
  ASSERT_NO_FATAL_FAILURE(newReport(2));
  field("NAME", 0, 0, 9);
  RpFormItem* p = add(item('P', 1, 0, 1, 9));
  std::strcpy(p->pageText, "p*");
  struct Case {
    int firstNumber, copies, first, last;
    std::vector<std::string> names;  // "name/page" of each page written
  } cases[] = {
      {1, 1, 3, 4, {"Cid/p3", "Dee/p4"}},
      {1, 1, 5, 0, {"Eve/p5", "Fay/p6"}},
      {10, 1, 10, 12, {"Ann/p10", "Bob/p11", "Cid/p12"}},
      {1, 2, 0, 2, {"Ann/p1", "Bob/p2", "Ann/p1", "Bob/p2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    rpPage->firstPage = static_cast<int16_t>(c.firstNumber);
    const auto pages = pagesOf(toFile(c.copies, c.first, c.last), 66);
    std::vector<std::string> got;
    for (const auto& pg : pages) {
      // The view must be back on record 1 after each run, and the next case depends on it too, as
      // all the cases print the same report one after another.
      ASSERT_EQ(pg.size(), 2u);
      got.push_back(pg[0].substr(2) + "/" + pg[1].substr(2));
    }
    EXPECT_EQ(got, c.names);
    EXPECT_EQ(current(), 1) << "the view is back on its record";
  }
}

// ---- Set-up -----------------------------------------------------------------------

class ReportSetUp : public ReportRun {
 protected:
  // A table-only report: the table area on lines top to bottom, columns 1 to 20.
  static RpTable* table(int top, int bottom) {
    RpPageSetup* p = rpPage;
    // Dropping the form is what makes the report table-only. Call this straight after newReport,
    // while the form's list is still empty and there are no items to go with it.
    memFree(&p->items);
    p->tableTop = static_cast<int16_t>(top);
    p->tableBottom = static_cast<int16_t>(bottom);
    p->tableLeft = 1;
    p->tableRight = 20;
    EXPECT_EQ(rpAllocT(&p->table), 1);
    p->table->rowLines = 1;
    return p->table;
  }
  static void titles(RpTable* t, std::vector<const char*> heads, std::vector<const char*> feet) {
    EXPECT_EQ(rpAllocT(&t->titles), 1);
    for (size_t i = 0; i < heads.size(); ++i) t->titles->headings[i] = memStrDup(heads[i]);
    for (size_t i = 0; i < feet.size(); ++i) t->titles->footings[i] = memStrDup(feet[i]);
  }
  // The screen as each key was asked for (the waits after a message).
  static inline std::string asked;
  // Stands in for the keyboard: it saves the screen at the moment a key is wanted and answers with
  // Escape. Messages that wait for a key would otherwise stop the test, and their text would be
  // gone by the time init returns. The store is static because the key source is a plain function
  // pointer without an object.
  static int answerEscape() {
    asked += DbScreenTest::screenDump();
    return 763;
  }
  int init() {
    asked.clear();
    // init may run several times in one test. Only the first call stores the old source, since a
    // later one would store answerEscape itself and TearDown would put that back.
    if (!savedSource) savedSource = keyModuleSource;
    keyModuleSource = answerEscape;
    rpRun.output = RP_OUT_FILE;
    msgLastError[0] = 0;
    msgLastText[0] = 0;
    const int r = rpRunInit();
    rpRunFree();
    memFree(&rpRun.lineBuf);
    return r;
  }
};

TEST_F(ReportSetUp, TheTableAreaMustHoldHeadingsFootingsAndBands) {
  ASSERT_NO_FATAL_FAILURE(newReport());
  RpTable* t = table(1, 5);
  titles(t, {"Sales", "by person"}, {"end"});
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(rpRun.layout, RP_LAYOUT_TABLE);
  EXPECT_EQ(rpRun.headCount, 2);
  EXPECT_EQ(rpRun.footCount, 1);
  EXPECT_EQ(rpRun.bodyBottom, 4);
  // Both heading lines over two row lines and a band of two lines: 2 + 5 + 1 + 3.
  t->heading1 = memStrDup("Name");
  t->heading2 = memStrDup("----");
  t->rowLines = 2;
  RpBand* b = band(&t->groups, "NAME", name);
  b->text = memStrDup("Subtotal");
  b->countLine = 1;
  EXPECT_EQ(init(), 0);
  // The subtotal text and the count line make two lines. The band's lines are counted even though
  // the set-up is refused, since the total needed includes them.
  EXPECT_EQ(b->lineCount, 2);
  EXPECT_EQ(lastError(), msgGetText(RPM_TABLE_SHORT, nullptr));
  char need[120];
  std::snprintf(need, sizeof need, msgGetText(RPM_LINES_NEEDED, nullptr), 11);
  EXPECT_NE(asked.find(need), std::string::npos) << asked;
  rpPage->tableBottom = 11;
  EXPECT_EQ(init(), 1);
}

TEST_F(ReportSetUp, BandsCountTheirLinesAndKeepInsideTheBody) {
  ASSERT_NO_FATAL_FAILURE(newReport());
  RpTable* t = table(1, 30);
  t->rowLines = 2;
  RpColumn* first = column(t, "QTY", 0, 0, 9);
  RpColumn* second = column(t, "QTY", 0, 20, 29);
  first->item = second->item = static_cast<int16_t>(qty);
  RpBand* b = band(&t->groups, "NAME", name);
  const uint8_t switches[5] = {4, 1, 0, 0, 0};
  std::memcpy(b->lines, switches, 5);
  bandItem(b, first, 1);
  bandItem(b, second, 1);
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(b->lineCount, 4);

  // First body line 6: three heading texts and one heading line with its rule.
  rpFree(RP_FREE_REPORT, rpCur);
  ASSERT_NO_FATAL_FAILURE(newReport());
  t = table(1, 30);
  titles(t, {"a", "b", "c"}, {});
  t->heading1 = memStrDup("Name");
  column(t, "NAME", 0, 0, 9);
  RpBand* fixedBand = band(&t->groups, "NAME", name);
  fixedBand->text = memStrDup("Subtotal");
  fixedBand->pageLine = 2;
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(rpRun.firstBody, 6);
  EXPECT_EQ(fixedBand->pageLine, 6);
  EXPECT_EQ(lastError(), msgGetText(RPM_BAND_MOVED, nullptr));
  EXPECT_NE(asked.find(msgGetText(RPM_BAND_DOWN, nullptr)), std::string::npos) << asked;
}

TEST_F(ReportSetUp, ReportsWithNothingToPrintAreRefused) {
  struct Case {
    const char* what;
    int message;
    // The changes are plain functions without captures. They work on the global rpPage, and each
    // one starts from the fresh report that newReport has just made.
    void (*make)();
  } cases[] = {
      {"no page setup", RPM_NO_PAGE, [] { rpPage = nullptr; }},
      {"neither form nor table", RPM_NO_PAGE, [] { memFree(&rpPage->items); }},
      {"a table without columns or titles", RPM_NO_COLUMNS, [] { table(1, 20); }},
      {"an empty form", RPM_NO_ITEMS, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rpFree(RP_FREE_REPORT, rpCur);
    ASSERT_NO_FATAL_FAILURE(newReport());
    c.make();
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(lastError(), msgGetText(c.message, nullptr));
    // The first case sets rpPage to null. Pointing it back at the report's page keeps that from
    // reaching the next round or the clean-up.
    rpPage = rpCur->page;
  }
}

// A form left empty beside a table (a new report whose form was switched on
// and never filled) prints nothing: the table prints alone.
TEST_F(ReportSetUp, AnEmptyFormBesideATableIsSkipped) {
  ASSERT_NO_FATAL_FAILURE(newReport());
  RpTable* t = static_cast<RpTable*>(nullptr);
  EXPECT_EQ(rpAllocT(&t), 1);
  rpPage->table = t;
  rpPage->tableTop = 5;
  rpPage->tableBottom = 20;
  rpPage->tableLeft = 1;
  rpPage->tableRight = 30;
  t->rowLines = 1;
  column(t, "NAME", 0, 0, 9);
  ASSERT_NE(rpPage->items, nullptr);
  ASSERT_EQ(rpPage->items->first, nullptr);
  EXPECT_EQ(init(), 1) << lastError();
  // The empty form is left out of the run only. The report keeps its list, as the two checks
  // before init show, while rpRun.items is null and the layout is that of a table alone.
  EXPECT_EQ(rpRun.items, nullptr);
  EXPECT_EQ(rpRun.layout, RP_LAYOUT_TABLE);
}

TEST_F(ReportSetUp, FormAndTableChooseTheirSource) {
  ASSERT_NO_FATAL_FAILURE(newReport());
  field("NAME", 0, 0, 9);
  RpTable* t = static_cast<RpTable*>(nullptr);
  EXPECT_EQ(rpAllocT(&t), 1);
  rpPage->table = t;
  rpPage->tableTop = 5;
  rpPage->tableBottom = 20;
  rpPage->tableLeft = 1;
  rpPage->tableRight = 30;
  t->rowLines = 1;
  column(t, "NAME", 0, 0, 9);
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(rpRun.layout, RP_LAYOUT_BOTH);
  // No repeated table is named yet, so the source is -1 and the table follows the view. Once
  // repTable names a table of the view, tableSource is its index.
  EXPECT_EQ(rpRun.tableSource, -1);
  // SetUp named the table "lines", so this also shows that the name is matched without regard to
  // case.
  std::strcpy(rpPage->repTable, "LINES");
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(rpRun.layout, RP_LAYOUT_REPEAT);
  EXPECT_EQ(rpRun.tableSource, 0);
  std::strcpy(rpPage->repTable, "orders");
  // An unknown name is refused, and the message is put together from a beginning, the name in
  // quotes and an ending. The three parts are looked for separately.
  EXPECT_EQ(init(), 0);
  const std::string shown = lastError();
  EXPECT_NE(shown.find(msgGetText(RPM_NO_TABLE, nullptr)), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"orders\""), std::string::npos) << shown;
  EXPECT_NE(shown.find(msgGetText(RPM_NO_TABLE_END, nullptr)), std::string::npos) << shown;
}

TEST_F(ReportSetUp, KeyedBreaksCompareTheirKeySegment) {
  ASSERT_NO_FATAL_FAILURE(newReport());
  RpTable* t = table(1, 30);
  column(t, "NAME", 0, 0, 9);
  RpBand* byName = band(&t->groups, "NAME", name);
  RpBand* byNote = band(&t->groups, "NOTE", note);
  byName->text = memStrDup("n");
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(byName->breakLen, 12);
  EXPECT_EQ(byNote->breakLen, 12);
  // In the view's first order, breaks compare the full field width of 12. Under the key, whose
  // NAME part is 6 long, the break on NAME compares only those 6, since the order says nothing
  // about the rest. NOTE is not in the key and keeps 12.
  dbOrderSet(v, DB_ORDER_KEY, 0, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  EXPECT_EQ(init(), 1);
  EXPECT_EQ(byName->breakLen, 6);
  EXPECT_EQ(byNote->breakLen, 12);
}

// ---- Printer ------------------------------------------------------------------------

class ReportPrinter : public ReportRun {
 protected:
  PrRecorder* rec = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportRun::SetUp());
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    prJobReset();
    rec = new PrRecorder(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
    ASSERT_EQ(prGenericDesc(), 1);
    rec->bind();
  }
  void TearDown() override {
    // One test sets a table upcall and loads the keywords. Both are undone here for every test,
    // together with the current font and head state, so that nothing of one print job reaches the
    // next test. The database part goes last.
    rpUpcallsReset();
    rpKeywordsFree();
    delete rec;
    prDescFree(0);
    prJobReset();
    prCurFont = nullptr;
    prHeadState = PrHeadState{};
    paperReset();
    ReportRun::TearDown();
  }
  // Opens the printer, prints, closes: the open's answer.
  int print(int copies = 1, int first = 0, int last = 0) {
    // Range, copies and output are set before the open. When the open answers 0, neither rpPrint
    // nor rpPrinterClose is called, so a failed open has to end the job itself, which the tests
    // below check.
    rpRun.output = RP_OUT_PRINTER;
    rpRun.copies = static_cast<int16_t>(copies);
    rpRun.firstPage = static_cast<int16_t>(first);
    rpRun.lastPage = static_cast<int16_t>(last);
    const int open = rpPrinterOpen();
    if (open) {
      rpPrint();
      rpPrinterClose();
    }
    return open;
  }
  // The requests as text, in order. With withoutText, entries that begin with "text" are left out,
  // which leaves the frame of the job: fonts, paper and pages.
  std::vector<std::string> carried(bool withoutText = false) const {
    std::vector<std::string> out;
    for (const std::string& s : rec->carried())
      if (!withoutText || s.rfind("text", 0) != 0) out.push_back(s);
    return out;
  }
};

TEST_F(ReportPrinter, AFormReportOpensLoadsFontsAndPlacesItsTexts) {
  ASSERT_NO_FATAL_FAILURE(newReport(2));
  RpFontEntry fe = rpCur->fonts[0];
  fe.number = 3;
  ASSERT_GE(rpFontAdd(&fe), 0);
  fe.number = 300;  // a number past the slot table: matched, loaded nowhere
  ASSERT_GE(rpFontAdd(&fe), 0);
  // This item uses report font 3, loaded into slot 2, while the QTY item uses the default font 0
  // in slot 1. Font 300 brings no third font record after the paper, though adding it did not
  // fail.
  RpFormItem* n = field("NAME", 0, 4, 15);
  n->font = 3;
  field("QTY", 1, 9, 18);
  ASSERT_NO_FATAL_FAILURE(throughFile());
  ASSERT_EQ(print(1, 1, 2), 1);
  // Generic printer: 300 dots an inch, 30 dots a character, letter paper.
  const int left = rpRun.paper.pp_left, base = rpRun.font.pf_baseline;
  EXPECT_EQ(rpRun.charWidth, 30);
  EXPECT_EQ(rpRun.lineHeight, 50);
  auto text = [&](int col, int line, int slot, const char* s) {
    return "text 7 x=" + std::to_string((col - 1) * 30 + left) + " y=" + std::to_string((line - 1) * 50 + base) +
           " slot=" + std::to_string(slot) + " \"" + s + "\"";
  };
  const std::vector<std::string> expect = {
      "open",
      "font slot=0 size=120 flags=289",
      "paper size=1 bin=4 orient=3",
      "font slot=1 size=120 flags=289",
      "font slot=2 size=120 flags=289",
      "page",
      text(5, 1, 2, "Ann"),
      text(10, 2, 1, "1"),
      "end page",
      "page",
      text(5, 1, 2, "Bob"),
      text(10, 2, 1, "2"),
      "end page",
      "close",
  };
  EXPECT_EQ(carried(), expect);
}

TEST_F(ReportPrinter, RulesArePlacedBarsInTheFontsColour) {
  ASSERT_NO_FATAL_FAILURE(newReport(2));
  rpCur->fonts[0].font.fi_colour = 0x0042;
  field("NAME", 0, 0, 9);
  rpRun.output = RP_OUT_PRINTER;
  ASSERT_EQ(rpPrinterOpen(), 1);
  // The test calls the set-up itself instead of rpPrint so that it can call ruleOut directly. It
  // must then free the run and close the printer itself, in that order.
  ASSERT_EQ(rpRunInit(), 1);
  // Drops the records of the open, so that exactly the three bars remain: two for the double rule
  // and one for the other.
  rec->calls.clear();
  rpRun.line = 3;
  const int t = rpRun.info.pi_vrule, lh = rpRun.lineHeight, left = rpRun.paper.pp_left;
  // The distance between the two bars of a double rule is a sixth of the line height, here 50 / 6
  // = 8 dots. It grows only for bars so thick that they would otherwise meet.
  const int g = std::max(lh / 6, t / 2 + 1);
  const int y0 = 2 * 50 + rpRun.font.pf_baseline / 2 + t / 2;
  EXPECT_EQ(rpRun.ruleOut(2, 3, 4, 0), 1);
  EXPECT_EQ(rpRun.ruleOut(0, 3, 4, 0), 1);
  // Four columns from column 3 are columns 3 to 6. The bar starts at 2 * 30 and ends one dot
  // before column 7 starts, at 6 * 30 - 1, both from the left edge. The last dot belongs to the
  // bar.
  const int x0 = 2 * 30 + left, x1 = 6 * 30 + left - 1;
  auto rule = [&](int y, int thick) {
    return "rule y0=" + std::to_string(y) + " x0=" + std::to_string(x0) + " y1=" + std::to_string(y + thick - 1) +
           " x1=" + std::to_string(x1) + " colour=66";
  };
  EXPECT_EQ(carried(), (std::vector<std::string>{rule(y0 - g / 2, t), rule(y0 - g / 2 + g, t), rule(y0 - t / 2 + t, 2 * t)}));
  // The records as they arrive, against the shared header's layout.
  ASSERT_EQ(rec->calls.size(), 3u);
  // Values in the record are two bytes each, low byte first. The colour 0x42 in bytes 8 and 9 is
  // the 66 seen in the text form.
  const auto& r = rec->calls[0].record;
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[8] | r[9] << 8, 0x42);
  EXPECT_EQ(r[2] | r[3] << 8, x0);
  rpRunFree();
  rpPrinterClose();
}

TEST_F(ReportPrinter, ThePagePictureIsSizedToItsName) {
  ASSERT_NO_FATAL_FAILURE(newReport(1));
  field("NAME", 0, 0, 9);
  rpCur->picture = 1;
  rpCur->pictureSize = 2;
  rpCur->pictureCol = 4;
  rpCur->pictureLine = 2;
  // A missing file: nothing is sent, nothing is said.
  std::strcpy(rpCur->pictureFile, (dir / "none.cgm").c_str());
  ASSERT_EQ(print(1, 1, 1), 1);
  for (const std::string& s : carried()) EXPECT_EQ(s.rfind("picture", 0), std::string::npos) << s;
  // A name of 1500 characters, in folders of 100.
  std::string folder = dir.path;
  // Takes off the closing separator, since each round of the loop adds its own. Each round adds
  // 100 characters, until the folder has at least 1400.
  folder.pop_back();
  while (folder.size() < 1400) {
    folder += "/" + std::string(99, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  // The separator and ".cgm" take 5 characters, and the rest is filled with "p" to reach exactly
  // 1500. Spreading the length over folders keeps each single name short, as file systems limit
  // the length of one name far below that of a whole path.
  std::string file = folder + "/" + std::string(1500 - folder.size() - 5, 'p') + ".cgm";
  ASSERT_EQ(file.size(), 1500u);
  put(file, "picture");
  std::strcpy(rpCur->pictureFile, file.c_str());
  rec->calls.clear();
  ASSERT_EQ(print(1, 1, 1), 1);
  const PrRecCall* pic = nullptr;
  for (const PrRecCall& c : rec->calls)
    if (c.request == PRQ_PICTURE) pic = &c;
  ASSERT_NE(pic, nullptr);
  const auto& b = pic->record;
  // The record is 14 bytes of fixed values, the whole name and a closing zero. A buffer of fixed
  // size would show here as a name cut short.
  ASSERT_EQ(b.size(), 14u + 1500u + 1u);
  EXPECT_EQ(b[0] | b[1] << 8, 2300);  // height: 46 lines of 50 dots
  EXPECT_EQ(b[2] | b[3] << 8, 6720);  // width
  EXPECT_EQ(b[4] | b[5] << 8, 4 * 30);
  EXPECT_EQ(b[6] | b[7] << 8, 2 * 50);
  EXPECT_EQ(std::vector<int>({b[8], b[10], b[12]}), std::vector<int>({1, 0, 1}));
  EXPECT_EQ(std::string(b.begin() + 14, b.end() - 1), file);
  EXPECT_EQ(b.back(), 0);
}

// The page is landscape, and the driver's answer to the paper request decides what follows. At -3
// the user is asked: "s" ends the open, and Esc sends a second request with the page upright. At
// -2 the open ends without a message, and at -5 with one.
TEST_F(ReportPrinter, PaperAnswersAskOrEndTheOpen) {
  ASSERT_NO_FATAL_FAILURE(newReport(1));
  field("NAME", 0, 0, 9);
  rpPage->orient = PAPER_LANDSCAPE;
  struct Case {
    const char* what;
    std::vector<int> answers;  // of the paper requests in turn
    std::string keys;
    int open, message;  // the open's answer; the error shown (0 none)
    int papers;         // paper requests sent
  } cases[] = {
      {"cannot feed, stop", {-3}, "s", 0, 0, 1},
      {"cannot feed, Esc: upright", {-3}, "\x1b", 1, 0, 2},
      {"cancelled", {-2}, "", 0, 0, 1},
      {"refused", {-5}, "", 0, RPM_PRINTER_FAILED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec->clear();
    for (size_t i = 0; i < c.answers.size(); ++i) rec->answer(PRQ_PAPER, c.answers[i], 1);
    // Keys left from the case before would answer this case's question, so they are dropped first.
    keys().clear();
    type(c.keys);
    msgLastError[0] = 0;
    rpRun.output = RP_OUT_PRINTER;
    EXPECT_EQ(rpPrinterOpen(), c.open);
    if (c.open) rpPrinterClose();
    EXPECT_EQ(lastError(), c.message ? msgGetText(c.message, nullptr) : "");
    int papers = 0;
    std::string lastPaper;
    for (const PrRecCall& call : rec->calls)
      if (call.request == PRQ_PAPER) ++papers, lastPaper = call.describe();
    EXPECT_EQ(papers, c.papers);
    if (c.open) {
      // The 3 is the value recorded for portrait paper in the font test above, so the second
      // request really was for an upright page.
      EXPECT_NE(lastPaper.find("orient=3"), std::string::npos) << lastPaper;
    }
    // Each case ends with a close, whether the open worked or not. No job may be left open at the
    // driver.
    EXPECT_EQ(rec->calls.back().request, PRQ_CLOSE);
    prJobReset();
  }
}

TEST_F(ReportPrinter, AReportFontNoPrinterFontMatchesClosesTheJob) {
  ASSERT_NO_FATAL_FAILURE(newReport(1));
  field("NAME", 0, 0, 9);
  // No item uses this font, yet it stops the open: the fonts are matched for the whole report
  // before the first page starts.
  RpFontEntry fe = rpCur->fonts[0];
  fe.number = 4;
  fe.font.fi_size = 123;
  std::strcpy(fe.font.fi_name, "Nowhere Sans");
  fe.font.fi_flags = 0xFFFF;
  ASSERT_GE(rpFontAdd(&fe), 0);
  rpRun.output = RP_OUT_PRINTER;
  EXPECT_EQ(rpPrinterOpen(), 0);
  ASSERT_FALSE(rec->calls.empty());
  EXPECT_EQ(rec->calls.back().request, PRQ_CLOSE);
  for (const std::string& s : carried()) EXPECT_NE(s, "page");
}

TEST_F(ReportPrinter, RangesAndCopiesEjectTheirOwnPages) {
  ASSERT_NO_FATAL_FAILURE(newReport(1));
  field("NAME", 0, 0, 9);
  ASSERT_EQ(print(1, 3, 4), 1);
  std::vector<std::string> names;
  for (const std::string& s : carried()) {
    // Cuts a text record down to its quoted part, so the comparison does not depend on positions.
    // Records without a quote stay whole.
    const size_t q = s.find('"');
    names.push_back(q == std::string::npos ? s : s.substr(q));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"open", "font slot=0 size=120 flags=289", "paper size=1 bin=4 orient=3",
                                             "font slot=1 size=120 flags=289", "page", "\"Cid\"", "end page", "page",
                                             "\"Dee\"", "end page", "close"}));
  // Two copies of two pages: four pages, one begun at a time.
  rec->clear();
  // Fonts and paper are sent once for the whole job, and the second copy only adds pages. Each
  // "page" must be followed by its "end page" before the next one begins.
  ASSERT_EQ(print(2, 0, 2), 1);
  std::vector<std::string> pages;
  for (const std::string& s : carried(true)) pages.push_back(s);
  EXPECT_EQ(pages, (std::vector<std::string>{"open", "font slot=0 size=120 flags=289", "paper size=1 bin=4 orient=3",
                                             "font slot=1 size=120 flags=289", "page", "end page", "page",
                                             "end page", "page", "end page", "page", "end page", "close"}));
  for (const PrRecCall& c : rec->calls) EXPECT_EQ(c.check, 0) << c.describe();
}

// A table report to the printer against the same report in a text file:
// each page's texts on the same lines and columns; rules as bars under the
// same columns, a double rule as two bars on one line.
TEST_F(ReportPrinter, ATableReportPrintsItsTextFilePagesWithRulesAsBars) {
  // The run reaches the table printing through this upcall, so it has to be set before the report
  // is printed. TearDown resets it.
  rpUp.tablePrint = rpTablePrint;
  ASSERT_NO_FATAL_FAILURE(newReport(1));
  RpPageSetup* p = rpPage;
  memFree(&p->items);
  p->tableTop = 1;
  p->tableLeft = 3;
  p->tableBottom = 11;  // four people a page under the titles and headings
  p->tableRight = 36;
  ASSERT_EQ(rpAllocT(&p->table), 1);
  RpTable* t = p->table;
  t->rowLines = 1;
  t->heading1 = memStrDup("Name             Qty  Note");
  ASSERT_EQ(rpAllocT(&t->titles), 1);
  t->titles->headings[0] = memStrDup("%Lpeople%R%P");
  t->titles->ruleLines = 1;
  column(t, "NAME", 0, 0, 9);
  RpColumn* q = column(t, "QTY", 0, 12, 19);
  q->format = FMT_RIGHT | 0x10 | 2;
  column(t, "NOTE", 0, 22, 31);
  RpBand* b = band(&t->totals, "", -1);
  const uint8_t switches[5] = {2, 4, 3, 0, 0};  // single rule, totals, double rule
  std::memcpy(b->lines, switches, 5);
  b->itemLabels = 1;
  bandItem(b, q, 1);
  bandItem(b, q, 8);
  ASSERT_EQ(rpKeywordsLoad(), 1);
  ASSERT_EQ(rpCheckView(rpPage, RP_CMD_PRINT), 1) << lastError();

  const auto file = pagesOf(toFile(), 66);
  ASSERT_EQ(rpRun.errors, 0) << lastError();
  ASSERT_EQ(file.size(), 2u);
  // The fixture shows what it is meant to: both rule kinds and the totals.
  const std::string all = ::testing::PrintToString(file);
  ASSERT_NE(all.find("----------"), std::string::npos) << all;
  ASSERT_NE(all.find("========"), std::string::npos) << all;
  // The total of the quantities, 1 + 2 + 3 + 4 + 5 + 6, with the two decimals of the column's
  // format.
  ASSERT_NE(all.find("21.00"), std::string::npos) << all;

  rec->clear();
  ASSERT_EQ(print(), 1);
  ASSERT_EQ(rpRun.errors, 0) << lastError();
  // Read only after the printer run: the text file run before it used the same rpRun, and the dots
  // must be those of the printer.
  const int left = rpRun.paper.pp_left, base = rpRun.font.pf_baseline;
  const int cw = rpRun.charWidth, lh = rpRun.lineHeight;
  ASSERT_GT(cw, 0);
  ASSERT_GT(lh, 0);
  // Each printer page drawn as text: texts at their cells; a bar under its
  // columns as '-', two bars on one line as '='.
  std::vector<std::vector<std::string>> printed;
  std::vector<std::string> page;
  // Writes a text into the page at a line and column that count from 1, adding lines and blanks as
  // needed. Blanks in the text leave the cell alone.
  auto put = [&](int line, int col, const std::string& text) {
    ASSERT_GE(line, 1);
    ASSERT_GE(col, 1);
    if (page.size() < static_cast<size_t>(line)) page.resize(static_cast<size_t>(line));
    std::string& l = page[static_cast<size_t>(line - 1)];
    if (l.size() < col - 1 + text.size()) l.resize(col - 1 + text.size(), ' ');
    // A double rule arrives as two bars on the same line. The first one writes "-", and the second
    // finds "-" there and turns it into "=", which is how the text file shows a double rule.
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] != ' ') l[col - 1 + i] = l[col - 1 + i] == '-' && text[i] == '-' ? '=' : text[i];
  };
  for (const PrRecCall& c : rec->calls) {
    if (!c.carried()) continue;
    const std::string d = c.describe();
    unsigned x = 0, y = 0, y1 = 0, x1 = 0;
    if (d == "page") {
      page.clear();
    } else if (d == "end page") {
      std::vector<std::string> marked;
      for (size_t i = 0; i < page.size(); ++i) {
        std::string l = page[i];
        while (!l.empty() && l.back() == ' ') l.pop_back();
        // Empty lines are skipped and the others get their number in front, just as pagesOf does,
        // so that the two results can be compared directly.
        if (!l.empty()) marked.push_back(std::to_string(i + 1) + ":" + l);
      }
      printed.push_back(marked);
    } else if (std::sscanf(d.c_str(), "text %*d x=%u y=%u", &x, &y) == 2) {
      // The text lies between the first quote and the last character of the description, which is
      // the closing quote; hence the length less 2.
      const size_t open = d.find('"');
      // Each text must start exactly on a cell. Without this check the division below would round
      // a shifted text back into place and hide the error.
      ASSERT_EQ((static_cast<int>(x) - left) % cw, 0) << d;
      ASSERT_EQ((static_cast<int>(y) - base) % lh, 0) << d;
      ASSERT_NO_FATAL_FAILURE(put((static_cast<int>(y) - base) / lh + 1, (static_cast<int>(x) - left) / cw + 1,
                                  d.substr(open + 1, d.size() - open - 2)));
    } else if (std::sscanf(d.c_str(), "rule y0=%u x0=%u y1=%u x1=%u", &y, &x, &y1, &x1) == 4) {
      ASSERT_EQ((static_cast<int>(x) - left) % cw, 0) << d;
      // x1 is the bar's last dot, so one more gives the start of the next cell. With cells of 30
      // dots, a bar from 60 to 179 covers columns 3 to 6.
      ASSERT_EQ((static_cast<int>(x1) + 1 - left) % cw, 0) << d;
      const int first = (static_cast<int>(x) - left) / cw + 1, last = (static_cast<int>(x1) + 1 - left) / cw;
      // A bar lies within half a line of its line's middle (the baseline's half).
      const int line = (static_cast<int>(y) - base / 2 + lh / 2) / lh + 1;
      ASSERT_NO_FATAL_FAILURE(put(line, first, std::string(static_cast<size_t>(last - first + 1), '-')));
    }
  }
  EXPECT_EQ(printed, file);
}

// ---- Screen ----------------------------------------------------------------------------

class ReportScreen : public ReportRun {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportRun::SetUp());
    // Storing the source here is what makes ReportRun::TearDown put it back. The default source is
    // needed so that the run reads the keys the tests post.
    savedSource = keyModuleSource;
    keyModuleSource = keySourceDefault;
  }
  void toScreen(int copies = 1, int first = 0, int last = 0) {
    rpRun.output = RP_OUT_SCREEN;
    rpRun.copies = static_cast<int16_t>(copies);
    rpRun.firstPage = static_cast<int16_t>(first);
    rpRun.lastPage = static_cast<int16_t>(last);
    rpPrint();
  }
  static std::string row(int r) { return DbScreenTest::rowText(r); }
};

TEST_F(ReportScreen, TheWorkAreaIsFramedAndLongTextsWrap) {
  ASSERT_NO_FATAL_FAILURE(newReport(2));
  rpPage->formRight = 200;
  rpPage->height = 1.0;  // six lines a page: the pages follow closely
  RpFormItem* x = fixed(std::string(100, 'w') + "~", 0, 0, 1, 119);
  (void)x;
  // No pause between lines, so the run neither waits nor sleeps.
  dbPrintPause = 0;
  toScreen(1, 1, 1);
  EXPECT_EQ(rpRun.errors, 0);
  const int top = ScreenLayout[LAY_FIRST_ROW], left = ScreenLayout[LAY_FIRST_COL];
  // The frame takes a column at each side. For an area from column 1 to 80 that leaves 78, so 78
  // of the 100 letters stand on the first row and the other 22 on the second.
  const int w = ScreenLayout[LAY_LAST_COL] - left - 1;
  const std::string first = row(top + 1), second = row(top + 2);
  // The frame's corner and the text inside it, wrapped at the frame.
  EXPECT_NE(row(top).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(first.substr(static_cast<size_t>(left), static_cast<size_t>(w)), std::string(static_cast<size_t>(w), 'w'));
  EXPECT_EQ(second.substr(static_cast<size_t>(left), static_cast<size_t>(100 - w)), std::string(static_cast<size_t>(100 - w), 'w'));
  EXPECT_EQ(current(), 1);
}

TEST_F(ReportScreen, AFullAreaScrollsBySevenRows) {
  ASSERT_NO_FATAL_FAILURE(newReport(1));
  rpPage->height = 1.0;
  field("NAME", 0, 0, 9);
  dbPrintPause = 0;
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  toScreen();
  EXPECT_EQ(rpRun.errors, 0);
  // Six records, a line each, six lines a page: records 36 rows apart; the
  // last one is on the row the scrolling left for it.
  std::vector<int> rows;
  for (int r = top + 1; r < bottom; ++r)
    if (row(r).find("Fay") != std::string::npos) rows.push_back(r);
  // Finding the last name exactly once also shows that scrolling moved the rows and left no copy
  // behind. The bottom row belongs to the frame, so bottom - 1 is the lowest row a text can be on.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LE(rows[0], bottom - 1);
  EXPECT_GE(rows[0], bottom - 8);
}

TEST_F(ReportScreen, DigitsSetThePaceAndEscapeStops) {
  ASSERT_NO_FATAL_FAILURE(newReport(1));
  field("NAME", 0, 0, 9);
  struct Case {
    int key;
    int32_t pause;
    uint64_t msPerLine;
  } cases[] = {{'0', 0, 0}, {'1', 9, 2250}, {'9', 1, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    dbPrintPause = DB_PAUSE_START;
    DbScreenTest::post(c.key);
    // The test clock adds up the time slept, so the difference is the sleep asked for by this one
    // call.
    const uint64_t before = TestClock::sleptMs;
    EXPECT_EQ(dbPrintPace(), 1);
    EXPECT_EQ(dbPrintPause, c.pause);
    EXPECT_EQ(TestClock::sleptMs - before, c.msPerLine);
    // The pause line names the speed.
    char line[200];
    std::snprintf(line, sizeof line, msgGetText(DBM_PAUSE_LINE, nullptr), msgGetText(DBM_SPEED_WORD, nullptr),
                  static_cast<int>(10 - c.pause));
    EXPECT_NE(DbScreenTest::screenDump().find(line), std::string::npos) << line;
  }
  // Any other key pauses until the next one.
  DbScreenTest::post('x');
  DbScreenTest::post(' ');
  EXPECT_EQ(dbPrintPace(), 1);
  // The first key pauses and the second one decides: the blank above let the run go on with 1, and
  // Escape here ends it with 0.
  DbScreenTest::post('x');
  DbScreenTest::post(763);
  EXPECT_EQ(dbPrintPace(), 0);

  // Escape during a run: the run stops after its line, the clean-up runs and
  // the view is back on its record.
  dbPrintPause = 0;
  // The key waits before the run begins, so the run stops after its first line: Ann may be on the
  // screen, but Bob must not be.
  DbScreenTest::post(763);
  toScreen();
  EXPECT_GT(rpRun.errors, 0);
  // A run that is stopped must give back its buffers as a finished one does. The item's line array
  // counts too, since it hangs on the report, which lives on after the run.
  EXPECT_EQ(rpRun.valueBuf, nullptr);
  EXPECT_EQ(rpRun.lineBuf, nullptr);
  EXPECT_EQ(rpPage->items->first->lineArray, nullptr);
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(DbScreenTest::screenDump().find("Bob"), std::string::npos);
}

// ---- The view is kept ----------------------------------------------------------------

TEST_F(ReportRun, TheViewKeepsItsOrderAndPositions) {
  dbOrderSet(v, DB_ORDER_KEY, 0, nullptr);
  // Moves two records on, so the view is not on its first record. A run that just went back to the
  // start would then be noticed, and so would a lost order or table row.
  ASSERT_EQ(dbRecSkip(v, 2, 0, 0), 1);
  const int32_t at = current();
  const int16_t kind = v->vw_order.kind;
  v->vw_tables[0].vt_currow = 3;
  struct Case {
    const char* what;
    void (*make)();
  } cases[] = {
      {"a print", [] {}},
      {"a failed set-up", [] { rpPage->items->first = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rpFree(RP_FREE_REPORT, rpCur);
    ASSERT_NO_FATAL_FAILURE(newReport(1));
    field("NAME", 0, 0, 9);
    // The failing case cuts the list off from the form to make the set-up refuse it. The item is
    // then reachable only through this pointer, so it is freed by hand after the run.
    RpFormItem* keep = rpPage->items->first;
    c.make();
    toFile();
    if (!rpPage->items->first) rpFree(RP_FREE_ITEM, keep);
    EXPECT_EQ(current(), at);
    EXPECT_EQ(v->vw_order.kind, kind);
    EXPECT_EQ(v->vw_tables[0].vt_currow, 3);
  }
}
