// The function library's limits as a spreadsheet user meets them: one formula
// of each family typed in a cell from the main menu, the screen read back.
// The expected texts are python3's (see tests/lang/fn_limits_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/utf8_rows.h"
#include "run_support.h"

namespace sheet_limits {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(SheetLimits, TheSheetShowsWhatTheExpressionLanguageGives) {
  struct Row {
    const char* formula;
    const char* shown;  // python3
  };
  const Row rows[] = {
      {"=left(\"abc\", 40000)", "abc"},                    // "abc"[:40000]
      {"=mid(\"abcdef\", 65538, 2)", ""},                  // "abcdef"[65537:65539]
      {"=find(\"banana\", \"a\", 65539)", "0"},            // no "a" from 65539 on
      {"=len(rept(\"ab\", 65537))", "1000"},               // the longest repeat
      {"=fixed(time(0, 0, 86399), 6)", "0.999988"},      // "%.6f" % (86399/86400)
      {"=fixed(time(0, 40000, 0), 4)", "27.7778"},       // "%.4f" % (40000*60/86400)
      {"=str(int(-0.5))", "0"},
      {"=int(-0.5)", "0"},
      {"=fixed(int(-0.5), 2)", "0.00"},
      {"=str(1e308 * 10)", "inf"},
      {"=str(round(1.7976931348623157e308, -300))", "1.79769313e+308"},  // "%.12g" % round(x, -300)
  };
  E2eDir out;
  std::string keys = "{idle}\ns\n{Enter}\n{idle}\n";
  for (const Row& r : rows) keys += std::string(r.formula) + "\n{Enter}\n{idle}\n{Down}\n{idle}\n";
  std::string dump = out.file("limits.txt");
  keys += "{dump " + dump + "}\n{quit}\n";
  E2eResult run = e2eRun({}, {{"KORVE", ""}}, keys, 60);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = readFile(dump);
  std::vector<std::u32string> screen = utf8Rows(text);
  // Worksheet row 1 is screen row 3; its cells start at screen column 6.
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].formula);
    std::string cell = utf8Cells(screen, 3 + static_cast<int>(i), 6, 40);
    size_t lead = cell.find_first_not_of(' ');
    EXPECT_EQ(trimRight(lead == std::string::npos ? "" : cell.substr(lead)), rows[i].shown) << text;
  }
}

}  // namespace sheet_limits
