// SYLK, DIF and delimited files exchanged with LibreOffice and gnumeric's
// ssconvert (each missing peer fails under CI and is skipped elsewhere): our
// DIF and our comma-separated data read by them, and their SYLK, DIF and text
// read by us, every range in the same rows and columns on both sides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/exchange/foreign.h"
#include "supervisor/base/state.h"
#include "ws_support.h"
#include "tests/common/need_tool.h"

namespace exchange_outside_test {

// Exchange files are checked in both directions against outside converters run through the shell.
// Outward, a test fills a small range, exports it, has the peer turn it into CSV and compares the
// text. Inward, the peer writes SYLK, DIF or CSV from a small source, importFile reads it, and the
// cells of ssCurSheet are compared. The files meet in the data folder that at() names, and the
// shell commands change into it first so that plain file names work. Each test looks for its
// converter before doing anything else, because a failed conversion counts as a test failure.
bool haveOffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }
// The shell's command -v exits with 0 when it finds the program, so the check starts no converter.
bool haveSsconvert() { return std::system("command -v ssconvert >/dev/null 2>&1") == 0; }

// A gnumeric workbook of one sheet: 3, 4, =A1+B1 / 2.5, "a;b", =SUM(A1:B1)*2.
const char kGnumericSheet[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">\n"
    "<gnm:SheetNameIndex><gnm:SheetName>Sheet1</gnm:SheetName></gnm:SheetNameIndex>\n"
    "<gnm:Sheets><gnm:Sheet><gnm:Name>Sheet1</gnm:Name><gnm:MaxCol>2</gnm:MaxCol><gnm:MaxRow>1</gnm:MaxRow>\n"
    "<gnm:Cells>\n"
    "<gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"40\">3</gnm:Cell>\n"
    "<gnm:Cell Row=\"0\" Col=\"1\" ValueType=\"40\">4</gnm:Cell>\n"
    "<gnm:Cell Row=\"0\" Col=\"2\">=A1+B1</gnm:Cell>\n"
    "<gnm:Cell Row=\"1\" Col=\"0\" ValueType=\"40\">2.5</gnm:Cell>\n"
    "<gnm:Cell Row=\"1\" Col=\"1\" ValueType=\"60\">a;b</gnm:Cell>\n"
    "<gnm:Cell Row=\"1\" Col=\"2\">=SUM(A1:B1)*2</gnm:Cell>\n"
    "</gnm:Cells></gnm:Sheet></gnm:Sheets></gnm:Workbook>\n";

// Adds the converters and the parameter building for export and import to the worksheet file
// fixture. The end-mark setting is saved when the fixture object is built, before SetUp changes
// it, and TearDown puts it back before the base class cleans up.
class ExchangeOutsideTest : public WsFileTest {
 protected:
  // Text files end without byte 26, as the system setting is left by a user
  // who exchanges files with other Linux programs.
  int32_t savedEofMark = SysSettings[SET_EOF_MARK];
  void SetUp() override {
    WsFileTest::SetUp();
    SysSettings[SET_EOF_MARK] = 0;
  }
  void TearDown() override {
    SysSettings[SET_EOF_MARK] = savedEofMark;
    WsFileTest::TearDown();
  }
  static std::string labelAt(SheetRec* s, int row, int col) {
    CellRec* c = ssTestCell(s, row, col);
    return c && (c->kind & SK_CONTENT) == SK_LABEL ? ssLabel(c)->text : "<none>";
  }
  // Converts files of the data folder with LibreOffice: 1 when it ran.
  bool convert(const std::string& to, const std::string& files, const std::string& infilter = "") {
    // The path must end in a slash, because the profile, output and log names are appended to it
    // directly.
    std::string dir = at("");
    // A profile of its own inside the data folder keeps the conversion apart from the user's
    // LibreOffice settings and from an instance already running. Results go to the out subfolder,
    // so a converted file cannot overwrite its source.
    std::string cmd = "cd '" + dir + "' && soffice --headless --norestore -env:UserInstallation='file://" + dir +
                      "profile' " + (infilter.empty() ? "" : "--infilter='" + infilter + "' ") + "--convert-to " +
                      to + " --outdir '" + dir + "out' " + files + " >soffice.log 2>&1";
    bool ok = std::system(cmd.c_str()) == 0;
    // The log is attached to the failure because the command's output was redirected away from the
    // test's own.
    EXPECT_TRUE(ok) << get(dir + "soffice.log");
    return ok;
  }
  int exportRange(const std::string& range, int kind, const std::string& name) {
    // The parameters follow a fixed order: a zero byte, the range text, one byte for the kind of
    // file, then the file name.
    std::vector<uint8_t> p{0};
    std::vector<uint8_t> r = text(range);
    p.insert(p.end(), r.begin(), r.end());
    p.push_back(static_cast<uint8_t>(kind));
    std::vector<uint8_t> n = text(name);
    p.insert(p.end(), n.begin(), n.end());
    return run(58, p);
  }
  int importFile(int kind, const std::string& name) {
    // Unlike the export, the kind byte comes first here, directly before the name.
    std::vector<uint8_t> p{static_cast<uint8_t>(kind)};
    std::vector<uint8_t> n = text(name);
    p.insert(p.end(), n.begin(), n.end());
    return run(65, p);
  }
  // Converts a file of the data folder with ssconvert: 1 when it ran.
  bool ssconvert(const std::string& from, const std::string& to, const std::string& type = "",
                 const std::string& importType = "") {
    std::string dir = at("");
    // Without explicit types ssconvert goes by the file name extensions; the options are left out
    // entirely when empty.
    std::string cmd = "cd '" + dir + "' && ssconvert " + (type.empty() ? "" : "--export-type=" + type + " ") +
                      (importType.empty() ? "" : "--import-type=" + importType + " ") + from + " " + to +
                      " >ssconvert.log 2>&1";
    bool ok = std::system(cmd.c_str()) == 0;
    EXPECT_TRUE(ok) << get(dir + "ssconvert.log");
    return ok;
  }
  // Dropping carriage returns makes CRLF and LF files compare equal.
  static std::string lines(const std::string& csv) {
    std::string out;
    for (char c : csv)
      if (c != '\r') out += c;
    return out;
  }
};

TEST_F(ExchangeOutsideTest, LibreOfficeReadsOurDifAndOurData) {
  if (!haveOffice()) KORVE_MISSING("soffice is not installed (package libreoffice-impress)");
  // Two rows by three columns with different contents, so swapped rows and columns or a shifted
  // cell would show in the CSV.
  number(1, 1, 1);
  number(1, 2, 2);
  label(1, 3, "x y");
  number(2, 1, 4);
  number(2, 2, 5);
  number(2, 3, 6);
  // Kind 0 writes DIF and kind 18 comma-separated data, both from the same range of rows 1 to 2
  // and columns 1 to 3.
  ASSERT_EQ(exportRange("R1:2C1:3", 0, "ours.dif"), 1);
  ASSERT_EQ(exportRange("R1:2C1:3", 18, "ours.asc"), 1);
  // LibreOffice names its output after the source, so converting ours.asc directly would write
  // out/ours.csv, the name the DIF result already has.
  put(at("copy.csv"), get(at("ours.asc")));
  ASSERT_TRUE(convert("csv", "ours.dif"));
  EXPECT_EQ(lines(get(at("out/ours.csv"))), "1,2,x y\n4,5,6\n");
  // In the import filter, 44 and 34 are the character codes of the comma and the double quote.
  ASSERT_TRUE(convert("csv", "copy.csv", "CSV:44,34,76"));
  EXPECT_EQ(lines(get(at("out/copy.csv"))), "1,2,x y\n4,5,6\n");
}

TEST_F(ExchangeOutsideTest, WeReadLibreOfficeSylkAndDif) {
  if (!haveOffice()) KORVE_MISSING("soffice is not installed (package libreoffice-impress)");
  // The semicolon in "a;b" matters because SYLK separates its fields with semicolons, so the text
  // survives only if both sides agree on how it is escaped.
  put(at("peer.csv"), "3,4,=A1+B1\n2.5,\"a;b\",=SUM(A1:B1)\n");
  ASSERT_TRUE(convert("slk", "peer.csv", "CSV:44,34,76,1"));
  ASSERT_TRUE(convert("dif", "peer.csv", "CSV:44,34,76,1"));
  // The converter leaves its results in out, while the import is given names in the data folder.
  put(at("peer.slk"), get(at("out/peer.slk")));
  put(at("table.dif"), get(at("out/peer.dif")));
  // Its formulas are written with A1 references under its own ID record:
  // every one is read as a formula.
  ASSERT_EQ(importFile(FF_IMPORT_SYLK, "peer.slk"), 1);
  SheetRec* s = ssCurSheet;
  // An import that had to ask the user something would have left an entry in asked.
  EXPECT_TRUE(asked.empty()) << "every formula compiles";
  EXPECT_EQ(wsNumberAt(s, 1, 1), 3);
  EXPECT_EQ(wsNumberAt(s, 1, 2), 4);
  EXPECT_EQ(wsNumberAt(s, 1, 3), 7);
  EXPECT_EQ(wsNumberAt(s, 2, 1), 2.5);
  EXPECT_EQ(wsNumberAt(s, 2, 3), 7);
  // The value 7 alone could come from a plain number, so the kind is checked to prove that the
  // formula itself was kept.
  for (auto [row, col] : {std::pair{1, 3}, std::pair{2, 3}}) {
    CellRec* f = ssTestCell(s, row, col);
    EXPECT_TRUE(f && (f->kind & SK_CONTENT) == SK_FORMULA) << row << "," << col;
  }
  CellRec* t = ssTestCell(s, 2, 2);
  ASSERT_TRUE(t && (t->kind & SK_CONTENT) == SK_LABEL);
  EXPECT_STREQ(ssLabel(t)->text, "a;b");
  // Its DIF: the same rows and columns.
  ASSERT_EQ(importFile(FF_IMPORT_DIF, "table.dif"), 1);
  // The second import makes another sheet current, so the pointer is taken again.
  SheetRec* d = ssCurSheet;
  EXPECT_EQ(wsNumberAt(d, 1, 1), 3);
  EXPECT_EQ(wsNumberAt(d, 1, 2), 4);
  EXPECT_EQ(wsNumberAt(d, 1, 3), 7);
  EXPECT_EQ(wsNumberAt(d, 2, 1), 2.5);
  CellRec* l = ssTestCell(d, 2, 2);
  ASSERT_TRUE(l && (l->kind & SK_CONTENT) == SK_LABEL);
  EXPECT_STREQ(ssLabel(l)->text, "a;b");
}

TEST_F(ExchangeOutsideTest, SsconvertReadsOurDifAndOurData) {
  if (!haveSsconvert()) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  number(1, 1, 1);
  number(1, 2, 2);
  label(1, 3, "x y");
  number(2, 1, 4);
  // The fraction 5.5 also checks that the decimal point survives both formats.
  number(2, 2, 5.5);
  number(2, 3, 6);
  ASSERT_EQ(exportRange("R1:2C1:3", 0, "ours.dif"), 1);
  ASSERT_EQ(exportRange("R1:2C1:3", 18, "ours.asc"), 1);
  put(at("copy.csv"), get(at("ours.asc")));
  ASSERT_TRUE(ssconvert("ours.dif", "dif.csv"));
  // ssconvert puts quotes around text with a blank and LibreOffice does not, hence the different
  // expected line for the same label.
  EXPECT_EQ(lines(get(at("dif.csv"))), "1,2,\"x y\"\n4,5.5,6\n");
  ASSERT_TRUE(ssconvert("copy.csv", "data.csv"));
  EXPECT_EQ(lines(get(at("data.csv"))), "1,2,\"x y\"\n4,5.5,6\n");
}

// gnumeric writes SYLK formulas in R1C1 form, which we compile; its DIF and
// its text are read as values in their rows and columns.
TEST_F(ExchangeOutsideTest, WeReadSsconvertSylkDifAndText) {
  if (!haveSsconvert()) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  // Gnumeric's file counts rows and columns from 0, so its Row 0, Col 2 is read back below as row
  // 1, column 3.
  put(at("peer.gnumeric"), kGnumericSheet);
  ASSERT_TRUE(ssconvert("peer.gnumeric", "peer.slk", "Gnumeric_sylk:sylk"));
  ASSERT_TRUE(ssconvert("peer.gnumeric", "table.dif", "Gnumeric_dif:dif"));
  ASSERT_TRUE(ssconvert("peer.gnumeric", "plain.csv"));
  ASSERT_EQ(importFile(FF_IMPORT_SYLK, "peer.slk"), 1);
  SheetRec* s = ssCurSheet;
  EXPECT_TRUE(asked.empty()) << "every formula compiles";
  EXPECT_EQ(wsNumberAt(s, 1, 1), 3);
  EXPECT_EQ(wsNumberAt(s, 1, 3), 7);
  EXPECT_EQ(wsNumberAt(s, 2, 1), 2.5);
  // (3+4)*2 = 14 differs from the 7 of the first row, so a formula read into the wrong row would
  // be noticed.
  EXPECT_EQ(wsNumberAt(s, 2, 3), 14);
  CellRec* c = ssTestCell(s, 1, 3);
  ASSERT_TRUE(c && (c->kind & SK_CONTENT) == SK_FORMULA);
  CellRec* sum = ssTestCell(s, 2, 3);
  ASSERT_TRUE(sum && (sum->kind & SK_CONTENT) == SK_FORMULA);
  CellRec* t = ssTestCell(s, 2, 2);
  ASSERT_TRUE(t && (t->kind & SK_CONTENT) == SK_LABEL);
  EXPECT_STREQ(ssLabel(t)->text, "a;b");

  ASSERT_EQ(importFile(FF_IMPORT_DIF, "table.dif"), 1);
  SheetRec* d = ssCurSheet;
  EXPECT_EQ(wsNumberAt(d, 1, 1), 3);
  EXPECT_EQ(wsNumberAt(d, 1, 2), 4);
  EXPECT_EQ(wsNumberAt(d, 1, 3), 7);
  EXPECT_EQ(wsNumberAt(d, 2, 1), 2.5);
  // DIF carries the text without its kind of cell record, so labelAt checks both that a label was
  // made and what it says.
  EXPECT_EQ(labelAt(d, 2, 2), "a;b");
  EXPECT_EQ(wsNumberAt(d, 2, 3), 14);

  ASSERT_EQ(importFile(FF_IMPORT_TEXT, "plain.csv"), 1);
  SheetRec* x = ssCurSheet;
  // The CSV holds the computed results, so 7 and 14 arrive as plain numbers.
  EXPECT_EQ(wsNumberAt(x, 1, 3), 7);
  EXPECT_EQ(wsNumberAt(x, 2, 1), 2.5);
  EXPECT_EQ(wsNumberAt(x, 2, 3), 14);
}

}  // namespace exchange_outside_test
