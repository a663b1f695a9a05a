// Lotus files read by an outside reader: a fixture sheet written as WK1 and
// WKS is converted by LibreOffice (skipped when soffice is not installed);
// the stored values, the date and the cells the formulas name must be the
// ones the sheet holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ss/core/entry.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/lotus.h"
#include "ws_support.h"
#include "tests/common/need_tool.h"

namespace lotus_outside_test {

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::string> warnings;
void recordWarning(const char* text) { warnings.push_back(text); }

class LotusOutsideTest : public WsFileTest {
 protected:
  void (*savedWarn)(const char*) = ssLotusWarn;
  void SetUp() override {
    WsFileTest::SetUp();
    warnings.clear();
    ssLotusWarn = recordWarning;
  }
  void TearDown() override {
    ssLotusWarn = savedWarn;
    WsFileTest::TearDown();
  }
  // Numbers, labels of two alignments and formulas of stored values.
  void smallSheet() {
    number(1, 1, 3);
    number(1, 2, 4.5);
    formula(1, 3, "R1C1+R1C2");
    label(1, 4, "left");
    formula(2, 1, "R[1]C[1]*2");
    ssCurSheet->recalcNeeded = 1;
  }
  int exportAs(int kind, const std::string& name) {
    std::vector<uint8_t> p{1, static_cast<uint8_t>(kind)};
    std::vector<uint8_t> n = text(name);
    p.insert(p.end(), n.begin(), n.end());
    return run(58, p);
  }
};

// The cell elements of LibreOffice's flat XML for one file, joined.
std::string fods(const std::string& path) { return get(path); }

TEST_F(LotusOutsideTest, LibreOfficeReadsOurWk1AndWks) {
  if (!have("soffice")) KORVE_MISSING("soffice is not installed (package libreoffice-impress)");
  number(1, 1, 3);
  number(1, 2, 4.5);
  formula(1, 3, "R1C1+R1C2");
  label(1, 4, "left");
  label(1, 5, "right");
  ssTestCell(ssCurSheet, 1, 5)->kind = static_cast<uint16_t>((ssTestCell(ssCurSheet, 1, 5)->kind & ~SK_ALIGN) | SK_RIGHT);
  formula(2, 1, "R[1]C[1]*2");
  formula(2, 2, "R3C3");
  formula(2, 3, "@sum(R1:2C1)");
  formula(2, 4, "R1C1-R1C3");  // a negative column offset
  number(3, 3, 10);
  number(3, 1, 45365);
  SsNumberCell* d = ssNumber(ssTestCell(ssCurSheet, 3, 1));
  d->attr = static_cast<uint16_t>(10 << 6);  // a day-month-year date
  ssTestName("base", "R1C1:2");
  formula(3, 2, "@sum(base)");
  ssCurSheet->recalcNeeded = 1;
  ASSERT_EQ(exportAs(5, "one.wk1"), 1);
  ASSERT_EQ(exportAs(4, "old.wks"), 1);
  std::string dir = at("");
  std::string cmd = "cd '" + dir + "' && soffice --headless --norestore -env:UserInstallation='file://" + dir +
                    "profile' --convert-to fods --outdir '" + dir + "out' one.wk1 old.wks >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << get(dir + "soffice.log");
  for (const char* file : {"out/one.fods", "out/old.fods"}) {
    SCOPED_TRACE(file);
    std::string x = fods(dir + file);
    ASSERT_FALSE(x.empty());
    for (const char* want : {
             "office:value=\"3\"", "office:value=\"4.5\"", "of:=[.A1]+[.B1]", "office:value=\"7.5\"", ">left<",
             ">right<", "of:=[.$A$1]*2", "office:value=\"6\"", "of:=[.C3]", "office:value=\"10\"",
             "of:=SUM([.A1:.A2])", "office:value=\"9\"", "of:=[.A1]-[.C1]", "office:value=\"-4.5\"",
             "office:date-value=\"2024-03-15\"", "office:value=\"7.5\""})
      EXPECT_NE(x.find(want), std::string::npos) << want;
  }
}

// The formulas of the recalculation benchmark's row r (columns 2 to 11),
// over 8,192 rows, the most a WK1 file holds: no formula stops the export or
// becomes a label, LibreOffice finds the values of our comma-separated
// export and the Lotus functions of ours.
std::vector<std::string> benchRow(int r) {
  const int p = r - 1, w = r - 9 < 1 ? 1 : r - 9;
  auto R = [](int n) { return "R" + std::to_string(n); };
  return {R(r) + "C1*2+1",
          r > 1 ? R(r) + "C2+" + R(p) + "C3" : R(r) + "C2",
          "sum(" + R(r) + "C1:3)",
          "@if(" + R(r) + "C4>1000," + R(r) + "C4/3," + R(r) + "C4*3)",
          R(r) + "C2*" + R(r) + "C3-" + R(r) + "C4",
          "sum(R" + std::to_string(w) + ":" + std::to_string(r) + "C1)",
          "max(" + R(r) + "C5:6)",
          "abs(" + R(r) + "C6)/(1+" + R(r) + "C2)",
          "avg(" + R(r) + "C2:6)",
          r > 1 ? R(r) + "C10+" + R(p) + "C11*0.5" : R(r) + "C10"};
}

TEST_F(LotusOutsideTest, TheBenchmarkSheetGoesOutWholeAndLibreOfficeAgrees) {
  if (!have("soffice")) KORVE_MISSING("soffice is not installed (package libreoffice-calc)");
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  const int rows = 8192;
  ssCalcFunctionsInstall();
  for (int r = 1; r <= rows; ++r) {
    number(r, 1, r);
    std::vector<std::string> f = benchRow(r);
    for (int c = 0; c < 10; ++c) formula(r, c + 2, f[static_cast<size_t>(c)].c_str());
  }
  ssCurSheet->recalcNeeded = 1;
  asked.clear();
  ASSERT_EQ(exportAs(5, "bench.wk1"), 1);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_EQ(exportAs(18, "ours.asc"), 1);
  std::string dir = at("");
  std::string cmd = "cd '" + dir + "' && soffice --headless --norestore -env:UserInstallation='file://" + dir +
                    "profile' --convert-to fods --outdir '" + dir + "out' bench.wk1 >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << get(dir + "soffice.log");
  const bool gnumeric = have("ssconvert");
  if (gnumeric) {
    cmd = "cd '" + dir + "' && ssconvert bench.wk1 g.csv >ssconvert.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << get(dir + "ssconvert.log");
  }
  // Cell by cell against our comma-separated export, read by python: the
  // values gnumeric reads to 1e-12; LibreOffice keeps a formula's stored
  // result to eight significant digits only, so its values to 1e-7.
  put(at("cmp.py"),
      "import csv, sys, xml.etree.ElementTree as ET\n"
      "T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'\n"
      "O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'\n"
      "def rows(path):\n"
      "    if not path.endswith('.fods'):\n"
      "        return list(csv.reader(open(path, newline='').read().rstrip(chr(26)).splitlines()))\n"
      "    out = []\n"
      "    for row in ET.parse(path).iter(T + 'table-row'):\n"
      "        cells = []\n"
      "        for c in row.findall(T + 'table-cell'):\n"
      "            cells += [c.get(O + 'value')] * int(c.get(T + 'number-columns-repeated', '1'))\n"
      "        while cells and cells[-1] is None: cells.pop()\n"
      "        out += [cells] * (int(row.get(T + 'number-rows-repeated', '1')) if cells else 0)\n"
      "    return out\n"
      "a, b, tol = rows(sys.argv[1]), rows(sys.argv[2]), float(sys.argv[3])\n"
      "bad = [(i, j, u, v) for i, (x, y) in enumerate(zip(a, b)) for j, (u, v) in enumerate(zip(x, y))\n"
      "       if v is None or abs(float(u) - float(v)) > tol * max(1, abs(float(u)))]\n"
      "bad += [(i, len(x), len(y)) for i, (x, y) in enumerate(zip(a, b)) if len(x) != len(y)]\n"
      "print(len(a), len(b), bad[:5])\n"
      "sys.exit(0 if len(a) == len(b) == int(sys.argv[4]) and not bad else 1)\n");
  const std::string n = std::to_string(rows);
  cmd = "cd '" + dir + "' && python3 cmp.py ours.asc out/bench.fods 1e-7 " + n + " >compare.log 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << get(dir + "compare.log");
  if (gnumeric) {
    cmd = "cd '" + dir + "' && python3 cmp.py ours.asc g.csv 1e-12 " + n + " >compare.log 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << get(dir + "compare.log");
  }
  const std::string x = fods(dir + "out/bench.fods");
  for (const char* want : {"of:=SUM([.A20:.C20])", "of:=IF([.D20]&gt;1000;[.D20]/3;[.D20]*3)",
                           "of:=SUM([.A11:.A20])", "of:=MAX([.E20:.F20])", "of:=ABS([.F20])/(1+[.B20])",
                           "of:=AVERAGE([.B20:.F20])"})
    EXPECT_NE(x.find(want), std::string::npos) << want;
  ssCalcFunctionsRemove();
}

// gnumeric reads the stored values (no recalculation asked for); it is not
// part of the test set-up, so the test runs where it is installed.
TEST_F(LotusOutsideTest, SsconvertReadsTheStoredValues) {
  if (!have("ssconvert")) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  smallSheet();
  ASSERT_EQ(exportAs(5, "g.wk1"), 1);
  ASSERT_EQ(exportAs(4, "h.wks"), 1);
  std::string dir = at("");
  for (const char* stem : {"g.wk1", "h.wks"}) {
    SCOPED_TRACE(stem);
    std::string cmd = "cd '" + dir + "' && ssconvert " + stem + " out.csv >ssconvert.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << get(dir + "ssconvert.log");
    std::string csv = get(dir + "out.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "3,4.5,7.5,left");
    EXPECT_NE(csv.find("\n6"), std::string::npos);
  }
}

}  // namespace lotus_outside_test
