// Function results at the ends of their arguments' ranges, checked against a
// reference spreadsheet (LibreOffice, its formula written beside ours in a flat
// ODS and read back through its CSV export) wherever it gives the sound value,
// and against the stated limit where it does not (its annuities cancel to 0 at
// a rate of 1e-20). Expected numbers are exact to the double (python3); the
// reference's own sums of many periods keep about 11 digits, so it is held to 9.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/flat_sheet.h"
#include "tests/common/need_tool.h"
#include "tests/common/scratch.h"
#include "core_support.h"
#include "lang/values/value.h"

namespace {

class FnReference : public ::testing::Test {
 protected:
  void SetUp() override { coreFresh(); }
  void TearDown() override { coreFresh(); }
};

struct RefRow {
  const char* ours;
  const char* reference;  // its OpenFormula text; nullptr where it is not sound
  uint32_t type;          // CV_NUMBER, CV_STRING, CV_ERROR or CV_NA
  double num;             // the number, or the error's code
  const char* text;
};

// Integer arguments are taken whole: a selector past the list is out of range
// (24), never the entry of its low 16 bits; a period past 16 bits is that
// period. Rates too small to move 1 + r give the limits (the payments' sum,
// v / p); a time text is a text that reads as a time; not-available and
// errors pass through a text function; a zero is written without a minus.
const RefRow refRows[] = {
    {"choose(32767, \"a\", \"b\")", "CHOOSE(32768;\"a\";\"b\")", CV_ERROR, 24, nullptr},
    {"choose(32768, \"a\", \"b\")", "CHOOSE(32769;\"a\";\"b\")", CV_ERROR, 24, nullptr},
    {"choose(65535, \"a\", \"b\")", "CHOOSE(65536;\"a\";\"b\")", CV_ERROR, 24, nullptr},
    {"choose(65536, \"a\", \"b\")", "CHOOSE(65537;\"a\";\"b\")", CV_ERROR, 24, nullptr},
    {"choose(65537, \"a\", \"b\", \"c\")", "CHOOSE(65538;\"a\";\"b\";\"c\")", CV_ERROR, 24, nullptr},
    {"choose(-65536, \"a\", \"b\")", "CHOOSE(-65535;\"a\";\"b\")", CV_ERROR, 24, nullptr},
    {"choose(-1, \"a\", \"b\")", "CHOOSE(0;\"a\";\"b\")", CV_ERROR, 24, nullptr},
    {"choose(1, \"a\", \"b\")", "CHOOSE(2;\"a\";\"b\")", CV_STRING, 0, "b"},
    {"ddb(1000, 0, 100000, 40000)", "DDB(1000;0;100000;40000)", CV_NUMBER, 0.008986687122774435, nullptr},
    {"ddb(1000, 0, 70000, 32767)", "DDB(1000;0;70000;32767)", CV_NUMBER, 0.011203457262174832, nullptr},
    {"ddb(1000, 0, 70000, 32768)", "DDB(1000;0;70000;32768)", CV_NUMBER, 0.011203137163395913, nullptr},
    {"ddb(1000, 0, 70000, 65535)", "DDB(1000;0;70000;65535)", CV_NUMBER, 0.004392859880565192, nullptr},
    {"ddb(1000, 0, 70000, 65537)", "DDB(1000;0;70000;65537)", CV_NUMBER, 0.004392608863586596, nullptr},
    {"ddb(1000, 100, 5, 5)", "DDB(1000;100;5;5)", CV_NUMBER, 29.6, nullptr},
    {"fva(100, 12, 0)", "FV(0;12;-100)", CV_NUMBER, 1200, nullptr},
    {"pva(100, 12, 0)", "PV(0;12;-100)", CV_NUMBER, 1200, nullptr},
    {"fva(100, 12, 1e-20)", nullptr, CV_NUMBER, 1200, nullptr},
    {"pva(100, 12, 1e-20)", nullptr, CV_NUMBER, 1200, nullptr},
    {"fvpay(100, 1e-20, 12)", nullptr, CV_NUMBER, 1200, nullptr},
    {"pvpay(100, 1e-20, 12)", nullptr, CV_NUMBER, 1200, nullptr},
    // Its 1200.1067 at 1e-12 has lost digits to the same cancellation.
    {"fva(100, 12, 1e-12)", nullptr, CV_NUMBER, 1200.0000000066, nullptr},
    {"pva(100, 12, 1e-12)", nullptr, CV_NUMBER, 1199.9999999922, nullptr},
    {"fva(100, 12, 1e-6)", "FV(1E-06;12;-100)", CV_NUMBER, 1200.0066000220002, nullptr},
    {"pva(100, 12, 1e-6)", "PV(1E-06;12;-100)", CV_NUMBER, 1199.9922000364, nullptr},
    {"nper(1000, 100, 0)", "NPER(0;-100;1000)", CV_NUMBER, 10, nullptr},
    {"nper(1000, 100, 1e-20)", nullptr, CV_NUMBER, 10, nullptr},
    {"@nper(100, 1e-20, 1000)", nullptr, CV_NUMBER, 10, nullptr},
    {"nper(1000, 100, 1e-6)", "NPER(1E-06;-100;1000)", CV_NUMBER, 10.000055000357504, nullptr},
    {"timevalue(0.5)", "TIMEVALUE(0.5)", CV_ERROR, 23, nullptr},
    {"timevalue(\"x\")", "TIMEVALUE(\"x\")", CV_ERROR, 23, nullptr},
    {"timevalue(\"\")", "TIMEVALUE(\"\")", CV_ERROR, 23, nullptr},
    {"seconds(\"x\")", nullptr, CV_ERROR, 23, nullptr},
    {"minutes(\"x\")", nullptr, CV_ERROR, 23, nullptr},
    {"addminutes(\"x\", 1)", nullptr, CV_ERROR, 23, nullptr},
    {"replaceall(na, \"a\", \"b\")", nullptr, CV_NA, 0, nullptr},
    {"replaceall(\"banana\", na, \"b\")", nullptr, CV_NA, 0, nullptr},
    {"replaceall(1, \"a\", \"b\")", nullptr, CV_ERROR, 18, nullptr},
    {"rept(\"ab\", -2147483648)", nullptr, CV_STRING, 0, ""},
    {"fixed(-0.001, 2)", "FIXED(-0.001;2)", CV_STRING, 0, "0.00"},
    {"fixed(-0.004, 2)", "FIXED(-0.004;2)", CV_STRING, 0, "0.00"},
    {"fixed(-0.005, 2)", "FIXED(-0.005;2)", CV_STRING, 0, "-0.01"},
    {"fixed(-0.5, 2)", "FIXED(-0.5;2)", CV_STRING, 0, "-0.50"},
    {"fixed(0, 2)", "FIXED(0;2)", CV_STRING, 0, "0.00"},
    {"fixed(-0, 2)", "FIXED(-0;2)", CV_STRING, 0, "0.00"},
    {"fixed(1e-300, 2)", "FIXED(1E-300;2)", CV_STRING, 0, "0.00"},
    {"fixed(-0.4, 0)", "FIXED(-0.4;0)", CV_STRING, 0, "0"},
    {"currency(-0.001)", "DOLLAR(-0.001;2)", CV_STRING, 0, "$0.00"},
    {"currency(-0.004)", "DOLLAR(-0.004;2)", CV_STRING, 0, "$0.00"},
    {"currency(0)", "DOLLAR(0;2)", CV_STRING, 0, "$0.00"},
    {"currency(-0)", "DOLLAR(-0;2)", CV_STRING, 0, "$0.00"},
    {"currency(1e-300)", "DOLLAR(1E-300;2)", CV_STRING, 0, "$0.00"},
    // A debt is written in brackets here where the reference writes a minus.
    {"currency(-0.005)", nullptr, CV_STRING, 0, "($0.01)"},
    {"currency(-0.5)", nullptr, CV_STRING, 0, "($0.50)"},
};

std::string fnRefShown(const EvalOut& o) {
  std::ostringstream s;
  if (o.type == CV_NUMBER) s << "number " << o.num;
  else if (o.type == CV_STRING) s << "text \"" << o.str << "\"";
  else if (o.type == CV_ERROR) s << "error " << o.err;
  else if (o.type == CV_NA) s << "na";
  else s << "type " << o.type;
  return s.str();
}

bool fnRefClose(double a, double b, double within = 1e-12) {
  return std::fabs(a - b) <= within * (1 + std::fabs(b));
}

TEST_F(FnReference, EndsOfRangesLimitsAndWrongKinds) {
  for (const RefRow& r : refRows) {
    SCOPED_TRACE(r.ours);
    EvalOut o = evalText(r.ours);
    ASSERT_EQ(o.type, r.type) << fnRefShown(o);
    if (r.type == CV_NUMBER) {
      EXPECT_TRUE(fnRefClose(o.num, r.num)) << o.num;
    } else if (r.type == CV_ERROR) {
      EXPECT_EQ(o.err, static_cast<int>(r.num));
    } else if (r.type == CV_STRING) {
      EXPECT_EQ(o.str, r.text);
    }
  }
}

// The same rows through the reference itself: one run of LibreOffice for all.
TEST_F(FnReference, ReferenceSpreadsheetAgrees) {
  const bool have = std::system("command -v soffice >/dev/null 2>&1") == 0;
  KORVE_NEED(have, "soffice (package libreoffice-calc)");
  Scratch dir;
  std::vector<const RefRow*> rows;
  std::string cells;
  for (const RefRow& r : refRows) {
    if (!r.reference) continue;
    rows.push_back(&r);
    std::string f;
    for (const char* p = r.reference; *p; ++p) f += *p == '"' ? std::string("&quot;") : std::string(1, *p);
    cells += "<table:table-row><table:table-cell table:formula=\"of:=" + f + "\"/></table:table-row>\n";
  }
  put(dir / "ref.fods", flatSheet(cells));
  const std::string cmd = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" +
                          dir.path + "lo' --convert-to csv ref.fods >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << get(dir / "soffice.log");
  std::istringstream csv(get(dir / "ref.csv"));
  for (const RefRow* r : rows) {
    SCOPED_TRACE(r->reference);
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    EvalOut o = evalText(r->ours);
    if (r->type == CV_ERROR) {
      EXPECT_EQ(line.rfind("Err:", 0), 0u) << line;
    } else if (r->type == CV_STRING) {
      EXPECT_EQ(o.str, line);
    } else if (r->type == CV_NUMBER) {
      EXPECT_TRUE(fnRefClose(o.num, std::strtod(line.c_str(), nullptr), 1e-9)) << o.num << " " << line;
    }
  }
}

}  // namespace
