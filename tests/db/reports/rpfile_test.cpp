// The report file: the "Version 6" layout walked by an outside reader written
// from the layout tables (rpwalk.py), save-load-save identity, the edges of
// the layout, what the reader refuses, and hand-made files of versions 2 to
// 5 with their conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../common/scratch.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"
#include "lang/expr/parse.h"
#include "report_support.h"
#include "supervisor/keys/msgshow.h"

namespace rpfile_test {

// Runs the outside walker over the file; its output.
std::string walk(const std::string& file) {
  std::string cmd = "python3 " KORVE_SOURCE_ROOT "/tests/db/reports/rpwalk.py '" + file + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

using ReportFile = ReportTest;

// The compiled bytes of an expression as a stored text: its length, then the
// code the program's compiler makes in the layout mode.
std::string codeOf(const char* source) {
  const int saved = parseLayout;
  parseLayout = 1;
  const int n = parseExprCompile(source);
  parseLayout = saved;
  EXPECT_GT(n, 0);
  return RpBytes().text(std::string(reinterpret_cast<const char*>(calcCodeBuf), static_cast<size_t>(n > 0 ? n : 0))).b;
}

TEST_F(ReportFile, EveryRecordKindIsWrittenInItsLayoutAndSavesAgainIdentically) {
  makeFull();
  ASSERT_EQ(save(), 1);
  const std::string first = fileBytes();
  ASSERT_GE(first.size(), 11u);
  EXPECT_EQ(first.substr(0, 11), std::string("\x09\x00Version 6", 11));
  EXPECT_EQ(walk(path),
            "band item 4\n"
            "column 4\n"
            "font 2\n"
            "group band 2\n"
            "item 5\n"
            "item head 1\n"
            "page setup 1\n"
            "picture block 1\n"
            "root 1\n"
            "table 1\n"
            "text 17\n"
            "titles 1\n"
            "total band 1\n"
            "end\n");
  // Save, load, save: the same bytes.
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  ASSERT_EQ(load(first), 1);
  ASSERT_NE(rpCur, nullptr);
  EXPECT_EQ(rpPage, rpCur->page);
  ASSERT_EQ(save(), 1);
  EXPECT_EQ(fileBytes(), first);
}

TEST_F(ReportFile, ALoadedReportHoldsWhatWasSaved) {
  makeFull();
  ASSERT_EQ(save(), 1);
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  ASSERT_EQ(load(fileBytes()), 1);
  RpPageSetup* p = rpCur->page;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tableRight, 70);
  EXPECT_EQ(p->height, 11.0);
  EXPECT_EQ(p->width, 8.5);
  EXPECT_STREQ(p->carriedC, "carryC");
  EXPECT_STREQ(p->repTable, "Notes");
  const RpFormItem* it = p->items->first;
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->kind, 'F');
  EXPECT_EQ(it->format, 0x4112);
  EXPECT_STREQ(it->text, "QTY");
  it = it->next;
  EXPECT_EQ(it->kind, 'C');
  EXPECT_STREQ(it->text, "QTY*2+1");  // stored as code, read back as text
  it = it->next;
  ASSERT_EQ(it->kind, 'L');
  EXPECT_EQ(it->listOption, 'x');
  EXPECT_STREQ(it->lines[1], "Day: DAY");
  it = it->next->next;
  EXPECT_STREQ(it->pageText, "Page *");
  const RpTable* t = p->table;
  ASSERT_NE(t->titles, nullptr);
  EXPECT_STREQ(t->titles->footings[2], "Foot three");
  const RpColumn* c = t->columns->next;
  EXPECT_EQ(c->item, QTY);
  EXPECT_EQ(c->prev, t->columns);
  EXPECT_STREQ(c->next->next->text, "QTY*3");
  // Band items were sorted by their columns' first position when saved.
  const RpBand* g1 = t->groups;
  EXPECT_EQ(g1->sequence, 100);
  EXPECT_EQ(g1->column, t->columns);
  ASSERT_NE(g1->items, nullptr);
  EXPECT_EQ(g1->items->column, 2);
  EXPECT_EQ(g1->items->col, c);
  EXPECT_EQ(g1->items->next->column, 4);
  EXPECT_EQ(g1->next->sequence, 200);
  EXPECT_EQ(g1->next->prev, g1);
  EXPECT_STREQ(t->totals->text, "Total");
  EXPECT_EQ(rpCur->fontCount, 2);
  EXPECT_EQ(rpCur->fonts[1].number, 5);
  EXPECT_STREQ(rpCur->fonts[1].font.fi_name, "Roman");
  EXPECT_EQ(rpCur->picture, 1);
  EXPECT_STREQ(rpCur->pictureFile, "logo.cgm");
  EXPECT_EQ(rpCur->pictureSize, 2);
}

// ---- Edges of the layout -----------------------------------------------------------------

// A report of the root alone (no page setup) with one font, then its picture block.
RpBytes bare(bool picture) {
  RpBytes b;
  b.u16(9).raw("Version 6").u8(1).zeros(7).u16(0x4000);
  b.u16(0).u16(0).zeros(16).raw("Courier").zeros(25).zeros(2);
  if (picture) b.u16(1).text("a.cgm").u16(3).u16(4).u16(1);
  return b;
}

TEST_F(ReportFile, AReportWithoutPageSetupIsRootFontsAndPicture) {
  ASSERT_EQ(load(bare(true).b), 1);
  EXPECT_EQ(rpCur->page, nullptr);
  EXPECT_EQ(rpPage, nullptr);
  EXPECT_STREQ(rpCur->pictureFile, "a.cgm");
  ASSERT_EQ(save(), 1);
  EXPECT_EQ(fileBytes(), bare(true).b);
  // Ending after the font table: the picture flag stays 0.
  ASSERT_EQ(load(bare(false).b), 1);
  EXPECT_EQ(rpCur->picture, 0);
  EXPECT_STREQ(rpCur->fonts[0].font.fi_name, "Courier");
}

TEST_F(ReportFile, NoFontsWriteNoTableAndClearTheRootBit) {
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  ASSERT_EQ(rpAllocT(&rpCur->fonts, sizeof(RpFontEntry) * 10), 1);  // an empty table
  ASSERT_EQ(save(), 1);
  RpBytes want;
  want.u16(9).raw("Version 6").zeros(8).u16(0).u16(0);
  EXPECT_EQ(fileBytes(), want.b);
  EXPECT_EQ(rpCur->fonts, nullptr);
}

// A version-6 report of one page setup with a form of one item: record,
// mask and payload given.
RpBytes oneItem(const RpBytes& itemRec, const RpBytes& payload) {
  RpBytes b;
  b.u16(9).raw("Version 6").zeros(8).u16(0x8000);
  b.zeros(119).u16(0x8000);
  b.zeros(8).u16(0x8000);
  b.raw(itemRec.b).u16(0).raw(payload.b);
  return b;
}

RpBytes itemRec(char kind, int top, int bottom) {
  RpBytes r;
  r.u8(static_cast<uint8_t>(kind)).zeros(11).u16(top).u16(1).u16(bottom).u16(10).zeros(32);
  return r;
}

// A version-6 report with a table holding one heading, or a group band with a text.
RpBytes tableWith(const std::string& heading, const std::string& bandText) {
  RpBytes b;
  b.u16(9).raw("Version 6").zeros(8).u16(0x8000);
  b.zeros(119).u16(0x4000);
  b.zeros(6).u16(heading.empty() ? 0x0800 : 0x8000);
  if (!heading.empty()) return b.text(heading);
  b.name("X", 21).zeros(24).u16(0x8000).text(bandText);
  return b;
}

TEST_F(ReportFile, TextsLongerThanTheirFieldsFailTheLoad) {
  struct Case {
    const char* what;
    RpBytes bytes;
    int loads;
  } cases[] = {
      {"field name of 255", oneItem(itemRec('F', 1, 1), RpBytes().text(std::string(255, 'n'))), 1},
      {"field name of 256", oneItem(itemRec('F', 1, 1), RpBytes().text(std::string(256, 'n'))), 0},
      {"heading of 3999", tableWith(std::string(3999, 'h'), ""), 1},
      {"heading of 4000", tableWith(std::string(4000, 'h'), ""), 0},
      {"band text of 999", tableWith("", std::string(999, 'b')), 1},
      {"band text of 1000", tableWith("", std::string(1000, 'b')), 0},
      {"list lines within width 4", oneItem(itemRec('X', 1, 2), RpBytes().u16(2).u16(4).text("abcd~ef")), 1},
      {"list line longer than width 3", oneItem(itemRec('X', 1, 2), RpBytes().u16(2).u16(3).text("abcd~ef")), 0},
      {"list count not the height", oneItem(itemRec('X', 1, 2), RpBytes().u16(3).u16(9).text("a~b~c")), 0},
      {"length read as negative", oneItem(itemRec('C', 1, 1), RpBytes().u16(0x8000)), 0},
      {"unknown item kind", oneItem(itemRec('Q', 1, 1), RpBytes()), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    rpFree(RP_FREE_REPORT, rpCur);
    rpCur = nullptr;
    msgLastError[0] = '\0';
    EXPECT_EQ(load(c.bytes.b), c.loads);
    if (!c.loads) {
      EXPECT_EQ(rpCur, nullptr);
      EXPECT_EQ(lastError(), text(RPM_BAD_FILE));
    }
  }
}

TEST_F(ReportFile, PictureNamesAndVersionsTheReaderRefuses) {
  RpBytes longName = bare(false);
  longName.u16(1).text(std::string(2048, 'p')).u16(0).u16(0).u16(1);
  EXPECT_EQ(load(longName.b), 0);
  EXPECT_EQ(lastError(), text(RPM_BAD_FILE));
  RpBytes fits = bare(false);
  fits.u16(1).text(std::string(2047, 'p')).u16(0).u16(0).u16(1);
  EXPECT_EQ(load(fits.b), 1);
  EXPECT_EQ(std::strlen(rpCur->pictureFile), 2047u);

  RpBytes seven;
  seven.u16(9).raw("Version 7").zeros(8).u16(0);
  EXPECT_EQ(load(seven.b), 0);
  EXPECT_EQ(lastError(), text(RPM_BAD_FILE));
  // Version 1 has no count and is named.
  EXPECT_EQ(load("Version 1 and the rest"), 0);
  char want[300];
  std::snprintf(want, sizeof want, text(RPM_OLD_VERSION).c_str(), "sales.dfr", 1);
  EXPECT_EQ(lastError(), want);
}

TEST_F(ReportFile, AFileCutShortAtAnyPlaceFailsAndFreesWhatWasRead) {
  makeFull();
  ASSERT_EQ(save(), 1);
  const std::string full = fileBytes();
  const size_t pictureBlock = full.size() - (2 + 2 + std::strlen("logo.cgm") + 6);
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  // Each failure shows its message; the messages are off for the loop.
  const int16_t shown = msgEnabled;
  msgEnabled = 0;
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    // Only the end of the font table is a place where a report may end.
    ASSERT_EQ(load(full.substr(0, n)), n == pictureBlock ? 1 : 0);
    if (n != pictureBlock) {
      ASSERT_EQ(rpCur, nullptr);
    }
    rpFree(RP_FREE_REPORT, rpCur);
    rpCur = nullptr;
  }
  msgEnabled = shown;
}

// ---- Versions 2 to 5 ---------------------------------------------------------------------

// The 102-byte page setup of versions 2 to 5.
RpBytes oldPage(int lines, int cols, int spacing, uint16_t mask, int carried2 = 0) {
  RpBytes b;
  b.u16(lines).u16(cols);
  const int words[] = {1, 1, 20, 60, 22, 1, 60, 70, 3, 4, 2, 7, spacing};
  for (int w : words) b.u16(w);
  b.u16(0).u16(1).zeros(4).u8(5).u8(0).u8(1).u8(carried2);
  b.name("old9a", 9).name("old9b", 9).name("old21", 21).name("Lines", 21);
  b.u16(mask);
  return b;
}

// An item record of versions 2 and 3 (49 bytes).
RpBytes oldItem(char kind, char align, int top, int bottom, const std::string& area) {
  RpBytes r;
  r.u8(static_cast<uint8_t>(kind)).zeros(6).u8(static_cast<uint8_t>(align)).u8('0').zeros(4);
  r.u8(top).u8(2).u8(bottom).u8(12).zeros(5).name(area, 20).zeros(7);
  return r;
}

RpBytes header(int version) {
  RpBytes b;
  char v[16];
  std::snprintf(v, sizeof v, "Version %d", version);
  return b.u16(9).raw(v);
}

TEST_F(ReportFile, AnOldPageSetupIsConvertedToInchesThroughThePaperTable) {
  RpBytes b = header(4);
  b.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0).b);
  ASSERT_EQ(load(b.b), 1);
  RpPageSetup* p = rpCur->page;
  EXPECT_EQ(p->width, 8.0);
  EXPECT_EQ(p->height, 11.0);
  EXPECT_EQ(p->custom, 1);  // 8 x 11 inches is no size of the table
  EXPECT_EQ(p->paperCode, 255);
  EXPECT_EQ(p->orient, 3);
  EXPECT_EQ(p->tableRight, 70);
  EXPECT_EQ(p->spacing, 1);
  EXPECT_EQ(p->formRepeat, 1);
  EXPECT_EQ(p->titleFont, 5);
  EXPECT_STREQ(p->repTable, "Lines");
  // At 8 lines an inch the 66 lines are 8.25 inches.
  RpBytes eight = header(5);
  eight.zeros(8).u16(0x8000).raw(oldPage(66, 80, 2, 0).b);
  ASSERT_EQ(load(eight.b), 1);
  EXPECT_EQ(rpCur->page->height, 8.25);
}

TEST_F(ReportFile, OldFieldItemsTakeTheirFormatFromTheAttributeCharacters) {
  struct Case {
    std::string attrs;  // a0..a5
    char align;
    uint16_t want;
  } cases[] = {
      {std::string("\x02") + "1000" + "0", '1', 0x4012},
      {std::string("\x02") + "2000" + "0", '1', 0x5812},
      {std::string("\x02") + "3000" + "0", '2', 0x9812},
      {std::string("\x02") + "4000" + "0", '3', 0xC012},
      {std::string("\x00", 1) + "9110" + "0", '1', 0x4310},  // a1 out of range counts as '1'
      {std::string("\x03") + "1001" + "1", '1', 0x4073},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    rpFree(RP_FREE_REPORT, rpCur);
    rpCur = nullptr;
    RpBytes b = header(2);
    b.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0x8000).b);
    b.zeros(8).u16(0x8000).raw(oldItem('C', c.align, 1, 1, c.attrs).b).u16(0).text("1+1");
    ASSERT_EQ(load(b.b), 1);
    EXPECT_EQ(rpCur->page->items->first->format, c.want);
    EXPECT_EQ(rpCur->page->items->first->top, 1);
    EXPECT_EQ(rpCur->page->items->first->right, 12);
  }
}

TEST_F(ReportFile, OldItemsSwapAlignmentsAndTakeDateAndTimeKinds) {
  RpBytes b = header(3);
  b.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0x8000).b);
  b.zeros(8).u16(0x8000);
  b.raw(oldItem('L', '2', 1, 2, "").b).u16(0x8000).u16(2).u16(6).text("ab   ").text("cde");
  b.raw(oldItem('X', '3', 3, 3, "").b).u16(0x8000).u16(1).u16(5).text("xyz");
  b.raw(oldItem('P', '2', 4, 4, "Page *").b).u16(0x8000);
  b.raw(oldItem('F', '1', 5, 5, std::string("\x00", 1) + "10000").b).u16(0x8000).text("DAY");
  b.raw(oldItem('F', '1', 6, 6, std::string("\x00", 1) + "10000").b).u16(0).text("HOUR");
  ASSERT_EQ(load(b.b), 1);
  const RpFormItem* it = rpCur->page->items->first;
  EXPECT_EQ(it->align, '3');
  EXPECT_STREQ(it->lines[0], "ab~cde~");  // trailing blanks removed, each line ended
  EXPECT_STREQ(it->lines[1], "cde~");
  it = it->next;
  EXPECT_EQ(it->align, '2');
  it = it->next;
  EXPECT_EQ(it->align, '3');
  EXPECT_STREQ(it->pageText, "Page *");
  it = it->next;
  EXPECT_EQ(it->format & 0x00F0, 0x00B0);
  EXPECT_EQ(it->next->format & 0x00F0, 0x00E0);
  // A form and no table: the repeating-table name is emptied.
  EXPECT_STREQ(rpCur->page->repTable, "");

  // Version 4 keeps the alignment codes as they are.
  RpBytes v4 = header(4);
  v4.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0x8000).b);
  v4.zeros(8).u16(0x8000).raw(itemRec('X', 1, 1).b).u16(0).u16(1).u16(4).text("abc");
  v4.b[11 + 8 + 2 + 102 + 2 + 10 + 6] = '3';
  ASSERT_EQ(load(v4.b), 1);
  EXPECT_EQ(rpCur->page->items->first->align, '3');
  // An old line as long as its buffer cannot have been stored.
  RpBytes wide = header(2);
  wide.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0x8000).b);
  wide.zeros(8).u16(0x8000).raw(oldItem('X', '1', 1, 1, "").b).u16(0).u16(1).u16(3).text("abc");
  EXPECT_EQ(load(wide.b), 0);
}

// A version-5 column record (42 bytes) and its mask.
RpBytes col5(const std::string& name, int kind, int item, int first, int last, uint16_t mask) {
  RpBytes r;
  r.name(name, 21).u8(kind).u16(0).u16(item).u16(first).u16(last).zeros(2).u16(0).u16(1).zeros(2);
  r.u8(0).u8(0).u16(0x10).u16(mask);
  return r;
}

// A band record of versions 4 to 6 and its mask.
RpBytes band5(const std::string& name, int seq, uint16_t mask) {
  RpBytes r;
  r.name(name, 21).zeros(5).u8(0).u16(0).u16(seq).zeros(6).u16(0xFFFF).u16(0).zeros(1).zeros(3).u16(mask);
  return r;
}

TEST_F(ReportFile, Version5ExpressionsAndTotalBandsAreConverted) {
  // A kind-2 column stored as compiled code, and three total bands b1, b2,
  // b3 stored in that order.
  RpBytes b = header(5);
  b.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0x4000).b);
  b.zeros(6).u16(0x1000 | 0x0400);
  b.raw(col5("", 2, -1, 0, 5, 0x8000).b).raw(codeOf("2+3"));
  for (int i = 1; i <= 3; ++i) b.raw(band5("b" + std::to_string(i), 0, i < 3 ? 0x2000 : 0).b);
  ASSERT_EQ(load(b.b), 1);
  const RpTable* t = rpCur->page->table;
  EXPECT_STREQ(t->columns->text, "2+3");
  ASSERT_NE(t->totals, nullptr);
  EXPECT_STREQ(t->totals->name, "b3");
  EXPECT_STREQ(t->totals->next->name, "b2");
  EXPECT_STREQ(t->totals->next->next->name, "b1");
  EXPECT_EQ(t->totals->next->next->prev, t->totals->next);
  // Version 6 keeps them in order: the same table after a 119-byte page setup.
  RpBytes h = header(6);
  h.zeros(8).u16(0x8000).zeros(119).u16(0x4000);
  const size_t oldHead = 11 + 10 + 104;
  h.raw(b.b.substr(oldHead));
  ASSERT_EQ(load(h.b), 1);
  EXPECT_STREQ(rpCur->page->table->totals->name, "b1");
  // Stored code that is no expression fails the load.
  RpBytes bad = header(5);
  bad.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0x4000).b);
  bad.zeros(6).u16(0x1000).raw(col5("", 2, -1, 0, 5, 0x8000).b).text(std::string("\xFF\xFF\x01", 3));
  EXPECT_EQ(load(bad.b), 0);
}

// A column of versions 2 and 3 (42 bytes): the old words.
RpBytes oldCol(const std::string& name, int kind, int item, int base, int align, int flags, uint16_t mask) {
  RpBytes r;
  r.name(name, 20).u16(kind).u16(0).u16(item).u16(0).u16(5).u16(0).u16(base).u16(align).u16(0).u16(0).u16(flags);
  return r.u16(mask);
}

// A band of versions 2 and 3 (45 bytes).
RpBytes oldBand(const std::string& name, uint16_t mask) {
  RpBytes r;
  r.name(name, 20).zeros(5).u16(0).u16(0).u16(0).zeros(6).u16(0xFFFF).zeros(6);
  return r.u16(mask);
}

TEST_F(ReportFile, OldColumnsAndBandsAreConvertedAndRefreshedFromTheView) {
  RpBytes b = header(2);
  b.zeros(8).u16(0x8000).raw(oldPage(66, 80, 1, 0x4000).b);
  b.zeros(6).u16(0x1000 | 0x0800 | 0x0400);
  b.raw(oldCol("day", 0, -1, 0x02, 2, 0x800 | 0x100 | 0x10 | 0x04, 0x4000).b);
  b.raw(oldCol("QTY", 0, 7, 0x00, 3, 0x80 | 0x40, 0x4000).b);
  b.raw(oldCol("gone", 0, 3, 0x00, 1, 0x400, 0).b);
  b.raw(oldBand("QTY", 0x8000).b).text("lost text");
  b.raw(oldBand("", 0x4000).b).u16(2).zeros(3).u8(4).u8(6).u16(0);
  ASSERT_EQ(load(b.b), 1);
  const RpTable* t = rpCur->page->table;
  const RpColumn* day = t->columns;
  EXPECT_STREQ(day->name, "DAY");  // the stored item was negative: the view's name
  EXPECT_EQ(day->item, DAY);
  EXPECT_EQ(day->dataType, 5);
  EXPECT_EQ(day->format, 0x4000 | 0x0100 | 0x1800 | 0x02 | 0x00B0);
  EXPECT_EQ(day->style, 4);
  EXPECT_EQ(day->align, 3);  // 2 and 3 swap
  const RpColumn* qty = day->next;
  EXPECT_STREQ(qty->name, "QTY");
  EXPECT_EQ(qty->item, QTY);
  EXPECT_EQ(qty->format, 0xC000 | 0x30 | 0x40);
  EXPECT_EQ(qty->align, 2);
  EXPECT_EQ(qty->next->item, -1);
  EXPECT_EQ(qty->next->format, 0x8010);
  // The group band found its break field and column; its text went with no items.
  const RpBand* g = t->groups;
  EXPECT_EQ(g->breakItem, QTY);
  EXPECT_EQ(g->column, qty);
  EXPECT_EQ(g->text, nullptr);
  // Total-band items count as sums.
  ASSERT_NE(t->totals->items, nullptr);
  EXPECT_EQ(t->totals->items->summary, 1);
  EXPECT_EQ(t->totals->items->col, qty);
}

}  // namespace rpfile_test
