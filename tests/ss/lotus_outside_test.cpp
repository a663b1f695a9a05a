// Lotus files read by an outside reader: a fixture sheet written as WK1 and
// WKS is converted by LibreOffice (skipped when soffice is not installed);
// the stored values, the date and the cells the formulas name must be the
// ones the sheet holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ss/core/sheet.h"
#include "ss/files/lotus.h"
#include "ws_support.h"
#include "tests/common/need_tool.h"

namespace lotus_outside_test {

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

class LotusOutsideTest : public WsFileTest {
 protected:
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
