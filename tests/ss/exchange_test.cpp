// DIF files both ways, the delimited text import, the text and data exports,
// the document export (its records byte by byte and its reading by the word
// processor), sending a range and speaking cells.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "print/base/fontid.h"
#include "ss/core/display.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/exchange/docexport.h"
#include "ss/files/sheet/files.h"
#include "ss/files/exchange/foreign.h"
#include "ss/files/exchange/send.h"
#include "supervisor/base/handover.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "wp/files/docfile.h"
#include "wp/model/model.h"
#include "ws_support.h"

namespace exchange_test {

// The stand-in printer of the document tests: one width of 144 twips (at
// 1440 dots to the inch) for every character, status 0.
int fakeInfo(PrInfo* info) {
  *info = PrInfo{};
  info->pi_hres = info->pi_vres = 1440;
  info->pi_name = "testprn";
  return 1;
}
int fontLoads = 0, fontReleases = 0;
void* fakeFind(PrFont* req, int, int* count) {
  ++fontLoads;
  req->pf_advance = 144;
  req->pf_widths = nullptr;
  *count = 0;
  return req;
}
void* failingFind(PrFont*, int, int* count) {
  *count = 1;
  return nullptr;
}
int fakeRelease(PrFont*) {
  ++fontReleases;
  return 0;
}

std::vector<std::string> spoken;
std::vector<int> cues;
int refuseAt = -1;
int fakeSpeak(int, const char* text) {
  spoken.push_back(text);
  return static_cast<int>(spoken.size()) != refuseAt;
}
void fakeCue(int n) { cues.push_back(n); }

class ExchangeTest : public WsFileTest {
 protected:
  SuperPrintCalls savedPrint = superPrint;
  int32_t savedEofMark = SysSettings[SET_EOF_MARK];
  void SetUp() override {
    WsFileTest::SetUp();
    superPrint.getInfo = fakeInfo;
    superPrint.fontFind = fakeFind;
    superPrint.fontRelease = fakeRelease;
    fontLoads = fontReleases = 0;
    SysSettings[SET_EOF_MARK] = 1;
    superSendRequestClear();
    spoken.clear();
    cues.clear();
    refuseAt = -1;
  }
  void TearDown() override {
    superPrint = savedPrint;
    SysSettings[SET_EOF_MARK] = savedEofMark;
    ssImportFromText(nullptr, 0);
    superSendRequestClear();
    sysSendMode = 0;
    ssSpeakText = ttsSpeakDefault;
    ssSpeakCue = ttsCueDefault;
    mathDecimalSep = '.';
    WsFileTest::TearDown();
  }
  int (*ttsSpeakDefault)(int, const char*) = ssSpeakText;
  void (*ttsCueDefault)(int) = ssSpeakCue;

  int readWith(int (*reader)(), const std::string& lines) {
    ssImportFromText(lines.data(), lines.size());
    int r = reader();
    ssImportFromText(nullptr, 0);
    return r;
  }
  // Command 58 on a range with a kind into a named file.
  int exportRange(const std::string& range, int kind, const std::string& name) {
    std::vector<uint8_t> p{0};
    std::vector<uint8_t> r = text(range);
    p.insert(p.end(), r.begin(), r.end());
    p.push_back(static_cast<uint8_t>(kind));
    std::vector<uint8_t> n = text(name);
    p.insert(p.end(), n.begin(), n.end());
    return run(58, p);
  }
  int importFile(int kind, const std::string& name) {
    std::vector<uint8_t> p{static_cast<uint8_t>(kind)};
    std::vector<uint8_t> n = text(name);
    p.insert(p.end(), n.begin(), n.end());
    return run(65, p);
  }
  static std::string labelAt(SheetRec* s, int row, int col) {
    CellRec* c = ssTestCell(s, row, col);
    return c && (c->kind & SK_CONTENT) == SK_LABEL ? ssLabel(c)->text : "<none>";
  }
  static uint16_t formatAt(SheetRec* s, int row, int col) {
    CellRec* c = ssTestCell(s, row, col);
    return c && (c->kind & SK_CONTENT) == SK_NUMBER ? ssNumber(c)->attr : 0xFFFF;
  }
  void setFormat(int row, int col, int kind, int places) {
    SsNumberCell* n = ssNumber(ssTestCell(ssCurSheet, row, col));
    n->attr = static_cast<uint16_t>(kind << 6 | places << 2);
    n->kind = static_cast<uint16_t>((n->kind & ~SK_ALIGN) | SK_RIGHT);
  }
};

// ---- DIF -----------------------------------------------------------------------------

// A row per tuple, quotes doubled, LF line ends, and byte 26 only when the
// system setting asks for it.
TEST_F(ExchangeTest, DifExportWritesRowsAsTuplesAndReadsBack) {
  number(1, 1, 1);
  number(1, 2, 2);
  label(1, 3, "x \"y\"");
  number(2, 1, 4);
  number(2, 2, 2.5);
  SysSettings[SET_EOF_MARK] = 0;
  ASSERT_EQ(exportRange("R1:2C1:3", 0, "t"), 1);
  const std::string want =
      "TABLE\n0,1\n\"t\"\nVECTORS\n0,3\n\"\"\nTUPLES\n0,2\n\"\"\nDATA\n0,0\n\"\"\n"
      "-1,0\nBOT\n0,1\nV\n0,2\nV\n1,0\n\"x \"\"y\"\"\"\n"
      "-1,0\nBOT\n0,4\nV\n0,2.5\nV\n1,0\n\"\"\n"
      "-1,0\nEOD\n";
  EXPECT_EQ(get(at("t.dif")), want);
  SysSettings[SET_EOF_MARK] = 1;
  ASSERT_EQ(exportRange("R1:2C1:3", 0, "t"), 1);
  EXPECT_EQ(get(at("t.dif")), want + "\x1a");
  ASSERT_EQ(importFile(0, "t"), 1);
  SheetRec* t = ssCurSheet;
  EXPECT_STREQ(t->name, "t");
  EXPECT_EQ(wsNumberAt(t, 1, 1), 1);
  EXPECT_EQ(wsNumberAt(t, 1, 2), 2);
  EXPECT_EQ(labelAt(t, 1, 3), "x \"y\"");
  EXPECT_EQ(wsNumberAt(t, 2, 1), 4);
  EXPECT_EQ(wsNumberAt(t, 2, 2), 2.5);
  EXPECT_EQ(ssTestCell(t, 2, 3), nullptr);
}

// A BOT group is a row whatever the title holds: an empty title (as the
// database writes) and a named one read alike. Only the import word of the
// older form reads a group as a column.
TEST_F(ExchangeTest, DifIsReadInRowsWhateverItsTitleAndInColumnsOnlyWhenAsked) {
  auto file = [](const char* title) {
    return std::string("TABLE\r\n0,1\r\n") + title +
           "\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
           "-1,0\r\nBOT\r\n0,1\r\nV\r\n0,4\r\nV\r\n"
           "-1,0\r\nBOT\r\n0,2\r\nV\r\n0,5\r\nV\r\n"
           "-1,0\r\nBOT\r\n1,0\r\n\"x\"\r\n0,6\r\nV\r\n"
           "-1,0\r\nEOD\r\n\x1a";
  };
  struct Case {
    const char* title;
    int kind;
    bool columns;
    const char* name;
  } cases[] = {{"\"\"", FF_IMPORT_DIF, false, "empty"},
               {"\"EXCEL\"", FF_IMPORT_DIF, false, "named"},
               {"\"\"", FF_IMPORT_DIF_COLUMNS, true, "older"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(at(std::string(c.name) + ".dif"), file(c.title));
    ASSERT_EQ(importFile(c.kind, c.name), 1);
    SheetRec* t = ssCurSheet;
    // In rows: 1, 4 / 2, 5 / x, 6. In columns its transpose.
    auto cell = [&](int i, int j) { return c.columns ? std::make_pair(j, i) : std::make_pair(i, j); };
    EXPECT_EQ(wsNumberAt(t, cell(1, 1).first, cell(1, 1).second), 1);
    EXPECT_EQ(wsNumberAt(t, cell(1, 2).first, cell(1, 2).second), 4);
    EXPECT_EQ(wsNumberAt(t, cell(2, 1).first, cell(2, 1).second), 2);
    EXPECT_EQ(labelAt(t, cell(3, 1).first, cell(3, 1).second), "x");
    EXPECT_EQ(wsNumberAt(t, cell(3, 2).first, cell(3, 2).second), 6);
    EXPECT_EQ(ssTestCell(t, cell(1, 3).first, cell(1, 3).second), nullptr);
    EXPECT_EQ(ssTestCell(t, cell(4, 1).first, cell(4, 1).second), nullptr);
  }
}

// A string value's line as each writer leaves it: the text, and a number
// after it that must still be read (nothing swallowed, nothing left over).
TEST_F(ExchangeTest, DifTextsKeepInnerQuotesAndLineBreaks) {
  struct Case {
    const char* lines;  // what follows "1,0"
    const char* text;   // empty: no cell
  } cases[] = {
      {"\"say \"\"hi\"\"\"", "say \"hi\""},      // quotes doubled
      {"\"say \"hi\"\"", "say \"hi\""},            // quotes left as they are
      {"\"a;b, c\"", "a;b, c"},
      {"\"two\nlines\"", "two\nlines"},           // a line break inside
      {"\"one\r\n\r\nthree\"", "one\n\nthree"},   // an empty line inside
      {"plain words", "plain words"},             // no quotes: the whole line
      {"\"a\" and more", "a"},                     // the first quoted piece
      {"\"\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ssCellStore(ssCurSheet, 1, 1, 0, nullptr, 0, 0, 0);
    ssCellStore(ssCurSheet, 1, 2, 0, nullptr, 0, 0, 0);
    const std::string dif = std::string("TABLE\n0,1\n\"t\"\nVECTORS\n0,2\n\"\"\nTUPLES\n0,1\n\"\"\nDATA\n0,0\n\"\"\n") +
                            "-1,0\nBOT\n1,0\n" + c.lines + "\n0,7\nV\n-1,0\nEOD\n";
    ASSERT_EQ(readWith(ssDifRead, dif), 1);
    if (*c.text) EXPECT_EQ(labelAt(ssCurSheet, 1, 1), c.text);
    else EXPECT_EQ(ssTestCell(ssCurSheet, 1, 1), nullptr);
    EXPECT_EQ(wsNumberAt(ssCurSheet, 1, 2), 7);
  }
}

// Texts with quotes and line breaks in every place go out and come back
// whole, each in its own cell.
TEST_F(ExchangeTest, DifWritesEveryTextSoThatItReadsBack) {
  const std::vector<std::string> texts = {"hi\"",      "\"",           "a\"\nb",   "x\" \ny \"z\"",
                                          "two\nlines", "\nfirst empty", "last\n", "say \"hi\" \"\""};
  for (size_t k = 0; k < texts.size(); ++k) label(1, static_cast<int>(k) + 1, texts[k].c_str());
  number(2, 1, 7);
  SysSettings[SET_EOF_MARK] = 0;
  const std::string range = "R1:2C1:" + std::to_string(texts.size());
  ASSERT_EQ(exportRange(range, 0, "q"), 1);
  ASSERT_EQ(importFile(FF_IMPORT_DIF, "q"), 1);
  SheetRec* t = ssCurSheet;
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(labelAt(t, 1, static_cast<int>(k) + 1), texts[k]) << k;
  EXPECT_EQ(wsNumberAt(t, 2, 1), 7);
}

// Every number goes as a number pair, whatever format shows it (currency and
// percent too, which a DIF reader would otherwise take for texts); a date or
// time goes as the text it shows, as the comma export writes it, and a
// formatted empty cell as an empty text.
TEST_F(ExchangeTest, DifWritesEveryNumberAsANumberPair) {
  struct Case {
    int kind;
    const char* pair;
  } cases[] = {{0, "0,1234.5\nV"},  {1, "0,1234.5\nV"},  {2, "0,1234.5\nV"},  {3, "0,1234.5\nV"},
               {4, "0,1234.5\nV"},  {5, "0,1234.5\nV"},  {9, "0,1234.5\nV"},  {10, "1,0\n\""},
               {11, "1,0\n\""},     {12, "1,0\n\""},     {13, "1,0\n\""},     {14, "1,0\n\""},
               {15, "1,0\n\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    number(1, 1, 1234.5);
    setFormat(1, 1, c.kind, 2);
    ASSERT_EQ(exportRange("R1C1", 0, "n.dif"), 1);
    std::string f = get(at("n.dif"));
    EXPECT_NE(f.find(std::string("BOT\n") + c.pair), std::string::npos) << f;
    if (c.kind < 10) continue;
    ssCellText(ssCurSheet, 1, 1);
    ssDispDefaults(ssCurSheet);
    ssValueText(0);
    EXPECT_NE(f.find(std::string("\"") + ssDispText + "\""), std::string::npos) << f;
  }
  number(1, 1, 0);
  ssNumber(ssTestCell(ssCurSheet, 1, 1))->attr = static_cast<uint16_t>(SA_FORMAT_ONLY | 3 << 6);
  ASSERT_EQ(exportRange("R1C1", 0, "n.dif"), 1);
  EXPECT_NE(get(at("n.dif")).find("BOT\n1,0\n\"\"\n"), std::string::npos) << get(at("n.dif"));
}

TEST_F(ExchangeTest, DifReaderCasesAndDamage) {
  auto header = [](int rows, int cols, const char* table = "TABLE") {
    return std::string(table) + "\n0,1\n\"x\"\nVECTORS\n0," + std::to_string(cols) + "\n\"\"\nTUPLES\n0," +
           std::to_string(rows) + "\n\"\"\nDATA\n0,0\n\"\"\n";
  };
  // Lower-case keywords, a text without quotes, a 300-character text.
  std::string big(300, 'q');
  // A value marked NA and an empty string leave their cells empty.
  ASSERT_EQ(readWith(ssDifRead, header(1, 5, "table") + "-1,0\nbot\n1,0\nplain words\n1,0\n\"" + big +
                                    "\"\n0,7\nV\n0,0\nNA\n1,0\n\"\"\n-1,0\neod\n"),
            1);
  EXPECT_EQ(labelAt(ssCurSheet, 1, 1), "plain words");
  EXPECT_EQ(labelAt(ssCurSheet, 1, 2), std::string(240, 'q'));
  EXPECT_EQ(ssImportNotes.cut, 1);
  EXPECT_EQ(ssImportNotes.cutRow, 1);
  EXPECT_EQ(ssImportNotes.cutCol, 2);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 1, 3), 7);
  EXPECT_EQ(ssTestCell(ssCurSheet, 1, 4), nullptr);
  EXPECT_EQ(ssTestCell(ssCurSheet, 1, 5), nullptr);
  // Data past the room below the cursor: 2006 and nothing read.
  ssCurRow = 9990;
  errors.clear();
  EXPECT_EQ(readWith(ssDifRead, header(20, 1) + "-1,0\nBOT\n0,5\nV\n"), 0);
  EXPECT_EQ(errors, std::vector<int>{FF_MSG_TOO_LARGE});
  EXPECT_EQ(ssTestCell(ssCurSheet, 9990, 1), nullptr);
  ssCurRow = 1;
  ssCurCol = 5;
  // Damaged data ends the import silently and keeps what was read.
  errors.clear();
  EXPECT_EQ(readWith(ssDifRead, header(2, 2) + "-1,0\nBOT\n0,1\nV\n0,2\nV\n-1,0\nBOX\n"), 0);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(wsNumberAt(ssCurSheet, 1, 6), 2);
  // More values than the header counts, past the sheet's last column: 2006.
  ssCurCol = SS_COLS;
  EXPECT_EQ(readWith(ssDifRead, header(1, 1) + "-1,0\nBOT\n0,1\nV\n0,2\nV\n-1,0\nEOD\n"), 0);
  EXPECT_EQ(errors, std::vector<int>{FF_MSG_TOO_LARGE});
  EXPECT_EQ(wsNumberAt(ssCurSheet, 1, SS_COLS), 1);
  ssCurCol = 1;
  for (const char* bad : {"", "TABLE\n", "TABLE\n0,1\n\"\"\nVECTORS\nno comma\n", "TABLE\n0,1\n\"\"\nTUPLES\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(readWith(ssDifRead, bad), 0);
  }
}

// ---- The worksheet an import makes -------------------------------------------------------

// Wherever the cursor of the sheet before was, the new sheet's data start at
// R1C1 and so do its cursor and view.
TEST_F(ExchangeTest, ImportsStartAtR1C1WhereverTheCursorWas) {
  struct Case {
    int kind;
    const char* name;
    const char* data;
  } cases[] = {
      {FF_IMPORT_TEXT, "a.csv", "5,6\n"},
      {FF_IMPORT_DIF, "c.dif",
       "TABLE\n0,1\n\"c\"\nVECTORS\n0,2\n\"\"\nTUPLES\n0,1\n\"\"\nDATA\n0,0\n\"\"\n"
       "-1,0\nBOT\n0,5\nV\n0,6\nV\n-1,0\nEOD\n"},
      {FF_IMPORT_SYLK, "b.slk", "ID;PKORVE\nC;Y1;X1;K5\nC;Y1;X2;K6\nE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(at(c.name), c.data);
    ssCurRow = 7;
    ssCurCol = 3;
    ASSERT_EQ(importFile(c.kind, c.name), 1);
    SheetRec* s = ssCurSheet;
    EXPECT_EQ(wsNumberAt(s, 1, 1), 5);
    EXPECT_EQ(wsNumberAt(s, 1, 2), 6);
    EXPECT_EQ(ssCurRow, 1);
    EXPECT_EQ(ssCurCol, 1);
    EXPECT_EQ(ssFirstWindow.sheet, s);
    EXPECT_EQ(ssFirstWindow.v.curRow, 1);
    EXPECT_EQ(ssFirstWindow.v.curCol, 1);
    EXPECT_EQ(ssFirstWindow.v.topRow, 1);
    EXPECT_EQ(ssFirstWindow.v.leftCol, 1);
  }
}

// ---- Text import -------------------------------------------------------------------------

TEST_F(ExchangeTest, TextImportRecognisesNumbersAndTheirFormats) {
  ASSERT_EQ(readWith(ssTextRead, "12.50 $3 7% abc \"x y\"\n- 12ab 1.5e3\n\n,, 4 , 5\n"), 1);
  SheetRec* s = ssCurSheet;
  EXPECT_EQ(wsNumberAt(s, 1, 1), 12.5);
  EXPECT_EQ((formatAt(s, 1, 1) >> 2) & 15, 2);
  EXPECT_EQ(wsNumberAt(s, 1, 2), 3);
  EXPECT_EQ((formatAt(s, 1, 2) >> 6) & 15, 3);
  EXPECT_DOUBLE_EQ(wsNumberAt(s, 1, 3), 0.07);
  EXPECT_EQ((formatAt(s, 1, 3) >> 6) & 15, 4);
  EXPECT_EQ(labelAt(s, 1, 4), "abc");
  EXPECT_EQ(labelAt(s, 1, 5), "x y");
  EXPECT_EQ(labelAt(s, 2, 1), "-");
  EXPECT_EQ(labelAt(s, 2, 2), "12ab");
  EXPECT_EQ(wsNumberAt(s, 2, 3), 1500);
  EXPECT_EQ((formatAt(s, 2, 3) >> 6) & 15, 2);
  EXPECT_EQ((formatAt(s, 2, 3) >> 2) & 15, 1);
  EXPECT_EQ(ssTestCell(s, 3, 1), nullptr);
  // Two commas first: two empty fields.
  EXPECT_EQ(ssTestCell(s, 4, 1), nullptr);
  EXPECT_EQ(ssTestCell(s, 4, 2), nullptr);
  EXPECT_EQ(wsNumberAt(s, 4, 3), 4);
  EXPECT_EQ(wsNumberAt(s, 4, 4), 5);
  EXPECT_GE(ssColChars(s, 5), 3);
}

// Each line is read into row 1 of a fresh sheet; "." marks an empty cell,
// "#n" a number, anything else a label.
TEST_F(ExchangeTest, TextImportKeepsEveryFieldInItsColumn) {
  struct Case {
    const char* line;
    std::vector<std::string> cells;
  } cases[] = {
      {"Sum,22,,12.825", {"Sum", "#22", ".", "#12.825"}},
      {",a,b", {".", "a", "b"}},
      {",,", {".", ".", "."}},
      {"1 , 2,  3", {"#1", "#2", "#3"}},
      {"a  b\t c", {"a", "b", "c"}},
      {"\"x, y\",\"two  blanks\",z", {"x, y", "two  blanks", "z"}},
      {"\"say \"\"hi\"\"\",\"\"\"\",end", {"say \"hi\"", "\"", "end"}},
      {"\"\",5", {".", "#5"}},
      {"-3.5,,\"\",x", {"#-3.5", ".", ".", "x"}},
      // In a line with commas a blank belongs to its field.
      {"New York,,-0.000125,3", {"New York", ".", "#-0.000125", "#3"}},
      {"12 apples, 1E+20 ,x  y", {"12 apples", "#1e20", "x  y"}},
      {"\"a\" b,c", {"a b", "c"}},
      // An unquoted text of such a line keeps its blanks and tabs, as other
      // programs read it; blanks around a number or a quoted text go.
      {"  Sales EU,trail  ,tab\tin", {"  Sales EU", "trail  ", "tab\tin"}},
      {"a,  ,b", {"a", "  ", "b"}},
      {"c,d,  ", {"c", "d", "  "}},
      {" 12abc , q ,\t7\t, \"x\" ", {" 12abc ", " q ", "#7", "x"}},
      // Without one, blanks separate, a quote opening a field after them.
      {"12 apples \"x, y\"", {"#12", "apples", "x, y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (int k = 1; k <= 5; ++k) ssCellStore(ssCurSheet, 1, k, 0, nullptr, 0, 0, 0);
    ssCurRow = 1;
    ssCurCol = 1;
    ASSERT_EQ(readWith(ssTextRead, std::string(c.line) + "\n"), 1);
    for (size_t k = 0; k < c.cells.size(); ++k) {
      const int col = static_cast<int>(k) + 1;
      const std::string& want = c.cells[k];
      if (want == ".") {
        EXPECT_EQ(ssTestCell(ssCurSheet, 1, col), nullptr) << col;
      } else if (want[0] == '#') {
        EXPECT_DOUBLE_EQ(wsNumberAt(ssCurSheet, 1, col), std::stod(want.substr(1))) << col;
      } else {
        EXPECT_EQ(labelAt(ssCurSheet, 1, col), want) << col;
      }
    }
    EXPECT_EQ(ssTestCell(ssCurSheet, 1, static_cast<int>(c.cells.size()) + 1), nullptr);
  }
}

// An imported number widens its column as far as it shows, so that no
// column of stars stands where a value was read.
TEST_F(ExchangeTest, TextImportWidensColumnsForNumbers) {
  ssCurSheet->defaultWidth = 4;
  ASSERT_EQ(readWith(ssTextRead, "123456789.25,$1234567,7\n"), 1);
  for (int col = 1; col <= 3; ++col) {
    SCOPED_TRACE(col);
    ssCellText(ssCurSheet, 1, col);
    ssDispDefaults(ssCurSheet);
    ssValueText(ssColChars(ssCurSheet, col));
    EXPECT_EQ(std::string(ssDispText).find('*'), std::string::npos) << ssDispText << " " << ssColChars(ssCurSheet, col);
  }
  EXPECT_EQ(ssColChars(ssCurSheet, 3), 4);
}

// With "," as the decimal separator a comma before a digit is part of a
// number, so the line has no separating comma and blanks separate; with "."
// it separates, and the blank then belongs to the field "5 2".
TEST_F(ExchangeTest, TextImportFollowsTheDecimalSeparator) {
  struct Case {
    char sep;
    std::vector<std::string> cells;
  } cases[] = {{',', {"#1.5", "#2"}}, {'.', {"#1", "5 2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sep);
    mathDecimalSep = c.sep;
    ssCurRow = 5;
    ssCurCol = 1;
    for (int k = 1; k <= 4; ++k) ssCellStore(ssCurSheet, 5, k, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(readWith(ssTextRead, "1,5 2\n"), 1);
    for (size_t k = 0; k < c.cells.size(); ++k) {
      const int col = static_cast<int>(k) + 1;
      if (c.cells[k][0] == '#') EXPECT_EQ(wsNumberAt(ssCurSheet, 5, col), std::stod(c.cells[k].substr(1)));
      else EXPECT_EQ(labelAt(ssCurSheet, 5, col), c.cells[k]);
    }
    EXPECT_EQ(ssTestCell(ssCurSheet, 5, static_cast<int>(c.cells.size()) + 1), nullptr);
  }
}

// A quoted field goes on over line breaks to its closing quote, in a line
// with commas and in one without; the rows after it stay in their rows. A
// CR alone inside the quotes stays a CR of the text. A quote that never
// closes is a character of its field, and the lines after it are rows of
// their own, as LibreOffice reads such a file.
TEST_F(ExchangeTest, TextImportQuotedFieldsGoOnOverLineBreaks) {
  ASSERT_EQ(readWith(ssTextRead, "\"two\r\nlines\",3\r\nnext,4\r\n\"a\n\nb\" c\n\"cr\ralone\",5\nx,\"open\nrest\n"), 1);
  SheetRec* s = ssCurSheet;
  EXPECT_EQ(labelAt(s, 1, 1), "two\nlines");
  EXPECT_EQ(wsNumberAt(s, 1, 2), 3);
  EXPECT_EQ(labelAt(s, 2, 1), "next");
  EXPECT_EQ(wsNumberAt(s, 2, 2), 4);
  EXPECT_EQ(labelAt(s, 3, 1), "a\n\nb");
  EXPECT_EQ(labelAt(s, 3, 2), "c");
  EXPECT_EQ(labelAt(s, 4, 1), "cr\ralone");
  EXPECT_EQ(wsNumberAt(s, 4, 2), 5);
  EXPECT_EQ(labelAt(s, 5, 1), "x");
  EXPECT_EQ(labelAt(s, 5, 2), "\"open");
  EXPECT_EQ(labelAt(s, 6, 1), "rest");
  EXPECT_EQ(ssLastUsedRow(s), 6);
  // A stray quote after a quoted field that went on over a line break: the
  // field keeps its break, the stray quote's line ends the record.
  ssCurRow = 51;
  ASSERT_EQ(readWith(ssTextRead, "\"a\nb\",x,\"stray\n1,2\n"), 1);
  EXPECT_EQ(labelAt(s, 51, 1), "a\nb");
  EXPECT_EQ(labelAt(s, 51, 2), "x");
  EXPECT_EQ(labelAt(s, 51, 3), "\"stray");
  EXPECT_EQ(wsNumberAt(s, 52, 1), 1);
  EXPECT_EQ(wsNumberAt(s, 52, 2), 2);
  // One stray quote on the first line of many: every line stays a row.
  std::string many = "\"stray,1\n";
  for (int k = 1; k <= 3000; ++k) many += "r" + std::to_string(k) + "," + std::to_string(k) + "\n";
  ssCurRow = 101;
  ASSERT_EQ(readWith(ssTextRead, many), 1);
  EXPECT_EQ(labelAt(s, 101, 1), "\"stray");
  EXPECT_EQ(wsNumberAt(s, 101, 2), 1);
  EXPECT_EQ(labelAt(s, 3101, 1), "r3000");
  EXPECT_EQ(wsNumberAt(s, 3101, 2), 3000);
  EXPECT_EQ(ssImportNotes.cut, 0);
}

// A file whose writer quoted every field has its quoted numbers read as
// numbers, with their formats; once one non-empty field of the file stands
// unquoted, a quoted field is a text, so "007" written by the comma export
// (texts quoted, numbers bare) reads back as the label it was.
TEST_F(ExchangeTest, TextImportReadsQuotedNumbersOfAFileThatQuotesEveryField) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> cells;  // row 1; "#n" a number, "." empty, else a label
  } cases[] = {
      {"every field quoted", "\"1\",\"12.5\",\"a\",\"-3\",\"12.5%\",\"1.5e3\",\"$5\",\"007\"\r\n\"x\",\"\"\r\n",
       {"#1", "#12.5", "a", "#-3", "#0.125", "#1500", "#5", "#7"}},
      {"blanks between quoted fields", "\"1\" , \"2\"\n  \"3\"\n", {"#1", "#2"}},
      {"with an empty field", "\"1\",,\"b\"\n", {"#1", ".", "b"}},
      {"one field bare", "\"007\",7\n", {"007", "#7"}},
      {"a bare field later", "\"1\",\"2\"\n\"3\",x\n", {"1", "2"}},
      {"a quote left open", "\"1\",\"2\"\n\"3\n", {"1", "2"}},
      {"quoted number with more", "\"1\"2,\"3 \"\n", {"12", "3 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 1; k <= 9; ++k) ssCellStore(ssCurSheet, 1, k, 0, nullptr, 0, 0, 0);
    ssCurRow = 1;
    ssCurCol = 1;
    ASSERT_EQ(readWith(ssTextRead, c.file), 1);
    for (size_t k = 0; k < c.cells.size(); ++k) {
      const int col = static_cast<int>(k) + 1;
      const std::string& want = c.cells[k];
      if (want == ".") EXPECT_EQ(ssTestCell(ssCurSheet, 1, col), nullptr) << col;
      else if (want[0] == '#') EXPECT_DOUBLE_EQ(wsNumberAt(ssCurSheet, 1, col), std::stod(want.substr(1))) << col;
      else EXPECT_EQ(labelAt(ssCurSheet, 1, col), want) << col;
    }
  }
}

// What the worksheet cannot take is counted for the notice at the end: a
// text past 240 characters is cut, values past column 999 or row 9999 are
// left out; every row before and after still arrives.
TEST_F(ExchangeTest, TextImportNotesWhatTheWorksheetCannotTake) {
  std::string wide;
  for (int k = 1; k <= 1200; ++k) wide += (k > 1 ? "," : "") + std::to_string(1000000000 + k);
  const std::string longText(40000, 'w');
  ASSERT_EQ(readWith(ssTextRead, wide + "\nfirst," + longText + "\nlast\n"), 1);
  SheetRec* s = ssCurSheet;
  EXPECT_EQ(wsNumberAt(s, 1, 1), 1000000001);
  EXPECT_EQ(wsNumberAt(s, 1, SS_COLS), 1000000999);
  EXPECT_EQ(labelAt(s, 2, 1), "first");
  EXPECT_EQ(labelAt(s, 2, 2), std::string(240, 'w'));
  EXPECT_EQ(labelAt(s, 3, 1), "last");
  EXPECT_EQ(ssImportNotes.outside, 201);
  EXPECT_EQ(ssImportNotes.outsideLine, 1);
  EXPECT_EQ(ssImportNotes.cut, 1);
  EXPECT_EQ(ssImportNotes.cutRow, 2);
  EXPECT_EQ(ssImportNotes.cutCol, 2);
  // Below the last row: the values of the lines there are counted.
  ssCurRow = SS_ROWS;
  ASSERT_EQ(readWith(ssTextRead, "1,2\n3,4\n5\n"), 1);
  EXPECT_EQ(wsNumberAt(s, SS_ROWS, 2), 2);
  EXPECT_EQ(ssImportNotes.outside, 3);
  EXPECT_EQ(ssImportNotes.outsideLine, 2);
  EXPECT_EQ(ssImportNotes.cut, 0);
}

// The lines every reader gets: line ends cut, one final byte 26 dropped and
// any other byte kept, a zero byte made a blank, a UTF-8 file decoded (a
// character the code page lacks read as ? and counted), any other file
// taken byte for byte, and a line too long to read skipped and counted
// without ending the file.
TEST_F(ExchangeTest, ImportLinesKeepEveryLineInTheWorksheetsCodePage) {
  auto lines = [](const std::string& text) {
    ssImportFromText(text.data(), text.size());
    std::vector<std::string> out;
    while (ssImportNextLine()) out.push_back(ssImportLine);
    ssImportFromText(nullptr, 0);
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    V want;
    long lost;
  } cases[] = {
      {"line ends", "a\r\nb\nc\r", V{"a", "b", "c"}, 0},
      {"CR alone", "a\rb\r\rc", V{"a", "b", "", "c"}, 0},
      {"every kind", "a\r\nb\rc\nd\n\re", V{"a", "b", "c", "d", "", "e"}, 0},
      {"CR LF at a block's end", std::string(65535, 'x') + "\r\ny\r" + std::string(65532, 'z') + "\r\r\nw",
       V{std::string(65535, 'x'), "y", std::string(65532, 'z'), "", "w"}, 0},
      {"no last end", "a\nb", V{"a", "b"}, 0},
      {"final 26", "a\r\n\x1a", V{"a"}, 0},
      {"inner 26", "a\x1a b\nc\n\x1a", V{"a\x1a b", "c"}, 0},
      {"zero byte", std::string("a\0b\n", 4), V{"a b"}, 0},
      {"utf-8", "Caf\xC3\xA9 \xE2\x82\xAC\n\xCE\xA9x\n", V{"Caf\xE9 \x80", "?x"}, 1},
      {"utf-8 mark", "\xEF\xBB\xBFna\xC3\xAFve\n", V{"na\xEFve"}, 0},
      {"windows-1252", "Caf\xE9 \x80\n", V{"Caf\xE9 \x80"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(c.text), c.want);
    EXPECT_EQ(ssImportNotes.lost, c.lost);
    EXPECT_EQ(ssImportNotes.longLines, 0);
  }
  std::string tooLong = "first\n" + std::string(SS_IMPORT_LINE_MAX + 1, 'x') + "\nlast\n";
  EXPECT_EQ(lines(tooLong), (V{"first", "last"}));
  EXPECT_EQ(ssImportNotes.longLines, 1);
  EXPECT_EQ(ssImportNotes.firstLong, 2);
}

// The import command on files: a line far longer than a line buffer, and
// characters the code page lacks, arrive with one notice each, shown after
// the worksheet with everything else.
TEST_F(ExchangeTest, ImportCommandReadsEveryLineAndSaysWhatItLeftOut) {
  put(at("long.csv"), "first,1\n\"" + std::string(40000, 'y') + "\",2\nCaf\xC3\xA9 \xCE\xA9,3\n");
  errors.clear();
  ASSERT_EQ(importFile(FF_IMPORT_TEXT, "long.csv"), 1);
  SheetRec* t = ssCurSheet;
  EXPECT_EQ(labelAt(t, 1, 1), "first");
  EXPECT_EQ(labelAt(t, 2, 1), std::string(240, 'y'));
  EXPECT_EQ(wsNumberAt(t, 2, 2), 2);
  EXPECT_EQ(labelAt(t, 3, 1), "Caf\xE9 ?");
  EXPECT_EQ(wsNumberAt(t, 3, 2), 3);
  EXPECT_EQ(errors, (std::vector<int>{FF_MSG_CUT, FF_MSG_LOST_CHARS}));
}


// ---- Data and text export ----------------------------------------------------------------

TEST_F(ExchangeTest, DataExportQuotesTextsAndEndsWithTheMark) {
  number(1, 1, 1);
  label(1, 2, "a");
  number(2, 1, 45365);
  setFormat(2, 1, 11, 0);
  ASSERT_EQ(exportRange("R1C1:2", 18, "d"), 1);
  EXPECT_EQ(get(at("d.asc")), "1,\"a\"\n\x1a");
  SysSettings[SET_EOF_MARK] = 0;
  label(2, 3, "say \"hi\"");
  ASSERT_EQ(exportRange("R1:2C1:3", 2, "d"), 1);
  ssCellText(ssCurSheet, 2, 1);
  ssValueText(0);
  std::string date = ssDispText;
  EXPECT_EQ(get(at("d.dat")), "1 \"a\" \"\"\n\"" + date + "\" \"\" \"say \"\"hi\"\"\"\n");
}

TEST_F(ExchangeTest, TextExportWritesRowsAsShown) {
  number(1, 1, 3);
  label(1, 2, "abc");
  number(2, 3, 1.5);
  ASSERT_EQ(exportRange("R1:2C1:3", 3, "s"), 1);
  std::string want;
  for (int row = 1; row <= 2; ++row) {
    char line[1100];
    ssRowText(ssCurSheet, row, 1, 3, 3, line, 1000);
    want += std::string(line) + "\n";
  }
  EXPECT_EQ(get(at("s.txt")), want);
  EXPECT_NE(want.find("abc"), std::string::npos);
}

// Exports for people and other programs carry the letters in UTF-8; DIF
// keeps Windows-1252, the page both peers read DIF in.
TEST_F(ExchangeTest, ExportsWriteTheirLettersInTheFormatsCodePage) {
  SysSettings[SET_EOF_MARK] = 0;
  label(1, 1, "Caf\xE9 \x80");
  struct Case {
    int kind;
    const char* file;
    const char* letters;
  } cases[] = {{18, "u.asc", "Caf\xC3\xA9 \xE2\x82\xAC"},
               {2, "u.dat", "Caf\xC3\xA9 \xE2\x82\xAC"},
               {3, "u.txt", "Caf\xC3\xA9 \xE2\x82\xAC"},
               {0, "u.dif", "\"Caf\xE9 \x80\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(exportRange("R1C1", c.kind, c.file), 1);
    EXPECT_NE(get(at(c.file)).find(c.letters), std::string::npos) << get(at(c.file));
  }
}

TEST_F(ExchangeTest, CreateFailureLeavesNoFile) {
  number(1, 1, 1);
  for (int kind : {0, 1, 2, 3, 18}) {
    SCOPED_TRACE(kind);
    errors.clear();
    EXPECT_EQ(exportRange("R1C1", kind, "missing/dir/x"), 0);
    EXPECT_EQ(errors, std::vector<int>{FF_MSG_CREATE});
  }
}

// ---- Document export ----------------------------------------------------------------------

class DocExportTest : public ExchangeTest {
 protected:
  std::string exportDoc(const std::string& range = "R1:2C1:3") {
    EXPECT_EQ(exportRange(range, 1, "w"), 1);
    std::string f = get(at("w.doc"));
    // The document header: 32 fixed bytes and the item area whose length follows the first four.
    if (f.size() < 32) return "";
    size_t h = 32 + (static_cast<uint8_t>(f[4]) | static_cast<uint8_t>(f[5]) << 8);
    return h < f.size() ? f.substr(h) : "";
  }
  // The text after the code 241 that opens it, up to the end code.
  static std::string body(const std::string& doc) {
    size_t end = doc.rfind(std::string("\xEE\x00", 2));
    size_t start = doc.rfind('\xF1', end);
    return start == std::string::npos ? "" : doc.substr(start, end - start);
  }
};

TEST_F(DocExportTest, FixedBlocksAndRecords) {
  number(1, 1, 5);
  std::string d = exportDoc("R1C1:2");
  ASSERT_GE(d.size(), 200u);
  const uint8_t head[70] = {0x80, 0x1B, 0x05, 0x01, 0x01, 0x02, 0x0B, 0x4F, 0x0F, 0x00, 0x02, 0x01, 0x00, 0x00,
                            0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x01, 0xDD,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                            0,    0,    0xDB, 0x05, 0,    0,    0,    0,    0,    0,    0xDD};
  EXPECT_EQ(d.substr(0, 70), std::string(reinterpret_cast<const char*>(head), 70));
  // Tab stops: one, at the width of column 1 (left margin from the settings).
  int left = ssCurSheet->printSet[8] * 2;
  int w1 = ssDocColTwips(ssCurSheet, 1);
  std::string tabs = std::string("\xE7\x03\x00\x01", 4) + static_cast<char>((left + w1) & 0xFF) +
                     static_cast<char>(((left + w1) >> 8) & 0xFF);
  EXPECT_EQ(d.substr(70, 6), tabs);
  EXPECT_EQ(static_cast<uint8_t>(d[76]), 244);
  size_t settings = 76 + 11;
  std::string s65 = d.substr(settings, 65);
  EXPECT_EQ(s65.substr(0, 3), "\xD0\x02\x01");
  EXPECT_EQ(s65.substr(15, 7), "\x01\x01\x02\xA0\x05\x30\x2A");
  EXPECT_EQ(s65.substr(57, 7), "\x01\x01\x02\xA0\x05\x30\x2A");
  EXPECT_EQ(s65[64], '\xDA');
  EXPECT_EQ(s65.substr(3, 12), std::string(12, '\0'));
  // The printer record: length, flag 1 (status clean), the name.
  EXPECT_EQ(d.substr(settings + 65, 10), std::string("\x09\x01testprn\0", 10));
  // One font record with the default font only, then the 46 fixed bytes.
  size_t fonts = settings + 75;
  ASSERT_EQ(static_cast<uint8_t>(d[fonts]), 226);
  int flen = static_cast<uint8_t>(d[fonts + 1]) | static_cast<uint8_t>(d[fonts + 2]) << 8;
  size_t fixed = fonts + 3 + static_cast<size_t>(flen);
  EXPECT_EQ(static_cast<uint8_t>(d[fonts + 3]), 4);
  EXPECT_EQ(d.substr(fixed, 3), "\xF2\x04\x0A");
  EXPECT_EQ(d[fixed + 14], '\x0A');
  EXPECT_EQ(d.substr(fixed + 26, 3), std::string("\x22\x00\x01", 3));
  EXPECT_EQ(d[fixed + 38], '\x01');
  EXPECT_EQ(d.substr(fixed + 39, 7), std::string(7, '\0'));
  // The page size, options and margins records follow the eight page words.
  size_t page = fixed + 46 + 16;
  EXPECT_EQ(d.substr(page, 4), std::string("\xE2\x06\x00\x09", 4));
  EXPECT_EQ(d.substr(page + 9, 4), std::string("\xE2\x04\x00\x0A", 4));
  EXPECT_EQ(d.substr(page + 16, 4), std::string("\xE2\x0E\x00\x0B", 4));
  // Default font only: the text opens with 241 and no font change follows.
  std::string b = body(d);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.find('\xF1', 2), std::string::npos) << b.size();
  EXPECT_EQ(fontLoads, 1);
  EXPECT_EQ(fontReleases, 1);
}

TEST_F(DocExportTest, LabelsAlignByBlanksNumbersFitTheirColumn) {
  ssCurSheet->defaultWidth = 10;
  label(1, 1, "ab");
  CellRec* r = ssTestCell(ssCurSheet, 1, 1);
  r->kind = static_cast<uint16_t>((r->kind & ~SK_ALIGN) | SK_RIGHT);
  label(2, 1, "ab");
  CellRec* c = ssTestCell(ssCurSheet, 2, 1);
  c->kind = static_cast<uint16_t>((c->kind & ~SK_ALIGN) | SK_CENTRE);
  number(3, 1, 123456789012345.0);
  setFormat(3, 1, 1, 2);
  label(4, 1, "runs over the next column");
  label(4, 3, "stop");
  // Column 4 is two characters wide: 12345 fits at no width.
  int16_t widths[5] = {10, 10, 10, 10, 2};
  ASSERT_EQ(ssColWidthsSet(widths, 4), 1);
  number(2, 4, 12345);
  std::string b = body(exportDoc("R1:4C1:4"));
  // The blanks before each "ab": right-aligned, the blanks that fit 10
  // characters less the text and one blank; centred, half as many.
  std::vector<size_t> runs;
  for (size_t at = b.find("ab"); at != std::string::npos; at = b.find("ab", at + 1)) {
    size_t n = 0;
    while (n < at && b[at - 1 - n] == '\xE4') ++n;
    runs.push_back(n);
  }
  EXPECT_EQ(runs, (std::vector<size_t>{7, 3}));
  // A number too wide at any width: a row of stars as wide as the column;
  // a wide one in a wide column takes the form that fits.
  EXPECT_NE(b.find("\xFA**\xEF"), std::string::npos);
  EXPECT_EQ(b.find("***"), std::string::npos);
  EXPECT_EQ(b.find("12345"), std::string::npos);
  // A label runs over the empty column 2 and stops before column 3's text.
  EXPECT_NE(b.find("runs\xE4over\xE4the\xE4next\xE4"), std::string::npos);
  EXPECT_EQ(b.find("column"), std::string::npos);
  EXPECT_NE(b.find("stop"), std::string::npos);
}

TEST_F(DocExportTest, TallRowsGetMoreLineUnits) {
  number(1, 1, 1);
  number(2, 1, 2);
  std::string plain = body(exportDoc("R1:2C1"));
  ASSERT_TRUE(ssCellSlot(ssCurSheet, 2, 1, 1));
  ssSlotRow->height = static_cast<uint16_t>(ssCurSheet->rowHeight * 2);
  std::string tall = body(exportDoc("R1:2C1"));
  auto breaks = [](const std::string& s) {
    size_t n = 0;
    for (char ch : s) n += ch == '\xEF';
    return n;
  };
  EXPECT_GT(breaks(tall), breaks(plain));
}

TEST_F(DocExportTest, TheWordProcessorReadsTheDocument) {
  number(1, 1, 12);
  label(1, 2, "name");
  label(2, 1, "left");
  number(2, 3, 7);
  exportDoc("R1:2C1:3");
  FileRec f{};
  f.handle = -1;
  ASSERT_TRUE(fileBuildName(at("w.doc").c_str(), FOLDER_AS_TYPED, nullptr, &f));
  ASSERT_TRUE(fileOpen(&f, FM_READ));
  WpDocRec* doc = wpDocNew(at("w.doc").c_str());
  int flags = wpLoadFile(&f, doc);
  fileClose(&f);
  ASSERT_NE(flags, 0);
  std::string codes;
  for (WpLineNode* l = doc->dc_head->ln_next; l && l != doc->dc_head; l = l->ln_next) {
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next) codes.append(reinterpret_cast<char*>(c->ck_text), c->ck_len);
    codes += '\n';
  }
  wpDocFree(doc);
  EXPECT_NE(codes.find("12"), std::string::npos);
  EXPECT_GT(codes.find("name"), codes.find("12"));
  EXPECT_NE(codes.find("name"), std::string::npos);
  EXPECT_NE(codes.find("left"), std::string::npos);
  EXPECT_NE(codes.find("7"), std::string::npos);
}

TEST_F(DocExportTest, PrinterFontFailureAndCreateFailure) {
  number(1, 1, 1);
  superPrint.fontFind = failingFind;
  errors.clear();
  EXPECT_EQ(exportRange("R1C1", 1, "f"), 0);
  EXPECT_EQ(errors, std::vector<int>{FF_MSG_PRINTER_FONT});
  FILE* left = std::fopen(at("f.doc").c_str(), "rb");
  EXPECT_EQ(left, nullptr);
  if (left) std::fclose(left);
}

// ---- Sending and speaking ------------------------------------------------------------------

std::vector<std::string> tempFiles() {
  char dir[FILE_PATH_MAX];
  std::vector<std::string> out;
  if (!fileTempDir(dir, sizeof dir)) return out;
  DIR* d = opendir(dir);
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(std::string(dir) + e->d_name);
  closedir(d);
  return out;
}

class SendTest : public ExchangeTest {
 protected:
  std::vector<std::string> before;
  void SetUp() override {
    ExchangeTest::SetUp();
    before = tempFiles();
  }
  void TearDown() override {
    for (const std::string& f : tempFiles()) {
      bool old = false;
      for (const std::string& b : before) old = old || b == f;
      if (!old) std::remove(f.c_str());
    }
    ExchangeTest::TearDown();
  }
  int send(int mode, const std::string& picture, const std::string& range, const std::string& subject) {
    std::vector<uint8_t> p{static_cast<uint8_t>(mode)};
    auto add = [&](const std::vector<uint8_t>& v) { p.insert(p.end(), v.begin(), v.end()); };
    if (!picture.empty()) add(text(picture));
    if (!range.empty()) add(text(range));
    p.push_back(subject.empty() ? 0 : 1);
    if (!subject.empty()) add(text(subject));
    ssModuleCalls.fileCommand = ssFilesCommand;
    return ssFilesCommandRun(p);
  }
  int ssFilesCommandRun(std::vector<uint8_t> p) {
    p.push_back(0);
    p.push_back(0);
    cmdCursor = p.data();
    return ssFilesCommand(22);
  }
};

TEST_F(SendTest, TwoSendsLeaveTwoFilesAndTwoRequests) {
  number(1, 1, 1);
  label(1, 2, "a");
  ASSERT_EQ(send(0x30, "", "R1C1:2", "Figures"), 1);
  std::string first = superSendRequest.attachment ? superSendRequest.attachment : "";
  ASSERT_EQ(send(0x30, "", "R1C1:2", ""), 1);
  std::string second = superSendRequest.attachment ? superSendRequest.attachment : "";
  EXPECT_EQ(superSendRequest.pending, 2);
  EXPECT_EQ(superSendRequest.kind, 3);
  EXPECT_EQ(superSendRequest.form, 1);
  EXPECT_NE(first, second);
  EXPECT_TRUE(fileInTempDir(first.c_str()));
  EXPECT_TRUE(fileInTempDir(second.c_str()));
  EXPECT_EQ(get(second), "1 \"a\"\n\x1a");
  EXPECT_EQ(superSendRequest.subject, nullptr);
  // A file handed to another module keeps the program's own characters.
  label(1, 2, "\xE9");
  ASSERT_EQ(send(0x30, "", "R1C1:2", ""), 1);
  EXPECT_EQ(get(superSendRequest.attachment ? superSendRequest.attachment : ""), "1 \"\xE9\"\n\x1a");
}

TEST_F(SendTest, ModesPicturesAndFailures) {
  number(1, 1, 1);
  // Kind 2 without bit 0: no range, no file, only the subject.
  size_t files = tempFiles().size();
  ASSERT_EQ(send(0x20, "", "", "Hello"), 1);
  EXPECT_EQ(superSendRequest.attachment, nullptr);
  ASSERT_NE(superSendRequest.subject, nullptr);
  EXPECT_STREQ(superSendRequest.subject, "Hello");
  EXPECT_EQ(tempFiles().size(), files);
  // Kind 2 with bit 0: a document.
  ASSERT_EQ(send(0x21, "", "R1C1", ""), 1);
  EXPECT_EQ(superSendRequest.form, 2);
  // A picture: a bad name, a missing file, one that is there.
  superSendRequestClear();
  errors.clear();
  EXPECT_EQ(send(0x24, "", "", ""), 0);
  EXPECT_EQ(send(0x24, "nothing", "", ""), 0);
  EXPECT_EQ(errors, (std::vector<int>{SD_MSG_BAD_PICTURE, SD_MSG_NO_PICTURE}));
  put(at("pic.cgm"), "x");
  ASSERT_EQ(send(0x24, "pic", "", ""), 1);
  ASSERT_NE(superSendRequest.picture, nullptr);
  EXPECT_NE(std::string(superSendRequest.picture).find("pic.cgm"), std::string::npos);
  // A failed export leaves no request and no file.
  superSendRequestClear();
  files = tempFiles().size();
  superPrint.fontFind = failingFind;
  EXPECT_EQ(send(0x21, "", "R1C1", "s"), 0);
  EXPECT_EQ(superSendRequest.pending, 0);
  EXPECT_EQ(superSendRequest.subject, nullptr);
  EXPECT_EQ(tempFiles().size(), files);
}

TEST_F(ExchangeTest, SpeakingStopsWhereSpeechIsRefused) {
  ssSpeakText = fakeSpeak;
  ssSpeakCue = fakeCue;
  number(1, 1, 2.5);
  label(1, 2, "two");
  label(1, 3, "three");
  std::vector<uint8_t> p = text("R1C1:3");
  p.push_back(0);
  p.push_back(0);
  cmdCursor = p.data();
  EXPECT_EQ(ssSpeakRange(), 1);
  ASSERT_EQ(spoken.size(), 3u);
  EXPECT_NE(spoken[0].find("2.5"), std::string::npos);
  EXPECT_EQ(spoken[1], "two");
  EXPECT_EQ(cues.size(), 3u);
  // Speech refuses the second cell: the third is never offered.
  spoken.clear();
  refuseAt = 2;
  cmdCursor = p.data();
  EXPECT_EQ(ssSpeakRange(), 1);
  EXPECT_EQ(spoken, (std::vector<std::string>{spoken[0], "two"}));
  std::vector<uint8_t> bad = text("nonsense!");
  bad.push_back(0);
  bad.push_back(0);
  cmdCursor = bad.data();
  EXPECT_EQ(ssSpeakRange(), 0);
}

}  // namespace exchange_test
