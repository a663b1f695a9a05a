// Definitions and worksheets made, kept and used again from the spreadsheet's
// menus alone: a new report definition kept with F10, printed through the
// system printer (a recording lp, the job read by Ghostscript) and opened
// again; the same left with Escape leaves no file behind. Headless, the
// report also in a tmux pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graph_pictures_support.h"
#include "run_support.h"
#include "tests/common/flat_sheet.h"
#include "tests/common/need_tool.h"
#include "tests/common/shell_out.h"
#include "tests/common/xvfb.h"
#include "tmux_support.h"

namespace sheet_defs_test {

namespace fs = std::filesystem;

// Main menu to the spreadsheet, where the command menu is up.
const char kToSheet[] = "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\n";

// The command menu reached by letters; each entry one key, then the answer
// lines (typed text, {Enter}) as given.
std::string letters(std::initializer_list<const char*> keys) {
  std::string k;
  for (const char* key : keys) k += std::string(key) + "\n{idle}\n";
  return k;
}

// Ten rows of three labels imported from a text file: the new worksheet d.ws
// is current and the command menu is up again.
std::string importRows(const E2eDir& dir) {
  std::string data;
  for (int r = 1; r <= 10; ++r)
    data += "r" + std::to_string(r) + "c1,r" + std::to_string(r) + "c2,r" + std::to_string(r) + "c3\n";
  dir.write("d.txt", data);
  return letters({"s", "i", "t", "@/d.txt\n{Enter}"});
}

struct Played {
  E2eResult run;
  E2eDir dir;
  std::string file(const std::string& name) const { return e2eSlurp(dir.file(name)); }
  bool has(const std::string& name) const { return fs::exists(dir.file(name)); }
};

// Plays keys (after the way into the spreadsheet) with the build tree's
// installation, whose default printer is the system spooler: a recording lp.
// A window run shows on the X display xDisplay.
void play(Played* p, const std::string& keys, E2eDisplay d = HEADLESS, int xDisplay = -1) {
  const std::string script = e2eInFolder(keys, p->dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}, {"PATH", e2eRecordingSpooler(p->dir)}};
  p->run = e2eRunIn(d, xDisplay, p->dir, env, script, 90);
}

// The text lines Ghostscript reads from a PostScript job, blanks squeezed.
std::vector<std::string> psLines(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& l : e2eLines(shellOut("gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- '" + path +
                                                "' 2>/dev/null"))) {
    std::string s;
    for (char c : l) {
      if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
      s += c;
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

// ---- Report definitions ----------------------------------------------------

// sheet output layouts new t standard; the body pointed at by typing it; F10
// keeps it. Then run on the printer, then opened again to change it.
std::string newReportKeys(const E2eDir& dir, const char* end) {
  return std::string(kToSheet) + importRows(dir) + letters({"s", "o", "l", "n", "@/t\n{Enter}", "s"}) +
         "{Down}{Down}\nR1C1:R7C3\n{Enter}\n{idle}\n" + end + "\n{idle}\n{dump @/kept.txt}\n" +
         letters({"s", "o", "l", "r", "@/t\n{Enter}", "t", "1\n{Enter}", "p"}) + "{dump @/printed.txt}\n" +
         letters({"s", "o", "l", "c", "@/t\n{Enter}"}) + "{dump @/again.txt}\n{Esc}\n{idle}\n{quit}\n";
}

void expectReportKept(const Played& p) {
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string rdf = p.file("t.rdf");
  ASSERT_FALSE(rdf.empty()) << "no definition kept";
  EXPECT_EQ(rdf.rfind("u[1]SS report ver. 4.50\n", 0), 0u) << rdf.substr(0, 200);
  EXPECT_NE(rdf.find("\nR1C1:R7C3\n"), std::string::npos) << rdf;
  EXPECT_EQ(p.file("kept.txt").find("could not"), std::string::npos) << p.file("kept.txt");
  // After the report run the window's frame is whole again.
  std::vector<std::string> rows = e2eLines(p.file("printed.txt"));
  ASSERT_GE(rows.size(), 21u);
  EXPECT_EQ(rows[20], "╚" + e2eRepeat("═", 78) + "╝") << p.file("printed.txt");
  // Opened again, the body is there.
  const std::string again = p.file("again.txt");
  EXPECT_NE(again.find("Report definition t"), std::string::npos) << again;
  EXPECT_NE(again.find("Body R1C1:R7C3"), std::string::npos) << again;
}

TEST(SheetDefinitions, ANewReportKeptWithF10PrintsItsRowsAndOpensAgain) {
  Played p;
  play(&p, newReportKeys(p.dir, "{F10}"));
  expectReportKept(p);
  // The seven body rows on the printer, nothing else of the sheet.
  ASSERT_TRUE(p.has("lp1.ps")) << p.file("printed.txt");
  KORVE_NEED(!shellOut("command -v gs").empty(), "Ghostscript (package ghostscript)");
  std::vector<std::string> want;
  for (int r = 1; r <= 7; ++r) {
    const std::string t = "r" + std::to_string(r) + "c";
    want.push_back(t + "1 " + t + "2 " + t + "3");
  }
  EXPECT_EQ(psLines(p.dir.file("lp1.ps")), want);
}

TEST(SheetDefinitions, ANewReportLeftWithEscapeLeavesNoFile) {
  Played p;
  play(&p, std::string(kToSheet) + letters({"s", "o", "l", "n", "@/t\n{Enter}", "s"}) +
               "{Down}{Down}\nR1C1:R7C3\n{Enter}\n{idle}\n{Esc}\n{idle}\ny\n{idle}\n{dump @/left.txt}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_FALSE(p.has("t.rdf")) << p.file("left.txt");
  EXPECT_EQ(p.file("left.txt").find("Report definition t"), std::string::npos) << p.file("left.txt");
}

// A disk that fills while the new definition is written (the program's files
// limited in size, which it meets as a full disk): the message says so, and
// the definition that could not be kept leaves no file behind. The standard
// definition is made longer than the limit with help lines; a screen dump
// stays below it.
TEST(SheetDefinitions, ANewReportThatCannotBeWrittenLeavesNoFile) {
  Played p;
  e2eCopyInstallation(p.dir);
  std::string standard = p.file("zqsys/ssreport.def");
  const size_t end = standard.rfind("$\n");
  ASSERT_NE(end, std::string::npos);
  std::string pad;
  for (int i = 0; i < 60; ++i) pad += "hMore about the right margin of even pages " + std::string(50, '-') + "\n";
  standard.insert(end, pad);
  p.dir.write("zqsys/ssreport.def", standard);
  const std::string keys = std::string(kToSheet) + letters({"s", "o", "l", "n", "@/t\n{Enter}", "s"}) +
                           "{Down}{Down}\nR1C1:R7C3\n{Enter}\n{idle}\n{F10}\n{idle}\n{dump @/full.txt}\n{Enter}\n{idle}\n"
                           "{Esc}\n{idle}\ny\n{idle}\n{quit}\n";
  bool ran = false;
  p.run = e2eRunLimited({}, {{"KORVE", p.dir.path}}, e2eInFolder(keys, p.dir.path), 60, 4500, &ran);
  if (!ran) KORVE_MISSING("prlimit is not installed (package util-linux)");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_NE(p.file("full.txt").find("The disk is full while writing"), std::string::npos) << p.file("full.txt");
  EXPECT_FALSE(p.has("t.rdf"));
}

TEST(SheetDefinitions, ANewReportKeptInATmuxPane) {
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  Played p;
  play(&p, newReportKeys(p.dir, "{F10}"), TMUX);
  expectReportKept(p);
  EXPECT_TRUE(p.has("lp1.ps"));
}

// ---- Numbers on paper ----------------------------------------------------------

// Numbers the window shows rounded to their 9-wide columns print as the window
// shows them, in sheet output fonts and in a report run in either mode; only
// the number that the 4-wide column shows as asterisks prints as asterisks.
// The worksheet comes from a SYLK file that sets the widths.
TEST(SheetDefinitions, NumbersPrintAsTheWindowShowsThem) {
  Played p;
  p.dir.write("in.slk", "ID;PKORVE\r\nF;W1 2 9\r\nF;W3 3 4\r\nC;Y1;X1;K1550.000125\r\nC;Y1;X2;K516.666708\r\n"
                        "C;Y1;X3;K123456789012\r\nE\r\n");
  play(&p, std::string(kToSheet) + letters({"s", "i", "s", "@/in.slk\n{Enter}"}) + "{Esc}\n{idle}\n{dump @/shown.txt}\n" +
               "{Esc}\n{idle}\n" + letters({"s", "o", "f", "R1C1:R1C3\n{Enter}", "1\n{Enter}", "p"}) +
               letters({"s", "o", "l", "n", "@/t\n{Enter}", "s"}) + "{Down}{Down}\nR1C1:R1C3\n{Enter}\n{idle}\n{F10}\n{idle}\n" +
               letters({"s", "o", "l", "r", "@/t\n{Enter}", "t", "1\n{Enter}", "p"}) +
               letters({"s", "o", "l", "r", "@/t\n{Enter}", "f", "1\n{Enter}", "p"}) + "{dump @/end.txt}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string shown = p.file("shown.txt");
  // Each number keeps the blank after it: the two stand apart.
  for (const char* text : {"1       1550 516.6667 *** "})
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  KORVE_NEED(!shellOut("command -v gs").empty(), "Ghostscript (package ghostscript)");
  for (const char* job : {"lp1.ps", "lp2.ps", "lp3.ps"}) {
    SCOPED_TRACE(job);
    ASSERT_TRUE(p.has(job)) << p.file("end.txt");
    std::string all;
    for (const std::string& l : psLines(p.dir.file(job))) all += l + "\n";
    EXPECT_NE(all.find("1550 516.6667"), std::string::npos) << all;
    EXPECT_NE(all.find("***"), std::string::npos) << all;
    EXPECT_EQ(all.find("*********"), std::string::npos) << all;
  }
}

// ---- General numbers in their columns ------------------------------------------

// Formulas typed into columns 9, 4, 5 and 12 characters wide (set by a SYLK
// file): each shows as many significant digits as its column holds before
// the blank that keeps it off the next column, its text reads back as the
// comma export's value to the digits shown, and asterisks appear only where
// not even one digit with its exponent fits before that blank.
TEST(SheetDefinitions, GeneralNumbersShowTheDigitsTheirColumnsHold) {
  const char* formulas[] = {"=1/3", "=2/3", "=-1/3", "=1/7", "=-2/3*1000", "=1e9/3", "=1/3*1e-5", "=10/3", "123456789012"};
  const int widths[] = {9, 4, 5, 12};
  Played p;
  p.dir.write("w.slk", "ID;PKORVE\r\nF;W1 1 9\r\nF;W2 2 4\r\nF;W3 3 5\r\nF;W4 4 12\r\nE\r\n");
  std::string keys = std::string(kToSheet) + letters({"s", "i", "s", "@/w.slk\n{Enter}"}) + "{Esc}\n{idle}\n";
  for (size_t c = 0; c < std::size(widths); ++c) {
    for (const char* f : formulas) keys += std::string(f) + "\n{Enter}\n{idle}\n{Down}\n{idle}\n";
    keys += e2eRepeat("{Up}", static_cast<int>(std::size(formulas))) + "{Right}\n{idle}\n";
  }
  keys += "{dump @/shown.txt}\n{Esc}\n{idle}\n" + letters({"s", "e", "s", "c", "@/out.asc\n{Enter}"}) + "{dump @/exported.txt}\n{quit}\n";
  play(&p, keys);
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string shown = p.file("shown.txt");
  std::vector<std::string> rows = e2eLines(shown), lines = e2eLines(p.file("out.asc"));
  ASSERT_GE(rows.size(), std::size(formulas) + 2) << shown;
  ASSERT_GE(lines.size(), std::size(formulas)) << p.file("exported.txt");
  // In 9 characters, as the window must show them.
  const char* nine[] = {"0.333333 ", "0.666667 ", "-0.33333 ", "0.142857 ", "-666.667 ",
                        "3.33e+08 ", "3.33e-06 ", "3.333333 ", "1.23e+11 "};
  // Where the 4- and 5-wide columns show asterisks: not one digit with its
  // sign, "0." or exponent fits in 3 or 4 characters.
  const bool starsIn4[] = {false, false, true, false, true, true, true, false, true};
  const bool starsIn5[] = {false, false, false, false, false, true, true, false, true};
  for (size_t r = 0; r < std::size(formulas); ++r) {
    SCOPED_TRACE(formulas[r]);
    const double value = std::strtod(lines[r].c_str(), nullptr);
    // The cells after the frame's bar (3 bytes) and the 4 columns of row numbers.
    size_t at = rows[r + 2].find("║") + 3 + 4;
    for (int w : widths) {
      SCOPED_TRACE(w);
      ASSERT_LE(at + w, rows[r + 2].size()) << shown;
      std::string cell = rows[r + 2].substr(at, static_cast<size_t>(w));
      at += static_cast<size_t>(w);
      if (w == 9) {
        EXPECT_EQ(cell, nine[r]);
      }
      std::string text = cell.substr(std::min(cell.find_first_not_of(' '), cell.size()));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      const bool none = (w == 4 && starsIn4[r]) || (w == 5 && starsIn5[r]);
      const bool stars = !text.empty() && text.find_first_not_of('*') == std::string::npos;
      EXPECT_EQ(stars, none) << cell;
      if (stars || text.empty()) continue;
      // The shown digits are the value's, rounded at the last of them.
      const size_t e = text.find('e');
      const std::string mant = text.substr(0, e);
      const size_t dot = mant.find('.');
      const int places = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
      const int exp10 = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
      EXPECT_LE(std::fabs(std::strtod(text.c_str(), nullptr) - value), 0.5000001 * std::pow(10.0, exp10 - places))
          << cell << " for " << lines[r];
    }
  }
}

// ---- Zeros without a minus --------------------------------------------------------

// The worksheet's cells R1C1 on, as the screen dump shows them: for each of
// rows rows, cols cells of 9 characters, blanks trimmed.
std::vector<std::vector<std::string>> shownCells(const std::string& dump, size_t rows, size_t cols) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> lines = e2eLines(dump);
  for (size_t r = 0; r < rows && r + 2 < lines.size(); ++r) {
    const std::string& line = lines[r + 2];
    // After the frame's bar (3 bytes) and the 4 columns of row numbers.
    size_t at = line.find("║");
    if (at == std::string::npos) break;
    at += 3 + 4;
    std::vector<std::string> cells;
    for (size_t c = 0; c < cols; ++c, at += 9) {
      std::string cell = at < line.size() ? line.substr(at, 9) : "";
      const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
      cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    out.push_back(cells);
  }
  return out;
}

// fixed and currency typed into cells, and the cell formats that round the
// same way (fixed and currency at 2 places, percent at none), of values that
// round to zero or just past it: the window shows, and the comma and
// shown-text exports write, a zero without a minus or brackets. LibreOffice's
// FIXED and DOLLAR give the same texts of the same values (a debt in its
// minus form where this program writes brackets).
TEST(SheetDefinitions, AValueThatRoundsToZeroShowsNoMinus) {
  const struct {
    const char* value;
    const char* fixed;     // fixed(value, 2), and the value in the fixed format
    const char* currency;  // currency(value)
    const char* shownCurrency;
    const char* shownPercent;
  } rows[] = {
      {"-0.001", "0.00", "$0.00", "$0.00", "0%"},  {"-0.004", "0.00", "$0.00", "$0.00", "0%"},
      {"-0.005", "-0.01", "($0.01)", "-$0.01", "-1%"}, {"-0.5", "-0.50", "($0.50)", "-$0.50", "-50%"},
      {"0", "0.00", "$0.00", "$0.00", "0%"},         {"-0", "0.00", "$0.00", "$0.00", "0%"},
      {"1e-300", "0.00", "$0.00", "$0.00", "0%"},
  };
  const int n = static_cast<int>(std::size(rows));
  const std::string last = std::to_string(n);
  // Column by column: the two functions, then the value itself three times.
  const char* columns[] = {"=fixed(%s,2)", "=currency(%s)", "=%s", "=%s", "=%s"};
  std::string keys = std::string(kToSheet) + "{Esc}\n{idle}\n";
  for (const char* pattern : columns) {
    for (const auto& r : rows) {
      char formula[64];
      std::snprintf(formula, sizeof formula, pattern, r.value);
      keys += std::string(formula) + "\n{Enter}\n{idle}\n{Down}\n{idle}\n";
    }
    keys += e2eRepeat("{Up}", n) + "{Right}\n{idle}\n";
  }
  keys += "{Esc}\n{idle}\n" + letters({"b", "n", "a", ("R1C3:R" + last + "C3\n{Enter}").c_str(), "f", "2\n{Enter}"}) +
          letters({"b", "n", "a", ("R1C4:R" + last + "C4\n{Enter}").c_str(), "c", "2\n{Enter}"}) +
          letters({"b", "n", "a", ("R1C5:R" + last + "C5\n{Enter}").c_str(), "p", "0\n{Enter}"}) +
          "{Esc}\n{idle}\n{dump @/shown.txt}\n{Esc}\n{idle}\n" + letters({"s", "e", "s", "c", "@/out.asc\n{Enter}"}) +
          letters({"s", "e", "s", "s", "@/out.txt\n{Enter}"}) + "{dump @/exported.txt}\n{quit}\n";
  KORVE_NEED(!shellOut("command -v python3").empty(), "python3 (package python3)");
  // Headless, and in a window as the user sees it.
  Xvfb x;
  const bool window = xvfbOnPath("Xvfb") && x.start();
  for (E2eDisplay d : {HEADLESS, WINDOW}) {
    if (d == WINDOW && !window) {
      needLeftOut("Xvfb (package xvfb)", "the run in a window");
      continue;
    }
    SCOPED_TRACE(d == WINDOW ? "in a window" : "headless");
    Played p;
    play(&p, keys, d, x.display);
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    const std::vector<std::vector<std::string>> shown = shownCells(p.file("shown.txt"), std::size(rows), 5);
    const std::vector<std::string> exported = e2eLines(e2eCsvRows(p.dir.file("out.asc")));
    // The shown-text export's rows, split at blanks by python.
    const std::vector<std::string> written = e2eLines(shellOut(
        "python3 -c \"import sys\nfor l in open(sys.argv[1], encoding='utf-8'):\n  l=l.strip(chr(26)+chr(10)+chr(13))\n"
        "  if l.strip(): print('|'.join(l.split()))\" '" + p.dir.file("out.txt") + "' 2>&1"));
    ASSERT_EQ(shown.size(), std::size(rows)) << p.file("shown.txt");
    ASSERT_EQ(exported.size(), std::size(rows)) << p.file("exported.txt");
    ASSERT_EQ(written.size(), std::size(rows)) << p.file("exported.txt") << e2eSlurp(p.dir.file("out.txt"));
    for (size_t i = 0; i < std::size(rows); ++i) {
      const auto& r = rows[i];
      SCOPED_TRACE(r.value);
      const std::vector<std::string> want = {r.fixed, r.currency, r.fixed, r.shownCurrency, r.shownPercent};
      EXPECT_EQ(shown[i], want) << p.file("shown.txt");
      std::string line;
      for (const std::string& c : want) line += (line.empty() ? "" : "|") + c;
      EXPECT_EQ(written[i], line);
      // The comma export keeps the numbers whole and writes the functions' texts.
      const std::vector<std::string> fields = [&] {
        std::vector<std::string> f;
        std::stringstream in(exported[i]);
        for (std::string x; std::getline(in, x, '|');) f.push_back(x);
        return f;
      }();
      ASSERT_EQ(fields.size(), 5u) << exported[i];
      EXPECT_EQ(fields[0], r.fixed);
      EXPECT_EQ(fields[1], r.currency);
      for (size_t c = 2; c < 5; ++c) EXPECT_EQ(std::strtod(fields[c].c_str(), nullptr), std::strtod(r.value, nullptr));
    }
  }
  // LibreOffice's FIXED and DOLLAR of the same values, in one run.
  KORVE_NEED(!shellOut("command -v soffice").empty(), "soffice (package libreoffice-calc)");
  E2eDir lo;
  std::string cells;
  for (const auto& r : rows)
    cells += std::string("<table:table-row><table:table-cell table:formula=\"of:=FIXED(") + r.value +
             ";2)\"/><table:table-cell table:formula=\"of:=DOLLAR(" + r.value + ";2)\"/></table:table-row>\n";
  lo.write("ref.fods", flatSheet(cells));
  const std::string cmd = "cd '" + lo.path + "' && LC_ALL=C.UTF-8 soffice --headless --norestore -env:UserInstallation='file://" +
                          lo.path + "/lo' --convert-to csv ref.fods >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(lo.file("soffice.log"));
  const std::vector<std::string> theirs = e2eLines(e2eCsvRows(lo.file("ref.csv")));
  ASSERT_EQ(theirs.size(), std::size(rows)) << e2eSlurp(lo.file("ref.csv"));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].value);
    std::string currency = rows[i].currency;
    if (currency[0] == '(') currency = "-" + currency.substr(1, currency.size() - 2);
    EXPECT_EQ(theirs[i], std::string(rows[i].fixed) + "|" + currency);
  }
}

// ---- Saving to the worksheet's own file --------------------------------------

// The worksheet a screen dump shows in rows 3 to 20: the cells' texts of its
// first column.
std::string firstCell(const std::string& dump) {
  std::vector<std::string> rows = e2eLines(dump);
  if (rows.size() < 3) return "";
  const std::string& r = rows[2];  // the row of R1
  size_t at = r.find("1   ");
  if (at == std::string::npos) return "";
  std::string cell = r.substr(at + 4, 9);
  while (!cell.empty() && cell.back() == ' ') cell.pop_back();
  return cell;
}

// budget.ws made from ten imported rows (the name typed at the save prompt).
void makeBudget(const E2eDir& dir) {
  Played p;
  play(&p, std::string(kToSheet) + importRows(p.dir) + letters({"s", "s", "@/budget\n{Enter}"}) +
               "{dump @/saved.txt}\n{quit}\n");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  ASSERT_TRUE(p.has("budget.ws"));
  // The name typed on the prompt row: the frame's bottom line is whole after.
  std::vector<std::string> rows = e2eLines(p.file("saved.txt"));
  ASSERT_GE(rows.size(), 21u);
  EXPECT_EQ(rows[20], "╚" + e2eRepeat("═", 78) + "╝") << p.file("saved.txt");
  fs::copy_file(p.dir.file("budget.ws"), dir.file("budget.ws"));
}

// Loads budget.ws and puts 99 in R1C1 (the command menu is up again after).
const char kLoadAndChange[] = "s\n{idle}\nl\n{idle}\n@/budget\n{Enter}\n{idle}\n{Esc}\n{idle}\n99\n{Enter}\n{idle}\n{Esc}\n{idle}\n";

std::string loadedFirstCell(const E2eDir& dir) {
  Played p;
  fs::copy_file(dir.file("budget.ws"), p.dir.file("budget.ws"));
  play(&p, std::string(kToSheet) + "s\n{idle}\nl\n{idle}\n@/budget\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/loaded.txt}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  return firstCell(p.file("loaded.txt"));
}

TEST(SheetDefinitions, EnterAloneSavesTheWorksheetInItsOwnFile) {
  Played p;
  ASSERT_NO_FATAL_FAILURE(makeBudget(p.dir));
  ASSERT_EQ(loadedFirstCell(p.dir), "r1c1");
  play(&p, std::string(kToSheet) + kLoadAndChange + letters({"s", "s"}) + "{dump @/asked.txt}\n{Enter}\n{idle}\n" +
               "{dump @/saved.txt}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string asked = p.file("asked.txt");
  EXPECT_NE(asked.find("Save the worksheet in (Enter: its own file)"), std::string::npos) << asked;
  EXPECT_NE(asked.find("Choose a file"), std::string::npos) << asked;  // the key that opens the chooser
  EXPECT_EQ(asked.find("Folder:"), std::string::npos) << "the chooser was shown\n" << asked;
  EXPECT_EQ(p.file("saved.txt").find("Folder:"), std::string::npos) << p.file("saved.txt");
  EXPECT_FALSE(p.has("budget.ws.ws"));
  EXPECT_EQ(loadedFirstCell(p.dir), "99");
}

// F6 at the save prompt opens the chooser in the worksheet's folder (the
// program runs in another folder); a name typed there saves beside it.
TEST(SheetDefinitions, TheChooserOfTheSavePromptStartsInTheWorksheetsFolder) {
  Played p;
  ASSERT_NO_FATAL_FAILURE(makeBudget(p.dir));
  play(&p, std::string(kToSheet) + kLoadAndChange + letters({"s", "s", "{F6}"}) + "{dump @/chooser.txt}\n" +
               "copy\n{Enter}\n{idle}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string chooser = p.file("chooser.txt");
  EXPECT_NE(chooser.find("Folder: " + p.dir.path + "/"), std::string::npos) << chooser;
  EXPECT_NE(chooser.find("budget"), std::string::npos) << chooser;
  ASSERT_TRUE(p.has("copy.ws")) << chooser;
  fs::rename(p.dir.file("copy.ws"), p.dir.file("budget.ws"));
  EXPECT_EQ(loadedFirstCell(p.dir), "99");
}

// ---- The graph definition command leaves the worksheet on the screen -------

// The screen after the option sheet and one cursor key: the worksheet's
// cells, its frame, the status row; nothing of the sheet.
void expectWorksheetShown(const std::string& dump) {
  std::vector<std::string> rows = e2eLines(dump);
  ASSERT_GE(rows.size(), 25u) << dump;
  EXPECT_EQ(rows[0].rfind("╔═══", 0), 0u) << dump;
  EXPECT_NE(rows[1].find("1        2        3"), std::string::npos) << dump;
  for (int r = 1; r <= 10; ++r) {
    const std::string t = "r" + std::to_string(r) + "c";
    EXPECT_NE(rows[static_cast<size_t>(r + 1)].find(t + "1"), std::string::npos) << dump;
    EXPECT_NE(rows[static_cast<size_t>(r + 1)].find(t + "3"), std::string::npos) << dump;
  }
  EXPECT_EQ(rows[20].rfind("╚═══", 0), 0u) << dump;
  EXPECT_NE(rows[24].find("Cell:R2C1"), std::string::npos) << dump;
  for (const char* line : {"graph", "Space around", "font", "Colour", "Bar width"})
    EXPECT_EQ(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST(SheetDefinitions, TheWorksheetComesBackAfterTheGraphOptionSheet) {
  struct Case {
    const char* how;
    const char* keys;  // from the command menu to the sheet's end
  } cases[] = {
      {"define, F10", "s\n{idle}\ng\n{idle}\nd\n{idle}\nb\n{idle}\n@/sales\n{Enter}\n{idle}\n{F10}\n{idle}\n"},
      {"define, Escape", "s\n{idle}\ng\n{idle}\nd\n{idle}\nb\n{idle}\n@/sales\n{Enter}\n{idle}\n{Esc}\n{idle}\n"},
      {"template, F10", "s\n{idle}\ng\n{idle}\nt\n{idle}\nb\n{idle}\n{F10}\n{idle}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Played p;
    // The template is the installation's: a copy of it takes the change.
    e2eCopyInstallation(p.dir);
    const std::string keys = std::string(kToSheet) + importRows(p.dir) + c.keys +
                             "{dump @/after.txt}\n{Esc}\n{idle}\n{Down}\n{idle}\n{dump @/moved.txt}\n{quit}\n";
    const std::string script = e2eInFolder(keys, p.dir.path);
    p.run = e2eRun({}, {{"KORVE", p.dir.path}}, script, 90);
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    expectWorksheetShown(p.file("moved.txt"));
  }
}

// ---- The bottom frame row after prompts -------------------------------------

// Row 21 of the 80 x 25 screen is the frame's bottom line once a command that
// asked below the window is over: the file chooser of an unnamed worksheet's
// save (its folder line lies on that row), the password asked when a
// protected worksheet loads, a print run and a report run; and once the
// chooser is left with Escape, when no command runs.
TEST(SheetDefinitions, TheBottomFrameRowComesBackAfterPrompts) {
  Played made;
  play(&made, std::string(kToSheet) + "{Esc}\n{idle}\n5\n{Enter}\n{idle}\n{Esc}\n{idle}\n" +
                  letters({"s", "p", "s", "abc\n{Enter}", "abc\n{Enter}", "s", "s", "@/locked\n{Enter}"}) + "{quit}\n");
  ASSERT_TRUE(made.has("locked.ws")) << made.run.err;
  struct Case {
    const char* what;
    std::string keys;  // from the command menu; the dump after.txt follows
  } cases[] = {
      {"save of an unnamed worksheet, a name typed in the chooser",
       "{Esc}\n{idle}\n7\n{Enter}\n{idle}\n{Esc}\n{idle}\n" + letters({"s", "s", "@/typed\n{Enter}"})},
      {"password of a protected worksheet at its load", letters({"s", "l", "@/locked\n{Enter}", "abc\n{Enter}"})},
      {"print run", letters({"s", "o", "r", "R1C1:R2C2\n{Enter}", "1\n{Enter}", "p"})},
      {"the file chooser of a load left with Escape", letters({"s", "l", "{Esc}"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Played p;
    fs::copy_file(made.dir.file("locked.ws"), p.dir.file("locked.ws"));
    play(&p, std::string(kToSheet) + c.keys + "{dump @/after.txt}\n{quit}\n");
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    std::vector<std::string> rows = e2eLines(p.file("after.txt"));
    ASSERT_GE(rows.size(), 21u) << p.file("after.txt");
    EXPECT_EQ(rows[20], "╚" + e2eRepeat("═", 78) + "╝") << p.file("after.txt");
  }
}

// ---- Picture conversion ------------------------------------------------------

// A 40 x 20 bitmap of 24 bits: the top five rows green, below them the left
// half red and the right half blue.
enum Ink { NONE, RED, GREEN, BLUE };
Ink inkAt(int x, int y) { return y < 5 ? GREEN : x < 20 ? RED : BLUE; }

std::string bmp40x20() {
  const int w = 40, h = 20, rowBytes = w * 3;  // 120: no padding
  auto le = [](uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  std::string px;
  for (int fileRow = 0; fileRow < h; ++fileRow)  // bottom row first
    for (int x = 0; x < w; ++x) {
      Ink k = inkAt(x, h - 1 - fileRow);
      px += std::string{static_cast<char>(k == BLUE ? 255 : 0), static_cast<char>(k == GREEN ? 255 : 0),
                        static_cast<char>(k == RED ? 255 : 0)};
    }
  return "BM" + le(54 + px.size(), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(w, 4) + le(h, 4) + le(1, 2) +
         le(24, 2) + le(0, 4) + le(h * rowBytes, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + px;
}

// The colour a red, green and blue triple is seen as (NONE for any other).
Ink inkOf(int r, int g, int b, int full) {
  const int hi = full / 2;
  if (r > hi && g < hi && b < hi) return RED;
  if (g > hi && r < hi && b < hi) return GREEN;
  if (b > hi && r < hi && g < hi) return BLUE;
  return NONE;
}

// A binary metafile read element by element: the VDC extent, the colour
// table, and each filled rectangle painted into a grid of cells of the
// side the extent gives for width x height pixels. Empty when it cannot be read.
struct CgmPicture {
  int extent[4] = {-1, -1, -1, -1};
  std::vector<std::vector<Ink>> cells;
};
CgmPicture readCgm(const std::string& d, int width, int height) {
  CgmPicture pic;
  auto u16 = [&d](size_t at) { return at + 2 <= d.size() ? (static_cast<uint8_t>(d[at]) << 8) | static_cast<uint8_t>(d[at + 1]) : 0; };
  auto s16 = [&](size_t at) { return static_cast<int>(static_cast<int16_t>(u16(at))); };
  std::vector<Ink> table(256, NONE);
  Ink fill = NONE;
  int side = 0;
  pic.cells.assign(static_cast<size_t>(height), std::vector<Ink>(static_cast<size_t>(width), NONE));
  for (size_t i = 0; i + 2 <= d.size();) {
    int head = u16(i);
    i += 2;
    int cls = (head >> 12) & 15, id = (head >> 5) & 127;
    size_t n = head & 31;
    if (n == 31) {
      n = u16(i) & 0x7FFF;
      i += 2;
    }
    if (i + n > d.size()) return CgmPicture{};
    if (cls == 2 && id == 6 && n == 8) {  // VDC EXTENT
      for (int k = 0; k < 4; ++k) pic.extent[k] = s16(i + 2 * k);
      side = (pic.extent[2] + 1) / width;
    } else if (cls == 5 && id == 34) {  // COLOUR TABLE: first index, then 16-bit components
      int first = u16(i);
      for (size_t at = i + 2, k = 0; at + 6 <= i + n; at += 6, ++k)
        if (first + k < table.size()) table[first + k] = inkOf(u16(at), u16(at + 2), u16(at + 4), 255);
    } else if (cls == 5 && id == 23 && n == 2) {  // FILL COLOUR
      fill = table[static_cast<size_t>(u16(i) & 0xFF)];
    } else if (cls == 4 && id == 11 && n == 8 && side > 0) {  // RECTANGLE
      int x1 = s16(i), y1 = s16(i + 2), x2 = s16(i + 4), y2 = s16(i + 6);
      for (int y = y1 / side; y <= y2 / side && y < height; ++y)
        for (int x = x1 / side; x <= x2 / side && x < width; ++x)
          pic.cells[static_cast<size_t>(height - 1 - y)][static_cast<size_t>(x)] = fill;
    }
    i += n + (n & 1);
  }
  return pic;
}

// The boxes around the pixels of each colour in a binary PPM.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
};
std::map<Ink, Box> ppmBoxes(const std::string& ppm) {
  std::map<Ink, Box> boxes;
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, full = 0;
  in >> magic >> w >> h >> full;
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0 || full != 255) return boxes;
  std::string px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (px.size() < static_cast<size_t>(w) * h * 3) return boxes;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(px.data()) + (static_cast<size_t>(y) * w + x) * 3;
      Ink k = inkOf(p[0], p[1], p[2], 255);
      if (k == NONE) continue;
      Box& b = boxes[k];
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      ++b.count;
    }
  return boxes;
}

// sheet graph convert metafile: the metafile holds the bitmap's picture,
// cell for cell, in an extent of its proportions; sheet graph show draws it
// (red left of blue, green over both, the halves alike in size: the screen
// fills the window, so its proportions are the window's); and the
// way back, convert bitmap of 80 x 40 pixels, gives that bitmap.
TEST(SheetDefinitions, APictureConvertedFromTheMenusReadsAndShows) {
  Played p;
  p.dir.write("pic.bmp", bmp40x20());
  play(&p, std::string(kToSheet) + letters({"s", "g", "c", "m", "@/pic.bmp\n{Enter}", "@/pic.cgm\n{Enter}"}) +
               "{dump @/converted.txt}\n" + letters({"s", "g", "s", "@/pic.cgm\n{Enter}"}) +
               "{png @/shown.png}\n{Esc}\n{idle}\n" +
               letters({"s", "g", "c", "b", "@/pic.cgm\n{Enter}", "@/back.bmp\n{Enter}", "80\n{Enter}", "h", "40\n{Enter}"}) + "{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  ASSERT_TRUE(p.has("pic.cgm")) << p.file("converted.txt");
  CgmPicture pic = readCgm(p.file("pic.cgm"), 40, 20);
  EXPECT_EQ(pic.extent[0], 0);
  EXPECT_EQ(pic.extent[1], 0);
  // 409 units a pixel: 40 x 20 pixels fill 16360 x 8180 units.
  EXPECT_EQ(pic.extent[2], 40 * 409 - 1);
  EXPECT_EQ(pic.extent[3], 20 * 409 - 1);
  ASSERT_EQ(pic.cells.size(), 20u);
  int wrong = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) wrong += pic.cells[static_cast<size_t>(y)][static_cast<size_t>(x)] != inkAt(x, y);
  EXPECT_EQ(wrong, 0);
  if (e2eOutsideReaders()) {
    std::vector<long> ink = e2eMetafileInk(p.dir, {"pic.cgm"});
    ASSERT_EQ(ink.size(), 1u);
    EXPECT_GT(ink[0], 0) << "LibreOffice reads no picture";
  }
  // On the screen.
  KORVE_NEED(!shellOut("command -v pngtopnm").empty(), "pngtopnm (package netpbm)");
  ASSERT_TRUE(p.has("shown.png"));
  std::map<Ink, Box> seen = ppmBoxes(shellOut("pngtopnm '" + p.dir.file("shown.png") + "' 2>/dev/null"));
  ASSERT_EQ(seen.count(RED) + seen.count(GREEN) + seen.count(BLUE), 3u);
  const Box &red = seen[RED], &green = seen[GREEN], &blue = seen[BLUE];
  EXPECT_LT(red.right, blue.left);
  EXPECT_LT(green.bottom, red.top);
  EXPECT_LT(green.bottom, blue.top);
  EXPECT_NEAR(red.right - red.left, blue.right - blue.left, 3);
  EXPECT_NEAR(red.bottom - red.top, blue.bottom - blue.top, 3);
  // The green band is a quarter of the picture's height.
  const int h = red.bottom - green.top + 1, band = green.bottom - green.top + 1;
  EXPECT_NEAR(static_cast<double>(band) / h, 0.25, 0.03) << band << " of " << h;
  // The way back.
  const std::string back = p.file("back.bmp");
  ASSERT_GE(back.size(), 26u);
  auto le32 = [&back](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(back[at]) | static_cast<uint8_t>(back[at + 1]) << 8 |
                            static_cast<uint8_t>(back[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(back[at + 3])) << 24);
  };
  EXPECT_EQ(back.substr(0, 2), "BM");
  EXPECT_EQ(le32(18), 80);
  EXPECT_EQ(std::abs(le32(22)), 40);
}

// A size the conversion cannot make is refused with its message, and no
// bitmap is written.
TEST(SheetDefinitions, AConversionToABitmapOfNoSizeIsRefused) {
  Played made;
  made.dir.write("pic.bmp", bmp40x20());
  play(&made, std::string(kToSheet) + letters({"s", "g", "c", "m", "@/pic.bmp\n{Enter}", "@/pic.cgm\n{Enter}"}) +
                  "{quit}\n");
  ASSERT_TRUE(made.has("pic.cgm"));
  const struct {
    const char* width;
    const char* height;
    const char* message;
  } cases[] = {
      {"0", "10", "The picture width must be 1 or more"},
      {"10", "-1", "The picture height cannot be negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    Played p;
    fs::copy_file(made.dir.file("pic.cgm"), p.dir.file("pic.cgm"));
    play(&p, std::string(kToSheet) +
                 letters({"s", "g", "c", "b", "@/pic.cgm\n{Enter}", "@/back.bmp\n{Enter}",
                          (std::string(c.width) + "\n{Enter}").c_str(), "h",
                          (std::string(c.height) + "\n{Enter}").c_str()}) +
                 "{dump @/refused.txt}\n{quit}\n");
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_NE(p.file("refused.txt").find(c.message), std::string::npos) << p.file("refused.txt");
    EXPECT_FALSE(p.has("back.bmp"));
  }
}

// Escape at each step of convert bitmap goes back one step: from the choice
// of height to the width prompt, from there to the bitmap's name; nothing is
// written. The height that keeps the proportions, chosen by its word or by
// Enter alone at the height prompt, makes 80 x 40 pixels of a 40 x 20
// picture, read by netpbm's bmptopnm with the picture's colours in place.
void convertStepsBack(E2eDisplay display, int xDisplay = -1) {
  Played p;
  p.dir.write("pic.bmp", bmp40x20());
  const std::string toHeight = letters({"s", "g", "c", "b", "@/pic.cgm\n{Enter}"});
  play(&p, std::string(kToSheet) + letters({"s", "g", "c", "m", "@/pic.bmp\n{Enter}", "@/pic.cgm\n{Enter}"}) +
               toHeight + letters({"@/no.bmp\n{Enter}", "80\n{Enter}"}) + "{dump @/height.txt}\n" +
               letters({"{Esc}"}) + "{dump @/width.txt}\n" + letters({"{Esc}"}) + "{dump @/name.txt}\n" +
               letters({"{Esc}", "{Esc}", "{Esc}", "{Esc}", "{Esc}"}) + toHeight +
               letters({"@/word.bmp\n{Enter}", "80\n{Enter}", "p"}) + toHeight +
               letters({"@/enter.bmp\n{Enter}", "80\n{Enter}", "h", "{Enter}"}) + "{quit}\n",
       display, xDisplay);
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const struct {
    const char* dump;
    const char* shows;
  } steps[] = {{"height.txt", "Height  Proportional"}, {"width.txt", "Width in pixels:"}, {"name.txt", "Bitmap file to write:"}};
  for (const auto& s : steps) EXPECT_NE(p.file(s.dump).find(s.shows), std::string::npos) << s.dump << "\n" << p.file(s.dump);
  EXPECT_EQ(p.file("width.txt").find("Proportional"), std::string::npos) << p.file("width.txt");
  EXPECT_FALSE(p.has("no.bmp"));
  const bool netpbm = !shellOut("command -v bmptopnm").empty();
  for (const char* name : {"word.bmp", "enter.bmp"}) {
    SCOPED_TRACE(name);
    const std::string info = shellOut("file '" + p.dir.file(name) + "'");
    EXPECT_NE(info.find("80 x 40"), std::string::npos) << info;
    if (!netpbm) continue;
    const std::string ppm = shellOut("bmptopnm '" + p.dir.file(name) + "' 2>/dev/null");
    EXPECT_EQ(ppm.rfind("P6\n80 40\n255\n", 0), 0u) << ppm.substr(0, 20);
    // Red left of blue below a green band of a quarter of the height, the
    // whole picture drawn at twice its size.
    std::map<Ink, Box> seen = ppmBoxes(ppm);
    ASSERT_EQ(seen.count(RED) + seen.count(GREEN) + seen.count(BLUE), 3u);
    const Box &red = seen[RED], &green = seen[GREEN], &blue = seen[BLUE];
    EXPECT_LT(red.right, blue.left);
    EXPECT_LT(green.bottom, red.top);
    EXPECT_LT(green.bottom, blue.top);
    EXPECT_NEAR(green.bottom - green.top + 1, 10, 1);
    EXPECT_NEAR(red.right - red.left + 1, blue.right - blue.left + 1, 2);
    EXPECT_NEAR(red.bottom + 1, 40, 1);
  }
  if (!netpbm) needLeftOut("bmptopnm (package netpbm)", "reading the bitmaps back");
}

TEST(SheetDefinitions, ConvertBitmapStepsBackAndKeepsProportions) { convertStepsBack(HEADLESS); }

TEST(SheetDefinitions, ConvertBitmapStepsBackInATmuxPane) {
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  convertStepsBack(TMUX);
}

TEST(SheetDefinitions, ConvertBitmapStepsBackInAWindow) {
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  convertStepsBack(WINDOW, x.display);
}

}  // namespace sheet_defs_test
